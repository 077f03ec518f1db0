/*
 * Draws the take canvas and handles its input. The top row shows the draft comp's segments; below
 * it, each pass of the selected group gets a 40-pixel lane, with its name in a 160-pixel column
 * and a time axis to the right. Positions from 0 to the group length map linearly onto that axis,
 * and fractionAt reverses the map for the mouse. A press on a lane starts a drag and mouseDrag
 * follows it. mouseUp turns the drag into phraseStart and phraseEnd on the panel, selects the pass
 * and runs the panel's own phrase steps. Keys cancel a drag, close the editor or apply the draft.
 */
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include "recording/comps/CompDraft.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <cmath>

namespace quillvane::desktop
{
namespace
{

// The axis starts at nameColumn and ends 12 pixels short of the right edge, which is where the 172
// below comes from.
constexpr int nameColumn = 160;
constexpr int laneTop = 66;
constexpr int laneHeight = 40;

// Converts the UTF-8 bytes with their explicit length, so embedded or trailing bytes need no
// terminator. Text too long for the box ends in an ellipsis.
void writeText(juce::Graphics& g, const std::string& text, juce::Rectangle<float> box)
{
    g.drawText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), box,
               juce::Justification::centredLeft, true);
}

} // namespace

RecordingTakeEditorPanel::TakeCanvas::TakeCanvas(RecordingTakeEditorPanel& panel)
    : owner(panel)
{
    setWantsKeyboardFocus(true);
}

// Inverts the paint map. With a width of 1172 the span is 1000, so x = 660 gives (660 - 160) /
// 1000 = 0.5. Points left of the axis clamp to 0 and points past its end clamp to 1. The span of
// at least 1 avoids dividing by zero on a narrow canvas.
double RecordingTakeEditorPanel::TakeCanvas::fractionAt(float x) const
{
    const double span = std::max(getWidth() - 172, 1);
    return std::clamp((static_cast<double>(x) - nameColumn) / span, 0.0, 1.0);
}

void RecordingTakeEditorPanel::TakeCanvas::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::windowBackground));
    const RecordingGroup* group = owner.selectedGroup();
    // A zero-length group would make map divide by zero, and without a draft there are no segments
    // to place, so only the background is drawn.
    if (group == nullptr || owner.draftComp.id.empty() || group->length == 0)
        return;

    const float width = static_cast<float>(getWidth());
    const double length = static_cast<double>(group->length);
    const double axis = static_cast<double>(getWidth() - 172);
    // Maps a position on the group to canvas x. With a length of 48000 and an axis of 1000,
    // position 24000 lands at x = 660.
    const auto map = [&](std::uint64_t position)
    { return static_cast<float>(nameColumn + static_cast<double>(position) * axis / length); };

    g.setFont(juce::Font(12.0f));
    g.setColour(opaquePaletteColour(palette::text));
    g.drawText("COMP DRAFT", juce::Rectangle<float>(10.0f, 8.0f, 146.0f, 30.0f),
               juce::Justification::centredLeft, true);
    for (const RecordingCompSegment& segment : owner.draftComp.segments)
    {
        const float x = map(segment.start);
        const float w = std::max(map(segment.end) - x, 1.0f);
        // A segment with a pass is filled with the selection colour. A segment without one
        // (silence) is filled with the panel colour.
        g.setColour(opaquePaletteColour(segment.passId ? palette::selection : palette::panel));
        g.fillRoundedRectangle(x, 8.0f, w, 30.0f, 3.0f);
        g.setColour(opaquePaletteColour(palette::text));
        writeText(g, compSegmentLabel(*group, segment.passId),
                  juce::Rectangle<float>(x + 5.0f, 8.0f, std::max(w - 10.0f, 0.0f), 30.0f));
    }

    for (std::size_t index = 0; index < group->passes.size(); ++index)
    {
        const RecordingPass& pass = group->passes[index];
        const auto i = static_cast<float>(index);
        // The lane background starts 2 pixels above laneTop and is 40 high. Its text and bars are
        // 32 high, which leaves a gap between lanes.
        const float y = laneTop + laneHeight * i;
        const std::uint64_t coverage = owner.passCoverage(*group, pass);
        g.setColour(opaquePaletteColour(index % 2 == 0 ? palette::panel : palette::windowBackground));
        g.fillRect(0.0f, 64.0f + laneHeight * i, width, static_cast<float>(laneHeight));
        g.setColour(opaquePaletteColour(palette::text));
        writeText(g, pass.name, juce::Rectangle<float>(10.0f, y, 144.0f, 32.0f));
        if (coverage > 0)
        {
            g.setColour(opaquePaletteColour(palette::raisedSurface));
            // The coverage bar always starts at the axis, so a partial pass is shown as covered
            // from position 0 up to its coverage end.
            g.fillRoundedRectangle(nameColumn, y, std::max(map(coverage) - nameColumn, 1.0f), 32.0f, 3.0f);
        }
        g.setColour(opaquePaletteColour(palette::selection).withAlpha(0.7f));
        for (const RecordingCompSegment& segment : owner.draftComp.segments)
            if (segment.passId && *segment.passId == pass.id)
                g.fillRoundedRectangle(map(segment.start), y,
                                       std::max(map(segment.end) - map(segment.start), 1.0f), 32.0f, 3.0f);
        // Past the coverage end a note is drawn. It reads "Partial pass" when some range is
        // recorded and "Missing linked input" when none is.
        if (coverage < group->length)
        {
            const float m = std::trunc(map(coverage));
            g.setColour(opaquePaletteColour(palette::secondaryText));
            g.drawText(coverage > 0 ? "Partial pass" : "Missing linked input",
                       juce::Rectangle<float>(m + 6.0f, y, std::max(width - m - 12.0f, 0.0f), 32.0f),
                       juce::Justification::centredLeft, true);
        }
    }

    // Only a drag across a lane gets a highlight. A press in the name column picks the whole range
    // on release and draws nothing while held.
    if (dragging && !nameClick)
    {
        const double s = std::max(getWidth() - 172, 1);
        g.setColour(opaquePaletteColour(palette::focus).withAlpha(0.35f));
        g.fillRect(static_cast<float>(nameColumn + std::min(dragStart, dragCurrent) * s),
                   static_cast<float>(laneTop + laneHeight * dragLane),
                   static_cast<float>(std::max(std::abs(dragCurrent - dragStart) * s, 1.0)), 32.0f);
    }
}

