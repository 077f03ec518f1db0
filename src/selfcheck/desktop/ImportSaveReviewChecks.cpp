// The import and save review check, on the desktop scenario's workspace: audio and MIDI files
// dropped on the timeline go through the import review, land at the exact drop tick without
// changing the project clock and are one undo step; Undo and Redo reach the project from the menu
// and the keyboard while a read-only field has focus but not while an editable one does;
// cancelling the review or the decoding, or a broken file in the batch, leaves the project as it
// was; a save overlapped by a newer edit writes what it captured and keeps the newer edit unsaved;
// an outside change of the Windows state document alone stops the next save.

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/support/Expect.h"
#include "selfcheck/support/ScopedDirectory.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/commands/TimelineTools.h"
#include "workspace/core/StarterSong.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "document/generators/DefaultSong.h"
#include "document/model/Song.h"
#include "persistence/ProjectFileVersion.h"
#include "project/packages/ProjectPackageReader.h"
#include "project/packages/ProjectPackageWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;
using quillvane_test::ScopedDirectory;

// Length of the dropped MIDI clip in ticks. The end-of-track event sits at tick 4,817, well after
// the note ends at 960, and the import must keep that trailing silence.
constexpr std::int64_t melodyTicks = 4'817;
// Frames in the WAV fixture: four seconds at its 8,000 Hz mono rate. The import must keep this
// count exactly.
constexpr std::uint64_t loopFrames = 32'000;
// Tempo carried by both fixtures, in the MIDI tempo event and in the WAV's acid tempo. Source
// tempos are compared against it within 0.001.
constexpr double fileBpm = 93.75;

// Runs the JUCE message loop for the given time so that posted messages, such as a modal dialog's
// exit callback, are delivered.
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Returns the modal component at index 0 of JUCE's modal stack, the top one, or null when none is
// showing, so a check can find and close the dialog a step opened.
juce::Component* topmostModal()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    return manager->getNumModalComponents() > 0 ? manager->getModalComponent(0) : nullptr;
}

// One track of a type-1 file at 960 ticks a quarter: 93.75 BPM and 3/4 at the start, middle C
// on channel 1 for one beat, and the end of the track well after the note.
std::vector<std::uint8_t> melodyFileBytes()
{
    const std::vector<std::uint8_t> track {
        0x00, 0xFF, 0x51, 0x03, 0x09, 0xC4, 0x00,       // tempo 640,000 microseconds a quarter
        0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, // 3/4
        0x00, 0x90, 0x3C, 0x65,                         // note on, key 60, velocity 101
        0x87, 0x40, 0x80, 0x3C, 0x00,                   // tick 960: note off
        0x9E, 0x11, 0xFF, 0x2F, 0x00,                   // tick 4,817: end of track
    };
    std::vector<std::uint8_t> bytes { 'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                                      1,   0,   1,   0x03, 0xC0, 'M', 'T', 'r', 'k' };
    // The chunk length follows the 'MTrk' tag as four bytes, most significant first, as a Standard
    // MIDI File requires.
    const auto size = static_cast<std::uint32_t>(track.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>((size >> shift) & 0xFF));
    bytes.insert(bytes.end(), track.begin(), track.end());
    return bytes;
}

// Writes the MIDI fixture and fails the check if the file cannot be opened, written or flushed.
void writeMelody(const juce::File& file)
{
    juce::FileOutputStream stream(file);
    expect(stream.openedOk(), "Cannot write MIDI drop fixture.");
    const auto bytes = melodyFileBytes();
    expect(stream.write(bytes.data(), bytes.size()), "Cannot write MIDI drop fixture.");
    stream.flush();
    expect(!stream.getStatus().failed(), "Cannot write MIDI drop fixture.");
}

// Writes a 16-bit mono WAV at 8,000 Hz whose acid metadata carries the fixture tempo, so the
// import has a source tempo to read from the file.
void writeLoop(const juce::File& file)
{
    juce::WavAudioFormat format;
    juce::StringPairArray metadata;
    metadata.set(juce::WavAudioFormat::acidTempo, "93.75");
    metadata.set(juce::WavAudioFormat::acidBeats, "8");
    metadata.set(juce::WavAudioFormat::acidDenominator, "4");
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // createWriterFor gets the raw stream and takes it over on success, so the unique_ptr releases
    // it below instead of deleting it. If the writer is null, expect throws first and the
    // unique_ptr still deletes the stream.
    if (stream->openedOk())
        writer.reset(format.createWriterFor(stream.get(), 8000.0, 1, 16, metadata, 0));
    expect(writer != nullptr, "Cannot write audio drop fixture.");
    stream.release(); // the writer owns the stream now
    juce::AudioBuffer<float> samples(1, static_cast<int>(loopFrames));
    for (int n = 0; n < samples.getNumSamples(); ++n)
        samples.setSample(0, n, static_cast<float>(0.12 * std::sin(0.13 * n)));
    expect(writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()),
           "Audio drop fixture was not written.");
    // Destroying the writer finishes the WAV and closes the file before its size is read.
    writer.reset();
    // The complete file holds 64,000 sample bytes plus a header. The check only requires more
    // bytes than frames.
    expect(file.getSize() > static_cast<std::int64_t>(loopFrames), "Audio drop fixture was not written.");
}

