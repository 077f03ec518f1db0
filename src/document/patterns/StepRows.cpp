/*
 * Keeps per-pitch step-row settings (name, mute, solo) on the row owner: the track itself, or the
 * kit owner for a split drum part. Writes go through Song::requireStepRowTrack and then the lock
 * and freeze checks in setStepRowSettings. Only then is the owner's map changed and its revision
 * raised; the name, mute and solo setters read the current settings and write them back through
 * it. audibleStepRows and isStepRowAudible turn mute and solo into audibility. The display-name
 * and pitch-list functions feed the Steps view, and validateStepRows checks rows loaded into a
 * song.
 */
#include "document/patterns/StepRows.h"

#include "document/model/SongRules.h"
#include "document/validation/ProjectTextCheck.h"

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

constexpr std::string_view drumSynthFormat = "Quillvane";
constexpr std::string_view drumSynthIdentifier = "quillvane.instrument.drumsynth";
// Pitches 36 through 51 map to drumNames at index pitch - 36.
constexpr std::int32_t firstDrumPitch = 36;
constexpr std::int32_t lastDrumPitch = 51;

// Indexed by pitch - 36, so pitch 38 gives index 2, "Snare".
constexpr std::array<std::string_view, 16> drumNames { "Kick",     "Rim",     "Snare",      "Clap",
                                                       "Low Tom",  "Mid Tom", "Closed Hat", "Percussion",
                                                       "High Tom", "Rim 2",   "Open Hat",   "Cymbal",
                                                       "Clap 2",   "Shaker",  "Metal Perc", "Ride" };

// Indexed by pitch % 12.
constexpr std::array<std::string_view, 12> pitchClassNames { "C",  "C#", "D",  "D#", "E",  "F",
                                                             "F#", "G",  "G#", "A",  "A#", "B" };

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// Settings that pass this test are erased instead of stored, keeping the map free of default rows.
bool isDefault(const StepRowSettings& settings) noexcept
{
    return settings.name.empty() && !settings.muted && !settings.solo;
}

// Any named kit owner makes the track a split part, whether or not that owner exists.
bool isSplitPart(const Track& track) noexcept
{
    return !track.sharedKitOwnerID.empty();
}

bool playsDrumInstrument(const Track& track)
{
    return track.playsDrumSynth() || track.playsSoundLabDrums();
}

// One soloed row puts the whole instrument into solo mode.
bool anySoloed(const Track& owner) noexcept
{
    return std::any_of(owner.stepRows.begin(), owner.stepRows.end(),
                       [](const auto& row) { return row.second.solo; });
}

Track& mutableOwner(Song& song, const Track& track)
{
    // requireStepRowTrack has established that the owner exists.
    return isSplitPart(track) ? *song.findTrack(track.sharedKitOwnerID) : *song.findTrack(track.id);
}

} // namespace

bool Track::playsDrumSynth() const
{
    // A bypassed Drum Synth does not count.
    return instrument.has_value() && !instrument->bypassed && instrument->format == drumSynthFormat &&
           instrument->identifier == drumSynthIdentifier;
}

bool Track::playsSoundLabDrums() const
{
    return instrument.has_value() && songRules()->isSoundLabDrumMode(*instrument);
}

void requireStepRowPitch(std::int32_t pitch)
{
    if (pitch < 0 || pitch > 127)
        refuse("Step row pitch must be between 0 and 127.");
}

void requireStepRowName(std::string_view name)
{
    // checkProjectText applies the byte limit and UTF-8 rules first. Bytes 128 and above are
    // allowed through to UTF-8, while newline and tab fall under the control-character refusal.
    checkProjectText(name, maxStepRowNameBytes);
    for (const char character : name)
    {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 32 || byte == 127)
            refuse("A step row name must be a single line without control characters.");
    }
}

const Track* stepRowOwner(const Song& song, const Track& track) noexcept
{
    return isSplitPart(track) ? song.findTrack(track.sharedKitOwnerID) : &track;
}

bool playsDrumRack(const Track& track) noexcept
{
    // A type-1 sampler counts as a Drum Rack only when no active instrument plays in front of it.
    return track.sampler.has_value() && track.sampler->type == 1 &&
           (!track.instrument.has_value() || track.instrument->bypassed);
}

