// The timeline's clip gestures: a press picks the clip and what the tool does to it, a drag
// only previews, the release commits once (Scissors and Erase act at the press), Esc abandons.

#include "workspace/commands/TimelineTools.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/ClipGestureRules.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/workflow/FadeEdits.h"

#include "audio/clips/AudioClipPlacementEdits.h"
#include "audio/clips/AudioClipSettingEdits.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioClipWindowEdits.h"
#include "audio/tempo/AudioClipEdgeStretch.h"
#include "document/edits/ClipEdits.h"
#include "document/model/Song.h"
#include "document/session/StaleEdit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillvane::desktop
{
namespace
{

// Turns presses, drags, releases and Esc into clip edits on the timeline. mouseDown sends each
// press to one of several handlers: take lanes, track height, the automation overlay, the ruler,
// pattern painting, the context menu or the marquee. If none takes it, mouseDown finds the clip
// under the pointer and calls pressClip, which saves the edit context, the tool and the view
// settings into the gesture fields. mouseDrag only gathers the movement and updates the status
// line. mouseUp calls commitClipGesture, which applies one edit through owner.edit, or through
// owner.editOnWorker for audio kinds 7 and up. Clearing gestureClipId and gestureContext in
// endClipGesture ends a gesture for every later step; the constants name the numbers shared by
// owner.timelineTool and gestureKind.
constexpr int selectTool = 1;
constexpr int resizeKind = 2;
constexpr int fadeKind = 3;
constexpr int splitTool = 4;
constexpr int eraseTool = 5;
constexpr int moveTool = 6;
constexpr int gainKind = 8;
constexpr int stretchKind = 10;

// Returns null for a negative or out-of-range index, so callers can pass the -1 that marks no
// track.
const Track* trackOf(const Song& song, int trackIndex)
{
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size())
        return nullptr;
    return &song.tracks[static_cast<std::size_t>(trackIndex)];
}

// Returns the first clip with a matching id, or null if none matches.
const AudioClip* audioClipOf(const Track& track, const std::string& clipId)
{
    for (const auto& clip : track.audioClips)
        if (clip.id == clipId)
            return &clip;
    return nullptr;
}

// Ctrl and Command both count, so copy and add-to-selection work with either key.
bool ctrlHeld(const juce::ModifierKeys& mods)
{
    return mods.isCtrlDown() || mods.isCommandDown();
}

} // namespace

// Each step's movement is scaled by 0.1 while Alt is held; for example, a 20 px move with Alt adds
// 2 to dragX. Because the scaling applies per event, pressing Alt mid-drag only changes the steps
// that follow.
void Workspace::Timeline::accumulateDrag(const juce::MouseEvent& event)
{
    const double factor = event.mods.isAltDown() ? 0.1 : 1.0;
    dragX += static_cast<double>(event.position.x - lastPoint.x) * factor;
    dragY += static_cast<double>(event.position.y - lastPoint.y) * factor;
    lastPoint = event.position;
}

// A gesture stays valid only while documentSession.isCurrent accepts the context captured at the
// press.
bool Workspace::Timeline::gestureCurrent() const
{
    return gestureContext.has_value() && owner.documentSession.isCurrent(*gestureContext);
}

// The commit is refused if the tool, zoom, visible bars or row height changed after the press,
// because the pixel deltas were measured in the old view.
bool Workspace::Timeline::gestureViewUnchanged() const
{
    return owner.timelineTool == gestureTool && pixelsPerTick == gesturePixelsPerTick &&
           owner.zoomSlider.getValue() == gestureZoom && owner.barsVisible == gestureViewBars &&
           owner.trackHeight == gestureRowHeight;
}

// The raw pixel distance is used here, not dragX, so Alt does not slow a resize. Example: a
// start-edge drag of -40 px at 0.5 px/tick passes -80 ticks to resizedClipEdge, and the clip's end
// stays put.
std::pair<std::int64_t, std::int64_t> Workspace::Timeline::resizePreview() const
{
    const double delta = static_cast<double>(lastPoint.x - pressPoint.x) / static_cast<double>(pixelsPerTick);
    const std::int64_t edge =
        resizedClipEdge(gestureClipStart, gestureClipLength, gestureStartEdge, delta, owner.snapTicks,
                        arrangementEndTick(owner.documentSession.song()));
    return gestureStartEdge ? std::pair { edge, gestureClipStart + gestureClipLength }
                            : std::pair { gestureClipStart, edge };
}

