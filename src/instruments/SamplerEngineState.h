#pragma once

#include "document/model/SamplerState.h"

#include <array>
#include <cstdint>

namespace quillvane
{

// The player's own view of one zone, worked out once when the engine is built: where its
// resident samples are and the numbers every output sample needs, so that rendering reads
// memory directly (the values equal audioAssetSample of the same frames).
struct SamplerPlayZone
{
    const SamplerZone* settings = nullptr;
    const float* floatSamples = nullptr;   // interleaved; null when the source holds 16-bit PCM
    const std::int16_t* samples = nullptr; // interleaved 16-bit PCM
    std::uint32_t channels = 1;
    double sourceRate = 44'100.0;
    std::uint64_t start = 0;
    std::uint64_t end = 0; // zoneEndFrame
    std::uint64_t loopStart = 0;
    std::uint64_t loopEnd = 0;
    bool loop = false;
    bool reverse = false;
    bool separateOutput = false;
};

// One voice; idle while `zone` is null.
struct SamplerVoice
{
    const SamplerPlayZone* zone = nullptr;
    int key = 0;
    int tag = -1;
    double position = 0.0;    // read position in source frames
    double ratio = 1.0;       // source frames per output sample
    double targetRatio = 1.0; // where a glide ends
    double glideStep = 0.0;   // added to ratio per sample while gliding
    std::uint64_t glideRemaining = 0;
    std::uint64_t age = 0;        // output samples since the start
    std::uint64_t releaseAge = 0; // output samples since the release began
    std::uint64_t started = 0;    // start order; smaller is older
    float velocity = 0.0f;        // 0 to 1
    float level = 0.0f;           // envelope level
    float releaseLevel = 0.0f;
    double releaseLength = 1.0; // samples, at least 1
    bool releasing = false;
    bool keyDown = false;
    bool oneShot = false;
};

// A key a mono melodic sampler remembers, so that releasing the newest key returns to the
// newest one still held. counter 0 = never used.
struct HeldKey
{
    int key = 0;
    int velocity = 0;
    int tag = -1;
    std::uint64_t counter = 0;
    bool active = false;
};

// Everything one engine plays with. Fixed-size: nothing grows after construction.
struct SamplerEngineState
{
    static constexpr int normalVoices = 64;
    static constexpr int totalVoices = 80; // 64-79 serve audition notes
    static constexpr int normalKeys = 128;
    static constexpr int totalKeys = 144; // 128-143 remember audition notes

    SamplerState sampler;                  // every zone resident
    std::array<SamplerPlayZone, 17> zones; // 0 the main zone, 1-16 the pads in order
    std::array<std::int8_t, 128> padOfKey; // index into zones, or -1
    double outputRate = 48'000.0;
    std::uint64_t startCounter = 0;
    bool sustain = false;
    float bendSemitones = 0.0f;
    float volume = 1.0f;
    float expression = 1.0f;
    std::array<SamplerVoice, totalVoices> voices {};
    std::array<HeldKey, totalKeys> heldKeys {};
};

} // namespace quillvane
