/*
 * Checks the song's frozen-track links as a whole and throws std::invalid_argument with user text
 * at the first broken rule. Song::validateFrozenTracks caps the number of pairs, requires distinct
 * link ids, and requires that no track appears in two roles or in two links. It then checks each
 * pair's two tracks, hands the single rendered clip to validateFrozenClip, and hands the
 * automation, send and sidechain bookkeeping to validateFrozenAutomation. The helpers share
 * nothing except the song they read.
 */
#include "document/model/Song.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace quillvane
{
namespace
{

// Caps: at most 32 frozen pairs, and a release tail of at most 10 seconds at the asset's sample
// rate.
constexpr std::size_t maxFrozenPairs = 32;
constexpr std::uint64_t maxReleaseTailSeconds = 10;

[[noreturn]] void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

// Returns the first lane with the id, or null; a later lane with the same id is never seen here.
const AutomationLane* firstLane(const Song& song, std::string_view laneId) noexcept
{
    const auto found = std::find_if(song.automationLanes.begin(), song.automationLanes.end(),
                                    [laneId](const AutomationLane& lane) { return lane.id == laneId; });
    return found == song.automationLanes.end() ? nullptr : &*found;
}

// Both ids of every pair non-empty, the first ids unique among themselves, the second ids too.
template <typename Pairs, typename First, typename Second>
bool uniqueNonemptyPairs(const Pairs& pairs, First first, Second second)
{
    std::unordered_set<std::string_view> firsts;
    std::unordered_set<std::string_view> seconds;
    // all_of stops at the first failing pair, so the sets only grow while every pair so far is
    // valid. The views point into the pairs' strings, which outlive this call.
    return std::all_of(pairs.begin(), pairs.end(),
                       [&](const auto& pair)
                       {
                           const std::string_view a = first(pair);
                           const std::string_view b = second(pair);
                           return !a.empty() && !b.empty() && firsts.insert(a).second &&
                                  seconds.insert(b).second;
                       });
}

void validateFrozenClip(const FrozenTrackLink& link, const AudioClip& clip)
{
    const auto* asset = clip.asset.get();
    // The clip must start at song start and at asset frame 0, unreversed and locked, and the tail
    // must be exactly the asset frames past the clip's end. Example: a 48,000-frame asset at
    // 48,000 Hz with a 40,000-frame clip needs a tail of 8,000, which is within the 480,000-frame
    // cap. Testing frameCount <= asset->frameCount() first keeps the subtraction from going below
    // zero.
    const bool aligned =
        asset != nullptr && clip.start == 0 && clip.sourceStartFrame == 0 && !clip.reversed && clip.locked &&
        clip.frameCount <= asset->frameCount() &&
        link.releaseTailFrames == asset->frameCount() - clip.frameCount &&
        link.releaseTailFrames <= static_cast<std::uint64_t>(asset->sampleRate) * maxReleaseTailSeconds;
    if (!aligned)
        refuse(
            "Frozen clip source alignment or release-tail metadata is invalid. Unfreeze before changing its "
            "audio clip.");
}

void validateFrozenAutomation(const Song& song, const FrozenTrackLink& link)
{
    std::unordered_set<std::string_view> cloned;
    for (const auto& id : link.clonedAutomation)
    {
        // An empty or repeated clone id refuses. A clone lane that is missing is accepted, but one
        // that exists must target the rendered audio track.
        if (id.empty() || !cloned.insert(id).second)
            refuse("Frozen automation references are duplicated.");
        const auto* lane = firstLane(song, id);
        if (lane != nullptr && lane->targetId != link.audioTrackId)
            refuse("A frozen automation clone targets another track.");
    }
    if (!uniqueNonemptyPairs(
            link.frozenSendLinks,
            [](const FrozenSendLink& pair) -> const std::string& { return pair.sourceSendId; },
            [](const FrozenSendLink& pair) -> const std::string& { return pair.clonedSendId; }))
        refuse("Frozen send mappings must be unique and nonempty.");
    if (!uniqueNonemptyPairs(
            link.frozenAutomationLinks,
            [](const FrozenAutomationLink& pair) -> const std::string& { return pair.sourceLaneId; },
            [](const FrozenAutomationLink& pair) -> const std::string& { return pair.clonedLaneId; }))
        refuse("Frozen automation mappings must be unique and nonempty.");
    for (const auto& pair : link.frozenAutomationLinks)
    {
        const auto* original = firstLane(song, pair.sourceLaneId);
        // The source lane must exist and target the retained source track. A cloned lane may be
        // absent, but if it is present it must target the audio track.
        if (original == nullptr || original->targetId != link.sourceTrackId)
            refuse("Frozen automation mapping does not belong to its retained source.");
        const auto* clone = firstLane(song, pair.clonedLaneId);
        if (clone != nullptr && clone->targetId != link.audioTrackId)
            refuse("Frozen automation mapping does not belong to its rendered track.");
    }
    // Each sidechain restoration entry must name an owner and a send, and must record the source
    // track as the target it had before.
    for (const auto& target : link.frozenSendTargets)
        if (target.ownerId.empty() || target.sendId.empty() || target.previousTargetId != link.sourceTrackId)
            refuse("Frozen sidechain restoration metadata is invalid.");
}

} // namespace

void Song::validateFrozenTracks() const
{
    if (frozenTracks.size() > maxFrozenPairs)
        refuse("The project contains too many frozen track pairs.");
    std::unordered_set<std::string_view> linkIds;
    std::unordered_set<std::string_view> pairedTracks;
    for (const auto& link : frozenTracks)
    {
        // Source and audio ids go into one set, so a track that is the source in one link and the
        // audio in another, or both in the same link, is refused.
        if (link.id.empty() || !linkIds.insert(link.id).second ||
            !pairedTracks.insert(link.sourceTrackId).second || !pairedTracks.insert(link.audioTrackId).second)
            refuse("Frozen track links must have unique IDs and disjoint source/audio tracks.");
        const auto& source = freezeSourceTrack(link.sourceTrackId);
        const auto& audio = freezeSourceTrack(link.audioTrackId);
        // The source must be a muted, locked track of kind 0, and the audio must be a track of
        // kind 1 with at least one clip.
        if (source.trackKind != 0 || !source.mute || !source.locked || audio.trackKind != 1 ||
            audio.audioClips.empty())
            refuse("A frozen pair must retain its muted locked MIDI source and rendered audio.");
        // Exactly one clip is allowed, so front() below is the whole rendered audio.
        if (audio.audioClips.size() > 1)
            refuse("Unfreeze this instrument before changing its frozen clip structure.");
        validateFrozenClip(link, audio.audioClips.front());
        validateFrozenAutomation(*this, link);
    }
}

} // namespace quillvane
