// The recent MIDI scenarios of the workflow check ("Keep what I just played"), played through the
// synthetic MIDI input and rendered without a device at 8 kHz. On the check workspace: the
// original destination and the exact clock, the Recent MIDI window pinning the retained
// performance against later input and an older window's queued close, Keep as one edit on the original track,
// the duplicate guard and its release by Undo, a cancelled and a failed Keep that change nothing and can be
// retried, a performance of another project refused by Keep and saved by Save Separate into a portable
// project that reopens whole. On a second workspace: a live preset change captured into the recent-MIDI
// source without reloading what sounds, a performance kept with the new sound, an unpublished tempo edit kept
// out of the source, a mismatched plug-in refused.

#include "selfcheck/workflow/WorkflowChecks.h"

#include "selfcheck/harness/RunFolder.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/Workspace.h"

#include "engine/ArrangementEngine.h"
#include "engine/live/LiveMidiInputRoute.h"
#include "engine/live/RecentMidiRecovery.h"
#include "platform/FilePaths.h"
#include "platform/RandomUuid.h"
#include "project/packages/ProjectPackageReader.h"
#include "recording/RecordingWorkspace.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

namespace fs = std::filesystem;
using quillvane_test::expect;
using Recovery = std::shared_ptr<const RetrospectiveMidiRecovery>;

constexpr const char* syntheticInput = "quillvane-workflow-synthetic";
constexpr double renderRate = 8'000.0;

