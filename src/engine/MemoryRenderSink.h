#pragma once

#include "engine/AudioRenderSink.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillvane
{

class RenderReservation;

// Collects an offline render in memory: bounded to 8,388,608 frames, and holding its share of
// the memory-render budget while it lives.
class MemoryRenderSink final : public AudioRenderSink
{
public:
    static constexpr std::uint64_t maximumFrames = 8'388'608;

    void begin(double rate, std::uint64_t totalFrames) override;
    void write(const float* leftSamples, const float* rightSamples, std::uint64_t frames) override;
    void finish() override {}

    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 44100.0;
    std::shared_ptr<RenderReservation> reservation;
};

} // namespace quillvane
