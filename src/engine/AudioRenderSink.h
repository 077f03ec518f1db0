#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace quillvane
{

// Where an offline render delivers its audio: `begin` once with the exact frame count that
// follows, `write` block by block (two channel arrays), `finish` once, only when the render
// succeeded. Any of the three may throw; the exception ends the render. A sink whose `finish`
// never ran leaves no published output behind when destroyed.
class AudioRenderSink
{
public:
    virtual ~AudioRenderSink() = default;
    virtual void begin(double sampleRate, std::uint64_t totalFrames) = 0;
    virtual void write(const float* left, const float* right, std::uint64_t frames) = 0;
    virtual void finish() = 0;
};

// What the caller of a render may ask: `cancel` is polled (true stops the render), `progress`
// receives the completed fraction from 0 to 1. Either may be empty.
struct AudioRenderControl
{
    std::function<bool()> cancel;
    std::function<void(double)> progress;
};

// An in-memory render: two channels of equal length at `sampleRate` (44,100 until a render
// fills it).
struct RenderedAudio
{
    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 44100.0;
};

} // namespace quillvane
