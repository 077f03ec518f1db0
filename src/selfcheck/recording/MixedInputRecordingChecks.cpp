// The first recordings of the recording workflow check, all from the synthetic interface through
// the real Record and Stop commands: a linked MIDI, mono and stereo recording whose count-in is
// cancelled before the music starts; a recording that loses its audio graph right after its
// count-in, in three input mixes on Workspaces of their own; and a linked recording that is
// stopped while Play is pressed, has its publication cancelled and retried, and must then be one
// Undo step whose saved project reopens with every original.

#include "selfcheck/recording/MixedInputRecordingChecks.h"
#include "selfcheck/recording/RecordArmChecks.h"
#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"

#include "document/recordings/RecordingSessionState.h"
#include "selfcheck/support/Expect.h"
#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

using Phase = TrackRecordingPhase;
using Companion = std::shared_ptr<const RecordingSessionState>;

// One bar of count-in at 120 BPM, rendered at 8,000 Hz.
constexpr int countInFrames = 16'000;
// A tenth of a second: 192 ticks at 120 BPM.
constexpr int prefixFrames = 800;
constexpr std::int64_t prefixTicks = 192;
constexpr int prefixPitch = 67;
constexpr int prefixVelocity = 93;
// The status code of an audio take whose input delivered unusable samples.
constexpr std::int32_t inputFailureReason = 3;

double freshClock()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0 + 0.001;
}

// The live MIDI capture stays held while a track recording exists, while a MIDI take still has
// the live engine's capture, or while that take's stop has not been collected.
bool midiCaptureHeld(Workspace& workspace)
{
    return workspace.trackRecording != nullptr || workspace.midiTakeStopPending ||
           workspace.liveEngine.isMidiTakeActive();
}

std::size_t retainedAudioSources(const Companion& companion)
{
    return companion != nullptr && companion->resources != nullptr
               ? companion->resources->audioOriginals.size()
               : 0;
}

std::size_t retainedMidiSources(const Companion& companion)
{
    return companion != nullptr && companion->resources != nullptr
               ? companion->resources->midiCapsuleSongs.size()
               : 0;
}

std::size_t takeGroups(const Companion& companion)
{
    return companion != nullptr && companion->state.has_value() ? companion->state->groups.size() : 0;
}

bool sameNote(const Note& a, const Note& b)
{
    return a.start == b.start && a.length == b.length && a.pitch == b.pitch && a.velocity == b.velocity;
}

// One variant of the recording that loses its graph after a completed count-in.
struct GraphLossVariant
{
    std::size_t tracks;
    bool midi;
    bool audio;
    int selectedTrack;
};

