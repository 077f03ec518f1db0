// The timeline presses that are not clip gestures: the rectangle selection, the Clip menu on a
// right-click, pattern painting and the double-click that creates a pattern, seeking in the
// ruler band, dragging the rows' height and editing automation points in the overlay.
//
// A rectangle only selects: it remembers the document, the scale, the row height and the tool it
// began with, and a release after any of them changed selects nothing and says nothing. Pixels
// become ticks in double precision: a float loses whole ticks late in a long song.

#include "workspace/commands/TimelineTools.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/timeline/TimelineRows.h"

#include "audio/clips/AudioClipTime.h"
#include "document/edits/ClipEdits.h"
#include "document/model/Song.h"
#include "document/patterns/PatternEdits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// There are 240 ticks per sixteenth note.
constexpr std::int64_t sixteenth = 240;
// This is 64 sixteenths, four bars of 16 sixteenths each, and the longest pattern a double-click
// creates.
constexpr std::int64_t fourBars = 15'360;

bool ctrlHeld(const juce::ModifierKeys& mods)
{
    // The Command key counts as Ctrl, so the same gesture works on macOS.
    return mods.isCtrlDown() || mods.isCommandDown();
}

const Track* trackOf(const Song& song, int trackIndex)
{
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size())
        return nullptr;
    return &song.tracks[static_cast<std::size_t>(trackIndex)];
}

// The tick of a timeline x on the sixteenth-note grid, whatever grid the Workspace snaps to.
std::int64_t sixteenthAt(double x, float pixelsPerTick)
{
    // Pixels are turned into ticks and then rounded to the nearest sixteenth, with negatives
    // clamped to 0. For example, x = 50 at 0.1 px per tick gives 500 ticks, which is about 2.08
    // sixteenths, rounded to 2, giving tick 480.
    const double steps = std::round(x / static_cast<double>(pixelsPerTick) / static_cast<double>(sixteenth));
    return std::max<std::int64_t>(static_cast<std::int64_t>(steps) * sixteenth, 0);
}

} // namespace

// ---- Presses

void Workspace::Timeline::pressTrackHeight(const juce::MouseEvent& event, int row)
{
    // This flag routes the following drags and the release to the height code before any other
    // gesture.
    heightDragActive = true;
    owner.beginTrackHeightDrag(row, event.getScreenY());
}

void Workspace::Timeline::pressAutomationOverlay(const juce::MouseEvent& event)
{
    AutomationEditor& editor = *owner.automationEditor;
    // Lanes are refreshed before the geometry is read, so the plot matches the current lanes.
    editor.refreshLanes();
    const AutomationPlotGeometry geometry = automationPlotGeometry();
    const Track* track = owner.selectedTrack();
    if (editor.selectedLane() != nullptr && track != nullptr && geometry.usable() &&
        geometry.contains(event.position.x, event.position.y))
    {
        owner.attempt(
            [&] { editor.beginPointGesture(event.position, event.mods.isRightButtonDown(), geometry); });
        // The scale, row height, track and plot are remembered so that automationDragCurrent can
        // drop the drag if any of them changes.
        automationPointDrag = editor.dragging;
        automationPixelsPerTick = pixelsPerTick;
        automationRowHeight = owner.trackHeight;
        automationTrackId = track->id;
        automationPlot = { geometry.x, geometry.y, geometry.width, geometry.height };
        repaint();
        return;
    }
    // The heading, or no lane to edit: the Automation panel has the lane controls.
    owner.showStartPage(false);
    owner.setEditorPanel(6);
}

void Workspace::Timeline::pressRulerBand(const juce::MouseEvent& event)
{
    // A zero, negative or NaN scale is ignored, since sixteenthAt divides by it.
    if (!(pixelsPerTick > 0.0f))
        return;
    const double x = static_cast<double>(event.position.x);
    owner.attempt(
        [this, x]
        {
            owner.setPatternPlayback(false);
            owner.prepareTransport();
            const Song& song = owner.documentSession.song();
            // A seek never goes past the arrangement's end.
            const std::int64_t tick = std::min(sixteenthAt(x, pixelsPerTick), arrangementEndTick(song));
            owner.engine.seek(secondsAtTick(song, tick));
        });
}

void Workspace::Timeline::pressPatternPainting(const juce::MouseEvent& event)
{
    const double x = static_cast<double>(event.position.x);
    // The bounds check uses the Workspace's snap grid, but paintPatternAt still receives the raw
    // x.
    const std::int64_t tick = snapToGrid(x / static_cast<double>(pixelsPerTick), owner.snapTicks);
    if (tick < arrangementEndTick(owner.documentSession.song()))
        owner.paintPatternAt(gestureTrackIndex, x);
    else
        owner.statusLine.setText(
            "Use +8 bars to extend the song before painting a pattern in the empty workspace.",
            juce::dontSendNotification);
}

