/*
 * Groups the captured audio or MIDI takes of one recording by pass, and finds the latest pass that
 * a common comp can be built from. groupTakesByPass checks each take against the destination list
 * and stores pointers into the caller's vector, sorted within each pass by destination position.
 * findLatestCommonPass then walks that map in ascending pass order and keeps the last pass that
 * qualifies, preferring a complete pass of equal lengths over a partial one. The small overloads
 * above it are the only places where the two take types differ, so one template serves both. The
 * map must be built before the search and must not outlive the take vector.
 */
#include "recording/capture/RecordingPasses.h"

#include "document/recordings/RecordingStateError.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quillvane
{
namespace
{

std::uint32_t passOf(const RecordedAudioPass& take) noexcept
{
    return take.passIndex;
}

// Read unsigned, so that a negative index is as unknown as one of 256 or more.
std::uint32_t passOf(const CapturedMidiPass& take) noexcept
{
    return static_cast<std::uint32_t>(take.passIndex);
}

bool isListed(const RecordedAudioPass&) noexcept
{
    // Audio takes are listed even when their length is 0 or less; the search then skips the whole
    // pass because its shortest length is 0.
    return true;
}

bool isListed(const CapturedMidiPass& take) noexcept
{
    // A MIDI take without note, controller or pitch-bend events still counts toward the
    // destination and duplicate checks, but adds no pointer, so its pass can fall short of
    // destinationCount.
    return !take.midi.notes.empty() || !take.midi.controllers.empty() || !take.midi.pitchBends.empty();
}

std::uint64_t lengthOf(const RecordedAudioPass& take) noexcept
{
    // A zero or negative length maps to 0, which makes findLatestCommonPass skip the pass.
    return take.length > 0 ? static_cast<std::uint64_t>(take.length) : 0;
}

std::uint64_t lengthOf(const CapturedMidiPass& take) noexcept
{
    // Both ticks are widened only after the comparison, so the subtraction cannot wrap: start 480
    // and end 1920 give 1440, while start 480 and end 480 give 0.
    return take.endTick > take.startTick
               ? static_cast<std::uint64_t>(take.endTick) - static_cast<std::uint64_t>(take.startTick)
               : 0;
}

bool isComplete(const RecordedAudioPass& take) noexcept
{
    return take.complete != 0;
}

bool isComplete(const CapturedMidiPass& take) noexcept
{
    return take.complete;
}

template <typename Take>
RecordingPassMap<Take> groupTakesByPass(const std::vector<Take>& takes,
                                        const std::vector<std::string>& destinations)
{
    // This limit is checked before any take is read, so an oversized capture is refused whatever
    // it contains.
    if (takes.size() > maximumRecordingTakes)
        throw RecordingStateError("Too many retained recording lanes.");

    // The views point into `destinations`, which outlives this map; for a repeated id, emplace
    // keeps the first index.
    std::unordered_map<std::string_view, std::size_t> positions;
    positions.reserve(destinations.size());
    for (std::size_t index = 0; index < destinations.size(); ++index)
        positions.emplace(destinations[index], index);

    RecordingPassMap<Take> passes;
    // Keyed by destination position rather than track id, since each known id maps to exactly one
    // position.
    std::set<std::pair<std::uint32_t, std::size_t>> seen;
    // Stores each take's destination position by take index, so the sort can find a position from
    // a pointer without another hash lookup.
    std::vector<std::size_t> takePositions(takes.size());
    for (std::size_t index = 0; index < takes.size(); ++index)
    {
        const auto& take = takes[index];
        const auto pass = passOf(take);
        const auto position = positions.find(take.trackId);
        // Takes are checked in capture order, so whichever of the three refusals the first bad
        // take meets is the one reported.
        if (pass >= recordingPassLimit || position == positions.end())
            throw RecordingStateError("A take has an unknown destination or pass index.");
        if (!seen.emplace(pass, position->second).second)
            throw RecordingStateError("A recording pass repeats a destination.");
        takePositions[index] = position->second;
        if (isListed(take))
            passes[pass].push_back(&take);
    }

    // Destinations are unique within a pass by now, so the order is total.
    const auto positionOf = [&](const Take* take)
    { return takePositions[static_cast<std::size_t>(take - takes.data())]; };
    // For example, with destinations [A, B, C] and pass 3 captured as C then A, the pass is sorted
    // to A, C.
    for (auto& [pass, listed] : passes)
        std::sort(listed.begin(), listed.end(),
                  [&](const Take* a, const Take* b) { return positionOf(a) < positionOf(b); });
    return passes;
}

template <typename Take>
RecordingCommonPass findLatestCommonPass(const RecordingPassMap<Take>& passes, std::size_t destinationCount)
{
    RecordingCommonPass complete;
    RecordingCommonPass partial;
    for (const auto& [pass, takes] : passes)
    {
        // Skips any pass that lacks a destination; the empty check also skips an empty entry when
        // destinationCount is 0.
        if (takes.size() != destinationCount || takes.empty())
            continue;
        auto shortest = lengthOf(*takes.front());
        bool allComplete = true;
        for (const auto* take : takes)
        {
            shortest = std::min(shortest, lengthOf(*take));
            allComplete = allComplete && isComplete(*take);
        }
        if (shortest == 0)
            continue;
        const bool allShortest = std::all_of(
            takes.begin(), takes.end(), [shortest](const Take* take) { return lengthOf(*take) == shortest; });
        // Passes arrive in ascending order, so each slot ends up holding the latest pass of its
        // kind. If pass 2 is complete and equal and pass 5 is partial, the result is pass 2.
        auto& candidate = allComplete && allShortest ? complete : partial;
        candidate = RecordingCommonPass { pass, true, shortest, allComplete && allShortest };
    }
    // A complete pass is returned even when a later partial pass exists; if neither slot was set,
    // `found` stays false.
    return complete.found ? complete : partial;
}

} // namespace

RecordingPassMap<RecordedAudioPass> groupAudioTakesByPass(const std::vector<RecordedAudioPass>& takes,
                                                          const std::vector<std::string>& destinations)
{
    return groupTakesByPass(takes, destinations);
}

RecordingPassMap<CapturedMidiPass> groupMidiTakesByPass(const std::vector<CapturedMidiPass>& takes,
                                                        const std::vector<std::string>& destinations)
{
    return groupTakesByPass(takes, destinations);
}

RecordingCommonPass findLatestCommonAudioPass(const RecordingPassMap<RecordedAudioPass>& passes,
                                              std::size_t destinationCount)
{
    return findLatestCommonPass(passes, destinationCount);
}

RecordingCommonPass findLatestCommonMidiPass(const RecordingPassMap<CapturedMidiPass>& passes,
                                             std::size_t destinationCount)
{
    return findLatestCommonPass(passes, destinationCount);
}

} // namespace quillvane
