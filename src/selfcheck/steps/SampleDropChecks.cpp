// The Steps sample drop checks: one audio file dropped on a drum row replaces exactly the pad the
// drag entered on, in one undo step, through the guarded background importer; refused, stale or
// redirected drops, synth kits, locked kits and transposed clips change nothing; and the
// Browser's Add Sample Kit, Add Drums and Add Keys each add a separate track in one undo step
// without lengthening a short song. Everything runs on a private headless Workspace of its own.

#include "selfcheck/harness/ReviewImages.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/support/Expect.h"
#include "selfcheck/support/ScopedDirectory.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/steps/StepsDropServices.h"

#include "document/generators/DefaultSong.h"
#include "document/model/AudioAsset.h"
#include "document/model/ProjectSettings.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "instruments/BuiltinSoundStates.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;
using Rack = Workspace::ChannelRack;

// Editor mode and dock panel index for Steps: the checks compare `workspace.editorMode` with it
// and read the Steps panel title from `dockPanels` at this index.
constexpr int stepsPanel = 5;
// The accepted drop always targets pad 46. Drops that must change nothing aim at pad 42, which is
// also the pitch of the single note that useOneNotePattern writes.
constexpr int droppedPad = 46;
constexpr int refusedPad = 42;
// 8,000 frames at 8,000 Hz is one second of mono audio. checkPadDrop requires the loaded pad's
// source to report exactly this rate and frame count, so a resampled or trimmed import fails.
constexpr int fixtureRate = 8'000;
constexpr int fixtureFrames = 8'000;

// ---- Fixture files

struct DropFiles
{
    // A real one-channel 16-bit WAV the importer should accept.
    juce::File wav;
    // Plain text with a .txt extension, which Steps must not claim.
    juce::File text;
    // Text saved under a .wav extension, so it passes the extension test and must fail when
    // decoded.
    juce::File corrupt;
    // The WAV's bytes, read back once right after writing, so checkPadDrop can show the import
    // left the source file byte-for-byte intact.
    juce::MemoryBlock wavBytes;
};

// Names the file with a fresh Uuid inside the folder and appends the extension to the string, so
// the two .wav fixtures never share a path.
juce::File freshFile(const std::filesystem::path& folder, const char* extension)
{
    return juce::File(juce::String((folder / juce::Uuid().toString().toStdString()).string()) + extension);
}

// The WAV is written inside its own block so the writer, and with it the stream, is destroyed and
// the file closed before loadFileAsData reads it back.
DropFiles writeDropFiles(const std::filesystem::path& folder)
{
    DropFiles files;
    files.wav = freshFile(folder, ".wav");
    files.text = freshFile(folder, ".txt");
    files.corrupt = freshFile(folder, ".wav");
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::OutputStream> stream = files.wav.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (stream != nullptr)
            writer.reset(format.createWriterFor(stream.get(), fixtureRate, 1, 16, {}, 0));
        expect(writer != nullptr, "Could not create the dropped WAV fixture.");
        // Without this release the unique_ptr would delete the same stream a second time on
        // leaving the block.
        stream.release(); // the writer owns it now
        juce::AudioBuffer<float> samples(1, fixtureFrames);
        for (int i = 0; i < fixtureFrames; ++i)
            samples.setSample(0, i, static_cast<float>(0.2 * std::sin(0.13 * i)));
        // flush is only reached when the write succeeded, because of the && short-circuit; both
        // results must be true.
        expect(writer->writeFromAudioSampleBuffer(samples, 0, fixtureFrames) && writer->flush(),
               "Could not write the dropped WAV fixture.");
    }
    expect(files.text.replaceWithText("not an audio file") &&
               files.corrupt.replaceWithText("not a valid WAV"),
           "Could not write the rejected drop fixtures.");
    // An empty read also fails here, so wavBytes is never an empty baseline for the later
    // comparison.
    expect(files.wav.loadFileAsData(files.wavBytes) && files.wavBytes.getSize() > 0,
           "Could not retain original WAV bytes.");
    return files;
}

// ---- Fixture songs