void Workspace::Timeline::pressClipMenu()
{
    const Track* track = trackOf(owner.documentSession.song(), gestureTrackIndex);
    if (track == nullptr)
        return;
    const auto selection = owner.selectedTimelineClips();
    if (!gestureClipId.empty())
    {
        // A clip outside the selection becomes the selection; one inside keeps the whole
        // selection, across tracks too, for the menu's bounce, combine and export.
        const TimelineClipRef pressed { track->id, gestureClipId };
        if (std::find(selection.begin(), selection.end(), pressed) == selection.end())
            owner.selectTimelineClip(gestureTrackIndex, gestureClipId, false);
    }
    else if (selection.empty())
        owner.selectTrack(gestureTrackIndex);
    gestureClipId.clear();
    owner.showClipContextMenu(true);
}

void Workspace::Timeline::pressMarquee(const juce::MouseEvent& event)
{
    marqueeActive = true;
    marqueeStart = marqueeEnd = event.position;
    // The press remembers the document, scale, row height and tool, so a release after any change
    // is ignored.
    marqueeContext = owner.documentSession.captureEditContext({}, false);
    marqueePixelsPerTick = pixelsPerTick;
    marqueeRowHeight = owner.trackHeight;
    marqueeTool = owner.timelineTool;
    marqueeBase.clear();
    if (event.mods.isShiftDown() || ctrlHeld(event.mods))
        marqueeBase = owner.selectedTimelineClips();
    repaint();
}

// ---- Drags and releases

bool Workspace::Timeline::dragSelection(const juce::MouseEvent& event)
{
    // Height drag, rectangle and automation drag are checked in that order. A false result leaves
    // the event to the clip gestures.
    if (heightDragActive)
    {
        owner.dragTrackHeight(event.getScreenY());
        return true;
    }
    if (marqueeActive)
    {
        // A rectangle that went stale is ended mid-drag, so the release later finds it inactive
        // and selects nothing.
        if (marqueeCurrent())
            marqueeEnd = event.position;
        else
            endMarquee();
        repaint();
        return true;
    }
    if (automationPointDrag)
    {
        if (automationDragCurrent())
            owner.attempt([&] { owner.automationEditor->dragPoint(event.position); });
        else
        {
            owner.automationEditor->resetPointSelection();
            automationPointDrag = false;
        }
        repaint();
        return true;
    }
    return false;
}

bool Workspace::Timeline::releaseSelection(const juce::MouseEvent& event)
{
    if (heightDragActive)
    {
        heightDragActive = false;
        owner.trackResizing = false;
        return true;
    }
    if (marqueeActive)
    {
        const bool counts = marqueeCurrent() && owner.editingAllowed();
        // The base is moved out before endMarquee clears it.
        std::vector<TimelineClipRef> refs = std::move(marqueeBase);
        endMarquee();
        if (counts)
        {
            const juce::Rectangle<float> area(marqueeStart, event.position);
            // A rectangle no more than 3 px in both directions counts as a click and catches no
            // clips. For example, a 2 × 2 rectangle catches nothing.
            if (area.getWidth() > 3.0f || area.getHeight() > 3.0f)
            {
                auto caught = clipsInRectangle(area);
                refs.insert(refs.end(), std::make_move_iterator(caught.begin()),
                            std::make_move_iterator(caught.end()));
            }
            // When nothing is caught and no base was kept, the pressed track is selected and the
            // clip selection becomes empty.
            if (refs.empty())
                owner.selectTrack(gestureTrackIndex);
            owner.setTimelineClipSelection(std::move(refs), {});
        }
        repaint();
        return true;
    }
    if (automationPointDrag)
    {
        automationPointDrag = false;
        // A current drag ends through the editor's mouseUp; a stale one only drops its point
        // selection.
        if (automationDragCurrent())
            owner.automationEditor->mouseUp(event);
        else
            owner.automationEditor->resetPointSelection();
        repaint();
        return true;
    }
    return false;
}

// ---- The rectangle

bool Workspace::Timeline::marqueeCurrent() const
{
    // All five must still match the values from the press.
    return marqueeContext.has_value() && owner.documentSession.isCurrent(*marqueeContext) &&
           pixelsPerTick == marqueePixelsPerTick && owner.trackHeight == marqueeRowHeight &&
           owner.timelineTool == marqueeTool;
}

void Workspace::Timeline::endMarquee()
{
    if (marqueeActive)
        repaint();
    marqueeActive = false;
    marqueeContext.reset();
    marqueeBase.clear();
}

