/*
 * Builds the version-13 song from a full song by baking step-row muting and soloing into the
 * notes. It first records the pitches each pattern uses and each track's audible rows. Then it
 * computes, for every placement, a mask of which of its pattern's pitches sound, and each distinct
 * mask of a pattern becomes one variant. After the limits are checked, the first variant of each
 * pattern silences the original in place, and later ones are appended as silenced copies under
 * fresh ids. Every placement is then repointed to the variant its recomputed mask selects, and
 * both input and result must pass validateProjectSong.
 */
#include "project/serialization/CompatibleSong.h"

#include "document/patterns/StepRows.h"
#include "project/packages/RuntimeErrors.h"
#include "project/serialization/ProjectSongValidation.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::size_t patternLimit = 4096;
constexpr std::uint64_t patternEventLimit = 1'000'000;
constexpr const char* variantIdPrefix = "windows-compatible-pattern-";
constexpr const char* tooManyVariants = "This project needs too many pattern variants for Mac compatibility. "
                                        "Reduce shared pattern placements before saving.";

using PitchSet = std::array<bool, 128>;
// Entry p is 0 when the placement silences the pattern's pitch p. std::array compares
// lexicographically as unsigned bytes, pitch 0 first: the mask order.
using PlacementMask = std::array<std::uint8_t, 128>;
using VariantTable = std::map<std::string, std::map<PlacementMask, std::string>, std::less<>>;
using PitchesUsed = std::map<std::string, PitchSet, std::less<>>;

// Pitches the pattern never uses stay 1, so placements that differ only on unused rows share a
// mask. Example: a pattern using pitch 36, placed with transpose +2 on a track whose row 38 is
// muted, gets mask[36] = 0 and every other entry 1.
PlacementMask placementMask(const MidiClip& placement, const PitchSet& audible,
                            const PitchesUsed& pitchesUsed)
{
    PlacementMask mask;
    mask.fill(1);
    const auto used = pitchesUsed.find(placement.patternId);
    requireOrThrow(used != pitchesUsed.end(), "A compatibility placement references a missing pattern.");
    for (std::int32_t pitch = 0; pitch < 128; ++pitch)
    {
        if (!used->second[static_cast<std::size_t>(pitch)])
            continue;
        // Widened to 64 bits before the transpose is added, so an extreme transpose cannot
        // overflow before the range check.
        const std::int64_t sounding = std::int64_t { pitch } + placement.transpose;
        requireOrThrow(sounding >= 0 && sounding <= 127,
                       "A compatibility placement has an invalid sounding pitch.");
        mask[static_cast<std::size_t>(pitch)] = audible[static_cast<std::size_t>(sounding)] ? 1 : 0;
    }
    return mask;
}

template <typename Visit>
void forEachPlacement(const Track& track, Visit&& visit)
{
    // Own clips first, then shared kit sources; both the recording pass and the repointing pass
    // cover these two lists.
    for (const MidiClip& clip : track.midiClips)
        visit(clip);
    for (const MidiClip& placement : track.sharedKitSources)
        visit(placement);
}

void silence(MidiPattern& pattern, const PlacementMask& mask)
{
    for (Note& note : pattern.notes)
        if (mask[static_cast<std::size_t>(note.pitch)] == 0)
            note.probability = 0.0f;
}

const std::string& recordedVariant(const VariantTable& variants, const std::string& patternId,
                                   const PlacementMask& mask)
{
    const auto pattern = variants.find(patternId);
    if (pattern != variants.end())
        if (const auto variant = pattern->second.find(mask); variant != pattern->second.end())
            return variant->second;
    // Reached only when a placement's mask was not recorded in the first pass; the exception is
    // std::out_of_range, not std::runtime_error.
    throw std::out_of_range("invalid map<K, T> key");
}

void requireWithinLimits(const Song& song, const VariantTable& variants)
{
    std::uint64_t variantCount = 0;
    std::uint64_t eventCount = 0;
    for (const MidiPattern& pattern : song.patterns)
    {
        const auto entry = variants.find(pattern.id);
        // An unplaced pattern is kept once as it is, so it counts as one pattern with no copies.
        const std::uint64_t n = entry == variants.end() ? 1 : entry->second.size();
        const std::uint64_t e = pattern.notes.size() + pattern.controllers.size();
        // Written as a subtraction so the sum cannot overflow, since earlier passes keep
        // variantCount within patternLimit. Example: with 4,090 counted, n = 7 is refused.
        requireOrThrow(n <= patternLimit - variantCount, tooManyVariants);
        // Division form of n * e <= remaining; a pattern with no events adds nothing. Example:
        // with 999,990 events counted and e = 10, only n = 1 passes.
        requireOrThrow(e == 0 || n <= (patternEventLimit - eventCount) / e,
                       "This project needs too many MIDI events for Mac compatibility. Reduce shared pattern "
                       "placements before saving.");
        variantCount += n;
        eventCount += n * e;
    }
}

} // namespace

