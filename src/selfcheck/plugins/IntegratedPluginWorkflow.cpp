// The plug-in integration check: the six-track song hosting both command-line plug-ins goes
// through a package, a real Workspace's open, a cancelled and a completed Save As, looped
// playback and a reopen, and nothing of the document, the plug-in states or the media changes.

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/plugins/PluginCheckFixture.h"
#include "selfcheck/plugins/PluginWorkflowChecks.h"

#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "project/packages/ProjectPackageReader.h"
#include "project/packages/ProjectPackageWriter.h"
#include "selfcheck/harness/RunFolder.h"
#include "selfcheck/harness/SelfCheckMode.h"
#include "selfcheck/support/Expect.h"
#include "selfcheck/support/ScopedDirectory.h"
#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace quillvane::desktop
{
namespace
{

// The project text must begin with exactly this line, newline included, to count as schema 13.
constexpr std::string_view schemaLine = "QUILLVANE_PROJECT 13\n";

// A folder of the check's own in the temporary folder, private to the user.
std::filesystem::path makeIntegratedFolder()
{
    // The UUID suffix makes the folder unique. create_directory reports false for an existing
    // path, so a name collision throws instead of reusing that folder.
    const auto folder =
        temporaryFolderBase() / ("quillvane-integrated-" + juce::Uuid().toString().toStdString());
    std::error_code error;
    if (!std::filesystem::create_directory(folder, error) || error)
        throw std::runtime_error("Cannot create the integrated workflow directory.");
    // owner_all replaces the permission bits, leaving group and others with none.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return folder;
}

std::string readText(const std::filesystem::path& file)
{
    // Binary mode reads bytes without line-ending translation, so the later comparison is byte for
    // byte. A missing file reads as an empty string, which fails the schema test.
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

bool isSchema13(const std::string& text)
{
    return text.starts_with(schemaLine);
}

std::filesystem::path projectText(const std::filesystem::path& package)
{
    return package / "Project.plv";
}

bool pathIs(const DocumentSession& session, const std::filesystem::path& expected)
{
    // A session without a project path never matches.
    return session.projectPath().has_value() && *session.projectPath() == expected;
}

} // namespace

using quillvane_test::expect;

void runIntegratedPluginWorkflowChecks(const PluginState& synth, const PluginState& effect)
{
    const quillvane_test::ScopedDirectory folder(makeIntegratedFolder());
    const Song fixture = buildSixTrackPluginFixture(synth, effect);
    // The non-ASCII "é" in both package names exercises Unicode path handling through save, open
    // and Save As.
    const auto original = folder.path() / std::filesystem::path(u8"Original caf\u00e9.plvp");
    const auto savedAs = folder.path() / std::filesystem::path(u8"Save As caf\u00e9.plvp");
    saveProjectPackage(fixture, original);

    // The original's bytes are kept so the check can later prove that Save As left the original
    // file untouched.
    const std::string originalText = readText(projectText(original));
    expect(isSchema13(originalText), "Integrated fixture is not schema 13.");

    auto workspace = std::make_unique<Workspace>(true);
    workspace->setSize(1100, 700);
    workspace->addToDesktop(0);
    workspace->setVisible(true);
    waitForWorkspaceIdle(*workspace, "Workspace initialization did not finish.");

    workspace->openProject(juce::File(original.string()));
    waitForWorkspaceIdle(*workspace, "Opening the six-track project did not finish.");
    expect(pathIs(workspace->documentSession, original) && workspace->documentSession.song() == fixture,
           "Opening the actual Windows project changed its notes, effects, timing or media.");

    // The user cancels the Save As dialog: the project stays where it was.
    workspace->syntheticFileChoices.push_back(juce::File());
    // The empty file queued just before this call is the dialog's answer and stands for a
    // cancelled dialog; no completion callback is passed.
    workspace->save(true, nullptr);
    waitForWorkspaceIdle(*workspace, "Cancelled Save As did not retire its file choice.");
    expect(pathIs(workspace->documentSession, original) && !std::filesystem::exists(savedAs),
           "Cancelling Save As changed the project destination.");

    // `saved` becomes true only if the save's completion callback runs.
    bool saved = false;
    workspace->syntheticFileChoices.push_back(juce::File(savedAs.string()));
    workspace->save(true, [&saved] { saved = true; });
    waitForWorkspaceIdle(*workspace, "Saving the six-track project under a new name did not finish.");
    expect(saved && pathIs(workspace->documentSession, savedAs) &&
               !workspace->documentSession.hasUnsavedChanges(),
           "The actual Windows Save As handler did not publish its completed project.");
    expect(isSchema13(readText(projectText(savedAs))), "Save As changed the shared schema-13 write format.");
    // Both packages are read back and compared with the fixture, and the original's text must
    // match its earlier bytes exactly.
    expect(readProject(savedAs) == fixture && readProject(original) == fixture &&
               readText(projectText(original)) == originalText,
           "Save As changed the original or lost project content in its portable copy.");

    // The first loop runs on the workspace whose session now points at the Save As copy.
    runControlStallAudioChecks(*workspace, "Open -> Save As -> Loop -> Play");

    workspace->openProject(juce::File(savedAs.string()));
    waitForWorkspaceIdle(*workspace, "Reopening the saved portable copy did not finish.");
    expect(workspace->documentSession.song() == fixture,
           "Reopening Save As lost original notes, effects or media.");

    // The second loop runs after a fresh open of the saved copy, so it also covers a graph rebuilt
    // from that package.
    runControlStallAudioChecks(*workspace, "Reopen Save As -> Loop -> Play");
    // Neither playback may change the song in memory or the package on disk.
    expect(workspace->documentSession.song() == fixture && readProject(savedAs) == fixture,
           "Playback modified the musical document or saved preset data.");

    workspace->removeFromDesktop();
    printSelfCheckLine("Actual Windows Workspace integration passed: six tracks, four external effects, "
                       "original-preserving schema-13 Save As, cancellation, repeated loops and reopen. "
                       "Synthetic callbacks; no physical audio device was opened.");

    // The follow-up checks receive the same two plug-in states; this workspace stays alive until
    // the function returns.
    runAddEffectWorkflowChecks(synth, effect);
    runUncapturedPluginEditChecks(synth, effect);
}

} // namespace quillvane::desktop
