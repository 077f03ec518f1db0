/*
 * Gives each note a 32-bit variation seed: its stored seed when nonzero, else a hash of start,
 * velocity, pitch, project seed, and owner, region and note ids.
 */
#include "document/patterns/NoteSeed.h"

#include "document/model/Song.h"

#include <string_view>

namespace quillvane
{
namespace
{

constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

std::uint64_t fold(std::uint64_t state, std::string_view text) noexcept
{
    for (const char byte : text)
        state = (state ^ static_cast<unsigned char>(byte)) * fnvPrime;
    return state;
}

std::uint64_t widened(std::int32_t value) noexcept
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

} // namespace

std::uint32_t noteSeed(const Song& song, const Track& track, const Note& note) noexcept
{
    if (note.variationSeed != 0)
        return note.variationSeed;

    std::string_view owner = track.id;
    std::string_view key = note.regionId;
    // Clips with both origin ids set hash those ids in place of the track and region ids.
    for (const auto& clip : track.midiClips)
    {
        if (clip.id == note.regionId && !clip.originTrackId.empty() && !clip.originClipId.empty())
        {
            owner = clip.originTrackId;
            key = clip.originClipId;
            break;
        }
    }

    auto state = static_cast<std::uint64_t>(note.start) ^
                 ((widened(note.velocity) ^ (widened(note.pitch) << 16)) << 16) ^ song.settings.seed;
    state = fold(state, owner);
    state = fold(state, key);
    state = fold(state, note.id);
    // Folding the high half in keeps all 64 bits; the set low bit keeps the result nonzero, the
    // value meaning no stored seed.
    return static_cast<std::uint32_t>(state ^ (state >> 32)) | 1u;
}

} // namespace quillvane
