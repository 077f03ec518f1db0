// A lone MIDI take ending in a headless Workspace: played through a synthetic MIDI input into a
// render-only engine, kept in the song, held in memory when it cannot be kept, and saved as a
// recovery project of its own on the job.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/OneNoteSong.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "engine/ArrangementEngineTestAccess.h"
#include "engine/render/RenderFixture.h"
#include "persistence/ProjectFileVersion.h"
#include "support/Refusal.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using tests::failure;

constexpr std::string_view retainedEnding =
    "Your MIDI take is retained in this window. Save a separate recovery project, or resolve the error and "
    "press Stop to retry. Recovery uses the instrument settings captured when recording began.";
constexpr std::int64_t takeTick = 7'680; // bar 3 of the one-note song, 4 s at 120 BPM

bool endsWith(const std::string& text, std::string_view ending)
{
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The one-note song with `extra` more empty instrument tracks after "keys".
Song takeSong(int extra)
{
    Song song = tests::oneNoteSong(4, { { "keys", "Keys" } });
    for (int i = 0; i < extra; ++i)
    {
        Track track;
        track.id = "extra-" + std::to_string(i);
        track.name = "Extra " + std::to_string(i);
        song.tracks.push_back(track);
    }
    return song;
}

class MidiTakeFinishTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        workspace = std::make_unique<Workspace>(true);
        waitForWorkspaceJob(*workspace);
    }

    Workspace& ws() { return *workspace; }

    std::string status() { return ws().statusLine.getText().toStdString(); }

    void open(Song song)
    {
        ws().documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        ws().engine.loadSong(ws().documentSession.song(), false, 48'000.0);
        ws().refresh(); // the views follow the newly opened document before the take
    }

    void render(int blocks)
    {
        for (int block = 0; block < blocks; ++block)
            ws().engine.processTestAudioBlock(left.data(), right.data(), 480);
    }

    // Starts a lone take on "keys" at takeTick, as the recording workflow would.
    void startTake()
    {
        ws().liveEngine.setSyntheticMidiInputs({ { "Keys device", "dev" } });
        ws().liveEngine.setMidiInputRoutes(ws().engine, { { "keys", "dev", 0, true, false } });
        ws().midiTakeContext = ws().documentSession.captureEditContext({ "keys" }, true);
        ws().takePlacementTrackId = "keys";
        ws().takePlacementTick = takeTick;
        ws().midiTakeStreamGeneration = ws().engine.diagnostics().latencyIdentity;
        PreparedAudioCapture none;
        ws().liveEngine.startRecording(ws().documentSession.song(), takeTick, { "keys" }, std::move(none),
                                       {});
        ws().engine.seek(4.0);
        ws().engine.play();
        render(2);
    }

    // A quarter note on the synthetic input.
    void play()
    {
        ws().liveEngine.injectMidiMessage("dev", 0x90, 60, 100, 0.0);
        render(50);
        ws().liveEngine.injectMidiMessage("dev", 0x80, 60, 0, 0.0);
        render(5);
    }

    // A take already collected and waiting to be kept: a note with the sustain pedal still down
    // at its end (the capture itself closes the pedal, so a held pedal arrives only this way, as
    // in a recovered or retried take).
    void holdCollectedTakeWithPedalDown()
    {
        ws().midiTakeContext = ws().documentSession.captureEditContext({ "keys" }, true);
        ws().takePlacementTrackId = "keys";
        ws().takePlacementTick = takeTick;
        Note note;
        note.start = takeTick;
        note.pitch = 62;
        ControllerEvent pedal;
        pedal.tick = takeTick + 100;
        pedal.controller = 64;
        pedal.value = 127;
        ws().midiTake = { { note }, { pedal }, {}, true };
        ws().midiTakeStopPending = true;
    }

    // Stop, as the user presses it: the capture ends, then the Stop command finishes the take.
    std::string stopAndFinish()
    {
        ws().stopTransport();
        EXPECT_TRUE(ws().midiTakeStopPending);
        render(4);
        EXPECT_TRUE(ws().liveEngine.isRecordingFinished());
        return failure([&] { ws().stopTransport(); });
    }

    // A take that cannot be kept: 64 tracks leave no room for the separate track the held pedal
    // needs, so it stays retained in this window.
    void retainRefusedTake()
    {
        open(takeSong(63));
        holdCollectedTakeWithPedalDown();
        const Song before = ws().documentSession.song();
        const std::string refusal = failure([&] { ws().finishMidiTake(); });
        ASSERT_TRUE(endsWith(refusal, retainedEnding)) << refusal;
        ASSERT_EQ(status(), refusal);
        ASSERT_TRUE(ws().documentSession.song() == before);
        ASSERT_TRUE(ws().midiTake.retained);
        ASSERT_TRUE(ws().midiTakeStopPending);
    }

    std::vector<float> left = std::vector<float>(480);
    std::vector<float> right = std::vector<float>(480);
    std::unique_ptr<Workspace> workspace;
};