// Finishes the review a drop opens. It waits for the decoding job and requires the topmost modal
// to be the review. It checks that the timing choice defaults to item 0 and lies inside the
// dialog, then sets `timingItem`. It closes with `result`, where these checks use 1 to import and
// 0 to cancel, and waits for the job that follows.
void completeImportReview(Workspace& workspace, int result, int timingItem)
{
    waitForWorkspaceJob(workspace);
    auto* dialog = dynamic_cast<juce::AlertWindow*>(topmostModal());
    expect(dialog != nullptr && dialog->getName() == "Import audio and MIDI",
           "File drop did not show the import review.");
    if (auto* timing = dialog->getComboBoxComponent("timing"))
    {
        expect(timing->getSelectedItemIndex() == 0 && dialog->getLocalBounds().contains(timing->getBounds()),
               "Import timing was not visible or did not default to preserving the project clock.");
        // The selected index changes at once; only the listener notification is posted, and the
        // pump below delivers it.
        timing->setSelectedItemIndex(timingItem, juce::sendNotificationAsync);
    }
    expect(dialog->getHeight() <= 535, "Import review does not fit a small screen.");
    // exitModalState runs the dialog's callback through the message loop, so the short pump lets
    // that callback start the import before the job is waited on.
    dialog->exitModalState(result);
    pump(10);
    waitForWorkspaceJob(workspace);
}

// Tracks gained since `before`; the result is negative if tracks were removed.
int addedTracks(const Song& song, const Song& before)
{
    return static_cast<int>(song.tracks.size()) - static_cast<int>(before.tracks.size());
}

// Builds the detailed failure text for the audio clip check. The tempo is printed to six decimals
// so a near miss of 93.75 is visible.
std::string runAudioDropMismatch(const AudioClip& clip, std::int64_t dropTick, double bpm, std::int64_t end,
                                 std::int64_t previous)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(6);
    text << "Audio drop mismatch: start=" << clip.start << ", expected=" << dropTick
         << ", frames=" << clip.frameCount << ", bpm=" << bpm << ", end=" << end << ", previous=" << previous;
    return text.str();
}

// Runs a main menu command and waits for any job it starts, so the song can be compared straight
// after.
void importSaveMenuCommand(Workspace& workspace, int commandId)
{
    workspace.performMainMenuCommand(commandId);
    waitForWorkspaceJob(workspace);
}

// Where a file drop lands: the workspace point handed to filesDropped and the tick that point
// should map to.
struct DropPoint
{
    int x = 0;
    int y = 0;
    std::int64_t tick = 0;
};

