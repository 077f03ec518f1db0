// The one background job of the Workspace. A job is accepted only while the slot is free; its
// work runs on a thread of its own and never touches the document, the engines or the views; its
// completion comes back to the message thread and is the only way a result reaches the
// document. jobRunning is written on the message thread only, so "is a job running" has one
// answer there at any moment.
//
// The job thread holds the Workspace by reference: the destructor waits for the thread before
// anything else goes. What the thread posts holds only the `alive` token, read on the message
// thread, so a completion that arrives after the Workspace started to go does nothing.

#include "workspace/core/Workspace.h"

#include "workspace/panels/browser/Browser.h"

#include <exception>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

constexpr const char* unexpectedFailure =
    "The operation failed unexpectedly; its prepared result was not published.";

} // namespace

void Workspace::runJob(juce::String title, std::function<void()> work, std::function<void()> done)
{
    if (jobRunning.load() || closing)
        return;
    stopAudition(0);
    browser->stopPreview(true, false);
    // Stopping the previews may have run code that started a job of its own.
    if (jobRunning.load())
        return;

    jobRunning.exchange(true);
    jobCancelRequested.exchange(false);
    jobProgress.exchange(0.0);
    jobTitle = std::move(title);
    if (jobThread.joinable())
        jobThread.join();

    jobThreadFinished.store(false);
    try
    {
        jobThread =
            std::jthread(&Workspace::runJobThread, std::ref(*this), alive, std::move(work), std::move(done));
    }
    catch (...)
    {
        jobThreadFinished.store(true);
        jobRunning.exchange(false);
        throw;
    }
}

void Workspace::runJobThread(Workspace& workspace, std::shared_ptr<std::atomic<bool>> alive,
                             std::function<void()> work, std::function<void()> done) noexcept
{
    std::string error;
    try
    {
        work();
    }
    catch (const std::exception& failure)
    {
        error = failure.what();
        if (error.empty())
            error = unexpectedFailure;
    }
    catch (...)
    {
        error = unexpectedFailure;
    }
    // The work's captures go here, on the job thread, not in the message the completion travels in.
    work = nullptr;

    try
    {
        auto* self = &workspace;
        juce::MessageManager::callAsync(
            [self, token = std::move(alive), completion = std::move(done), text = std::move(error)]
            {
                if (token->load())
                    self->finishJob(completion, text);
            });
    }
    catch (...)
    {
        // Without a message the completion never runs; the slot stays taken until the Workspace
        // goes, which the destructor handles.
    }
    workspace.jobThreadFinished.store(true);
}

void Workspace::finishJob(const std::function<void()>& done, const std::string& error)
{
    if (closing)
        return;
    jobRunning.exchange(false);
    if (!error.empty())
    {
        if (jobCancelRequested.load())
            statusLine.setText("Operation cancelled.", juce::dontSendNotification);
        else
            reportError(std::runtime_error(error));
        return;
    }
    statusLine.setText("Ready", juce::dontSendNotification);
    attempt(
        [&]
        {
            if (done)
                done();
            refresh();
        });
}

} // namespace quillvane::desktop