std::vector<Workspace::TimelineClipRef>
Workspace::Timeline::clipsInRectangle(juce::Rectangle<float> area) const
{
    std::vector<TimelineClipRef> caught;
    const Song& song = owner.documentSession.song();
    if (!(pixelsPerTick > 0.0f) || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return caught;

    // Each track's own row, found in one pass: a track in a collapsed folder has none.
    std::vector<int> rowTops(song.tracks.size(), -1);
    // The first track-own row of each track is used. For example, row 3 with height 48 gives a top
    // of 172.
    for (std::size_t row = 0; row < rowLayout.rows.size(); ++row)
        if (const auto& candidate = rowLayout.rows[row];
            candidate.isTrackRow() && candidate.trackIndex >= 0 &&
            static_cast<std::size_t>(candidate.trackIndex) < rowTops.size() &&
            rowTops[static_cast<std::size_t>(candidate.trackIndex)] < 0)
            rowTops[static_cast<std::size_t>(candidate.trackIndex)] =
                static_cast<int>(row) * rowLayout.rowHeight + timelineRulerBand;

    // The clip boxes as the timeline draws them, met as JUCE rectangles meet: overlapping with
    // area, edges that only touch do not count.
    const double scale = static_cast<double>(pixelsPerTick);
    const double left = static_cast<double>(area.getX());
    const double right = static_cast<double>(area.getRight());
    // Each clip box starts 2 px below its row's top and is rowHeight - 5 tall.
    const double boxHeight = static_cast<double>(rowLayout.rowHeight - 5);
    const auto meets = [&](std::int64_t start, std::int64_t length)
    {
        // The box starts 1 px after the clip's start and is at least 8 px wide. For example, at
        // 0.1 px per tick, start 960 and length 40 give x 97 and width max(2, 8) = 8.
        const double x = static_cast<double>(start) * scale + 1.0;
        const double width = std::max(static_cast<double>(length) * scale - 2.0, 8.0);
        // The comparisons are strict, so boxes that only touch the rectangle are not caught.
        return x < right && left < x + width;
    };
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
    {
        const int top = rowTops[i];
        if (top < 0 || !(boxHeight > 0.0))
            continue;
        const double boxTop = static_cast<double>(top) + 2.0;
        if (!(boxTop < static_cast<double>(area.getBottom()) &&
              static_cast<double>(area.getY()) < boxTop + boxHeight))
            continue;
        const Track& track = song.tracks[i];
        for (const auto& clip : track.midiClips)
            if (meets(clip.start, clip.length))
                caught.push_back({ track.id, clip.id });
        for (const auto& clip : track.audioClips)
            if (meets(clip.start, audioClipEndTick(song, clip) - clip.start))
                caught.push_back({ track.id, clip.id });
    }
    return caught;
}

bool Workspace::Timeline::automationDragCurrent() const
{
    const Track* track = owner.selectedTrack();
    if (track == nullptr || track->id != automationTrackId || !automationVisible)
        return false;
    const AutomationPlotGeometry geometry = automationPlotGeometry();
    return pixelsPerTick == automationPixelsPerTick && owner.trackHeight == automationRowHeight &&
           juce::Rectangle<float>(geometry.x, geometry.y, geometry.width, geometry.height) == automationPlot;
}

// ---- Double-click

void Workspace::Timeline::mouseDoubleClick(const juce::MouseEvent& event)
{
    const float x = event.position.x;
    const float y = event.position.y;
    // A double-click on a row's resize edge resets the height to 48 through the slider, with
    // synchronous notification.
    if (owner.editingAllowed() && trackResizeRowAt(x, y) >= 0)
    {
        heightDragActive = false;
        owner.trackResizing = false;
        owner.trackHeightSlider.setValue(minimumTimelineRowHeight, juce::sendNotificationSync);
        return;
    }
    const Song& song = owner.documentSession.song();
    // Only a double-click over a track's own row can create a pattern.
    if (y < static_cast<float>(timelineRulerBand) ||
        trackOf(song, rowLayout.trackIndexAt(static_cast<int>(y), true)) == nullptr)
        return;
    const Track* selected = owner.selectedTrack();
    if (selected == nullptr || selected->trackKind == 1 || !(pixelsPerTick > 0.0f))
        return;
    const std::int64_t tick = sixteenthAt(static_cast<double>(x), pixelsPerTick);
    if (tick >= arrangementEndTick(song))
    {
        owner.statusLine.setText(
            "Use +8 bars to extend the song before creating a pattern in the empty workspace.",
            juce::dontSendNotification);
        return;
    }
    // The first click of the double-click selected the clip under it: that is not empty space.
    if (!owner.selectedClipId.empty())
        return;

    // The pattern goes to the selected track, which the first click of the double-click set.
    const int trackIndex = owner.selectedTrackIndex;
    ClipRef placed;
    owner.edit(
        [&](Song& copy)
        {
            const std::int64_t remaining = arrangementEndTick(copy) - tick;
            const std::int64_t length = std::min(remaining, fourBars);
            // When the tick is at or past the end, nothing is added and placed stays empty, so the
            // lookup below finds no track. For example, tick 30720 with end 38400 gives length
            // 7680.
            if (remaining < 0 || length == 0)
                return;
            const std::string patternId = addPattern(copy, "Pattern", length);
            placed = placePattern(copy, trackIndex, patternId, tick, length, false);
        });
    // Selected only once it is in the document: a refused commit leaves the selection alone.
    const Track* track = owner.documentSession.song().findTrack(placed.trackId);
    if (track == nullptr)
        return;
    // Selection happens only if the placed clip is found in the committed song.
    for (const auto& clip : track->midiClips)
        if (clip.id == placed.clipId)
        {
            owner.selectedClipId = placed.clipId;
            owner.refresh();
            return;
        }
}

} // namespace quillvane::desktop