void checkGraphLossAfterCountIn(const RecordingWorkflowFixture& fixture, const GraphLossVariant& variant)
{
    // A Workspace of its own with the variant's tracks and inputs, counting in one bar.
    const std::unique_ptr<Workspace> owned = makeRecordingCheckWorkspace();
    Workspace& v = *owned;
    const Song song = recordingFixtureSongWithTracks(fixture, variant.tracks);
    openRecordingCheckSong(v, song, variant.selectedTrack);
    if (variant.midi)
        setRecordingMidiInput(v, recordingFixtureMidiTrack, fixture.midiInput);
    if (variant.audio)
    {
        useSyntheticRecordingInterface(v, fixture, { 2 }, 0, 0);
        setRecordingAudioInput(v, recordingFixtureMonoTrack, fixture.monoInput);
    }
    v.applyTrackInputs(false, true);
    selectCountIn(v, countInOneBar);

    SyntheticRecordingInput input(v, freshClock());
    std::fill(input.inputLeft.begin(), input.inputLeft.end(), 0.125f);
    v.startTrackRecording();
    waitForRecordingCondition(v, recordingCapturing(v),
                              "Counted interruption fixture did not prepare its input.");
    const std::shared_ptr<Workspace::TrackRecording> recording = v.trackRecording;
    input.clock = freshClock();

    // The count-in, then a tenth of a second with the note held.
    feedSyntheticInput(input, countInFrames, variant.audio);
    expect(v.engine.playbackStartTime() > 0.0 &&
               (v.engine.midiTakeState().bits & MidiTakeState::started) != 0,
           "Counted interruption fixture did not reach the musical start.");
    if (variant.midi)
        v.liveEngine.injectMidiMessage({}, 0x90, prefixPitch, prefixVelocity, input.clock);
    feedSyntheticInput(input, prefixFrames, variant.audio);
    if (variant.midi)
        v.liveEngine.injectMidiMessage({}, 0x80, prefixPitch, 0, input.clock);
    feedSyntheticInput(input, prefixFrames, variant.audio);

    // The audio input delivers a sample that is not a number.
    if (variant.audio)
    {
        input.inputLeft.front() = std::numeric_limits<float>::quiet_NaN();
        feedSyntheticInput(input, 64, true);
        expect(v.liveEngine.audioTakeStatus().reason == inputFailureReason,
               "Counted audio failure fixture did not produce its specific input error.");
    }

    // The graph goes, then Stop.
    v.engine.unload();
    v.stopTrackRecording();
    expect(!recording->cancelRequested.load() && recording->phase != Phase::Cancelling,
           "Graph loss after completed count-in was mistaken for pre-start cancellation.");
    waitForRecordingCondition(v, recordingFinishedAndIdle(v),
                              "A started counted take did not finish recovery after graph loss.");

    expect(v.documentSession.song() == song && v.documentSession.recordingResources() == nullptr &&
               v.documentSession.undoStepCount() == 0 && recording->audioPasses.empty(),
           "Interrupted count-in changed accepted music, created Undo, or published incomplete audio.");
    if (variant.audio)
    {
        const juce::String tooltip = v.statusLine.getTooltip();
        expect(tooltip.contains("invalid samples") && tooltip.contains("Incomplete audio is unavailable"),
               "Completed count-in concealed the actual audio input failure.");
    }

    // Audio alone keeps nothing.
    if (!variant.midi)
    {
        expect(recording->midiTakes.empty() && recording->originalsPath.empty(),
               "Failed audio-only capture created a fake retained take or recovery archive.");
        return;
    }

    // The MIDI prefix survives exactly.
    expect(recording->midiTakes.size() == 1 && recording->midiTakes.front().midi.notes.size() == 1,
           "Graph loss after count-in discarded the captured MIDI prefix.");
    const Note note = recording->midiTakes.front().midi.notes.front();
    expect(note.start == 0 && note.length == prefixTicks && note.pitch == prefixPitch &&
               note.velocity == prefixVelocity,
           "Count-in recovery changed the captured prefix's exact note, velocity or timing.");

    // And so does its recovery archive.
    std::future<RecordingProjectLoadResult> reopening =
        loadRecordingProjectInBackground(recording->originalsPath);
    waitForRecordingCondition(v, backgroundResultReady(reopening),
                              "The counted MIDI prefix recovery could not reopen.");
    const RecordingProjectLoadResult reopened = reopening.get();
    expect(reopened.song != nullptr && *reopened.song == song && reopened.session != nullptr &&
               retainedMidiSources(reopened.session) == 1 && retainedAudioSources(reopened.session) == 0,
           "Count-in recovery archive lost MIDI originals or invented failed audio.");
    const std::shared_ptr<const Song>& capsule =
        reopened.session->resources->midiCapsuleSongs.begin()->second;
    const Track* track = capsule != nullptr ? capsule->findTrack(recordingFixtureMidiTrack) : nullptr;
    expect(track != nullptr && track->notes.size() == 1 && sameNote(track->notes.front(), note),
           "Reopened count-in recovery changed the captured MIDI prefix.");
}

} // namespace

MixedInputCheckSeams& mixedInputCheckSeams()
{
    static MixedInputCheckSeams seams;
    return seams;
}

void checkMixedInputsAndCountIn(RecordingWorkflowRun& run)
{
    Workspace& w = *run.workspace;
    SyntheticRecordingInput& input = *run.input;

    // Record with a one-bar count-in publishes its preparation before the worker runs.
    checkRecordArmControls(w, recordingFixtureMidiTrack, true, true);
    input.clock = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    selectCountIn(w, countInOneBar);
    w.startTrackRecording();
    expect(w.trackRecording != nullptr && w.trackRecording->phase == Phase::PreparingStorage,
           "The recording preparation gate was not published before starting its worker.");

    // The arm controls and the transport are locked while the recording is prepared.
    checkRecordArmControls(w, recordingFixtureMidiTrack, true, false);
    checkRecordingGate(w);
    waitForRecording(w, recordingCapturing(w), "Windows coordinator did not prepare its linked capture.");
    checkRecordArmControls(w, recordingFixtureMidiTrack, true, false);

    // Stop during the count-in cancels, but only once the callback lets the capture go.
    w.stopTrackRecording();
    expect(w.trackRecording != nullptr && midiCaptureHeld(w) && !w.liveEngine.isRecordingFinished(),
           "Count-in cancellation released the Windows coordinator before callback retirement.");
    feedSyntheticStereoInput(input, 32);
    waitForRecording(w, noTrackRecording(w), "Count-in cancellation did not retire its callback and worker.");

    expect(w.documentSession.song() == run.fixture.song && w.documentSession.recordingResources() == nullptr,
           "Cancelled count-in changed the audible Song or recording companion.");
    checkRecordArmControls(w, recordingFixtureMidiTrack, true, true);
}

