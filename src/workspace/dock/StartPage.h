#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace quillvane
{
struct ProjectTemplate;
} // namespace quillvane

namespace quillvane::desktop
{

class Workspace;

// The home screen over the Workspace's work area: the opening actions, the studio set-up and
// one card per factory template. It acts only through the Workspace's main-menu commands (or
// hides itself for "Continue studio"), so every action it offers behaves exactly as the same
// menu command does; a click after the Workspace has gone does nothing.
class StartPage : public juce::Component
{
public:
    // The main-menu command a button sends, kept on the button as this property.
    static constexpr const char* commandProperty = "quillvane.command";
    static constexpr int scrollBarThickness = 12;
    static constexpr int cardPitch = 170;
    static constexpr int cardHeight = 158;

    class TemplateCard : public juce::Component
    {
    public:
        TemplateCard(Workspace& workspace, const ProjectTemplate& projectTemplate, int index);
        void paint(juce::Graphics& g) override;
        void resized() override;

        juce::Label nameLabel;
        juce::Label tempoLabel;
        juce::Label descriptionLabel;
        juce::TextButton createButton { "Create project" };
        juce::TextButton demoButton { "Open demo" };
    };

    class Content : public juce::Component
    {
    public:
        explicit Content(Workspace& workspace);
        void resized() override;

        // One column below 700 pixels of width, two from there.
        [[nodiscard]] static int columnsFor(int width) noexcept { return width >= 700 ? 2 : 1; }
        [[nodiscard]] static int heightFor(int width, int cards) noexcept;

        juce::Label title;
        juce::Label subtitle;
        juce::Label setupHeading;
        juce::Label setupText;
        juce::Label templatesHeading;
        juce::Label templatesText;
        juce::Label hint;
        juce::TextButton blankStudioButton { "Blank studio" };
        juce::TextButton openButton { "Open project..." };
        juce::TextButton continueButton { "Continue studio" };
        juce::TextButton settingsButton { "Audio / MIDI settings" };
        juce::TextButton scanButton { "Scan VST3 plug-ins" };
        juce::TextButton guideButton { "Windows user guide" };
        std::vector<std::unique_ptr<TemplateCard>> cards;
    };

    explicit StartPage(Workspace& workspace);
    void paint(juce::Graphics& g) override;
    void resized() override;

    Content content;
    juce::Viewport viewport;

    // The template's tempo as its card shows it: at most six significant digits, no trailing
    // zeros, then " BPM".
    [[nodiscard]] static juce::String tempoText(double bpm);

private:
    static void connectCommand(juce::TextButton& button, Workspace& workspace, int commandId);
};

} // namespace quillvane::desktop
