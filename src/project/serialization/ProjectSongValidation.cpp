/*
 * Decides whether a song can be saved as a project and throws the exception of the first rule it
 * breaks. validateProjectSong checks the song texts, settings, and section and track counts. It
 * then checks the sections, which yield the end E that note, controller, phrase, meter, chord and
 * tempo positions are held to. Timing, the rules of other validators, each track, the mixer,
 * chords and tempos, audio clips and markers follow, and a full check of a song without
 * arrangement bars ends with the embedded-data total. A SongTotals value carries running counts
 * from track to track and into the mixer pass. Large note lists that already passed for the same E
 * are skipped through a process-wide table, and the light mode skips plug-in descriptions and
 * state.
 */
#include "project/serialization/ProjectSongValidation.h"

#include "document/mixer/RoutingEdits.h"
#include "document/model/SongRules.h"
#include "document/patterns/PatternValidation.h"
#include "document/patterns/SharedKitValidation.h"
#include "project/packages/RuntimeErrors.h"
#include "project/text/Base64Checks.h"
#include "project/text/ProjectTextChecks.h"
#include "project/text/ProjectTextFormat.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace quillvane
{
namespace
{

// 3,840 ticks per bar; the timeline end below is 30,000 such bars, matching the unanchored section
// limit.
constexpr std::int64_t ticksPerBar = 3840;
constexpr std::int64_t timelineEndTick = 115'200'000; // 120,000 quarter notes
constexpr std::int32_t maxUnanchoredSectionBars = 30'000;
constexpr double sessionSecondsLimit = 7200.0;
constexpr std::size_t maxGenerationRecords = 32;
constexpr std::size_t maxSections = 4096;
constexpr std::size_t maxTracks = 64;
constexpr std::size_t maxMeters = 65'536;
constexpr std::size_t maxTempoPoints = 65'536;
constexpr std::size_t maxChords = 1'000'000;
constexpr std::size_t maxChordPitches = 128;
constexpr std::size_t maxEffects = 8;
constexpr std::uint64_t maxPerformanceItems = 1'000'000;
constexpr std::uint64_t maxClipTempoAnchors = 262'146;
constexpr std::uint64_t maxSongTempoAnchors = 4'194'304;
constexpr std::uint64_t maxListWarpMarkers = 131'072;
constexpr std::uint64_t maxSongWarpMarkers = 2'097'152;
constexpr std::uint64_t pluginDataLimit = 134'217'728;

// Every short text field goes through this one check and limit.
void text64(std::string_view text)
{
    checkProjectText(text, projectTextFieldLimit);
}

// A negative value becomes a large unsigned one, so one comparison refuses both negatives and
// values over the limit. Example: -1 becomes 4,294,967,295, which is above 11.
bool outsideUnsigned(std::int32_t value, std::uint32_t limit) noexcept
{
    return static_cast<std::uint32_t>(value) > limit;
}

bool isPanValue(float pan) noexcept
{
    return std::isfinite(pan) && pan >= -1.0f && pan <= 1.0f;
}

// A span [start, start + length) that lies inside 0 ... end with a positive length.
bool spanInside(std::int64_t start, std::int64_t length, std::int64_t end) noexcept
{
    // Written so that start + length is never computed. Example: with end 3,840 and start 3,800,
    // lengths 1 to 40 pass and 41 is refused.
    return start >= 0 && start < end && length >= 1 && length <= end - start;
}

void checkSongTexts(const Song& song)
{
    // A song carrying engine-only routing data or kit mix channels is refused outright.
    requireOrThrow(song.engineRoutingText.empty() && song.kitMixChannels.empty(),
                   "An engine-only routing graph cannot be saved as a project.");
    text64(song.title);
    text64(song.engine);
    text64(song.settings.style);
    text64(song.settings.prompt);
    requireOrThrow(song.generationHistory.size() <= maxGenerationRecords,
                   "Generation history may contain at most 32 records.");
    for (const auto& record : song.generationHistory)
    {
        text64(record.model);
        text64(record.prompt);
        text64(record.summary);
    }
}

void checkSettings(const ProjectSettings& settings)
{
    requireOrThrow(std::isfinite(settings.tempo) && settings.tempo >= 4.0 && settings.tempo <= 1000.0,
                   "Tempo must be between 4 and 1000 BPM.");
    requireOrThrow(!outsideUnsigned(settings.key, 11), "Key must be a pitch class from 0 to 11.");
    for (const float control :
         { settings.energy, settings.density, settings.variation, settings.swing, settings.tightness,
           settings.melodicComplexity, settings.harmonicComplexity, settings.repetition })
        requireOrThrow(isUnitInterval(control), "Generation controls must be finite values from 0 to 1.");
}

// Either setting gives the song a length without sections, which lets the section list be empty.
bool hasExplicitLength(const Song& song) noexcept
{
    return song.arrangementBars > 0 || song.explicitEndTick > 0;
}

// The sections in order, then the arrangement bounds; returns the arrangement end E.
std::int64_t checkSectionsAndBounds(const Song& song)
{
    std::unordered_set<std::string_view> ids;
    ids.reserve(song.sections.size());
    std::int64_t end = 0;
    for (const auto& section : song.sections)
    {
        text64(section.id);
        text64(section.name);
        requireOrThrow(!section.id.empty() && ids.insert(section.id).second,
                       "Section IDs must be unique and nonempty.");
        // A section with a negative startTick is placed by bars; any other by its tick fields.
        const bool anchored = section.startTick >= 0;
        requireOrThrow(section.startBar >= 0 && section.bars >= 1 &&
                           (anchored || static_cast<std::int64_t>(section.startBar) + section.bars <=
                                            maxUnanchoredSectionBars),
                       "Section has an invalid start or length.");
        // Example: an unanchored section at bar 4, 8 bars long, starts at tick 15,360, is 30,720
        // ticks long and ends at 46,080.
        const auto start =
            anchored ? section.startTick : static_cast<std::int64_t>(section.startBar) * ticksPerBar;
        const auto length =
            anchored ? section.lengthTicks : static_cast<std::int64_t>(section.bars) * ticksPerBar;
        // start >= end keeps sections ordered and non-overlapping, touching allowed; the
        // subtraction form keeps start + length from overflowing.
        requireOrThrow(start >= end && length >= 1 && start <= timelineEndTick - length,
                       "Sections must be ordered and inside the timeline.");
        requireOrThrow(!outsideUnsigned(section.kind, 6) && isUnitInterval(section.energy),
                       "Section kind or energy is invalid.");
        end = start + length;
    }
    if (hasExplicitLength(song))
    {
        // An explicit length replaces E but may not cut into the last section.
        const auto arrangementEnd = arrangementEndTick(song);
        requireOrThrow(arrangementEnd >= 1 && arrangementEnd <= timelineEndTick && arrangementEnd >= end,
                       "Arrangement bounds are invalid.");
        end = arrangementEnd;
    }
    return end;
}

void checkTiming(const Song& song, std::int64_t end)
{
    // Only tempo modes 0 and 1 pass.
    requireOrThrow(!outsideUnsigned(static_cast<std::int32_t>(song.tempoMode), 1), "Invalid tempo mode.");
    // Both throw their own std::invalid_argument for invalid points; the song's per-thread cache
    // makes the check cheap when an edit left the timing alone.
    const auto timeline = song.tempoTimeline();
    (void)song.meterMap();
    // The duration is taken at arrangementEndTick even when the song has no explicit length and E
    // came from the sections.
    requireOrThrow(timeline->secondsAtTick(static_cast<double>(arrangementEndTick(song))) <=
                       sessionSecondsLimit,
                   "The project exceeds the two-hour session limit.");
    requireOrThrow(song.meters.size() <= maxMeters, "The meter map is too large.");
    std::int64_t previous = -1;
    for (const auto& meter : song.meters)
    {
        // Meter ticks must rise strictly and may sit at E itself.
        requireOrThrow(meter.tick > previous && meter.tick <= end,
                       "Meter events must be ordered, unique and inside the arrangement.");
        previous = meter.tick;
    }
}

void checkDelegatedRules(const Song& song)
{
    // These run before the per-track checks, so their exceptions come first when a song breaks
    // rules in both.
    validatePatterns(song);
    validateSharedKits(song);
    song.validateStepRows();
    songRules()->validateSongSamplers(song);
    validateMixerRouting(song);
    song.validateAutomation();
    song.validateFrozenTracks();
    for (const auto& node : song.routingNodes)
        requireOrThrow(!node.kitMix && !node.kitMixSolo, "An engine-only kit mix cannot be saved.");
}

// Origin track and clip ids come as a pair: both empty or both set.
void checkProvenance(const MidiClip& clip, const char* message)
{
    text64(clip.originTrackId);
    text64(clip.originClipId);
    requireOrThrow(clip.originTrackId.empty() == clip.originClipId.empty(), message);
}

void checkAssetTexts(const std::shared_ptr<const AudioAsset>& asset)
{
    if (asset != nullptr)
    {
        text64(asset->id);
        text64(asset->name);
    }
}

template <typename Clip>
void checkClipMetadata(const Clip& clip, AudioMetadataBudget& budget)
{
    text64(clip.id);
    text64(clip.name);
    text64(clip.groupId);
    text64(clip.timingGroupId);
    if (clip.audioTiming.has_value())
        requireOrThrow(std::isfinite(*clip.audioTiming) && *clip.audioTiming >= 0.0 &&
                           *clip.audioTiming <= sessionSecondsLimit,
                       "Invalid absolute audio position.");
    checkAssetTexts(clip.asset);
    if (!clip.tempoFollow.has_value())
        return;
    const auto& block = *clip.tempoFollow;
    requireOrThrow(block.originalSource != nullptr, "Tempo-follow original media is missing.");
    checkAssetTexts(block.originalSource);
    const std::uint64_t anchors = block.tempoAnchors.size();
    // The song-wide budget is compared by subtraction so the sum cannot overflow; each single clip
    // is also capped on its own.
    requireOrThrow(anchors <= maxClipTempoAnchors && anchors <= maxSongTempoAnchors - budget.tempoAnchors,
                   "Tempo-follow maps exceed the project metadata limit.");
    budget.tempoAnchors += anchors;
    songRules()->validateTempoFollowTiming(block);
    // Both warp-marker lists draw on the same song-wide budget.
    for (const auto* markers : { &block.warpMarkers, &block.renderedWarpMarkers })
    {
        const std::uint64_t count = markers->size();
        requireOrThrow(count <= maxListWarpMarkers && count <= maxSongWarpMarkers - budget.warpMarkers,
                       "Audio warp maps exceed the metadata limit.");
        budget.warpMarkers += count;
        for (const auto& marker : *markers)
            text64(marker.id);
    }
}

// Running state of the track, master and bus passes.
struct SongTotals
{
    // Notes, controllers and phrases of all tracks together, refused above one million.
    std::uint64_t performanceItems = 0;
    // Plug-in bytes of tracks, Master and buses; it is also the starting total of
    // checkEmbeddedData.
    std::uint64_t pluginBytes = 0;
    // Tempo-anchor and warp-marker counts shared by every audio clip and source snapshot of the
    // song.
    AudioMetadataBudget audio;
};

void checkAudioClips(const Track& track, SongTotals& totals)
{
    for (const auto& clip : track.audioClips)
    {
        validateAudioClipMetadata(clip, totals.audio);
        // Source snapshots in a clip's history count against the same budget as live clips.
        for (const auto& step : clip.sourceHistory)
        {
            text64(step.processing);
            for (const auto& source : step.sourceClips)
                validateSourceSnapshotMetadata(source, totals.audio);
        }
    }
}

// Note, controller and phrase lists that passed their checks for an arrangement end, so that
// the check after an edit reads only the lists the edit changed. What those checks find
// depends on the lists and the end alone (the track's name only words a refusal). Each entry
// keeps its lists alive, so an identity it holds can never be reused by another list, and a
// shared list never changes: the same identities mean the same lists. An entry whose note list
// no song holds any more is dropped; at most a few hundred entries (least recently used dropped
// first); one lock, held only to look up and store.
class CheckedLists
{
public:
    bool passed(const Track& track, std::int64_t end)
    {
        // Lists of fewer than 64 notes are neither looked up nor stored and are simply checked
        // again.
        if (track.notes.size() < 64)
            return false;
        const std::lock_guard lock(mutex);
        const auto found = entries.find(track.notes.bufferIdentity());
        // Found only when all three lists share buffers with the entry and E is unchanged, so a
        // moved arrangement end forces a new check.
        if (found == entries.end() || !found->second.matches(track, end))
            return false;
        // Touching the entry makes it the most recently used.
        found->second.lastUse = ++clock;
        return true;
    }

    void remember(const Track& track, std::int64_t end)
    {
        if (track.notes.size() < 64)
            return;
        Entry entry { track.notes, track.controllers, track.phrases, end, 0 };
        // An open handle was copied, not shared: such an entry could never be found again.
        if (!entry.matches(track, end))
            return;
        const auto* key = track.notes.bufferIdentity();
        const std::lock_guard lock(mutex);
        // Lists only this table still holds can never be asked about again.
        std::erase_if(entries, [](const auto& item) { return item.second.notes.soleHolder(); });
        // When the table is full and the key is new, the least recently used entry goes; an
        // existing key is replaced in place.
        if (entries.size() >= capacity && !entries.contains(key))
            entries.erase(std::min_element(entries.begin(), entries.end(),
                                           [](const auto& a, const auto& b)
                                           { return a.second.lastUse < b.second.lastUse; }));
        entry.lastUse = ++clock;
        entries.insert_or_assign(key, std::move(entry));
    }

private:
    static constexpr std::size_t capacity = 256;

    // Holds copies of the three lists, which keep their buffers alive, so the note identity used
    // as the key cannot be taken by another list.
    struct Entry
    {
        SharedVector<Note> notes;
        SharedVector<ControllerEvent> controllers;
        SharedVector<Phrase> phrases;
        // The arrangement end the lists passed for.
        std::int64_t end = 0;
        // The clock value at the last lookup or store; the smallest is evicted first.
        std::uint64_t lastUse = 0;

        [[nodiscard]] bool matches(const Track& track, std::int64_t songEnd) const noexcept
        {
            return end == songEnd && notes.sharesBufferWith(track.notes) &&
                   controllers.sharesBufferWith(track.controllers) && phrases.sharesBufferWith(track.phrases);
        }
    };

    std::mutex mutex;
    std::unordered_map<const void*, Entry> entries; // by the identity of the note list
    std::uint64_t clock = 0;
};

CheckedLists& checkedLists()
{
    // One table for the whole process, created on first use and shared by every thread under its
    // mutex.
    static CheckedLists lists;
    return lists;
}

void checkTrack(const Track& track, std::int64_t end, bool light,
                std::unordered_set<std::string_view>& trackIds, SongTotals& totals)
{
    // Colors are 24-bit RGB, so 0xFFFFFF is the largest value that passes.
    requireOrThrow(track.color < (1u << 24), "Track color must be a valid RGB color.");
    for (const auto& clip : track.midiClips)
        text64(clip.name);
    for (const auto& source : track.sharedKitSources)
        text64(source.name);
    // Texts are checked on every call, before the table is consulted, so a renamed track or clip
    // is always checked.
    text64(track.id);
    text64(track.name);
    text64(track.sharedKitOwnerID);
    for (const auto& source : track.sharedKitSources)
    {
        text64(source.id);
        text64(source.patternId);
        checkProvenance(source, "A retained source has incomplete performance provenance.");
    }
    requireOrThrow(!track.kitMixRouted && track.kitPadRoutes.empty(),
                   "An engine-only drum routing graph cannot be saved.");
    if (track.sampler.has_value())
    {
        checkSamplerZoneTexts(track.sampler->zone);
        for (const auto& pad : track.sampler->pads)
        {
            text64(pad.name);
            text64(pad.zone.output);
            checkAssetTexts(pad.zone.source);
        }
    }
    // Track ids must be nonempty and unique across the song; trackIds holds views of the song's
    // strings for one validation only.
    requireOrThrow(!track.id.empty() && trackIds.insert(track.id).second,
                   "Track IDs must be unique and nonempty.");
    requireOrThrow(!outsideUnsigned(track.role, 7), "Track role is invalid.");
    requireOrThrow(!outsideUnsigned(track.midiChannel, 15) && !outsideUnsigned(track.program, 127),
                   "MIDI channel or program is invalid.");
    requireOrThrow(isUnitInterval(track.gain) && isPanValue(track.pan), "Track level or pan is invalid.");
    requireOrThrow(track.effects.size() <= maxEffects, "A track may contain at most eight plug-in effects.");

    // The instrument and the effects of one track share this set, so their slot ids must differ
    // from each other.
    std::set<std::string> slotIds;
    if (track.instrument.has_value())
        validatePluginState(*track.instrument, true, slotIds, totals.pluginBytes, light);
    for (const auto& effect : track.effects)
        validatePluginState(effect, false, slotIds, totals.pluginBytes, light);

    // Counted before the table lookup, so the million-item limit holds even when the lists
    // themselves are skipped.
    totals.performanceItems += track.notes.size() + track.controllers.size() + track.phrases.size();
    requireOrThrow(totals.performanceItems <= maxPerformanceItems,
                   "Project exceeds one million performance items.");
    // On a hit only the per-item checks are skipped; audio clips are still checked because the
    // table does not cover them.
    if (checkedLists().passed(track, end))
        return checkAudioClips(track, totals);
    for (const auto& note : track.notes)
    {
        text64(note.id);
        // A note must start before E and end at or before it.
        if (!spanInside(note.start, note.length, end)) [[unlikely]]
            throwRuntimeError("Note lies outside the song or has a nonpositive duration: " + track.name);
        if (outsideUnsigned(note.pitch, 127) || note.velocity < 1 || note.velocity > 127) [[unlikely]]
            throwRuntimeError("Note pitch or velocity is invalid: " + track.name);
    }
    for (const auto& event : track.controllers)
    {
        text64(event.id);
        // A controller may sit exactly at E, unlike a note start.
        requireOrThrow(event.tick >= 0 && event.tick <= end && !outsideUnsigned(event.controller, 127) &&
                           !outsideUnsigned(event.value, 127),
                       "Controller event is invalid.");
    }
    std::unordered_set<std::string_view> regionIds;
    for (const auto& phrase : track.phrases)
    {
        text64(phrase.label);
        text64(phrase.regionId);
        // Empty region ids may repeat; nonempty ones must be unique within this track only.
        requireOrThrow(phrase.regionId.empty() || regionIds.insert(phrase.regionId).second,
                       "MIDI region IDs must be unique within their track.");
        requireOrThrow(spanInside(phrase.start, phrase.length, end), "Phrase lies outside the song.");
    }
    // Stored only after every note, controller and phrase has passed.
    checkedLists().remember(track, end);
    checkAudioClips(track, totals);
}

void checkMixer(const Song& song, bool light, SongTotals& totals)
{
    // Master gain ranges from 0 to 2, while a track's gain is limited to the unit interval.
    requireOrThrow(std::isfinite(song.masterGain) && song.masterGain >= 0.0f && song.masterGain <= 2.0f &&
                       isPanValue(song.masterPan),
                   "Master gain or pan is invalid.");
    requireOrThrow(song.masterEffects.size() <= maxEffects, "The Master may contain at most eight effects.");
    {
        // The Master's slot ids form their own set, as do those of each bus below.
        std::set<std::string> slotIds;
        for (const auto& effect : song.masterEffects)
            validatePluginState(effect, false, slotIds, totals.pluginBytes, light);
    }
    // Placement provenance is checked here; shared kit sources are checked in checkTrack.
    for (const auto& track : song.tracks)
        for (const auto& clip : track.midiClips)
            checkProvenance(clip, "A MIDI placement has incomplete performance provenance.");
    for (const auto& node : song.routingNodes)
    {
        requireOrThrow(node.effects.size() <= maxEffects,
                       "A bus or return may contain at most eight plug-in effects.");
        text64(node.id);
        text64(node.name);
        text64(node.outputTarget);
        std::set<std::string> slotIds;
        for (const auto& effect : node.effects)
            validatePluginState(effect, false, slotIds, totals.pluginBytes, light);
        for (const auto& send : node.sends)
        {
            text64(send.id);
            text64(send.targetId);
        }
    }
    for (const auto& track : song.tracks)
    {
        text64(track.outputTarget);
        for (const auto& send : track.sends)
        {
            text64(send.id);
            text64(send.targetId);
        }
    }
    for (const auto& lane : song.automationLanes)
    {
        text64(lane.id);
        text64(lane.targetId);
        text64(lane.parameterId);
        text64(lane.pluginSlotId);
        for (const auto& point : lane.points)
            text64(point.id);
    }
}

void checkChordsAndTempos(const Song& song, std::int64_t end)
{
    // At least one tempo point is required.
    requireOrThrow(song.chords.size() <= maxChords && !song.tempos.empty() &&
                       song.tempos.size() <= maxTempoPoints,
                   "Project must contain 1–65536 tempo events and no more than one million chords.");
    for (const auto& chord : song.chords)
    {
        text64(chord.symbol);
        // A negative tick means the chord is placed by bar: bar 2 gives tick 7,680.
        const auto tick = chord.tick >= 0 ? chord.tick : static_cast<std::int64_t>(chord.bar) * ticksPerBar;
        // A chord must start strictly before E.
        requireOrThrow(chord.bar >= 0 && tick < end && !outsideUnsigned(chord.rootPitchClass, 11) &&
                           chord.pitches.size() <= maxChordPitches,
                       "Chord is invalid.");
        for (const auto pitch : chord.pitches)
            requireOrThrow(!outsideUnsigned(pitch, 127), "Chord pitch is invalid.");
    }
    std::int64_t previous = -1;
    for (const auto& point : song.tempos)
    {
        // Tempo ticks rise strictly from 0 up to E, and the curve is 0, 1 or 2.
        requireOrThrow(point.tick >= 0 && point.tick <= end && point.tick > previous &&
                           !outsideUnsigned(static_cast<std::int32_t>(point.curve), 2) &&
                           std::isfinite(point.bpm) && point.bpm >= 4.0 && point.bpm <= 1000.0,
                       "Tempo map must be ordered, unique, and between 4 and 1000 BPM.");
        previous = point.tick;
    }
}

// Each distinct asset counts once at its Base64 length, on top of the plug-in data.
void checkEmbeddedData(const Song& song, std::uint64_t pluginBytes)
{
    std::unordered_set<const AudioAsset*> counted;
    std::uint64_t total = pluginBytes;
    const auto count = [&](const std::shared_ptr<const AudioAsset>& asset)
    {
        // Keyed by pointer, so an asset shared by many clips or snapshots counts once.
        if (asset == nullptr || !counted.insert(asset.get()).second)
            return;
        const auto bytes = asset->sampleDataBytes();
        // Base64 length: 4 characters for each started group of 3 bytes. Example: 10 bytes give 4
        // × (3 + 1) = 16.
        const auto encoded = 4 * (bytes / 3 + (bytes % 3 != 0 ? 1 : 0));
        // The total starts from the plug-in bytes, so audio and plug-in data share one limit; the
        // subtraction form avoids overflow.
        requireOrThrow(
            encoded <= projectEmbeddedDataLimit && total <= projectEmbeddedDataLimit - encoded,
            "Embedded audio and plug-in state exceed the 128 MiB project limit. Use shorter source "
            "recordings or remove unused clips or plug-ins.");
        total += encoded;
    };
    const auto countClip = [&](const auto& clip)
    {
        count(clip.asset);
        if (clip.tempoFollow.has_value())
            count(clip.tempoFollow->originalSource);
    };
    for (const auto& track : song.tracks)
        for (const auto& clip : track.audioClips)
        {
            countClip(clip);
            for (const auto& step : clip.sourceHistory)
                for (const auto& source : step.sourceClips)
                    countClip(source);
        }
}

} // namespace

void validatePluginState(const PluginState& plugin, bool instrumentSlot, std::set<std::string>& ownerSlotIds,
                         std::uint64_t& pluginBytes, bool light)
{
    text64(plugin.id);
    text64(plugin.name);
    text64(plugin.format);
    text64(plugin.identifier);
    // The set is supplied per owner (a track, the Master or a bus), so the same id may appear
    // again under another owner.
    requireOrThrow(!plugin.id.empty() && ownerSlotIds.insert(plugin.id).second,
                   "Plug-in IDs must be unique and nonempty within a track.");
    requireOrThrow(!plugin.name.empty() && !plugin.format.empty() && !plugin.identifier.empty(),
                   "Plug-in name, format and identifier must be present.");
    requireOrThrow(plugin.instrument == instrumentSlot,
                   "Plug-in type does not match its instrument or effect slot.");
    // The light mode stops after the identity checks: descriptions and state are not checked, nor
    // added to the plug-in byte total.
    if (light)
        return;
    checkProjectText(plugin.description, pluginDescriptionLimit);
    requireOrThrow(!plugin.description.empty(), "Plug-in description XML must be present.");
    // The state is decoded only for its size check; an empty state is allowed.
    if (!plugin.state.empty())
        (void)pluginStateBase64Size(plugin.state);
    // All six strings count at their raw size.
    const std::uint64_t bytes = plugin.id.size() + plugin.name.size() + plugin.format.size() +
                                plugin.identifier.size() + plugin.description.size() + plugin.state.size();
    requireOrThrow(bytes <= pluginDataLimit && pluginBytes <= pluginDataLimit - bytes,
                   "Combined plug-in data exceeds the 128 MiB project safety limit.");
    pluginBytes += bytes;
}

void validateAudioClipMetadata(const AudioClip& clip, AudioMetadataBudget& budget)
{
    checkClipMetadata(clip, budget);
}

void validateSourceSnapshotMetadata(const AudioSourceClip& clip, AudioMetadataBudget& budget)
{
    checkClipMetadata(clip, budget);
}

void checkSamplerZoneTexts(const SamplerZone& zone)
{
    text64(zone.output);
    checkAssetTexts(zone.source);
}

void validateProjectSong(const Song& song, bool forMidiExport, bool fullCheck)
{
    checkSongTexts(song);
    checkSettings(song.settings);
    // Sections may be empty only when the song has an explicit length.
    requireOrThrow(song.sections.size() <= maxSections && (!song.sections.empty() || hasExplicitLength(song)),
                   "Project must contain 1–4096 sections.");
    requireOrThrow(!song.tracks.empty() && song.tracks.size() <= maxTracks,
                   "Project must contain 1–64 tracks.");
    const auto end = checkSectionsAndBounds(song);
    checkTiming(song, end);
    checkDelegatedRules(song);

    // MIDI export always uses the light mode.
    const bool light = forMidiExport || !fullCheck;
    SongTotals totals;
    std::unordered_set<std::string_view> trackIds;
    trackIds.reserve(song.tracks.size());
    for (const auto& track : song.tracks)
        checkTrack(track, end, light, trackIds, totals);
    checkMixer(song, light, totals);
    checkChordsAndTempos(song, end);
    songRules()->validateAudioClips(song);
    song.validateTimelineMarkers();
    // Embedded data is totalled only on a full, non-export check of a song with no arrangement
    // bars.
    if (fullCheck && !forMidiExport && song.arrangementBars == 0)
        checkEmbeddedData(song, totals.pluginBytes);
}

} // namespace quillvane
