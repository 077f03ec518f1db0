// The render hand-off: an export, bounce or freeze render must not start while a draft audition
// or a Browser preview is still mixed into the output. The request is parked (the Workspace
// counts as busy from then on), every preview is released, and the Workspace tick polls until the
// main engine's device thread has let go of them; only then does the render run as the
// Workspace's job. The message thread never waits for the device thread here.
//
// A render that did not run never publishes: the work is guarded on the job thread and the
// completion once more on the message thread (workflow/RenderGuard.h).

#include "workspace/core/Workspace.h"
#include "workspace/workflow/RenderGuard.h"

#include "workspace/panels/browser/Browser.h"

#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

constexpr double renderReleaseMilliseconds = 5'000.0;

} // namespace

void Workspace::beginRenderJob(juce::String label, std::shared_ptr<const Song> source,
                               std::function<void()> work, std::function<void()> completion)
{
    // The callers checked editingAllowed; a request that arrives anyway is dropped unseen.
    if (jobRunning.load() || closing)
        return;
    if (source == nullptr)
        throw std::invalid_argument("A render requires its captured source project.");
    stopAudition(0);
    browser->stopPreview(true);

    const std::uint64_t token =
        renderToken.load() == std::numeric_limits<std::uint64_t>::max() ? 1 : renderToken.load() + 1;
    renderToken.store(token);
    jobRunning.exchange(true);
    jobCancelRequested.exchange(false);
    jobProgress.exchange(0.0);
    jobTitle = "Releasing audition for " + label;

    PendingRender request;
    request.label = std::move(label);
    request.work = std::move(work);
    request.completion = std::move(completion);
    request.deadline = millisecondClock() + renderReleaseMilliseconds;
    request.source = std::move(source);
    request.sessionIdentity = documentSession.identity();
    request.renderToken = token;
    pendingRender = std::move(request);
    pollRenderJob();
}

void Workspace::pollRenderJob()
{
    if (!pendingRender.has_value())
        return;
    if (pendingRender->renderToken != renderToken.load())
    {
        pendingRender.reset();
        return;
    }
    const auto discard = [this](const char* text)
    {
        pendingRender.reset();
        jobRunning.exchange(false);
        if (text != nullptr)
            statusLine.setText(text, juce::dontSendNotification);
    };
    if (closing || documentSession.identity() != pendingRender->sessionIdentity)
    {
        discard("Render cancelled because the active project changed. Existing files are unchanged.");
        return;
    }
    if (jobCancelRequested.load())
    {
        discard("Render cancelled before preparation. Existing files are unchanged.");
        return;
    }
    if (millisecondClock() > pendingRender->deadline)
    {
        discard(
            "Audition resources are still in use. Try export again when the previous preview has stopped.");
        return;
    }
    try
    {
        if (!engine.retireOutputPreviews())
            return;
    }
    catch (...)
    {
        discard(nullptr);
        throw;
    }

    PendingRender request = std::move(*pendingRender);
    pendingRender.reset();
    jobRunning.exchange(false);

    publishedSessionIdentity.store(request.sessionIdentity);
    const RenderWatch watch { alive, &renderToken, &jobCancelRequested, &publishedSessionIdentity };
    auto latch = std::make_shared<RenderLatch>();
    auto guarded =
        guardRenderWork(watch, request.renderToken, request.sessionIdentity, latch, std::move(request.work));
    auto delivered = [this, watch, latch, token = request.renderToken, identity = request.sessionIdentity,
                      completion = std::move(request.completion)]
    {
        publishedSessionIdentity.store(documentSession.identity());
        switch (deliverableRender(watch, closing, token, identity, *latch))
        {
            case RenderVerdict::run:
                if (completion)
                    completion();
                break;
            case RenderVerdict::cancelled:
                statusLine.setText(renderCancelledText, juce::dontSendNotification);
                break;
            default:
                break;
        }
    };
    // The source song is released when this call returns; the work holds what it renders.
    runJob(request.label, std::move(guarded), std::move(delivered));
}

} // namespace quillvane::desktop
