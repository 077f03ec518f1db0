#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace quillvane
{

// A juce::OutputStream over a file descriptor the caller opened (and this stream now owns):
// buffered writes, seeking, and a close whose result counts. Any failed write, seek or close
// leaves the stream failed, which its owner reads with failed().
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    DescriptorOutputStream(int descriptor, std::size_t bufferBytes);
    ~DescriptorOutputStream() override;

    void flush() override;
    bool setPosition(juce::int64 position) override;
    juce::int64 getPosition() override;
    bool write(const void* data, size_t bytes) override;

    // Writes what is buffered and closes the descriptor; false when anything failed.
    bool close();
    [[nodiscard]] bool failed() const noexcept { return failed_; }

private:
    bool writeBuffered();

    int descriptor_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    juce::int64 position_ = 0;
    bool failed_ = false;
};

} // namespace quillvane