// Only the id and context are cleared; the other gesture fields keep their values until the next
// press overwrites them.
void Workspace::Timeline::endClipGesture()
{
    gestureClipId.clear();
    gestureContext.reset();
}

void Workspace::Timeline::mouseDown(const juce::MouseEvent& event)
{
    // Every press starts from a clean gesture, so state left over from an earlier press cannot be
    // committed by this one.
    endClipGesture();
    gestureClipAudio = false;
    gestureClip.reset();
    gestureKind = 0;
    endMarquee();

    // When the take choices are stale, the rows are rebuilt and the press is dropped.
    if (!takeChoicesCurrent())
    {
        rebuildRows(false);
        return;
    }
    const float x = event.position.x;
    const float y = event.position.y;
    const int y0 = static_cast<int>(y);
    if (y0 >= timelineRulerBand && rowLayout.rowHeight > 0)
    {
        // Example: with a ruler band of 24 and rows 60 px tall, y 150 falls in row (150 - 24) / 60
        // = 2.
        const auto row = static_cast<std::size_t>((y0 - timelineRulerBand) / rowLayout.rowHeight);
        // Presses on take lanes and recording passes belong to the take lanes.
        if (row < rowLayout.rows.size() && (rowLayout.rows[row].isTakeRow() || rowLayout.rows[row].livePass))
        {
            takeLaneMouseDown(event);
            return;
        }
    }
    if (!owner.editingAllowed())
        return;
    owner.editTargetIsTimeline = true;
    grabKeyboardFocus();

    const bool right = event.mods.isRightButtonDown();
    // The track-height drag, the automation overlay and the ruler band are not clip gestures.
    if (const int row = right ? -1 : trackResizeRowAt(x, y); row >= 0)
    {
        pressTrackHeight(event, row);
        return;
    }
    if (automationOverlayBounds().toFloat().contains(x, y))
    {
        pressAutomationOverlay(event);
        return;
    }
    if (y < timelineRulerBand)
    {
        pressRulerBand(event);
        return;
    }
    gestureTrackIndex = rowLayout.trackIndexAt(y0, true);
    const Song& song = owner.documentSession.song();
    const Track* track = trackOf(song, gestureTrackIndex);
    if (track == nullptr || !(pixelsPerTick > 0.0f))
    {
        gestureTrackIndex = -1;
        return;
    }

    // The clip under the press: audio clips first, the last one on top.
    const auto tick = static_cast<std::int64_t>(
        std::trunc(static_cast<double>(static_cast<int>(x)) / static_cast<double>(pixelsPerTick)));
    // The loop does not stop at a match, so a later clip in the list replaces an earlier one; the
    // length comes from audioClipEndTick, not from a stored length.
    for (const auto& clip : track->audioClips)
        if (const std::int64_t end = audioClipEndTick(song, clip); clip.start <= tick && tick < end)
        {
            gestureClipId = clip.id;
            gestureClipStart = clip.start;
            gestureClipLength = end - clip.start;
            gestureClipAudio = true;
        }
    // MIDI clips are searched only when no audio clip covers the tick.
    if (gestureClipId.empty())
        for (const auto& clip : track->midiClips)
            if (clip.start <= tick && tick < clip.start + clip.length)
            {
                gestureClipId = clip.id;
                gestureClipStart = clip.start;
                gestureClipLength = clip.length;
                gestureClipAudio = false;
            }
    std::optional<ClipEdgeHit> edge;
    if (!right)
        edge = clipEdgeAt(x, y);
    // An edge hit from clipEdgeAt (within 6 px) overrides the clip found by tick, so a press just
    // outside a clip can still grab its edge.
    if (edge)
    {
        gestureClipId = edge->clipId;
        gestureClipStart = edge->start;
        gestureClipLength = edge->length;
        gestureClipAudio = edge->audio;
    }

    const int tool = owner.timelineTool;
    // With tool 3 or any tool above Move, a press on a MIDI clip or on empty space is refused,
    // because gestureClipAudio is false in both cases.
    if (!right && (tool == 3 || tool > moveTool) && !gestureClipAudio)
    {
        gestureClipId.clear();
        owner.statusLine.setText("This tool requires an audio clip. Choose Select or Move for MIDI.",
                                 juce::dontSendNotification);
        return;
    }
    // Pattern painting, the right-click menu and the rectangle selection are not clip gestures.
    if (!right && owner.patternPaintMode && gestureClipId.empty() && track->trackKind != 1 &&
        owner.pianoRoll->focusedPattern() != nullptr)
    {
        pressPatternPainting(event);
        return;
    }
    if (right)
    {
        pressClipMenu();
        return;
    }
    // Other tools on empty space still reach pressClip, which returns early once it finds no clip
    // id.
    if (gestureClipId.empty() && (tool == selectTool || tool == moveTool))
    {
        pressMarquee(event);
        return;
    }
    // Passing the edge side makes pressClip treat the press as a resize or stretch.
    pressClip(event, edge.has_value() ? std::optional<bool>(edge->startEdge) : std::nullopt);
}