Song baseSong()
{
    // Copies track 0 as a second sample kit with its own track and clip ids. This gives the drop
    // checks a neighbour track that must stay untouched and a clip the selection can be moved to
    // mid-drag.
    Song song = makeDefaultSong("Steps sample drops", ProjectSettings {});
    Track other = song.tracks.at(0);
    other.id = "other-sample-kit";
    other.name = "Other sample kit";
    other.midiClips.at(0).id = "other-sample-clip";
    song.tracks.push_back(std::move(other));
    expandPatternPlacements(song);
    return song;
}

// Takes the song by value, re-expands its pattern placements and returns it. Each fixture variant
// edits a copy of base and then passes through here, so expanded data matches the edited
// placements.
Song expanded(Song song)
{
    expandPatternPlacements(song);
    return song;
}

// Drops track 0's sampler and gives it the built-in "drumsynth" instrument. A drop on this kit
// must be refused with guidance naming Add Sample Kit.
Song synthKit(const Song& base)
{
    Song song = base;
    Track& first = song.tracks.at(0);
    first.sampler.reset();
    first.instrument = makeBuiltinInstrumentState("drumsynth", {});
    return expanded(std::move(song));
}

// The same kit as base but with track 0 locked, so its samples must not change on a drop.
Song lockedKit(const Song& base)
{
    Song song = base;
    song.tracks.at(0).locked = true;
    return expanded(std::move(song));
}

// Replaces the notes of every pattern whose id matches track 0's first clip with one full-velocity
// note at refusedPad. The note starts at tick 0, lasts 240 ticks and has no ratchets. The loop
// does not stop at the first match.
void useOneNotePattern(Song& song)
{
    const std::string patternId = song.tracks.at(0).midiClips.at(0).patternId;
    for (auto& pattern : song.patterns)
        if (pattern.id == patternId)
        {
            Note note;
            note.start = 0;
            note.length = 240;
            note.pitch = refusedPad;
            note.velocity = 100;
            note.probability = 1.0f;
            note.ratchets = 1;
            pattern.notes = std::vector<Note> { note };
        }
}

// The first placement plays the one-note pattern shifted by `transpose`, so the source row and the
// audible pad differ; for example, 42 with +2 sounds pad 44.
Song transposedClip(const Song& base, int transpose)
{
    Song song = base;
    useOneNotePattern(song);
    song.tracks.at(0).midiClips.at(0).transpose = transpose;
    return expanded(std::move(song));
}

// Adds a second placement of the same pattern at tick 15,360, transposed by +2, while the first
// placement stays untransposed. A drop through the first placement must then work without touching
// the shared pattern or either placement.
Song linkedPlacement(const Song& base)
{
    Song song = base;
    useOneNotePattern(song);
    auto& clips = song.tracks.at(0).midiClips;
    MidiClip linked = clips.at(0);
    linked.id = "transposed-linked-placement";
    linked.start = 15'360;
    linked.transpose = 2;
    clips.push_back(std::move(linked));
    return expanded(std::move(song));
}

