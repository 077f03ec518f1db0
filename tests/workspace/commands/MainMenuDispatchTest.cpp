// The main-menu dispatcher of a headless Workspace: what acts while a job holds the gate shut,
// what waits for it, the guarded commands' own rules, the choosers they open and the song edits
// behind Quantize track, Extend arrangement and the clip commands.

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/commands/MenuEditTasks.h"
#include "workspace/core/SelfCheckEdits.h"
#include "workspace/core/StarterSong.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/dock/StartPage.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using MainMenuDispatchTest = tests::WorkspaceTest;

// Holds the job thread until the test lets it go.
struct Latch
{
    // Tests send command ids through performMainMenuCommand on a headless Workspace and watch the
    // document session, status line, stderr, choosers and start page. A job held open by Latch
    // keeps the job gate shut, which lets a test split the guarded commands, which then do
    // nothing, from the direct ones, which still act. fileChooserShown records each chooser
    // request. syntheticPromptAnswers queues the answers to questions, so its length afterwards
    // shows whether a question was asked. The MenuEditTasks tests call the song edits behind the
    // commands directly, on plain Song values.
    std::promise<void> opened;
    // open is a shared future, so it can be copied into the job lambda; the job thread blocks in
    // wait() until release is called.
    std::shared_future<void> open = opened.get_future().share();
    // release sets the promise's value, which std::promise allows only once; a second call throws
    // std::future_error.
    void release() { opened.set_value(); }
};

// The running application, as far as the quit command sees it.
class QuitRecorder : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Quillvane test"; }
    const juce::String getApplicationVersion() override { return "0"; }
    void initialise(const juce::String&) override {}
    void shutdown() override {}
    // Counting quit requests instead of quitting lets a test see that the quit command reached the
    // running JUCEApplication; constructing this object makes it that application.
    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;
};

// Returns the index of the first track whose trackKind equals kind, or -1 when no track matches.
// The tests use kind 0 for MIDI tracks and kind 1 for audio tracks.
int firstTrackOfKind(const Song& song, int kind)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].trackKind == kind)
            return static_cast<int>(i);
    return -1;
}

// Builds one second of mono 16-bit audio at 48 kHz as a ramp that repeats every 100 samples.
// Sample n holds (n % 100) * 100, so the values run 0, 100, ... 9900 and then wrap, well inside
// the int16 range.
std::shared_ptr<const AudioAsset> tone()
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "tone";
    asset->name = "Tone";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    asset->samples.resize(48'000);
    for (std::size_t n = 0; n < asset->samples.size(); ++n)
        asset->samples[n] = static_cast<std::int16_t>((n % 100) * 100);
    return asset;
}

} // namespace QUILLVANE_FILE_LOCAL

using namespace QUILLVANE_FILE_LOCAL;

TEST_F(MainMenuDispatchTest, WhileAJobRunsOnlyTheDirectCommandsAct)
{
    Workspace workspace(true);
    QuitRecorder application;
    workspace.showStartPage(true);
    ASSERT_TRUE(workspace.startPage->isVisible());
    const Song before = workspace.documentSession.song();
    const auto tracks = before.tracks.size();
    int choosers = 0;
    workspace.fileChooserShown = [&](const juce::String&, const juce::String&, int) { ++choosers; };

    Latch latch;
    // The job body blocks on the latch, so jobRunning stays true until release is called; its
    // completion callback does nothing.
    workspace.runJob(
        "Held", [open = latch.open] { open.wait(); }, [] {});
    ASSERT_TRUE(workspace.jobRunning.load());
    ASSERT_FALSE(workspace.jobCancelRequested.load());

    // Guarded: nothing happens, not even a chooser.
    for (int id : { command::save, command::saveAs, command::addMidiTrack, command::extendArrangement,
                    command::importAudio, command::firstCountIn + 2, command::saveRecordingRecovery })
        workspace.performMainMenuCommand(id);
    // None of the guarded commands left a trace, including the save, import and count-in ids: the
    // song equals the snapshot and no chooser was shown.
    EXPECT_EQ(workspace.documentSession.song(), before);
    EXPECT_EQ(workspace.documentSession.song().tracks.size(), tracks);
    EXPECT_EQ(choosers, 0);

    // Direct: these act.
    workspace.performMainMenuCommand(command::firstAppearance); // the appearance keeps the page up
    EXPECT_TRUE(workspace.startPage->isVisible());
    // Id 3004 hides the start page and home brings it back, both while the job is still running.
    workspace.performMainMenuCommand(3004);
    EXPECT_FALSE(workspace.startPage->isVisible());
    workspace.performMainMenuCommand(command::home);
    EXPECT_TRUE(workspace.startPage->isVisible());

    workspace.performMainMenuCommand(command::quit);
    EXPECT_EQ(application.quitRequests, 1);

    // Stop and All notes off both end a draft audition; the latter also asks the job to cancel.
    workspace.pendingAuditionSong = before;
    workspace.performMainMenuCommand(command::stop);
    EXPECT_FALSE(workspace.pendingAuditionSong.has_value());
    // Stop clears the draft audition but leaves the job alone.
    EXPECT_FALSE(workspace.jobCancelRequested.load());

    workspace.pendingAuditionSong = before;
    workspace.performMainMenuCommand(command::allNotesOff);
    EXPECT_TRUE(workspace.jobCancelRequested.load());
    EXPECT_FALSE(workspace.pendingAuditionSong.has_value());

    const bool keyboardShown = workspace.keyboardVisible;
    workspace.performMainMenuCommand(command::firstPositionDisplay + 3);
    // The position-display choice reaches its chooser only after the message loop runs, so the
    // loop is pumped before the check. firstPositionDisplay + 3 selects chooser id 3 and leaves
    // the keyboard toggle untouched.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(workspace.positionDisplayChooser.getSelectedId(), 3);
    EXPECT_EQ(workspace.keyboardVisible, keyboardShown);

    latch.release();
    waitForWorkspaceJob(workspace);
    // Once the job is released and finished, the undo history is still empty: nothing above was
    // recorded as an edit.
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 0u);
}