void Workspace::Timeline::pressClip(const juce::MouseEvent& event, std::optional<bool> edgeStart)
{
    const std::string clipId = gestureClipId;
    const int trackIndex = gestureTrackIndex;
    const auto& mods = event.mods;
    // Shift or Ctrl adds to the current selection instead of replacing it.
    owner.selectTimelineClip(trackIndex, clipId, mods.isShiftDown() || ctrlHeld(mods));
    // Selecting may have rebuilt the rows, which drops a gesture: this one starts now.
    gestureClipId = clipId;
    gestureTrackIndex = trackIndex;

    const int x = static_cast<int>(event.position.x);
    pressPoint = event.position;
    lastPoint = event.position;
    gestureContext = owner.documentSession.captureEditContext({}, false);
    gestureTool = gestureKind = owner.timelineTool;
    gestureCopy = ctrlHeld(mods);
    gesturePixelsPerTick = pixelsPerTick;
    gestureZoom = owner.zoomSlider.getValue();
    gestureViewBars = owner.barsVisible;
    gestureRowHeight = owner.trackHeight;
    // Without an edge hit, the side is whichever half of the clip was pressed. Example: a clip at
    // tick 960, 480 long, at 0.5 px/tick has its midpoint at 1200 ticks, or 600 px; a press at x
    // 590 picks the start edge.
    gestureStartEdge =
        static_cast<double>(gestureClipStart + gestureClipLength / 2) * static_cast<double>(pixelsPerTick) >
        static_cast<double>(x);
    // An edge hit makes the gesture a resize, or a stretch for audio when Alt is held, and never a
    // copy.
    if (edgeStart)
    {
        gestureStartEdge = *edgeStart;
        gestureKind = gestureClipAudio && mods.isAltDown() ? stretchKind : resizeKind;
        gestureCopy = false;
    }
    dragX = 0.0;
    dragY = 0.0;

    const Song& song = owner.documentSession.song();
    const Track* track = trackOf(song, trackIndex);
    if (track == nullptr || clipId.empty())
        return;
    if (gestureClipAudio)
        if (const AudioClip* clip = audioClipOf(*track, clipId))
        {
            // This snapshot of the pressed clip is what the fade commit compares against to detect
            // changes.
            gestureClip = *clip;
            if (gestureTool == selectTool || gestureTool == fadeKind)
            {
                const int rowY = trackRowY(trackIndex);
                // The handle rectangle (rowY + 2, rowHeight - 5) matches the one the hover code
                // uses.
                const auto hit =
                    audioClipFadeHandles(song, *clip, pixelsPerTick, rowY + 2, rowLayout.rowHeight - 5)
                        .hitTest(event.position.x, event.position.y);
                if (hit.hit)
                {
                    gestureKind = fadeKind;
                    gestureStartEdge = hit.fadeIn;
                    // A handle wins over an edge under the same point.
                    gestureClipStart = clip->start;
                    gestureClipLength = audioClipEndTick(song, *clip) - clip->start;
                }
            }
        }

    // Split and Erase act at the press and end the gesture, so the release commits nothing. With
    // Shift or Ctrl held they only change the selection.
    if ((gestureTool == splitTool || gestureTool == eraseTool) && mods.isLeftButtonDown())
    {
        if (!mods.isShiftDown() && !ctrlHeld(mods) && owner.requireSingleTrackClipSelection())
            owner.splitOrEraseClipAt({ track->id, clipId }, static_cast<double>(event.position.x));
        endClipGesture();
    }
}

