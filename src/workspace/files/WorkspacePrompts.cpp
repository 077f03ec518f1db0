// The gates between the user and lost work: the replace confirmation, the prompt for a plug-in
// window change the engine could not capture, and the quit request. Every prompt answers
// asynchronously and checks the document again when the answer comes, because the user may
// have changed it while the prompt was open.

#include "workspace/core/Workspace.h"

#include "workspace/panels/browser/Browser.h"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// A button for makePrompt: its text, the result it delivers, and its key.
struct PromptButton
{
    juce::String text;
    int result;
    int key; // 0: none
};

// What makes the prompt once it is to be shown.
std::function<std::unique_ptr<juce::AlertWindow>()> makePrompt(juce::String title, juce::String message,
                                                               juce::MessageBoxIconType icon,
                                                               juce::Component* owner,
                                                               std::vector<PromptButton> buttons)
{
    // The lambda captures by copy, so the prompt can be built later; each call makes a new window,
    // and a button with key 0 gets an empty KeyPress.
    return [=]
    {
        auto prompt = std::make_unique<juce::AlertWindow>(title, message, icon, owner);
        for (const auto& button : buttons)
            prompt->addButton(button.text, button.result,
                              button.key != 0 ? juce::KeyPress(button.key) : juce::KeyPress());
        return prompt;
    };
}

} // namespace

// The answer is delivered only while the Workspace exists. A headless Workspace answers from
// queued results and shows a real dialog only when dialogs are allowed and nothing is queued.
void Workspace::askUser(const std::function<std::unique_ptr<juce::AlertWindow>()>& build,
                        std::function<void(int)> answered)
{
    juce::Component::SafePointer<Workspace> self(this);
    auto deliver = [self, answered = std::move(answered)](int result)
    {
        if (self != nullptr)
            answered(result);
    };
    // Without queued answers and with dialogs disabled, the prompt is answered with 0, as a
    // cancel.
    if (headless && (!syntheticPromptAnswers.empty() || !showDialogsWhenHeadless))
    {
        int result = 0; // nothing queued and no dialogs: the prompt is cancelled
        if (!syntheticPromptAnswers.empty())
        {
            result = syntheticPromptAnswers.front();
            syntheticPromptAnswers.pop_front();
        }
        // The synthetic answer is queued, so it never arrives inside the caller's own call, just
        // as a dialog's answer would not.
        if (!juce::MessageManager::callAsync([deliver, result] { deliver(result); }))
            throw std::runtime_error("Could not queue the synthetic prompt answer.");
        return;
    }
    // The window is released to the modal state, which deletes it when it is dismissed and calls
    // deliver with the button's result.
    build().release()->enterModalState(true, juce::ModalCallbackFunction::create(std::move(deliver)), true);
}

// Runs then at once when nothing would be lost. Otherwise it asks first, and then runs only after
// a confirmed save or a discard.
void Workspace::confirmReplace(std::function<void()> then)
{
    // The preview stops even when editing is not allowed and nothing else happens.
    browser->stopPreview(true, false);
    if (!editingAllowed())
        return;
    attempt(
        [&]
        {
            if (!engine.savePluginEditorChanges())
            {
                // The retry calls confirmReplace again, so every check below is repeated after the
                // plug-in prompt.
                resolveUncapturedPluginEdit("continue", [this, then] { confirmReplace(then); });
                return;
            }
            // An untouched starter project counts as nothing to lose, even if it is marked
            // unsaved.
            const bool untouchedStarter =
                starterContext.has_value() && documentSession.isCurrent(*starterContext);
            if (!documentSession.hasUnsavedChanges() || untouchedStarter)
            {
                if (then)
                    then();
                return;
            }
            // This context lets the answer detect edits made while the prompt was open.
            const EditContext asked = documentSession.captureEditContext({}, false);
            askUser(makePrompt("Save this project?", "Save your changes before continuing.",
                               juce::MessageBoxIconType::QuestionIcon, this,
                               { { "Save", 1, juce::KeyPress::returnKey },
                                 { "Discard", 2, 0 },
                                 { "Cancel", 0, juce::KeyPress::escapeKey } }),
                    [this, asked, then](int result)
                    {
                        if (result == 0 || !editingAllowed())
                            return;
                        if (!documentSession.isCurrent(asked))
                        {
                            statusLine.setText(
                                "The project changed while the prompt was open. Try the command again.",
                                juce::dontSendNotification);
                            return;
                        }
                        // With Save, then runs only if the save completes and confirms, never
                        // after a failed save.
                        if (result == 1)
                            save(false, then);
                        else if (result == 2 && then)
                            attempt(then);
                    });
        });
}

