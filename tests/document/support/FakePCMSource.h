/*
 * A PCM source with fixed facts for tests: it reports the frame count, float flag and identity it
 * was built with, and derives its byte size from frames, channels and sample width.
 */
#pragma once

#include "document/model/AudioPCMSource.h"

#include <cstdint>
#include <string>
#include <utility>

namespace quillvane::test
{

// Stands in for a media-store source: only the immutable facts the song model reads.
class FakePCMSource final : public AudioPCMSource
{
public:
    FakePCMSource(std::uint64_t frameTotal, std::uint32_t channelCount, bool isFloatPcm,
                  std::string digest = {})
        : frames(frameTotal)
        , channels(channelCount)
        , floatPcm(isFloatPcm)
        , identity(std::move(digest))
    {
    }

    std::uint64_t frameCount() const noexcept override { return frames; }
    // Four bytes per sample for float, two otherwise: 1,000 stereo float frames give 8,000 bytes.
    std::uint64_t byteSize() const noexcept override { return frames * channels * (floatPcm ? 4u : 2u); }
    bool isFloat() const noexcept override { return floatPcm; }
    std::string_view contentIdentity() const noexcept override { return identity; }

private:
    std::uint64_t frames;
    std::uint32_t channels;
    bool floatPcm;
    std::string identity;
};

} // namespace quillvane::test
