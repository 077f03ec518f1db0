// Stand-ins for validators that other parts of the program own, so the project text readers
// can be tested on their own. Each is weak: once the real validator is linked into this test
// it takes over, and the cases here hold for it too (they use only the rules imitated below).

#include "document/Song.h"
#include "instruments/SamplerRules.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace quillvane
{

[[gnu::weak]] void Song::validateFrozenTracks() const
{
    if (frozenTracks.size() > 32)
        throw std::invalid_argument("The project contains too many frozen track pairs.");
    const auto findTrack = [this](const std::string& id) -> const Track*
    {
        const auto found =
            std::find_if(tracks.begin(), tracks.end(), [&](const Track& track) { return track.id == id; });
        return found == tracks.end() ? nullptr : &*found;
    };
    for (const auto& link : frozenTracks)
    {
        const auto* source = findTrack(link.sourceTrackId);
        const auto* audio = findTrack(link.audioTrackId);
        if (source == nullptr || audio == nullptr || source->trackKind != 0 || !source->mute ||
            !source->locked || audio->trackKind != 1 || audio->audioClips.empty())
            throw std::invalid_argument(
                "A frozen pair must retain its muted locked MIDI source and rendered audio.");
    }
}

namespace
{

void checkZone(const SamplerZone& zone)
{
    if (zone.source == nullptr &&
        (zone.start != 0 || zone.end != 0 || zone.loopStart != 0 || zone.loopEnd != 0 || zone.loop))
        throw std::invalid_argument("An empty sampler slot cannot have sample boundaries.");
}

} // namespace

[[gnu::weak]] void validateSampler(const SamplerState& sampler)
{
    if (sampler.type != 0 && sampler.type != 1)
        throw std::invalid_argument("Unknown sampler type.");
    if (sampler.voices < 1 || sampler.voices > 64 || !(sampler.glide >= 0.0f && sampler.glide <= 10.0f))
        throw std::invalid_argument("Sampler voices or portamento value is invalid.");
    if (sampler.pads.size() > 16)
        throw std::invalid_argument("A drum rack supports16 pads.");
    checkZone(sampler.zone);
    std::set<std::int32_t> notes;
    for (const auto& pad : sampler.pads)
    {
        if (pad.note < 0 || pad.note > 127 || !notes.insert(pad.note).second)
            throw std::invalid_argument("Drum pad note assignments must be unique MIDI pitches.");
        checkZone(pad.zone);
    }
}

} // namespace quillvane
