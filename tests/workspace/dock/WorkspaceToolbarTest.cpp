// The toolbar's controls on a headless Workspace, used as their callbacks are: the tempo box,
// the tempo mode, tap tempo on a test clock, the grid and bar choosers, the transport's locate
// buttons, "+ 8 bars", Make Unique, the dividers, the new-project menu and the undo button's gate.

#include "workspace/dock/WorkspaceToolbar.h"
#include "workspace/commands/ToolbarRules.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/Eventually.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/generators/ProjectTemplates.h"
#include "document/model/Song.h"
#include "engine/take/AudioRecorderTestAccess.h"
#include "shell/ThemeProperties.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The refusal the tempo box shows for a number outside its range. The tempo test tells it apart
// from the number parser's own message for text that is not a number.
constexpr const char* typedTempoRefusal = "Enter a tempo from 4 to 1000 BPM.";

// Fixture holding a headless Workspace whose millisecond clock reads the fixture's now, so taps
// can be spaced without waiting in real time.
class WorkspaceToolbarTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        // The lambda captures this, so moving now forward in a test changes what the next tap
        // reads. now is declared before workspace and so already holds its value when the
        // workspace is built.
        workspace.millisecondClock = [this] { return now; };
        // The choosers' first notifications are posted; let them arrive.
        pump();
    }

    // Lets any job a test left running finish before the workspace is destroyed.
    void TearDown() override { waitForWorkspaceJob(workspace); }

    // Runs the message loop for 20 ms so that posted notifications are delivered. Synchronous ones
    // need no pump.
    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil(20); }

    // Edits a copy of the document's song and commits it as one edit, then refreshes so the
    // toolbar shows the committed song.
    void commit(const std::function<void(Song&)>& change)
    {
        Song edited = workspace.documentSession.song();
        change(edited);
        // A change that left the song equal is not committed, so a helper may ask for a state
        // already in place.
        if (edited == workspace.documentSession.song())
            return;
        ASSERT_TRUE(workspace.documentSession.commitEdit(
            std::move(edited), workspace.documentSession.captureEditContext({}, false), ""));
        workspace.refresh();
    }

    // Sets the mode and a one-point tempo map at bpm, so settings.tempo, the first tempo point and
    // bpmAtTick(0) all agree before a test acts.
    void useTempo(TempoMode mode, double bpm)
    {
        commit(
            [&](Song& song)
            {
                song.tempoMode = mode;
                song.settings.tempo = bpm;
                // Replaces the whole map with a single default point; only its bpm is set next.
                song.tempos = { TempoPoint {} };
                song.tempos.front().bpm = bpm;
            });
    }

    [[nodiscard]] std::string status() const { return workspace.statusLine.getText().toStdString(); }
    // Reads the tempo from the map at tick 0 rather than from settings.
    [[nodiscard]] double songTempo() const { return workspace.documentSession.song().bpmAtTick(0); }

    // The tempo box's text as typed and committed.
    void typeTempo(const juce::String& text)
    {
        // Synchronous, so the box's change handler has run, and any job has started, by the time
        // this returns.
        workspace.tempoChooser.setText(text, juce::sendNotificationSync);
    }

    // Where the transport stands, in ticks of the document's song.
    [[nodiscard]] std::int64_t playheadTick() const
    {
        // The engine reports seconds; the song's tempo map turns them back into ticks for
        // comparison with the cases.
        return workspace.documentSession.song().tickAtSeconds(workspace.engine.positionSeconds());
    }
    void seekToTick(std::int64_t tick)
    {
        // Gives the engine an audio output before seeking, inside attempt as the template test
        // also does. The seek takes seconds, so the tick goes through the document's song first.
        workspace.attempt([&] { workspace.ensureAudioOutput(); });
        workspace.engine.seek(secondsAtTick(workspace.documentSession.song(), tick));
    }

    // The value the injected clock returns. Tests advance it to space taps in milliseconds.
    double now = 10'000.0;
    Workspace workspace { true };
};

