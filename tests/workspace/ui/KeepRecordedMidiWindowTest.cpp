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
    // A take with the sustain pedal held on "keys" of a song that already has 64 tracks: neither
    // the armed track nor a new one may take it. Stop then tries to keep it.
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
        ws.refresh();
        // The take as collected after Stop: a note with the sustain pedal still down at its end.
        ws.midiTakeContext = ws.documentSession.captureEditContext({ "keys" }, true);
        ws.takePlacementTrackId = "keys";
        ws.takePlacementTick = 7'680;
        Note note;
        note.start = 7'680;
        note.pitch = 62;
        ControllerEvent pedal;
        pedal.tick = 7'780;
        pedal.controller = 64;
        pedal.value = 127;
        ws.midiTake = { { note }, { pedal }, {}, true };
        ws.midiTakeStopPending = true;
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
