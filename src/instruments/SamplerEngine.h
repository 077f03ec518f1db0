#pragma once

#include "document/model/SamplerState.h"

#include <memory>

namespace quillvane
{

struct SamplerEngineState;

// Where the zones with a separate `output` play: `key` is 128 for a melodic sampler's zone,
// else the note of the Drum Rack pad. Both buffers are needed; a destination with a null
// pointer is passed over.
struct SamplerDestination
{
    int key = 128;
    float* left = nullptr;
    float* right = nullptr;
};

// The realtime player of one sampler track: notes, controllers and pitch bend become voices
// that read the zones' resident samples, shaped by a linear envelope, looped, reversed,
// glided and choked, and added into stereo buffers.
//
// Construction validates the sampler, takes a copy whose zones are all held in memory (a
// disk-backed window becomes a shared resident copy) and allocates everything the player will
// ever need; it and destruction belong off the audio thread. Every other call runs on the one
// audio thread of the owning engine: no locks, no allocation, no exceptions, no I/O; what it
// cannot use it ignores. An empty handle (default-made or moved from) ignores every call.
//
// Notes carry a source tag chosen by the caller. Tags at or above `auditionTag` are audition
// notes: they have voices of their own (slots 64-79) and their own key memory, so auditions and
// normal notes never steal, choke or glide each other.
class SamplerEngine
{
public:
    static constexpr int auditionTag = 0x20000000;
    static constexpr int maxDestinations = 17;

    SamplerEngine() noexcept;
    // std::invalid_argument with the sampler rules' text, or "Sampler output rate must
    // be8–192kHz." for a rate outside 8,000-192,000 Hz or not finite; the resident-memory
    // refusals of makeResidentZone. Nothing is made when it throws.
    SamplerEngine(const SamplerState& sampler, double outputRate);
    ~SamplerEngine();
    SamplerEngine(SamplerEngine&&) noexcept;
    SamplerEngine& operator=(SamplerEngine&&) noexcept;
    SamplerEngine(const SamplerEngine&) = delete;
    SamplerEngine& operator=(const SamplerEngine&) = delete;

    // Key 0-127, velocity 1-127; velocity 0 releases like noteOff.
    void noteOn(int key, int velocity, int tag) noexcept;
    // Tag -1 matches every tag. One-shot pads and notes under the sustain pedal keep sounding.
    void noteOff(int key, int tag) noexcept;
    // Releases exactly this key and tag, one-shot pads and sustained notes included, and
    // forgets the key.
    void noteOffExact(int key, int tag) noexcept;
    // The key counts as held again (after a glitch-free hand-over between engines).
    void markKeyHeld(int key, int tag) noexcept;
    // 7 volume, 11 expression, 64 sustain pedal, 120 all sound off, 123 all notes off.
    void controller(int number, int value) noexcept;
    // -48 to 48 semitones; running voices follow at once.
    void setPitchBend(float semitones) noexcept;
    void allSoundOff() noexcept;
    // All sound off, bend 0, volume and expression 1.
    void reset() noexcept;

    // Adds `frames` samples of every sounding voice into the buffers (or into a zone's
    // destination: only the first `maxDestinations` are searched). Nothing at all when either
    // main buffer is null.
    void render(float* left, float* right, int frames, const SamplerDestination* destinations = nullptr,
                int destinationCount = 0) noexcept;

private:
    std::unique_ptr<SamplerEngineState> state;
};

} // namespace quillvane
