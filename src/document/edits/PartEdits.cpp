/*
 * Adds and removes the parts of a song and backs Song::part with one range check. addPart fills a
 * new track from its role's defaults, a free id and a channel. It then gives the track four-bar
 * phrases per section when the song has no patterns, and otherwise a first pattern placed at tick
 * 0. removePart runs every refusal against the live song, then erases the track from a copy and
 * strips the sends and automation lanes aimed at it. Both move the copy in only after the
 * composition gate passes.
 */
#include "document/edits/PartEdits.h"

#include "document/edits/ClipEdits.h"
#include "document/edits/WhitespaceTrim.h"
#include "document/model/MusicalRoles.h"
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/patterns/PatternEdits.h"
#include "document/validation/CompositionValidation.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace quillvane
{
namespace
{

constexpr std::size_t maxTracks = 64;
// Every drum role gets this channel, and the melodic channel choice skips it.
constexpr std::int32_t drumChannel = 9;
constexpr std::int32_t barsPerPhrase = 4;
// A clip's end may pass the section's start by up to this many seconds without counting as inside
// the section.
constexpr double audioEndTolerance = 1e-9;

struct RoleDefaults
{
    std::int32_t program = 0;
    float gain = 0.0f;
};

// Indexed by role; addPart's role check keeps the index inside the eight entries.
constexpr std::array<RoleDefaults, 8> roleDefaults { {
    { 0, 0.82f },
    { 0, 0.61f },
    { 0, 0.37f },
    { 38, 0.69f },
    { 4, 0.42f },
    { 80, 0.60f },
    { 89, 0.30f },
    { 81, 0.35f },
} };

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

bool isDrumRole(std::int32_t role) noexcept
{
    // Roles 0 to 2 count as drum roles.
    return role >= 0 && role <= 2;
}

std::string freePartId(const Song& song)
{
    std::set<std::string_view> taken;
    for (const auto& track : song.tracks)
        taken.insert(track.id);
    // Tries part-0, part-1 and so on, and returns the first id that no track has.
    for (std::size_t number = 0;; ++number)
        if (auto id = "part-" + std::to_string(number); !taken.contains(id))
            return id;
}

// The drum channel for drum roles; otherwise the lowest melodic channel no instrument track
// uses, or, when all are taken, one spread by the track count that still avoids the drum
// channel.
std::int32_t partChannel(const Song& song, std::int32_t role)
{
    if (isDrumRole(role))
        return drumChannel;
    std::array<bool, 16> used {};
    // Only tracks of kind 0 with a channel in 0 ... 15 count as using that channel.
    for (const auto& track : song.tracks)
        if (track.trackKind == 0 && track.midiChannel >= 0 && track.midiChannel < 16)
            used[static_cast<std::size_t>(track.midiChannel)] = true;
    for (std::int32_t channel = 0; channel < 16; ++channel)
        if (channel != drumChannel && !used[static_cast<std::size_t>(channel)])
            return channel;
    // Example with every melodic channel taken: 20 tracks give 20 % 15 = 5, so channel 5, and 24
    // tracks give 9, which moves to 10. The results cover 0 ... 8 and 10 ... 15, never 9.
    const auto spread = static_cast<std::int32_t>(song.tracks.size() % 15);
    return spread >= drumChannel ? spread + 1 : spread;
}

// One phrase per four-bar block of every section, cut at the section's end.
std::vector<Phrase> sectionPhrases(const Song& song, const std::string& partId)
{
    std::vector<Phrase> phrases;
    for (const auto& section : song.sections)
    {
        if (section.bars < 1)
            continue;
        const auto start = song.sectionStartTick(section);
        const auto end = song.sectionEndTick(section);
        const auto firstBar = song.barAtTick(start);
        // Steps four bars at a time from the section's first bar; each phrase ends four bars later
        // or at the section's end, whichever is earlier, and is labelled with its block number 0,
        // 1, and so on.
        for (std::int32_t k = 0; k < section.bars; k += barsPerPhrase)
        {
            const auto bar = static_cast<std::int64_t>(firstBar) + k;
            // Bar numbers are clamped to the int32 range before tickAtBar is asked.
            const auto from = song.tickAtBar(static_cast<std::int32_t>(
                std::min<std::int64_t>(bar, std::numeric_limits<std::int32_t>::max())));
            const auto to = std::min(song.tickAtBar(static_cast<std::int32_t>(std::min<std::int64_t>(
                                         bar + barsPerPhrase, std::numeric_limits<std::int32_t>::max()))),
                                     end);
            Phrase phrase;
            phrase.start = from;
            phrase.length = to - from;
            phrase.label = section.id + "/" + partId + "/" + std::to_string(k / barsPerPhrase);
            phrases.push_back(std::move(phrase));
            // Stops before k + 4 would overflow.
            if (k > std::numeric_limits<std::int32_t>::max() - barsPerPhrase)
                break;
        }
    }
    return phrases;
}

bool spansOverlap(std::int64_t start, std::int64_t length, std::int64_t from, std::int64_t to) noexcept
{
    std::int64_t end = 0;
    // An overflowing end saturates toward the sign of the length, so the half-open test below
    // still holds.
    if (__builtin_add_overflow(start, length, &end))
        end =
            length > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return start < to && end > from;
}

// Whether the part holds material that the locked section [from, to) plays or depends on.
void requireOutsideLockedSection(const Song& song, const Track& part, std::int64_t from, std::int64_t to)
{
    for (const auto& clip : part.midiClips)
        if (spansOverlap(clip.start, clip.length, from, to))
            refuse("This track contains a MIDI placement in a locked section.");
    if (!part.audioClips.empty())
    {
        // Audio clips are compared in seconds. A clip refuses when it starts before the section's
        // end tick and its end in seconds passes the section's start.
        const auto rules = songRules();
        const auto sectionStart = secondsAtTick(song, from);
        for (const auto& clip : part.audioClips)
            if (clip.start < to && secondsAtTick(song, clip.start) + rules->audioClipDurationSeconds(clip) >
                                       sectionStart + audioEndTolerance)
                refuse("This audio track contains a clip in a locked section.");
    }
    for (const auto& note : part.notes)
        if (spansOverlap(note.start, note.length, from, to))
            refuse("This part contains notes in a locked section. Unlock that section before removing the "
                   "part.");
    // A controller value set before a locked section still sounds inside it.
    for (const auto& event : part.controllers)
        if (event.tick < to)
            refuse("This part contains controller state used by a locked section. Unlock that section before "
                   "removing the part.");
    // An automation point before the section's end, on a lane aimed at this part, refuses in the
    // same way a controller does.
    for (const auto& lane : song.automationLanes)
    {
        if (lane.targetId != part.id)
            continue;
        for (const auto& point : lane.points)
            if (point.tick < to)
                refuse("This track contains automation used by a locked section.");
    }
}

// One body serves both Song::part overloads; SongType carries the constness through to the
// returned reference.
template <typename SongType>
auto& partIn(SongType& song, std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= song.tracks.size())
        refuse("Select an existing part before editing.");
    return song.tracks[static_cast<std::size_t>(index)];
}

} // namespace

