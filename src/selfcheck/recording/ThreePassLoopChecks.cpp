// The last two recordings of the recording workflow check. Three four-bar loop passes of distinct
// constant levels, set up through Recording Setup alone, must publish by themselves as one take
// group whose passes lie one after another in one retained source, and choosing the first pass in
// Take Lanes & Comp must make it the audible one as one Undo step that keeps every original. A
// MIDI take without loop or punch must end and publish by itself at the song end, closing the
// note still held there. Each runs on a headless Workspace of its own.

#include "selfcheck/recording/ThreePassLoopChecks.h"

#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"

#include "document/model/AudioClip.h"
#include "selfcheck/support/Expect.h"
#include "workspace/core/Workspace.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// Ends both the loop range and every pass's expected tick window, and is also where each pass's
// frame count is measured (see passFrames).
constexpr std::int64_t passEndTick = 15'360; // four 4/4 bars, 8 s at 120 BPM
// renderDeterministic never processes more than this many frames before polling MIDI capture
// again.
constexpr int largestBlock = 256;
// renderLoopPass feeds input in chunks of this size and runs the message loop only after a full
// chunk.
constexpr int pumpEveryFrames = 4'096;
// Absolute tolerance used by near(); a read sample must differ from its expected level by strictly
// less than this.
constexpr float sampleTolerance = 1.0e-5f;

// A check's own Workspace; the engine is unloaded before the Workspace and its windows go.
struct CheckWorkspace
{
    // The Workspace comes from makeRecordingCheckWorkspace and is owned solely by this object.
    CheckWorkspace()
        : workspace(makeRecordingCheckWorkspace())
    {
    }
    ~CheckWorkspace()
    {
        // The engine is unloaded only when a Workspace exists; the unique_ptr member then destroys
        // the Workspace after this body runs.
        if (workspace != nullptr)
            workspace->engine.unload();
    }
    // Copying is deleted so exactly one owner unloads the engine and destroys the Workspace.
    CheckWorkspace(const CheckWorkspace&) = delete;
    CheckWorkspace& operator=(const CheckWorkspace&) = delete;

    std::unique_ptr<Workspace> workspace;
};

// The synthetic time a recording starts at: just ahead of the real clock, as a device's would be.
double syntheticStartSeconds(double lead)
{
    // Converts the millisecond counter to seconds and adds `lead`, so a lead of 0.001 starts the
    // synthetic clock 1 ms ahead of now.
    return juce::Time::getMillisecondCounterHiRes() / 1000.0 + lead;
}

