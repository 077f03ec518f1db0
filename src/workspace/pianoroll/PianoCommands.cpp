/*
 * Carries out the piano roll's selection commands and its key handling on the focused pattern.
 * Each command except keyPressed starts with pruneSelection so stale keys cannot match, then finds
 * notes by looking up their noteSelectionKey in a set of the selected keys; edits go through
 * change or workspace.edit and are followed by another prune. Copy leaves clipboardNotes
 * zero-based and without ids and sets pastePosition, which duplication moves past its copies.
 * keyPressed maps shortcuts to these commands and hands unhandled keys, and Escape, on to the
 * workspace.
 */
#include "workspace/pianoroll/NoteRules.h"
#include "workspace/pianoroll/PianoRoll.h"

#include "document/edits/NoteDuplication.h"
#include "document/model/Song.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// A base built from a fresh UUID for each duplication, handed to duplicatePatternNotes.
std::string freshNoteIdBase()
{
    return "note-" + juce::Uuid().toString().toStdString();
}

} // namespace

void Workspace::PianoRoll::selectAll()
{
    pruneSelection();
    // The list is rebuilt from scratch with one key per note, in note order.
    selectedKeys.clear();
    if (const MidiPattern* pattern = focusedPattern())
    {
        selectedKeys.reserve(pattern->notes.size());
        for (std::size_t i = 0; i < pattern->notes.size(); ++i)
            selectedKeys.push_back(noteSelectionKey(pattern->notes[i], i));
    }
    repaint();
}

void Workspace::PianoRoll::deleteSelection()
{
    pruneSelection();
    // An empty selection returns before change, so no edit is made.
    const std::unordered_set<std::string> keys(selectedKeys.begin(), selectedKeys.end());
    if (keys.empty())
        return;
    change(
        [&](std::vector<Note>& notes, const MidiPattern&)
        {
            std::vector<Note> kept;
            kept.reserve(notes.size());
            for (std::size_t i = 0; i < notes.size(); ++i)
                if (notes[i].locked || !keys.contains(noteSelectionKey(notes[i], i)))
                    kept.push_back(std::move(notes[i]));
            notes = std::move(kept);
        });
    // Pruning again drops keys that no longer name a note.
    pruneSelection();
    repaint();
}

void Workspace::PianoRoll::copySelection(bool cut)
{
    pruneSelection();
    clipboardNotes.clear();
    clipboardLength = 0;
    const std::unordered_set<std::string> keys(selectedKeys.begin(), selectedKeys.end());
    const MidiPattern* pattern = focusedPattern();
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    std::int64_t latestEnd = 0;
    if (pattern != nullptr && !keys.empty())
    {
        for (std::size_t i = 0; i < pattern->notes.size(); ++i)
        {
            const Note& note = pattern->notes[i];
            // Copy takes locked notes too; cut leaves them out, matching the delete that follows,
            // which keeps them.
            if ((cut && note.locked) || !keys.contains(noteSelectionKey(note, i)))
                continue;
            clipboardNotes.push_back(note);
            earliest = std::min(earliest, note.start);
            latestEnd = std::max(latestEnd, note.start + note.length);
        }
    }
    if (clipboardNotes.empty())
    {
        pastePosition = 0;
        return;
    }
    // For example notes spanning 480 to 960 are shifted to start at 0, clipboardLength is 480 and
    // pastePosition becomes 960, the end of the originals.
    clipboardLength = latestEnd - earliest;
    for (Note& note : clipboardNotes)
    {
        note.start -= earliest;
        // The copies lose id, region and lock, so they no longer name the originals.
        note.id.clear();
        note.regionId.clear();
        note.locked = false;
    }
    pastePosition = latestEnd;
    // Cut deletes only where editing is allowed; the copy happens either way.
    if (cut && workspace.editingAllowed())
        deleteSelection();
}