// Opens a fresh default song without a path, hides the start page, applies layout preset 1 at 960
// by 600 and waits for the refresh, so the timeline exists at a known size.
DropPoint prepareImportSong(Workspace& workspace)
{
    workspace.documentSession.open(makeDefaultSong("Import checks", ProjectSettings {}), std::nullopt, false,
                                   nullptr, nullptr);
    workspace.showStartPage(false);
    workspace.applyLayoutPreset(1);
    workspace.setSize(960, 600);
    workspace.refresh();
    waitForWorkspaceJob(workspace);
    expect(workspace.timeline != nullptr, "The workspace has no timeline.");

    // Set synchronously so that pixelsPerTick is current before the drop tick is computed below.
    workspace.zoomSlider.setValue(2.0, juce::sendNotificationSync);
    Workspace::Timeline& timeline = *workspace.timeline;
    // Scrolls the view toward the end of the timeline so the drop lands on a tick past zero.
    workspace.timelineViewport.setViewPosition(timeline.getWidth(), 0);
    const auto area =
        workspace.getLocalArea(&workspace.timelineViewport, workspace.timelineViewport.getLocalBounds());
    DropPoint point;
    // The drop point is 60 pixels inside the visible right edge and 50 below the top of the
    // timeline area.
    point.x = area.getRight() - 60;
    point.y = area.getY() + 50;
    // The same spot in timeline content pixels is the visible width plus the scroll offset, minus
    // 60. Dividing by pixelsPerTick and snapping gives the tick: 1,200 pixels at 0.1 pixels a tick
    // gives 12,000 ticks before snapping. The result is clamped at zero.
    const double pixel =
        static_cast<double>(area.getWidth() + workspace.timelineViewport.getViewPositionX() - 60);
    point.tick = std::max<std::int64_t>(
        0, snapToGrid(pixel / static_cast<double>(timeline.pixelsPerTick), workspace.snapTicks));
    return point;
}

// Drops two copies of the melody and the loop, confirms the review, and requires three new tracks
// with the project's tempos, meters and tempo mode unchanged. The resulting song is handed back in
// `after`.
void runMixedDrop(Workspace& workspace, const juce::StringArray& batch, const DropPoint& point,
                  const Song& before, Song& after)
{
    workspace.filesDropped(batch, point.x, point.y);
    completeImportReview(workspace, 1, 0);
    const Song& song = workspace.documentSession.song();
    expect(addedTracks(song, before) == 3 && song.tempos == before.tempos && song.meters == before.meters &&
               song.tempoMode == before.tempoMode,
           "Mixed file drop lost files or silently changed the project clock.");
    // New tracks follow the existing ones in batch order: the two melodies at first and first + 2,
    // the loop between them.
    const std::size_t first = before.tracks.size();
    for (const std::size_t index : { first, first + 2 })
    {
        const Track& track = song.tracks[index];
        expect(!track.midiClips.empty() && track.midiClips[0].start == point.tick &&
                   track.midiClips[0].length == melodyTicks,
               "Dropped MIDI lost its exact position or trailing source silence.");
    }
    const Track& audio = song.tracks[first + 1];
    const std::int64_t end = arrangementEndTick(song);
    const std::int64_t previous = arrangementEndTick(before);
    // The audio checks throw their own detailed message instead of using expect, so a mismatch
    // reports the actual start, frames, tempo and arrangement ends.
    if (audio.audioClips.empty())
        throw std::runtime_error("Audio drop mismatch: no audio clip.");
    const AudioClip& clip = audio.audioClips[0];
    const double bpm = workspace.clipSourceTempo(clip);
    // The audio clip must start at the drop tick, keep every frame, have no tempo follow and
    // report the file's tempo, and the arrangement must grow past its old end.
    if (clip.start != point.tick || clip.frameCount != loopFrames || clip.tempoFollow.has_value() ||
        std::abs(bpm - fileBpm) > 0.001 || end <= previous)
        throw std::runtime_error(runAudioDropMismatch(clip, point.tick, bpm, end, previous));

    // Kept so that the later steps can compare against the imported state.
    after = song;
    // A single menu Undo must remove all three tracks, which shows the batch is one undo step.
    importSaveMenuCommand(workspace, command::undo);
    expect(workspace.documentSession.song() == before, "Edit > Undo did not remove the imported batch.");
    importSaveMenuCommand(workspace, command::redo);
    expect(workspace.documentSession.song() == after, "Edit > Redo did not restore the imported batch.");
}

// Ctrl plus the given letter as the key code, with no text character.
juce::KeyPress ctrl(char key)
{
    return juce::KeyPress(key, juce::ModifierKeys::ctrlModifier, 0);
}

