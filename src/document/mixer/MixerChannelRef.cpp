/*
 * Finds a mixer channel by id among the master, the song's tracks and its routing nodes, and
 * returns pointers into that same song. Every candidate is considered, so a duplicate id is
 * refused instead of the first match winning. mixerChannelEffects is a thin wrapper that returns
 * just the effect chain.
 */
#include "document/mixer/MixerChannelRef.h"

#include "document/model/Song.h"

#include <optional>
#include <stdexcept>

namespace quillvane
{

MixerChannelRef resolveMixerChannel(Song& song, std::string_view channelId)
{
    std::optional<MixerChannelRef> match;
    bool repeated = false;
    const auto consider = [&](MixerChannelRef candidate)
    {
        // repeated becomes true when a second candidate arrives. The later candidate overwrites
        // match, but the call then throws anyway.
        repeated = repeated || match.has_value();
        match = candidate;
    };
    if (channelId.empty())
        consider({ 2, 0, &song.masterEffects, nullptr, song.masterRevision });
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
    {
        auto& track = song.tracks[i];
        if (track.id == channelId)
            consider({ 0, static_cast<std::int64_t>(i), &track.effects, &track, track.revision });
    }
    for (std::size_t i = 0; i < song.routingNodes.size(); ++i)
    {
        auto& node = song.routingNodes[i];
        if (node.id == channelId)
            consider({ 1, static_cast<std::int64_t>(i), &node.effects, nullptr, 0 });
    }
    if (!match)
        throw std::invalid_argument("This mixer channel no longer exists. Open the mixer again.");
    if (repeated)
        throw std::invalid_argument(
            "Mixer channel IDs are duplicated. Repair the project before moving effects.");
    // The pointers in the result stay valid only until the song's vectors are resized or the song
    // itself is replaced.
    return *match;
}

std::vector<PluginState>& mixerChannelEffects(Song& song, std::string_view channelId)
{
    return *resolveMixerChannel(song, channelId).effects;
}

} // namespace quillvane
