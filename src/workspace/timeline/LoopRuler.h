#pragma once

#include "workspace/core/Workspace.h"

#include "document/model/ArrangementRecords.h"
#include "document/session/EditContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>

namespace quillvane::desktop
{

// The strip over the timeline that numbers the bars and shows the song's loop range. A drag
// draws a new range, moves the range or one of its edges; while the mouse is held only a
// preview changes, and the release commits it once, as one undo step, through the Workspace. A
// click moves the playhead, a double-click switches looping, a right-click opens the loop and
// marker menu, Esc abandons the drag.
//
// The ruler follows the timeline's scale and scroll exactly. A drag remembers the view it began
// in (scale, scroll, bounds, grid, zoom) and the document; when any of them changes before the
// release, the drag ends without an edit and without a message.
class Workspace::LoopRuler : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit LoopRuler(Workspace& workspace);

    // The Timeline geometry and the Workspace's view controls a drag was made in.
    struct ViewSnapshot
    {
        float pixelsPerTick = 0.0f;
        int scroll = 0;
        juce::Rectangle<int> bounds;
        std::int64_t grid = 0;
        double zoom = 0.0;
        int viewBars = 0;
        int gridChooserId = 0;

        bool operator==(const ViewSnapshot&) const = default;
    };

    struct Preview
    {
        std::int64_t start = 0;
        std::int64_t end = 0;
        bool valid = false;
    };

    // What lies under x: 0 nothing of the range (or Shift, which replaces it), 1 its body, 2 its
    // start edge, 3 its end edge; an edge grabs within 7 px, the start at equal distance.
    [[nodiscard]] int rangePartAt(float x, bool replace) const;
    // Drops the drag and its preview and repaints.
    void cancelGesture();
    // Whether the drag in progress may still be used: same document, same view, interaction
    // still possible.
    [[nodiscard]] bool isGestureCurrent() const;
    // "Loop on. " or "Loop off. " with the range, as the hover help.
    void updateTooltip();
    // The range the ruler shows: the drag's preview while it is current, else the song's loop
    // range (the whole arrangement while looping is on without one); none otherwise.
    [[nodiscard]] std::optional<TimelineLoopRange> shownRange() const;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void visibilityChanged() override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

    std::optional<EditContext> gestureContext;
    Preview preview;
    int dragMode = 0;
    TimelineLoopRange pressRange;
    float pressX = 0.0f;
    bool pressedInTrack = false;
    bool dragging = false;
    ViewSnapshot pressView;

private:
    [[nodiscard]] bool interactionPossible() const;
    [[nodiscard]] ViewSnapshot liveView() const;
    [[nodiscard]] std::optional<TimelineLoopRange> effectiveRange() const;
    [[nodiscard]] double tickAtX(double x) const;
    [[nodiscard]] double xAtTick(double tick) const;
    void dragTo(const juce::MouseEvent& event);
    void repaintWithTimeline();

    Workspace& owner;
};

} // namespace quillvane::desktop
