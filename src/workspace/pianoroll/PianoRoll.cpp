/*
 * Implements the Piano roll note editor: choosing the pattern it edits, committing note edits,
 * keeping the selection and gesture state tied to the context they were made in, and painting
 * rows, grid and notes. Commands go through change(), which copies the focused pattern's notes,
 * lets a callback rewrite them, and commits them as one edit against the revision seen before the
 * edit. Mouse gestures instead work on gesturePreview, a copy taken by beginGesture(), and each
 * step checks gestureIsCurrent(), so a change of pattern, document, zoom, row height, tool or view
 * generation drops the gesture. pruneSelection() runs around commands to drop keys that no longer
 * match.
 */
#include "workspace/pianoroll/PianoRoll.h"

#include "workspace/pianoroll/NoteRules.h"
#include "workspace/timeline/Timeline.h"

#include "document/edits/ClipEdits.h"
#include "document/generators/MusicalScales.h"
#include "document/model/Song.h"
#include "engine/live/LiveCaptureSnapshot.h"
#include "shell/Palette.h"

#include <algorithm>
#include <array>
#include <exception>
#include <span>
#include <unordered_set>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// A fresh Uuid per call gives each new note a distinct id; paste and double-click select their new
// notes by these ids.
std::string newNoteId()
{
    return "note-" + juce::Uuid().toString().toStdString();
}

constexpr std::int64_t ticksPerBeat = 960;
// Above this many notes in view the roll and the lane draw plainly.
constexpr std::size_t denseNoteCount = 2'000;

// The colours of notes by the selected track's index; locked notes are grey-blue whatever the
// track.
constexpr std::array<std::uint32_t, 8> trackNoteColours { 0xFFD8A164, 0xFFD57F72, 0xFFB6A16B, 0xFFB390D5,
                                                          0xFF6F91D5, 0xFF72BAA9, 0xFFD382A0, 0xFF83B5C4 };
constexpr std::uint32_t lockedNoteColour = 0xFF79899D;

// Classes 1, 3, 6, 8 and 10 of pitch % 12 are the black keys; paint passes pitches 0..127, so the
// remainder is never negative there.
bool isBlackKey(int pitch)
{
    switch (pitch % 12)
    {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}

juce::Colour paletteRole(int role)
{
    // OR-ing in 0xFF000000 sets the alpha byte, so the colour is opaque whatever paletteColour
    // leaves in it.
    return juce::Colour(0xFF000000u | paletteColour(role));
}

} // namespace

Workspace::PianoRoll::PianoRoll(Workspace& owner)
    : workspace(owner)
{
    setName("Piano roll: Select drags a selection box. Shift-click adds or removes notes. Drag selected "
            "notes to move, or their right edges to resize. Ctrl+A selects all; Ctrl+C/X/V copies, cuts, "
            "and pastes; Delete removes unlocked selected notes.");
    // Needed for keyPressed to receive the shortcuts.
    setWantsKeyboardFocus(true);
}

std::optional<Workspace::PianoRoll::LiveRecordingPreview> Workspace::PianoRoll::liveRecordingPreview() const
{
    const Track* track = workspace.selectedTrack();
    if (track == nullptr || workspace.timeline == nullptr)
        return std::nullopt;
    // Recording means either a track recording in progress or the live engine's MIDI take.
    const bool recording = workspace.trackRecording != nullptr || workspace.liveEngine.isMidiTakeActive();
    const LiveCaptureSnapshot& capture = workspace.timeline->liveCapture;
    // Outside recording, or with a snapshot that fails liveCaptureValid, there is no preview and
    // the pattern is drawn.
    if (!recording || !liveCaptureValid(capture))
        return std::nullopt;
    const TrackCaptureSnapshot* latest = nullptr;
    // The capture may hold several passes for one track; the highest passIndex wins, and on a tie
    // the first one found stays.
    for (const TrackCaptureSnapshot& pass : capture.tracks)
        if (pass.trackId == track->id && (latest == nullptr || pass.passIndex > latest->passIndex))
            latest = &pass;
    if (latest == nullptr)
        return std::nullopt;
    return LiveRecordingPreview { latest->startTick, latest->endTick, latest->notes, latest->heldPitches };
}

