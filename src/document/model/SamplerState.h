#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

// One playable sample region of the built-in sampler. The sample is shared, never copied.
// The ranges each field must keep are checked by validateSamplerZone (SamplerRules.h); the
// played window is start to end (end exclusive) and holds at most 64 MiB of float PCM.
struct SamplerZone
{
    std::shared_ptr<const AudioAsset> source; // null for an empty slot
    std::uint64_t start = 0;
    std::uint64_t end = 0; // 0 = to the end of the source
    std::uint64_t loopStart = 0;
    std::uint64_t loopEnd = 0;
    bool loop = false;
    bool reverse = false;
    std::int32_t rootKey = 60;   // MIDI note that plays the sample at its own pitch
    float gain = 1.0f;           // 0 to 4
    float pan = 0.0f;            // -1 to 1
    float tune = 0.0f;           // semitones, -48 to 48
    float attack = 0.001f;       // seconds, 0 to 30
    float decay = 0.05f;         // seconds, 0 to 30
    float sustain = 1.0f;        // level, 0 to 1
    float release = 0.08f;       // seconds, 0 to 30
    std::int32_t chokeGroup = 0; // 1 to 16; 0 = none
    std::string output;          // bus or return fed separately; empty = the track's own output

    SamplerZone();
    SamplerZone(const SamplerZone&);
    SamplerZone(SamplerZone&&) noexcept;
    SamplerZone& operator=(const SamplerZone&);
    SamplerZone& operator=(SamplerZone&&) noexcept;
    ~SamplerZone();
    friend bool operator==(const SamplerZone& a, const SamplerZone& b) noexcept
    {
        return equalAudioAssets(a.source, b.source) && a.start == b.start && a.end == b.end &&
               a.loopStart == b.loopStart && a.loopEnd == b.loopEnd && a.loop == b.loop &&
               a.reverse == b.reverse && a.rootKey == b.rootKey && a.gain == b.gain && a.pan == b.pan &&
               a.tune == b.tune && a.attack == b.attack && a.decay == b.decay && a.sustain == b.sustain &&
               a.release == b.release && a.chokeGroup == b.chokeGroup && a.output == b.output;
    }
};

struct SamplerPad
{
    std::int32_t note = 36; // unique within the rack
    std::string name;
    SamplerZone zone;
    bool oneShot = true; // ignores note-off

    bool operator==(const SamplerPad&) const = default;
};

// The optional sampler of a MIDI instrument track: a melodic sampler (type 0) playing its main
// zone, or a Drum Rack (type 1) playing the pad whose note is struck.
struct SamplerState
{
    std::int32_t type = 0;
    SamplerZone zone;
    std::vector<SamplerPad> pads; // Drum Rack, at most 16
    bool mono = false;            // melodic sampler only
    bool legato = false;          // melodic sampler only
    float glide = 0.08f;          // seconds, 0 to 10
    std::int32_t voices = 64;     // 1 to 64

    SamplerState();
    SamplerState(const SamplerState&);
    SamplerState(SamplerState&&) noexcept;
    SamplerState& operator=(const SamplerState&);
    SamplerState& operator=(SamplerState&&) noexcept;
    ~SamplerState();
    bool operator==(const SamplerState&) const;
};

} // namespace quillvane