// One pass of the input's left channel at `level`, rendered with the message loop run for 2 ms
// after every 4,096 frames so the Workspace's posted work keeps up.
void renderLoopPass(SyntheticRecordingInput& input, float level, int frames)
{
    // The whole left buffer carries the one level, so every frame fed from it during this pass has
    // that value.
    std::fill(input.inputLeft.begin(), input.inputLeft.end(), level);
    while (frames > 0)
    {
        // For example, 10,000 frames are fed as 4,096, 4,096 and 1,808, with the message loop run
        // after the first two chunks only.
        const int chunk = std::min(frames, pumpEveryFrames);
        feedSyntheticInput(input, chunk, true);
        frames -= chunk;
        // A final partial chunk is not followed by a message-loop run.
        if (chunk == pumpEveryFrames)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
}

// The song played without any input: blocks of at most 256 frames, the MIDI capture polled after
// each.
void renderDeterministic(SyntheticRecordingInput& input, std::int64_t frames)
{
    while (frames > 0)
    {
        // The block is clamped to 256 before narrowing, so the int cast cannot overflow even for
        // large `frames`.
        const int block = static_cast<int>(std::min<std::int64_t>(frames, largestBlock));
        input.workspace.engine.processDeterministicAt(input.outputLeft.data(), input.outputRight.data(),
                                                      block, input.clock);
        // The clock advances by the block's duration in seconds, so the next block starts where
        // this one ended.
        input.clock += static_cast<double>(block) / syntheticInputRate;
        input.workspace.liveEngine.pollMidiCapture();
        frames -= block;
    }
}

// A plain function wrapper for std::async, which stores its own copy of the passes vector for the
// background read.
std::vector<float> readPassMidpointSamples(const std::vector<RecordedAudioPass>& takes)
{
    return middleSamples(takes);
}

const AudioClip* firstAudioClip(const Song& song)
{
    // Null when there are no tracks or the first track has no audio clips; callers check for null
    // before reading.
    if (song.tracks.empty() || song.tracks.front().audioClips.empty())
        return nullptr;
    return &song.tracks.front().audioClips.front();
}

bool near(float value, float wanted)
{
    return std::fabs(value - wanted) < sampleTolerance;
}

// The recording's one take group, when its companion holds exactly one.
const RecordingGroup* onlyGroup(const std::shared_ptr<const RecordingSessionState>& companion)
{
    // Null when there is no companion, it has no state, or it holds zero or several groups.
    if (companion == nullptr || !companion->state || companion->state->groups.size() != 1)
        return nullptr;
    return &companion->state->groups.front();
}

Song threePassSong(const RecordingWorkflowFixture& fixture)
{
    // Works on a copy, so the fixture's song stays unchanged for other checks.
    Song song = fixture.song;
    const auto mono = std::find_if(song.tracks.begin(), song.tracks.end(),
                                   [](const Track& track) { return track.id == recordingFixtureMonoTrack; });
    if (mono == song.tracks.end())
        throw std::runtime_error("The recording fixture has no mono track.");
    // Only the mono recording track is kept, so the recording has exactly one destination track.
    song.tracks = { *mono };
    // A loop from tick 0 to the end of bar four, so each loop pass covers the same four bars.
    song.loopRange = TimelineLoopRange { 0, passEndTick };
    return song;
}

} // namespace

std::pair<float, float> readClipMidpointSamples(const AudioClip& before, const AudioClip& after)
{
    // Reads the clip's middle frame using integer division: a clip starting at source frame 100
    // with 51 frames reads frame 125.
    const auto midpoint = [](const AudioClip& clip)
    {
        if (clip.asset == nullptr)
            throw std::invalid_argument("An audio clip has no audio to read.");
        return firstChannelSample(*clip.asset, clip.sourceStartFrame + clip.frameCount / 2);
    };
    // Results come back in argument order, `before` first.
    return { midpoint(before), midpoint(after) };
}

