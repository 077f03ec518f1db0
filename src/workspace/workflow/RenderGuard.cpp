/*
 * Decides from shared atomics whether a queued render may run, and decides again when its result
 * is delivered. judgeRender reads the shared state, guardRenderWork records the job thread's
 * verdict in a latch before it runs the work, and deliverableRender combines that latched verdict
 * with a fresh one on the message thread.
 */
#include "workspace/workflow/RenderGuard.h"

#include <utility>

namespace quillvane::desktop
{

RenderVerdict judgeRender(const RenderWatch& watch, std::uint64_t token, std::uint64_t identity) noexcept
{
    // A missing alive flag or token, or a different token, is silent before any cancel check, so a
    // superseded render never shows the cancel text.
    if (watch.alive == nullptr || !watch.alive->load() || watch.renderToken == nullptr ||
        watch.renderToken->load() != token)
        return RenderVerdict::silent;
    // Missing cancel or identity pointers count as cancelled rather than run.
    if (watch.cancelRequested == nullptr || watch.cancelRequested->load() ||
        watch.sessionIdentity == nullptr || watch.sessionIdentity->load() != identity)
        return RenderVerdict::cancelled;
    return RenderVerdict::run;
}

std::function<void()> guardRenderWork(RenderWatch watch, std::uint64_t token, std::uint64_t identity,
                                      std::shared_ptr<RenderLatch> latch, std::function<void()> work)
{
    return [watch = std::move(watch), token, identity, latch = std::move(latch), work = std::move(work)]
    {
        const RenderVerdict verdict = judgeRender(watch, token, identity);
        // Latched even when the work is skipped, so delivery sees silent or cancelled instead of
        // undecided.
        latch->set(verdict);
        if (verdict == RenderVerdict::run && work)
            work();
    };
}

RenderVerdict deliverableRender(const RenderWatch& watch, bool closing, std::uint64_t token,
                                std::uint64_t identity, const RenderLatch& latch) noexcept
{
    const RenderVerdict ran = latch.get();
    // Undecided means the wrapper never ran; that, closing, or a silent job-thread verdict all end
    // silent.
    if (closing || ran == RenderVerdict::silent || ran == RenderVerdict::undecided)
        return RenderVerdict::silent;
    const RenderVerdict now = judgeRender(watch, token, identity);
    if (now == RenderVerdict::silent)
        return RenderVerdict::silent;
    // Cancelled on either side outranks run; run needs both verdicts to be run.
    if (ran == RenderVerdict::cancelled || now == RenderVerdict::cancelled)
        return RenderVerdict::cancelled;
    return RenderVerdict::run;
}

} // namespace quillvane::desktop
