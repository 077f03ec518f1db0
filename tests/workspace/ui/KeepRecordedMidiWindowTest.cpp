// The "Keep recorded MIDI" box as a musician meets it: a lone take that cannot be kept stays in
// memory, and the box's three answers are clicked. A snapshot of the box goes to
// build/ui-shots/keep-recorded-midi.png.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/InstalledSongRulesScope.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/OneNoteSong.h"
#include "workspace/support/ShownDialogs.h"
#include "workspace/support/ShownWorkspace.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class KeepRecordedMidiWindowTest : public tests::ShownWorkspaceTest
{
protected:
    void render(int blocks)
    {
        for (int block = 0; block < blocks; ++block)
            workspace->engine.processTestAudioBlock(left.data(), right.data(), 480);
    }

    // A take with the sustain pedal held on "keys" of a song that already has 64 tracks: neither
    // the armed track nor a new one may take it.
    void recordTakeThatCannotBeKept()
    {
        Workspace& ws = *workspace;
        Song song = tests::oneNoteSong(4, { { "keys", "Keys" } });
        for (int i = 1; i < 64; ++i)
        {
            Track track;
            track.id = "extra-" + std::to_string(i);
            track.name = "Extra " + std::to_string(i);
            song.tracks.push_back(track);
        }
        ws.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        ws.engine.loadSong(ws.documentSession.song(), false, 48'000.0);
        ws.liveEngine.setMidiInputRoutes(ws.engine, { { "keys", "dev", 0, true, false } });
        ws.midiTakeContext = ws.documentSession.captureEditContext({ "keys" }, true);
        ws.takePlacementTrackId = "keys";
        ws.takePlacementTick = 7'680;
        ws.midiTakeStreamGeneration = ws.engine.diagnostics().loadCount;
        PreparedAudioCapture none;
        ws.liveEngine.startRecording(ws.documentSession.song(), 7'680, { "keys" }, std::move(none), {});
        ws.engine.seek(4.0);
        ws.engine.play();
        render(2);
        ws.liveEngine.injectMidiMessage("dev", 0x90, 60, 100, 0.0);
        ws.liveEngine.injectMidiMessage("dev", 0xB0, 64, 127, 0.0);
        render(50);
        ws.liveEngine.injectMidiMessage("dev", 0x80, 60, 0, 0.0);
        render(5);
        ws.stopTransport();
        render(4);
        ws.stopTransport(); // finishes the take: refused, so the box opens
    }

    void click(const juce::String& button)
    {
        ASSERT_TRUE(
            tests::ui::dispatchUntil([] { return tests::shownAlert("Keep recorded MIDI") != nullptr; }));
        juce::TextButton* target = tests::alertButton(*tests::shownAlert("Keep recorded MIDI"), button);
        ASSERT_NE(target, nullptr) << button;
        mouse.click(*target);
        tests::ui::dispatchPendingMessages();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    tests::TemporaryDirectory scratch;
    tests::ui::SyntheticMouse mouse;
    std::vector<float> left = std::vector<float>(480);
    std::vector<float> right = std::vector<float>(480);
};

TEST_F(KeepRecordedMidiWindowTest, TheBoxRetriesKeepsAndSavesTheRetainedTake)
{
    recordTakeThatCannotBeKept();
    ASSERT_TRUE(tests::ui::dispatchUntil([] { return tests::shownAlert("Keep recorded MIDI") != nullptr; }));
    juce::AlertWindow* box = tests::shownAlert("Keep recorded MIDI");
    for (const char* button : { "Save recovery project", "Retry placement", "Keep in memory" })
        EXPECT_NE(tests::alertButton(*box, button), nullptr) << button;
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*box), "keep-recorded-midi.png"));
    const juce::String text = workspace->statusLine.getText();
    EXPECT_TRUE(text.endsWith("Recovery uses the instrument settings captured when recording began."))
        << text;

    // Retry is refused the same way and asks again; keeping it in memory changes nothing.
    click("Retry placement");
    click("Keep in memory");
    EXPECT_EQ(tests::shownAlert("Keep recorded MIDI"), nullptr);
    EXPECT_TRUE(workspace->midiTake.retained);
    EXPECT_TRUE(workspace->midiTakeStopPending);
    EXPECT_EQ(workspace->documentSession.song().tracks.size(), 64U);

    // Stop asks again; this time the take is saved as a recovery project.
    workspace->stopTransport();
    const std::filesystem::path chosen = scratch.path() / "Keys recovery";
    workspace->syntheticFileChoices.push_back(juce::File(chosen.string()));
    click("Save recovery project");
    waitForWorkspaceJob(*workspace);
    waitForWorkspaceJob(*workspace);
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "Keys recovery.plvp"))
        << workspace->statusLine.getText();
    EXPECT_FALSE(workspace->midiTake.retained);
    EXPECT_FALSE(workspace->midiTakeStopPending);
    EXPECT_NE(tests::shownAlert("MIDI recovery saved"), nullptr);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
