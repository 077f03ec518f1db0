#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace quillvane
{

// The file choosers and warning boxes that windows open without waiting for them. Windows never
// create juce::FileChooser or alert windows themselves: they ask asyncDialogs(), which shows the
// operating system's native chooser and JUCE's alert window, unless a test has installed dialogs
// of its own (ScopedAsyncDialogs) that record what was asked and deliver a chosen file later
// from the message loop, as the real chooser does. Message thread only.

struct FileDialogRequest
{
    juce::String title;
    // The folder to start in, or a file whose name the save dialog proposes.
    juce::File initialLocation;
    // Wildcards such as "*.plvpreset".
    juce::String patterns;
    // Save mode (warns before replacing a file); otherwise the dialog opens an existing file.
    bool saving = false;
};

// A file dialog on screen. Destroying it closes the dialog; its handler is then never called.
class PendingFileDialog
{
public:
    virtual ~PendingFileDialog() = default;
};

class AsyncDialogs
{
public:
    virtual ~AsyncDialogs() = default;

    // Shows the dialog and returns at once. Later, on the message thread, `chosen` gets the
    // chosen file, or juce::File() when the user cancelled. Handlers that touch their window
    // still hold a safe pointer to it: the window may be gone by then.
    [[nodiscard]] virtual std::unique_ptr<PendingFileDialog>
    chooseFile(const FileDialogRequest& request, std::function<void(const juce::File&)> chosen) = 0;

    // A warning box with one button; returns at once. `owner` (may be null) lends the box its
    // look-and-feel and position.
    virtual void showWarning(const juce::String& title, const juce::String& message,
                             juce::Component* owner) = 0;
};

// The installed dialogs, or the native ones when none are installed.
[[nodiscard]] AsyncDialogs& asyncDialogs();

// Installs dialogs for its lifetime (tests); restores the previous ones when it ends.
class ScopedAsyncDialogs
{
public:
    explicit ScopedAsyncDialogs(AsyncDialogs& dialogs);
    ~ScopedAsyncDialogs();
    ScopedAsyncDialogs(const ScopedAsyncDialogs&) = delete;
    ScopedAsyncDialogs& operator=(const ScopedAsyncDialogs&) = delete;

private:
    AsyncDialogs* previous;
};

} // namespace quillvane