void Workspace::Timeline::mouseDrag(const juce::MouseEvent& event)
{
    // Marquee and phrase drags are handled before any clip gesture.
    if (dragSelection(event))
        return;
    if (phraseDragging && dragPhrase(event))
        return;
    // Drags of ended or stale gestures are ignored.
    if (gestureClipId.empty() || !gestureCurrent())
        return;
    accumulateDrag(event);
    // A resize stores no edge while dragging; only the status line and a repaint change.
    if (gestureKind == resizeKind)
    {
        owner.statusLine.setText(
            "Resize clip: drag the edge; Esc cancels. Audio extension is limited to its source.",
            juce::dontSendNotification);
        repaint();
    }
    else if (gestureKind == fadeKind && gestureClip)
    {
        const AudioClip preview = previewAudioClip(*gestureClip);
        const double seconds = gestureStartEdge ? preview.fadeInSeconds : preview.fadeOutSeconds;
        const int curve = gestureStartEdge ? preview.fadeInCurve : preview.fadeOutCurve;
        // previewAudioClip's length is shown in milliseconds to three decimals, so 0.25 s reads
        // 250.000.
        owner.statusLine.setText(juce::String(gestureStartEdge ? "Fade in: " : "Fade out: ") +
                                     juce::String(seconds * 1000.0, 3) +
                                     juce::String::fromUTF8(" ms \xc2\xb7 ") + fadeCurveName(curve) +
                                     juce::String::fromUTF8(" \xc2\xb7 Alt: fine adjustment"),
                                 juce::dontSendNotification);
        repaint();
    }
}

void Workspace::Timeline::mouseUp(const juce::MouseEvent& event)
{
    if (releaseSelection(event))
        return;
    if (phraseDragging)
    {
        releasePhrase(event);
        return;
    }
    if (gestureClipId.empty())
    {
        endClipGesture();
        return;
    }
    // The release position is folded into dragX before the commit reads it.
    accumulateDrag(event);
    commitClipGesture(event);
    // The gesture ends even when the commit returned early.
    endClipGesture();
    repaint();
}

