/*
 * Splits a drum kit track into per-pad part tracks on a copy of the song, and assigns the copy
 * back only after every step and check passes. requireSplittable and padNotesOf refuse kits that
 * cannot be split and collect the pads. SplitIds hands out fresh ids, and newPart builds each part
 * track. The loop then gives each part clips on patterns filtered to one source pitch. Finally the
 * kit becomes the shared kit owner, the parts are inserted after it, and the validation passes
 * run.
 */
#include "document/edits/DrumKitParts.h"

#include "document/mixer/RoutingEdits.h"
#include "document/model/EditIdentifiers.h"
#include "document/model/Song.h"
#include "document/patterns/PatternEdits.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/PatternValidation.h"
#include "document/patterns/SharedKitValidation.h"
#include "document/patterns/StepRows.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace quillvane
{
namespace
{

// The track count the split may reach; the refusal text below repeats it.
constexpr std::size_t maxTracks = 64;
// The pad range of a kit without a sampler, checked in padNotesOf and named in its refusal text.
constexpr std::int32_t firstSynthPad = 36;
constexpr std::int32_t lastSynthPad = 51;

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// Checks run in this order, so a kit with several problems reports the first one. Any locked
// section anywhere in the song refuses, not only one the kit's clips meet. The kit must be neither
// an owner nor a part of a shared kit already.
void requireSplittable(const Song& song, const Track& kit)
{
    if (kit.sharedKit || !kit.sharedKitOwnerID.empty() || kit.trackKind != 0 || !isDrumKitInstrument(kit))
        refuse("Split parts requires a Quillvane Drum Synth, Vuzuz Odi in Drum mode, or Drum Rack.");
    if (kit.locked)
        refuse("Unlock or unfreeze the drum kit before splitting.");
    if (std::any_of(song.sections.begin(), song.sections.end(),
                    [](const Section& section) { return section.locked; }))
        refuse("Unlock sections before splitting a whole kit.");
    if (std::any_of(kit.midiClips.begin(), kit.midiClips.end(),
                    [](const MidiClip& clip) { return clip.locked; }))
        refuse("Unlock drum clips before splitting.");
    if (std::any_of(kit.notes.begin(), kit.notes.end(), [](const Note& note) { return note.locked; }))
        refuse("Unlock drum notes before splitting.");
}

// Pads are the pitches as played: a note at pitch 36 in a clip transposed by 2 adds pad 38.
// Requested pads are added even when no clip plays them. Clips whose pattern is missing add
// nothing here; the split loop refuses them.
std::set<std::int32_t> padNotesOf(const Song& song, const Track& kit, const DrumKitSplitOptions& options)
{
    std::set<std::int32_t> pads(options.padNotes.begin(), options.padNotes.end());
    for (const auto& clip : kit.midiClips)
        if (const auto* pattern = song.findPattern(clip.patternId))
            for (const auto& note : pattern->notes)
                pads.insert(note.pitch + clip.transpose);
    if (pads.empty())
        refuse("Enter a drum pattern before splitting its parts.");
    if (!kit.sampler.has_value() &&
        std::any_of(pads.begin(), pads.end(),
                    [](std::int32_t pad) { return pad < firstSynthPad || pad > lastSynthPad; }))
        refuse("The synth kit uses MIDI notes 36\u201351. Correct notes outside its pad range before "
               "separating parts.");
    // Each pad becomes one new track, so the pad count is added to the tracks already present.
    if (song.tracks.size() + pads.size() > maxTracks)
        refuse("The split would exceed 64 tracks. Remove unused tracks first.");
    return pads;
}

// Makes the split's new ids, never one the song already uses.
class SplitIds
{
public:
    // Every track, clip, source clip, pattern and routing node id of the song is reserved, so no
    // new id of the split repeats any of them.
    SplitIds(const Song& song, std::string idPrefix)
        : prefix(std::move(idPrefix))
    {
        for (const auto& track : song.tracks)
        {
            taken.insert(track.id);
            for (const auto& clip : track.midiClips)
                taken.insert(clip.id);
            for (const auto& clip : track.sharedKitSources)
                taken.insert(clip.id);
        }
        for (const auto& pattern : song.patterns)
            taken.insert(pattern.id);
        for (const auto& node : song.routingNodes)
            taken.insert(node.id);
    }

    std::string next()
    {
        for (;;)
        {
            // With a prefix the counter rises on every attempt, so taken numbers are skipped: with
            // prefix "p" and "p1" already used, the first id is "p2".
            auto id = prefix.empty() ? makeUniqueKitId() : prefix + std::to_string(++counter);
            if (taken.insert(id).second)
                return id;
        }
    }

private:
    std::string prefix;
    std::uint64_t counter = 0;
    std::unordered_set<std::string> taken;
};

Track newPart(const Song& song, const Track& kit, std::int32_t pad, std::string id)
{
    // The part starts at neutral gain and pan, unmuted and unsoloed, on the kit's role and MIDI
    // channel, feeding the kit track itself.
    Track part;
    part.id = std::move(id);
    part.sharedKitOwnerID = kit.id;
    part.padNote = pad;
    part.role = kit.role;
    part.midiChannel = kit.midiChannel;
    part.gain = 1.0f;
    part.pan = 0.0f;
    part.mute = false;
    part.solo = false;
    part.outputTarget = kit.id;
    part.name = stepRowDisplayName(song, kit, pad);
    // A Drum Rack pad with its own output keeps feeding it.
    if (kit.sampler.has_value())
    {
        const auto& pads = kit.sampler->pads;
        const auto routed = std::find_if(pads.begin(), pads.end(),
                                         [&](const SamplerPad& candidate)
                                         { return candidate.note == pad && !candidate.zone.output.empty(); });
        if (routed != pads.end())
            part.outputTarget = routed->zone.output;
    }
    return part;
}

} // namespace

std::vector<std::string> splitDrumKitParts(Song& song, const std::string& kitTrackId,
                                           const DrumKitSplitOptions& options)
{
    // Everything below works on this copy. A refusal or a failing check throws before the final
    // assignment, so the song is untouched.
    auto copy = song;
    // Both pattern passes run on the copy first, so the kit's clips and notes are seen as those
    // passes leave them.
    convertAllTracksToPatterns(copy);
    expandPatternPlacements(copy);

    const auto kitAt = std::find_if(copy.tracks.begin(), copy.tracks.end(),
                                    [&](const Track& track) { return track.id == kitTrackId; });
    if (kitAt == copy.tracks.end())
        refuse("Select an existing drum track.");
    // The index is kept because inserting the parts later can reallocate the track vector and
    // invalidate kitAt and kit.
    const auto kitIndex = kitAt - copy.tracks.begin();
    auto& kit = *kitAt;
    requireSplittable(copy, kit);
    const auto pads = padNotesOf(copy, kit, options);

    SplitIds ids(copy, options.idPrefix);
    // Patterns derived from one source pattern for one source pitch serve every part that
    // plays them.
    std::map<std::pair<std::string, std::int32_t>, std::string> derived;
    std::vector<std::string> partIds;
    std::vector<Track> parts;
    for (const auto pad : pads)
    {
        auto part = newPart(copy, kit, pad, ids.next());
        for (const auto& clip : kit.midiClips)
        {
            const auto* source = copy.findPattern(clip.patternId);
            if (source == nullptr)
                refuse("A drum pattern is missing.");
            // The source pitch that sounds as this pad under this clip's transpose: pad 38 in a
            // clip transposed by 2 reads pitch 36 of the pattern.
            const auto key = std::pair { clip.patternId, pad - clip.transpose };
            auto found = derived.find(key);
            if (found == derived.end())
            {
                // The derived pattern keeps only that pitch's notes, drops its controller events
                // and starts again at revision 0.
                auto pattern = *source;
                pattern.id = ids.next();
                pattern.name = part.name + " \u00b7 " + source->name;
                pattern.revision = 0;
                pattern.controllers.clear();
                erase_if(pattern.notes, [&](const Note& note) { return note.pitch != key.second; });
                // An empty result is not recorded in derived, so each later part or clip with the
                // same key rebuilds it and skips it again.
                if (pattern.notes.empty() && !options.keepEmptyParts)
                    continue;
                found = derived.emplace(key, pattern.id).first;
                copy.patterns.push_back(std::move(pattern));
            }

            // The part clip copies the kit clip's placement and settings. An origin the kit clip
            // already carries is passed on unchanged; otherwise the kit and kit clip become the
            // origin.
            auto partClip = clip;
            partClip.id = ids.next();
            partClip.patternId = found->second;
            partClip.originTrackId = clip.originTrackId.empty() ? kit.id : clip.originTrackId;
            partClip.originClipId = clip.originClipId.empty() ? clip.id : clip.originClipId;
            part.midiClips.push_back(std::move(partClip));
        }
        partIds.push_back(part.id);
        parts.push_back(std::move(part));
    }

    // Checked before the increment below, so the revision cannot wrap to zero.
    if (kit.revision == std::numeric_limits<std::uint64_t>::max())
        refuse("The track revision limit was reached.");
    kit.sharedKit = true;
    kit.sharedKitSources = std::move(kit.midiClips);
    // The moved-from vector is in a valid but unspecified state, so it is cleared explicitly.
    kit.midiClips.clear();
    kit.notes.clear();
    kit.controllers.clear();
    kit.phrases.clear();
    ++kit.revision;
    // Parts go directly after the kit in ascending pad order, since the set iterates the pads that
    // way.
    copy.tracks.insert(copy.tracks.begin() + kitIndex + 1, std::make_move_iterator(parts.begin()),
                       std::make_move_iterator(parts.end()));

    // Expansion runs again because new part clips and patterns were added. Every validator must
    // then pass before the copy replaces the song.
    expandPatternPlacements(copy);
    validatePatterns(copy);
    validateSharedKits(copy);
    validateMixerRouting(copy);
    song = std::move(copy);
    return partIds;
}

} // namespace quillvane