// Starts with the project in `after`. A separate window holds a read-only text field. While it has
// focus, menu Undo and keyboard Ctrl+Y and Ctrl+Z must still reach the project and leave the
// field's text alone.
void runUndoRouting(Workspace& workspace, const Song& before, const Song& after)
{
    const juce::String details = "Imported file details";
    auto field = std::make_unique<juce::TextEditor>("Imported file details");
    field->setSize(260, 32);
    field->setText(details, false);
    field->setReadOnly(true);
    auto window = std::make_unique<juce::DocumentWindow>("Import Undo regression", juce::Colours::darkgrey,
                                                         juce::DocumentWindow::allButtons);
    window->setUsingNativeTitleBar(true);
    // Non-owned content: the field's unique_ptr keeps it, so the window is reset before the field
    // at the end.
    window->setContentNonOwned(field.get(), true);
    window->centreWithSize(300, 60);
    window->setVisible(true);
    window->toFront(true);
    // The field's window can lose keyboard focus to the display while the machine is loaded, and
    // what is checked is the routing for a focused field, so focus is taken again before each
    // key that depends on it.
    const auto focusField = [&field]
    {
        const std::uint32_t start = juce::Time::getMillisecondCounter();
        // Retries for up to two seconds, pumping the message loop and grabbing focus again each
        // time. It returns whether focus was finally held.
        while (!field->hasKeyboardFocus(false) && juce::Time::getMillisecondCounter() - start < 2'000)
        {
            pump(5);
            field->grabKeyboardFocus();
        }
        return field->hasKeyboardFocus(false);
    };
    expect(focusField(), "Import Undo regression could not focus its read-only field.");

    importSaveMenuCommand(workspace, command::undo);
    expect(workspace.documentSession.song() == before && field->getText() == details,
           "A read-only field intercepted native-menu project Undo.");
    workspace.keyPressed(ctrl('y'));
    waitForWorkspaceJob(workspace);
    expect(workspace.documentSession.song() == after, "A read-only field intercepted keyboard project Redo.");
    workspace.keyPressed(ctrl('z'));
    waitForWorkspaceJob(workspace);
    expect(workspace.documentSession.song() == before,
           "A read-only field intercepted keyboard project Undo.");

    // Back to `after`, so the editable-field Undo below has a project change it could wrongly
    // take.
    importSaveMenuCommand(workspace, command::redo);
    field->setReadOnly(false);
    field->moveCaretToEnd();
    // Typing gives the field its own undo history. After menu Undo, the field must show the
    // original details and the project must still be `after`.
    field->insertTextAtCaret(" edited");
    expect(focusField(), "Import Undo regression could not focus its editable field.");
    importSaveMenuCommand(workspace, command::undo);
    expect(workspace.documentSession.song() == after && field->getText() == details,
           "Editable text Undo changed the project or lost text history.");
    expect(focusField(), "Import Undo regression could not focus its editable field.");
    // keyPressed returning false means the workspace left Ctrl+Z to the focused text field.
    expect(!workspace.keyPressed(ctrl('z')), "The workspace stole Undo from an editable text field.");

    // The window is destroyed before the field it shows but does not own.
    window->setVisible(false);
    window.reset();
    field.reset();
    // With the field gone, one Undo from `after` must still remove the whole import.
    importSaveMenuCommand(workspace, command::undo);
    expect(workspace.documentSession.song() == before,
           "Import command routing lost its single Undo boundary.");
}

// Starts from `before` and must leave the project there. Cancelling the review, cancelling the
// decoding job, and a batch holding an unreadable file must each change nothing.
void runCancelledAndPartialImports(Workspace& workspace, const juce::StringArray& batch,
                                   const DropPoint& point, const Song& before, const juce::File& melody,
                                   const juce::File& loop, const juce::File& folder)
{
    workspace.filesDropped(batch, point.x, point.y);
    completeImportReview(workspace, 0, 0);
    expect(workspace.documentSession.song() == before, "Cancelling import review changed the project.");

    // Dropped alone, and reviewed with timing item 1 instead of the default. The file's tempo and
    // 3/4 must apply at the start while the tempo at the clip's end still matches the project's.
    workspace.filesDropped(juce::StringArray(melody.getFullPathName()), 0, 0);
    completeImportReview(workspace, 1, 1);
    {
        const Song& song = workspace.documentSession.song();
        expect(std::abs(song.bpmAtTick(0) - fileBpm) <= 0.001 && !song.meters.empty() &&
                   song.meters[0].numerator == 3 &&
                   std::abs(song.bpmAtTick(melodyTicks) - before.bpmAtTick(melodyTicks)) <= 0.001,
               "Explicit MIDI timing import did not preserve the surrounding clock.");
    }
    // Undone through the session instead of the menu, so the engine and view are refreshed by hand
    // and the job is waited on.
    workspace.documentSession.undo();
    workspace.updateEngine();
    workspace.refresh();
    waitForWorkspaceJob(workspace);

    workspace.filesDropped(batch, point.x, point.y);
    // The cancel flag is raised right after the drop and before the job is waited on. The decoding
    // must then publish nothing and open no review.
    workspace.jobCancelRequested = true;
    waitForWorkspaceJob(workspace);
    expect(workspace.documentSession.song() == before && topmostModal() == nullptr,
           "Cancelled file decoding published an import or opened a review.");

    const juce::File broken = folder.getChildFile("Broken.mid");
    // A text file with a .mid name, so one file of the batch fails to decode.
    expect(broken.replaceWithText("not a MIDI file", false, false, "\r\n"),
           "Cannot write MIDI drop fixture.");
    juce::StringArray partial;
    partial.add(loop.getFullPathName());
    partial.add(broken.getFullPathName());
    workspace.filesDropped(partial, 0, 0);
    waitForWorkspaceJob(workspace);
    // Read before any error dialog is closed: the song must be untouched and the status line must
    // name the failing file.
    const bool untouched =
        workspace.documentSession.song() == before && workspace.statusLine.getText().contains("Broken.mid");
    // Whatever dialog the failure opened is closed before the check, so it never stays modal for
    // later steps, even when the check fails.
    if (auto* modal = topmostModal())
    {
        modal->exitModalState(0);
        pump(10);
    }
    expect(untouched, "A failed file partially imported its batch or lost the failing filename.");
}

// Path of the Windows state document inside a package: the part of projectVersion after its last
// colon (all of it when there is none), plus ".plvw", under WindowsState. A version of "a:b" gives
// WindowsState/b.plvw.
std::filesystem::path windowsStateDocument(const std::filesystem::path& package,
                                           const PersistenceService::FileVersion& basic)
{
    const std::string& text = basic.projectVersion;
    const std::size_t colon = text.rfind(':');
    return package / "WindowsState" /
           ((colon == std::string::npos ? text : text.substr(colon + 1)) + ".plvw");
}

// Commits a copy of the current song with a new title as one edit and returns the song that
// results.
Song commitTitled(Workspace& workspace, const std::string& title)
{
    Song copy = workspace.documentSession.song();
    copy.title = title;
    workspace.documentSession.commitEdit(copy, workspace.documentSession.captureEditContext({}, false), {});
    return workspace.documentSession.song();
}

// Saves a starter song, with its own settings on step row 36, to a temporary package and opens the
// package with its path.
void runSaveReview(Workspace& workspace)
{
    const ScopedDirectory folder(
        ScopedDirectory::makeUnique("Quillvane-save-review-", "Cannot create save review fixture."));
    const std::filesystem::path package = folder.path() / "Concurrent.plvp";
    Song fixture = starterSong();
    expect(!fixture.tracks.empty(), "The starter song has no track.");
    fixture.tracks[0].stepRows[36] = StepRowSettings { "Compatibility kick", false, true };
    saveProjectPackage(fixture, package);
    workspace.documentSession.open(readProject(package), package, true, nullptr, nullptr);

    commitTitled(workspace, "Captured save");
    workspace.knownFileVersion.reset();
    workspace.refresh();
    const Song captured = workspace.documentSession.song();

    bool completed = false;
    // The save is started and a newer edit is committed before the job is waited on, so the edit
    // lands while the save is running. Afterwards the callback must not have run, the newer song
    // must still be current and unsaved, and the file must hold the captured song.
    workspace.save(false, [&completed] { completed = true; });
    const Song newer = commitTitled(workspace, "Newer edit during save");
    waitForWorkspaceJob(workspace);
    expect(!completed && workspace.documentSession.hasUnsavedChanges() &&
               workspace.documentSession.song() == newer && readProject(package) == captured,
           "Save discarded newer changes or continued a destructive transition.");

    // Saving again with nothing newer pending writes the current song and runs the callback.
    workspace.save(false, [&completed] { completed = true; });
    waitForWorkspaceJob(workspace);
    expect(completed && !workspace.documentSession.hasUnsavedChanges() && readProject(package) == newer,
           "Saving the current version did not complete cleanly.");

    const juce::String manifest = juce::File((package / "Project.plv").string()).loadFileAsString();
    // The manifest's first line must name format 13.
    expect(manifest.startsWith("QUILLVANE_PROJECT 13\n"),
           "The desktop Save command did not publish a Mac-compatible format-13 project.");

    // Opening a dropped project is the window's public way into its Open step (not a recovery).
    workspace.filesDropped(juce::StringArray(juce::String(package.string())), 0, 0);
    waitForWorkspaceJob(workspace);
    expect(workspace.documentSession.song() == newer && !workspace.documentSession.hasUnsavedChanges(),
           "The desktop Open command did not restore the Windows edit state.");

    // Two version readings of the package. After one newline is appended to the Windows state
    // document, both readings must differ. In the basic reading only windowsStateSha256 may
    // change; the project version, recording state version and project hash must stay the same.
    const PersistenceService::FileVersion extended = projectFileVersion(package);
    const PersistenceService::FileVersion basic = inspectProjectFileVersion(package);
    const juce::File state(windowsStateDocument(package, basic).string());
    expect(state.existsAsFile() && state.appendText("\n", false, false, nullptr),
           "Could not modify the supplemental-state conflict fixture.");

    const PersistenceService::FileVersion changedExtended = projectFileVersion(package);
    const PersistenceService::FileVersion changedBasic = inspectProjectFileVersion(package);
    expect(!(changedExtended == extended) && !(changedBasic == basic) &&
               changedBasic.projectVersion == basic.projectVersion &&
               changedBasic.recordingStateVersion == basic.recordingStateVersion &&
               changedBasic.projectSha256 == basic.projectSha256 &&
               changedBasic.windowsStateSha256 != basic.windowsStateSha256,
           "Windows conflict detection missed a row-state-only file change.");

    // Kept so the conflicting save can be shown to leave the state file untouched.
    const juce::String stateText = state.loadFileAsString();
    bool conflicted = false;
    // This save must stop on the outside change. The callback must not run and the song must stay
    // `newer`. The package version and state file must be unchanged, and the status line must say
    // the files changed outside Quillvane.
    workspace.save(false, [&conflicted] { conflicted = true; });
    waitForWorkspaceJob(workspace);
    // Any conflict dialog is closed before the check so it does not stay modal.
    if (auto* modal = topmostModal())
    {
        modal->exitModalState(0);
        pump(10);
    }
    expect(!conflicted && workspace.documentSession.song() == newer &&
               projectFileVersion(package) == changedExtended && state.loadFileAsString() == stateText &&
               workspace.statusLine.getText().contains("changed outside Quillvane"),
           "Desktop Save overwrote an external row-state edit or continued after a conflict.");
}

} // namespace

