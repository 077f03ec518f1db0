/*
 * Gives a juce::OutputStream user the take's descriptor stream and turns every failed write, seek,
 * flush or close into a set shared flag. Nothing here ever clears that flag. The destructor
 * flushes and closes the file itself, then checks the stream's failed state once more.
 */
#include "engine/take/RecordingStream.h"

namespace quillvane::desktop
{

RecordingStream::RecordingStream(std::unique_ptr<DescriptorOutputStream> file, std::atomic<bool>& writeFailed)
    : file_(std::move(file))
    , writeFailed_(writeFailed)
{
}

RecordingStream::~RecordingStream()
{
    file_->flush();
    if (!file_->close())
        writeFailed_.store(true);
    noteStatus();
}

void RecordingStream::noteStatus()
{
    // Flush reports no result, so the stream's own failed state is read afterwards.
    if (file_->failed())
        writeFailed_.store(true);
}

void RecordingStream::flush()
{
    file_->flush();
    noteStatus();
}

bool RecordingStream::setPosition(juce::int64 position)
{
    const bool moved = file_->setPosition(position);
    if (!moved)
        writeFailed_.store(true);
    return moved;
}

juce::int64 RecordingStream::getPosition()
{
    return file_->getPosition();
}

bool RecordingStream::write(const void* data, size_t bytes)
{
    const bool written = file_->write(data, bytes);
    if (!written)
        writeFailed_.store(true);
    return written;
}

} // namespace quillvane::desktop
