/*
 * Collects every finding of a song check into one ordered list instead of stopping at the first
 * problem. validateComposition first runs the model's own validators in guarded groups, so a
 * thrown std::exception becomes one error. It then appends the arrangement, section, tempo and
 * key, chord and track findings to the same Findings. Each track's note, controller and phrase
 * analysis goes through a process-wide table keyed by the note list's buffer identity, so
 * unchanged tracks reuse earlier findings. The meter map is probed once, and if it throws, the
 * checks that need bar positions are skipped.
 */
#include "document/validation/CompositionValidation.h"

#include "document/generators/MusicalScales.h"
#include "document/mixer/RoutingEdits.h"
#include "document/model/MusicalRoles.h"
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/patterns/PatternValidation.h"
#include "document/patterns/SharedKitValidation.h"
#include "document/time/MusicalTime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillvane
{
namespace
{

constexpr std::size_t maxTracks = 64;
constexpr std::size_t maxTrackNotes = 2'000'000;
constexpr std::int32_t maxSectionKind = 6;

// Accumulates messages in the order they are raised; errors and warnings share one list and differ
// only in isError.
class Findings
{
public:
    void error(std::string text) { messages.push_back({ std::move(text), true }); }
    void warning(std::string text) { messages.push_back({ std::move(text), false }); }

    // Runs one group of validators; the first exception becomes one error and ends the group.
    template <typename Group>
    void guarded(Group&& group)
    {
        try
        {
            group();
        }
        catch (const std::exception& failure)
        {
            // Only exceptions derived from std::exception are turned into findings; any other
            // throw leaves the check.
            error(failure.what());
        }
    }

    std::vector<CompositionMessage> messages;
};

void checkArrangement(const Song& song, Findings& findings)
{
    // An empty project and one with 65 or more tracks get the same message.
    if (song.tracks.empty() || song.tracks.size() > maxTracks)
        findings.error("A project supports 1\u201364 tracks.");
    if (song.arrangementBars < 0 || song.arrangementBars > maxArrangementBars)
        findings.error("Invalid arrangement length.");
    // A song without sections still passes when it has a bar count or an explicit end tick.
    if (song.sections.empty() && song.arrangementBars == 0 && song.explicitEndTick == 0)
        findings.error("The arrangement has no sections.");
    if (arrangementEndTick(song) > maxArrangementTicks)
        findings.error("The arrangement exceeds the supported 120,000-quarter-note limit.");
}

void checkSections(const Song& song, bool barsKnown, Findings& findings)
{
    std::set<std::string_view> ids;
    // The end tick of the previous section, so the first section must start at tick 0 and each
    // later one exactly where the one before ended.
    std::int64_t expectedStart = 0;
    for (const auto& section : song.sections)
    {
        // Every repeated ID raises the message again, so three sections sharing one ID give two
        // errors.
        if (section.id.empty() || !ids.insert(section.id).second)
            findings.error("Section IDs must be nonempty and unique.");
        if (barsKnown && song.sectionStartTick(section) != expectedStart)
            findings.error("Section " + section.name + " has a gap, overlap, or is out of order.");
        if (section.bars < 1 || section.startBar < 0)
            findings.error("Section " + section.name + " has invalid bar boundaries.");
        if (section.kind < 0 || section.kind > maxSectionKind)
            findings.error("Section kind is invalid.");
        if (!std::isfinite(section.energy) || section.energy < 0.0f || section.energy > 1.0f)
            findings.error("Section energy is outside 0\u20131.");
        // The expected start follows the section just seen even when it was misplaced, so one gap
        // is reported once rather than for every later section.
        if (barsKnown)
            expectedStart = song.sectionEndTick(section);
    }
}

void checkTempoAndKey(const Song& song, std::int64_t end, Findings& findings)
{
    if (!std::isfinite(song.settings.tempo) || !(song.settings.tempo > 0.0))
        findings.error("Tempo must be a positive finite value.");
    // Only whether the scale lookup throws matters; its result is discarded.
    try
    {
        (void)effectiveScaleId(song.settings);
    }
    catch (const std::exception&)
    {
        findings.error("Choose a supported musical scale.");
    }
    if (song.settings.key < 0 || song.settings.key > 11)
        findings.error("The key must be a pitch class from 0 to 11.");

    // Starts below tick 0 so a first point at tick 0 passes; equal ticks are allowed because only
    // a strictly smaller tick counts as unsorted.
    std::int64_t previous = -1;
    for (const auto& point : song.tempos)
    {
        // A tempo point exactly at the end tick is accepted, unlike chords, which must lie before
        // it.
        if (point.tick < 0 || point.tick > end || point.tick < previous || !std::isfinite(point.bpm) ||
            !(point.bpm > 0.0))
            findings.error("The tempo timeline contains an invalid or unsorted event.");
        // Updated even after a bad point, so a later point is compared with its direct
        // predecessor.
        previous = point.tick;
    }
}

void checkChords(const Song& song, std::int64_t end, Findings& findings)
{
    std::int64_t previous = -1;
    std::unordered_set<std::int64_t> seen;
    for (const auto& chord : song.chords)
    {
        const auto tick = song.chordTick(chord);
        if (tick < previous)
            findings.error("The chord lane is out of chronological order.");
        previous = tick;
        // Chords must lie in [0, end); a duplicate is tested only for ticks inside that range.
        bool invalid = tick < 0 || tick >= end;
        if (!invalid && !seen.insert(tick).second)
            invalid = true;
        if (invalid || chord.rootPitchClass < 0 || chord.rootPitchClass > 11 || chord.pitches.empty())
            findings.error("The chord lane contains an invalid or duplicate chord.");
        for (const auto pitch : chord.pitches)
            if (pitch < 0 || pitch > 127)
                findings.error("A chord pitch is outside the MIDI range.");
    }
    // A mismatch is only a warning; with 8 bars and 7 chords the song still passes.
    if (static_cast<std::size_t>(song.arrangementBarCount()) != song.chords.size())
        findings.warning("The chord lane does not declare one chord per bar; missing bars use the previous "
                         "harmony, or the selected tonic before the first chord.");
}

// The note analysis of one track: one stable sort by start and pitch, then one pass with
// per-pitch tables of the latest end: A over every note, B over notes without a region, and
// per region. Each kind of finding is reported at most once per track.
void analyseNotes(const Track& track, std::int64_t end, Findings& findings)
{
    // Sorting pointers leaves the track's own note order untouched.
    std::vector<const Note*> sorted;
    sorted.reserve(track.notes.size());
    for (const auto& note : track.notes)
        sorted.push_back(&note);
    // Stable, so notes with equal start and pitch keep their stored order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Note* a, const Note* b)
                     { return a->start != b->start ? a->start < b->start : a->pitch < b->pitch; });

    using EndTable = std::array<std::int64_t, 128>;
    // -1 marks a pitch with no note yet, since every valid start is at least 0 and so never lies
    // below it.
    EndTable anyRegion;
    EndTable noRegion;
    anyRegion.fill(-1);
    noRegion.fill(-1);
    // Ends per region start at 0, which no valid note's start lies below: an absent entry.
    std::unordered_map<std::string_view, EndTable> regionEnds;
    std::int64_t latestEnd = -1;
    bool reportedInvalid = false;
    bool reportedOverlap = false;
    bool reportedSharedPitch = false;
    bool reportedMonophonic = false;
    const bool monophonic = isMonophonicRole(track.role);
    // Caches the table of the previous note's region, so consecutive notes of one region skip the
    // map lookup; references into an unordered_map stay valid when it rehashes, and lastRegionId
    // views the map's own key.
    EndTable* lastRegion = nullptr;
    std::string_view lastRegionId;

    for (const auto* note : sorted)
    {
        // Comparing the length with end - start avoids computing start + length before it is known
        // to fit: with end 1000, start 900 and length 200, the note is refused.
        if (note->pitch < 0 || note->pitch > 127 || note->velocity < 1 || note->velocity > 127 ||
            note->start < 0 || note->length <= 0 || note->start > end || note->length > end - note->start)
        {
            if (!reportedInvalid)
                findings.error(track.name +
                               ": a note has invalid pitch, velocity, duration, or song boundaries.");
            reportedInvalid = true;
            // Invalid notes feed none of the end tables, so they cannot cause later overlap
            // warnings.
            continue;
        }
        const auto pitch = static_cast<std::size_t>(note->pitch);
        const auto noteEnd = note->start + note->length;
        const bool hasRegion = !note->regionId.empty();

        EndTable* region = nullptr;
        if (hasRegion)
        {
            if (lastRegion == nullptr || lastRegionId != note->regionId)
            {
                auto [found, inserted] = regionEnds.try_emplace(note->regionId);
                if (inserted)
                    found->second.fill(0);
                lastRegion = &found->second;
                lastRegionId = found->first;
            }
            region = lastRegion;
        }

        // A region note overlaps an earlier same-pitch note that has no region or is in its own
        // region; a note without a region overlaps any earlier same-pitch note.
        const bool overlap = hasRegion ? (note->start < noRegion[pitch] || note->start < (*region)[pitch])
                                       : note->start < anyRegion[pitch];
        if (overlap)
        {
            if (!reportedOverlap)
                findings.warning(track.name +
                                 ": overlapping notes of the same pitch are preserved; receiving "
                                 "instruments may interpret retriggers differently.");
            reportedOverlap = true;
        }
        else if (note->start < anyRegion[pitch])
        {
            if (!reportedSharedPitch)
                findings.warning(track.name +
                                 ": overlapping MIDI regions share pitches; the receiving instrument "
                                 "determines voice retrigger behavior.");
            reportedSharedPitch = true;
        }

        // The tables are updated only after the tests, so a note is never compared with itself.
        if (hasRegion)
            (*region)[pitch] = std::max((*region)[pitch], noteEnd);
        else
            noRegion[pitch] = std::max(noRegion[pitch], noteEnd);

        // For monophonic roles any earlier note still sounding counts, whatever its pitch; a note
        // starting exactly at the latest end does not.
        if (monophonic && note->start < latestEnd)
        {
            if (!reportedMonophonic)
                findings.warning(track.name +
                                 ": overlapping voices conflict with this role's monophonic default; "
                                 "review imported or locked notes.");
            reportedMonophonic = true;
        }
        anyRegion[pitch] = std::max(anyRegion[pitch], noteEnd);
        latestEnd = std::max(latestEnd, noteEnd);
    }
}

// The findings of a track's notes, controller events and phrases.
std::vector<CompositionMessage> analyseTrackLists(const Track& track, std::int64_t end)
{
    Findings findings;
    const auto& name = track.name;
    // Above the limit, only this error is returned, and controllers and phrases are not checked
    // either.
    if (track.notes.size() > maxTrackNotes)
    {
        findings.error(name + ": excessive note count.");
        return std::move(findings.messages);
    }
    analyseNotes(track, end, findings);
    for (const auto& event : track.controllers)
        if (event.tick < 0 || event.tick > end || static_cast<std::uint32_t>(event.controller) > 127u ||
            event.value < 0 || event.value > 127)
            findings.error(name + ": invalid controller event.");
    for (const auto& phrase : track.phrases)
        if (phrase.start < 0 || phrase.length <= 0 || phrase.start > end ||
            phrase.length > end - phrase.start)
            findings.error(name + ": invalid phrase boundaries.");
    return std::move(findings.messages);
}

// The list findings of recently checked tracks, remembered by the lists they were found in (plus
// the name, the monophonic default and the arrangement end they depend on), so a check after an
// edit analyses only the tracks whose lists changed. Each entry keeps its lists alive, so an
// identity it holds can never be reused by another list, and shared lists never change: equal
// identities mean equal lists. An entry whose note list no song holds any more is dropped; at
// most a few hundred entries, least recently used dropped first;
// one lock around the table, held only to look up and store.
class TrackListFindings
{
public:
    std::vector<CompositionMessage> of(const Track& track, std::int64_t end)
    {
        const bool monophonic = isMonophonicRole(track.role);
        // Without a buffer identity nothing is cached, and the lists are analysed on every call.
        const auto* key = track.notes.bufferIdentity();
        if (key != nullptr)
        {
            const std::lock_guard lock(mutex);
            const auto found = entries.find(key);
            // A hit needs the same name, monophonic default and end, and all three lists shared,
            // not just the note list.
            if (found != entries.end() && found->second.matches(track, monophonic, end))
            {
                found->second.lastUse = ++clock;
                return found->second.findings;
            }
        }
        // The analysis runs with the lock released, so two threads may analyse the same track and
        // the later store replaces the earlier.
        auto findings = analyseTrackLists(track, end);
        if (key == nullptr)
            return findings;
        Entry entry {
            track.notes, track.controllers, track.phrases, track.name, monophonic, end, findings, 0
        };
        // An open handle was copied, not shared: such an entry could never be found again.
        if (!entry.notes.sharesBufferWith(track.notes) ||
            !entry.controllers.sharesBufferWith(track.controllers) ||
            !entry.phrases.sharesBufferWith(track.phrases))
            return findings;
        const std::lock_guard lock(mutex);
        // Lists only this table still holds can never be asked about again.
        std::erase_if(entries, [](const auto& item) { return item.second.notes.soleHolder(); });
        // Eviction happens only for a new key; an existing key is overwritten in place by
        // insert_or_assign.
        if (entries.size() >= capacity && !entries.contains(key))
            entries.erase(std::min_element(entries.begin(), entries.end(),
                                           [](const auto& a, const auto& b)
                                           { return a.second.lastUse < b.second.lastUse; }));
        entry.lastUse = ++clock;
        entries.insert_or_assign(key, std::move(entry));
        return findings;
    }

private:
    static constexpr std::size_t capacity = 256;

    struct Entry
    {
        SharedVector<Note> notes;
        SharedVector<ControllerEvent> controllers;
        SharedVector<Phrase> phrases;
        std::string name;
        bool monophonic = false;
        std::int64_t end = 0;
        std::vector<CompositionMessage> findings;
        std::uint64_t lastUse = 0;

        [[nodiscard]] bool matches(const Track& track, bool trackMonophonic, std::int64_t songEnd) const
        {
            return end == songEnd && monophonic == trackMonophonic && name == track.name &&
                   notes.sharesBufferWith(track.notes) && controllers.sharesBufferWith(track.controllers) &&
                   phrases.sharesBufferWith(track.phrases);
        }
    };

    std::mutex mutex;
    std::unordered_map<const void*, Entry> entries; // by the identity of the note list
    std::uint64_t clock = 0;
};

std::vector<CompositionMessage> trackListFindings(const Track& track, std::int64_t end)
{
    // A function-local static is initialised once, thread-safely, and shared by every caller in
    // the process.
    static TrackListFindings remembered;
    return remembered.of(track, end);
}

void checkTracks(const Song& song, std::int64_t end, Findings& findings)
{
    std::unordered_set<std::string_view> ids;
    for (const auto& track : song.tracks)
    {
        const auto& name = track.name;
        if (track.id.empty() || !ids.insert(track.id).second)
            findings.error("Track IDs must be nonempty and unique.");
        // Roles 0 to 7 are accepted.
        if (track.role < 0 || track.role > 7)
            findings.error(name + ": invalid musical role.");
        // The unsigned cast makes a negative channel fail the same test as one above 15.
        if (static_cast<std::uint32_t>(track.midiChannel) > 15u || track.program < 0 || track.program > 127)
            findings.error(name + ": invalid MIDI routing or program.");
        // Gain has no upper bound here; pan must lie in [-1, 1].
        if (!std::isfinite(track.gain) || track.gain < 0.0f || !std::isfinite(track.pan) ||
            track.pan < -1.0f || track.pan > 1.0f)
            findings.error(name + ": invalid mix values.");
        const auto lists = trackListFindings(track, end);
        findings.messages.insert(findings.messages.end(), lists.begin(), lists.end());
    }
}

} // namespace