void RecordingTakeEditorPanel::TakeCanvas::mouseDown(const juce::MouseEvent& event)
{
    const RecordingGroup* group = owner.selectedGroup();
    // Presses above the first lane land on the comp row and start nothing. A disabled canvas
    // ignores every press.
    if (!isEnabled() || event.y < laneTop || group == nullptr)
        return;
    // Example: y = 150 gives (150 - 66) / 40 = 2, the third pass. A y below the last lane gives an
    // index past the pass count and is ignored.
    const int lane = (event.y - laneTop) / laneHeight;
    if (lane >= static_cast<int>(group->passes.size()))
        return;
    dragLane = lane;
    nameClick = event.x < nameColumn;
    dragging = true;
    dragStart = fractionAt(event.position.x);
    dragCurrent = dragStart;
    // Takes keyboard focus so that Escape can cancel this drag.
    grabKeyboardFocus();
    repaint();
}

void RecordingTakeEditorPanel::TakeCanvas::mouseDrag(const juce::MouseEvent& event)
{
    if (!dragging)
        return;
    dragCurrent = fractionAt(event.position.x);
    repaint();
}

void RecordingTakeEditorPanel::TakeCanvas::mouseUp(const juce::MouseEvent&)
{
    if (!dragging)
        return;
    dragging = false;
    // A press in the name column, or a movement under 0.002 of the axis (2 pixels on a 1000-pixel
    // axis), counts as a click on the pass.
    const bool click = nameClick || std::abs(dragCurrent - dragStart) < 0.002;
    const double lo = std::min(dragStart, dragCurrent);
    const double hi = std::max(dragStart, dragCurrent);
    const RecordingGroup* group = owner.selectedGroup();
    // Nothing is chosen while the panel is processing, after the project changed, or without a
    // draft. The drag still ends and the canvas repaints.
    if (!owner.processing && !owner.projectChanged && group != nullptr && !owner.draftComp.id.empty() &&
        dragLane >= 0 && static_cast<std::size_t>(dragLane) < group->passes.size())
    {
        const std::uint64_t coverage =
            owner.passCoverage(*group, group->passes[static_cast<std::size_t>(dragLane)]);
        if (coverage > 0)
        {
            const auto at = [&](double fraction)
            {
                // Rounds the fraction to a position within 0 and the group length. Fraction 0.5 of
                // 48000 gives 24000.
                const double exact = std::round(static_cast<double>(group->length) * fraction);
                return std::min(static_cast<std::uint64_t>(std::max(exact, 0.0)), group->length);
            };
            // A click picks 0 up to the coverage end, the whole range the pass has on every linked
            // track.
            owner.phraseStart = click ? 0 : at(lo);
            owner.phraseEnd = click ? coverage : at(hi);
            // Pass box ids are lane + 1. The box is set without a notification, so its own handler
            // does not run before the panel's steps below.
            owner.passBox.setSelectedId(dragLane + 1, juce::dontSendNotification);
            owner.updateResolvedRange();
            owner.choosePhrase();
        }
        else
        {
            owner.setStatus(
                "This pass is missing a linked input. Choose an available pass or explicit silence.");
        }
    }
    repaint();
}

bool RecordingTakeEditorPanel::TakeCanvas::keyPressed(const juce::KeyPress& key)
{
    const juce::ModifierKeys mods = key.getModifiers();
    const bool escape = key.getKeyCode() == juce::KeyPress::escapeKey;
    // Escape during a drag only cancels the drag, unless Shift, Ctrl or Alt is held.
    if (escape && dragging && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
    {
        dragging = false;
        repaint();
        return true;
    }
    // Escape with no modifier closes through the same callback as the panel's close button.
    if (escape && !mods.isAnyModifierKeyDown())
    {
        if (owner.onClose)
            owner.onClose();
        return true;
    }
    // Ctrl+Return applies the draft from the canvas, so the user need not move focus to the Apply
    // button.
    if (key.getKeyCode() == juce::KeyPress::returnKey && mods.isCtrlDown())
    {
        owner.applyDraft();
        return true;
    }
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> RecordingTakeEditorPanel::TakeCanvas::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}

} // namespace quillvane::desktop
