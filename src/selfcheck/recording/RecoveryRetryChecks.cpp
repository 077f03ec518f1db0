// The take editor against a changing project, and recordings that fail: the editor refreshes in
// place after an unrelated edit but never rebinds a private draft to a project that moved on; a
// pending capture whose recovery save fails stays pending with every source until a retry saves
// it; a take that failed before anything was played releases its inputs without inventing
// content. After each failure a new take must record normally.

#include "selfcheck/recording/RecoveryRetryChecks.h"

#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"

#include "document/recordings/RecordingSessionState.h"
#include "document/session/StaleEdit.h"
#include "recording/RecordingWorkspace.h"
#include "selfcheck/support/Expect.h"
#include "workspace/core/Workspace.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"
#include "workspace/recording/TrackRecordingState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// Runs its action when the scope ends, however it ends.
template <typename Action>
class AtScopeEnd
{
public:
    // Holds the action by value and runs it from the destructor, so cleanup happens both on normal
    // exit and when an expect throws; copying is deleted so that one scope owns the action.
    explicit AtScopeEnd(Action a)
        : action(std::move(a))
    {
    }
    ~AtScopeEnd() { action(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    Action action;
};

// A capture clock in seconds, one millisecond past now, taken from JUCE's high-resolution
// millisecond counter: a counter reading of 5,000 ms gives 5.001.
double freshCaptureClock()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0 + 0.001;
}

// An edit as the musician makes one: a copy of the song with one field of the first track
// changed, committed against a context captured just now, with the label left to the session.
template <typename Change>
void commitFirstTrackEdit(Workspace& workspace, Change change)
{
    // The edit starts from a copy of the current song; tracks.at(0) throws if the song has no
    // tracks.
    Song edited = workspace.documentSession.song();
    change(edited.tracks.at(0));
    // The context is captured immediately before the commit, so the edit is made against the
    // current revision; the commit's result is discarded.
    const EditContext context = workspace.documentSession.captureEditContext({}, true);
    (void)workspace.documentSession.commitEdit(std::move(edited), context, {});
}

void hideTakeEditor(Workspace& workspace)
{
    // Hides the window rather than destroying it, so a panel pointer a caller already holds stays
    // usable after the editor is shown again.
    if (workspace.takeEditorWindow != nullptr)
        workspace.takeEditorWindow->setVisible(false);
}

bool takeEditorCurrent(const Workspace& workspace)
{
    // False when the editor has no captured context; otherwise true only while that context still
    // matches the document session's current state.
    return workspace.takeEditorContext.has_value() &&
           workspace.documentSession.isCurrent(*workspace.takeEditorContext);
}

bool holdsOneMidiNote(const Workspace::TrackRecording& recording, int pitch)
{
    // True only for a take with no outcome message and exactly one MIDI take that holds exactly
    // one note of the given pitch.
    return recording.outcomeMessage.empty() && recording.midiTakes.size() == 1 &&
           recording.midiTakes.front().midi.notes.size() == 1 &&
           recording.midiTakes.front().midi.notes.front().pitch == pitch;
}

bool holdsRetainedSources(const RecordingProjectLoadResult& loaded, std::size_t audio, std::size_t midi)
{
    // Checks the reopened archive's companion: it must carry state and resources, with exactly the
    // given numbers of audio originals and MIDI capsule songs.
    return loaded.session != nullptr && loaded.session->state.has_value() &&
           loaded.session->resources != nullptr &&
           loaded.session->resources->audioOriginals.size() == audio &&
           loaded.session->resources->midiCapsuleSongs.size() == midi;
}

} // namespace

std::function<void(Workspace&)>& beforeStaleCompApplyForTests()
{
    // A function-local static, so there is one hook for the whole program; it stays empty until a
    // test assigns it.
    static std::function<void(Workspace&)> hook;
    return hook;
}

