// The piano selection, factory preview and freeze check, on the desktop scenario's workspace:
// piano selections act on note identities, group gestures keep their shape at the pattern's
// edges, clipboard, Delete and Cut spare locked notes and are single undo steps, selections and
// gestures end with their pattern revision, track or document; legacy notes without ids are
// selected one by one; a factory sound preview starts and stops without touching the project;
// freezing and unfreezing keep the MIDI source and later mixer edits and are undoable; a cancelled
// background edit publishes nothing. It leaves the freeze fixture song open, unfrozen.

#include "selfcheck/desktop/FixtureNotes.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/support/Expect.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/pianoroll/PianoRoll.h"

#include "document/generators/DefaultSong.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "engine/ArrangementEngine.h"
#include "instruments/StarterSamplers.h"
#include "project/serialization/ProjectSerialization.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// Index handed to showPanel to reveal the Browser before the factory preview; the piano roll panel
// uses pianoPanelIndex below.
constexpr int browserPanelIndex = 0;
constexpr int pianoPanelIndex = 1;
// Set as the freeze fixture's master gain and compared exactly after both Freeze and Unfreeze, so
// either command altering the live master fails the check.
constexpr float freezeMasterGain = 0.4f;

// Fails through expect when the piano roll has no focused pattern. Callers fetch it again after
// each edit instead of keeping an earlier reference.
const MidiPattern& previewFocusedPattern(const Workspace& workspace)
{
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    expect(pattern != nullptr, "The piano roll has no focused pattern.");
    return *pattern;
}

std::size_t focusedNoteCount(const Workspace& workspace)
{
    return previewFocusedPattern(workspace).notes.size();
}

// An empty id never matches, so a note that has lost its identity fails the check instead of
// matching another anonymous note. Returns a copy, which stays fixed through later edits.
Note findPatternNoteById(const Workspace& workspace, const std::string& id)
{
    const MidiPattern& pattern = previewFocusedPattern(workspace);
    const auto found = std::find_if(pattern.notes.begin(), pattern.notes.end(),
                                    [&](const Note& note) { return !id.empty() && note.id == id; });
    expect(found != pattern.notes.end(), "Piano edit changed a note identity.");
    return *found;
}

// The focused notes plus one more fixture note, so passing the result to replacePatternNotes
// always yields a new pattern revision.
std::vector<Note> notesWithExtraNote(const Workspace& workspace)
{
    const MidiPattern& pattern = previewFocusedPattern(workspace);
    std::vector<Note> notes(pattern.notes.begin(), pattern.notes.end());
    notes.push_back(fixtureNote(0, 90, 100, false));
    return notes;
}

// Waits for the command's worker job, so the checks that follow read the published song.
void performMenu(Workspace& workspace, int commandId)
{
    workspace.performMainMenuCommand(commandId);
    waitForWorkspaceJob(workspace);
}

