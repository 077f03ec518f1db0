#pragma once

#include "workspace/core/Workspace.h"

#include "document/model/MidiEvents.h"
#include "document/session/EditContext.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{

// The velocity caps under the piano roll: a stem per note of the focused pattern, its cap as high
// as the note is loud. Dragging a cap changes every selected unlocked note's velocity by one
// common amount, shown only here until the release commits it as one edit.
class Workspace::VelocityLane : public juce::Component
{
public:
    explicit VelocityLane(Workspace& owner);

    // The unlocked note whose cap (else stem) is under the point, or -1.
    [[nodiscard]] int capIndexAt(juce::Point<float> point) const;
    // Whether the drag may go on: nothing committed, the same pattern, notes, track and selection,
    // and the panel where it was.
    [[nodiscard]] bool isGestureCurrent() const;
    void cancelGesture();

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    // Keys act as in the roll, so the lane's focus behaves like the roll's.
    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics& g) override;

    std::optional<EditContext> gestureContext;
    std::vector<Note> gestureOriginal;
    std::vector<std::size_t> dragIndices;
    std::vector<std::string> selectionAtStart;
    std::string gesturePatternId;
    std::string gestureTrackId;
    std::uint64_t panelGeneration = 0;
    juce::Point<float> dragStart;
    int velocityDelta = 0;
    int hoveredCap = -1;
    bool dragging = false;

private:
    Workspace& workspace;
};

} // namespace quillvane::desktop
