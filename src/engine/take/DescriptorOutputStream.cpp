/*
 * Collects writes in memory and passes them to the descriptor when the buffer fills, on a seek, on
 * flush and on close; it tracks the position itself instead of asking the descriptor. A failure at
 * any step sets one sticky flag. Later writes are then refused, and close reports the flag, so an
 * earlier lost block still shows even when the final steps succeed.
 */
#include "engine/take/DescriptorOutputStream.h"

#include "platform/FileDescriptors.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillvane
{

DescriptorOutputStream::DescriptorOutputStream(int descriptor, std::size_t bufferBytes)
    : descriptor_(descriptor)
    , buffer_(bufferBytes)
{
}

DescriptorOutputStream::~DescriptorOutputStream()
{
    (void)close();
}

bool DescriptorOutputStream::writeBuffered()
{
    // With nothing pending, this reports the earlier state rather than plain success.
    if (used_ == 0)
        return !failed_;
    if (descriptor_ < 0 || platform::writeFully(descriptor_, buffer_.data(), used_) != 0)
        failed_ = true;
    // The buffer is emptied even after a failed write, so those bytes are dropped, not retried.
    used_ = 0;
    return !failed_;
}

void DescriptorOutputStream::flush()
{
    (void)writeBuffered();
}

bool DescriptorOutputStream::setPosition(juce::int64 position)
{
    // Pending bytes must land at the old offset before the offset moves; a negative position or a
    // failed seek marks the stream failed.
    if (!writeBuffered() || position < 0 || ::lseek(descriptor_, static_cast<off_t>(position), SEEK_SET) < 0)
    {
        failed_ = true;
        return false;
    }
    position_ = position;
    return true;
}

juce::int64 DescriptorOutputStream::getPosition()
{
    return position_;
}

bool DescriptorOutputStream::write(const void* data, size_t bytes)
{
    if (failed_ || descriptor_ < 0)
        return false;
    const char* from = static_cast<const char*>(data);
    while (bytes > 0)
    {
        if (used_ == buffer_.size() && !writeBuffered())
            return false;
        const std::size_t count = std::min(bytes, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, from, count);
        used_ += count;
        from += count;
        bytes -= count;
        position_ += static_cast<juce::int64>(count);
    }
    return true;
}

bool DescriptorOutputStream::close()
{
    if (descriptor_ < 0)
        return !failed_;
    (void)writeBuffered();
    const int descriptor = descriptor_;
    // Marked closed before the call, so the destructor's later close only returns the result.
    descriptor_ = -1;
    // An interrupted close has still released the descriptor on Linux.
    if (::close(descriptor) != 0 && errno != EINTR)
        failed_ = true;
    return !failed_;
}

} // namespace quillvane
