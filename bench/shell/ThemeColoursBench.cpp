// Re-colouring a large window after an appearance change: both walks of shell/ThemeColours.h
// over 1,000 components (labels asking for palette colours, text editors with a placeholder,
// sliders and combo boxes with their value boxes). Should stay within 10 ms for the pair.
#include "shell/Appearance.h"
#include "shell/ThemeColours.h"
#include "shell/ThemeProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace quillvane
{
namespace
{

void recolourThousandComponents(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::Component root;
    std::vector<std::unique_ptr<juce::Component>> owned;
    // 250 groups of four, each control counting its own children (value boxes) too.
    int components = 1;
    while (components < 1'000)
    {
        auto label = std::make_unique<juce::Label>();
        label->getProperties().set(theme::colourPrefix + juce::String(juce::Label::textColourId), 5);
        auto editor = std::make_unique<juce::TextEditor>();
        editor->getProperties().set(theme::placeholder, "Mixed");
        editor->setText("12.500", false);
        auto slider =
            std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
        auto box = std::make_unique<juce::ComboBox>();
        for (auto* component :
             std::initializer_list<juce::Component*> { label.get(), editor.get(), slider.get(), box.get() })
        {
            root.addAndMakeVisible(*component);
            components += 1 + component->getNumChildComponents();
        }
        owned.push_back(std::move(label));
        owned.push_back(std::move(editor));
        owned.push_back(std::move(slider));
        owned.push_back(std::move(box));
    }
    int mode = appearanceDark;
    for (auto _ : state)
    {
        mode = mode == appearanceDark ? appearanceLight : appearanceDark;
        setAppearanceMode(mode);
        applyThemeProperties(root);
        applyThemeColours(root);
    }
    state.counters["components"] = components;
}
BENCHMARK(recolourThousandComponents)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
