#pragma once

// A render handed to the Workspace's job thread must not run, or publish, once the user cancelled
// it, the project changed or the Workspace started to go. The job thread may read only atomics
// for that, so the decision is taken from the values below; the message thread decides once more
// when the result is delivered, and a latch carries what the job thread decided over to it.
//
// No JUCE here: the guard is stress-tested on its own under ThreadSanitizer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillvane::desktop
{

inline constexpr const char* renderCancelledText =
    "Render cancelled. Existing files and the active project are unchanged.";

// What the job thread may read of the Workspace. The pointed-to values outlive every job (the
// Workspace joins its job thread before anything else goes); `alive` is shared.
struct RenderWatch
{
    std::shared_ptr<const std::atomic<bool>> alive;
    const std::atomic<std::uint64_t>* renderToken = nullptr;
    const std::atomic<bool>* cancelRequested = nullptr;
    const std::atomic<std::uint64_t>* sessionIdentity = nullptr;
};

enum class RenderVerdict : int
{
    undecided = 0,
    silent = 1,    // the Workspace goes, or a newer render replaced this one: nothing is shown
    cancelled = 2, // cancelled, or another project: renderCancelledText
    run = 3,       // the render is still wanted
};

// The verdict for the render with this token, handed over for the document with this identity.
// Any thread; reads atomics only.
[[nodiscard]] RenderVerdict judgeRender(const RenderWatch& watch, std::uint64_t token,
                                        std::uint64_t identity) noexcept;

// What the job thread decided about one render, read on the message thread at delivery.
class RenderLatch
{
public:
    void set(RenderVerdict verdict) noexcept { verdict_.store(static_cast<int>(verdict)); }
    [[nodiscard]] RenderVerdict get() const noexcept { return static_cast<RenderVerdict>(verdict_.load()); }

private:
    std::atomic<int> verdict_ { 0 };
};

// `work` wrapped for the job thread: it runs only when judgeRender says run; the verdict goes
// into `latch` before the work starts.
[[nodiscard]] std::function<void()> guardRenderWork(RenderWatch watch, std::uint64_t token,
                                                    std::uint64_t identity,
                                                    std::shared_ptr<RenderLatch> latch,
                                                    std::function<void()> work);

// At delivery, on the message thread: the completion may run when the job thread ran the work
// and the render is still wanted now (`closing` is the Workspace's own flag). Otherwise the
// answer says whether the cancel text is due (cancelled) or nothing (silent).
[[nodiscard]] RenderVerdict deliverableRender(const RenderWatch& watch, bool closing, std::uint64_t token,
                                              std::uint64_t identity, const RenderLatch& latch) noexcept;

} // namespace quillvane::desktop