const MidiPattern* Workspace::PianoRoll::focusedPattern() const
{
    const Track* track = workspace.selectedTrack();
    // Only trackKind 0 yields a pattern here; any other kind returns null.
    if (track == nullptr || track->trackKind != 0 || track->midiClips.empty())
        return nullptr;
    const auto& clips = track->midiClips;
    // The last clip of that id, should a damaged file hold two.
    const auto named =
        std::find_if(clips.rbegin(), clips.rend(),
                     [&](const MidiClip& clip) { return clip.id == workspace.selectedClipId; });
    // With no clip of the selected id, the first clip is used, so a stale selectedClipId still
    // shows a pattern.
    const MidiClip& clip = named != clips.rend() ? *named : clips.front();
    return workspace.documentSession.song().findPattern(clip.patternId);
}

void Workspace::PianoRoll::change(const std::function<void(std::vector<Note>&, const MidiPattern&)>& fn)
{
    const MidiPattern* pattern = focusedPattern();
    if (pattern == nullptr)
        return;
    // Copied out so the edit callback looks the pattern up again by id in the song it is given,
    // and commits against the revision seen here.
    const std::string patternId = pattern->id;
    const std::uint64_t revision = pattern->revision;
    workspace.edit(
        [&](Song& song)
        {
            const MidiPattern* found = song.findPattern(patternId);
            // If the pattern is gone from the song being edited, nothing is written.
            if (found == nullptr)
                return;
            std::vector<Note> notes(found->notes.begin(), found->notes.end());
            fn(notes, *found);
            // Controllers pass through unchanged, so a note edit keeps the pattern's controller
            // events.
            std::vector<ControllerEvent> controllers(found->controllers.begin(), found->controllers.end());
            replacePatternContent(song, patternId, revision, std::move(notes), std::move(controllers), -1);
        });
}

bool Workspace::PianoRoll::pasteSelection(std::int64_t tick)
{
    // Pruning first resets pastePosition if the selection context changed.
    pruneSelection();
    const MidiPattern* pattern = focusedPattern();
    // A clipboard longer than the pattern fits nowhere, so nothing is pasted.
    if (pattern == nullptr || clipboardNotes.empty() || pattern->length < clipboardLength)
        return false;
    // Clamped so the whole clipboard span lies inside the pattern: with length 3840 and a 960-tick
    // clipboard, tick 3500 becomes 2880.
    const std::int64_t offset = std::clamp<std::int64_t>(tick, 0, pattern->length - clipboardLength);
    std::vector<std::string> ids;
    ids.reserve(clipboardNotes.size());
    // The ids are made before the edit so the same ids can become selection keys afterwards.
    for (std::size_t i = 0; i < clipboardNotes.size(); ++i)
        ids.push_back(newNoteId());
    const std::vector<Note> clipboard = clipboardNotes;
    change([&](std::vector<Note>& notes, const MidiPattern&)
           { pasteClipboardNotes(notes, clipboard, offset, ids); });
    selectedKeys.clear();
    // The pasted notes are selected by their new ids; the prune below drops keys without a
    // matching note, so the result is false when nothing landed.
    for (const std::string& id : ids)
        selectedKeys.push_back("event:" + id);
    // The next Ctrl+V goes right after the pasted block: offset 2880 plus length 960 gives 3840.
    pastePosition = offset + clipboardLength;
    pruneSelection();
    repaint();
    return !selectedKeys.empty();
}

std::string Workspace::PianoRoll::noteSelectionKey(const Note& note, std::size_t index) const
{
    // Keys depend on selectionRevision as well as the note and index, so they match only keys
    // built under the same revision.
    return desktop::noteSelectionKey(note, index, selectionRevision);
}