TEST_F(MidiTakeFinishTest, APlayedTakeJoinsTheArmedTrackWhenStopped)
{
    open(takeSong(0));
    startTake();
    play();
    EXPECT_EQ(stopAndFinish(), "accepted");

    const Song& song = ws().documentSession.song();
    ASSERT_EQ(song.tracks.size(), 1U);
    ASSERT_EQ(song.tracks[0].midiClips.size(), 2U);
    EXPECT_EQ(song.tracks[0].midiClips[1].start, takeTick);
    EXPECT_EQ(ws().selectedTrackIndex, 0);
    EXPECT_EQ(ws().selectedClipId, song.tracks[0].midiClips[1].id);
    EXPECT_FALSE(ws().midiTakeStopPending);
    EXPECT_FALSE(ws().midiTake.retained);
    EXPECT_FALSE(ws().midiTakeContext.has_value());
    ASSERT_TRUE(ws().documentSession.undo());
    EXPECT_EQ(ws().documentSession.song().tracks[0].midiClips.size(), 1U);
}

TEST_F(MidiTakeFinishTest, AHeldPedalPutsTheTakeOnASeparateTrackAndSaysWhy)
{
    open(takeSong(0));
    holdCollectedTakeWithPedalDown();
    EXPECT_EQ(failure([&] { ws().finishMidiTake(); }), "accepted");

    const Song& song = ws().documentSession.song();
    ASSERT_EQ(song.tracks.size(), 2U);
    EXPECT_EQ(ws().selectedTrackIndex, 1);
    EXPECT_FALSE(ws().selectedClipId.empty());
    EXPECT_FALSE(ws().midiTakeStopPending);
    EXPECT_FALSE(ws().midiTake.retained);
    EXPECT_FALSE(ws().midiTakeContext.has_value());
    EXPECT_EQ(status(),
              "The take was placed on a separate instrument track to preserve the existing music. "
              "Source-track automation was not copied.\n\nSame-track placement was unavailable: The "
              "captured pedal remains held at the end. The take is retained without guessing a release "
              "time.");
}

TEST_F(MidiTakeFinishTest, ALatencyStopBeforeAnyEventPlacesNothing)
{
    open(takeSong(0));
    const Song before = ws().documentSession.song();
    startTake();
    ws().midiTakeInterrupted = true; // what the timer marks when a plug-in's latency changed
    EXPECT_EQ(stopAndFinish(), "accepted");
    EXPECT_FALSE(ws().midiTakeStopPending);
    EXPECT_TRUE(ws().documentSession.song() == before);
    EXPECT_EQ(status(), "MIDI recording stopped because a plug-in changed its latency before any events were "
                        "captured. Choose the preset and record again.");
}

