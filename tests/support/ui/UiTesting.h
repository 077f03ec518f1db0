#pragma once

// Helpers of the programs that test real windows on a virtual display (quillvane_add_ui_test in
// cmake/QuillvaneTargets.cmake builds them with support/UiTestMain.cpp as their main and runs them
// under Xvfb through support/run-with-display.sh). Windows are shown for real; the mouse and the
// keyboard are synthesised through the window's peer, so JUCE hit-tests, tracks hover and
// double-clicks and routes keys to the focused component exactly as it does for the display's
// own events. Snapshots go to build/ui-shots/ for people to look at. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillvane::tests::ui
{

// Fails the running test (fatally) when the program has no display, and parks the pointer in the
// screen's far corner, away from the windows under test. Call it through
// ASSERT_NO_FATAL_FAILURE.
void requireDisplay();

// Runs every message JUCE has queued (repaints, asynchronous updates, due timers) until none is
// left.
void dispatchPendingMessages();

// Runs the message loop until `done` holds or `timeoutMilliseconds` pass, and says whether it
// holds. The timeout is a bound against hangs, not a speed check.
[[nodiscard]] bool dispatchUntil(const std::function<bool()>& done, int timeoutMilliseconds = 120'000);

// A top-level window around some content, shown on the display while it lives.
class ShownWindow
{
public:
    explicit ShownWindow(juce::Component& content, juce::LookAndFeel* lookAndFeel = nullptr);
    ~ShownWindow();
    ShownWindow(const ShownWindow&) = delete;
    ShownWindow& operator=(const ShownWindow&) = delete;

    [[nodiscard]] bool isShowing() const { return window.isShowing(); }
    [[nodiscard]] juce::DocumentWindow& getWindow() noexcept { return window; }

private:
    juce::DocumentWindow window;
};

// The mouse as the display delivers it, at points in a shown component's own coordinates. Each
// event carries a time a little after the previous one; `click` first waits out the
// double-click interval, `doubleClick` clicks twice within it.
class SyntheticMouse
{
public:
    void moveTo(juce::Component& component, juce::Point<float> position);
    void press(juce::Component& component, juce::Point<float> position);
    void dragTo(juce::Component& component, juce::Point<float> position);
    void release(juce::Component& component, juce::Point<float> position);
    void click(juce::Component& component, juce::Point<float> position);
    void doubleClick(juce::Component& component, juce::Point<float> position);

    void moveTo(juce::Component& component) { moveTo(component, centreOf(component)); }
    void press(juce::Component& component) { press(component, centreOf(component)); }
    void release(juce::Component& component) { release(component, centreOf(component)); }
    void click(juce::Component& component) { click(component, centreOf(component)); }
    void doubleClick(juce::Component& component) { doubleClick(component, centreOf(component)); }

    [[nodiscard]] static juce::Point<float> centreOf(const juce::Component& component);

private:
    void send(juce::Component& component, juce::Point<float> position, bool buttonDown);

    juce::int64 time = juce::Time::currentTimeMillis();
};

// Key presses delivered to the window's focused component: each character of `text`, then
// `finalKey` (return by default; 0 for none); then the messages they caused are run.
void typeText(juce::Component& inWindow, const juce::String& text, int finalKey = juce::KeyPress::returnKey);

// The component and its children as they draw, at their own size.
[[nodiscard]] juce::Image snapshotOf(juce::Component& component);

// Makes build/ui-shots/ when it is missing. Several test programs start at once in a fresh build
// and make it at the same moment: one that another program made meanwhile counts as made.
bool makeShotsFolder();

// Writes the image to build/ui-shots/<name>; false (with the reason on stderr) when it cannot.
bool saveShot(const juce::Image& image, const juce::String& name);

// The first of `root` and its descendants (depth first) with this component ID, or null; and the
// same cast to a type (null when it is of another type).
// (Inline, so that benchmarks that drive windows can use it without the rest of the helpers.)
inline juce::Component* findComponentWithId(juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (juce::Component* child : root.getChildren())
        if (juce::Component* found = findComponentWithId(*child, id))
            return found;
    return nullptr;
}

// The value box of a slider (the label it shows its value in and opens for typing), or null.
inline juce::Label* sliderValueBox(juce::Slider& slider)
{
    for (juce::Component* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

template <typename Type>
Type* findWithId(juce::Component& root, const juce::String& id)
{
    return dynamic_cast<Type*>(findComponentWithId(root, id));
}

} // namespace quillvane::tests::ui
