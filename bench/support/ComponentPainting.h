#pragma once

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::bench
{

// Paints the component and all its children into an image of its size once per benchmark
// iteration, with JUCE's software renderer, as a window's repaint does.
inline void paintEveryIteration(benchmark::State& state, juce::Component& component)
{
    const int width = component.getWidth();
    const int height = component.getHeight();
    juce::Image image(juce::Image::RGB, width, height, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        component.paintEntireComponent(g, true);
    }
    benchmark::DoNotOptimize(image.getPixelAt(width / 2, height / 2));
}

} // namespace quillvane::bench
