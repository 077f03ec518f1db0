// Painting the whole style gallery of the window test (1280 x 800, every button style, combo
// boxes, sliders, knobs, text editors and labels; one button hovered, one pressed) with the
// desktop theme into an image, on the calling thread with JUCE's software renderer: what one
// full repaint of a busy window costs. Should stay within 8 ms.
#include "shell/Appearance.h"
#include "shell/DesktopTheme.h"
#include "shell/ui/ThemeGallery.h"

#include <benchmark/benchmark.h>

namespace quillvane
{
namespace
{

void paintGallery(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    setAppearanceMode(static_cast<int>(state.range(0)));
    desktop::DesktopTheme theme;
    {
        tests::ThemeGallery gallery(theme);
        gallery.hoveredButton().setState(juce::Button::buttonOver);
        gallery.pressedButton().setState(juce::Button::buttonDown);
        juce::Image image(juce::Image::RGB, gallery.getWidth(), gallery.getHeight(), true);
        for (auto _ : state)
        {
            juce::Graphics g(image);
            gallery.paintEntireComponent(g, true);
        }
        benchmark::DoNotOptimize(image.getPixelAt(640, 400));
        state.counters["controls"] = gallery.controlCount();
        state.SetLabel(appearanceModeName(static_cast<int>(state.range(0))));
    }
}
BENCHMARK(paintGallery)->Arg(appearanceDark)->Arg(appearanceLight)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
