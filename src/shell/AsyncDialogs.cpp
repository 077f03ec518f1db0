/*
 * Supplies the native AsyncDialogs and one global pointer that ScopedAsyncDialogs swaps, so
 * asyncDialogs() returns either the installed object or the native one. NativeDialogs keeps each
 * juce::FileChooser inside the pending object it returns, so whoever owns that object decides how
 * long the chooser, and its handler, live.
 */
#include "shell/AsyncDialogs.h"

namespace quillvane
{
namespace
{

class NativePendingFileDialog final : public PendingFileDialog
{
public:
    explicit NativePendingFileDialog(const FileDialogRequest& request)
        : chooser(request.title, request.initialLocation, request.patterns, true)
    {
    }

    juce::FileChooser chooser;
};

class NativeDialogs final : public AsyncDialogs
{
public:
    std::unique_ptr<PendingFileDialog> chooseFile(const FileDialogRequest& request,
                                                  std::function<void(const juce::File&)> chosen) override
    {
        auto pending = std::make_unique<NativePendingFileDialog>(request);
        // Both modes select files only; saving also warns before an existing file is replaced.
        const int flags =
            request.saving
                ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                      juce::FileBrowserComponent::warnAboutOverwriting
                : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        // The chooser forgets this handler when it is destroyed with the pending dialog.
        pending->chooser.launchAsync(flags, [handler = std::move(chosen)](const juce::FileChooser& chooser)
                                     { handler(chooser.getResult()); });
        // The chooser lives only inside this object: dropping it ends the dialog and the handler
        // with it.
        return pending;
    }

    void showWarning(const juce::String& title, const juce::String& message, juce::Component* owner) override
    {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK",
                                               owner);
    }
};

NativeDialogs nativeDialogs;
AsyncDialogs* installedDialogs = nullptr;

} // namespace

AsyncDialogs& asyncDialogs()
{
    // With nothing installed, every caller shares the one native instance.
    return installedDialogs != nullptr ? *installedDialogs : nativeDialogs;
}

ScopedAsyncDialogs::ScopedAsyncDialogs(AsyncDialogs& dialogs)
    : previous(installedDialogs)
{
    installedDialogs = &dialogs;
}

ScopedAsyncDialogs::~ScopedAsyncDialogs()
{
    installedDialogs = previous;
}

} // namespace quillvane
