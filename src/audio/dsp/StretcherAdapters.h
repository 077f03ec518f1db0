#pragma once

#include <cstddef>
#include <cstdint>

namespace quillvane
{

// Inputs and outputs of the TimeStretcher. An input is anything with
//   float sample(int channel, std::int64_t frame)
// that reads 0 outside its source; an output is anything with
//   void write(int channel, int frame, float value).
// They are small non-owning views passed by value or reference: the stretcher calls them on
// the audio thread, so none of them allocates.

// Another input shifted by a fixed number of frames: frame i reads the inner frame i + offset.
template <typename Inner>
struct OffsetInput
{
    Inner& inner;
    std::int64_t offset = 0;

    float sample(int channel, std::int64_t frame) { return inner.sample(channel, frame + offset); }
};

template <typename Inner>
OffsetInput(Inner&, std::int64_t) -> OffsetInput<Inner>;

// Channel c, frame j at data[c x stride + j].
struct PlanarOutput
{
    float* data = nullptr;
    std::size_t stride = 0;

    void write(int channel, int frame, float value) const noexcept
    {
        data[static_cast<std::size_t>(channel) * stride + static_cast<std::size_t>(frame)] = value;
    }
};

// Channel c, frame j at data[j x stride + c].
struct InterleavedOutput
{
    float* data = nullptr;
    std::size_t stride = 0;

    void write(int channel, int frame, float value) const noexcept
    {
        data[static_cast<std::size_t>(frame) * stride + static_cast<std::size_t>(channel)] = value;
    }
};

// One buffer per channel: channel c, frame j at channels[c][j].
struct ChannelPointersOutput
{
    float* const* channels = nullptr;

    void write(int channel, int frame, float value) const noexcept { channels[channel][frame] = value; }
};

} // namespace quillvane