TEST_F(MainMenuDispatchTest, TheGuardedCommandsRunWhileEditingIsAllowed)
{
    Workspace workspace(true);

    // Extend arrangement: sixteen bars more, as one undo step.
    workspace.edit(
        [](Song& song)
        {
            // Starting with no explicit end and 32 bars, Extend gives 48 bars and an end tick of
            // 184320, which is 48 × 3840 ticks.
            song.explicitEndTick = 0;
            song.arrangementBars = 32;
        });
    const auto steps = workspace.documentSession.undoStepCount();
    workspace.performMainMenuCommand(command::extendArrangement);
    EXPECT_EQ(workspace.documentSession.song().arrangementBarCount(), 48);
    EXPECT_EQ(workspace.documentSession.song().explicitEndTick, 184'320);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);

    // Undo and Redo go to the document when no text field has the focus.
    workspace.performMainMenuCommand(command::undo);
    EXPECT_EQ(workspace.documentSession.song().arrangementBarCount(), 32);
    workspace.performMainMenuCommand(command::redo);
    EXPECT_EQ(workspace.documentSession.song().arrangementBarCount(), 48);

    // The grid selector takes its id.
    workspace.performMainMenuCommand(command::firstGrid + 1);
    EXPECT_EQ(workspace.timelineSnapChooser.getSelectedId(), 1);

    // A tool that needs an audio track is refused by the tool choice itself.
    workspace.selectedTrackIndex = firstTrackOfKind(workspace.documentSession.song(), 0);
    // firstTimelineTool + n asks for timeline tool n. Tool 7 is turned down while a kind-0 track
    // is selected, so timelineTool keeps its old value, but tool 5 is accepted on the same track.
    workspace.performMainMenuCommand(command::firstTimelineTool + 7);
    EXPECT_NE(workspace.timelineTool, 7);
    workspace.performMainMenuCommand(command::firstTimelineTool + 5);
    EXPECT_EQ(workspace.timelineTool, 5);
}

TEST_F(MainMenuDispatchTest, QuantizeTrackActsOnAMidiTrackOnly)
{
    Workspace workspace(true);
    const int midi = firstTrackOfKind(workspace.documentSession.song(), 0);
    ASSERT_GE(midi, 0);
    workspace.edit(
        [midi](Song& s)
        {
            auto& notes = s.tracks[static_cast<std::size_t>(midi)].notes;
            notes.clear();
            int pitch = 60;
            // Three notes a tick before, at and after 120. With a 240-tick sixteenth, 119 rounds
            // down to 0, while 120 (the midpoint) and 130 round up to 240.
            for (std::int64_t start : { 119, 120, 130 })
            {
                Note note;
                note.start = start;
                note.length = 60;
                note.pitch = pitch++;
                notes.push_back(note);
            }
        });
    workspace.edit([&](Song& s) { (void)addAudioClipAtStart(s, tone()); });
    const int audio = firstTrackOfKind(workspace.documentSession.song(), 1);
    ASSERT_GE(audio, 0);

    const auto steps = workspace.documentSession.undoStepCount();
    workspace.selectedTrackIndex = audio;
    workspace.performMainMenuCommand(command::quantizeTrack);
    // On the audio track the command is refused and adds no undo step; on the MIDI track it adds
    // exactly one.
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps);

    workspace.selectedTrackIndex = midi;
    workspace.performMainMenuCommand(command::quantizeTrack);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);
    std::vector<std::int64_t> starts;
    for (const auto& note : workspace.documentSession.song().tracks[static_cast<std::size_t>(midi)].notes)
        starts.push_back(note.start);
    EXPECT_EQ(starts, (std::vector<std::int64_t> { 0, 240, 240 }));
}