std::vector<CompositionMessage> validateComposition(const Song& song)
{
    Findings findings;
    findings.guarded([&] { songRules()->validateAudioClips(song); });
    findings.guarded([&] { song.validateTimelineMarkers(); });
    // Routing, automation and frozen tracks form one group: a routing exception skips the other
    // two.
    findings.guarded(
        [&]
        {
            validateMixerRouting(song);
            song.validateAutomation();
            song.validateFrozenTracks();
        });
    findings.guarded([&] { songRules()->validateSongSamplers(song); });
    findings.guarded([&] { validateSharedKits(song); });
    findings.guarded([&] { validatePatterns(song); });

    checkArrangement(song, findings);
    // Computed again after checkArrangement, which only reports and never stops the check.
    const auto end = arrangementEndTick(song);

    // Section, chord and bar positions come from the meter map; meters it refuses are reported
    // once and the checks that need bar positions are left out, so the check never throws.
    bool barsKnown = true;
    try
    {
        (void)song.meterMap();
    }
    catch (const std::exception& failure)
    {
        findings.error(failure.what());
        barsKnown = false;
    }
    checkSections(song, barsKnown, findings);
    checkTempoAndKey(song, end, findings);
    // Chord ticks depend on bar positions, so chords are skipped entirely when the meter map is
    // refused.
    if (barsKnown)
        checkChords(song, end, findings);
    checkTracks(song, end, findings);
    return std::move(findings.messages);
}

} // namespace quillvane
