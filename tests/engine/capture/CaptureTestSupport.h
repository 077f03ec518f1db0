#pragma once

#include "engine/capture/AudioCaptureData.h"
#include "project/media/MediaFiles.h"
#include "support/Eventually.h"
#include "support/TemporaryDirectory.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace quillvane::tests
{

// Points the private media folder of the process at a scratch folder for one test, so that the
// files a capture makes and deletes can be counted.
class CaptureMediaScope
{
public:
    CaptureMediaScope()
    {
        if (const char* old = std::getenv("TMPDIR"))
            previous = old;
        ::setenv("TMPDIR", scratch.path().c_str(), 1);
    }
    CaptureMediaScope(const CaptureMediaScope&) = delete;
    CaptureMediaScope& operator=(const CaptureMediaScope&) = delete;
    ~CaptureMediaScope()
    {
        if (previous.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previous.c_str(), 1);
    }

    [[nodiscard]] std::size_t mediaFiles() const
    {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path()))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    }

private:
    std::string previous;
    TemporaryDirectory scratch;
};

// A request at 48 kHz recording `destinations` from inputs 0..7.
inline PreparedAudioRecording captureRequest(std::vector<AudioRecordingDestination> destinations,
                                             std::uint64_t maximumFrames)
{
    PreparedAudioRecording request;
    request.sampleRate = 48000.0;
    request.enabledInputs = { 0, 1, 2, 3, 4, 5, 6, 7 };
    request.destinations = std::move(destinations);
    request.maximumFrames = maximumFrames;
    return request;
}

// Device input buffers whose channel c carries, at capture frame k, the value k + c / 8.
class CaptureInput
{
public:
    explicit CaptureInput(int channels, int frames = 65536)
        : buffers(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)))
    {
        for (auto& buffer : buffers)
            pointers.push_back(buffer.data());
    }

    void fill(std::uint64_t firstFrame, int frames)
    {
        for (std::size_t channel = 0; channel < buffers.size(); ++channel)
            for (int frame = 0; frame < frames; ++frame)
                buffers[channel][static_cast<std::size_t>(frame)] =
                    static_cast<float>(firstFrame + static_cast<std::uint64_t>(frame)) +
                    static_cast<float>(channel) / 8.0f;
    }

    [[nodiscard]] const float* const* data() const noexcept { return pointers.data(); }
    [[nodiscard]] int count() const noexcept { return static_cast<int>(pointers.size()); }
    std::vector<std::vector<float>> buffers;

private:
    std::vector<float*> pointers;
};

// Plays the device thread: appends `frames` frames from `clock` in blocks, the transport
// running from `position`; returns the clock after them.
inline std::uint64_t feedCapture(PreparedAudioCapture::Data& data, CaptureInput& input, std::uint64_t clock,
                                 std::int64_t position, std::uint64_t frames, int block = 480)
{
    std::uint64_t done = 0;
    while (done < frames)
    {
        const int count =
            static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(block), frames - done));
        input.fill(clock + done - data.startClock, count);
        CaptureBlockContext context;
        context.deviceClock = clock + done;
        context.transportPosition = position + static_cast<std::int64_t>(done);
        data.appendBlock(input.data(), input.count(), 0, count, context);
        done += static_cast<std::uint64_t>(count);
        // Let the writer keep up, as a real device's pace would.
        while (data.blocksAppended.load() - data.blocksConsumed.load() > 64 && data.failureReason() == 0 &&
               !data.cancel.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return clock + frames;
}

// Waits for the writer to leave (a test failure rather than a hang when it never does).
inline bool waitForWriter(const PreparedAudioCapture::Data& data)
{
    return eventually([&data] { return data.writerDone.load(); });
}

// Waits until the writer has taken every appended block.
inline bool waitForWriterToCatchUp(const PreparedAudioCapture::Data& data)
{
    return eventually([&data] { return data.blocksConsumed.load() == data.blocksAppended.load(); });
}

} // namespace quillvane::tests