const Track* trackById(const Song& song, const std::string& id)
{
    for (const Track& track : song.tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

// Every note the track plays from its MIDI clips and the patterns they place.
std::vector<Note> notesOf(const Song& song, const std::string& trackId)
{
    std::vector<Note> notes;
    const Track* track = trackById(song, trackId);
    if (track == nullptr)
        return notes;
    for (const MidiClip& clip : track->midiClips)
        for (const MidiPattern& pattern : song.patterns)
            if (pattern.id == clip.patternId)
                for (const Note& note : pattern.notes)
                    notes.push_back(note);
    return notes;
}

bool hasNote(const Song& song, const std::string& trackId, int pitch, std::int64_t length = -1)
{
    const auto notes = notesOf(song, trackId);
    return std::any_of(notes.begin(), notes.end(),
                       [&](const Note& note)
                       { return note.pitch == pitch && (length < 0 || note.length == length); });
}

std::optional<PluginState> instrumentOf(const Song& song, const std::string& trackId)
{
    const Track* track = trackById(song, trackId);
    return track == nullptr ? std::nullopt : track->instrument;
}

void routeSyntheticInputToPlayedKeys(Workspace& workspace)
{
    LiveMidiInputRoute route;
    route.trackId = "Played keys";
    route.deviceId = syntheticInput;
    route.channel = 0;
    route.ownsInput = true;
    route.live = true;
    workspace.liveEngine.setMidiInputRoutes(workspace.engine, { route });
    workspace.publishRecentMidiSource();
}

// Renders `frames` in blocks of at most `block`, draining the live history after each block.
void renderAndDrain(Workspace& workspace, int frames, int block)
{
    std::vector<float> left(static_cast<std::size_t>(block));
    std::vector<float> right(static_cast<std::size_t>(block));
    while (frames > 0)
    {
        const int now = std::min(frames, block);
        workspace.engine.processDeterministic(left.data(), right.data(), now);
        workspace.refreshRecentMidiHistory();
        frames -= now;
    }
}

// One note of `pitch` held for 8,000 frames (one second), recovered from history section 0.
Recovery playNote(Workspace& workspace, int pitch, int block)
{
    renderAndDrain(workspace, 1, block);
    workspace.liveEngine.injectMidiMessage(syntheticInput, 0x90, pitch, 100, 0.0);
    renderAndDrain(workspace, 8'000, block);
    workspace.liveEngine.injectMidiMessage(syntheticInput, 0x80, pitch, 0, 0.0);
    renderAndDrain(workspace, 64, block);
    return std::make_shared<const RetrospectiveMidiRecovery>(
        workspace.liveEngine.recoverRecentMidi(0, 120.0));
}

Recovery recordRecentPerformance(Workspace& workspace, int pitch)
{
    routeSyntheticInputToPlayedKeys(workspace);
    return playNote(workspace, pitch, 1'024);
}

void keep(Workspace& workspace, const Recovery& recovery, bool separately = false)
{
    workspace.applyRecentMidi(recovery, separately);
    waitForWorkflowIdle(workspace);
}

// ---- Scenario A on the check workspace

void exactClockAndDestination(const Recovery& r1)
{
    const bool one = r1->takes.size() == 1;
    const auto& take = one ? r1->takes.front() : RetrospectiveMidiTake {};
    expect(one && take.take.trackId == "Played keys" && take.take.midi.notes.size() == 1 &&
               take.take.midi.notes.front().length == 1'920,
           "Recent MIDI input changed its original destination or exact rendered clock.");
}

// The Recent MIDI window pins the retained performance: opening it, input that keeps arriving
// while it is open, and the queued close of an older window all leave R1 retained.
void windowPinsTheRetainedPerformance(Workspace& workspace, const Recovery& r1)
{
    workspace.retainedRecentMidi = r1;
    workspace.showRecentMidi();
    waitForWorkflowIdle(workspace);
    expect(workspace.recentMidiWindow != nullptr && workspace.retainedRecentMidi == r1,
           "Recent MIDI dialog failed to pin retained selection.");

    renderAndDrain(workspace, 1'024, 1'024);
    expect(workspace.retainedRecentMidi == r1 && r1->takes.size() == 1 &&
               r1->takes.front().take.midi.notes.size() == 1 &&
               r1->takes.front().take.midi.notes.front().length == 1'920,
           "Continued input changed a pinned recovery selection.");

    // The old window's close is queued, then the window goes before the queue runs; the close
    // arrives while its replacement is open and must leave that one alone.
    const auto g0 = workspace.recentMidiWindowGeneration;
    workspace.recentMidiWindow->closeButtonPressed();
    workspace.recentMidiWindow.reset();
    workspace.showRecentMidi();
    const auto g1 = workspace.recentMidiWindowGeneration;
    waitForWorkflowIdle(workspace);
    expect(g1 != g0 && workspace.recentMidiWindow != nullptr && workspace.retainedRecentMidi == r1,
           "An old queued recent MIDI close destroyed its replacement window or retained selection.");
    workspace.recentMidiWindow.reset();
}

void keepOnOriginalTrack(Workspace& workspace, const Recovery& r1)
{
    auto& session = workspace.documentSession;
    const auto n = session.undoStepCount();
    workspace.selectedTrackIndex = 0; // "Decoy": the performance must not follow the selection
    keep(workspace, r1);
    expect(workspace.retainedRecentMidi == nullptr && session.undoStepCount() == n + 1 &&
               notesOf(session.song(), "Decoy").empty() && hasNote(session.song(), "Played keys", 72, 1'920),
           "Keep recent MIDI did not commit exactly one edit on its original track.");
}

void duplicateGuard(Workspace& workspace, const Recovery& r1)
{
    auto& session = workspace.documentSession;
    const Song kept = session.song();
    const auto k = session.undoStepCount();
    keep(workspace, r1);
    expect(session.song() == kept && session.undoStepCount() == k,
           "The same recent MIDI selection was inserted twice.");
    // The same selection recovered again once the project holds it: its source is the kept song,
    // so the track it plays on has not changed since, and only the duplicate guard stands between
    // it and a second copy.
    auto again = std::make_shared<RetrospectiveMidiRecovery>(*r1);
    again->song = std::make_shared<const Song>(kept);
    keep(workspace, again);
    expect(session.song() == kept && session.undoStepCount() == k,
           "The same recent MIDI selection was inserted twice.");

    expect(session.undo(), "Recent MIDI Keep edit could not be undone.");
    workspace.updateEngine();
    workspace.refresh();
    waitForWorkflowIdle(workspace);
    keep(workspace, r1);
    expect(notesOf(session.song(), "Played keys").size() == notesOf(kept, "Played keys").size() &&
               session.undoStepCount() == k,
           "Undo left a stale duplicate guard that prevented keeping the performance again.");
}

void cancelAndRetry(Workspace& workspace)
{
    auto& session = workspace.documentSession;
    const auto k = session.undoStepCount();
    const Recovery r2 = recordRecentPerformance(workspace, 74);
    const Song before = session.song();
    workspace.applyRecentMidi(r2, false);
    workspace.jobCancelRequested.store(true);
    waitForWorkflowIdle(workspace);
    expect(session.song() == before && workspace.retainedRecentMidi == r2,
           "Cancelled recent MIDI changed the project or lost its pinned draft.");
    keep(workspace, r2);
    expect(workspace.retainedRecentMidi == nullptr && session.undoStepCount() == k + 1,
           "Retained recent MIDI could not retry after cancellation.");
}

void failedArchiveAndRetry(Workspace& workspace, RecoveryFolderGuard& guard)
{
    auto& session = workspace.documentSession;
    const Recovery r3 = recordRecentPerformance(workspace, 75);
    const Song before = session.song();
    const fs::path unplaced = recordingDirectory(true) / "Project History" / "Unplaced Takes";
    std::string uuid = platform::randomUuidText();
    uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
    const fs::path held = unplaced.parent_path() / ("workflow-held-" + uuid);
    requireInsideRunFolder(unplaced);
    requireInsideRunFolder(held);
    fs::create_directories(unplaced); // a Keep made it already; a fresh run folder may not have it
    fs::rename(unplaced, held);
    guard.arm(unplaced, held);
    {
        std::ofstream blocker(platform::resolveWindowsPath(unplaced), std::ios::binary);
        blocker << "Synthetic write failure";
        expect(blocker.good(), "Failed recovery archive published MIDI or dropped the retained original.");
    }
    keep(workspace, r3);
    quillvane_test::expect(session.song() == before && workspace.retainedRecentMidi == r3,
                           "Failed recovery archive published MIDI or dropped the retained original.");

    guard.restore();
    keep(workspace, r3);
    quillvane_test::expect(workspace.retainedRecentMidi == nullptr,
                           "Recent MIDI could not retry after recovery storage was restored.");
}

void anotherProjectAndSaveSeparate(Workspace& workspace, const Song& fixture)
{
    auto& session = workspace.documentSession;
    const Recovery r4 = recordRecentPerformance(workspace, 76);
    Song different = fixture;
    different.title = "Different project";
    session.open(different, std::nullopt, false, nullptr, nullptr);
    workspace.refresh();
    waitForWorkflowIdle(workspace);
    const Song d = session.song();
    const auto undoSteps = session.undoStepCount();
    keep(workspace, r4);
    quillvane_test::expect(session.song() == d && session.undoStepCount() == undoSteps &&
                               workspace.retainedRecentMidi == r4,
                           "Previous-project recent MIDI was placed on new tracks.");

    keep(workspace, r4, true);
    quillvane_test::expect(workspace.retainedRecentMidi == nullptr && session.song() == d &&
                               session.undoStepCount() == undoSteps,
                           "Save Separate changed the new project or failed to retain original instruments.");
    const std::string status = workspace.statusLine.getText().toStdString();
    quillvane_test::expect(status.find("Recent MIDI saved separately") != std::string::npos,
                           "Save Separate did not explain where its portable project was saved.");
    const std::string marker = "Recent MIDI saved separately: ";
    const auto at = status.find(marker);
    const std::string pathText = at == std::string::npos ? std::string() : status.substr(at + marker.size());
    bool reopened = false;
    if (!pathText.empty())
    {
        const Song saved = readProject(fs::path(std::u8string(pathText.begin(), pathText.end())));
        const Track* keys = trackById(saved, "Played keys");
        reopened = keys != nullptr && keys->instrument.has_value() && hasNote(saved, "Played keys", 76);
    }
    quillvane_test::expect(
        reopened,
        "Separate recent MIDI project did not reopen with its original owner, notes and instrument.");
}

// ---- Scenario B: live preset capture

// Changes the first parameter of the live "Played keys" instrument in one gesture and saves the
// editor's pending change into the project.
void captureLivePresetChange(Workspace& workspace, const std::string& slot)
{
    workspace.showOwnerPlugin("Played keys", slot);
    auto& instance = workspace.engine.testPluginInstance("Played keys", slot);
    const auto& parameters = instance.getParameters();
    if (parameters.isEmpty())
        throw std::runtime_error("Live capture regression requires stock instrument controls.");
    auto* parameter = parameters.getFirst();
    const float value = parameter->getValue();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(value < 0.5f ? 0.73f : 0.27f);
    parameter->endChangeGesture();
    if (!workspace.engine.savePluginEditorChanges())
        throw std::runtime_error("Actual stock editor could not commit its changed preset.");
}

} // namespace

void requireInsideRunFolder(const fs::path& path)
{
    const fs::path base = fs::absolute(temporaryFolderBase()).lexically_normal();
    const fs::path target = fs::absolute(path).lexically_normal();
    const auto relative = target.lexically_relative(base);
    const bool inside = !relative.empty() && relative != "." && *relative.begin() != "..";
    // No part of the way from the base down to the target may be a link.
    bool linked = false;
    fs::path walk = base;
    for (const auto& part : relative)
    {
        walk /= part;
        std::error_code error;
        linked = linked || fs::is_symlink(fs::symlink_status(walk, error));
    }
    if (!inside || linked)
        throw std::runtime_error(workflowFolderOutsideText);
}

RecoveryFolderGuard::~RecoveryFolderGuard()
{
    if (!armed)
        return;
    try
    {
        restore();
    }
    catch (...)
    {
        // Unwinding from another failure: that failure is the one the run reports.
    }
}

void RecoveryFolderGuard::arm(fs::path originalPath, fs::path heldPath)
{
    original = std::move(originalPath);
    held = std::move(heldPath);
    armed = true;
}

void RecoveryFolderGuard::restore()
{
    requireInsideRunFolder(original);
    requireInsideRunFolder(held);
    armed = false;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(original, error)))
        fs::remove_all(original);
    else
        fs::remove(original);
    fs::rename(held, original);
}

void runRecentMidiWorkflowChecks(Workspace& workspace, const Song& fixture, RecoveryFolderGuard& guard)
{
    workspace.patternPlayback = false;
    workspace.engine.loadSong(workspace.documentSession.song(), false, renderRate);
    workspace.captureRecentMidiSource(workspace.documentSession.song());

    const Recovery r1 = recordRecentPerformance(workspace, 72);
    exactClockAndDestination(r1);
    windowPinsTheRetainedPerformance(workspace, r1);
    keepOnOriginalTrack(workspace, r1);
    duplicateGuard(workspace, r1);
    cancelAndRetry(workspace);
    failedArchiveAndRetry(workspace, guard);
    anotherProjectAndSaveSeparate(workspace, fixture);

    workspace.liveEngine.disable();
    workspace.engine.unload();
    workspace.closeRecordingPersistence();
}

void runLivePresetCaptureChecks(const Song& fixture)
{
    auto owned = std::make_unique<Workspace>(true);
    Workspace& m = *owned;
    m.stopTimer();
    m.liveEngine.beginSyntheticSession();
    auto& session = m.documentSession;
    session.open(fixture, std::nullopt, false, nullptr, nullptr);
    m.refresh();
    m.engine.loadSong(session.song(), false, renderRate);
    m.captureRecentMidiSource(session.song());
    routeSyntheticInputToPlayedKeys(m);

    const auto before = instrumentOf(session.song(), "Played keys");
    const std::string slot = before.has_value() ? before->id : std::string();
    const auto loads = m.engine.diagnostics().loadCount;
    m.showOwnerPlugin("Played keys", slot);

    const char* capturedText =
        "Live preset capture left recent MIDI using the old sound or reloaded the sounding graph.";
    captureLivePresetChange(m, slot);
    const auto captured = instrumentOf(session.song(), "Played keys");
    expect(captured != before && m.recentMidiSource != nullptr &&
               instrumentOf(*m.recentMidiSource, "Played keys") == captured &&
               m.engine.diagnostics().loadCount == loads,
           capturedText);

    routeSyntheticInputToPlayedKeys(m);
    const Recovery r5 = playNote(m, 77, 512);
    if (r5->song == nullptr ||
        instrumentOf(*r5->song, "Played keys") != instrumentOf(session.song(), "Played keys"))
        throw std::runtime_error(
            "New recent MIDI did not retain the successfully captured live instrument settings.");
    m.applyRecentMidi(r5, false);
    const auto started = juce::Time::getMillisecondCounter();
    while (m.jobRunning.load() || m.panelSyncPending)
    {
        if (juce::Time::getMillisecondCounter() - started >= 30'000)
            throw std::runtime_error("Recent MIDI after a live preset change timed out.");
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    expect(m.retainedRecentMidi == nullptr && notesOf(session.song(), "Decoy").empty() &&
               hasNote(session.song(), "Played keys", 77),
           "Keep rejected a performance recorded after successful live preset capture or chose the wrong "
           "track.");

    // An unpublished tempo edit: committed to the document, never handed to the engine.
    expect(m.recentMidiSource != nullptr,
           "A live snapshot replaced prepared timing or unrelated music with unpublished document edits.");
    const Song a = *m.recentMidiSource;
    Song v = session.song();
    v.tempos.front().bpm = 96.0;
    v.settings.tempo = 96.0;
    (void)session.commitEdit(std::move(v), session.captureEditContext({}, false), "");

    captureLivePresetChange(m, slot);
    Song e = a;
    for (Track& track : e.tracks)
        if (track.id == "Played keys")
            track.instrument = instrumentOf(session.song(), "Played keys");
    expect(m.recentMidiSource != nullptr && *m.recentMidiSource == e &&
               m.recentMidiSource->tempos != session.song().tempos,
           "A live snapshot replaced prepared timing or unrelated music with unpublished document edits.");

    const Song o = session.song();
    const auto current = instrumentOf(o, "Played keys");
    PluginState wrong = current.value_or(PluginState {});
    wrong.identifier += ".wrong";
    expect(!m.updateRecentMidiSourcePlugin("Played keys", slot, wrong) && m.recentMidiSource == nullptr &&
               session.song() == o,
           "Mismatched recent MIDI plug-in identity was accepted or changed the musical document.");

    m.engine.closePluginEditors();
    m.liveEngine.disable();
    m.engine.unload();
}

} // namespace quillvane::desktop
