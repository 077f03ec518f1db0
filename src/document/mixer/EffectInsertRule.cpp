/*
 * Decides whether one more insert effect may go on a mixer channel and returns refusal text
 * instead of throwing; an empty result means it may. The id is looked up among the song's tracks
 * and routing nodes, with the empty id meaning the master. Checks that apply only to tracks
 * (frozen source, lock) run first, then the song-wide section lock, then the limit on chain
 * length.
 */
#include "document/mixer/EffectInsertRule.h"

#include "document/model/Song.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::size_t maxEffects = 8;

} // namespace

std::string checkEffectInsert(const Song& song, std::string_view ownerId)
{
    const std::vector<PluginState>* effects = nullptr;
    const Track* track = nullptr;
    if (ownerId.empty())
        effects = &song.masterEffects;
    else
    {
        // Every match in both lists is counted, so an id shared by two tracks, two nodes, or a
        // track and a node is caught. Any count other than 1 refuses, which also means effects is
        // non-null past this block.
        std::size_t matches = 0;
        for (const auto& candidate : song.tracks)
            if (candidate.id == ownerId)
            {
                ++matches;
                track = &candidate;
                effects = &candidate.effects;
            }
        for (const auto& node : song.routingNodes)
            if (node.id == ownerId)
            {
                ++matches;
                track = nullptr;
                effects = &node.effects;
            }
        if (matches != 1)
            return "This effect's channel no longer exists. Open Add effect on its current channel.";
    }

    // Only a track owner gets the frozen-source and lock checks; buses, returns and the master
    // skip them.
    if (track != nullptr)
    {
        const bool frozenSource =
            std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(),
                        [&](const FrozenTrackLink& link) { return link.sourceTrackId == ownerId; });
        if (frozenSource)
            return "Unfreeze this source track before adding effects; its rendered audio track remains "
                   "editable.";
        if (track->locked)
            return "Unlock this track before adding effects.";
    }
    if (std::any_of(song.sections.begin(), song.sections.end(),
                    [](const Section& section) { return section.locked; }))
        return "Unlock the song's sections before adding whole-channel effects.";
    // maxEffects is 8: a chain of 7 passes and a chain of 8 is refused.
    if (effects->size() >= maxEffects)
        return "This channel already has eight effects. Remove an insert before adding another.";
    return {};
}

} // namespace quillvane
