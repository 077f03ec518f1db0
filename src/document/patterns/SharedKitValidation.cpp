/*
 * Checks the rules of shared drum kits. validateSharedKits walks the tracks in order: owners go
 * through validateKitOwner, and drum parts through validateDrumPart, which also gathers pad notes
 * per owner to catch duplicates. It then refuses MIDI controller or pitch-bend automation on
 * parts. If any kit exists, it restores every kit in a scratch copy and runs pattern validation on
 * that copy. Every refusal throws std::runtime_error at the first broken rule, and the song passed
 * in is never modified. restoreKitSources and retainedPlacementBars also serve that restoration
 * path.
 */
#include "document/patterns/SharedKitValidation.h"

#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/patterns/PatternValidation.h"
#include "document/time/MusicalTime.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane
{
namespace
{

// Every check in this file ends at its first failure through here.
[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// The synth kits (Drum Synth, the multi-mode synth in Drum mode) have sixteen fixed pads.
constexpr std::int32_t firstSynthPad = 36;
// 36 through 51 inclusive gives the sixteen pads.
constexpr std::int32_t lastSynthPad = 51;

void validateKitOwner(const Song& song, const Track& track)
{
    // An owner cannot itself be a part, must be trackKind 0, and must play a drum kit.
    if (!track.sharedKitOwnerID.empty() || track.trackKind != 0 || !isDrumKitInstrument(track))
        refuse("A shared kit needs one supported drum instrument owner.");
    // An owner's active MIDI must be empty; the retained backup in sharedKitSources is the only
    // MIDI it may carry.
    if (!track.midiClips.empty() || !track.notes.empty() || !track.controllers.empty() ||
        !track.phrases.empty())
        refuse("Edit or record MIDI on the named drum part tracks. A shared kit retains its original MIDI in "
               "the "
               "inactive source backup.");
    // Restoring the kit needs every retained placement's pattern.
    for (const auto& clip : track.sharedKitSources)
        if (song.findPattern(clip.patternId) == nullptr)
            refuse("A shared kit source pattern is missing.");
}

void validateDrumPart(const Song& song, const Track& part,
                      std::map<std::string, std::set<std::int32_t>>& padsByOwner)
{
    // Takes the first track whose id matches.
    const Track* owner = nullptr;
    for (const auto& track : song.tracks)
    {
        if (track.id == part.sharedKitOwnerID)
        {
            owner = &track;
            break;
        }
    }
    if (owner == nullptr || !owner->sharedKit)
        refuse("A drum part references a missing shared kit.");
    if (part.sharedKit || part.instrument.has_value() || part.sampler.has_value() || part.trackKind != 0)
        refuse("A shared drum part cannot own a second instrument. Load instruments on the kit owner.");
    // operator[] creates the owner's pad set on its first part; insert reports false for a repeat.
    // Example: two parts of owner "k" both on pad 38 make the second insert fail, so the song is
    // refused.
    if (part.padNote < 0 || part.padNote > 127 ||
        !padsByOwner[part.sharedKitOwnerID].insert(part.padNote).second)
        refuse("Shared drum pads must be unique and valid.");
    // A sampler owner needs a pad triggered by this note; any other owner is a synth limited to 36
    // through 51.
    if (owner->sampler.has_value())
    {
        const auto& pads = owner->sampler->pads;
        if (std::none_of(pads.begin(), pads.end(),
                         [&](const SamplerPad& pad) { return pad.note == part.padNote; }))
            refuse("A shared sampler part is missing its pad trigger. Restore the mapped pad or restore the "
                   "original "
                   "kit before remapping triggers.");
    }
    else if (part.padNote < firstSynthPad || part.padNote > lastSynthPad)
    {
        refuse("A shared synth part must use one of its 16 drum outputs (MIDI 36\u201351).");
    }
    // Every note on the part must be the part's own pad pitch.
    for (const auto& note : part.notes)
        if (note.pitch != part.padNote)
            refuse("A drum part accepts only its named pad note. Use the kit owner for another pad.");
}

// Every kit restored from its source backup must still be a valid pattern song.
void validateRestoredKits(const Song& song)
{
    // The copy lets the restore run without touching the caller's song.
    auto restored = song;
    for (auto& track : restored.tracks)
        if (track.sharedKit)
            restoreKitSources(restored, track);
    validatePatterns(restored);
}

} // namespace

bool isDrumKitInstrument(const Track& track)
{
    // A type-1 sampler counts even with an active instrument in front of it. Otherwise only an
    // unbypassed Quillvane instrument counts, when it is the Drum Synth or passes
    // isSoundLabDrumMode.
    if (track.sampler.has_value() && track.sampler->type == 1)
        return true;
    if (!track.instrument.has_value() || track.instrument->bypassed)
        return false;
    const auto& instrument = *track.instrument;
    if (instrument.format != "Quillvane")
        return false;
    return instrument.identifier == "quillvane.instrument.drumsynth" ||
           songRules()->isSoundLabDrumMode(instrument);
}

void restoreKitSources(Song& song, Track& kit)
{
    // A moved-from vector is valid but unspecified, so the backup is cleared explicitly
    // afterwards.
    kit.midiClips = std::move(kit.sharedKitSources);
    kit.sharedKitSources.clear();
    kit.sharedKit = false;
    for (const auto& clip : kit.midiClips)
    {
        // Throws on an out-of-range placement, so restoring can itself refuse the song.
        const auto bars = retainedPlacementBars(clip);
        // The bar count only grows. Example: a clip at tick 7680 with length 3840 needs (11520 +
        // 3839) / 3840 = 3 bars.
        song.arrangementBars =
            static_cast<std::int32_t>(std::max<std::int64_t>(bars, song.arrangementBarCount()));
        // An explicit end (every meter edit sets one) decides the song's length over the bar
        // count, so it must cover the placement too or every kit would be refused.
        if (song.explicitEndTick > 0)
            song.explicitEndTick = std::max(song.explicitEndTick, clip.start + clip.length);
    }
}

std::int64_t retainedPlacementBars(const MidiClip& clip)
{
    // Testing start against the limit minus length avoids overflowing start + length.
    if (clip.start < 0 || clip.length <= 0 || clip.length > maxArrangementTicks ||
        clip.start > maxArrangementTicks - clip.length)
        refuse("Retained drum source placement has invalid bounds.");
    // Ceiling division. Length 3841 from tick 0 needs (3841 + 3839) / 3840 = 2 bars.
    return (clip.start + clip.length + ticksPerWholeNote - 1) / ticksPerWholeNote;
}

void validateSharedKits(const Song& song)
{
    bool anyKit = false;
    std::set<std::string> drumParts;
    std::map<std::string, std::set<std::int32_t>> padsByOwner;
    for (const auto& track : song.tracks)
    {
        // A pad note of -1 marks a track with no pad binding.
        if (track.sharedKitOwnerID.empty() && track.padNote != -1)
            refuse("An independent track cannot retain a shared pad binding.");
        if (track.sharedKit)
        {
            anyKit = true;
            validateKitOwner(song, track);
        }
        else if (!track.sharedKitSources.empty())
        {
            refuse("Only a shared kit can retain source backups.");
        }
        if (!track.sharedKitOwnerID.empty())
        {
            validateDrumPart(song, track, padsByOwner);
            drumParts.insert(track.id);
        }
    }

    // Only controller and pitch-bend lanes are refused on parts; other lane targets may stay on
    // them.
    for (const auto& lane : song.automationLanes)
        if ((lane.target == AutomationTarget::midiController || lane.target == AutomationTarget::pitchBend) &&
            drumParts.contains(lane.targetId))
            refuse("MIDI controller automation is shared by the kit. Put this lane on the kit owner; pad "
                   "volume and "
                   "pan stay independent.");

    // The scratch copy and its restore are made only when some kit exists.
    if (anyKit)
        validateRestoredKits(song);
}

} // namespace quillvane
