// A linked recording of the fixture's three tracks with punch-in and punch-out inside a very short
// loop, on a Workspace of its own: capture must stop by itself at the punch-out (one pass) or at
// the pass limit (two passes) while the song plays on, every take must cover exactly the punch
// range, and the recording must be one Undo step. The two-pass run then applies an earlier pass
// as a comp to each take group (cancelling one preparation first and checking the comp window's
// close and reopen), and hands its Workspace to the take action checks.

#include "selfcheck/recording/PunchLoopRecordingChecks.h"

#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"

#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingState.h"
#include "engine/monitor/MidiCaptureBuffer.h"
#include "recording/comps/CompDraft.h"
#include "recording/plan/RecordingSettings.h"
#include "workspace/core/Workspace.h"
#include "workspace/recording/TrackRecordingState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{

// A function-local static, built on first call and then shared by every caller, so a test that
// sets a member here reaches the check's run; its members stay empty until someone sets them.
PunchLoopCheckSeams& punchLoopCheckSeams()
{
    static PunchLoopCheckSeams seams;
    return seams;
}

namespace
{

constexpr std::int64_t loopEndTick = 96; // 0.05 s at 120 BPM: 400 frames at 8,000 Hz
// The punch range is the middle half of the loop: 72 − 24 = 48 of 96 ticks, so 48 / 96 × 400 = 200
// frames, which is `punchFrames`.
constexpr std::int64_t punchInTick = 24;
constexpr std::int64_t punchOutTick = 72;
// One whole loop of input, fed once per pass; with loop off the capture must still end at
// punch-out, 200 frames into it.
constexpr int loopPassFrames = 400;
constexpr std::int64_t punchFrames = 200;

// Throws instead of returning, so a failed check unwinds through `PunchLoopWorkspace`'s destructor
// and the run's Workspace is torn down in order.
void require(bool condition, const char* text)
{
    if (!condition)
        throw std::runtime_error(text);
}

// The run's Workspace with its synthetic input. It goes however the check ends: the input first,
// then the engine, then the Workspace with its take editor window.
struct PunchLoopWorkspace
{
    PunchLoopWorkspace()
        : workspace(makeRecordingCheckWorkspace())
    {
    }

    ~PunchLoopWorkspace()
    {
        // The input goes first because it holds a reference to the Workspace and drives its
        // engine.
        input.reset();
        workspace->engine.unload();
        workspace.reset();
    }

    PunchLoopWorkspace(const PunchLoopWorkspace&) = delete;
    PunchLoopWorkspace& operator=(const PunchLoopWorkspace&) = delete;

