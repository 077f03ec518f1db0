// Scanned outside plug-ins in the instrument chooser: the Workspace's catalog file lists the VST3
// test instrument as its scan recorded it (ready) and a module the scan could not load; only the
// ready one is offered, after the built-in instruments, and it loads into the slot.

#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "plugins/ModuleFingerprint.h"
#include "plugins/PluginCatalog.h"
#include "plugins/PluginCatalogFile.h"
#include "plugins/PluginLoading.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The record a scan of the module leaves in the catalog.
PluginCatalogEntry scannedRecord(const std::string& module, int kind, int status)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, module);
    if (found.isEmpty())
        throw std::runtime_error("no plug-in in " + module);
    PluginCatalogEntry entry;
    entry.name = found[0]->name.toStdString();
    entry.format = "VST3";
    entry.identifier = found[0]->fileOrIdentifier.toStdString();
    entry.kind = kind;
    entry.classIdentifier = found[0]->createIdentifierString().toStdString();
    entry.descriptionXml = found[0]->createXml()->toString().toStdString();
    entry.manufacturer = found[0]->manufacturerName.toStdString();
    entry.version = found[0]->version.toStdString();
    entry.architecture = moduleArchitecture(module);
    entry.location = module;
    entry.fingerprint = moduleFingerprint(module, nullptr);
    entry.status = status;
    return entry;
}

class OutsidePluginChoosersTest : public tests::WorkspaceTest
{
protected:
    void TearDown() override { setOutsidePluginsEnabled(true); }
};

TEST_F(OutsidePluginChoosersTest, AReadyScannedInstrumentFollowsTheBuiltInsAndOpensItsEditor)
{
    PluginCatalogEntry failed = scannedRecord(QUILLVANE_TEST_EFFECT, 1, PluginCatalogStatus::notScanned);
    failed.name = "Unscanned Synth";
    ASSERT_EQ(savePluginCatalogFile(
                  defaultPluginCatalogPath(),
                  { scannedRecord(QUILLVANE_TEST_INSTRUMENT, 1, PluginCatalogStatus::ready), failed }, {}),
              "");
    setOutsidePluginsEnabled(true);
    Workspace workspace(true);
    Song song;
    song.sections.resize(1);
    song.sections[0].id = "intro";
    song.sections[0].name = "Intro";
    song.tempos = { TempoPoint {} };
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    keys.trackKind = 0;
    song.tracks.push_back(keys);
    workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);

    const auto listed = workspace.listedInstruments();
    std::vector<std::string> names;
    for (const auto& entry : listed)
        names.push_back(entry.name);
    ASSERT_EQ(names,
              (std::vector<std::string> { "Quillvane Drum Synth", "Quillvane FM Keys", "Quillvane Poly Synth",
                                          "Quillvane Vuzuz Odi", "QuillvaneTestInstrument" }));

    workspace.chooseInstrument(6, listed, "keys", "", workspace.documentSession.identity());
    const auto& instrument = workspace.documentSession.song().tracks[0].instrument;
    ASSERT_TRUE(instrument.has_value()) << workspace.statusLine.getText();
    EXPECT_EQ(instrument->format, "VST3");
    EXPECT_TRUE(instrument->instrument);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 1u);

    // With outside plug-ins switched off for the session, no module is offered at all.
    setOutsidePluginsEnabled(false);
    EXPECT_EQ(workspace.listedInstruments().size(), 4u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
