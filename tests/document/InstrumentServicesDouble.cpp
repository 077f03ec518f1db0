/*
 * Defines the instrument services the document declares, for tests. A SongSamplersRefusal sets a
 * file-level text that makes validateSongSamplers throw, and its destructor clears it. The kit and
 * drum-mode answers are fixed.
 */
#include "document/InstrumentServicesDouble.h"

#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

std::string samplerRefusal;

} // namespace

void validateSongSamplers(const Song&)
{
    if (!samplerRefusal.empty())
        throw std::invalid_argument(samplerRefusal);
}

SamplerState starterDrumKit()
{
    SamplerState kit;
    kit.type = 1;
    // Notes 36 to 50 inclusive give fifteen pads, each named after its note.
    for (std::int32_t note = 36; note <= 50; ++note)
    {
        SamplerPad pad;
        pad.note = note;
        pad.name = "Pad " + std::to_string(note);
        kit.pads.push_back(pad);
    }
    return kit;
}

bool isSoundLabDrumMode(const PluginState& state)
{
    // A bypassed state never counts as drum mode, even when its identifier matches.
    return !state.bypassed && state.identifier == tests::drumModeIdentifier;
}

namespace tests
{

SongSamplersRefusal::SongSamplersRefusal(std::string refusal)
{
    samplerRefusal = std::move(refusal);
}

SongSamplersRefusal::~SongSamplersRefusal()
{
    samplerRefusal.clear();
}

} // namespace tests
} // namespace quillvane