// The take's latency mark is the engine's latency identity: a reload of the same song keeps it,
// so the take goes on; a plug-in that changes its latency moves it, and the next tick stops the
// transport and finishes the take as cut short by the latency change.
TEST_F(MidiTakeFinishTest, APluginLatencyChangeStopsTheTakeButAReloadAloneDoesNot)
{
    auto script = std::make_shared<tests::ProcessorScript>();
    ArrangementEngineTestAccess::impl(ws().engine).processorFactory =
        [script](const PluginState& state, bool) -> std::unique_ptr<juce::AudioPluginInstance>
    {
        (void)state;
        return std::make_unique<tests::ScriptedProcessor>(tests::TestProcessorSettings {}, script);
    };
    // The engine plays the song with the scripted effect on "keys"; the document keeps the
    // plain song, whose plug-in states need no description for this.
    open(takeSong(0));
    Song played = ws().documentSession.song();
    PluginState effect;
    effect.id = "fx";
    effect.name = "fx";
    effect.format = "Quillvane";
    effect.identifier = "quillvane.test";
    played.tracks[0].effects.push_back(effect);
    ws().engine.loadSong(played, false, 48'000.0);
    startTake();
    ASSERT_TRUE(ws().liveEngine.isMidiTakeActive());

    const std::uint64_t loadsBefore = ws().engine.diagnostics().loadCount;
    ws().engine.loadSong(played, false, 48'000.0);
    render(4);
    ASSERT_NE(ws().engine.diagnostics().loadCount, loadsBefore);
    ws().timerCallback();
    EXPECT_FALSE(ws().midiTakeInterrupted);
    EXPECT_FALSE(ws().midiTakeStopPending);
    EXPECT_TRUE(ws().liveEngine.isMidiTakeActive());

    script->latencyAfterBlock = 64;
    render(3);
    ws().timerCallback();
    // One tick stops the take and, the capture having ended, finishes it as cut short.
    EXPECT_FALSE(ws().liveEngine.isMidiTakeActive());
    EXPECT_FALSE(ws().midiTakeStopPending);
    EXPECT_EQ(status(), "MIDI recording stopped because a plug-in changed its latency before any events were "
                        "captured. Choose the preset and record again.");
}

TEST_F(MidiTakeFinishTest, ARefusedTakeStaysRetainedAndRetriesWithoutChangingTheDocument)
{
    ASSERT_NO_FATAL_FAILURE(retainRefusedTake());
    const Song before = ws().documentSession.song();
    // Stop again retries with the collected take; it is refused the same way.
    const std::string again = failure([&] { ws().stopTransport(); });
    EXPECT_TRUE(endsWith(again, retainedEnding)) << again;
    EXPECT_TRUE(ws().documentSession.song() == before);
    EXPECT_TRUE(ws().midiTake.retained);
    EXPECT_FALSE(ws().midiTake.notes.empty());
}

TEST_F(MidiTakeFinishTest, WhileATrackRecordingRunsNothingIsFinished)
{
    open(takeSong(0));
    startTake();
    play();
    ws().stopTransport();
    render(4);
    // A shared pointer that owns nothing stands for the running track recording; it is never read.
    ws().trackRecording = std::shared_ptr<Workspace::TrackRecording>(
        std::shared_ptr<void> {}, reinterpret_cast<Workspace::TrackRecording*>(&ws()));
    ws().finishMidiTake();
    ws().trackRecording.reset();
    EXPECT_TRUE(ws().midiTakeStopPending);
    EXPECT_FALSE(ws().midiTake.retained);
    EXPECT_EQ(ws().documentSession.song().tracks.size(), 1U);
}

TEST_F(MidiTakeFinishTest, TheRecoveryProjectIsWrittenVerifiedAndReleasesTheTake)
{
    ASSERT_NO_FATAL_FAILURE(retainRefusedTake());
    const Song before = ws().documentSession.song();
    const fs::path chosen = home.path() / "take";
    ws().syntheticFileChoices.push_back(juce::File(chosen.string()));
    ws().saveMidiRecovery();
    waitForWorkspaceJob(ws());
    waitForWorkspaceJob(ws());

    const fs::path written = home.path() / "take.plvp";
    ASSERT_TRUE(fs::is_directory(written)) << status();
    EXPECT_TRUE(endsWith(status(), "Your original project has not been saved or replaced."));
    EXPECT_EQ(status().rfind("MIDI recovery saved at: " + written.string() + "\n", 0), 0U) << status();
    EXPECT_FALSE(ws().midiTake.retained);
    EXPECT_TRUE(ws().midiTake.notes.empty());
    EXPECT_FALSE(ws().midiTakeStopPending);
    EXPECT_FALSE(ws().midiTakeContext.has_value());
    EXPECT_TRUE(ws().documentSession.song() == before);
    EXPECT_TRUE(projectFileVersion(written).exists);
}

TEST_F(MidiTakeFinishTest, RecoveryNamesThatExistOrLieInsideTheProjectAreRefusedAndTheTakeKept)
{
    ASSERT_NO_FATAL_FAILURE(retainRefusedTake());
    const std::string exists =
        "The recovery filename already exists. Choose a new filename to preserve both projects.";
    const auto saveAs = [&](const fs::path& chosen)
    {
        ws().syntheticFileChoices.push_back(juce::File(chosen.string()));
        ws().saveMidiRecovery();
        waitForWorkspaceJob(ws());
        waitForWorkspaceJob(ws());
        return status();
    };

    tests::writeTestFile(home.path() / "file.plvp", "x");
    fs::create_directory(home.path() / "folder.plv");
    EXPECT_EQ(saveAs(home.path() / "file.plvp"), exists);
    EXPECT_EQ(saveAs(home.path() / "folder.plv"), exists);

    // A name that appears between the job's first check and publication.
    const fs::path late = home.path() / "late.plvp";
    int checks = 0;
    ws().storageStepHook = [&](std::string_view step)
    {
        if (step == "recovery-cancel-check" && ++checks == 2)
            fs::create_directory(late);
    };
    EXPECT_EQ(saveAs(late), exists);
    EXPECT_TRUE(fs::is_empty(late));

    // Cancelled before the write.
    ws().storageStepHook = [&](std::string_view step)
    {
        if (step == "recovery-cancel-check")
            ws().jobCancelRequested.store(true);
    };
    EXPECT_EQ(saveAs(home.path() / "cancelled"),
              "Recovery save cancelled. Your MIDI take is still retained in this window.");
    EXPECT_FALSE(fs::exists(home.path() / "cancelled.plvp"));
    ws().storageStepHook = nullptr;

    // Inside the open project, directly and through a link to it.
    const fs::path project = home.path() / "Open.plvp";
    fs::create_directory(project);
    fs::create_directory_symlink(project, home.path() / "alias");
    ws().midiTakeContext->projectPath = project;
    const std::string inside = "Choose a new recovery filename outside the original project.";
    EXPECT_EQ(saveAs(project / "take"), inside);
    EXPECT_EQ(saveAs(home.path() / "alias" / "take"), inside);

    EXPECT_TRUE(ws().midiTake.retained);
    EXPECT_TRUE(ws().midiTakeStopPending);
    EXPECT_FALSE(ws().midiTake.notes.empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