// Cuts the song to two bars. The arrangement end, the loop range and every MIDI clip all become
// 7,680 ticks, so an added kit can be checked not to extend it.
Song shortSong(const Song& synth)
{
    Song song = synth;
    song.arrangementBars = 2;
    song.explicitEndTick = 7'680;
    song.loopRange = TimelineLoopRange { 0, 7'680 };
    for (auto& track : song.tracks)
        for (auto& clip : track.midiClips)
            clip.length = 7'680;
    return expanded(std::move(song));
}

// ---- The private workspace and what the steps share

struct DropCheck
{
    // The unique_ptr is declared first so it is built before the reference members below bind to
    // *owner.
    std::unique_ptr<Workspace> owner;
    Workspace& workspace;
    Rack& rack;
    Workspace::Browser& browser;
    // The fixture last passed to load; unchanged() compares the live song against it.
    Song loaded;

    // Waits for any job the new workspace started, stops its timer, hides the start page and fixes
    // a 960×640 size so the drop points computed from layout are reproducible.
    DropCheck()
        : owner(std::make_unique<Workspace>(true))
        , workspace(*owner)
        , rack(*owner->channelRack)
        , browser(*owner->browser)
    {
        waitForWorkspaceJob(workspace);
        workspace.stopTimer();
        workspace.showStartPage(false);
        workspace.setSize(960, 640);
    }

    // The engine is unloaded while the workspace still exists; only then is the workspace
    // destroyed.
    ~DropCheck()
    {
        workspace.engine.unload();
        owner.reset();
    }

    // Copies are refused because the references would still point into the single owned workspace.
    DropCheck(const DropCheck&) = delete;
    DropCheck& operator=(const DropCheck&) = delete;

    [[nodiscard]] const Song& song() const { return workspace.documentSession.song(); }
    [[nodiscard]] std::size_t undoSteps() const { return workspace.documentSession.undoStepCount(); }
    // Requires both the song equal to the loaded fixture and an empty undo history, so a drop that
    // commits and is then reverted still counts as a change.
    [[nodiscard]] bool unchanged() const { return song() == loaded && undoSteps() == 0; }
    [[nodiscard]] bool jobRunning() const { return workspace.jobRunning.load(); }
    [[nodiscard]] std::string status() const { return workspace.statusLine.getText().toStdString(); }
    [[nodiscard]] bool statusHas(const char* text) const { return status().find(text) != std::string::npos; }

    // Records the fixture before loading it, so unchanged() always compares against what the
    // workspace was last given.
    void load(const Song& fixture)
    {
        loaded = fixture;
        loadStepsDropFixture(workspace, rack, fixture);
    }

    // Only a drag-enter, with no drop, so a check can change the selection or the scroll between
    // capturing the destination and dropping.
    void enter(const juce::File& file, juce::Point<int> at)
    {
        rack.fileDragEnter(juce::StringArray(file.getFullPathName()), at.x, at.y);
    }

    // Row point in the grid, drag enter and drop there.
    void dropOn(int pitch, const juce::StringArray& files)
    {
        // `false` asks for a point in the step grid of the row; checkPadDrop passes `true` for the
        // row heading.
        const auto at = stepsDropPoint(rack, pitch, false);
        rack.fileDragEnter(files, at.x, at.y);
        rack.filesDropped(files, at.x, at.y);
    }

    // Blocks until the Steps drop's background work has finished, so later expectations see its
    // final result.
    void wait() { waitForStepsDrop(workspace); }
    void undo() { workspace.performMainMenuCommand(command::undo); }
    void redo() { workspace.performMainMenuCommand(command::redo); }

    // The pattern the piano roll is focused on; the Browser checks read its length.
    [[nodiscard]] const MidiPattern* focusedPattern() const { return workspace.pianoRoll->focusedPattern(); }
};

// Returns the first pad whose note matches, or null when the track has no sampler or no such pad.
const SamplerPad* padOf(const Track& track, int note)
{
    if (!track.sampler.has_value())
        return nullptr;
    for (const auto& pad : track.sampler->pads)
        if (pad.note == note)
            return &pad;
    return nullptr;
}

// A one-entry path list, the form the JUCE file-drag callbacks take.
juce::StringArray list(const juce::File& file)
{
    return juce::StringArray(file.getFullPathName());
}

// From the deepest component under the point up to the first file-drop target that wants it.
juce::Component* dropTargetAt(Rack& rack, juce::Point<int> point, const juce::StringArray& files)
{
    // Walks up the parent chain from the deepest component, so a child that does not accept files
    // passes the drop to the nearest ancestor that does.
    for (juce::Component* component = rack.getComponentAt(point); component != nullptr;
         component = component->getParentComponent())
        if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*>(component);
            target != nullptr && target->isInterestedInFileDrag(files))
            return component;
    return nullptr;
}

// ---- The pad drop and its undo