Track& Song::part(std::int32_t index)
{
    return partIn(*this, index);
}

const Track& Song::part(std::int32_t index) const
{
    return partIn(*this, index);
}

void requirePartEditValid(const Song& song)
{
    // Only errors stop the edit, and the first one found is reported; other messages are ignored.
    for (const auto& message : validateComposition(song))
        if (message.isError)
            throw std::runtime_error("The edit was not applied: " + message.text);
}

void addPart(Song& song, std::int32_t role, const std::string& name)
{
    if (role < 0 || role > 7)
        refuse("Choose a supported musical role for this part.");
    if (song.tracks.size() >= maxTracks)
        refuse("This project has reached the 64-track limit.");

    Track part;
    part.role = role;
    // A name that is empty after trimming falls back to the role's name.
    part.name = trimWhitespace(name);
    if (part.name.empty())
        part.name = std::string(musicalRoleName(role));
    part.id = freePartId(song);
    part.midiChannel = partChannel(song, role);
    part.program = roleDefaults[static_cast<std::size_t>(role)].program;
    part.gain = roleDefaults[static_cast<std::size_t>(role)].gain;
    // Phrases are built only for a song without patterns; otherwise the new part gets a pattern
    // below.
    if (song.patterns.empty())
        part.phrases = sectionPhrases(song, part.id);

    auto copy = song;
    copy.tracks.push_back(part);
    if (!copy.patterns.empty())
    {
        // The pattern ends at the tick of bar 4 or at the arrangement's end, whichever is earlier.
        // It is placed at tick 0 of the new last track without looping, and the placement's result
        // is dropped.
        const auto length = std::min(arrangementEndTick(copy), copy.tickAtBar(4));
        const auto patternId = addPattern(copy, part.name + " 1", length);
        (void)placePattern(copy, static_cast<std::int32_t>(copy.tracks.size() - 1), patternId, 0, length,
                           false);
    }
    requirePartEditValid(copy);
    song = std::move(copy);
}

