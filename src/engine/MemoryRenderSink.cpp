/*
 * Collects an offline render into two float vectors: begin refuses renders longer than
 * maximumFrames, takes a memory-render budget reservation and reserves both vectors, then each
 * write appends the next frames of both channels.
 */
#include "engine/MemoryRenderSink.h"

#include "project/media/AudioMediaBudgets.h"

#include <stdexcept>

namespace quillvane
{

void MemoryRenderSink::begin(double rate, std::uint64_t totalFrames)
{
    if (totalFrames > maximumFrames)
        throw std::invalid_argument(
            "This render requires streaming delivery. Choose file export or a disk-backed audio bounce.");
    // Eight bytes per frame, one float per channel; taken before the vectors reserve, so a refused
    // budget leaves them empty.
    reservation = reserveMemoryRender(totalFrames * 8);
    sampleRate = rate;
    left.reserve(totalFrames);
    right.reserve(totalFrames);
}

void MemoryRenderSink::write(const float* leftSamples, const float* rightSamples, std::uint64_t frames)
{
    left.insert(left.end(), leftSamples, leftSamples + frames);
    right.insert(right.end(), rightSamples, rightSamples + frames);
}

} // namespace quillvane
