#pragma once

#include "document/model/PluginState.h"
#include "document/model/SamplerState.h"

#include <string>

namespace quillvane
{

struct Song;

namespace tests
{

// The suite's stand-ins for the instrument services of the installed song rules:
// - validateSongSamplers accepts every song unless a SongSamplersRefusal lives;
// - starterDrumKit is a Drum Rack with fifteen pads on notes 36 to 50;
// - isSoundLabDrumMode answers true for an unbypassed state whose identifier is
//   drumModeIdentifier, standing in for the multi-mode synth set to Drum mode.
inline constexpr const char* drumModeIdentifier = "test.multimode-synth.drum-mode";

class SongSamplersRefusal
{
public:
    explicit SongSamplersRefusal(std::string refusal);
    ~SongSamplersRefusal();
    SongSamplersRefusal(const SongSamplersRefusal&) = delete;
    SongSamplersRefusal& operator=(const SongSamplersRefusal&) = delete;
};

void validateSongSamplersDouble(const Song& song);
[[nodiscard]] SamplerState starterDrumKitDouble();
[[nodiscard]] bool isSoundLabDrumModeDouble(const PluginState& state);

} // namespace tests
} // namespace quillvane