void removePart(Song& song, std::int32_t partIndex)
{
    const auto& part = song.part(partIndex);
    // A shared-kit part that other tracks name as their owner cannot be removed before those
    // tracks.
    if (part.sharedKit && std::any_of(song.tracks.begin(), song.tracks.end(),
                                      [&](const Track& track) { return track.sharedKitOwnerID == part.id; }))
        refuse("Remove this kit\u2019s drum part tracks before deleting their shared instrument owner.");
    for (const auto& link : song.frozenTracks)
        if (link.sourceTrackId == part.id || link.audioTrackId == part.id)
            refuse("Unfreeze this instrument before removing either linked track.");
    if (song.tracks.size() < 2)
        refuse("Keep at least one part in the project.");
    if (part.locked)
        refuse("Unlock this part before removing it.");
    if (std::any_of(part.midiClips.begin(), part.midiClips.end(),
                    [](const MidiClip& clip) { return clip.locked; }))
        refuse("Unlock this MIDI clip before removing its track.");
    if (std::any_of(part.audioClips.begin(), part.audioClips.end(),
                    [](const AudioClip& clip) { return clip.locked; }))
        refuse("Unlock this audio clip before removing its track.");
    if (std::any_of(part.notes.begin(), part.notes.end(), [](const Note& note) { return note.locked; }))
        refuse("This part contains locked notes. Unlock them before removing it.");
    // Each locked section checks this part's clips, notes, controllers and automation against its
    // span.
    for (const auto& section : song.sections)
        if (section.locked)
            requireOutsideLockedSection(song, part, song.sectionStartTick(section),
                                        song.sectionEndTick(section));

    const auto removedId = part.id;
    auto copy = song;
    // partIndex was range-checked by song.part above.
    copy.tracks.erase(copy.tracks.begin() + partIndex);

    const auto sendsTo = [&](const Send& send) { return send.targetId == removedId; };
    bool removedSends = false;
    for (auto& track : copy.tracks)
    {
        // A track that loses a send to the removed part must be unlocked, and its revision is
        // raised. A track already at the maximum revision refuses instead of wrapping.
        if (std::erase_if(track.sends, sendsTo) == 0)
            continue;
        removedSends = true;
        if (track.locked)
            refuse("A locked track sends audio to this track. Unlock the sending track before deleting its "
                   "destination.");
        if (track.revision == std::numeric_limits<std::uint64_t>::max())
            refuse("A sending track has reached its revision limit.");
        ++track.revision;
    }
    // Routing nodes lose such sends too, with no revision change.
    for (auto& node : copy.routingNodes)
        if (std::erase_if(node.sends, sendsTo) > 0)
            removedSends = true;
    // Any removed send refuses while any section is locked, wherever that section lies.
    if (removedSends && std::any_of(copy.sections.begin(), copy.sections.end(),
                                    [](const Section& section) { return section.locked; }))
        refuse("Removing this routing destination would change a locked section. Unlock that section first.");
    // Lanes for the removed part go with it; lanes for other targets stay.
    std::erase_if(copy.automationLanes,
                  [&](const AutomationLane& lane) { return lane.targetId == removedId; });

    requirePartEditValid(copy);
    song = std::move(copy);
}

} // namespace quillvane
