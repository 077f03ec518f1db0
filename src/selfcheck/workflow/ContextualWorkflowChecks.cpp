// The contextual groove commands act on the selection their menu was built for, never on a later
// one: the Piano Tools "Groove templates..." opens the MIDI groove editor for the selected notes,
// a copy taken before the note selection moved opens nothing, a right-click on a note opens the
// Piano context menu without touching the document and leaves a selection Groove can use; the
// audio clip's "Audio groove templates..." likewise, and opening that editor changes nothing
// before Apply.

#include "selfcheck/workflow/WorkflowChecks.h"

#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"

#include "audio/clips/AudioAssetMakers.h"
#include "audio/clips/AudioClipSettingEdits.h"
#include "audio/clips/AudioTrackEdits.h"
#include "audio/tempo/TempoFollowRender.h"
#include "audio/tempo/WarpMarkerEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/patterns/PatternExpansion.h"
#include "engine/ArrangementEngine.h"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// A default song whose first pattern holds two known notes, plus a copy of that pattern for
// building selection keys and note bounds.
struct MidiFixture
{
    Song song;
    MidiPattern pattern; // the first pattern as the fixture left it
};

MidiFixture makeMidiFixture()
{
    MidiFixture fixture { makeDefaultSong("Contextual groove checks", ProjectSettings {}), {} };
    expect(!fixture.song.patterns.empty(),
           "Piano Tools did not open the selected MIDI source's Groove editor.");
    // Two notes with fixed ids, starting at 240 and 480, each 120 long, at pitches 36 and 38.
    // Selection keys for index 0 and index 1 therefore name distinct notes.
    std::vector<Note> notes(2);
    notes[0].id = "context-kick";
    notes[0].start = 240;
    notes[0].length = 120;
    notes[0].pitch = 36;
    notes[0].velocity = 90;
    notes[1].id = "context-snare";
    notes[1].start = 480;
    notes[1].length = 120;
    notes[1].pitch = 38;
    notes[1].velocity = 80;
    fixture.song.patterns.front().notes = SharedVector<Note>(std::move(notes));
    // The copy is taken after expandPatternPlacements, so it reflects the expanded song that
    // pianoContext opens.
    expandPatternPlacements(fixture.song);
    fixture.pattern = fixture.song.patterns.front();
    return fixture;
}

// The audio scenario's song: the MIDI song plus one audio track that holds two clips of the same
// source.
struct AudioFixture
{
    Song song;
    int track = -1;
    std::string clipA;
    std::string clipB;
};