void Workspace::PianoRoll::pruneSelection()
{
    const Track* track = workspace.selectedTrack();
    // selectedKeys is moved out into the NoteSelection and moved back after pruning; the other
    // fields are copied in and moved back.
    NoteSelection selection { std::move(selectedKeys), selectionPatternId, selectionTrackId,
                              selectionDocumentIdentity, selectionRevision };
    const bool reset =
        pruneNoteSelection(selection, focusedPattern(), track != nullptr ? track->id : std::string(),
                           workspace.documentSession.identity());
    selectedKeys = std::move(selection.keys);
    selectionPatternId = std::move(selection.patternId);
    selectionTrackId = std::move(selection.trackId);
    selectionDocumentIdentity = selection.sessionIdentity;
    selectionRevision = selection.revision;
    // After a reset, the gesture and paste position belong to the old context, so both are
    // dropped.
    if (reset)
    {
        cancelGesture();
        pastePosition = 0;
    }
    // Even without a reset, a gesture whose pattern, document or view has moved on is cancelled.
    if (gestureActive && !gestureIsCurrent())
        cancelGesture();
}

bool Workspace::PianoRoll::isNoteSelected(const Note& note, std::size_t index) const
{
    const std::string key = noteSelectionKey(note, index);
    // A linear search over the keys; paint uses selectedKeySet instead.
    return std::find(selectedKeys.begin(), selectedKeys.end(), key) != selectedKeys.end();
}

const std::unordered_set<std::string>& Workspace::PianoRoll::selectedKeySet() const
{
    // The cache is keyed on a full copy of the key list: one vector comparison per call instead of
    // rehashing every key.
    if (hashedKeys != selectedKeys)
    {
        hashedKeys = selectedKeys;
        hashedKeySet = std::unordered_set<std::string>(selectedKeys.begin(), selectedKeys.end());
    }
    return hashedKeySet;
}

bool Workspace::PianoRoll::hasCurrentSelection() const
{
    const MidiPattern* pattern = focusedPattern();
    const Track* track = workspace.selectedTrack();
    return pattern != nullptr && track != nullptr && pattern->id == selectionPatternId &&
           pattern->revision == selectionRevision && track->id == selectionTrackId &&
           workspace.documentSession.identity() == selectionDocumentIdentity;
}

bool Workspace::PianoRoll::gestureIsCurrent() const
{
    const MidiPattern* pattern = focusedPattern();
    const Track* track = workspace.selectedTrack();
    // Zoom, row height, tool and view generation must match too, since the preview's geometry was
    // computed in that view.
    return pattern != nullptr && track != nullptr && pattern->id == gesturePatternId &&
           pattern->revision == gestureRevision && track->id == gestureTrackId &&
           workspace.documentSession.identity() == gestureDocumentIdentity &&
           pixelsPerTick == gesturePixelsPerTick && rowHeight() == gestureRowHeight &&
           workspace.pianoTool == gestureTool && workspace.pianoViewGeneration == gestureViewGeneration;
}

void Workspace::PianoRoll::cancelGesture()
{
    boxSelecting = false;
    gestureActive = false;
    painting = false;
    resizing = false;
    copying = false;
    erasing = false;
    drawingNewNote = false;
    // Clearing the working lists, then repainting, makes paint fall back to the committed notes.
    gestureOriginal.clear();
    gesturePreview.clear();
    repaint();
}