const Track& Song::requireStepRowTrack(std::string_view trackId, std::int32_t pitch) const
{
    // Checks run in this order: pitch range, an existing MIDI track, a part addressing only its
    // own pad, then a live kit owner. The track is returned, not the owner.
    requireStepRowPitch(pitch);
    const auto* track = findTrack(trackId);
    if (track == nullptr || track->trackKind != 0)
        refuse("Select an existing MIDI instrument track.");
    if (isSplitPart(*track) && track->padNote != pitch)
        refuse("This drum part controls only its named pad.");
    const auto* owner = stepRowOwner(*this, *track);
    if (owner == nullptr || owner->trackKind != 0 || (isSplitPart(*track) && !owner->sharedKit))
        refuse("The shared drum instrument is missing.");
    return *track;
}

StepRowSettings stepRowSettings(const Song& song, std::string_view trackId, std::int32_t pitch)
{
    const auto& track = song.requireStepRowTrack(trackId, pitch);
    const auto& rows = stepRowOwner(song, track)->stepRows;
    const auto row = rows.find(pitch);
    return row == rows.end() ? StepRowSettings {} : row->second;
}

bool setStepRowSettings(Song& song, std::string_view trackId, std::int32_t pitch,
                        const StepRowSettings& settings)
{
    const auto& track = song.requireStepRowTrack(trackId, pitch);
    const auto& owner = *stepRowOwner(song, track);
    requireStepRowName(settings.name);
    // Read before the lock checks, which refuse even a write that would change nothing.
    const auto current = stepRowSettings(song, trackId, pitch);

    if (track.locked || owner.locked)
        refuse("Unlock or unfreeze the instrument before changing its step rows.");
    if (std::any_of(song.sections.begin(), song.sections.end(), [](const Section& s) { return s.locked; }))
        refuse("Unlock sections before changing rows across the instrument.");
    // A locked part of this owner blocks a change on its own pad, or any change of solo, because a
    // solo changes the audibility of every row. Example: with pad 38's part locked, soloing 42 is
    // refused but renaming 42 is allowed.
    for (const auto& part : song.tracks)
        if (part.sharedKitOwnerID == owner.id && part.locked &&
            (part.padNote == pitch || settings.solo != current.solo))
            refuse("Unlock this drum part before changing its step row.");
    for (const auto& link : song.frozenTracks)
        if (link.sourceTrackId == owner.id)
            refuse("Unfreeze the instrument before changing its step rows.");

    // Returns before the revision limit is checked, so an unchanged write never refuses on it.
    if (settings == current)
        return false;
    // Refusing here keeps the increment below from wrapping to zero.
    if (owner.revision == std::numeric_limits<std::uint64_t>::max())
        refuse("The track revision limit was reached.");

    // requireStepRowTrack hands back a const track, so the owner is looked up again in the mutable
    // song.
    auto& target = mutableOwner(song, track);
    if (isDefault(settings))
        target.stepRows.erase(pitch);
    else
        target.stepRows.insert_or_assign(pitch, settings);
    ++target.revision;
    return true;
}

bool setStepRowName(Song& song, std::string_view trackId, std::int32_t pitch, std::string name)
{
    // Each setter runs requireStepRowTrack twice: once here and once inside setStepRowSettings.
    auto settings = stepRowSettings(song, trackId, pitch);
    settings.name = std::move(name);
    return setStepRowSettings(song, trackId, pitch, settings);
}

bool setStepRowMuted(Song& song, std::string_view trackId, std::int32_t pitch, bool muted)
{
    auto settings = stepRowSettings(song, trackId, pitch);
    settings.muted = muted;
    return setStepRowSettings(song, trackId, pitch, settings);
}

bool setStepRowSolo(Song& song, std::string_view trackId, std::int32_t pitch, bool solo)
{
    auto settings = stepRowSettings(song, trackId, pitch);
    settings.solo = solo;
    return setStepRowSettings(song, trackId, pitch, settings);
}

std::array<bool, 128> audibleStepRows(const Song& song, const Track& track)
{
    // Starts all silent, which is the result when a part's owner is missing.
    std::array<bool, 128> audible {};
    const auto* owner = stepRowOwner(song, track);
    if (owner == nullptr)
        return audible;
    const bool soloed = anySoloed(*owner);
    // Example: row 36 soloed and row 38 muted. soloed is true, so all start silent, 36 becomes
    // audible and 38 stays silent. With no solo, everything starts audible and only muted rows go
    // silent.
    audible.fill(!soloed);
    for (const auto& [pitch, row] : owner->stepRows)
        if (pitch >= 0 && pitch <= 127)
            audible[static_cast<std::size_t>(pitch)] = !row.muted && (!soloed || row.solo);
    return audible;
}

bool Song::isStepRowAudible(const Track& track, std::int32_t pitch) const
{
    const auto* owner = stepRowOwner(*this, track);
    if (owner == nullptr || pitch < 0 || pitch > 127)
        return false;
    const auto row = owner->stepRows.find(pitch);
    // A mute wins over a solo on the same row.
    if (row != owner->stepRows.end() && row->second.muted)
        return false;
    if (anySoloed(*owner))
        return row != owner->stepRows.end() && row->second.solo;
    return true;
}