AudioFixture makeAudioFixture(const Song& midi)
{
    AudioFixture fixture { midi, -1, {}, {} };
    Song& song = fixture.song;
    fixture.track = addAudioTrack(song, "Confirmed audio source");
    // 16,000 mono samples at 8,000 Hz, which is two seconds at a constant level of 1,000.
    const auto source =
        makeAudioAssetFromPcm16("Dry phrase", 8'000, 1, std::vector<std::int16_t>(16'000, 1'000));
    fixture.clipA = addAudioClip(song, fixture.track, source, 0, 0, 0);
    // Clip B starts at 3,840, the same position as the last warp marker of clip A.
    fixture.clipB = addAudioClip(song, fixture.track, source, 3'840, 0, 0);
    setAudioClipSourceBpm(song, fixture.track, fixture.clipA, 120.0);
    // Warp markers are set on clip A only, mapping sample 0 to 0, 4,000 to 960 and 16,000 to
    // 3,840. refreshTempoAudioClips then runs, so audioContext compares the session song against
    // the song as built here.
    setAudioWarpMarkers(song, fixture.track, fixture.clipA,
                        { AudioWarpMarker { "start", 0, 0, true },
                          AudioWarpMarker { "beat", 4'000, 960, false },
                          AudioWarpMarker { "end", 16'000, 3'840, true } });
    refreshTempoAudioClips(song, {});
    return fixture;
}

// Sets both the single and the multi-clip selection, so the two never disagree.
void selectClip(Workspace& workspace, const std::string& clipId)
{
    workspace.selectedClipId = clipId;
    workspace.selectedClipIds = { clipId };
}

// An editor counts as open only when the workflow window exists and carries the expected title.
bool editorOpen(const Workspace& workspace, const juce::String& title)
{
    return workspace.workflowWindow != nullptr && workspace.workflowWindow->getName() == title;
}

void closeEditor(Workspace& workspace)
{
    workspace.workflowWindow.reset();
}

// Replaces the whole piano roll selection with the key of one note, built from the note and its
// index in the fixture pattern.
void selectNote(Workspace::PianoRoll& roll, const MidiPattern& pattern, std::size_t index)
{
    roll.selectedKeys = { roll.noteSelectionKey(pattern.notes[index], index) };
}

void pianoContext(Workspace& workspace, const MidiFixture& fixture)
{
    auto& session = workspace.documentSession;
    session.open(fixture.song, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = 0;
    workspace.refresh();
    const Song& song = session.song();
    expect(!song.tracks.empty() && !song.tracks.front().midiClips.empty(),
           "Piano Tools did not open the selected MIDI source's Groove editor.");
    selectClip(workspace, song.tracks.front().midiClips[0].id);
    workspace.refresh();
    workspace.showStartPage(false);
    workspace.setEditorPanel(1);

    auto& roll = *workspace.pianoRoll;
    // Drops selection keys left over from earlier state before the single note is chosen.
    roll.pruneSelection();
    selectNote(roll, fixture.pattern, 0);
    // The song and Undo depth are recorded before any menu runs, then compared after the
    // right-click.
    const Song g = session.song();
    const auto n = session.undoStepCount();

    const auto a1 = findWorkflowMenuAction(workspace.createPianoToolsMenu(), "Groove templates...");
    a1();
    expect(editorOpen(workspace, "MIDI groove templates"),
           "Piano Tools did not open the selected MIDI source's Groove editor.");
    closeEditor(workspace);

    // a2 is captured while note 0 is selected, and note 1 is selected before it runs; it must
    // notice the change and open nothing.
    const auto a2 = findWorkflowMenuAction(workspace.createPianoToolsMenu(), "Groove templates...");
    selectNote(roll, fixture.pattern, 1);
    a2();
    expect(workspace.workflowWindow == nullptr, "An old piano menu retargeted a different note selection.");

    // A real right-click shows its menu, so the headless workspace shows dialogs meanwhile.
    const bool dialogs = workspace.showDialogsWhenHeadless;
    workspace.showDialogsWhenHeadless = true;
    // The click lands at the centre of note 0's bounds; for example, a box at x 100 and width 40
    // gives x 120.
    const auto bounds = roll.noteBounds(fixture.pattern.notes[0]);
    const juce::Point<float> centre(bounds.getX() + bounds.getWidth() * 0.5f,
                                    bounds.getY() + bounds.getHeight() * 0.5f);
    roll.mouseDown(makeSyntheticMouseEvent(roll, centre, centre,
                                           juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
    // dismissAllActiveMenus returns whether any menu was showing, which is the check's only sign
    // that the right-click produced one. The headless flag is restored before the expect, so a
    // failure does not leave dialogs switched on.
    const bool menuShown = juce::PopupMenu::dismissAllActiveMenus();
    workspace.showDialogsWhenHeadless = dialogs;
    expect(menuShown, "Right-click did not open the Piano context menu.");
    // A short dispatch run lets messages queued by the click be handled before the document is
    // compared.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    expect(session.song() == g && session.undoStepCount() == n,
           "Opening the Piano context menu erased a note or created an Undo edit.");

    // a3 is built from the selection the right-click left behind, so an open window shows that
    // selection is usable by Groove.
    const auto a3 = findWorkflowMenuAction(workspace.createPianoToolsMenu(), "Groove templates...");
    a3();
    expect(workspace.workflowWindow != nullptr, "The right-click note selection could not open Groove.");
    closeEditor(workspace);
}

void audioContext(Workspace& workspace, const AudioFixture& fixture)
{
    auto& session = workspace.documentSession;
    session.open(fixture.song, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = fixture.track;
    workspace.refresh();
    selectClip(workspace, fixture.clipA);
    workspace.refresh();
    const auto n = session.undoStepCount();

    // b1 is built for clip A, then clip B is selected before it runs, so it must open nothing.
    const auto b1 = findWorkflowMenuAction(workspace.createClipContextMenu(), "Audio groove templates...");
    selectClip(workspace, fixture.clipB);
    b1();
    expect(workspace.workflowWindow == nullptr, "An old audio context menu retargeted a different clip.");

    selectClip(workspace, fixture.clipA);
    const auto b2 = findWorkflowMenuAction(workspace.createClipContextMenu(), "Audio groove templates...");
    b2();
    expect(editorOpen(workspace, "Audio groove templates"),
           "Audio clip context menu did not open the confirmed audio Groove editor.");
    // Opening the editor is not an edit: the song must still equal the fixture song and the Undo
    // depth must be unchanged.
    expect(session.song() == fixture.song && session.undoStepCount() == n,
           "Opening audio Groove changed the project before Apply.");
    closeEditor(workspace);
}

} // namespace

// Walks the menu and its submenus (the true argument) and returns the action of the first item
// whose text matches. A matching item that is disabled or has no action throws and reports both
// flags, such as enabled=0, action=1, without looking further.
std::function<void()> findWorkflowMenuAction(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.text != text)
            continue;
        if (item.isEnabled && item.action != nullptr)
            return item.action;
        throw std::runtime_error("Workflow menu '" + text.toStdString() +
                                 "' has enabled=" + (item.isEnabled ? "1" : "0") +
                                 ", action=" + (item.action != nullptr ? "1" : "0") + ".");
    }
    // Reached only when no item at any depth carries that text.
    throw std::runtime_error("Required workflow context command is missing: " + text.toStdString());
}

void runContextualWorkflowChecks()
{
    auto workspace = std::make_unique<Workspace>(true);
    // The timer is stopped and the live engine put into its synthetic session before any fixture
    // opens.
    workspace->stopTimer();
    workspace->liveEngine.beginSyntheticSession();
    // Declared after workspace, so the window is destroyed first when the function returns.
    auto window = std::make_unique<WorkflowCheckWindow>("Quillvane contextual workflow checks", *workspace);

    const MidiFixture midi = makeMidiFixture();
    pianoContext(*workspace, midi);
    // The audio fixture is built from the MIDI song, so both scenarios share the same base tracks.
    audioContext(*workspace, makeAudioFixture(midi.song));

    // The engines are shut down explicitly before the window and the workspace are destroyed.
    workspace->liveEngine.disable();
    workspace->engine.unload();
}

} // namespace quillvane::desktop