bool Workspace::PianoRoll::beginGesture()
{
    const MidiPattern* pattern = focusedPattern();
    const Track* track = workspace.selectedTrack();
    if (pattern == nullptr || track == nullptr)
        return false;
    gesturePatternId = pattern->id;
    gestureRevision = pattern->revision;
    gestureTrackId = track->id;
    gestureDocumentIdentity = workspace.documentSession.identity();
    gesturePixelsPerTick = pixelsPerTick;
    gestureRowHeight = rowHeight();
    gestureTool = workspace.pianoTool;
    gestureViewGeneration = workspace.pianoViewGeneration;
    // gestureOriginal keeps the notes as they were; gesturePreview is what the steps change and
    // what paint draws.
    gestureOriginal.assign(pattern->notes.begin(), pattern->notes.end());
    gesturePreview = gestureOriginal;
    gestureActive = true;
    return true;
}

void Workspace::PianoRoll::beginErase(juce::Point<float> point)
{
    // A new press ends any gesture; pruning stores the context the erase steps check.
    cancelGesture();
    pruneSelection();
    selectedKeys.clear();
    if (!beginGesture())
        return;
    erasing = true;
    lastErasePoint = point;
    // The press point is erased as a zero-length segment from itself, since lastErasePoint equals
    // point.
    eraseStep(point);
}

void Workspace::PianoRoll::eraseStep(juce::Point<float> point)
{
    eraseAlong(lastErasePoint, point);
}

void Workspace::PianoRoll::eraseAlong(juce::Point<float> from, juce::Point<float> to)
{
    if (!erasing)
        return;
    // A stale gesture ends at the first step after its context moves.
    if (!gestureIsCurrent())
    {
        cancelGesture();
        return;
    }
    const bool changed = eraseAlongSegment(gesturePreview, from, to, pixelsPerTick, rowHeight());
    // The next step continues from here, so a fast drag erases along its whole path rather than at
    // sampled points.
    lastErasePoint = to;
    if (changed)
        repaint();
}

void Workspace::PianoRoll::addDoubleClickedNote(int x, int y)
{
    if (!workspace.editingAllowed())
        return;
    const MidiPattern* pattern = focusedPattern();
    if (pattern == nullptr)
        return;
    const juce::Point<float> point(static_cast<float>(x), static_cast<float>(y));
    // A double-click on any committed note adds nothing.
    for (const Note& note : pattern->notes)
        if (noteBounds(note).contains(point))
            return;
    // Captures scale, row height, snap, note length and velocity at the click, so the edit is
    // computed in the view that was clicked.
    NewNoteClick click { x,
                         y,
                         pixelsPerTick,
                         rowHeight(),
                         workspace.snapTicks,
                         workspace.noteLengthTicks,
                         workspace.newNoteVelocity,
                         newNoteId() };
    change([&](std::vector<Note>& notes, const MidiPattern& target)
           { addNoteAtClick(notes, target, click); });
    // The new note alone is selected; the prune drops the key if addNoteAtClick added nothing.
    selectedKeys = { "event:" + click.id };
    pruneSelection();
    repaint();
}