TEST_F(MainMenuDispatchTest, ReverseAudioRunsOnTheJobThreadAsOneUndoStep)
{
    Workspace workspace(true);
    std::string clipId;
    workspace.edit([&](Song& s) { clipId = addAudioClipAtStart(s, tone()); });
    const int audio = firstTrackOfKind(workspace.documentSession.song(), 1);
    ASSERT_GE(audio, 0);
    const auto steps = workspace.documentSession.undoStepCount();

    // No clip selected: nothing.
    workspace.selectedTrackIndex = audio;
    workspace.selectedClipId.clear();
    workspace.performMainMenuCommand(command::reverseAudio);
    // With no selected clip the command starts no job.
    EXPECT_FALSE(workspace.jobRunning.load());

    workspace.selectedClipId = clipId;
    workspace.performMainMenuCommand(command::reverseAudio);
    EXPECT_TRUE(workspace.jobRunning.load());
    EXPECT_EQ(workspace.jobTitle, "Editing clip");
    // Reversing runs as a background job titled Editing clip, so the test waits for it before
    // reading the song.
    waitForWorkspaceJob(workspace);

    const auto& clips = workspace.documentSession.song().tracks[static_cast<std::size_t>(audio)].audioClips;
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_TRUE(clips[0].reversed);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);
}

TEST_F(MainMenuDispatchTest, AFailedCommandBecomesTheErrorReport)
{
    Workspace workspace(true);
    testing::internal::CaptureStderr();
    workspace.performMainMenuCommand(command::scanPlugins);
    const auto printed = testing::internal::GetCapturedStderr();
    // stderr is read back before the skip, so the capture always ends. When a real scanner is
    // installed the scan starts and there is no failure to check.
    if (workspace.pluginCatalog.status().scanning)
        GTEST_SKIP() << "a plug-in scanner is installed beside the tests";
    const std::string text = "The isolated audio plug-in scanner is missing. Reinstall this Quillvane build.";
    EXPECT_EQ(workspace.statusLine.getText().toStdString(), text);
    EXPECT_EQ(printed, text + "\n");
}

