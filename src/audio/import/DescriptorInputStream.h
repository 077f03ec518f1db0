#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace quillvane
{

// A JUCE input stream over a descriptor the caller opened (and keeps open for the stream's
// lifetime). It reads with positional reads only, so several readers of the same descriptor
// never disturb each other's position. A read that asks for bytes past the end of the file
// is remembered: JUCE's WAV and AIFF readers fill what a cut-short file cannot give with
// silence, and the import asks the stream instead.
class DescriptorInputStream final : public juce::InputStream
{
public:
    // `length` is the file's size when it was opened.
    DescriptorInputStream(int descriptor, std::int64_t length) noexcept;

    [[nodiscard]] int fileDescriptor() const noexcept { return descriptor; }

    // True once a read came back short of what it asked for (end of file or read error).
    [[nodiscard]] bool readFellShort() const noexcept { return fellShort; }
    void forgetShortRead() noexcept { fellShort = false; }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read(void* destination, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition(juce::int64 newPosition) override;

private:
    int descriptor;
    std::int64_t length;
    std::int64_t position = 0;
    bool fellShort = false;
};

} // namespace quillvane
