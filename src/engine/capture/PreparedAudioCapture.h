#pragma once

#include "engine/capture/AudioCaptureResults.h"
#include "engine/capture/RecordingRequest.h"
#include "recording/capture/RecordedAudioPass.h"

#include <functional>
#include <memory>
#include <vector>

namespace quillvane
{

// The one owning handle of an audio capture and its writer thread. It is move-only on purpose:
// letting the handle go (destruction, reset or assigning another capture) cancels the capture
// and joins its writer, so a copy could never be released without ending the take. The writer
// thread keeps a reference of its own that never cancels.
class PreparedAudioCapture
{
public:
    struct Data;

    PreparedAudioCapture() noexcept;
    PreparedAudioCapture(PreparedAudioCapture&& other) noexcept;
    PreparedAudioCapture& operator=(PreparedAudioCapture&& other) noexcept;
    PreparedAudioCapture(const PreparedAudioCapture&) = delete;
    PreparedAudioCapture& operator=(const PreparedAudioCapture&) = delete;
    ~PreparedAudioCapture();

    // Validates the request, reserves its memory, starts the writer thread and waits until it
    // has checked the free disk space and created the media files. Throws the validation and
    // budget refusals, the writer's start error as std::runtime_error, or the thread error.
    [[nodiscard]] static PreparedAudioCapture start(const PreparedAudioRecording& request);

    [[nodiscard]] bool empty() const noexcept;
    // The bounds the capture was prepared with; the defaults for an empty handle.
    [[nodiscard]] RecordingBounds bounds() const;
    [[nodiscard]] const PreparedAudioRecording* request() const noexcept;
    // The capture for the device thread; null for an empty handle.
    [[nodiscard]] Data* data() const noexcept;

    // Sets cancel, joins the writer and lets the capture go.
    void reset() noexcept;

    // `letGo`: the device thread has let go of this capture. An empty status for an empty handle.
    [[nodiscard]] AudioTakeStatus status(bool letGo) const;
    // Moves the recorded passes out. std::runtime_error "Audio recording is finishing its input
    // tail and media files." until the capture is finished and its writer done; the status
    // message for a failed capture. The handle stays as it is; the caller lets it go.
    [[nodiscard]] std::vector<RecordedAudioPass> collect(bool letGo);
    // `tickOfSample` places an open pass's live end on the timeline; the window end (punch-out,
    // else loop-out, else `arrangementEndTick`) holds it.
    [[nodiscard]] AudioCaptureProgress
    progress(const std::function<std::int64_t(std::int64_t)>& tickOfSample = {},
             std::int64_t arrangementEndTick = 0) const;

private:
    struct Owner;
    explicit PreparedAudioCapture(std::unique_ptr<Owner> owner) noexcept;

    std::unique_ptr<Owner> owner;
};

} // namespace quillvane
