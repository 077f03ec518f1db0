/*
 * Queues recorded audio from the device thread into a single-producer ring of per-channel float
 * buffers and drains it into the format writer on a time-slice thread. write reserves room through
 * the AbstractFifo, copies into both wrapped regions and only then publishes them. writeQueued
 * reads everything ready, points pointers_ at each contiguous region and passes it to the writer.
 * The destructor removes the client from the thread, drains once more and only then releases the
 * writer.
 */
#include "engine/take/QuickTakeWriter.h"

#include <algorithm>

namespace quillvane
{

QuickTakeWriter::QuickTakeWriter(std::unique_ptr<juce::AudioFormatWriter> writer,
                                 juce::TimeSliceThread& thread, int channels)
    : writer_(std::move(writer))
    , thread_(thread)
    , channels_(channels)
    , fifo_(queueFrames + 1)
    , queue_(static_cast<std::size_t>(channels), std::vector<float>(queueFrames + 1))
    , pointers_(static_cast<std::size_t>(channels))
{
    thread_.addTimeSliceClient(this);
}

QuickTakeWriter::~QuickTakeWriter()
{
    thread_.removeTimeSliceClient(this);
    writeQueued();
    writer_.reset(); // completes the WAV header through the stream
}

bool QuickTakeWriter::write(const float* const* channels, int frames) noexcept
{
    // A block is taken whole or not at all. With 1,000 frames free, a 1,024-frame block returns
    // false and copies nothing.
    if (fifo_.getFreeSpace() < frames)
        return false;
    int start1 = 0;
    int size1 = 0;
    int start2 = 0;
    int size2 = 0;
    // A write that crosses the end of the ring comes back in two parts: at index 262,000 of
    // 262,145, 512 frames give size1 = 145 there and size2 = 367 from index 0.
    fifo_.prepareToWrite(frames, start1, size1, start2, size2);
    for (int c = 0; c < channels_; ++c)
    {
        float* destination = queue_[static_cast<std::size_t>(c)].data();
        std::copy_n(channels[c], size1, destination + start1);
        std::copy_n(channels[c] + size1, size2, destination + start2);
    }
    // Publishing only after every channel is copied keeps the reader from seeing frames that are
    // not filled yet.
    fifo_.finishedWrite(size1 + size2);
    return true;
}

void QuickTakeWriter::writeQueued()
{
    for (;;)
    {
        int start1 = 0;
        int size1 = 0;
        int start2 = 0;
        int size2 = 0;
        // The loop goes round again because the producer may publish more frames while this batch
        // is written; it ends on the first empty read.
        fifo_.prepareToRead(fifo_.getNumReady(), start1, size1, start2, size2);
        if (size1 + size2 == 0)
            return;
        for (const auto& [start, size] : { std::pair { start1, size1 }, std::pair { start2, size2 } })
        {
            if (size == 0)
                continue;
            for (int c = 0; c < channels_; ++c)
                pointers_[static_cast<std::size_t>(c)] = queue_[static_cast<std::size_t>(c)].data() + start;
            (void)writer_->writeFromFloatArrays(pointers_.data(), channels_, size);
        }
        fifo_.finishedRead(size1 + size2);
    }
}

int QuickTakeWriter::useTimeSlice()
{
    writeQueued();
    // The returned value asks the thread to call again after at most 5 ms.
    return 5;
}

} // namespace quillvane
