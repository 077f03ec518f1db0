#include "document/support/InstrumentServicesDouble.h"

#include <stdexcept>
#include <utility>

namespace quillvane::tests
{
namespace
{

std::string samplerRefusal;

} // namespace

void validateSongSamplersDouble(const Song&)
{
    if (!samplerRefusal.empty())
        throw std::invalid_argument(samplerRefusal);
}

SamplerState starterDrumKitDouble()
{
    SamplerState kit;
    kit.type = 1;
    // Notes 36 to 50 inclusive give fifteen pads, "Pad 36" to "Pad 50".
    for (std::int32_t note = 36; note <= 50; ++note)
    {
        SamplerPad pad;
        pad.note = note;
        pad.name = "Pad " + std::to_string(note);
        kit.pads.push_back(pad);
    }
    return kit;
}

bool isSoundLabDrumModeDouble(const PluginState& state)
{
    // A bypassed plug-in is never drum mode, even with the matching identifier.
    return !state.bypassed && state.identifier == drumModeIdentifier;
}

SongSamplersRefusal::SongSamplersRefusal(std::string refusal)
{
    samplerRefusal = std::move(refusal);
}

SongSamplersRefusal::~SongSamplersRefusal()
{
    samplerRefusal.clear();
}

} // namespace quillvane::tests