void checkThreePassLoopRecording(RecordingWorkflowRun& run)
{
    const RecordingWorkflowFixture& fixture = run.fixture;
    const Song song = threePassSong(fixture);
    // Rounds the pass's duration in seconds times the synthetic rate to whole frames; at 8 s and a
    // rate of 48,000 this would be 384,000.
    const std::int64_t passFrames = std::llround(secondsAtTick(song, passEndTick) * syntheticInputRate);

    // 1-2
    CheckWorkspace owner;
    // `v` refers into `owner` and stays valid until `owner` is destroyed at the end of this
    // function.
    Workspace& v = *owner.workspace;
    openRecordingCheckSong(v, song, 0);
    useSyntheticRecordingInterface(v, fixture, { 2 }, 5, 7);
    setRecordingAudioInput(v, recordingFixtureMonoTrack, fixture.monoInput);
    v.applyTrackInputs(false, true);
    selectCountIn(v, countInOff);
    // dontSendNotification fires no button callbacks, so onClick is invoked directly when set,
    // running the Workspace's loop handling.
    v.loopToggle.setToggleState(true, juce::dontSendNotification);
    if (v.loopToggle.onClick)
        v.loopToggle.onClick();

    // 3-7: the pass limit is the only loop setting Recording Setup offers.
    v.showRecordingSetup();
    // Both the window and its content must exist before the dereference on the next line.
    expect(v.recordingSetupWindow != nullptr && v.recordingSetupWindow->getContentComponent() != nullptr,
           "Three-pass loop setup is not applicable.");
    juce::Component& setup = *v.recordingSetupWindow->getContentComponent();
    // A std::function lets the lambda call itself while walking the whole component tree by name.
    std::function<bool(juce::Component&)> hasLoopSwitch = [&](juce::Component& component)
    {
        if (component.getName() == "Keep loop recording passes")
            return true;
        for (juce::Component* child : component.getChildren())
            if (hasLoopSwitch(*child))
                return true;
        return false;
    };
    expect(!hasLoopSwitch(setup), "Recording Setup still exposes a separate loop switch.");
    juce::TextEditor& passLimit = findRecordingTextEditor(setup, "Maximum recording passes, 1 through 256");
    // dontSendNotification skips onTextChange, so it is called by hand to let the setup see the
    // new limit.
    passLimit.setText("3", juce::dontSendNotification);
    if (passLimit.onTextChange)
        passLimit.onTextChange();
    juce::Button& applySetup = findRecordingButton(setup, "Apply recording setup");
    expect(applySetup.isEnabled(), "Three-pass loop setup is not applicable.");
    if (applySetup.onClick)
        applySetup.onClick();
    const RecordingSettings& settings = v.recordingSettings;
    // The applied settings must have loop on, punch off and a limit of three, with the setup
    // window closed or hidden.
    expect(settings.loop && !settings.punch && settings.maximumPasses == 3 &&
               (v.recordingSetupWindow == nullptr || !v.recordingSetupWindow->isVisible()),
           "Applying Recording Setup lost the producer's three-pass configuration.");

    // 8-11
    v.startTrackRecording();
    // Input is fed only after capture has started; frames fed earlier would not belong to the
    // recording.
    waitForRecordingCondition(v, recordingCapturing(v), "Three-pass audio recording did not prepare.");
    // This shared_ptr keeps the finished recording's passes and messages readable after the
    // Workspace completes it.
    const std::shared_ptr<Workspace::TrackRecording> recording = v.trackRecording;
    SyntheticRecordingInput input(v, syntheticStartSeconds(0.001));
    // Passes 1 to 3 carry the constant levels 0.125, 0.25 and 0.375, which the PCM read below
    // expects in order.
    for (int pass = 1; pass <= 3; ++pass)
        renderLoopPass(input, 0.125f * static_cast<float>(pass), static_cast<int>(passFrames));
    // After the third pass, 64 more frames at level zero are fed, so input continues past the last
    // pass's end while the recording finishes.
    std::fill(input.inputLeft.begin(), input.inputLeft.end(), 0.0f);
    feedSyntheticInput(input, 64, true);
    waitForRecordingCondition(v, recordingFinishedAndIdle(v),
                              "Three loop passes did not finish and publish automatically.");

    // 12-13
    const std::shared_ptr<const RecordingSessionState> companion = v.documentSession.recordingResources();
    const RecordingGroup* group = onlyGroup(companion);
    // An empty outcome message is required, together with three captured passes and one group
    // holding three passes.
    expect(recording->outcomeMessage.empty() && recording->audioPasses.size() == 3 && group != nullptr &&
               group->passes.size() == 3,
           "Three captured loop passes did not reach the paired project state.");
    runInlineRecordingControlChecks(v);

    // 14-15: the passes follow one another in one source, each holding its own level.
    for (std::size_t i = 0; i < recording->audioPasses.size(); ++i)
    {
        const RecordedAudioPass& take = recording->audioPasses[i];
        // Pass i (counting from 0) must cover ticks 0 to passEndTick and begin at source frame i ×
        // passFrames, so pass 2 starts at 2 × passFrames.
        expect(take.passIndex == i && take.complete != 0 && take.startTick == 0 &&
                   take.endTick == passEndTick && take.length == passFrames &&
                   take.sourceOffset == passFrames * static_cast<std::int64_t>(i),
               "A three-pass recording lost a full pass or changed its source window.");
    }
    {
        // The PCM read runs on its own thread, and the check waits for it through
        // backgroundResultReady.
        std::future<std::vector<float>> read =
            std::async(std::launch::async, readPassMidpointSamples, recording->audioPasses);
        waitForRecordingCondition(v, backgroundResultReady(read),
                                  "The original loop-pass PCM could not be read.");
        const std::vector<float> levels = read.get();
        // Exactly three levels are required, with level i near 0.125 × (i + 1); the loop stops at
        // the first mismatch.
        bool distinct = levels.size() == 3;
        for (std::size_t i = 0; distinct && i < levels.size(); ++i)
            distinct = near(levels[i], 0.125f * static_cast<float>(i + 1));
        expect(distinct,
               "Loop-pass metadata survived but a pass's actual recorded PCM was repeated or changed.");
    }

    // 16-17: the newest pass is the one heard and chosen.
    v.showRecordingTakeEditor({});
    // Null when there is no take editor window or its content is not a RecordingTakeEditorPanel.
    auto* editor = v.takeEditorWindow == nullptr
                       ? nullptr
                       : dynamic_cast<RecordingTakeEditorPanel*>(v.takeEditorWindow->getContentComponent());
    expect(editor != nullptr, "Three-pass recording has no Take Lanes & Comp panel.");
    juce::ComboBox& groups = findRecordingComboBox(*editor, "Recorded take group");
    juce::ComboBox& passes = findRecordingComboBox(*editor, "Pass for selected phrase, or explicit silence");
    // Four choices means the three passes plus explicit silence; selected id 3 is the newest pass.
    expect(groups.getText().contains("Recorded mono") && groups.getText().contains("3 passes") &&
               passes.getNumItems() == 4 && passes.getSelectedId() == 3,
           "The three-pass result is hidden behind an older group or missing pass choices.");

    // 18-19: an unrelated edit leaves the untouched draft usable.
    {
        // The first track is soloed on a copy of the song, which is committed as an ordinary edit
        // with no recording change.
        Song soloed = v.documentSession.song();
        soloed.tracks.front().solo = true;
        (void)v.documentSession.commitEdit(std::move(soloed), v.documentSession.captureEditContext({}, false),
                                           {});
    }
    // Take choices are refreshed after the solo edit, before the comp controls are tested for
    // being enabled.
    v.refreshTakeChoices();
    expect(findRecordingTextEditor(*editor, "Phrase start relative to recording").isEnabled(),
           "Soloing the three-pass recording disables its untouched comp controls.");

    // 20-22
    passes.setSelectedId(1, juce::sendNotificationSync);
    juce::Button& choosePass = findRecordingButton(*editor, "Choose pass for phrase");
    expect(choosePass.isEnabled(), "The first loop pass cannot be chosen.");
    if (choosePass.onClick)
        choosePass.onClick();
    // `before` is captured after the choice and before the apply, so it still has pass 3 audible.
    const Song before = v.documentSession.song();
    juce::Button& applyComp = findRecordingButton(*editor, "Apply comp to project");
    expect(applyComp.isEnabled(), "The first pass cannot be applied after solo.");
    if (applyComp.onClick)
        applyComp.onClick();
    waitForRecordingCondition(v, noRecordingJob(v), "The chosen loop pass did not finish comp preparation.");

    // 23-24: the first pass is now heard and every original is still retained.
    const Song after = v.documentSession.song();
    const std::shared_ptr<const RecordingSessionState> comped = v.documentSession.recordingResources();
    // Retention means equal session resources and unchanged audio sources compared with the state
    // right after recording.
    const bool retained = comped != nullptr && comped->state &&
                          equalRecordingSessionResources(comped->resources, companion->resources) &&
                          comped->state->audioSources == companion->state->audioSources;
    // The first comp's first segment must name the group's first pass.
    const bool firstPassChosen =
        retained && !comped->state->comps.empty() && !comped->state->comps.front().segments.empty() &&
        comped->state->comps.front().segments.front().passId == group->passes.front().id;
    expect(!(after == before) && firstPassChosen,
           "Applying an earlier loop pass failed to change the result or retain all originals.");
    {
        const AudioClip* heardBefore = firstAudioClip(before);
        const AudioClip* heardAfter = firstAudioClip(after);
        expect(heardBefore != nullptr && heardAfter != nullptr,
               "The applied loop comp PCM could not be read.");
        // std::async keeps its own copies of both clips, so the background read does not depend on
        // the song copies here.
        std::future<std::pair<float, float>> read =
            std::async(std::launch::async, readClipMidpointSamples, *heardBefore, *heardAfter);
        waitForRecordingCondition(v, backgroundResultReady(read),
                                  "The applied loop comp PCM could not be read.");
        const auto [wasHeard, nowHeard] = read.get();
        // Before the apply, pass 3's level 0.375 must be heard; after it, pass 1's level 0.125.
        expect(near(wasHeard, 0.375f) && near(nowHeard, 0.125f),
               "Choosing pass 1 did not replace the audible pass 3 PCM with the first recording.");
    }

    // 25
    const bool undone = v.documentSession.undo() && v.documentSession.song() == before;
    const bool redone = undone && v.documentSession.redo() && v.documentSession.song() == after &&
                        v.documentSession.recordingResources() == comped;
    expect(redone, "The three-pass comp does not Undo/Redo as one paired edit.");

    // 26: the saved recording reopens with every pass.
    {
        // The project saved at the recording's edit path is loaded in the background.
        std::future<RecordingProjectLoadResult> reopen =
            loadRecordingProjectInBackground(recording->editPath);
        waitForRecordingCondition(v, backgroundResultReady(reopen),
                                  "The three-pass archive could not be reopened.");
        const RecordingProjectLoadResult loaded = reopen.get();
        const RecordingGroup* reopened = onlyGroup(loaded.session);
        // The reopened project must hold one group with three passes, all in one audio source.
        expect(reopened != nullptr && reopened->passes.size() == 3 &&
                   loaded.session->state->audioSources.size() == 1,
               "A saved/reopened three-pass recording lost original passes.");
    }
    // 27: V goes with `owner`.
}

