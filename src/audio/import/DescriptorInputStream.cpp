/*
 * The stream's reads are positional reads at its own position, repeated until the request is met
 * or the descriptor gives nothing more, which sets the short-read flag until forgetShortRead
 * clears it.
 */
#include "audio/import/DescriptorInputStream.h"

#include "platform/FileDescriptors.h"

#include <algorithm>

namespace quillvane
{

DescriptorInputStream::DescriptorInputStream(int fileDescriptor, std::int64_t fileLength) noexcept
    : descriptor(fileDescriptor)
    , length(std::max<std::int64_t>(fileLength, 0))
{
}

juce::int64 DescriptorInputStream::getTotalLength()
{
    return length;
}

bool DescriptorInputStream::isExhausted()
{
    return position >= length;
}

int DescriptorInputStream::read(void* destination, int maxBytesToRead)
{
    if (maxBytesToRead <= 0)
        return 0;
    auto* bytes = static_cast<char*>(destination);
    const auto wanted = static_cast<std::size_t>(maxBytesToRead);
    std::size_t done = 0;
    while (done < wanted)
    {
        const std::int64_t got = platform::readAtOffset(descriptor, bytes + done, wanted - done, position);
        if (got <= 0)
        {
            fellShort = true;
            break;
        }
        done += static_cast<std::size_t>(got);
        position += got;
    }
    return static_cast<int>(done);
}

juce::int64 DescriptorInputStream::getPosition()
{
    return position;
}

bool DescriptorInputStream::setPosition(juce::int64 newPosition)
{
    // Negative positions clamp to 0; a position past the end is accepted, and the next read there
    // falls short and sets the flag.
    position = std::max<juce::int64>(newPosition, 0);
    return true;
}

} // namespace quillvane