void Workspace::PianoRoll::duplicateSelection()
{
    pruneSelection();
    const MidiPattern* pattern = focusedPattern();
    const Track* track = workspace.selectedTrack();
    if (!workspace.editingAllowed() || pattern == nullptr || track == nullptr)
        return;
    const std::unordered_set<std::string> keys(selectedKeys.begin(), selectedKeys.end());
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < pattern->notes.size(); ++i)
        if (keys.contains(noteSelectionKey(pattern->notes[i], i)))
            indices.push_back(i);
    if (indices.empty())
        return;

    ClipRef clip { track->id, workspace.selectedClipId };
    // If the selected clip id finds no clip, the track's first MIDI clip is used.
    if (workspace.documentSession.song().findMidiClip(clip) == nullptr && !track->midiClips.empty())
        clip.clipId = track->midiClips.front().id;
    const std::string idBase = freshNoteIdBase();
    // The indices are positions in this revision's note list, so the revision goes with them into
    // the edit.
    const std::uint64_t revision = pattern->revision;
    std::vector<std::string> ids;
    workspace.edit([&](Song& song) { ids = duplicatePatternNotes(song, clip, revision, indices, idBase); });
    // No ids means nothing was duplicated, and the selection is left as it was.
    if (ids.empty())
        return;

    selectedKeys.clear();
    // The copies have ids, so their keys are event keys that outlast later edits.
    for (const std::string& id : ids)
        selectedKeys.push_back("event:" + id);
    pruneSelection();
    if (const MidiPattern* grown = focusedPattern())
    {
        const std::unordered_set<std::string> newIds(ids.begin(), ids.end());
        for (const Note& note : grown->notes)
            if (newIds.contains(note.id))
                pastePosition = std::max(pastePosition, note.start + note.length);
    }
    repaint();
}

std::vector<Note> Workspace::PianoRoll::transformNotes(std::vector<Note> notes, std::int64_t patternLength,
                                                       std::int64_t tickDelta, int pitchDelta,
                                                       std::int64_t lengthDelta, int velocityDelta) const
{
    // The set is built once; the predicate looks up each note's key in it.
    const std::unordered_set<std::string> keys(selectedKeys.begin(), selectedKeys.end());
    return transformSelectedNotes(
        std::move(notes),
        [&](const Note& note, std::size_t index) { return keys.contains(noteSelectionKey(note, index)); },
        patternLength, tickDelta, pitchDelta, lengthDelta, velocityDelta);
}

void Workspace::PianoRoll::transformSelection(std::int64_t tickDelta, int pitchDelta,
                                              std::int64_t lengthDelta, int velocityDelta)
{
    pruneSelection();
    const MidiPattern* pattern = focusedPattern();
    if (pattern == nullptr || selectedKeys.empty())
        return;
    // A change the clamps reduce to nothing (Up at the top key) must not leave an undo step. The
    // result is worked out once: the edit below refuses any other revision of these notes.
    const std::vector<Note> current(pattern->notes.begin(), pattern->notes.end());
    std::vector<Note> transformed =
        transformNotes(current, pattern->length, tickDelta, pitchDelta, lengthDelta, velocityDelta);
    if (transformed == current)
        return;
    change([&](std::vector<Note>& notes, const MidiPattern&) { notes = std::move(transformed); });
    pruneSelection();
    repaint();
}

bool Workspace::PianoRoll::keyPressed(const juce::KeyPress& key)
{
    const juce::ModifierKeys modifiers = key.getModifiers();
    const int code = key.getKeyCode();
    // Lower-cased so upper- and lower-case letters reach the same cases.
    const juce::juce_wchar lower = juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(code));
    if (!modifiers.isAltDown())
    {
        if (modifiers.isCommandDown())
        {
            switch (lower)
            {
                case 'a':
                    selectAll();
                    return true;
                case 'c':
                    copySelection(false);
                    return true;
                case 'x':
                    // The key is consumed even when editing is refused, so it does not reach the
                    // workspace.
                    if (workspace.editingAllowed())
                        copySelection(true);
                    return true;
                case 'v':
                    pasteSelection(pastePosition);
                    return true;
                case 'b':
                case 'd':
                    duplicateSelection();
                    return true;
                default:
                    break;
            }
        }
        else
        {
            // Tool keys act only without Shift and outside a gesture, so the tool cannot switch
            // mid-drag.
            if (!modifiers.isShiftDown() && !gestureActive)
                if (const int tool = pianoToolForKey(lower); tool != 0)
                {
                    workspace.setPianoTool(tool);
                    return true;
                }
            if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
            {
                // Shift moves by an octave instead of a semitone; transformSelection clamps at the
                // keyboard's ends.
                const int step = modifiers.isShiftDown() ? 12 : 1;
                transformSelection(0, code == juce::KeyPress::upKey ? step : -step, 0, 0);
                return true;
            }
        }
    }
    // Reached with any modifiers, Alt and Command included.
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        deleteSelection();
        return true;
    }
    if (code == juce::KeyPress::escapeKey)
    {
        // Escape drops the gesture and the selection but is not consumed, so it also reaches the
        // workspace.
        cancelGesture();
        selectedKeys.clear();
        repaint();
    }
    return workspace.keyPressed(key);
}

} // namespace quillvane::desktop