void checkCleanCompRefreshAndStaleDraft(RecordingWorkflowRun& run)
{
    Workspace& w = *run.workspace;
    // Hiding is bound to scope end so that a failed expect still leaves the editor hidden for the
    // next sub-check.
    const AtScopeEnd hide([&w] { hideTakeEditor(w); });

    w.showRecordingTakeEditor({});
    // Null when no editor window exists or its content is not a take editor panel; the expect
    // below turns that into a failure.
    auto* panel = w.takeEditorWindow != nullptr
                      ? dynamic_cast<RecordingTakeEditorPanel*>(w.takeEditorWindow->getContentComponent())
                      : nullptr;
    expect(panel != nullptr, "Take Lanes & Comp did not create its recording editor.");
    juce::TextEditor& phrase = findRecordingTextEditor(*panel, "Phrase start relative to recording");
    expect(phrase.isEnabled() && !panel->hasPrivateDraft(),
           "Fresh recorded choices are disabled or unexpectedly dirty.");

    // An unrelated edit: a clean editor follows the project in place.
    commitFirstTrackEdit(w, [](Track& track) { track.solo = !track.solo; });
    // After an unrelated solo edit, the refresh must move a clean editor onto the current context
    // with its field still enabled.
    w.refreshTakeChoices();
    expect(phrase.isEnabled() && takeEditorCurrent(w),
           "Soloing before comp review left a clean take editor stale and disabled.");

    // A private draft, then a real change under it: the draft and its context must stay.
    phrase.setText("0.001", false);
    expect(w.takeEditorContext.has_value(),
           "Soloing before comp review left a clean take editor stale and disabled.");
    // A copy of the context the draft was made against, compared after the mute edit to show the
    // editor did not rebind.
    const EditContext kept = *w.takeEditorContext;
    commitFirstTrackEdit(w, [](Track& track) { track.mute = !track.mute; });
    // Hiding and reopening is the path that must keep the draft text, leave the field disabled and
    // keep the old revision.
    hideTakeEditor(w);
    w.showRecordingTakeEditor({});
    expect(panel->hasPrivateDraft() && phrase.getText() == "0.001" && !phrase.isEnabled() &&
               w.takeEditorContext.has_value() && w.takeEditorContext->revision == kept.revision &&
               !takeEditorCurrent(w),
           "Reopening a stale editor discarded private input or silently rebound its source context.");

    const auto& companion = run.publishedCompanion;
    expect(companion != nullptr && companion->state.has_value() && !companion->state->comps.empty(),
           "The published recording left no comp for Take Lanes & Comp to apply.");
    // The test hook runs here, once the stale draft is in place and just before the comp is
    // applied.
    if (const auto& hook = beforeStaleCompApplyForTests())
        hook(w);
    bool accepted = false;
    try
    {
        // A stale editor context must make this throw StaleEdit, leaving accepted false; any other
        // exception escapes the check.
        w.applyRecordingComp(companion->state->comps.front());
        accepted = true;
    }
    catch (const StaleEdit&)
    {
    }
    // The refused publication must also leave no background job running.
    expect(!accepted && !w.jobRunning.load(), "A real project change was accepted by comp publication.");

    juce::Button& reload = findRecordingButton(*panel, "Reload project choices");
    expect(reload.isEnabled() && reload.onClick != nullptr, "A stale draft has no explicit reload action.");
    // Calling onClick directly runs the reload without a pointer click; afterwards the draft must
    // be gone and the editor current again.
    reload.onClick();
    expect(phrase.isEnabled() && !panel->hasPrivateDraft() && takeEditorCurrent(w),
           "Explicit reload did not recover the current editable comp.");
}