void checkPadDrop(DropCheck& check, const DropFiles& files, const Song& base)
{
    check.load(base);
    // Steps must claim the WAV and refuse the text file before any drop is tried.
    expect(check.rack.isInterestedInFileDrag(list(files.wav)), "Steps did not claim an audio-file drop.");
    expect(!check.rack.isInterestedInFileDrag(list(files.text)),
           "Steps claimed an unrelated unsupported file.");

    // Moves the selection to row 36, away from the target. The drop that follows has no preceding
    // drag-enter, so no destination was captured and nothing may load.
    check.rack.selectedRow = 36;
    const auto heading = stepsDropPoint(check.rack, droppedPad, true);
    check.rack.filesDropped(list(files.wav), heading.x, heading.y);
    expect(check.unchanged() && !check.jobRunning(),
           "A drop without a captured visible destination loaded a sample.");

    const auto grid = stepsDropPoint(check.rack, droppedPad, false);
    // A point 80 px left of the grid, at the heading's height, inside the row header's audition
    // area.
    const juce::Point<int> audition(check.rack.rowHeaderWidth - 80, heading.y);
    for (const auto point : { heading, audition, grid })
        expect(dropTargetAt(check.rack, point, list(files.wav)) == &check.rack,
               "A row, audition control or step grid routed audio drops to the arrangement importer.");

    // The drag-enter captures the hovered row as the destination, and the drop then uses it.
    check.enter(files.wav, heading);
    expect(check.rack.dropTargetRow == droppedPad,
           "The hovered drum row did not expose its drop destination.");
    check.rack.filesDropped(list(files.wav), heading.x, heading.y);
    // The import must still be running right after the drop, which shows it happens in the
    // background rather than inside the drop callback.
    expect(check.jobRunning(), "Dropping the WAV did not start the guarded asynchronous importer.");
    check.wait();
    // Copied by value so the redo check can compare against this exact state.
    const Song dropped = check.song();
    expect(check.workspace.editorMode == stepsPanel && check.undoSteps() == 1 &&
               dropped.tracks.size() == base.tracks.size(),
           "A pad drop created a timeline track, left Steps, or used more than one Undo.");

    // A root key equal to the pad note with zero tune means the sample plays at its recorded
    // pitch. The frame count and rate show it was not resampled.
    const SamplerPad* pad = padOf(dropped.tracks.at(0), droppedPad);
    expect(pad != nullptr && pad->zone.source != nullptr && pad->zone.source->frameCount() == fixtureFrames &&
               pad->zone.source->sampleRate == fixtureRate && pad->zone.rootKey == droppedPad &&
               pad->zone.tune == 0.0f,
           "Dropping on a scrolled row did not load that exact pad at native pitch and rate.");
    expect(dropped.tracks.at(1) == base.tracks.at(1) && dropped.patterns == base.patterns &&
               dropped.tempos == base.tempos && dropped.arrangementBars == base.arrangementBars &&
               arrangementEndTick(dropped) == arrangementEndTick(base),
           "A pad drop changed another track, pattern, tempo or arrangement endpoint.");
    // Every pad other than 46 must keep its name, zone and one-shot flag.
    for (const auto& before : base.tracks.at(0).sampler->pads)
        if (before.note != droppedPad)
        {
            const SamplerPad* after = padOf(dropped.tracks.at(0), before.note);
            expect(after != nullptr && after->name == before.name && after->zone == before.zone &&
                       after->oneShot == before.oneShot,
                   "A row sample drop changed another drum pad.");
        }
    juce::MemoryBlock bytes;
    expect(files.wav.loadFileAsData(bytes) && bytes == files.wavBytes,
           "Loading a drum pad modified the original source audio file.");

    // One undo must bring back the whole base song, and redo must return exactly the dropped
    // state.
    check.undo();
    expect(check.song() == base, "Undo did not restore the whole drum kit before the file drop.");
    check.redo();
    expect(check.song() == dropped, "Redo did not restore the dropped sample and its media.");
}

// ---- Refused, cancelled, stale and redirected drops