// Turns on showDialogsWhenHeadless so the review and error dialogs appear, and the Restore guard
// puts the old value back even when a check throws. The steps then run in order. The mixed drop
// leaves `after`, the Undo routing returns to `before`, and the cancelled and partial imports keep
// it. The save review opens its own package.
void runImportSaveReviewChecks(Workspace& workspace)
{
    const bool dialogsBefore = workspace.showDialogsWhenHeadless;
    workspace.showDialogsWhenHeadless = true;
    struct Restore
    {
        Workspace& workspace;
        bool dialogs;
        ~Restore() { workspace.showDialogsWhenHeadless = dialogs; }
    } const restore { workspace, dialogsBefore };

    const ScopedDirectory importFolder(
        ScopedDirectory::makeUnique("Quillvane-import-review-", "Cannot create import review fixture."));
    const juce::File folder(importFolder.path().string());
    const juce::File melody = folder.getChildFile("Melody 93.75.mid");
    const juce::File loop = folder.getChildFile("Loop 93.75.wav");
    writeMelody(melody);
    writeLoop(loop);

    const DropPoint point = prepareImportSong(workspace);
    const Song before = workspace.documentSession.song();
    juce::StringArray batch;
    batch.add(melody.getFullPathName());
    batch.add(loop.getFullPathName());
    // The melody is listed twice, so the batch must import the duplicate as a separate track.
    batch.add(melody.getFullPathName());

    Song after;
    runMixedDrop(workspace, batch, point, before, after);
    runUndoRouting(workspace, before, after);
    runCancelledAndPartialImports(workspace, batch, point, before, melody, loop, folder);
    runSaveReview(workspace);
}

} // namespace quillvane::desktop
