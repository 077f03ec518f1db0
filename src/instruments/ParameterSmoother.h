#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quillvane
{

// Linear 12 ms ramps towards each parameter's latest value, one slot per parameter index, for
// the Studio engines of the built-in processors. The slots are a fixed block, so neither the
// block update nor the per-sample step allocates.
//
// Audio thread: no locks, no allocation, no I/O.
class ParameterSmoother
{
public:
    static constexpr std::size_t capacity = 256;

    // Takes every parameter's current value as its target. A changed target starts a ramp of
    // max(1, floor(0.012 x sampleRate)) samples from the current value; before the first update
    // (or after `restart`) and for the `character` parameter the value jumps instead.
    void update(std::span<juce::AudioParameterFloat* const> parameters, double sampleRate,
                int characterIndex) noexcept;

    // One sample of every running ramp; a ramp lands exactly on its target. Returns whether any
    // value moved, so callers can skip copying values that stayed put.
    bool advance() noexcept;

    // Whether any value is still on its way to its target.
    [[nodiscard]] bool ramping() const noexcept { return running != 0; }

    // Makes the next update jump every value to its parameter.
    void restart() noexcept { initialized = 0; }

    [[nodiscard]] double value(std::size_t index) const noexcept { return slots[index].current; }

private:
    struct Slot
    {
        double current = 0.0;
        double target = 0.0;
        double step = 0.0;
        int remaining = 0;
    };

    std::array<Slot, capacity> slots {};
    std::uint64_t used = 0;
    std::uint64_t running = 0; // slots whose ramp has samples left
    std::uint8_t initialized = 0;
};

} // namespace quillvane
