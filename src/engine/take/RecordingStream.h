#pragma once

#include "engine/take/DescriptorOutputStream.h"

#include <atomic>
#include <memory>

namespace quillvane::desktop
{

// The take file's stream as the WAV writer sees it: every failed write, seek, flush or close
// of the file (also while the queue is written out at the end) raises the recorder's
// write-failed flag, so a take with a hole is never handed over as good.
class RecordingStream final : public juce::OutputStream
{
public:
    RecordingStream(std::unique_ptr<DescriptorOutputStream> file, std::atomic<bool>& writeFailed);
    ~RecordingStream() override;

    void flush() override;
    bool setPosition(juce::int64 position) override;
    juce::int64 getPosition() override;
    bool write(const void* data, size_t bytes) override;

private:
    void noteStatus();

    std::unique_ptr<DescriptorOutputStream> file_;
    std::atomic<bool>& writeFailed_;
};

} // namespace quillvane::desktop