void Workspace::PianoRoll::paint(juce::Graphics& g)
{
    const int row = rowHeight();
    const int width = getWidth();
    const auto visible = g.getClipBounds();
    g.fillAll(juce::Colour(0xFF191919));

    const Song& song = workspace.documentSession.song();
    std::int32_t scaleId = -1;
    // A throw from effectiveScaleId must not escape paint; -1 turns the highlight off.
    try
    {
        scaleId = effectiveScaleId(song.settings);
    }
    catch (const std::exception&)
    {
        scaleId = -1; // an unknown scale tints nothing
    }
    const bool highlight = workspace.highlightKeyToggle.getToggleState() && scaleId >= 0;
    // The double modulo keeps the pitch class in 0..11 for negative keys: key -1 gives ((-1 % 12)
    // + 12) % 12 = 11.
    const int keyClass = ((song.settings.key % 12) + 12) % 12;
    for (int pitch = 0; pitch <= 127; ++pitch)
    {
        // Pitch 127 is the top row, and row tops grow downward by the row height.
        const int top = row * (127 - pitch);
        // Rows wholly outside the clip region are skipped; a row touching its edge is still drawn.
        if (top > visible.getBottom() || top + row < visible.getY())
            continue;
        // One pixel short of the row, which leaves a line of the background fill between rows.
        const juce::Rectangle<int> rowArea(0, top, width, std::max(row - 1, 0));
        g.setColour(juce::Colour(isBlackKey(pitch) ? 0xFF191919 : 0xFF242426));
        g.fillRect(rowArea);
        if (highlight && isPitchInScale(pitch, song.settings.key, scaleId))
        {
            // The key's own pitch class gets a different palette role from the other scale notes.
            g.setColour(paletteRole(pitch % 12 == keyClass ? 16 : 15));
            g.fillRect(rowArea);
        }
        // A faint line at pitch class 0 marks each octave.
        if (pitch % 12 == 0)
        {
            g.setColour(juce::Colour(0xFF806C42).withAlpha(0.28f));
            g.drawHorizontalLine(top, 0.0f, static_cast<float>(width));
        }
    }

    const MidiPattern* pattern = focusedPattern();
    const auto live = liveRecordingPreview();
    // With neither a pattern nor a live take, only the hint is drawn; past this point, pattern is
    // non-null whenever live is empty.
    if (pattern == nullptr && !live.has_value())
    {
        g.setColour(juce::Colour(0xFFE5E3DF));
        g.setFont(juce::Font(14.0f));
        g.drawText("Double-click the arrangement to add a MIDI pattern", visible.withHeight(50),
                   juce::Justification::centred, true);
        return;
    }

    // The grid: bar lines by the meter at the song's start, quarters brighter than the snap steps.
    std::int64_t barLength = 3'840;
    if (!song.meters.empty())
    {
        const MeterPoint& meter = song.meters.front();
        // The bar length comes from the first meter: 3/4 gives 3 × 3840 / 4 = 2880 ticks; a
        // denominator of 0 or below counts as 1.
        barLength = static_cast<std::int64_t>(meter.numerator) * 3'840 / std::max(meter.denominator, 1);
    }
    // A snap under 1 tick is raised to 1 so the loop always advances.
    const std::int64_t grid = std::max<std::int64_t>(workspace.snapTicks, 1);
    std::int64_t viewLength = pattern != nullptr ? pattern->length : 15'360;
    // While recording, the take's span, at least 15360 ticks, replaces the pattern length.
    if (live.has_value())
        viewLength = std::max<std::int64_t>(15'360, live->end - live->start);
    const float scale = pixelsPerTick;
    if (scale > 0.0f)
    {
        // Starts at the grid line at or left of the clip's left edge: x 1000 at 0.05 px/tick is
        // tick 20000, rounded down to 19200 on a 960 grid.
        const auto firstTick =
            static_cast<std::int64_t>(static_cast<float>(visible.getX()) / scale) / grid * grid;
        for (std::int64_t tick = firstTick; tick < viewLength; tick += grid)
        {
            const int x = static_cast<int>(static_cast<float>(tick) * scale);
            // Lines past the clip's right edge end the loop.
            if (x > visible.getRight())
                break;
            if (barLength > 0 && tick % barLength == 0)
                g.setColour(paletteRole(palette::outline).withAlpha(0.55f));
            else
                g.setColour(juce::Colour(0xFF3D3B3E).withAlpha(tick % ticksPerBeat == 0 ? 0.9f : 0.35f));
            g.drawVerticalLine(x, 0.0f, static_cast<float>(getHeight()));
        }
    }

    // A track index below 0 uses the first colour, and indexes wrap around the eight colours.
    const auto trackColour =
        juce::Colour(trackNoteColours[static_cast<std::size_t>(std::max(workspace.selectedTrackIndex, 0)) %
                                      trackNoteColours.size()]);
    const auto& selectedSet = selectedKeySet();
    const auto selected = [&](const Note& note, std::size_t index)
    { return !selectedSet.empty() && selectedSet.contains(noteSelectionKey(note, index)); };
    // A dense view (thousands of notes in sight) draws plain rectangles: rounded outlines would
    // cost far more than a frame and could not be told apart at that density anyway.
    const auto countInView = [&](std::span<const Note> notes)
    {
        std::size_t count = 0;
        for (const Note& note : notes)
            if (noteBounds(note).toNearestInt().intersects(visible))
                ++count;
        return count;
    };
    const auto drawNotes = [&](std::span<const Note> notes, bool showSelection)
    {
        // The count runs over the whole list before drawing tests each note again, so choosing the
        // plain style costs one extra pass.
        const bool dense = countInView(notes) > denseNoteCount;
        for (std::size_t i = 0; i < notes.size(); ++i)
        {
            const Note& note = notes[i];
            const auto bounds = noteBounds(note);
            // Two extra pixels keep outlines that reach past a note's bounds from being skipped at
            // the clip edges.
            if (!bounds.toNearestInt().intersects(visible.expanded(2)))
                continue;
            const juce::Colour base = note.locked ? juce::Colour(lockedNoteColour) : trackColour;
            const bool isSelected = showSelection && selected(note, i);
            // Alpha grows with velocity: 0.45 at velocity 0, and 127 / 254 + 0.45 = 0.95 at 127,
            // capped at 1.
            g.setColour(base.withAlpha(std::min(1.0f, static_cast<float>(note.velocity) / 254.0f + 0.45f)));
            if (dense)
            {
                g.fillRect(bounds);
                if (isSelected)
                {
                    g.setColour(juce::Colour(0xFFE5E3DF));
                    g.drawRect(bounds, 1.0f);
                }
                continue;
            }
            g.fillRoundedRectangle(bounds, 3.0f);
            const auto outline = bounds.reduced(0.5f);
            // Each channel of the base colour divided by 1.55 gives a darker edge of the same hue.
            g.setColour(juce::Colour::fromFloatRGBA(base.getFloatRed() / 1.55f, base.getFloatGreen() / 1.55f,
                                                    base.getFloatBlue() / 1.55f, 1.0f));
            // Kept at 0 or more, since reducing by 0.5 makes the width negative for a note under
            // one pixel wide.
            g.drawRoundedRectangle(outline.withWidth(std::max(outline.getWidth(), 0.0f)), 3.0f, 1.0f);
            if (isSelected)
            {
                g.setColour(juce::Colour(0xFFE5E3DF));
                g.drawRoundedRectangle(bounds.expanded(0.5f), 3.0f, 1.5f);
            }
        }
    };
    // A live take takes precedence over the gesture preview, and the preview over the pattern;
    // live notes are shifted so the take's start draws at x 0 and are shown without selection.
    if (live.has_value())
    {
        std::vector<Note> shifted = live->notes;
        for (Note& note : shifted)
            note.start -= live->start;
        drawNotes(shifted, false);
    }
    else if (gestureActive)
        drawNotes(gesturePreview, true);
    else
        drawNotes({ pattern->notes.data(), pattern->notes.size() }, true);

    // Drawn last, over the notes.
    if (boxSelecting)
    {
        g.setColour(juce::Colour(0xFFB73B52).withAlpha(0.15f));
        g.fillRect(selectionBox);
        g.setColour(juce::Colour(0xFFE5E3DF));
        g.drawRect(selectionBox, 1.0f);
    }
}

int Workspace::PianoRoll::rowHeight() const noexcept
{
    const bool recording = workspace.trackRecording != nullptr || workspace.liveEngine.isMidiTakeActive();
    // Depends on the recording state as well as the setting and viewport height, which is why
    // gestureIsCurrent compares it.
    return pianoRollRowHeight(workspace.pianoRowHeight, workspace.pianoViewport.getHeight(), recording);
}

juce::Rectangle<float> Workspace::PianoRoll::noteBounds(const Note& note) const
{
    return noteRectangle(note, pixelsPerTick, rowHeight());
}

} // namespace quillvane::desktop