    // Declared before `input`, so the input is also destroyed first when nothing else runs.
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<SyntheticRecordingInput> input;
};

// A copy of the fixture song with the loop set to 0–96 ticks; the fixture itself is left
// unchanged, and Undo is later expected to give back exactly this song.
Song punchLoopSong(const RecordingWorkflowFixture& fixture)
{
    Song song = fixture.song;
    song.loopRange = TimelineLoopRange { 0, loopEndTick };
    return song;
}

void setUpPunchLoopWorkspace(PunchLoopWorkspace& run, const RecordingWorkflowFixture& fixture,
                             const Song& song, bool linkedPasses)
{
    Workspace& v = *run.workspace;
    openRecordingCheckSong(v, song, 0);
    useSyntheticRecordingInterface(v, fixture, { 2, 7 }, 5, 7);
    setRecordingMidiInput(v, recordingFixtureMidiTrack, fixture.midiInput);
    setRecordingAudioInput(v, recordingFixtureMonoTrack, fixture.monoInput);
    setRecordingAudioInput(v, recordingFixtureStereoTrack, fixture.stereoInput);
    v.applyTrackInputs(false, true);

    // The project's settings are adopted first and the punch fields are then overwritten; the
    // result of the adoption is discarded.
    RecordingSettings settings;
    (void)settings.adoptProject(v.documentSession.song(), v.documentSession.identity());
    settings.punch = true;
    settings.punchIn = punchInTick;
    settings.punchOut = punchOutTick;
    // Two passes is the limit that must end the linked run by itself.
    settings.maximumPasses = 2;
    v.recordingSettings = settings;
    // Loop on links the passes and capture ends at the pass limit; loop off gives one pass ending
    // at punch-out. The toggle is set without notification so the button matches without
    // triggering its handler.
    v.loopEnabled = linkedPasses;
    v.loopToggle.setToggleState(linkedPasses, juce::dontSendNotification);
    // No count-in, so capture starts without lead-in and the takes can start exactly at punch-in.
    selectCountIn(v, countInOff);

    // Created last, once the synthetic interface and track inputs are in place.
    run.input = std::make_unique<SyntheticRecordingInput>(v);
}

void fillInput(SyntheticRecordingInput& input, float left, float right)
{
    std::fill(input.inputLeft.begin(), input.inputLeft.end(), left);
    std::fill(input.inputRight.begin(), input.inputRight.end(), right);
}

// Records one pass or two linked passes and checks the takes and the paired Undo step; returns
// the recording's companion.
std::shared_ptr<const RecordingSessionState> recordPunchedPasses(PunchLoopWorkspace& run, const Song& song,
                                                                 bool linkedPasses)
{
    Workspace& v = *run.workspace;
    SyntheticRecordingInput& input = *run.input;
    const std::size_t passes = linkedPasses ? 2 : 1;

    // Each pass gets its own level (0.125/−0.25, then 0.5/−0.625), so the two passes differ and an
    // earlier pass can later make a comp different from the active one.
    fillInput(input, 0.125f, -0.25f);
    if (punchLoopCheckSeams().beforeRecord)
        punchLoopCheckSeams().beforeRecord(v);
    v.startTrackRecording();
    // Blocks until the recording reaches its Capturing phase; the recording is held so its passes
    // stay readable after the Workspace drops it.
    waitForRecordingCondition(v, recordingCapturing(v),
                              "Windows punch/loop preparation did not reach capture.");
    const std::shared_ptr<Workspace::TrackRecording> recording = v.trackRecording;

    // The synthetic clock is in seconds and starts 1 ms after the current high-resolution counter.
    input.clock = juce::Time::getMillisecondCounterHiRes() / 1000.0 + 0.001;
    // Note 65 is held through the whole first pass, so its take must be cut to the punch range: 72
    // − 24 = 48 ticks.
    v.liveEngine.noteOn(65, 105);
    feedSyntheticStereoInput(input, loopPassFrames);
    if (linkedPasses)
    {
        // At the loop boundary note 65 ends and 67 starts, so each MIDI take still holds exactly
        // one note.
        fillInput(input, 0.5f, -0.625f);
        v.liveEngine.noteOff(65);
        v.liveEngine.noteOn(67, 95);
        feedSyntheticStereoInput(input, loopPassFrames);
    }

    // Read straight after feeding and before any pumping: capture must already be finished while
    // the engine is still playing.
    const MidiTakeState take = v.engine.midiTakeState();
    require((take.bits & MidiTakeState::finished) != 0 && v.engine.isPlaying(),
            "Punch-out or the loop pass limit failed to finish capture independently of playback.");

    waitForRecordingCondition(v, recordingFinishedAndIdle(v),
                              "Windows punch/loop recording did not publish its paired edit.");

    const Song recorded = v.documentSession.song();
    const std::shared_ptr<const RecordingSessionState> companion = v.documentSession.recordingResources();
    // For two passes this means 4 audio passes (mono and stereo track, one each per pass) and 2
    // MIDI takes, in two take groups.
    require(companion != nullptr && companion->state && companion->state->groups.size() == 2 &&
                recording->audioPasses.size() == 2 * passes && recording->midiTakes.size() == passes,
            "Windows punch/loop recording lost a complete linked pass.");

    // Every group must start at punch-in, hold one pass per loop pass and already have an active
    // comp.
    for (const RecordingGroup& group : companion->state->groups)
        require(group.startTick == static_cast<std::uint64_t>(punchInTick) && group.passes.size() == passes &&
                    group.activeCompId.has_value(),
                "Windows punch/loop publication changed capture bounds or omitted an audible comp.");

    for (const RecordedAudioPass& pass : recording->audioPasses)
        require(pass.startTick == punchInTick && pass.endTick == punchOutTick && pass.length == punchFrames &&
                    pass.complete != 0,
                "A Windows audio take included lead-in, a punch gap, or an incomplete pass.");

    for (const CapturedMidiPass& pass : recording->midiTakes)
        require(pass.startTick == punchInTick && pass.endTick == punchOutTick && pass.complete &&
                    pass.midi.notes.size() == 1 &&
                    pass.midi.notes.front().length == punchOutTick - punchInTick,
                "A Windows MIDI take lost its held note at a punch or loop boundary.");

    // One Undo step removes the whole recording: the song returns to the pre-recording one and the
    // companion to null. Redo must restore the same companion object (shared pointer identity),
    // not an equal copy.
    require(v.documentSession.undoStepCount() == 1 && v.documentSession.undo() &&
                v.documentSession.song() == song && v.documentSession.recordingResources() == nullptr,
            "The bounded recording was not one paired Undo edit.");
    require(v.documentSession.redo() && v.documentSession.song() == recorded &&
                v.documentSession.recordingResources() == companion,
            "Redo lost a bounded take's original sources.");
    return companion;
}

// Linear search by id; null when no group has it. `companion.state` must be non-null.
const RecordingGroup* findGroup(const RecordingSessionState& companion, const std::string& id)
{
    for (const RecordingGroup& group : companion.state->groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

const RecordingComp* findComp(const RecordingState& state, const std::string& id)
{
    for (const RecordingComp& comp : state.comps)
        if (comp.id == id)
            return &comp;
    return nullptr;
}

// The same retained sources: equal originals, and every MIDI capsule the very same object under
// the same identity, in the same order.
bool keepsRetainedSources(const RecordingSessionState& before, const RecordingSessionState& after)
{
    // When this returns true and either side is null, both must be null to pass.
    if (!equalRecordingSessionResources(before.resources, after.resources))
        return false;
    if (before.resources == nullptr || after.resources == nullptr)
        return before.resources == after.resources;
    const auto& earlier = before.resources->midiCapsuleSongs;
    const auto& later = after.resources->midiCapsuleSongs;
    if (earlier.size() != later.size())
        return false;
    // Sizes are already equal, so this compares pair by pair in order: both members of each entry
    // must compare equal.
    return std::equal(later.begin(), later.end(), earlier.begin(),
                      [](const auto& a, const auto& b)
                      { return a.first == b.first && a.second == b.second; });
}

// Applies the group's first pass as its comp, and for the audio group first cancels one
// preparation and checks the comp window's close and reopen.
void applyEarlierPass(Workspace& v, const std::string& groupId)
{
    // Snapshot of the song and the companion, compared after cancel, commit, Undo and Redo.
    const Song before = v.documentSession.song();
    const std::shared_ptr<const RecordingSessionState> c1 = v.documentSession.recordingResources();
    const RecordingGroup* group = c1 != nullptr && c1->state ? findGroup(*c1, groupId) : nullptr;
    const RecordingComp* active =
        group != nullptr && group->activeCompId ? findComp(*c1->state, *group->activeCompId) : nullptr;
    require(active != nullptr && !group->passes.empty(),
            "The loop fixture did not offer a different earlier pass for comping.");
    // A draft covering the whole group length (0 to `group->length`) taken from the group's first
    // pass, with a fresh id; it must differ from the active comp or applying it would change
    // nothing.
    const RecordingComp draft =
        chooseCompPhrase(*c1->state, *active, 0, group->length, group->passes.front().id,
                         [] { return freshRecordingIdText(); });
    require(!(draft == *active), "The loop fixture did not offer a different earlier pass for comping.");

    v.takeEditorContext = v.documentSession.captureEditContext({}, true);

    // Audio groups only: the first apply is cancelled through `jobCancelRequested`, after which
    // song and companion must be untouched (same pointer), and then the comp window's close and
    // reopen is checked with the same draft.
    if (group->kind == RecordingMediaKind::audio)
    {
        v.applyRecordingComp(draft);
        v.jobCancelRequested.store(true);
        waitForRecordingCondition(v, noRecordingJob(v), "Cancelled Windows comp preparation did not finish.");
        require(v.documentSession.song() == before && v.documentSession.recordingResources() == c1,
                "Cancelling a Windows comp changed music or its retained takes.");
        compCloseReopenCheck(v, draft);
    }

    // The real apply, for either kind of group; it must run to the end of the job.
    v.applyRecordingComp(draft);
    waitForRecordingCondition(v, noRecordingJob(v), "The Windows comp worker did not finish.");

    const Song after = v.documentSession.song();
    const std::shared_ptr<const RecordingSessionState> c2 = v.documentSession.recordingResources();
    // The comp must change the music while keeping the original takes.
    require(!(after == before) && c2 != nullptr && keepsRetainedSources(*c1, *c2),
            "Applying the earlier Windows comp failed to change music or discarded original sources.");
    const RecordingComp* applied = c2->state ? findComp(*c2->state, draft.id) : nullptr;
    require(applied != nullptr && applied->segments == draft.segments,
            "The Windows comp commit did not retain the selected draft phrases.");

    // Each comp is one Undo step that restores the previous song and companion together.
    require(v.documentSession.undo() && v.documentSession.song() == before &&
                v.documentSession.recordingResources() == c1,
            "Windows comp Undo did not restore the prior music and choices together.");
    require(v.documentSession.redo() && v.documentSession.song() == after &&
                v.documentSession.recordingResources() == c2,
            "Windows comp Redo lost the edited music or original take choices.");
}

} // namespace

void checkPunchAndLoopRecording(RecordingWorkflowRun& run, bool linkedPasses)
{
    const Song song = punchLoopSong(run.fixture);
    PunchLoopWorkspace own;
    setUpPunchLoopWorkspace(own, run.fixture, song, linkedPasses);
    Workspace& v = *own.workspace;

    const std::shared_ptr<const RecordingSessionState> companion =
        recordPunchedPasses(own, song, linkedPasses);

    // A single pass ends here: after publication the backing playback must still run.
    if (!linkedPasses)
    {
        require(v.engine.isPlaying(), "Single punch publication interrupted backing playback.");
        return;
    }

    // Ids rather than group references: each `applyEarlierPass` looks its group up again in the
    // companion current at that moment, which the previous comp replaced.
    std::vector<std::string> groupIds;
    for (const RecordingGroup& group : companion->state->groups)
        groupIds.push_back(group.id);
    for (const std::string& groupId : groupIds)
        applyEarlierPass(v, groupId);

    // 3 = 1 recording + 1 comp per each of the two groups; the cancelled comp adds no step.
    require(v.documentSession.undoStepCount() == 3,
            "One recording and two applied comps did not create exactly three paired edits.");
    // The Workspace, with its recording and comps, goes on to the take action checks.
    runTakeActionChecks(v);
}

} // namespace quillvane::desktop
