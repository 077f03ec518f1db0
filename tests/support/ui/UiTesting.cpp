/*
 * Drives JUCE on the message thread for window tests. It pumps JUCE's Linux message queue until
 * the queue is empty or until a condition holds, and shows content in a real top-level window.
 * Mouse and key events go straight to a component's peer, so JUCE's own hit-testing and focus
 * handling process them. SyntheticMouse keeps a rising event clock so that JUCE can tell single
 * clicks from double clicks. Snapshots are written as PNG into a shots folder, which is created on
 * demand.
 */
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

namespace juce
{
// One step of JUCE's message loop on Linux (its messaging code defines it).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace quillvane::tests::ui
{
namespace
{

// Longer than JUCE's double-click interval, so two clicks never join.
constexpr juce::int64 clickSeparation = 1'000;
// Milliseconds added to the synthetic clock before each mouse event: small enough that
// doubleClick's two clicks still join.
constexpr juce::int64 eventStep = 20;

} // namespace

void requireDisplay()
{
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "no display: run this program through tests/support/run-with-display.sh";
    juce::Desktop::setMousePosition({ 1919, 1079 });
}

void dispatchPendingMessages()
{
    // With true, each call returns false instead of blocking once nothing is pending, which ends
    // the loop.
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

bool dispatchUntil(const std::function<bool()>& done, int timeoutMilliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!done())
    {
        // done() is checked before the deadline, so a condition that already holds returns true
        // even with a zero timeout. The deadline is checked only between steps, so one long
        // message can overrun it.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // When nothing was pending, it sleeps briefly rather than spinning while timers or other
        // threads catch up.
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ShownWindow::ShownWindow(juce::Component& content, juce::LookAndFeel* lookAndFeel)
    : window("Quillvane", juce::Colours::black, 0)
{
    if (lookAndFeel != nullptr)
        window.setLookAndFeel(lookAndFeel);
    window.setUsingNativeTitleBar(true);
    // With resize true, the window takes the content's size; the content stays owned by the
    // caller.
    window.setContentNonOwned(&content, true);
    window.setTopLeftPosition(20, 20);
    window.setVisible(true);
    dispatchPendingMessages();
}

ShownWindow::~ShownWindow()
{
    // Detaches the caller's content without deleting it and drops the look-and-feel pointer before
    // the window is destroyed.
    window.clearContentComponent();
    window.setLookAndFeel(nullptr);
}

juce::Point<float> SyntheticMouse::centreOf(const juce::Component& component)
{
    return component.getLocalBounds().getCentre().toFloat();
}

void SyntheticMouse::send(juce::Component& component, juce::Point<float> position, bool buttonDown)
{
    juce::ComponentPeer* peer = component.getPeer();
    if (peer == nullptr)
    {
        std::cerr << "SyntheticMouse: the component is not on the display\n";
        return;
    }
    // Each event is stamped eventStep later than the last; an event dropped for lack of a peer
    // does not advance the clock.
    time += eventStep;
    // Peer events take positions relative to the peer's top-level component, so the point is
    // converted from the target's coordinates.
    const juce::Point<float> inPeer = peer->getComponent().getLocalPoint(&component, position);
    const juce::ModifierKeys modifiers =
        buttonDown ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer, modifiers,
                           juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time);
}

void SyntheticMouse::moveTo(juce::Component& component, juce::Point<float> position)
{
    send(component, position, false);
}

void SyntheticMouse::press(juce::Component& component, juce::Point<float> position)
{
    // A move comes first, so JUCE sees the pointer arrive over the component before the button
    // goes down.
    send(component, position, false);
    send(component, position, true);
}

void SyntheticMouse::dragTo(juce::Component& component, juce::Point<float> position)
{
    send(component, position, true);
}

void SyntheticMouse::release(juce::Component& component, juce::Point<float> position)
{
    send(component, position, false);
}

void SyntheticMouse::click(juce::Component& component, juce::Point<float> position)
{
    // Jumping the clock by clickSeparation keeps this click from pairing with an earlier one as a
    // double click.
    time += clickSeparation;
    press(component, position);
    release(component, position);
}

void SyntheticMouse::doubleClick(juce::Component& component, juce::Point<float> position)
{
    // The second press follows the first click by only eventStep, inside the double-click
    // interval.
    click(component, position);
    press(component, position);
    release(component, position);
}

void typeText(juce::Component& inWindow, const juce::String& text, int finalKey)
{
    juce::ComponentPeer* peer = inWindow.getPeer();
    if (peer == nullptr)
    {
        std::cerr << "typeText: the component is not on the display\n";
        return;
    }
    for (const juce::juce_wchar character : text)
        peer->handleKeyPress(juce::KeyPress(static_cast<int>(character), juce::ModifierKeys(), character));
    if (finalKey != 0)
        peer->handleKeyPress(juce::KeyPress(finalKey));
    // A text editor answers return and escape through a message to itself.
    dispatchPendingMessages();
}

juce::Image snapshotOf(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

bool makeShotsFolder()
{
    std::error_code error;
    std::filesystem::create_directories(QUILLVANE_UI_SHOTS_DIR, error);
    // The verdict comes from is_directory, not from create_directories, so a folder that another
    // program created meanwhile counts as success.
    return std::filesystem::is_directory(QUILLVANE_UI_SHOTS_DIR, error);
}

bool saveShot(const juce::Image& image, const juce::String& name)
{
    const juce::File folder(QUILLVANE_UI_SHOTS_DIR);
    if (!makeShotsFolder())
    {
        std::cerr << "saveShot: cannot create " << folder.getFullPathName() << '\n';
        return false;
    }
    const juce::File file = folder.getChildFile(name);
    // The old file is deleted first because JUCE's FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    if (!stream.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, stream))
    {
        std::cerr << "saveShot: cannot write " << file.getFullPathName() << '\n';
        return false;
    }
    return true;
}

} // namespace quillvane::tests::ui