void Workspace::Timeline::commitClipGesture(const juce::MouseEvent& event)
{
    const Song& song = owner.documentSession.song();
    const Track* track = trackOf(song, gestureTrackIndex);
    // Nothing is committed if editing is off, the session has moved on, the track is gone or the
    // view changed.
    if (!owner.editingAllowed() || !gestureCurrent() || track == nullptr || !gestureViewUnchanged())
        return;
    const float dx = event.position.x - pressPoint.x;
    const float dy = event.position.y - pressPoint.y;
    // The 4 px threshold counts only vertical motion for a gain drag. Other audio gestures count
    // only horizontal motion, and MIDI clips count either axis because they can change track.
    // Example: dx 3, dy 10 moves a MIDI clip but not an audio clip.
    const bool moved = gestureClipAudio && gestureKind == gainKind
                           ? std::abs(dy) >= 4.0f
                           : std::abs(dx) >= 4.0f || (!gestureClipAudio && std::abs(dy) >= 4.0f);
    // Releasing with the right button held abandons the gesture.
    if (!moved || event.mods.isRightButtonDown())
        return;
    if (owner.clipSelectionSpansTracks())
    {
        owner.statusLine.setText(
            "Select one track's clips to edit them, or right-click the highlighted group to "
            "bounce / combine or export.",
            juce::dontSendNotification);
        return;
    }

    // Pixels become ticks in double precision: single precision loses whole ticks late in a long song.
    const double scale = static_cast<double>(pixelsPerTick);
    const double deltaTicks = static_cast<double>(dx) / scale;
    const std::int64_t newStart =
        snapToGrid(deltaTicks + static_cast<double>(gestureClipStart), owner.snapTicks);
    int target = gestureTrackIndex;
    // Only a MIDI move or copy can land on another track, chosen from the release y.
    if (!gestureClipAudio && gestureKind != resizeKind)
        target = rowLayout.trackIndexAt(static_cast<int>(event.position.y), true);
    if (trackOf(song, target) == nullptr)
        return;
    const bool moveKind = gestureKind == selectTool || gestureKind == moveTool;
    // A Ctrl-drag that ends where it began is dropped, so no duplicate lands on top of the
    // original.
    if (gestureCopy && newStart == gestureClipStart && target == gestureTrackIndex && moveKind)
        return;

    // These values are copied to locals because endClipGesture clears the fields, and the worker
    // lambda captures them by value.
    const std::string clipId = gestureClipId;
    const std::string trackId = track->id;
    const int trackIndex = gestureTrackIndex;
    const int kind = gestureKind;
    const bool startEdge = gestureStartEdge;

    // ticks is rounded from the raw delta. gainDrag negates dragY, so an upward drag gives a
    // positive value, and Alt scales it.
    if (gestureClipAudio && kind >= 7)
    {
        const auto ticks = static_cast<std::int64_t>(std::llround(deltaTicks));
        const double gainDrag = -dragY;
        const AudioClip* pressedClip = audioClipOf(*track, clipId);
        if (pressedClip == nullptr)
            return;
        const std::int64_t oldEdge = startEdge ? pressedClip->start : audioClipEndTick(song, *pressedClip);
        const std::int64_t edge = snapToGrid(static_cast<double>(ticks + oldEdge), owner.snapTicks);
        // The gesture ends before the work is queued, so nothing can commit it a second time.
        endClipGesture();
        owner.editOnWorker(
            "Editing audio clip",
            [trackIndex, clipId, kind, ticks, gainDrag, edge, startEdge](Song& copy)
            {
                // The worker looks up the track and clip again on its copy by index and id, and
                // throws StaleEdit if either is gone.
                if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= copy.tracks.size())
                    throw StaleEdit("The audio track changed.");
                const AudioClip* found =
                    audioClipOf(copy.tracks[static_cast<std::size_t>(trackIndex)], clipId);
                if (found == nullptr)
                    throw StaleEdit("The audio clip changed.");
                const AudioClip clip = *found;
                switch (kind)
                {
                    case 7:
                    {
                        // Targets below tick 1 become 0. The tick offset becomes seconds through
                        // the song's tempo map, then samples: 0.5 s at 48000 Hz slips 24000
                        // samples, and a missing asset gives a rate of 0.
                        const std::int64_t to = clip.start + ticks < 1 ? 0 : clip.start + ticks;
                        const double rate = clip.asset != nullptr ? clip.asset->sampleRate : 0.0;
                        const double seconds = secondsAtTick(copy, to) - secondsAtTick(copy, clip.start);
                        slipAudioClip(copy, trackIndex, clipId, std::llround(seconds * rate));
                        break;
                    }
                    case gainKind:
                        setAudioClipGain(copy, trackIndex, clipId,
                                         static_cast<float>(audioClipGainAfterDrag(clip.gain, gainDrag)));
                        break;
                    case 9:
                    {
                        // Counts the whole clip lengths dragged, with the length floored at 1 and
                        // the count capped at 256. Example: a 960-tick clip dragged 2500 ticks
                        // repeats twice; a leftward drag repeats nothing.
                        const std::int64_t length =
                            std::max<std::int64_t>(audioClipEndTick(copy, clip) - clip.start, 1);
                        const std::int64_t copies = ticks / length;
                        if (copies > 0)
                            repeatAudioClip(copy, trackIndex, clipId,
                                            static_cast<int>(std::min<std::int64_t>(copies, 256)));
                        break;
                    }
                    default:
                        stretchAudioClipEdge(copy, trackIndex, clipId, edge, startEdge);
                        break;
                }
            });
        return;
    }

    // Comparing undo counts after the edit shows whether it took effect; if not, the selection is
    // left alone.
    const std::size_t stepsBefore = owner.documentSession.undoStepCount();
    std::string resultClip = clipId;
    const std::optional<AudioClip> pressed = gestureClip;
    const double pressTick = static_cast<double>(pressPoint.x) / scale;
    // currentTick uses the Alt-scaled dragX while deltaTicks uses raw dx, so only fades get fine
    // adjustment here.
    const double currentTick = (static_cast<double>(pressPoint.x) + dragX) / scale;
    const std::int64_t clipStart = gestureClipStart;
    const std::int64_t clipLength = gestureClipLength;
    const bool copyClip = gestureCopy;
    const bool audio = gestureClipAudio;
    const std::int64_t grid = owner.snapTicks;
    owner.edit(
        [&](Song& copy)
        {
            // The edge is recomputed against the copy's arrangement end; a MIDI trim keeps the
            // side that was not dragged.
            if (kind == resizeKind)
            {
                const std::int64_t newEdge = resizedClipEdge(clipStart, clipLength, startEdge, deltaTicks,
                                                             grid, arrangementEndTick(copy));
                if (audio)
                    trimAudioClipEdge(copy, trackIndex, clipId, newEdge, startEdge);
                else
                    trimMidiClip(copy, { trackId, clipId }, startEdge ? newEdge : clipStart,
                                 startEdge ? clipStart + clipLength : newEdge);
                return;
            }
            if (kind == fadeKind)
            {
                const AudioClip* found =
                    trackIndex < static_cast<int>(copy.tracks.size())
                        ? audioClipOf(copy.tracks[static_cast<std::size_t>(trackIndex)], clipId)
                        : nullptr;
                // The fade applies only if the clip still equals the snapshot taken at the press.
                if (found == nullptr || !pressed || !(*found == *pressed))
                    throw StaleEdit("The audio changed during the fade gesture.");
                const double length = audioClipFadeAfterDrag(copy, *found, startEdge, pressTick, currentTick);
                // Only the dragged fade changes; the other keeps its current length.
                setAudioClipFades(copy, trackIndex, clipId, startEdge ? length : found->fadeInSeconds,
                                  startEdge ? found->fadeOutSeconds : length);
                return;
            }
            if (audio)
            {
                // An audio copy returns a new id, which becomes the selection; a move keeps the
                // old id.
                if (copyClip)
                    resultClip = copyAudioClip(copy, trackIndex, clipId, newStart);
                else
                    moveAudioClip(copy, trackIndex, clipId, newStart);
                return;
            }
            resultClip = moveOrCopyMidiClip(copy, { trackId, clipId }, newStart, copyClip, target).clipId;
        });
    if (owner.documentSession.undoStepCount() == stepsBefore)
        return;
    // The track selection follows a MIDI clip to its target track.
    if (!audio && kind != resizeKind)
        owner.selectedTrackIndex = target;
    owner.selectedClipId = resultClip;
    owner.selectedClipIds = { resultClip };
    owner.refresh();
}

bool Workspace::Timeline::keyPressed(const juce::KeyPress& key)
{
    // Take lanes get the key first.
    if (takeKey(key))
        return true;
    // Esc drops the clip gesture and the marquee, and cancels an automation point drag by
    // resetting the editor's point selection. The key is then passed to owner.keyPressed either
    // way.
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        endClipGesture();
        endMarquee();
        repaint();
        if (automationPointDrag)
        {
            owner.automationEditor->resetPointSelection();
            automationPointDrag = false;
            repaint();
        }
    }
    return owner.keyPressed(key);
}

} // namespace quillvane::desktop
