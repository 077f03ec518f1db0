#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace quillvane::tests
{

// A 1280 x 800 window content that shows every style the desktop theme draws, arranged like a
// small studio: transport bar with readouts and tempo, the timeline and piano tool groups, a
// sampler of button styles, mixer strips and a sound panel with combo boxes, text editors,
// knobs and sliders. The UI test photographs it in each appearance; the benchmark paints it.
// It draws with the given look-and-feel, which must outlive it; colours come from the appearance
// current when it is built (text editors colour their text as it is inserted).
class ThemeGallery : public juce::Component
{
public:
    explicit ThemeGallery(juce::LookAndFeel& lookAndFeelToUse);
    ~ThemeGallery() override;

    void paint(juce::Graphics& g) override;

    // The sampler's buttons that the UI test puts under the mouse and presses.
    [[nodiscard]] juce::TextButton& hoveredButton() const { return *hovered_; }
    [[nodiscard]] juce::TextButton& pressedButton() const { return *pressed_; }
    [[nodiscard]] juce::TextEditor& nameEditor() const { return *nameEditor_; }
    [[nodiscard]] int controlCount() const { return static_cast<int>(controls_.size()); }

private:
    struct Panel
    {
        juce::Rectangle<int> area;
        juce::String title;
    };

    template <typename Control, typename... Arguments>
    Control& add(juce::Rectangle<int> bounds, Arguments&&... arguments)
    {
        auto control = std::make_unique<Control>(std::forward<Arguments>(arguments)...);
        Control& added = *control;
        control->setBounds(bounds);
        addAndMakeVisible(*control);
        controls_.push_back(std::move(control));
        return added;
    }

    juce::TextButton& button(juce::Rectangle<int> bounds, const juce::String& text);
    juce::Label& caption(juce::Rectangle<int> bounds, const juce::String& text);
    void buildTransport();
    void buildTools();
    void buildButtonSampler();
    void buildMixer();
    void buildSoundPanel();

    std::vector<Panel> panels_;
    std::vector<std::unique_ptr<juce::Component>> controls_;
    juce::TextButton* hovered_ = nullptr;
    juce::TextButton* pressed_ = nullptr;
    juce::TextEditor* nameEditor_ = nullptr;
};

} // namespace quillvane::tests
