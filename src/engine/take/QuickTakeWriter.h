#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace quillvane
{

// Moves recorded blocks from the device thread to a WAV writer on a background thread.
// The device side (`write`) only copies into a lock-free single-producer queue of 262,144 frames
// per channel: no lock, no allocation, no wait (JUCE's own threaded writer notifies its thread
// through a mutex). The writer thread polls the queue at most 5 ms apart; destroying the writer
// writes out everything still queued and completes the file.
class QuickTakeWriter final : private juce::TimeSliceClient
{
public:
    static constexpr int queueFrames = 262144;

    QuickTakeWriter(std::unique_ptr<juce::AudioFormatWriter> writer, juce::TimeSliceThread& thread,
                    int channels);
    ~QuickTakeWriter() override;
    QuickTakeWriter(const QuickTakeWriter&) = delete;
    QuickTakeWriter& operator=(const QuickTakeWriter&) = delete;

    // Device thread: queues `frames` of each channel, or refuses the whole block (false) when
    // the queue has no room for it.
    [[nodiscard]] bool write(const float* const* channels, int frames) noexcept;

private:
    int useTimeSlice() override;
    void writeQueued();

    std::unique_ptr<juce::AudioFormatWriter> writer_;
    juce::TimeSliceThread& thread_;
    int channels_;
    juce::AbstractFifo fifo_;
    std::vector<std::vector<float>> queue_;
    std::vector<const float*> pointers_;
};

} // namespace quillvane