void checkFailedRecoverySaveAndRetry(RecordingWorkflowRun& run)
{
    Workspace& w = *run.workspace;
    const std::shared_ptr<Workspace::TrackRecording> recording = run.published;
    // Needs the linked recording an earlier sub-check published, with audio passes, MIDI takes and
    // a snapshot, and no recording active now.
    expect(recording != nullptr && !recording->audioPasses.empty() && !recording->midiTakes.empty() &&
               recording->editContext.snapshot != nullptr && w.trackRecording == nullptr,
           "The recovery retry check has no published linked recording to recover.");
    Workspace::TrackRecording& r = *recording;

    // A uniquely named folder under the recording workspace, removed at scope end whatever the
    // outcome.
    const std::filesystem::path folder =
        ensureRecordingWorkspace(true) / ("Recovery retry test " + freshRecordingIdText());
    std::filesystem::create_directories(folder);
    const AtScopeEnd removeFolder(
        [&folder]
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    // A plain file where the recovery save needs its history folder.
    const std::filesystem::path blocker = folder / "Project History";
    {
        std::ofstream file(blocker, std::ios::binary);
        file << "Injected unavailable recording history";
        expect(file.good(), "The recovery retry check could not block its history folder.");
    }

    // Snapshots for after the failed save: song and companion must be untouched, and the first
    // audio pass must keep the very same media object.
    const Song before = w.documentSession.song();
    const auto companionBefore = w.documentSession.recordingResources();
    const std::shared_ptr<AudioAsset> keptAudio = r.audioPasses.front().media;
    const CapturedMidi keptMidi = r.midiTakes.front().midi;

    // A note far ahead of the capture clock: the live bindings fault as on an interrupted clock.
    w.liveEngine.injectMidiMessage({}, 0x90, 70, 100, run.input->clock + 60.0);
    expect(!w.liveEngine.midiRoutingFault().empty(),
           "The recovery fixture did not fault its live MIDI bindings.");

    // The same capture, pending again after a capture clock failure, keeping the Workspace held.
    r.outcomeMessage = "Injected capture clock interruption; retained prefix needs recovery.";
    r.workspaceOverride = folder;
    r.phase = TrackRecordingPhase::Captured;
    w.trackRecording = recording;

    // Stopping the captured recording attempts the recovery save, which fails on the blocker file.
    w.stopTrackRecording();
    waitForRecording(w, recordingAwaitingPublication(w, recording),
                     "Failed recovery save did not return to an actionable pending state.");
    const juce::String failedStatus = w.statusLine.getText();
    const juce::String failedTooltip = w.statusLine.getTooltip();
    // The failed save must keep the recording held with editing locked, keep every source, leave
    // the document alone, and name the retry and the capture clock reason in the status line.
    expect(
        w.trackRecording == recording && !w.editingAllowed() && !r.audioPasses.empty() &&
            r.audioPasses.front().media == keptAudio && !r.midiTakes.empty() &&
            r.midiTakes.front().midi.notes == keptMidi.notes &&
            r.midiTakes.front().midi.controllers == keptMidi.controllers &&
            r.midiTakes.front().midi.pitchBends == keptMidi.pitchBends &&
            w.documentSession.song() == before && w.documentSession.recordingResources() == companionBefore &&
            failedStatus.contains("retry recovery") && failedTooltip.contains("capture clock"),
        "A failed recovery save lost sources, unlocked unsaved data, or hid the failure/retry instruction.");

    // With the blocker gone, the second stop retries the same save on the same recording object.
    std::filesystem::remove(blocker);
    w.stopTrackRecording();
    waitForRecording(w, recordingFinishedAndIdle(w), "Finish take could not retry and complete recovery.");
    const std::filesystem::path archive = r.originalsPath;
    const juce::String savedTooltip = w.statusLine.getTooltip();
    std::error_code ignored;
    expect(
        w.editingAllowed() && w.trackRecording == nullptr && w.liveEngine.midiRoutingFault().empty() &&
            w.liveEngine.hasArrangement() && w.documentSession.song() == before &&
            w.documentSession.recordingResources() == companionBefore && !archive.empty() &&
            std::filesystem::is_regular_file(archive / "Project.plv", ignored) &&
            savedTooltip.contains("Injected capture clock interruption") &&
            savedTooltip.contains(
                juce::String::fromUTF8(reinterpret_cast<const char*>(archive.u8string().c_str()))),
        "Successful recovery did not unlock the workspace with its exact reason/path and unchanged project.");

    auto reopened = loadRecordingProjectInBackground(archive);
    waitForRecording(w, backgroundResultReady(reopened), "Saved retained recovery could not be reopened.");
    const RecordingProjectLoadResult loaded = reopened.get();
    // The reopened archive must hold the fixture song as captured, with two audio originals and
    // one MIDI capsule song.
    expect(loaded.song != nullptr && *loaded.song == run.fixture.song && holdsRetainedSources(loaded, 2, 1),
           "Recovery changed the captured source song or lost an original destination.");

    // A fresh take after recovery shows MIDI routing was restored: note 76, played between blocks
    // of synthetic stereo input, must be the take's only note.
    w.engine.seek(0.0);
    w.startTrackRecording();
    waitForRecording(w, recordingCapturing(w), "A new recording could not start after safe recovery.");
    const std::shared_ptr<Workspace::TrackRecording> next = w.trackRecording;
    run.input->clock = freshCaptureClock();
    w.liveEngine.noteOn(76, 100);
    feedSyntheticStereoInput(*run.input, 128);
    w.liveEngine.noteOff(76);
    feedSyntheticStereoInput(*run.input, 128);
    w.stopTrackRecording();
    feedSyntheticStereoInput(*run.input, 64);
    waitForRecording(w, recordingFinishedAndIdle(w), "A new recording could not finish after safe recovery.");
    expect(next != nullptr && holdsOneMidiNote(*next, 76),
           "Recovery unlocked the UI but failed to restore MIDI recording routes.");
}

void checkEmptyFailedTake(RecordingWorkflowRun& run)
{
    // A copy keeping only the first track, which is armed below with the fixture's MIDI input, so
    // the take has no audio.
    const Song song = recordingFixtureSongWithTracks(run.fixture, 1);
    std::unique_ptr<Workspace> owned = makeRecordingCheckWorkspace();
    Workspace& v = *owned;
    // Declared after owned, so the engine is unloaded before this private Workspace is destroyed.
    const AtScopeEnd release([&v] { v.engine.unload(); });
    openRecordingCheckSong(v, song, 0);
    setRecordingMidiInput(v, recordingFixtureMidiTrack, run.fixture.midiInput);
    v.applyTrackInputs(false, false);
    // Count-in off, so capture begins at once and the fault can land before anything is played.
    selectCountIn(v, countInOff);
    SyntheticRecordingInput input(v);

    v.startTrackRecording();
    waitForRecordingCondition(v, recordingCapturing(v), "Empty-prefix recording did not prepare.");
    input.clock = freshCaptureClock();
    advanceSyntheticInput(input);
    // The fault arrives before any note is played, so the failed take has nothing to keep.
    v.liveEngine.injectMidiMessage({}, 0x90, 70, 100, input.clock + 60.0);
    expect(!v.liveEngine.midiRoutingFault().empty(),
           "Empty-prefix regression did not fault the monitoring bindings.");

    v.stopTrackRecording();
    advanceSyntheticInput(input);
    waitForRecordingCondition(v, recordingFinishedAndIdle(v), "An empty failed take left recording gated.");
    // With nothing captured, release must leave the song equal to the opened copy and create no
    // recording companion.
    expect(v.editingAllowed() && v.liveEngine.hasArrangement() && v.liveEngine.midiRoutingFault().empty() &&
               v.documentSession.song() == song && v.documentSession.recordingResources() == nullptr,
           "Releasing an empty failed take left input faulted or fabricated recorded content.");

    // A second take in the same Workspace must capture note 73 as its single note, showing the
    // faulted bindings were rebuilt.
    v.engine.seek(0.0);
    v.startTrackRecording();
    waitForRecordingCondition(v, recordingCapturing(v),
                              "Recording could not restart after an empty failed take.");
    const std::shared_ptr<Workspace::TrackRecording> next = v.trackRecording;
    input.clock = freshCaptureClock();
    v.liveEngine.noteOn(73, 100);
    advanceSyntheticInput(input);
    v.liveEngine.noteOff(73);
    advanceSyntheticInput(input);
    v.stopTrackRecording();
    advanceSyntheticInput(input);
    waitForRecordingCondition(v, recordingFinishedAndIdle(v),
                              "The new take after empty failure did not publish.");
    expect(next != nullptr && holdsOneMidiNote(*next, 73),
           "An empty failed take permanently silenced subsequent recording.");
}

} // namespace quillvane::desktop