void checkRefusedDrops(DropCheck& check, const DropFiles& files, const Song& base)
{
    // The same path listed twice counts as a multi-file drop and must be refused like the
    // unsupported and corrupt files.
    juce::StringArray twice(list(files.wav));
    twice.add(files.wav.getFullPathName());
    for (const auto& dropped : { twice, list(files.text), list(files.corrupt) })
    {
        // Each refused drop starts from a freshly loaded base, so one case cannot leave state for
        // the next.
        check.load(base);
        check.dropOn(refusedPad, dropped);
        check.wait();
        expect(check.unchanged(), "Multiple, unsupported or corrupt sample drops changed the project.");
    }

    check.load(base);
    {
        // A point 20 px into the grid and 10 px below the bar lane's top, on the beat headings
        // rather than on a drum row.
        const juce::Point<int> beats(check.rack.gridArea.getX() + 20, check.rack.barLaneTop + 10);
        check.enter(files.wav, beats);
        check.rack.filesDropped(list(files.wav), beats.x, beats.y);
        expect(check.song() == base && !check.jobRunning(), "Dropping on beat headings replaced a pad.");
    }

    check.load(base);
    check.dropOn(refusedPad, list(files.wav));
    // Cancellation is requested after the drop started the job and before waiting, so the job has
    // to see the flag and abandon its commit.
    check.workspace.jobCancelRequested.store(true);
    check.wait();
    expect(check.unchanged(), "Cancelling a sample drop replaced the original kit.");

    check.load(base);
    check.dropOn(refusedPad, list(files.wav));
    Song newer = check.song();
    newer.title += " changed while loading";
    // A rename is committed while the import is still running. The late import must then leave the
    // newer song in place and post no "Loaded " status.
    check.workspace.documentSession.commitEdit(
        newer, check.workspace.documentSession.captureEditContext({}, false), "Rename");
    check.wait();
    expect(check.song() == newer && !check.statusHas("Loaded "),
           "A stale worker committed a sample over a newer project edit.");

    check.load(base);
    auto at = stepsDropPoint(check.rack, refusedPad, false);
    check.enter(files.wav, at);
    // The selection moves to the other kit's clip between drag-enter and drop. The rack is
    // rebuilt, and the drop must not land on the newly shown track.
    check.workspace.selectTimelineClip(1, "other-sample-clip", false);
    check.rack.rebuild();
    check.rack.filesDropped(list(files.wav), at.x, at.y);
    check.wait();
    expect(check.unchanged(), "Changing tracks during a sample drag loaded its newly selected track.");

    check.load(base);
    at = stepsDropPoint(check.rack, refusedPad, false);
    check.enter(files.wav, at);
    // Scrolling to row 0 and re-laying out between enter and drop changes which row sits under the
    // point, so the drop must be refused rather than hit another pad.
    check.rack.firstVisibleRow = 0;
    check.rack.resized();
    check.rack.filesDropped(list(files.wav), at.x, at.y);
    check.wait();
    expect(check.unchanged(), "A row mapping changed during drag and silently targeted a different pad.");

    check.load(base);
    check.dropOn(refusedPad, list(files.wav));
    // The selection is switched after the drop already started the import. Only the song is
    // compared, so the job may finish for its original track or not at all, but never redirect.
    check.workspace.selectedTrackIndex = 1;
    check.workspace.selectedClipId = "other-sample-clip";
    check.workspace.selectedClipIds = { "other-sample-clip" };
    check.wait();
    expect(check.song() == base, "Changing tracks during decode redirected a sample drop.");
}

// ---- Kits and placements that must stay as they are

