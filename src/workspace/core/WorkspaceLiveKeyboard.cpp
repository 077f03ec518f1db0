#include "workspace/core/LiveKeyboard.h"
#include "workspace/core/Workspace.h"
#include "workspace/workflow/WorkflowWindow.h"

#include <functional>
#include <memory>
#include <utility>

namespace quillvane::desktop
{
namespace
{

constexpr int keyboardWindowWidth = 720;
constexpr int keyboardWindowHeight = 230;

} // namespace

// A key pressed during a background job is dropped: the job may be replacing what it would play.
void Workspace::handleNoteOn(juce::MidiKeyboardState*, int, int note, float velocity)
{
    if (jobRunning.load())
        return;
    attempt(
        [this, note, velocity]
        {
            if (trackRecording == nullptr && !liveEngine.isMidiTakeActive())
                prepareTransport();
            liveEngine.noteOn(note, liveNoteVelocity(velocity));
        });
}

// Always sent, also during a job, so that no note can hang. A failure only reaches the status
// line: releasing a key must never raise a box.
void Workspace::handleNoteOff(juce::MidiKeyboardState*, int, int note, float)
{
    try
    {
        liveEngine.noteOff(note);
    }
    catch (const std::exception& error)
    {
        statusLine.setText(juce::String::fromUTF8(error.what()), juce::dontSendNotification);
    }
}

void Workspace::setKeyboardVisible(bool visible)
{
    if (!visible)
    {
        // Forgetting the held keys sends nothing, so the live engine silences them itself.
        keyboardState.reset();
        liveEngine.releaseLiveNotes();
    }
    if (visible && keyboardWindow == nullptr)
    {
        if (keyboardComponent.getParentComponent() == nullptr)
            keyboardPanel.addAndMakeVisible(keyboardComponent);
        // Until the panel's own arrangement of keys, input choice and hints is set, the keys
        // fill it.
        if (!keyboardPanel.onResized)
            keyboardPanel.onResized = [this] { keyboardComponent.setBounds(keyboardPanel.getLocalBounds()); };
        keyboardPanel.setSize(keyboardWindowWidth, keyboardWindowHeight);

        // Closing the window hides the keyboard; the window is kept for the next show.
        auto window =
            std::make_unique<WorkflowWindow>("Live keyboard", [this] { setKeyboardVisible(false); });
        window->setResizable(true, false);
        window->setResizeLimits(420, 180, 1400, 400);
        window->setLookAndFeel(&getLookAndFeel());
        window->setContentNonOwned(&keyboardPanel, true);
        window->centreAroundComponent(this, keyboardWindowWidth, keyboardWindowHeight);
        keyboardWindow = std::move(window);
    }
    keyboardVisible = visible;
    if (keyboardWindow != nullptr)
        keyboardWindow->setVisible(visible);
    liveKeyboardButton.setToggleState(visible, juce::dontSendNotification);
    if (!visible)
        return;
    attempt(
        [this]
        {
            refreshMidiInputChoices(true);
            if (const Track* track = selectedTrack(); track != nullptr && track->trackKind == 0)
                prepareTransport();
        });
    keyboardComponent.grabKeyboardFocus();
}

} // namespace quillvane::desktop
