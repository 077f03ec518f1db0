#pragma once

#include "workspace/core/Workspace.h"
#include "workspace/timeline/TempoGraphRules.h"

#include "document/model/TempoPoint.h"
#include "document/session/EditContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>

namespace quillvane::desktop
{

// The tempo lane under the timeline's toolbars: the song's tempo over time on the timeline's own
// scale and scroll. A double-click adds a point, a drag moves one to a new tick and tempo, a
// right-click removes one; each change is one background edit of the document. A drag moves
// only the drawn point; the release commits it once, and not at all when the point did not move
// or when the document, the timeline's scale, the bars shown or the tool changed meanwhile.
// Message thread only.
class Workspace::TempoGraph : public juce::Component
{
public:
    explicit TempoGraph(Workspace& owner);

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    // The tempos the lane spans, from the song's points (whatever the tempo mode).
    [[nodiscard]] TempoRange visibleTempoRange() const;
    // The grid-snapped tick under lane x, and the tempo at lane y.
    [[nodiscard]] std::int64_t pointerTick(float x) const;
    [[nodiscard]] double pointerTempo(float y) const;

    Workspace& workspace;
    int hitIndex = -1;
    std::int64_t dragTick = 0;
    double dragBpm = 120.0;
    bool dragging = false;
    std::optional<EditContext> gestureContext;
    TempoPoint pressPoint;

    // What the drag's ticks were measured against; a drag whose view changed ends silently.
    struct ViewSnapshot
    {
        float pixelsPerTick = 0.0f;
        int barsVisible = 0;
        double zoom = 0.0;
        int tool = 0;

        bool operator==(const ViewSnapshot&) const = default;
    };
    ViewSnapshot pressView;

private:
    [[nodiscard]] ViewSnapshot currentView() const;
    [[nodiscard]] bool gestureCurrent() const;
    [[nodiscard]] double pixelsPerTick() const;
    [[nodiscard]] double scroll() const;
    void endGesture();
};

} // namespace quillvane::desktop
