// The guard every command runs in, how an error reaches the user, and the gate that keeps
// commands out while a job, a recording or a take is in progress.

#include "workspace/core/Workspace.h"

#include <iostream>

namespace quillvane::desktop
{

void Workspace::attempt(const std::function<void()>& step)
{
    try
    {
        step();
    }
    catch (const std::exception& error)
    {
        reportError(error);
    }
}

void Workspace::reportError(const std::exception& error)
{
    const auto text = juce::String::fromUTF8(error.what());
    statusLine.setText(text, juce::dontSendNotification);
    if (!headless || showDialogsWhenHeadless)
    {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Quillvane", text, {},
                                               this, juce::ModalCallbackFunction::create([](int) {}));
        return;
    }
    std::cerr << error.what() << '\n' << std::flush;
}

bool Workspace::editingAllowed() const
{
    return !closing && !jobRunning.load() && trackRecording == nullptr && !liveEngine.isMidiTakeActive() &&
           !midiTakeStopPending && !audioRecorder.isRecording();
}

} // namespace quillvane::desktop