TEST_F(WorkspaceToolbarTest, TheTempoBoxStartsTheBackgroundEditOrSaysWhatItTakes)
{
    useTempo(TempoMode::fixed, 100.0);
    // "120.5" is accepted and runs as a job; the fraction survives, as the check after the job
    // shows.
    typeTempo("120.5");
    EXPECT_TRUE(workspace.jobRunning.load()) << "the edit runs on the job thread";
    EXPECT_EQ(workspace.jobTitle, "Updating tempo");
    waitForWorkspaceJob(workspace);
    EXPECT_DOUBLE_EQ(workspace.documentSession.song().settings.tempo, 120.5);

    // Text with a unit, values below 4 and above 1000, and "nan" all get the range refusal.
    for (const char* text : { "120 BPM", "3", "1001", "nan" })
    {
        // Committing 99 before each case means an unchanged 99 afterwards shows the refusal took
        // effect and is not a leftover.
        typeTempo("99");
        waitForWorkspaceJob(workspace);
        // Swallows whatever the refusal path writes to stderr so the test output stays readable.
        testing::internal::CaptureStderr();
        typeTempo(text);
        (void)testing::internal::GetCapturedStderr();
        EXPECT_FALSE(workspace.jobRunning.load()) << text;
        EXPECT_EQ(status(), typedTempoRefusal) << text;
        EXPECT_DOUBLE_EQ(songTempo(), 99.0) << text;
    }

    testing::internal::CaptureStderr();
    // "fast" fails to parse at all and gets the parser's message, not the range one.
    typeTempo("fast");
    (void)testing::internal::GetCapturedStderr();
    EXPECT_FALSE(workspace.jobRunning.load());
    EXPECT_NE(status(), typedTempoRefusal) << "the number parser's own refusal";
    EXPECT_DOUBLE_EQ(songTempo(), 99.0);
}

TEST_F(WorkspaceToolbarTest, TheSameTempoAgainIsAnEditOnlyInTheTempoMap)
{
    // In fixed mode, typing the tempo already set starts no job. In tempo-map mode the same value
    // still starts one, because a point is placed at the playhead.
    useTempo(TempoMode::fixed, 120.0);
    typeTempo("120");
    EXPECT_FALSE(workspace.jobRunning.load()) << "Fixed: nothing to change";

    useTempo(TempoMode::tempoMap, 120.0);
    typeTempo("120");
    EXPECT_TRUE(workspace.jobRunning.load()) << "Tempo Map: a point at the playhead every time";
    EXPECT_EQ(workspace.jobTitle, "Updating tempo");
}

TEST_F(WorkspaceToolbarTest, TheTempoModeChooserSwitchesTheModeInTheBackground)
{
    useTempo(TempoMode::fixed, 90.0);
    // Id 2 selects tempo-map mode and id 1 fixed, as the checks after each job show.
    workspace.tempoModeChooser.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(workspace.jobTitle, "Changing tempo mode");
    waitForWorkspaceJob(workspace);
    EXPECT_EQ(workspace.documentSession.song().tempoMode, TempoMode::tempoMap);

    // The map's first point moves to 133. Switching back to fixed must carry the map's tempo at
    // the playhead, 133, into settings.tempo.
    commit([](Song& song) { song.tempos.front().bpm = 133.0; });
    workspace.tempoModeChooser.setSelectedId(1, juce::sendNotificationSync);
    waitForWorkspaceJob(workspace);
    EXPECT_EQ(workspace.documentSession.song().tempoMode, TempoMode::fixed);
    EXPECT_DOUBLE_EQ(workspace.documentSession.song().settings.tempo, 133.0) << "the tempo at the playhead";
}