void checkCountInGraphLossAndPublication(RecordingWorkflowRun& run)
{
    // MIDI alone, audio alone, and both.
    for (const GraphLossVariant& variant :
         { GraphLossVariant { 1, true, false, 0 }, GraphLossVariant { 2, false, true, 1 },
           GraphLossVariant { 2, true, true, 0 } })
        checkGraphLossAfterCountIn(run.fixture, variant);

    Workspace& w = *run.workspace;
    SyntheticRecordingInput& input = *run.input;
    const MixedInputCheckSeams& seams = mixedInputCheckSeams();

    // Record again, without a count-in.
    selectCountIn(w, countInOff);
    w.engine.seek(0.0);
    w.startTrackRecording();
    waitForRecording(w, recordingCapturing(w),
                     "Windows coordinator could not retry after count-in cancellation.");
    const std::shared_ptr<Workspace::TrackRecording> recording = w.trackRecording;
    checkRecordingGate(w);

    // A short note over the linked audio.
    input.clock = freshClock();
    w.liveEngine.noteOn(60, 100);
    feedSyntheticStereoInput(input, 128);
    w.liveEngine.noteOff(60);
    feedSyntheticStereoInput(input, 128);

    // Play pressed while the recording stops leaves the transport running until the
    // capture's end and postroll are through.
    w.stopTrackRecording();
    w.togglePlayback();
    if (seams.afterPlayWhileStopping)
        seams.afterPlayWhileStopping(w);
    expect(w.engine.isPlaying() && recording->phase == Phase::Stopping,
           "Play paused transport before the recording End fence and postroll retired.");
    feedSyntheticStereoInput(input, 64);

    // A publication cancelled while it stores the takes keeps every one of them pending.
    waitForRecording(w, recordingPublishing(w),
                     "Windows coordinator did not prepare all captured media for publication.");
    w.stopTrackRecording();
    waitForRecording(w, recordingAwaitingPublication(w),
                     "Cancelled publication lost the pending take or remained busy.");
    if (seams.afterCancelledPublication)
        seams.afterCancelledPublication(w);
    const bool sourceKept = w.documentSession.song() == run.fixture.song;
    const bool companion = w.documentSession.recordingResources() != nullptr;
    if (!sourceKept || companion || recording->audioPasses.size() != 2 || recording->midiTakes.size() != 1)
        throw std::runtime_error(
            "Cancelled publication altered music or discarded one linked destination: source=" +
            std::string(sourceKept ? "1" : "0") + "; companion=" + (companion ? "1" : "0") +
            "; audio=" + std::to_string(recording->audioPasses.size()) +
            "; MIDI=" + std::to_string(recording->midiTakes.size()));

    // Stop again publishes the pending takes as one paired step.
    w.stopTrackRecording();
    waitForRecording(w, recordingFinishedAndIdle(w),
                     "Retained recording retry did not commit the complete pair.");
    const Song recorded = w.documentSession.song();
    const Companion published = w.documentSession.recordingResources();
    expect(takeGroups(published) == 2 && retainedAudioSources(published) == 2 &&
               retainedMidiSources(published) == 1,
           "Windows recorded edit lost a linked original source or group.");
    expect(w.documentSession.undoStepCount() == 1 && !(recorded == run.fixture.song) && !midiCaptureHeld(w),
           "Windows recording was not one paired Undo edit.");

    // Undo and Redo move the Song and its companion together.
    expect(w.documentSession.undo() && w.documentSession.song() == run.fixture.song &&
               w.documentSession.recordingResources() == nullptr,
           "Undo did not restore the exact pre-recording Song/companion pair.");
    expect(w.documentSession.redo() && w.documentSession.song() == recorded &&
               w.documentSession.recordingResources() == published,
           "Redo did not restore the recorded Song and its original sources together.");

    // The saved edit reopens with its music and every original.
    std::future<RecordingProjectLoadResult> reopening = loadRecordingProjectInBackground(recording->editPath);
    waitForRecording(w, backgroundResultReady(reopening),
                     "The complete recorded recovery archive could not be reopened.");
    const RecordingProjectLoadResult reopened = reopening.get();
    expect(reopened.song != nullptr && *reopened.song == recorded && takeGroups(reopened.session) == 2 &&
               retainedAudioSources(reopened.session) == 2 && retainedMidiSources(reopened.session) == 1,
           "The archived recording pair did not retain its audible music and editable originals.");

    run.published = recording;
    run.publishedCompanion = published;
}

} // namespace quillvane::desktop