void checkProtectedKits(DropCheck& check, const DropFiles& files, const Song& base, const Song& synth)
{
    check.load(synth);
    check.dropOn(refusedPad, list(files.wav));
    check.wait();
    // The refusal must leave the synth kit untouched and point the user to Add Sample Kit.
    expect(check.unchanged() && check.statusHas("Add Sample Kit"),
           "Dropping on a synth kit replaced its entire instrument or gave no sample-kit guidance.");

    check.load(lockedKit(base));
    check.dropOn(refusedPad, list(files.wav));
    check.wait();
    expect(check.unchanged(), "Dropping on a locked drum kit changed its samples.");

    for (const int transpose : { -2, 2 })
    {
        check.load(transposedClip(base, transpose));
        check.dropOn(refusedPad, list(files.wav));
        check.wait();
        // The refusal happens before any job starts, and the status mentions the transposition.
        expect(check.unchanged() && !check.jobRunning() && check.statusHas("transposed"),
               "A transposed clip's source row replaced the wrong audible pad or changed notes/history.");
        // With the clip selection cleared and the rack rebuilt, Steps uses its default placement,
        // which is still the transposed one and must stay refused.
        check.workspace.selectedClipId.clear();
        check.workspace.selectedClipIds.clear();
        check.rack.rebuild();
        check.dropOn(refusedPad, list(files.wav));
        check.wait();
        expect(check.unchanged(), "A transposed default placement bypassed the pad-drop protection.");
    }

    const Song linked = linkedPlacement(base);
    check.load(linked);
    check.dropOn(refusedPad, list(files.wav));
    check.wait();
    const Track& first = check.song().tracks.at(0);
    // Exactly one undo step, while the shared pattern, both placements and the track's notes stay
    // equal to the fixture.
    expect(check.undoSteps() == 1 && check.song().patterns == linked.patterns &&
               first.midiClips == linked.tracks.at(0).midiClips && first.notes == linked.tracks.at(0).notes,
           "An untransposed selected placement could not replace its explicit pad when another placement was "
           "transposed.");
    check.undo();
    expect(check.song() == linked,
           "Undo a shared-pattern pad drop did not restore every source and placement.");
}

// ---- The Browser's adds

// The selected track holds one MIDI clip of `clipLength` and the focused pattern four bars.
bool addedOneClip(const DropCheck& check, std::int64_t clipLength)
{
    // Reads the selected track and the piano roll's focused pattern. Either may be null, which
    // counts as failure; 15,360 ticks is four bars at the 3,840-tick bar that shortSong's two-bar
    // 7,680 implies.
    const Track* track = check.workspace.selectedTrack();
    const MidiPattern* pattern = check.focusedPattern();
    return track != nullptr && track->midiClips.size() == 1 && track->midiClips.at(0).length == clipLength &&
           pattern != nullptr && pattern->length == 15'360;
}