Song makeCompatibleSong(const Song& song)
{
    validateProjectSong(song);
    Song result = song;

    PitchesUsed pitchesUsed;
    for (const MidiPattern& pattern : song.patterns)
    {
        PitchSet used {};
        for (const Note& note : pattern.notes)
            used[static_cast<std::size_t>(note.pitch)] = true;
        pitchesUsed.emplace(pattern.id, used);
    }

    // Audible rows per track, through each track's row owner.
    std::vector<PitchSet> audibleRows;
    audibleRows.reserve(song.tracks.size());
    for (const Track& track : song.tracks)
        audibleRows.push_back(audibleStepRows(song, track));

    VariantTable variants;
    for (std::size_t index = 0; index < song.tracks.size(); ++index)
        forEachPlacement(song.tracks[index],
                         [&](const MidiClip& placement)
                         {
                             // emplace leaves an existing mask alone, so each distinct mask is
                             // recorded once, in mask order, with its id still empty.
                             variants[placement.patternId].emplace(
                                 placementMask(placement, audibleRows[index], pitchesUsed), std::string());
                         });
    // Checked before any pattern is copied, so an oversized song fails without building the
    // variants.
    requireWithinLimits(song, variants);

    std::set<std::string, std::less<>> takenIds;
    for (const MidiPattern& pattern : song.patterns)
        takenIds.insert(pattern.id);
    // One counter for the whole song, so variant numbers never repeat across patterns; an id an
    // existing pattern already has is skipped.
    std::uint64_t counter = 0;
    std::vector<MidiPattern> newPatterns;
    for (std::size_t index = 0; index < result.patterns.size(); ++index)
    {
        const auto entry = variants.find(song.patterns[index].id);
        // A pattern that no placement uses keeps its notes as they are.
        if (entry == variants.end())
            continue;
        bool first = true;
        for (auto& [mask, variantId] : entry->second)
        {
            // The smallest mask keeps the original id and silences the original pattern in result.
            if (first)
            {
                variantId = song.patterns[index].id;
                silence(result.patterns[index], mask);
                first = false;
                continue;
            }
            do
                variantId = variantIdPrefix + std::to_string(++counter);
            while (takenIds.contains(variantId));
            takenIds.insert(variantId);
            // Copied from the input song, not from result, whose pattern the first mask has
            // already silenced.
            MidiPattern copy = song.patterns[index];
            copy.id = variantId;
            silence(copy, mask);
            newPatterns.push_back(std::move(copy));
        }
    }
    requireOrThrow(result.patterns.size() + newPatterns.size() <= patternLimit, tooManyVariants);
    for (MidiPattern& pattern : newPatterns)
        result.patterns.push_back(std::move(pattern));

    for (std::size_t index = 0; index < result.tracks.size(); ++index)
    {
        const Track& source = song.tracks[index];
        Track& track = result.tracks[index];
        const PitchSet& audible = audibleRows[index];
        // A track's own notes carry no transpose, so its audible rows apply to their pitches
        // directly.
        for (Note& note : track.notes)
            if (!audible[static_cast<std::size_t>(note.pitch)])
                note.probability = 0.0f;
        auto repoint = [&](MidiClip& placement)
        {
            // The same inputs as in the recording pass give the same mask, so recordedVariant
            // finds the id assigned above.
            const PlacementMask mask = placementMask(placement, audible, pitchesUsed);
            placement.patternId = recordedVariant(variants, placement.patternId, mask);
        };
        for (MidiClip& clip : track.midiClips)
            repoint(clip);
        for (MidiClip& placement : track.sharedKitSources)
            repoint(placement);
        // For sampler type 1, each pad whose note has a named step row takes that name, because
        // the rows themselves are dropped next.
        if (track.sampler.has_value() && track.sampler->type == 1)
            for (SamplerPad& pad : track.sampler->pads)
                if (const auto row = source.stepRows.find(pad.note);
                    row != source.stepRows.end() && !row->second.name.empty())
                    pad.name = row->second.name;
        track.stepRows.clear();
    }

    // The rebuilt song must still satisfy every project rule.
    validateProjectSong(result);
    return result;
}

} // namespace quillvane
