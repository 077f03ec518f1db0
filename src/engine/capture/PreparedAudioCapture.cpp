/*
 * Keeps an audio capture's shared Data and its writer thread behind a move-only handle and reads
 * the capture's state for the message thread. start creates the Data, gives a second reference to
 * a writer thread running runWriter, and blocks until the Data reports ready, throwing its start
 * error. Letting the handle go (destruction, reset or move-assignment) runs Owner's destructor,
 * which sets cancel and joins the writer. status and collect report the outcome and take the
 * result once the caller says the device thread has let go. progress builds a per-pass timeline
 * view from the published atomics and copies the overviews under overviewMutex.
 */
#include "engine/capture/PreparedAudioCapture.h"

#include "engine/capture/AudioCaptureData.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace quillvane
{

// The capture and its joinable writer thread, let go together.
struct PreparedAudioCapture::Owner
{
    // The writer thread holds its own reference, so the Data can outlive the Owner until the
    // writer ends.
    std::shared_ptr<Data> data;
    std::thread writer;

    Owner() = default;
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    // Cancel is stored with release ordering before the join, so the writer can see it while join
    // waits for runWriter to return.
    ~Owner()
    {
        if (data != nullptr)
            data->cancel.store(true, std::memory_order_release);
        if (writer.joinable())
            writer.join();
    }
};

// Reason 0 gives an empty string, and any code outside 1 to 11 gives the generic failure text.
const char* audioCaptureReasonText(std::int32_t reason) noexcept
{
    switch (reason)
    {
        case 0:
            return "";
        case 1:
            return "Audio recording was cancelled; no tracks were changed.";
        case 2:
            return "An audio input disappeared during recording; the take was not published.";
        case 3:
            return "An audio input produced invalid samples; the take was not published.";
        case 4:
            return "Audio recording could not keep up with disk storage; the take was not published.";
        case 5:
            return "Audio recording could not finish writing its media; the take was not published.";
        case 6:
            return "The audio interface or selected inputs changed during recording.";
        case 7:
            return "Audio latency changed during recording. Retry after choosing the final effect settings.";
        case 8:
            return "The recording clock or start position changed; the take was not published.";
        case 9:
            return "Audio recording reached its prepared length limit.";
        case 10:
            return "The input's controller history exceeded the capture limit; the take was not published.";
        case 11:
            return "The audio device clock was interrupted during recording; incomplete audio was not "
                   "published.";
        default:
            return "Audio recording failed.";
    }
}

PreparedAudioCapture::PreparedAudioCapture() noexcept = default;
PreparedAudioCapture::PreparedAudioCapture(std::unique_ptr<Owner> held) noexcept
    : owner(std::move(held))
{
}
PreparedAudioCapture::PreparedAudioCapture(PreparedAudioCapture&& other) noexcept = default;

PreparedAudioCapture& PreparedAudioCapture::operator=(PreparedAudioCapture&& other) noexcept
{
    // Without this guard, reset would cancel and join the very capture being kept.
    if (this != &other)
    {
        // The current capture is cancelled and joined before the other one is taken over.
        reset();
        owner = std::move(other.owner);
    }
    return *this;
}

PreparedAudioCapture::~PreparedAudioCapture() = default;

void PreparedAudioCapture::reset() noexcept
{
    owner.reset();
}

PreparedAudioCapture PreparedAudioCapture::start(const PreparedAudioRecording& request)
{
    auto held = std::make_unique<Owner>();
    held->data = std::make_shared<Data>(request);
    std::shared_ptr<Data> writerReference = held->data;
    // The lambda moves in its own shared pointer, so the Data stays alive for the writer after the
    // handle is gone.
    held->writer = std::thread([capture = std::move(writerReference)] { capture->runWriter(); });

    // The handle is built before the wait, so any exit from here, the throw included, cancels and
    // joins through Owner.
    PreparedAudioCapture handle(std::move(held));
    Data& data = *handle.owner->data;
    std::string error;
    {
        std::unique_lock lock(data.captureMutex);
        // Blocks the calling thread until the writer sets ready; startError is read under the same
        // mutex.
        data.readyCondition.wait(lock, [&] { return data.ready; });
        error = data.startError;
    }
    if (!error.empty())
        throw std::runtime_error(error); // the handle cancels and joins on the way out
    return handle;
}

bool PreparedAudioCapture::empty() const noexcept
{
    return owner == nullptr;
}

RecordingBounds PreparedAudioCapture::bounds() const
{
    return owner ? owner->data->request.bounds : RecordingBounds {};
}

const PreparedAudioRecording* PreparedAudioCapture::request() const noexcept
{
    return owner ? &owner->data->request : nullptr;
}

PreparedAudioCapture::Data* PreparedAudioCapture::data() const noexcept
{
    return owner ? owner->data.get() : nullptr;
}

AudioTakeStatus PreparedAudioCapture::status(bool letGo) const
{
    AudioTakeStatus status;
    if (!owner)
        return status;
    const Data& data = *owner->data;
    status.captureId = data.id();
    status.framesAtStop = data.framesAtStop.load(std::memory_order_acquire);
    status.started = data.isStarted();
    // Finished counts only once the caller reports that the device thread has let go, so a capture
    // still in its latency tail reads unfinished.
    status.finished = data.isFinished() && letGo;
    status.writerDone = data.writerDone.load(std::memory_order_acquire);
    status.reason = data.failureReason();
    status.message = audioCaptureReasonText(status.reason);
    // failureDetail is appended only after the writer is done and a reason is set, after a space
    // following the reason text.
    if (status.writerDone && status.reason != 0 && !data.failureDetail.empty())
        status.message += " " + data.failureDetail;
    return status;
}

std::vector<RecordedAudioPass> PreparedAudioCapture::collect(bool letGo)
{
    if (!owner)
        return {};
    const AudioTakeStatus current = status(letGo);
    // The unfinished check comes first, so a failed capture still throws the finishing message
    // until both conditions hold.
    if (!current.finished || !current.writerDone)
        throw std::runtime_error("Audio recording is finishing its input tail and media files.");
    if (current.reason != 0)
        throw std::runtime_error(current.message);
    // The result is moved out of the Data; the handle itself is kept.
    return std::move(owner->data->result);
}

AudioCaptureProgress
PreparedAudioCapture::progress(const std::function<std::int64_t(std::int64_t)>& tickOfSample,
                               std::int64_t arrangementEndTick) const
{
    AudioCaptureProgress progress;
    if (!owner)
        return progress;
    const Data& data = *owner->data;
    progress.captureId = data.id();
    progress.sampleRate = data.request.sampleRate;
    progress.started = data.isStarted();
    progress.finished = data.isFinished();
    progress.reason = data.failureReason();

    const RecordingBounds& bounds = data.request.bounds;
    // The window ends at punch-out when punch is set, else at loop-out when loop is set, else at
    // the caller's arrangement end.
    const std::int64_t windowEndTick = bounds.punch  ? bounds.punchOut
                                       : bounds.loop ? bounds.loopOut
                                                     : arrangementEndTick;
    // The published count is clamped to maximumCapturePasses so indexing publishedPasses stays in
    // range.
    const std::size_t count =
        std::min(data.publishedPassCount.load(std::memory_order_relaxed), maximumCapturePasses);
    // Offsets are measured from the first published pass's start clock.
    const std::uint64_t firstStart =
        count > 0 ? data.publishedPasses[0].startClock.load(std::memory_order_relaxed) : 0;
    for (std::size_t index = 0; index < count; ++index)
    {
        const PublishedCapturePass& pass = data.publishedPasses[index];
        const std::int32_t state = pass.state.load(std::memory_order_relaxed);
        // Passes in state 0 are skipped; state 1 takes a live end below, and only state 3 is
        // marked complete.
        if (state == 0)
            continue;
        AudioCapturePassView view;
        view.passIndex = static_cast<std::int32_t>(index);
        view.startTick = pass.startTick.load(std::memory_order_relaxed);
        view.endTick = pass.endTick.load(std::memory_order_relaxed);
        const std::uint64_t start = pass.startClock.load(std::memory_order_relaxed);
        std::uint64_t end = pass.endClock.load(std::memory_order_relaxed);
        if (state == 1)
        {
            // For example, start 1000, publishedClockEnd 5800 and transportPosition 96000 give
            // length 4800 and reached 100800. That is turned into a tick and clamped between
            // startTick and the larger of startTick and the window end.
            end = std::max(data.publishedClockEnd.load(std::memory_order_acquire), start);
            // inProgress drops to 0 once the whole capture is finished, even though the pass is
            // still in state 1.
            view.inProgress = progress.finished ? 0 : 1;
            const std::int64_t reached = pass.transportPosition.load(std::memory_order_relaxed) +
                                         static_cast<std::int64_t>(end - start);
            view.endTick = tickOfSample ? std::clamp(tickOfSample(reached), view.startTick,
                                                     std::max(view.startTick, windowEndTick))
                                        : view.startTick;
        }
        view.offset = static_cast<std::int64_t>(start - firstStart);
        view.length = static_cast<std::int64_t>(end - start);
        view.complete = state == 3 ? 1 : 0;
        progress.passes.push_back(view);
    }
    // Only the overviews are copied under a lock; the pass fields above are read with relaxed
    // atomics.
    const std::scoped_lock lock(data.overviewMutex);
    progress.overviews = data.overviews;
    return progress;
}

} // namespace quillvane