void runPianoGroupEditing(Workspace& workspace)
{
    Workspace::PianoRoll& roll = *workspace.pianoRoll;
    // Pruning drops selection keys left over from whatever was focused before the three fixture
    // notes arrived.
    workspace.replacePatternNotes(threeFixtureNotes());
    waitForWorkspaceJob(workspace);
    roll.pruneSelection();
    const MidiPattern& fixture = previewFocusedPattern(workspace);
    expect(fixture.notes.size() == 3, "Piano edit changed a note identity.");
    // Copied by value so each later comparison is made against the pre-edit notes; c is the one
    // the checks treat as locked.
    const Note a = fixture.notes[0];
    const Note b = fixture.notes[1];
    const Note c = fixture.notes[2];

    // The union of a and b grown by one pixel on every side, clamped at the origin; exactly two
    // keys must result, so c has to lie outside this rectangle.
    const juce::Rectangle<float> union_ = roll.noteBounds(a).getUnion(roll.noteBounds(b));
    const juce::Rectangle<float> lasso(std::max(0.0f, union_.getX() - 1.0f),
                                       std::max(0.0f, union_.getY() - 1.0f), union_.getWidth() + 2.0f,
                                       union_.getHeight() + 2.0f);
    roll.selectInRect(lasso, false);
    expect(roll.selectedKeys.size() == 2, "Piano lasso did not select its enclosed notes.");

    // Moves the selection 960 ticks later and 12 semitones up: a must then start at 960 and b (at
    // 64 before) reaches 76, while c is unchanged.
    roll.transformSelection(960, 12, 0, 0);
    waitForWorkspaceJob(workspace);
    expect(findPatternNoteById(workspace, a.id).start == 960 &&
               findPatternNoteById(workspace, b.id).pitch == 76 && findPatternNoteById(workspace, c.id) == c,
           "Piano group move changed an unselected or locked note.");

    // Overshoots both edges: the group stops as a whole once a reaches tick 0 and pitch 0, so b, 4
    // semitones above a, lands on 4 rather than being clamped to 0 as well.
    roll.transformSelection(-30'720, -127, 0, 0);
    waitForWorkspaceJob(workspace);
    const Note movedA = findPatternNoteById(workspace, a.id);
    expect(movedA.start == 0 && movedA.pitch == 0 && findPatternNoteById(workspace, b.id).pitch == 4,
           "Piano group move did not preserve spacing at its boundaries.");

    // An oversized lengthening is cut back so b ends exactly at the pattern's length.
    roll.transformSelection(0, 0, 30'720, 0);
    waitForWorkspaceJob(workspace);
    const Note lengthened = findPatternNoteById(workspace, b.id);
    expect(lengthened.start + lengthened.length == previewFocusedPattern(workspace).length,
           "Piano group resize exceeded its pattern boundary.");

    // Copy, not Cut; pasting at 0 adds the two selected notes, 3 + 2 = 5.
    roll.copySelection(false);
    const bool pasted = roll.pasteSelection(0);
    waitForWorkspaceJob(workspace);
    expect(pasted && focusedNoteCount(workspace) == 5,
           "Piano clipboard did not paste selected notes with fresh identities.");

    // Deleting the current selection returns the count to 3 and must leave c unchanged.
    roll.deleteSelection();
    waitForWorkspaceJob(workspace);
    expect(focusedNoteCount(workspace) == 3 && findPatternNoteById(workspace, c.id) == c,
           "Piano deletion removed notes outside its selection.");

    // Undo brings back 5 notes and Redo returns to 3, showing the delete was a single step.
    const bool undone = workspace.documentSession.undo();
    const std::size_t afterUndo = focusedNoteCount(workspace);
    const bool redone = workspace.documentSession.redo();
    expect(undone && afterUndo == 5 && redone && focusedNoteCount(workspace) == 3,
           "Piano group edit did not create one undoable action.");

    workspace.refresh();
    roll.selectAll();
    // Cut of everything spares the locked c, so one note remains.
    roll.copySelection(true);
    waitForWorkspaceJob(workspace);
    expect(focusedNoteCount(workspace) == 1 && findPatternNoteById(workspace, c.id) == c,
           "Piano Cut removed a locked note.");

    const bool restored = roll.pasteSelection(0);
    waitForWorkspaceJob(workspace);
    expect(restored && focusedNoteCount(workspace) == 3, "Piano Cut/Paste did not restore unlocked notes.");

    roll.selectAll();
    // A gesture begun on this revision must end once replacePatternNotes publishes another.
    roll.beginGesture();
    workspace.replacePatternNotes(notesWithExtraNote(workspace));
    waitForWorkspaceJob(workspace);
    expect(!roll.gestureActive, "Piano gesture survived an intervening pattern revision.");

    // Switching to track 1 must empty the selection that was made on track 0's pattern.
    workspace.selectTrack(1);
    waitForWorkspaceJob(workspace);
    expect(roll.selectedKeys.empty(), "Piano selection leaked to another track.");
    validateProjectSerialization(workspace.documentSession.song());
}

void runLegacyNoteChecks(Workspace& workspace)
{
    Workspace::PianoRoll& roll = *workspace.pianoRoll;
    // The three fixture notes are written straight into the song's first pattern and the song is
    // opened as a new document, not passed through replacePatternNotes.
    Song legacy = makeDefaultSong("Untitled project", ProjectSettings {});
    expect(!legacy.patterns.empty(), "The default song has no pattern.");
    legacy.patterns[0].notes = threeFixtureNotes();
    expandPatternPlacements(legacy);
    validateProjectSerialization(legacy);
    workspace.documentSession.open(std::move(legacy), std::nullopt, false, nullptr, nullptr);
    // Selection is set before refresh so the panels rebuild around track 0 with no clip chosen.
    workspace.selectedTrackIndex = 0;
    workspace.selectedClipId.clear();
    workspace.refresh();
    waitForWorkspaceJob(workspace);

    const MidiPattern& pattern = previewFocusedPattern(workspace);
    expect(pattern.notes.size() == 3, "Piano selection treated anonymous legacy notes as one event.");
    // A rectangle equal to note 0's bounds must select it alone, not the other anonymous notes
    // beside it.
    roll.selectInRect(roll.noteBounds(pattern.notes[0]), false);
    expect(roll.selectedKeys.size() == 1 && !roll.isNoteSelected(pattern.notes[1], 1),
           "Piano selection treated anonymous legacy notes as one event.");

    roll.deleteSelection();
    waitForWorkspaceJob(workspace);
    const MidiPattern& remaining = previewFocusedPattern(workspace);
    // After note 0 goes, the first remaining note must have pitch 64, showing its neighbours were
    // kept as they were.
    expect(remaining.notes.size() == 2 && remaining.notes[0].pitch == 64,
           "Deleting one anonymous note changed its neighbors.");

    // Undo restores three notes; the selection made on the undone revision must not survive it.
    workspace.documentSession.undo();
    workspace.refresh();
    waitForWorkspaceJob(workspace);
    expect(roll.selectedKeys.empty() && focusedNoteCount(workspace) == 3,
           "An anonymous note selection survived its source revision.");

    roll.selectAll();
    roll.beginGesture();
    // Reopening a copy of the same song keeps the same note ids, yet the selection has to stop
    // counting as current immediately, before any refresh.
    workspace.documentSession.open(Song(workspace.documentSession.song()), std::nullopt, false, nullptr,
                                   nullptr);
    expect(!roll.hasCurrentSelection(),
           "A piano gesture accepted a different document with matching note IDs.");
    workspace.refresh();
    waitForWorkspaceJob(workspace);
    expect(!roll.gestureActive && roll.selectedKeys.empty(),
           "Piano selection was not reset at a document boundary.");
}

void runFactoryPreviewChecks(Workspace& workspace)
{
    // A full copy of the song, compared after the preview to prove the project is untouched.
    const Song before = workspace.documentSession.song();
    workspace.showPanel(browserPanelIndex, true);
    Workspace::Browser& browser = *workspace.browser;
    browser.previewPreset("fmkeys-1", false);
    // The Browser's timer tick, as the timer delivers it.
    workspace.attempt([&] { browser.previews.poll(); });
    const auto& engine = browser.previews.previewEngine;
    expect(engine != nullptr && engine->isLoaded() && engine->isPlaying() &&
               workspace.documentSession.song() == before,
           "Factory sound preview changed the project or failed to start.");
    // Either releasing the engine or leaving it stopped counts as stopped.
    browser.stopPreview(false);
    expect(browser.previews.previewEngine == nullptr || !browser.previews.previewEngine->isPlaying(),
           "Factory sound preview did not stop.");
}

// A one-bar song at 120 BPM with a single tempo point at tick 0 and one drum track playing a
// single note 240 ticks long.
Song freezeFixtureSong()
{
    Song song;
    song.arrangementBars = 1;
    song.explicitEndTick = 0;
    song.settings.tempo = 120.0;
    song.tempos = { TempoPoint {} };
    song.tempos[0].tick = 0;
    song.tempos[0].bpm = 120.0;
    song.masterGain = freezeMasterGain;
    Track track;
    track.id = "freeze-ui";
    track.name = "Freeze test";
    track.midiChannel = 9;
    track.sampler = starterDrumKit();
    Note note = fixtureNote(0, 36, 100, false);
    note.length = 240;
    track.notes = std::vector<Note> { note };
    song.tracks.push_back(std::move(track));
    return song;
}

void runFreezeChecks(Workspace& workspace)
{
    // Opened with no file path; the track is selected and the engine updated before the wait, so
    // Freeze acts on this song.
    workspace.documentSession.open(freezeFixtureSong(), std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = 0;
    workspace.refresh();
    workspace.updateEngine();
    waitForWorkspaceJob(workspace);

    performMenu(workspace, command::freezeTrack);
    {
        const Song& song = workspace.documentSession.song();
        const Track* selected = workspace.selectedTrack();
        // Freeze must add an audio track alongside the MIDI source, which stays at index 0 muted
        // and locked, and move the selection to the new audio track.
        expect(song.frozenTracks.size() == 1 && song.tracks.size() == 2 && song.tracks[0].mute &&
                   song.tracks[0].locked && selected != nullptr &&
                   selected->id == song.frozenTracks[0].audioTrackId && song.masterGain == freezeMasterGain,
               "Freeze command did not preserve the MIDI source and live master.");
        // A mixer edit made while frozen, on the audio track; Unfreeze has to carry it over.
        workspace.changeMix(selected->id, MixParameter::gain, 0.37);
        waitForWorkspaceJob(workspace);
    }

    performMenu(workspace, command::unfreezeTrack);
    {
        const Song& song = workspace.documentSession.song();
        const Track* selected = workspace.selectedTrack();
        // The restored MIDI track must hold the 0.37 gain, within 0.001 for float rounding, and
        // the master must still be untouched.
        expect(song.frozenTracks.empty() && song.tracks.size() == 1 && selected != nullptr &&
                   selected->id == "freeze-ui" && std::abs(selected->gain - 0.37f) <= 0.001f &&
                   song.masterGain == freezeMasterGain,
               "Unfreeze did not restore the MIDI source and later mixer edits.");
    }

    // Undo must bring the frozen state back and Redo remove it again, leaving the song unfrozen.
    performMenu(workspace, command::undo);
    expect(workspace.documentSession.song().frozenTracks.size() == 1, "Unfreeze was not undoable.");
    performMenu(workspace, command::redo);
    expect(workspace.documentSession.song().frozenTracks.empty(), "Unfreeze could not be redone.");
}

void runCancelledWorkerEditCheck(Workspace& workspace)
{
    const Song before = workspace.documentSession.song();
    // The cancel flag is raised before waiting, so the worker's title change must never reach the
    // document.
    workspace.editOnWorker("Cancelled edit check", [](Song& song) { song.title = "Must not publish"; });
    workspace.jobCancelRequested = true;
    waitForWorkspaceJob(workspace);
    expect(workspace.documentSession.song() == before, "Cancelled worker edit was published.");
}

} // namespace

void runPianoPreviewFreezeChecks(Workspace& workspace)
{
    // Both panels are required before anything else runs.
    expect(workspace.pianoRoll != nullptr && workspace.browser != nullptr,
           "The workspace has no piano roll or Browser.");
    workspace.showPanel(pianoPanelIndex, true);
    // Order matters: the legacy checks open their own document, the freeze checks open the freeze
    // fixture, and the cancelled edit runs against that song.
    runPianoGroupEditing(workspace);
    runLegacyNoteChecks(workspace);
    runFactoryPreviewChecks(workspace);
    runFreezeChecks(workspace);
    runCancelledWorkerEditCheck(workspace);
}

} // namespace quillvane::desktop
