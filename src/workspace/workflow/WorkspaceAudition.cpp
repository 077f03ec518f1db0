// Draft auditions: a workflow editor's private draft plays on a device-less engine that the main
// engine mixes into its output through the preview mailbox. Only one draft sounds at a time, and
// each has a generation so that an editor stops only the audition it started. A new preview
// engine is attached only once the main engine's device thread has let go of the previous one;
// until then the draft waits, and the Workspace tick tries again. Nothing here waits.

#include "workspace/core/Workspace.h"

#include "workspace/panels/browser/Browser.h"

#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

constexpr double auditionReleaseMilliseconds = 5'000.0;

// The next generation: 0 is never used, so that 0 can stand for "whichever is active".
std::uint64_t nextGeneration(std::uint64_t generation) noexcept
{
    return generation == std::numeric_limits<std::uint64_t>::max() ? 1 : generation + 1;
}

} // namespace

void Workspace::stopAudition(std::uint64_t generation)
{
    if (generation != 0 && generation != auditionGeneration)
        return;
    if (auditionEngine == nullptr && !pendingAuditionSong.has_value())
        return;
    // The engine is dropped and the generation moves on even when the mailbox refuses the
    // detach, so the draft never plays on under a generation an editor still holds.
    std::exception_ptr detachFailure;
    if (auditionEngine != nullptr)
    {
        try
        {
            engine.detachOutputPreview();
        }
        catch (...)
        {
            detachFailure = std::current_exception();
        }
    }
    pendingAuditionSong.reset();
    auditionContext.reset();
    auditionEngine.reset();
    auditionGeneration = nextGeneration(auditionGeneration);
    engine.collectRetiredPreviews();
    if (detachFailure)
        std::rethrow_exception(detachFailure);
}

std::uint64_t Workspace::auditionDraft(Song draft)
{
    if (!editingAllowed())
        throw std::runtime_error("Finish the current recording or operation before auditioning.");
    ensureAudioOutput();
    browser->stopPreview(false);
    stopAudition(0);
    pendingAuditionSong = std::move(draft);
    auditionContext = documentSession.captureEditContext({}, false);
    auditionDeadline = millisecondClock() + auditionReleaseMilliseconds;
    auditionGeneration = nextGeneration(auditionGeneration);
    refreshAudition();
    return auditionGeneration;
}

void Workspace::refreshAudition()
{
    engine.collectRetiredPreviews();
    if (auditionEngine == nullptr && !pendingAuditionSong.has_value())
        return;
    if (!auditionContext.has_value() || !documentSession.isCurrent(*auditionContext) ||
        (!headless && !engine.isDeviceStreaming()))
    {
        stopAudition(0);
        return;
    }

    if (pendingAuditionSong.has_value())
    {
        if (millisecondClock() > auditionDeadline)
        {
            stopAudition(0);
            throw std::runtime_error(
                "The previous audition is still releasing its audio graph. Try Preview again.");
        }
        if (!engine.retireOutputPreviews())
            return;
        try
        {
            auto preview = std::make_shared<ArrangementEngine>();
            preview->reloadSongKeepingDevice(*pendingAuditionSong, false, engine.sampleRate());
            preview->play();
            engine.attachOutputPreview(preview);
            auditionEngine = std::move(preview);
            pendingAuditionSong.reset();
        }
        catch (...)
        {
            stopAudition(0);
            throw;
        }
        return;
    }

    if (!auditionEngine->isPlaying())
        stopAudition(0);
}

} // namespace quillvane::desktop
