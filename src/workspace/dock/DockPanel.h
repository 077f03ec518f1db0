#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace quillvane::desktop
{

// A titled frame with "Float" and "Hide" around one content component: the unit the Workspace
// docks into its own layout or moves into a window of its own. Docked, the panel is a child of
// its owner and the owner's layout places it; floating, it is the content of a FloatingWindow
// that the user moves and sizes, and the layout leaves it alone. The panel is floating exactly
// while it has a window. It owns neither its content nor its owner; the callbacks let the owner
// decide what the buttons and keys mean.
class DockPanel : public juce::Component, public juce::SettableTooltipClient
{
public:
    // The window a floating panel lives in: native title bar, minimise, maximise and close. Its
    // close button hides the panel (through onHide); it never deletes anything itself.
    class FloatingWindow : public juce::DocumentWindow
    {
    public:
        FloatingWindow(const juce::String& name, juce::Colour background, DockPanel& owner);
        void closeButtonPressed() override;

        DockPanel* panel;
    };

    static constexpr int headerHeight = 28;

    DockPanel(const juce::String& panelTitle, juce::Component& panelContent, juce::Component& panelOwner,
              bool browserPanel);
    ~DockPanel() override;
    DockPanel(const DockPanel&) = delete;
    DockPanel& operator=(const DockPanel&) = delete;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    // Moves the panel into a window of its own (at `requested` when it has a positive size, else
    // where it floated last, else centred on the owner) or back into the owner. Nothing happens
    // when the panel already is where it is asked to be. Visibility of a docked panel and the
    // owner's flags are the caller's concern.
    void setFloating(bool floating, juce::Rectangle<int> requested);
    [[nodiscard]] bool isFloating() const noexcept { return floatingWindow != nullptr; }
    // The window's visibility while floating, the panel's own while docked.
    [[nodiscard]] bool isShownToUser() const;
    // Floating only: shows or hides the window; a shown one comes to the front with the focus.
    void showWindow(bool show);

    // Where a floating window of this panel goes the first time: centred on the owner's screen
    // bounds, 320 x 500 for the browser and 860 x 500 for the others.
    [[nodiscard]] static juce::Rectangle<int> defaultFloatingBounds(juce::Rectangle<int> ownerOnScreen,
                                                                    bool browserPanel);
    // `bounds` moved and clipped into `userArea`: no wider or higher than it, its left and top
    // edges inside it.
    [[nodiscard]] static juce::Rectangle<int> fitIntoArea(juce::Rectangle<int> bounds,
                                                          juce::Rectangle<int> userArea);

    juce::Component& content;
    juce::Component& owner;
    juce::TextButton floatButton { "Float" };
    juce::TextButton hideButton { "Hide" };
    std::unique_ptr<FloatingWindow> floatingWindow;
    bool isBrowserPanel;
    juce::Rectangle<int> floatingBounds;
    juce::String title;
    std::function<void()> onFloat;
    std::function<void()> onHide;
    std::function<void()> onResized;
    std::function<bool(const juce::KeyPress&)> onKey;
};

} // namespace quillvane::desktop