// With a continuation, both Try again and Use confirmed settings run it, and the continuation
// repeats its own plug-in check. Without one, Try again retries the save here.
void Workspace::resolveUncapturedPluginEdit(const juce::String& action, std::function<void()> then)
{
    // If no plug-in change is pending, the save failed for another reason, and that is reported as
    // an error.
    if (!engine.hasUnsavedPluginEditorChanges())
        throw std::runtime_error("A plug-in could not save its current settings.");
    // While the prompt is open, a second request is dropped and its continuation never runs.
    if (pluginPromptOpen)
        return;
    const juce::String message =
        "The latest change in a plug-in window could not be saved because audio stopped or the plug-in did "
        "not respond. Your notes, clips, recordings and other edits are safe.\n\nUse confirmed settings to " +
        action +
        " with each plug-in's last saved settings. Only that unsaved plug-in change is left out, and its "
        "plug-in window closes. Or reconnect audio and try again.";
    // The results are 2 for the confirmed settings, 1 for Try again, and 0 for Cancel.
    auto prompt = makePrompt("Plug-in change not saved", message, juce::MessageBoxIconType::WarningIcon, this,
                             { { "Use confirmed settings", 2, 0 },
                               { "Try again", 1, juce::KeyPress::returnKey },
                               { "Cancel", 0, juce::KeyPress::escapeKey } });
    pluginPromptOpen = true;
    const auto identity = documentSession.identity();
    askUser(prompt,
            [this, identity, action, then](int result)
            {
                // The flag is cleared before anything else, so the next failure can prompt again.
                pluginPromptOpen = false;
                if (result == 0 || !editingAllowed())
                    return;
                if (documentSession.identity() != identity)
                {
                    statusLine.setText("The active project changed. Try the command again.",
                                       juce::dontSendNotification);
                    return;
                }
                attempt(
                    [&]
                    {
                        if (result == 2)
                        {
                            engine.discardPluginEditorChanges();
                            statusLine.setText("Unsaved plug-in changes were left out; each plug-in uses its "
                                               "last saved settings.",
                                               juce::dontSendNotification);
                        }
                        if (then)
                        {
                            then();
                            return;
                        }
                        // Without a continuation, Use confirmed settings is finished after the
                        // discard.
                        if (result != 1)
                            return;
                        // If the retry fails again, it prompts again without a continuation.
                        if (!engine.savePluginEditorChanges())
                            resolveUncapturedPluginEdit(action, {});
                        else
                            statusLine.setText("Plug-in settings saved. Repeat your edit.",
                                               juce::dontSendNotification);
                    });
            });
}

// Any active recording blocks the close, and so does a running job. Only then does the close pass
// through the replace confirmation, which runs onClosed.
void Workspace::requestQuit(std::function<void()> onClosed)
{
    // A close already under way makes a new request do nothing.
    if (closing)
        return;
    if (trackRecording != nullptr)
    {
        reportError(
            std::runtime_error("Finish the take before closing. Your recording is kept. If it could not be "
                               "added, choose Transport > Save retained recording recovery."));
        return;
    }
    if (liveEngine.isMidiTakeActive() || midiTakeStopPending || audioRecorder.isRecording())
    {
        reportError(std::runtime_error(
            "Stop recording before closing. Your take is kept and the project stays open."));
        return;
    }
    if (jobRunning.load())
    {
        // The close is dropped either way: the user closes again once the job has ended.
        statusLine.setText(jobTitle +
                               " is still running. Close again when it finishes or after cancelling it.",
                           juce::dontSendNotification);
        // In headless mode, with no dialogs and nothing queued, only the status text is shown.
        if (headless && !showDialogsWhenHeadless && syntheticPromptAnswers.empty())
            return;
        const juce::String cancelText = "Cancel " + jobTitle.toLowerCase();
        auto prompt =
            makePrompt("Quillvane is still working",
                       jobTitle + " is still running. Keep it running, or cancel it and close again once "
                                  "it stops. Your project stays open.",
                       juce::MessageBoxIconType::WarningIcon, this,
                       { { "Keep working", 0, juce::KeyPress::escapeKey }, { cancelText, 1, 0 } });
        // askUser can throw when it cannot queue an answer, so it runs inside attempt.
        attempt(
            [&]
            {
                askUser(prompt,
                        [this](int result)
                        {
                            // The job may have ended while the prompt was open; then there is
                            // nothing to cancel.
                            if (result != 1 || !jobRunning.load())
                                return;
                            // Only the flag is set. The close is not retried, so the user closes
                            // again once the job stops.
                            jobCancelRequested.exchange(true);
                            statusLine.setText("Cancelling. Close Quillvane again when it stops.",
                                               juce::dontSendNotification);
                        });
            });
        return;
    }
    // onClosed runs once the project was saved, discarded, or had nothing to lose.
    confirmReplace(std::move(onClosed));
}

} // namespace quillvane::desktop