std::string stepRowNoteName(std::int32_t pitch)
{
    requireStepRowPitch(pitch);
    // Example: 61 % 12 = 1 gives "C#", and 61 / 12 - 1 = 4, so the result is "C#4".
    return std::string(pitchClassNames[static_cast<std::size_t>(pitch % 12)]) +
           std::to_string(pitch / 12 - 1);
}

std::string stepRowDisplayName(const Song& song, const Track& track, std::int32_t pitch)
{
    requireStepRowPitch(pitch);
    const auto* owner = stepRowOwner(song, track);
    if (owner == nullptr)
        return stepRowNoteName(pitch);
    // Names are tried in order: the stored row name, a Drum Rack pad name, a drum name for 36
    // through 51, then the note name.
    if (const auto row = owner->stepRows.find(pitch);
        row != owner->stepRows.end() && !row->second.name.empty())
        return row->second.name;
    if (playsDrumRack(*owner))
        for (const auto& pad : owner->sampler->pads)
            if (pad.note == pitch && !pad.name.empty())
                return pad.name;
    if (pitch >= firstDrumPitch && pitch <= lastDrumPitch && playsDrumInstrument(*owner))
        return std::string(drumNames[static_cast<std::size_t>(pitch - firstDrumPitch)]);
    return stepRowNoteName(pitch);
}

std::vector<std::int32_t> stepRowPitches(const Song& song, const Track& track, const MidiPattern* pattern)
{
    // A split part lists only its pad and throws if that pad is out of range.
    if (isSplitPart(track))
    {
        requireStepRowPitch(track.padNote);
        return { track.padNote };
    }

    std::array<bool, 128> listed {};
    // Takes int64 so a pitch plus a clip's transpose cannot overflow; results outside 0 through
    // 127 are dropped.
    const auto add = [&listed](std::int64_t pitch)
    {
        if (pitch >= 0 && pitch <= 127)
            listed[static_cast<std::size_t>(pitch)] = true;
    };
    if (playsDrumRack(track))
    {
        for (const auto& pad : track.sampler->pads)
            add(pad.note);
    }
    else if (playsDrumInstrument(track))
    {
        for (auto pitch = firstDrumPitch; pitch <= lastDrumPitch; ++pitch)
            add(pitch);
    }
    else
    {
        // A melodic instrument lists every pitch, so the additions below change nothing for it.
        listed.fill(true);
    }

    for (const auto& row : track.stepRows)
        add(row.first);
    for (const auto& note : track.notes)
        add(note.pitch);
    if (pattern != nullptr)
        for (const auto& note : pattern->notes)
            add(note.pitch);

    // Keyed by pattern id and transpose, so repeated placements are scanned once. The string_views
    // point into the clips, which outlive the set.
    std::set<std::pair<std::string_view, std::int32_t>> visited;
    const auto addPlacements = [&](const std::vector<MidiClip>& clips)
    {
        for (const auto& clip : clips)
        {
            if (!visited.emplace(clip.patternId, clip.transpose).second)
                continue;
            if (const auto* placed = song.findPattern(clip.patternId))
                for (const auto& note : placed->notes)
                    add(static_cast<std::int64_t>(note.pitch) + clip.transpose);
        }
    };
    addPlacements(track.midiClips);
    // Retained kit sources count too, so pitches of the restorable backup still get rows.
    addPlacements(track.sharedKitSources);

    std::vector<std::int32_t> pitches;
    // Scanning the flag array yields the pitches in ascending order without duplicates.
    for (std::int32_t pitch = 0; pitch < 128; ++pitch)
        if (listed[static_cast<std::size_t>(pitch)])
            pitches.push_back(pitch);
    return pitches;
}

void Song::validateStepRows() const
{
    for (const auto& track : tracks)
    {
        // Stored rows are capped at 128, the number of MIDI pitches.
        if (track.stepRows.size() > maxStepRowsPerTrack)
            refuse("An instrument may contain at most 128 step row settings.");
        // Only a MIDI track that is not a split part may store rows; a part's rows live on its kit
        // owner.
        if (!track.stepRows.empty() && (track.trackKind != 0 || isSplitPart(track)))
            refuse(
                "Step row settings belong to the MIDI instrument, not an audio track or shared drum part.");
        for (const auto& [pitch, row] : track.stepRows)
        {
            requireStepRowPitch(pitch);
            requireStepRowName(row.name);
        }
    }
}

} // namespace quillvane
