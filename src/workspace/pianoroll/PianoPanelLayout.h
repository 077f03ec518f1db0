#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillvane::desktop
{

// Where every control of the Piano roll panel goes, as a pure function of the panel's content
// rectangle: a header of tools and note commands, the track's sound buttons, a bottom row of
// view sliders, and the ruler, keys, grid and velocity lane between them. Controls are placed in
// a fixed order along each row and a row that runs out of room gives the later controls no
// width (never a negative one), so a narrow panel drops controls instead of overlapping them.
struct PianoPanelLayout
{
    // The rectangles by control.
    enum Slot : std::size_t
    {
        selectTool,
        drawTool,
        eraseTool,
        lengthTool,
        velocityTool,
        paintTool, // the six piano tools, in tool order
        toolsMenu,
        duplicate,
        snap,
        noteLength,
        key,
        scale,
        quantize,
        scaleGuide,
        instrument,
        addEffect,
        effects,
        snapToScale,
        randomVelocity,
        information,
        noteHeight,
        noteHeightCaption,
        zoom,
        zoomCaption,
        newNoteVelocity,
        ruler,
        velocityLane,
        keys,
        grid,
        slotCount
    };

    std::array<juce::Rectangle<int>, slotCount> slots {};
    bool compact = false; // a short panel: one header row below the tools, no sound buttons
    bool wide = false;    // room for the tools' key digits in their captions

    [[nodiscard]] const juce::Rectangle<int>& operator[](Slot slot) const { return slots[slot]; }
};

[[nodiscard]] PianoPanelLayout pianoPanelLayout(juce::Rectangle<int> content);

// The caption of the zoom slider: the visible length in whole 4/4 bars ("8 bars").
[[nodiscard]] juce::String pianoBarsCaption(std::int64_t visibleTicks);

// The bar ruler above the grid: one label per beat, "bar.beat" counted from 1, bars of 3840 ticks
// whatever the meter.
[[nodiscard]] juce::String pianoRulerLabel(std::int64_t tick);

} // namespace quillvane::desktop