void checkLinearMidiAtSongEnd(RecordingWorkflowRun& run)
{
    // 28
    Song song = recordingFixtureSongWithTracks(run.fixture, 1);
    // The first section is cut to one bar, so the song end, and with it the automatic stop, comes
    // soon.
    song.sections.front().bars = 1;
    CheckWorkspace owner;
    Workspace& v = *owner.workspace;
    openRecordingCheckSong(v, song, 0);
    setRecordingMidiInput(v, recordingFixtureMidiTrack, run.fixture.midiInput);
    v.applyTrackInputs(false, false);
    selectCountIn(v, countInOff);

    // 29-30
    v.startTrackRecording();
    waitForRecordingCondition(v, recordingCapturing(v), "Linear MIDI preparation did not finish.");
    const std::shared_ptr<Workspace::TrackRecording> recording = v.trackRecording;
    const RecordingPlan& plan = recording->plan;
    // A linear take must be unbounded, with neither loop nor punch, and must have MIDI
    // destinations and no audio ones.
    expect(plan.unbounded && !plan.loop && !plan.punch && recording->audioDestinations.empty() &&
               !recording->midiDestinations.empty(),
           "Windows linear MIDI did not request its resolved endpoint.");

    // 31-33: a note held past the song end.
    v.liveEngine.noteOn(69, 100);
    SyntheticRecordingInput input(v, syntheticStartSeconds(0.01));
    const std::int64_t endTick = arrangementEndTick(song);
    // Renders exactly the frames up to the arrangement end, rounded from its time in seconds.
    renderDeterministic(input, std::llround(secondsAtTick(song, endTick) * syntheticInputRate));
    waitForRecordingCondition(v, recordingFinishedAndIdle(v),
                              "Linear MIDI did not finish and publish automatically at song end.");

    // 34
    bool heldNoteClosed = recording->midiTakes.size() == 1;
    if (heldNoteClosed)
    {
        const CapturedMidiPass& take = recording->midiTakes.front();
        // One take must end at the song end with one note whose length equals the end tick.
        heldNoteClosed = take.endTick == endTick && take.midi.notes.size() == 1 &&
                         take.midi.notes.front().length == endTick;
    }
    // After completion, editing must be allowed again, no MIDI stop may be pending, and exactly
    // one Undo step may exist.
    expect(v.editingAllowed() && !v.midiTakeStopPending && v.documentSession.undoStepCount() == 1 &&
               heldNoteClosed,
           "Automatic MIDI completion left the workspace locked or damaged its held note.");
    // 35: V goes with `owner`.
}

} // namespace quillvane::desktop
