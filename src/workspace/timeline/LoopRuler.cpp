/*
 * Implements the loop ruler: conversion between its x and timeline ticks, hit-testing of the loop
 * range, the press–drag–release gesture and painting of bar numbers and the range. A press records
 * an edit context, the live view, the press x, whether it fell below the number strip, the
 * starting range and the grabbed part. Drags beyond a 4-pixel threshold pass these to
 * loopDragRange and change only the preview; the release either commits the preview through
 * setTimelineLoop or seeks the playhead. Each handler rechecks isGestureCurrent and cancels on any
 * change, and painting reads the timeline's scale and scroll afresh every time.
 */
#include "workspace/timeline/LoopRuler.h"

#include "workspace/commands/MarkerLoopRules.h"

#include "workspace/panels/SidePanelLayout.h"
#include "workspace/timeline/LoopRulerRules.h"
#include "workspace/timeline/Timeline.h"

#include "document/model/Song.h"
#include "document/time/MeterMap.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quillvane::desktop
{
namespace
{

constexpr float stripBottom = 15.0f; // presses at or above this y are in the bar-number strip
// Pixels on either side of a range edge that still grab that edge.
constexpr float edgeReach = 7.0f;
// Pixels the pointer must move before a press becomes a drag.
constexpr float dragThreshold = 4.0f;

juce::Rectangle<float> rangeTrack(const juce::Component& ruler)
{
    // The range track starts below the number strip and leaves 2 pixels at the bottom: a 40-pixel
    // ruler gives y 18 to 38; the height is clamped to 0 on a very short ruler.
    return { 0.0f, 18.0f, static_cast<float>(ruler.getWidth()),
             static_cast<float>(std::max(ruler.getHeight() - 20, 0)) };
}

} // namespace

Workspace::LoopRuler::LoopRuler(Workspace& workspace)
    : owner(workspace)
{
    // Focus lets Esc reach keyPressed while a drag is held.
    setWantsKeyboardFocus(true);
}

bool Workspace::LoopRuler::interactionPossible() const
{
    return owner.editingAllowed() && !owner.fileChooserOpen &&
           juce::Component::getCurrentlyModalComponent() == nullptr;
}

Workspace::LoopRuler::ViewSnapshot Workspace::LoopRuler::liveView() const
{
    // Everything that changes the x-to-tick mapping or the grid; the defaulted == on the snapshot
    // compares all of it in isGestureCurrent.
    return { owner.timeline->pixelsPerTick,
             owner.timelineViewport.getViewPositionX(),
             getBounds(),
             owner.snapTicks,
             owner.zoomSlider.getValue(),
             owner.barsVisible,
             owner.timelineSnapChooser.getSelectedId() };
}

double Workspace::LoopRuler::tickAtX(double x) const
{
    // Adds the viewport scroll to reach content pixels, then divides by the scale: scroll 300, x
    // 100 at 0.5 pixels per tick gives tick 800. xAtTick is the inverse.
    return (static_cast<double>(owner.timelineViewport.getViewPositionX()) + x) /
           static_cast<double>(owner.timeline->pixelsPerTick);
}

double Workspace::LoopRuler::xAtTick(double tick) const
{
    return tick * static_cast<double>(owner.timeline->pixelsPerTick) -
           static_cast<double>(owner.timelineViewport.getViewPositionX());
}

std::optional<TimelineLoopRange> Workspace::LoopRuler::effectiveRange() const
{
    const Song& song = owner.documentSession.song();
    // A stored range wins; looping on without one covers the whole arrangement; with looping off
    // and no range there is none.
    if (song.loopRange.has_value())
        return song.loopRange;
    if (owner.loopEnabled)
        return TimelineLoopRange { 0, arrangementEndTick(song) };
    return std::nullopt;
}

std::optional<TimelineLoopRange> Workspace::LoopRuler::shownRange() const
{
    // A preview left by a drag that is no longer current is ignored, so it vanishes on the next
    // repaint.
    if (preview.valid && isGestureCurrent())
        return TimelineLoopRange { preview.start, preview.end };
    return effectiveRange();
}

int Workspace::LoopRuler::rangePartAt(float x, bool replace) const
{
    const auto range = effectiveRange();
    // Shift always reports 0 so the press draws a fresh range instead of grabbing the old one.
    if (!range.has_value() || replace)
        return 0;
    const double s = xAtTick(static_cast<double>(range->start));
    const double e = xAtTick(static_cast<double>(range->end));
    const double px = x;
    // Edges take priority over the body: with s 100, e 300, x 104 is 4 px from the start and gives
    // 2; with s 100, e 106, x 103 is 3 px from both and the tie gives the start.
    if (std::isfinite(px) && s < e && px >= s - edgeReach && px <= e + edgeReach)
    {
        const double toStart = std::abs(px - s);
        const double toEnd = std::abs(px - e);
        if (std::min(toStart, toEnd) <= edgeReach)
            return toStart <= toEnd ? 2 : 3;
    }
    // Strictly between the edges; anything further than edgeReach outside is 0.
    return s < px && px < e ? 1 : 0;
}

void Workspace::LoopRuler::repaintWithTimeline()
{
    repaint();
    // The timeline draws the range too, so both must update together.
    if (owner.timeline != nullptr)
        owner.timeline->repaint();
}

void Workspace::LoopRuler::cancelGesture()
{
    gestureContext.reset();
    preview = {};
    dragging = false;
    repaintWithTimeline();
}

bool Workspace::LoopRuler::isGestureCurrent() const
{
    // Same document state via the captured context, and the same view as at the press.
    return gestureContext.has_value() && interactionPossible() &&
           owner.documentSession.isCurrent(*gestureContext) && pressView == liveView();
}

void Workspace::LoopRuler::updateTooltip()
{
    setTooltip(
        juce::String::fromUTF8(loopTooltipText(owner.documentSession.song(), owner.loopEnabled).c_str()));
}

void Workspace::LoopRuler::mouseMove(const juce::MouseEvent& event)
{
    // Cursor shows what a press would do: the number strip seeks, then body moves, edges resize,
    // elsewhere draws.
    if (!interactionPossible())
        setMouseCursor(juce::MouseCursor::NormalCursor);
    else if (event.position.y <= stripBottom)
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    else
        switch (rangePartAt(event.position.x, event.mods.isShiftDown()))
        {
            case 1:
                setMouseCursor(juce::MouseCursor::DraggingHandCursor);
                break;
            case 2:
            case 3:
                setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
                break;
            default:
                setMouseCursor(juce::MouseCursor::CrosshairCursor);
        }
}

void Workspace::LoopRuler::mouseDown(const juce::MouseEvent& event)
{
    // Drops any earlier gesture first, even when this press is then refused.
    cancelGesture();
    if (!interactionPossible())
        return;
    if (event.mods.isRightButtonDown())
    {
        owner.showMarkerMenu(nullptr); // at the click
        return;
    }
    if (!event.mods.isLeftButtonDown())
        return;
    // Focus is taken so Esc can abandon this drag.
    grabKeyboardFocus();
    owner.editTargetIsTimeline = true;
    // Kept to check the document in isGestureCurrent and passed to setTimelineLoop on release.
    gestureContext = owner.documentSession.captureEditContext({}, false);
    pressView = liveView();
    pressX = event.position.x;
    pressedInTrack = event.position.y > stripBottom;
    const Song& song = owner.documentSession.song();
    // Falls back to the whole arrangement, which is also the effective range while looping is on
    // without a stored range.
    pressRange = song.loopRange.value_or(TimelineLoopRange { 0, arrangementEndTick(song) });
    // The grabbed part is fixed at the press; Shift at the press decides a replace.
    dragMode = rangePartAt(pressX, event.mods.isShiftDown());
}

void Workspace::LoopRuler::dragTo(const juce::MouseEvent& event)
{
    const Song& song = owner.documentSession.song();
    const std::int64_t end = arrangementEndTick(song);
    const double pressTick = tickAtX(pressX);
    const double currentTick = tickAtX(event.position.x);
    const auto endTick = static_cast<double>(end);

    // Drawing a new range wholly after the song end gives no preview, only an explanation.
    if (dragMode == 0 && pressTick >= endTick && currentTick >= endTick)
    {
        preview = {};
        owner.statusLine.setText(
            "This is empty workspace after the song. Use +8 bars to extend the arrangement "
            "before looping here.",
            juce::dontSendNotification);
        repaintWithTimeline();
        return;
    }

    // Alt frees the timing with a grid of 1; otherwise the grid from the press snapshot is used.
    const std::int64_t grid = event.mods.isAltDown() ? 1 : pressView.grid;
    const auto range = loopDragRange(dragMode, pressRange, pressTick, currentTick, end, grid);
    // An empty result from loopDragRange clears the preview, and release then commits nothing.
    preview = range.has_value() ? Preview { range->start, range->end, true } : Preview {};
    if (preview.valid)
    {
        const MeterMap meters = buildMeterMap(song.meters);
        // Either tick past the song end adds a hint about extending the arrangement.
        const bool pastEnd = pressTick > endTick || currentTick > endTick;
        owner.statusLine.setText("Loop: " + toJuceString(meters.positionText(preview.start)) + " to " +
                                     toJuceString(meters.positionText(preview.end)) +
                                     (pastEnd ? " | Song end reached. Use +8 bars to extend the arrangement."
                                              : " | Alt: free timing | Esc: cancel"),
                                 juce::dontSendNotification);
    }
    repaintWithTimeline();
}

void Workspace::LoopRuler::mouseDrag(const juce::MouseEvent& event)
{
    // No gesture means the press was refused or already cancelled.
    if (!gestureContext.has_value())
        return;
    if (!isGestureCurrent())
    {
        cancelGesture();
        return;
    }
    // Presses in the number strip never drag; they seek on release.
    if (!pressedInTrack)
        return;
    // Until dragging starts, jitter under 4 px keeps the gesture a click; once it starts, every
    // move counts.
    if (!dragging && std::abs(event.position.x - pressX) < dragThreshold)
        return;
    dragging = true;
    dragTo(event);
}

void Workspace::LoopRuler::mouseUp(const juce::MouseEvent& event)
{
    if (!gestureContext.has_value())
        return;
    // A right button during the release abandons the drag.
    if (!isGestureCurrent() || event.mods.isRightButtonDown())
    {
        cancelGesture();
        return;
    }
    // Applies the release position so the committed range matches where the mouse let go.
    if (dragging && pressedInTrack)
        dragTo(event);
    const bool commit = dragging && pressedInTrack && preview.valid;
    // Seek when the press was in the number strip, or on a plain click on empty track; a click
    // without a drag on the range body or an edge does nothing.
    const bool seek = !pressedInTrack || (!dragging && dragMode == 0);

    // Copied before cancelGesture clears the gesture state and the preview.
    const EditContext context = *gestureContext;
    const TimelineLoopRange range { preview.start, preview.end };
    const double pressTick = tickAtX(pressX);
    const double releaseTick = tickAtX(event.position.x);
    cancelGesture();

    const Song& song = owner.documentSession.song();
    const std::int64_t end = arrangementEndTick(song);
    if (commit)
    {
        const auto endTick = static_cast<double>(end);
        // The hint appears only when setTimelineLoop reports success and the drag went past the
        // song end.
        if (owner.setTimelineLoop(range, context) && (pressTick > endTick || releaseTick > endTick))
            owner.statusLine.setText("Loop set inside the song. Use +8 bars to extend its end into the empty "
                                     "workspace.",
                                     juce::dontSendNotification);
    }
    else if (seek)
    {
        // The target comes from the release tick, with the arrangement end and a grid of 1.
        const std::int64_t target = snapTickWithin(releaseTick, end, 1);
        owner.attempt(
            [this, target]
            {
                // Pattern playback is turned off and the transport prepared before the engine
                // seeks to the target's seconds.
                owner.setPatternPlayback(false);
                owner.prepareTransport();
                owner.engine.seek(secondsAtTick(owner.documentSession.song(), target));
            });
    }
}

void Workspace::LoopRuler::mouseDoubleClick(const juce::MouseEvent& event)
{
    // Cancels the gesture the double-click's first press began; only a left double-click in the
    // track switches looping.
    cancelGesture();
    if (event.position.y > stripBottom && interactionPossible() && !event.mods.isRightButtonDown())
        owner.toggleTimelineLoop();
}

bool Workspace::LoopRuler::keyPressed(const juce::KeyPress& key)
{
    // Esc is consumed only while a gesture exists; otherwise keys go on to the Workspace.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && gestureContext.has_value())
    {
        cancelGesture();
        owner.statusLine.setText("Loop edit cancelled.", juce::dontSendNotification);
        return true;
    }
    return owner.keyPressed(key);
}

void Workspace::LoopRuler::visibilityChanged()
{
    // Hiding or resizing invalidates the press view, so the drag is dropped at once.
    cancelGesture();
}

void Workspace::LoopRuler::resized()
{
    cancelGesture();
}

void Workspace::LoopRuler::focusGained(FocusChangeType)
{
    // The focus ring is drawn in paint, so focus changes only repaint.
    repaint();
}

void Workspace::LoopRuler::focusLost(FocusChangeType)
{
    repaint();
}

void Workspace::LoopRuler::paint(juce::Graphics& g)
{
    const Song& song = owner.documentSession.song();
    const float width = static_cast<float>(getWidth());
    const juce::Rectangle<float> track = rangeTrack(*this);
    const float pixelsPerTick = owner.timeline->pixelsPerTick;
    const double scroll = owner.timelineViewport.getViewPositionX();

    g.fillAll(opaquePaletteColour(palette::panel));
    g.setColour(opaquePaletteColour(palette::windowBackground));
    g.fillRoundedRectangle(track, 3.0f);

    const std::int64_t end = arrangementEndTick(song);
    // Asks for the grid lines of the visible content span, scroll to scroll + width.
    const auto lines = barGridLines(song, scroll, scroll + width, pixelsPerTick);
    const juce::Colour lineColour =
        opaquePaletteColour(isIncreasedContrast() ? palette::outline : palette::subtleLine).withAlpha(0.5f);
    g.setFont(juce::Font(10.0f));
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const auto x = static_cast<float>(xAtTick(static_cast<double>(lines[i].startTick)));
        if (x < 0.0f || x > width)
            continue;
        g.setColour(lineColour);
        // Floored so each line lands on one whole pixel.
        g.fillRect(juce::Rectangle<float>(std::floor(x), track.getY(), 1.0f, track.getHeight()));
        if (!lines[i].labelled)
            continue;
        // A label's box reaches the next line but is never under 36 pixels: x 100 with the next at
        // 120 gives max(15, 36) = 36.
        const float next = i + 1 < lines.size()
                               ? static_cast<float>(xAtTick(static_cast<double>(lines[i + 1].startTick)))
                               : width;
        // Bars from the song end onwards are greyed.
        g.setColour(opaquePaletteColour(lines[i].startTick < end ? palette::text : palette::secondaryText));
        // Bars are counted from 0, so labels add 1.
        g.drawText(juce::String(lines[i].bar + 1),
                   juce::Rectangle<float>(x + 5.0f, 0.0f, std::max(next - x - 5.0f, 36.0f), 16.0f),
                   juce::Justification::centredLeft, false);
    }

    const bool previewing = preview.valid && isGestureCurrent();
    if (const auto range = shownRange())
    {
        const auto left = static_cast<float>(xAtTick(static_cast<double>(range->start)));
        const auto right = static_cast<float>(xAtTick(static_cast<double>(range->end)));
        // Strong colours while previewing or while looping is on; faint for a stored range with
        // looping off.
        const bool strong = previewing || owner.loopEnabled;
        // At least 1 pixel wide so a range collapsed on screen still shows.
        const juce::Rectangle<float> span(left, track.getY(), std::max(right - left, 1.0f),
                                          track.getHeight());
        g.setColour(opaquePaletteColour(palette::focus).withAlpha(strong ? 0.24f : 0.09f));
        g.fillRoundedRectangle(span, 3.0f);
        const juce::Colour edge = opaquePaletteColour(strong ? palette::focus : palette::secondaryText);
        g.setColour(edge);
        g.drawRoundedRectangle(span.reduced(0.5f), 3.0f, 1.0f);
        for (const float x : { left, right })
            if (x >= 0.0f && x <= width)
                g.fillRoundedRectangle(juce::Rectangle<float>(x - 2.5f, track.getY() + 4.0f, 5.0f,
                                                              std::max(track.getHeight() - 8.0f, 0.0f)),
                                       1.5f);

        // 11 pixels of padding inside the visible part; the label needs more than 90 pixels: left
        // −50, right 200 in a wide ruler gives 11 to 189, 178 pixels, so it is drawn.
        const float visibleLeft = std::max(left, 0.0f) + 11.0f;
        const float visibleRight = std::min(right, width) - 11.0f;
        if (visibleRight - visibleLeft > 90.0f)
        {
            const MeterMap meters = buildMeterMap(song.meters);
            g.setFont(juce::Font(11.0f, juce::Font::bold));
            g.setColour(
                legibleTextColour(opaquePaletteColour(palette::text), opaquePaletteColour(palette::panel)));
            // LOOP while looping is on, RANGE for a stored range with looping off.
            g.drawText(juce::String(owner.loopEnabled ? "LOOP  " : "RANGE  ") +
                           toJuceString(meters.positionText(range->start)) + "  -  " +
                           toJuceString(meters.positionText(range->end)),
                       juce::Rectangle<float>(visibleLeft, track.getY(), visibleRight - visibleLeft,
                                              track.getHeight()),
                       juce::Justification::centredLeft, true);
        }
    }
    else
    {
        g.setFont(juce::Font(11.0f));
        g.setColour(opaquePaletteColour(palette::secondaryText));
        // Shown only when there is neither a preview nor an effective range.
        g.drawText("Drag here to loop a section", track.reduced(10.0f, 0.0f),
                   juce::Justification::centredLeft, true);
    }

    // Focus ring around the track while the ruler has focus.
    if (hasKeyboardFocus(false))
    {
        g.setColour(opaquePaletteColour(palette::focus));
        g.drawRoundedRectangle(track.reduced(0.5f), 3.0f, 1.0f);
    }
}

} // namespace quillvane::desktop