// An added instrument track must hold an instrument, one four-bar clip and exactly one new
// pattern.
bool addedInstrument(const DropCheck& check, const Song& synth)
{
    const Track* track = check.workspace.selectedTrack();
    return track != nullptr && track->instrument.has_value() && addedOneClip(check, 15'360) &&
           check.song().patterns.size() == synth.patterns.size() + 1;
}

void checkBrowserAdds(DropCheck& check, const Song& synth)
{
    check.load(synth);
    // A step gesture is begun and not finished, so Add Sample Kit meets a pending edit and must
    // refuse while keeping the edit alive.
    check.rack.beginStepGesture(refusedPad, 0, false);
    expect(check.rack.editInProgress(), "Could not start a pending Steps edit before Add Sample Kit.");
    check.browser.addSampleDrumKit();
    expect(check.unchanged() && check.rack.editInProgress() &&
               check.statusHas("Finish the current Steps edit"),
           "Add Sample Kit discarded a pending Steps gesture or added a track during an edit.");

    // Cancelling the draft clears the pending edit, so the second add is allowed.
    check.rack.cancelDraft();
    check.browser.addSampleDrumKit();
    const Song& added = check.song();
    const Track* kit = check.workspace.selectedTrack();
    expect(added.tracks.size() == synth.tracks.size() + 1 && check.workspace.editorMode == stepsPanel &&
               check.undoSteps() == 1 && kit != nullptr && kit->sampler.has_value() &&
               kit->sampler->type == 1 && !kit->instrument.has_value(),
           "Add Sample Kit did not create a separate editable sample kit in one Undo.");
    expect(added.patterns.size() == synth.patterns.size() + 1 && addedOneClip(check, 15'360),
           "Add Sample Kit created overlapping clips or did not keep its four-bar source.");
    // Only the existing track indices are compared, so the new kit has to be appended after them.
    for (std::size_t i = 0; i < synth.tracks.size(); ++i)
        expect(added.tracks.at(i) == synth.tracks.at(i),
               "Add Sample Kit altered an existing instrument track.");
    check.undo();
    expect(check.song() == synth, "Undo Add Sample Kit did not restore the original song.");

    // Called directly by sound id and label, and undone before Add Keys so each add starts from
    // the synth song.
    check.browser.add("drumsynth", "Drums");
    expect(addedInstrument(check, synth),
           "Add Drums created overlapping empty clips or lost its four-bar source.");
    check.undo();
    expect(check.song() == synth, "Undo Add Drums did not restore the original song.");

    // Add Keys is found by its visible label and run through its own click handler.
    juce::TextButton* keys = findTextButton(check.browser, "Add Keys");
    expect(keys != nullptr && keys->onClick != nullptr, "The visible Browser Add Keys action is missing.");
    keys->onClick();
    expect(addedInstrument(check, synth),
           "Add Keys created overlapping empty clips or lost its four-bar source.");
    check.undo();
    expect(check.song() == synth, "Undo Add Keys did not restore the original song.");

    juce::TextButton* sampleKit = findTextButton(check.browser, "Add Sample Kit");
    expect(sampleKit != nullptr && sampleKit->isVisible() && sampleKit->onClick != nullptr,
           "The visible Browser Add Sample Kit action is missing.");
    // The button's handler is followed by a wait for the drop worker before the grid and the Steps
    // panel title are checked.
    sampleKit->onClick();
    check.wait();
    const Track* selected = check.workspace.selectedTrack();
    const auto& dock = check.workspace.dockPanels[stepsPanel];
    expect(check.rack.isViewCurrent() && !check.rack.rows.empty() && check.rack.canEdit() &&
               selected != nullptr && dock != nullptr &&
               dock->title.contains(juce::String::fromUTF8(selected->name.c_str())),
           "Add Sample Kit did not refresh its ready-to-edit Steps grid and track heading.");

    // Writes the review image only when a review folder is configured; the wider 1,024 px layout
    // is used for that image alone.
    const auto folder = reviewImageFolder("Could not create the sample kit review directory.");
    if (!folder.empty())
    {
        check.workspace.setSize(1'024, 640);
        check.workspace.resized();
        writeReviewImage(check.workspace, folder / "sample-kit-browser.png",
                         "Could not write the sample kit review image.");
    }

    // On a two-bar song the new clip must be 7,680 ticks, not four bars, and the arrangement end
    // must stay where it was.
    const Song brief = shortSong(synth);
    check.load(brief);
    check.browser.addSampleDrumKit();
    expect(addedOneClip(check, 7'680) && arrangementEndTick(check.song()) == arrangementEndTick(brief),
           "Adding a sample kit to a short song failed or silently extended its arrangement.");
    check.undo();
    expect(check.song() == brief, "Undo a sample kit in a short arrangement changed the original project.");
}

} // namespace

void runSampleDropChecks(Workspace& workspace)
{
    // The checks refuse to run on a workspace that is not headless, although they build their own
    // DropCheck workspace and do nothing else with this one.
    expect(workspace.headless, "Sample drop checks require an isolated test workspace.");
    const quillvane_test::ScopedDirectory folder(quillvane_test::ScopedDirectory::makeUnique(
        "quillvane-sample-drop-", "Could not write the rejected drop fixtures."));
    // The fixtures live in a uniquely named scoped directory that stays alive until all the checks
    // have finished.
    const DropFiles files = writeDropFiles(folder.path());

    // One private workspace serves every step. Each check loads its own fixture first, so the
    // order below only decides which failure is reported first.
    DropCheck check;
    const Song base = baseSong();
    const Song synth = synthKit(base);
    checkPadDrop(check, files, base);
    checkRefusedDrops(check, files, base);
    checkProtectedKits(check, files, base, synth);
    checkBrowserAdds(check, synth);
}

} // namespace quillvane::desktop