TEST_F(MainMenuDispatchTest, TheChoosersAskWithTheirTitlesPatternsAndModes)
{
    Workspace workspace(true);
    struct Request
    {
        juce::String title;
        juce::String patterns;
        int flags = 0;
    };
    std::vector<Request> requests;
    workspace.fileChooserShown = [&](const juce::String& title, const juce::String& patterns, int flags) {
        requests.push_back({ title, patterns, flags });
    };
    struct Case
    {
        int id;
        const char* title;
        const char* patterns;
        int flags;
    };
    // Each row gives a command, the chooser's title, its wildcard patterns and the flag value
    // passed along, compared as a plain int. The folder choosers have no patterns, and the
    // audio-or-MIDI list is the audio list followed by the MIDI one.
    const Case cases[] = {
        { command::importAudio, "Import audio", "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.wma",
          5 },
        { command::importMidi, "Import MIDI", "*.mid;*.midi", 5 },
        { command::importAudioOrMidi, "Import audio or MIDI",
          "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.wma;*.mid;*.midi", 5 },
        { command::exportMidiFile, "Export MIDI", "*.mid", 134 },
        { command::exportMidiStems, "Choose the containing folder for new MIDI stems", "", 9 },
        { command::addPluginFolder, "VST3 folder", "", 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        requests.clear();
        workspace.performMainMenuCommand(c.id);
        ASSERT_EQ(requests.size(), 1u);
        const auto& request = requests.front();
        EXPECT_EQ(request.title, c.title);
        EXPECT_EQ(request.patterns, c.patterns);
        EXPECT_EQ(request.flags, c.flags);
        // The chooser answers (cancelled) before the next one may open.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        EXPECT_FALSE(workspace.fileChooserOpen);
    }
}

TEST_F(MainMenuDispatchTest, ATemplateOrDemoIdInsideTheTableAsksBeforeReplacingAndOnePastItDoesNot)
{
    Workspace workspace(true);
    workspace.edit([](Song& song) { song.title = "Unsaved work"; });
    ASSERT_TRUE(workspace.documentSession.hasUnsavedChanges());

    // Past the seven templates: no question is asked.
    workspace.syntheticPromptAnswers = { 0 };
    // There are seven templates, so firstTemplate + 7 is one past the table. The answer queue
    // still holds its single entry, which shows that no question was asked.
    workspace.performMainMenuCommand(command::firstTemplate + 7);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(workspace.syntheticPromptAnswers.size(), 1u);

    // The "trap" demo: the replace question comes first (answered with Cancel here).
    workspace.performMainMenuCommand(command::firstDemo + 1);
    // The question took the queued answer 0 and emptied the queue, and the unchanged title shows
    // nothing was replaced.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_TRUE(workspace.syntheticPromptAnswers.empty());
    EXPECT_EQ(workspace.documentSession.song().title, "Unsaved work");
}

TEST_F(MainMenuDispatchTest, TheStartPagesButtonsGoThroughTheDispatcher)
{
    Workspace workspace(true);
    auto& content = workspace.startPage->content;

    testing::internal::CaptureStderr();
    // The scan button goes the same way as the scanPlugins command; stderr is captured only to
    // keep the refusal out of the test output.
    content.scanButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    (void)testing::internal::GetCapturedStderr();
    if (!workspace.pluginCatalog.status().scanning)
    {
        EXPECT_EQ(workspace.statusLine.getText(),
                  "The isolated audio plug-in scanner is missing. Reinstall this Quillvane build.");
    }

    workspace.edit([](Song& song) { song.title = "Unsaved work"; });
    workspace.syntheticPromptAnswers = { 0 };
    // The first card's demo button asks the replace question, which takes the queued answer.
    content.cards[0]->demoButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_TRUE(workspace.syntheticPromptAnswers.empty());

    // A running job keeps the guarded buttons out.
    workspace.jobRunning = true;
    workspace.syntheticPromptAnswers = { 0 };
    // With jobRunning set, the create button does nothing and the queued answer is left unused.
    content.cards[0]->createButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(workspace.syntheticPromptAnswers.size(), 1u);
    workspace.jobRunning = false;
}

TEST(MenuEditTasksTest, QuantizeTrackSnapsStartsToSixteenthsAndLeavesOtherTracksAlone)
{
    tests::InstalledSongRulesScope rules;
    Song song;
    song.arrangementBars = 4;
    Track midi;
    midi.id = "midi";
    midi.trackKind = 0;
    int pitch = 60;
    // These are the dispatch test's three notes plus one at 3000. Since 3000 / 240 is 12.5, that
    // midpoint also rounds up, to 13 × 240 = 3120.
    for (std::int64_t start : { 119, 120, 130, 3'000 })
    {
        Note note;
        note.start = start;
        note.length = 60;
        note.pitch = pitch++;
        midi.notes.push_back(note);
    }
    Track other = midi;
    other.id = "other";
    song.tracks = { midi, other };

    quantizeTrackTask(song, 0);
    std::vector<std::int64_t> starts;
    for (const auto& note : song.tracks[0].notes)
        starts.push_back(note.start);
    EXPECT_EQ(starts, (std::vector<std::int64_t> { 0, 240, 240, 3'120 }));
    // The second track holds the same notes and must keep them unrounded.
    EXPECT_EQ(song.tracks[1].notes, other.notes);
}

TEST(MenuEditTasksTest, ExtendArrangementAddsSixteenBarsAsCountAndEnd)
{
    tests::InstalledSongRulesScope rules;
    Song song;
    song.arrangementBars = 32;
    extendArrangementTask(song);
    EXPECT_EQ(song.arrangementBars, 48);
    // 32 + 16 gives 48 bars, and the end tick 184320 is 48 × 3840, the same numbers as in the
    // dispatch test.
    EXPECT_EQ(song.explicitEndTick, 184'320);
    EXPECT_EQ(song.arrangementBarCount(), 48);
}

TEST(MenuEditTasksTest, AClipCommandForTheOtherKindOfTrackOrAMissingClipChangesNothing)
{
    tests::InstalledSongRulesScope rules;
    Song song = starterSong();
    const std::string clipId = addAudioClipAtStart(song, tone());
    const int audio = firstTrackOfKind(song, 1);
    ASSERT_GE(audio, 0);
    const Song before = song;

    // Three refusals follow: a MIDI clip command on an audio track, an unknown clip id, and a
    // track index past the end. None may alter the song.
    clipCommandTask(song, audio, clipId, command::makePatternUnique, 0); // a MIDI command
    clipCommandTask(song, audio, "no-such-clip", command::reverseAudio, 0);
    clipCommandTask(song, 99, clipId, command::reverseAudio, 0);
    EXPECT_EQ(song, before);

    clipCommandTask(song, audio, clipId, command::reverseAudio, 0);
    // The same track and clip with a matching command does reverse the clip.
    EXPECT_TRUE(song.tracks[static_cast<std::size_t>(audio)].audioClips[0].reversed);
}

} // namespace quillvane::desktop