TEST_F(WorkspaceToolbarTest, TapTempoReadsTheInjectedClock)
{
    useTempo(TempoMode::fixed, 100.0);
    // A first tap only records its time.
    workspace.tapTempoButton.onClick();
    EXPECT_FALSE(workspace.jobRunning.load()) << "one tap is no tempo";
    // 500 ms between two taps gives 60000 / 500 = 120 BPM.
    now += 500.0;
    workspace.tapTempoButton.onClick();
    EXPECT_EQ(workspace.jobTitle, "Updating tempo");
    waitForWorkspaceJob(workspace);
    EXPECT_DOUBLE_EQ(workspace.documentSession.song().settings.tempo, 120.0);

    // A gap of 3001 ms starts a new series, so only this tap is left in tapTimes.
    now += 3'001.0;
    workspace.tapTempoButton.onClick();
    EXPECT_FALSE(workspace.jobRunning.load()) << "after a pause the series starts again";
    EXPECT_EQ(workspace.tapTimes.size(), 1u);
    // 10 ms would be 6000 BPM. The stored tempo is 1000, the top of the range the typed refusal
    // names.
    now += 10.0;
    workspace.tapTempoButton.onClick();
    waitForWorkspaceJob(workspace);
    EXPECT_DOUBLE_EQ(workspace.documentSession.song().settings.tempo, 1'000.0);
}

TEST_F(WorkspaceToolbarTest, TheGridAndBarChoosersSetTheViewAndKeepThePianoInStep)
{
    // These defaults came through the notifications SetUp pumped: a 240-tick snap and 8 bars.
    EXPECT_EQ(workspace.snapTicks, 240) << "the first notifications arrived";
    EXPECT_EQ(workspace.barsVisible, 8);
    int pianoActions = 0;
    // Wraps the piano chooser's action to count its calls while keeping its effect.
    const auto pianoAction = workspace.pianoSnapChooser.onChange;
    workspace.pianoSnapChooser.onChange = [&]
    {
        ++pianoActions;
        pianoAction();
    };

    // Timeline id 2 means 480 ticks, shown in the piano chooser as 1/8. The pump then proves no
    // posted change ran the piano's action.
    workspace.timelineSnapChooser.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(workspace.snapTicks, 480);
    EXPECT_EQ(workspace.pianoSnapChooser.getText(), "1/8 snap");
    pump();
    EXPECT_EQ(pianoActions, 0) << "shown in the piano's chooser without its action";

    // The other direction: piano id 4 gives 120 ticks, and the timeline chooser shows 1/32.
    workspace.pianoSnapChooser.setSelectedId(4, juce::sendNotificationSync);
    pump();
    EXPECT_EQ(workspace.timelineSnapChooser.getText(), "1/32 snap");
    EXPECT_EQ(workspace.snapTicks, 120);

    // Zoom is set to 3 without notification, so only the bars chooser's handler can bring it back
    // to 1.
    workspace.zoomSlider.setValue(3.0, juce::dontSendNotification);
    workspace.barsVisibleChooser.setSelectedId(4, juce::sendNotificationSync);
    EXPECT_EQ(workspace.barsVisible, 32);
    EXPECT_DOUBLE_EQ(workspace.zoomSlider.getValue(), 1.0);
}

TEST_F(WorkspaceToolbarTest, TheLocateButtonsStepBarsWithinTheSong)
{
    // The song's end tick caps forward moves. The assert keeps at least two bars of 3840 ticks
    // available for the cases.
    const std::int64_t end = arrangementEndTick(workspace.documentSession.song());
    ASSERT_GT(end, 3'840 * 2);
    struct Case
    {
        juce::Button* button;
        std::int64_t from;
        std::int64_t to;
    };
    // Back steps one bar of 3840 and stops at 0 (3841 to 1, 3840 and 100 to 0). Forward steps one
    // bar and stops at the end (end - 10 and end both to end). The go-to buttons jump to the end
    // or to 0.
    for (const auto& c :
         { Case { &workspace.barBackButton, 3'841, 1 }, Case { &workspace.barBackButton, 3'840, 0 },
           Case { &workspace.barBackButton, 100, 0 }, Case { &workspace.barForwardButton, 0, 3'840 },
           Case { &workspace.barForwardButton, end - 10, end },
           Case { &workspace.barForwardButton, end, end }, Case { &workspace.goToEndButton, 0, end },
           Case { &workspace.goToStartButton, 7'777, 0 } })
    {
        seekToTick(c.from);
        // A seek that missed its tick would make the button's result meaningless, so the test
        // stops here instead.
        ASSERT_EQ(playheadTick(), c.from);
        c.button->onClick();
        EXPECT_EQ(playheadTick(), c.to) << c.button->getButtonText() << " from " << c.from;
    }

    // Nothing moves while a job holds the gate.
    seekToTick(7'680);
    // Setting jobRunning by hand stands in for a job in progress; the playhead must stay at 7680.
    workspace.jobRunning = true;
    workspace.barBackButton.onClick();
    workspace.jobRunning = false;
    EXPECT_EQ(playheadTick(), 7'680);
}

TEST_F(WorkspaceToolbarTest, EightMoreBarsAndMakeUniqueAreOneUndoStepEach)
{
    // The starter song ends after 32 bars of 3840 ticks.
    ASSERT_EQ(arrangementEndTick(workspace.documentSession.song()), 32 * 3'840);
    auto steps = workspace.documentSession.undoStepCount();
    // "+ 8 bars" gives 32 + 8 = 40 bars and 40 * 3840 = 153600 as the explicit end, in a single
    // undo step.
    workspace.addBarsButton.onClick();
    EXPECT_EQ(workspace.documentSession.song().arrangementBars, 40);
    EXPECT_EQ(workspace.documentSession.song().explicitEndTick, 153'600);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), ++steps);

    const auto& tracks = workspace.documentSession.song().tracks;
    int audio = -1;
    int midi = -1;
    // Finds the first audio track (kind 1) and the first MIDI track (kind 0) with at least two
    // clips, so a second clip can be made unique.
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        if (tracks[i].trackKind == 1 && audio < 0)
            audio = static_cast<int>(i);
        if (tracks[i].trackKind == 0 && tracks[i].midiClips.size() >= 2 && midi < 0)
            midi = static_cast<int>(i);
    }
    ASSERT_GE(audio, 0);
    ASSERT_GE(midi, 0);

    workspace.selectTrack(audio);
    // On an audio track, Make Unique adds no undo step.
    workspace.makeUniqueButton.onClick();
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps) << "an audio track has no pattern";

    workspace.selectTrack(midi);
    // Taken as a copy, so its pattern id stays the one from before the edit.
    const MidiClip second = workspace.selectedTrack()->midiClips[1];
    workspace.selectedClipId = second.id;
    workspace.makeUniqueButton.onClick();
    EXPECT_EQ(workspace.documentSession.undoStepCount(), ++steps);
    const Track& track = *workspace.selectedTrack();
    // The clip now points at a new pattern id, and that pattern holds as many notes as the old
    // one.
    EXPECT_NE(track.midiClips[1].patternId, second.patternId) << "the selected clip got its own copy";
    EXPECT_EQ(workspace.documentSession.song().findPattern(track.midiClips[1].patternId)->notes.size(),
              workspace.documentSession.song().findPattern(second.patternId)->notes.size());
}

TEST_F(WorkspaceToolbarTest, EachDuplicateButtonNamesItsOwnTargetForTheEditCommands)
{
    const auto& tracks = workspace.documentSession.song().tracks;
    int midi = -1;
    for (std::size_t i = 0; i < tracks.size() && midi < 0; ++i)
        if (tracks[i].trackKind == 0 && !tracks[i].midiClips.empty())
            midi = static_cast<int>(i);
    ASSERT_GE(midi, 0);
    workspace.selectTrack(midi);
    const Track& track = *workspace.selectedTrack();
    // Picks the clip with the latest start; among equal starts, the earlier one in the list stays.
    const MidiClip* last = &track.midiClips.front();
    for (const auto& clip : track.midiClips)
        if (clip.start > last->start)
            last = &clip;
    const std::size_t clips = track.midiClips.size();
    workspace.selectTimelineClip(midi, last->id, false);

    // The notes were the target last; the clips' button makes the clips the target again.
    workspace.editTargetIsTimeline = false;
    // The clips' duplicate runs as a job, sets the edit target back to the timeline and adds one
    // clip.
    workspace.duplicateClipsButton.onClick();
    waitForWorkspaceJob(workspace);
    EXPECT_TRUE(workspace.editTargetIsTimeline);
    EXPECT_EQ(workspace.selectedTrack()->midiClips.size(), clips + 1);

    // The notes' button switches the target to notes and leaves the clip count as it was.
    workspace.duplicateNotesButton.onClick();
    waitForWorkspaceJob(workspace);
    EXPECT_FALSE(workspace.editTargetIsTimeline);
    EXPECT_EQ(workspace.selectedTrack()->midiClips.size(), clips + 1) << "the notes' button leaves the clips";
}

TEST_F(WorkspaceToolbarTest, TheDividersKeepTheirLimitsAndResetOnDoubleClick)
{
    struct Case
    {
        int workspaceWidth;
        int x;
        int browserWidth;
    };
    // Each case pairs a pointer x within a workspace width with the browser width the drag must
    // yield. The two 540-wide cases show that the limits depend on the workspace width, not on the
    // pointer alone.
    for (const auto& c : { Case { 1'200, 500, 380 }, Case { 1'200, 100, 200 }, Case { 540, 181, 180 },
                           Case { 540, 150, 200 } })
    {
        workspace.setSize(c.workspaceWidth, 928);
        // onDrag takes a screen point, so the local point is converted first.
        workspace.browserDivider.onDrag(workspace.localPointToGlobal(juce::Point<int> { c.x, 300 }));
        EXPECT_EQ(workspace.browserWidth, c.browserWidth) << c.x << " in " << c.workspaceWidth;
    }
    // A double-click resets the browser to 232 px.
    workspace.browserDivider.onDoubleClick();
    EXPECT_EQ(workspace.browserWidth, 232);

    workspace.setSize(1'600, 928);
    // Copied after the resize. Its top and bottom place the pointer 50 px outside the split area
    // on each side.
    const auto area = workspace.editorSplitArea;
    ASSERT_GT(area.getHeight(), 0);
    // Dragging above the area clamps the timeline fraction at 0.15, and dragging below it clamps
    // at 0.85.
    workspace.editorDivider.onDrag(workspace.localPointToGlobal(juce::Point<int> { 400, area.getY() - 50 }));
    EXPECT_FLOAT_EQ(workspace.timelineFraction, 0.15f);
    workspace.editorDivider.onDrag(
        workspace.localPointToGlobal(juce::Point<int> { 400, area.getBottom() + 50 }));
    EXPECT_FLOAT_EQ(workspace.timelineFraction, 0.85f);
    workspace.editorDivider.onDoubleClick();
    // The reset goes to 0.5, not to the 0.55 the workspace started with.
    EXPECT_FLOAT_EQ(workspace.timelineFraction, 0.5f) << "not the first 0.55";
}

TEST_F(WorkspaceToolbarTest, TheNewProjectMenuOffersEveryTemplateAndADemoOfAllButTheBlankOne)
{
    const auto table = projectTemplates();
    std::vector<int> templateIds;
    std::vector<int> demoIds;
    std::vector<juce::String> topLevel;
    // Top-level items are collected by name. Items without a submenu stop there, and submenu items
    // go to templateIds or demoIds according to their parent's text.
    const juce::PopupMenu menu = newProjectMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        topLevel.push_back(item.text);
        if (item.subMenu == nullptr)
            continue;
        for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu); sub.next();)
            (item.text == "Templates" ? templateIds : demoIds).push_back(sub.getItem().itemID);
    }
    EXPECT_EQ(topLevel, (std::vector<juce::String> { "Blank studio", "Templates", "Factory demos" }));
    ASSERT_EQ(templateIds.size(), table.size());
    bool hasBlank = false;
    for (std::size_t k = 0; k < table.size(); ++k)
    {
        // Template ids are 100 plus the table index, in table order.
        EXPECT_EQ(templateIds[k], 100 + static_cast<int>(k));
        hasBlank = hasBlank || table[k].id == "blank";
    }
    ASSERT_TRUE(hasBlank);
    // There is one demo fewer than there are templates. Read as 200 plus a table index, none of
    // them is the blank template.
    EXPECT_EQ(demoIds.size() + 1, templateIds.size());
    for (const int id : demoIds)
        EXPECT_NE(table[static_cast<std::size_t>(id - 200)].id, "blank");
}

TEST_F(WorkspaceToolbarTest, ATemplateChoiceReplacesTheProjectOnlyWhenItsSongIsBuilt)
{
    std::vector<std::pair<std::string, bool>> built;
    // Replaces the song builder: it records each request, throws for every demo, and returns a
    // retitled copy of the current song for templates.
    workspace.templateSongSource = [&](const std::string& id, bool demo)
    {
        built.emplace_back(id, demo);
        if (demo)
            throw std::runtime_error("No demo today.");
        Song song = workspace.documentSession.song();
        song.title = "From " + id;
        return song;
    };
    // Loads the engine so the test can show that a failed build leaves it loaded.
    workspace.attempt([&] { workspace.ensureAudioOutput(); });
    ASSERT_TRUE(workspace.engine.isLoaded());
    const auto table = projectTemplates();
    const auto identity = workspace.documentSession.identity();

    testing::internal::CaptureStderr();
    // Id 201 asks for the demo of table[1]. Its build throws, so the message reaches the status
    // line and the open project is untouched.
    newProjectChosen(workspace, 201);
    (void)testing::internal::GetCapturedStderr();
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built.back(), std::make_pair(table[1].id, true));
    EXPECT_EQ(status(), "No demo today.");
    EXPECT_EQ(workspace.documentSession.identity(), identity) << "the open project stays open";
    EXPECT_TRUE(workspace.engine.isLoaded()) << "and loaded";

    // Id 0 stands for a dismissed menu, and nothing is built.
    newProjectChosen(workspace, 0);
    EXPECT_EQ(built.size(), 1u) << "a dismissed menu does nothing";

    // Id 100 builds table[0] as a template and opens it with a new identity.
    newProjectChosen(workspace, 100);
    EXPECT_EQ(built.back(), std::make_pair(table[0].id, false));
    EXPECT_NE(workspace.documentSession.identity(), identity);
    EXPECT_EQ(workspace.documentSession.song().title, "From " + table[0].id);

    const auto templateIdentity = workspace.documentSession.identity();
    workspace.syntheticPromptAnswers.push_back(2); // discard, should the template count as unsaved
    // Id 1 is "Blank studio". A new project appears without the builder being called, so built
    // stays at two entries; the pump lets posted work finish.
    newProjectChosen(workspace, 1);
    pump();
    EXPECT_NE(workspace.documentSession.identity(), templateIdentity)
        << "Blank studio: a new starter project";
    EXPECT_EQ(built.size(), 2u);
}

TEST_F(WorkspaceToolbarTest, UndoWaitsOutRecordingsButActsDuringAJob)
{
    // One edit gives undo something to take back.
    workspace.edit([](Song& song) { song.title = "First edit"; });
    const auto steps = workspace.documentSession.undoStepCount();
    ASSERT_GT(steps, 0u);

    // A stopping MIDI take, then a quick audio take: the button does nothing.
    workspace.midiTakeStopPending = true;
    // While a MIDI take stop is pending, undo does nothing.
    workspace.undoButton.onClick();
    workspace.midiTakeStopPending = false;
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps);

    // Starts a take on a one-input test device. While the recorder records, neither undo nor redo
    // changes the step count or the title.
    AudioRecorderTestAccess::Device device("Quick take input", "Test");
    device.activeInputs.setBit(0);
    AudioRecorderTestAccess::beginTake(workspace.audioRecorder, device);
    const AudioRecorderTestAccess::PathGuard take(AudioRecorderTestAccess::takePath(workspace.audioRecorder));
    ASSERT_TRUE(workspace.audioRecorder.isRecording());
    workspace.undoButton.onClick();
    workspace.redoButton.onClick();
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps);
    EXPECT_EQ(workspace.documentSession.song().title, "First edit");
    // Ends the take before the job part begins.
    workspace.audioRecorder.cancelTake();

    // A worker edit held on the job thread: undo acts, and the edit then finds the song changed.
    std::promise<void> open;
    // The worker's edit blocks on this future, holding the job open while the test acts.
    const std::shared_future<void> opened = open.get_future().share();
    std::atomic<bool> reached { false };
    workspace.editOnWorker("Held",
                           [&](Song& song)
                           {
                               reached = true;
                               opened.wait();
                               song.title = "Prepared on the worker";
                           });
    // Waits until the worker is inside its edit before pressing undo.
    ASSERT_TRUE(tests::eventually([&] { return reached.load(); }));
    workspace.undoButton.onClick();
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps - 1);
    testing::internal::CaptureStderr();
    // Releasing the worker lets its edit finish against a song that undo has already changed. The
    // commit is refused with a status message, and its title never lands.
    open.set_value();
    waitForWorkspaceJob(workspace);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(), "The document changed while this edit was being prepared. Try again.");
    EXPECT_NE(workspace.documentSession.song().title, "Prepared on the worker");
}

TEST_F(WorkspaceToolbarTest, TheControlsCarryWhatTheThemeAndTheHelpRead)
{
    // Reads a component property as text, under the keys the theme and the help look up.
    const auto property = [](juce::Component& component, const char* name)
    { return component.getProperties()[name].toString(); };
    EXPECT_EQ(property(workspace.playButton, theme::icon), "play");
    EXPECT_TRUE(static_cast<bool>(workspace.playButton.getProperties()[theme::primary]));
    EXPECT_TRUE(static_cast<bool>(workspace.exportButton.getProperties()[theme::primary]));
    EXPECT_EQ(property(workspace.recordButton, theme::icon), "record");
    EXPECT_EQ(property(workspace.undoButton, theme::icon), "undo");
    // The undo button shows only its icon: the text is empty and the title carries the name.
    EXPECT_EQ(workspace.undoButton.getButtonText(), "");
    EXPECT_EQ(workspace.undoButton.getTitle(), "Undo");
    EXPECT_EQ(workspace.redoButton.getTooltip(), "Redo (Ctrl+Y or Ctrl+Shift+Z)");
    EXPECT_EQ(workspace.tempoSlider.getName(), theme::tempoSliderName);
    EXPECT_EQ(workspace.splitToolButton.getName(), theme::scissorsButtonName);
    EXPECT_TRUE(workspace.moveToolButton.getTooltip().startsWith(
        juce::String::fromUTF8("Move (2 / V) \xe2\x80\x94 ")));
    EXPECT_TRUE(workspace.moveToolButton.getTooltip().contains("Ctrl-drag"));
    EXPECT_TRUE(workspace.fadeToolButton.getTooltip().endsWith(" Hold Alt for fine fade adjustment."));
    EXPECT_EQ(workspace.statusLine.getName(), "Status message");
    EXPECT_EQ(workspace.mixerPanelButton.getRadioGroupId(), 77);
    EXPECT_EQ(workspace.eraseToolButton.getRadioGroupId(), 91);

    // A refused tool keeps the tool in use lit.
    workspace.fadeToolButton.setToggleState(true, juce::dontSendNotification);
    // The fade tool is refused here: timelineTool stays 1, the select button stays lit and the
    // fade button goes dark again.
    workspace.fadeToolButton.onClick();
    EXPECT_EQ(workspace.timelineTool, 1);
    EXPECT_TRUE(workspace.selectToolButton.getToggleState());
    EXPECT_FALSE(workspace.fadeToolButton.getToggleState());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
