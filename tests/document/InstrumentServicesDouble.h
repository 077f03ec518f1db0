#pragma once

#include "document/InstrumentServices.h"

#include <string>

namespace quillvane::tests
{

// The test suite's own definitions of the instrument services the document declares:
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

} // namespace quillvane::tests
