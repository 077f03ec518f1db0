/*
 * Turns an engine song into the per-node material of a prepared schedule, throwing
 * std::invalid_argument when the song breaks a streaming limit or rule. prepareFrom checks the
 * song-wide limits, then builds the tempo timeline, meter map and tempo marks. It walks the graph
 * nodes in order: each node either adopts a fitting part from the reuse schedule or is built by
 * TrackPreparation. TrackPreparation runs notes, controllers, automation events, finishing, audio
 * regions and hand-over in that order. Note identities come from the base schedule where a note's
 * key matches, and otherwise from the shared counter. The counter ends at the same value whichever
 * path a node takes.
 */
#include "engine/graph/EngineSong.h"
#include "engine/realtime/EngineCapacities.h"
#include "engine/schedule/PreparedSchedule.h"
#include "engine/schedule/ScheduleEventOrder.h"
#include "engine/schedule/ScheduleTrackPart.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "document/mixer/MidiAutomationEvents.h"
#include "document/mixer/RoutingEdits.h"
#include "document/patterns/NoteSeed.h"
#include "instruments/SamplerRules.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace quillvane
{
namespace
{

constexpr std::size_t maxSongTracks = 64;
constexpr std::size_t maxTempoPoints = 65'536;
constexpr std::size_t maxTempoClipProduct = 2'000'000;
constexpr std::size_t maxTrackEffects = 8;
// The note and controller limits are totals across all nodes, not per node.
constexpr std::size_t maxSongNotes = 200'000;
constexpr std::size_t maxSongControllers = 400'000;
constexpr std::size_t maxNodeEvents = 800'000;
// Checked after sorting: no 512-sample window of a node may hold more than this many events.
constexpr std::size_t maxBlockEvents = 4'096;
constexpr std::int64_t densityWindowSamples = 512;
constexpr std::int32_t maxNoteIdentity = 268'435'455;
constexpr double maxArrangementSeconds = 7'200.0;
// Also bounds how far an audio region may run past the arrangement's end.
constexpr double maxReleaseSeconds = 10.0;
constexpr double ticksPerQuarter = 960.0;

// Every refusal goes through here, so callers only need to catch std::invalid_argument.
[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

// What makes a note the same note from one preparation to the next: its id, its clip and pitch,
// and for a note without an id also its start and velocity.
using NoteKey = std::tuple<std::string, std::string, std::int32_t, std::int64_t, std::int32_t>;

// A note without an id is also told apart by its start and velocity. For a note with an id, both
// fields are zero, so moving or re-striking it keeps its key.
NoteKey noteKey(const Note& note)
{
    const bool anonymous = note.id.empty();
    return { note.id, note.regionId, note.pitch, anonymous ? note.start : 0, anonymous ? note.velocity : 0 };
}

// A note starting at or after the end tick is refused rather than dropped, and so is any
// out-of-range probability, ratchet count or swing.
bool validNote(const Note& note, std::int64_t endTick) noexcept
{
    return note.start >= 0 && note.start < endTick && note.length > 0 && note.pitch >= 0 &&
           note.pitch <= 127 && note.velocity >= 1 && note.velocity <= 127 &&
           std::isfinite(note.probability) && note.probability >= 0.0f && note.probability <= 1.0f &&
           note.ratchets >= 1 && note.ratchets <= 32 && note.swingOffset >= -960 && note.swingOffset <= 960;
}

// Note tables a node may keep from before while its events are prepared again: the notes are the
// same, only their timing moved (a tempo or length edit). Null = make it.
struct KnownNoteTables
{
    // A null pointer means the table is built during preparation. A non-null one is handed to the
    // node as it is, and nothing for it is drawn from the counter.
    const SharedVector<std::int32_t>* identities = nullptr;
    const SharedVector<std::uint32_t>* seeds = nullptr;
};

// Prepares one node into plain vectors, which the node takes once they are complete.
class TrackPreparation
{
public:
    // Holds references only, so the song, schedule, inputs and counter must outlive the
    // preparation.
    TrackPreparation(const Song& engineSong, const ArrangementEngine::PreparedSchedule::Data& prepared,
                     const ScheduleTrackInputs& trackInputs, const ScheduleTrack* base,
                     std::atomic<std::int32_t>& identityCounter)
        : song(engineSong)
        , schedule(prepared)
        , inputs(trackInputs)
        , track(trackInputs.track)
        , baseTrack(base)
        , identities(identityCounter)
    {
    }

    void addNotes(const KnownNoteTables& known)
    {
        const auto& audible = inputs.audibleRows;
        const std::int64_t endTick = schedule.arrangementEndTick;
        const auto& notes = track.notes.asVector();

        // Identities the base gave each key, in its note order.
        std::map<NoteKey, std::vector<std::int32_t>> baseIdentities;
        if (baseTrack != nullptr && known.identities == nullptr)
            for (std::size_t i = 0; i < baseTrack->track.notes.size() && i < baseTrack->noteIdentities.size();
                 ++i)
                baseIdentities[noteKey(baseTrack->track.notes[i])].push_back(baseTrack->noteIdentities[i]);
        std::map<NoteKey, std::size_t> keysUsed;

        // The reservation assumes one hit per note plus the two closing events; ratchets simply
        // grow the vector.
        events.reserve(notes.size() * 2 + track.controllers.size() + 2);
        noteStartSamples.reserve(notes.size());
        if (known.seeds == nullptr)
            noteSeeds.reserve(notes.size());
        if (known.identities == nullptr)
            noteIdentities.reserve(notes.size());
        for (std::size_t index = 0; index < notes.size(); ++index)
        {
            const Note& note = notes[index];
            if (!validNote(note, endTick))
                refuse("Invalid streaming MIDI note.");
            // A note running past the end is cut at the end tick.
            const std::int64_t length = std::min(note.length, endTick - note.start);
            const std::uint32_t seed =
                known.seeds != nullptr ? (*known.seeds)[index] : noteSeed(song, track, note);
            if (known.seeds == nullptr)
                noteSeeds.push_back(seed);
            noteStartSamples.push_back(sampleAt(note.start));
            if (known.identities == nullptr)
                noteIdentities.push_back(identityFor(noteKey(note), baseIdentities, keysUsed));

            // The seed scaled by 2^32 lies in [0, 1). For example, a note with probability 0.25
            // plays only when its seed is below 1073741824. A muted row's pitch never plays, but
            // its seed, start and identity are still recorded, so note indices stay aligned with
            // the track's notes.
            const bool plays =
                audible[static_cast<std::size_t>(note.pitch)] && note.probability > 0.0f &&
                static_cast<double>(seed) / 4294967296.0 < static_cast<double>(note.probability);
            if (!plays)
                continue;
            // Capping the ratchets at the length in ticks keeps each hit at least one tick long.
            // Example: a length of 960 with 4 ratchets gives hits at start, +240, +480 and +720.
            const std::int64_t hits = std::min<std::int64_t>(note.ratchets, length);
            for (std::int64_t hit = 0; hit < hits; ++hit)
            {
                const std::int64_t on = sampleAt(note.start + hit * length / hits);
                // The off lands at least one sample after its on, even when neighbouring ticks
                // round to the same sample.
                const std::int64_t off = std::max(on + 1, sampleAt(note.start + (hit + 1) * length / hits));
                const auto noteIndex = static_cast<std::int32_t>(index);
                events.push_back({ on, ScheduleEvent::noteOn, note.pitch, note.velocity, noteIndex, 1 });
                events.push_back({ off, ScheduleEvent::noteOff, note.pitch, 0, noteIndex, 1 });
            }
            // The event limit is checked after each note's hits, so a single note can push past it
            // before the refusal.
            if (events.size() > maxNodeEvents)
                refuse("Ratchets exceed the streaming event limit.");
        }
    }

    void addControllers()
    {
        for (const auto& controller : track.controllers)
        {
            // A controller may sit exactly on the end tick, unlike a note start.
            if (controller.tick < 0 || controller.tick > schedule.arrangementEndTick ||
                controller.controller < 0 || controller.controller > 127 || controller.value < 0 ||
                controller.value > 127)
                refuse("Invalid streaming MIDI controller.");
            events.push_back({ sampleAt(controller.tick), ScheduleEvent::controller, controller.controller,
                               controller.value, 0, 1 });
        }
    }

    void addAutomationEvents()
    {
        for (const auto& event : midiAutomationEvents(song, track.id))
        {
            events.push_back({ sampleAt(event.tick),
                               event.pitchBend ? ScheduleEvent::pitchBend : ScheduleEvent::controller,
                               event.pitchBend ? 0 : event.controller, event.value, 0, 1 });
            if (events.size() > maxNodeEvents)
                refuse("The MIDI automation exceeds the streaming event limit.");
        }
    }

    // The two events that close every node, then the order, emit flags and density of them all.
    void finishEvents(const KnownNoteTables& known)
    {
        // At the musical end, the sustain pedal (controller 64) is released and all notes off
        // (123) is sent. The latter also resets the counting in markEmittedNoteOffs.
        events.push_back({ schedule.musicalEndSample, ScheduleEvent::controller, 64, 0, 0, 1 });
        events.push_back({ schedule.musicalEndSample, ScheduleEvent::controller, 123, 0, 0, 1 });
        sortScheduleEvents(events);
        // The note table's size comes from whichever identity table the node will keep, since
        // noteIndex indexes into it.
        markEmittedNoteOffs(events,
                            known.identities != nullptr ? known.identities->size() : noteIdentities.size());
        if (densestEventWindow(events, densityWindowSamples) > maxBlockEvents)
            refuse("Too many MIDI events in one streaming block; simplify the part.");
    }

    void addAudioRegions()
    {
        const double rate = schedule.sampleRate;
        // Regions are cut at most 10 seconds past the arrangement's end.
        const std::int64_t latestEnd =
            static_cast<std::int64_t>(std::ceil((schedule.arrangementSeconds + maxReleaseSeconds) * rate));
        for (const auto& clip : track.audioClips)
        {
            ScheduleAudioRegion region;
            region.clip = clip;
            // A clip carrying its own timing in seconds keeps it; otherwise its tick start goes
            // through the tempo map.
            const double startSeconds =
                clip.audioTiming.has_value()
                    ? *clip.audioTiming
                    : schedule.tempoTimeline.secondsAtTick(static_cast<double>(clip.start));
            region.startSample = std::llround(startSeconds * rate);

            // The larger of the clip's own release tail and the node's frozen release, with a
            // negative tail counted as zero.
            const std::uint64_t release =
                std::max(static_cast<std::uint64_t>(std::max<std::int64_t>(0, clip.releaseTailFrames)),
                         inputs.frozenReleaseFrames);
            if (release != 0)
            {
                const AudioAsset* asset = clip.asset.get();
                // The release must fit in the asset after the clip's frames, and within ten
                // seconds at the asset's rate. Each subtraction is only reached once the check
                // before it shows its operands are in order.
                const bool fits = asset != nullptr &&
                                  static_cast<double>(release) <=
                                      maxReleaseSeconds * static_cast<double>(asset->sampleRate) &&
                                  clip.sourceStartFrame <= asset->frameCount() &&
                                  clip.frameCount <= asset->frameCount() - clip.sourceStartFrame &&
                                  release <= asset->frameCount() - clip.sourceStartFrame - clip.frameCount;
                if (!fits)
                    refuse(
                        "Frozen instrument release frames exceed the source asset or 10-second tail limit.");
                // The release frames are read from the asset right after the clip's own frames.
                region.clip.frameCount += release;
                region.hasRelease = true;
            }
            const auto duration =
                static_cast<std::int64_t>(std::ceil(audioClipDurationSeconds(region.clip) * rate));
            region.endSample = std::min(region.startSample + duration, latestEnd);
            audioRegions.push_back(std::move(region));
        }
    }

    // Hands the tables to the node (the chase snapshots are made from them there).
    void moveInto(ScheduleTrack& out, const KnownNoteTables& known)
    {
        out.events = std::move(events);
        // Known tables are taken as they are; freshly made vectors are moved into new shared
        // vectors.
        out.noteSeeds =
            known.seeds != nullptr ? *known.seeds : SharedVector<std::uint32_t>(std::move(noteSeeds));
        out.noteStartSamples = std::move(noteStartSamples);
        out.noteIdentities = known.identities != nullptr
                                 ? *known.identities
                                 : SharedVector<std::int32_t>(std::move(noteIdentities));
        out.audioRegions = std::move(audioRegions);
    }

private:
    // Uses the same rounding as the tempo marks and the musical end sample, so events line up with
    // them.
    [[nodiscard]] std::int64_t sampleAt(std::int64_t tick) const noexcept
    {
        return std::llround(schedule.tempoTimeline.secondsAtTick(static_cast<double>(tick)) *
                            schedule.sampleRate);
    }

    std::int32_t identityFor(const NoteKey& key, const std::map<NoteKey, std::vector<std::int32_t>>& base,
                             std::map<NoteKey, std::size_t>& used)
    {
        // The nth note with a given key takes the base's nth identity for that key, and any
        // further duplicates draw from the counter. Example: if the base gave a key 7 and then 9,
        // a third note with that key gets the counter's next value.
        const std::size_t occurrence = used[key]++;
        if (const auto found = base.find(key); found != base.end() && occurrence < found->second.size())
            return found->second[occurrence];
        // fetch_add returns the value before the increment. A value that wrapped below 1 or passed
        // the limit refuses, with the counter already advanced.
        const std::int32_t identity = identities.fetch_add(1);
        if (identity < 1 || identity > maxNoteIdentity)
            refuse("The session note identity limit was reached; reload playback.");
        return identity;
    }

    const Song& song;
    const ArrangementEngine::PreparedSchedule::Data& schedule;
    const ScheduleTrackInputs& inputs;
    const Track& track;
    const ScheduleTrack* baseTrack;
    std::atomic<std::int32_t>& identities;

    std::vector<ScheduleEvent> events;
    std::vector<std::uint32_t> noteSeeds;
    std::vector<std::int64_t> noteStartSamples;
    std::vector<std::int32_t> noteIdentities;
    std::vector<ScheduleAudioRegion> audioRegions;
};

// Attaches every song lane that targets this node, and keeps the index of the last volume lane and
// the last pan lane. Each send maps to the last send-level lane whose parameterId is that send's
// id, or -1 when there is none.
void attachLanes(const Song& song, ScheduleTrack& out)
{
    for (const auto& lane : song.automationLanes)
    {
        if (lane.targetId != out.track.id)
            continue;
        const auto index = static_cast<std::int32_t>(out.lanes.size());
        out.lanes.push_back({ lane });
        if (lane.target == AutomationTarget::volume)
            out.gainLane = index;
        else if (lane.target == AutomationTarget::pan)
            out.panLane = index;
    }
    out.sendLanes.assign(out.track.sends.size(), -1);
    for (std::size_t send = 0; send < out.track.sends.size(); ++send)
        for (std::size_t index = 0; index < out.lanes.size(); ++index)
            if (out.lanes[index].lane.target == AutomationTarget::sendLevel &&
                out.lanes[index].lane.parameterId == out.track.sends[send].id)
                out.sendLanes[send] = static_cast<std::int32_t>(index);
}

// The note identities a full preparation would give the track, where they follow without
// preparing it: the base node's own when its notes are the same notes, or the counter's next run
// when there is no base node. Nothing when notes have to be matched one by one against the base.
std::optional<SharedVector<std::int32_t>>
identitiesWithoutPreparing(const Track& track, const ScheduleTrack* baseTrack, std::int32_t next)
{
    const std::size_t count = track.notes.size();
    if (baseTrack != nullptr)
    {
        // Equal notes in equal number mean identityFor would return the base's identities in
        // order, so they are taken whole.
        if (baseTrack->noteIdentities.size() != count || !(baseTrack->track.notes == track.notes))
            return std::nullopt;
        return baseTrack->noteIdentities;
    }
    if (count == 0)
        return SharedVector<std::int32_t> {};
    // Past the limit the full preparation refuses, at the very note where it gets there.
    if (next < 1 || static_cast<std::int64_t>(next) + static_cast<std::int64_t>(count) - 1 > maxNoteIdentity)
        return std::nullopt;
    // Example: with next at 100 and three notes, the run is 100, 101, 102, the same values
    // identityFor would draw one note at a time.
    std::vector<std::int32_t> run(count);
    std::iota(run.begin(), run.end(), next);
    return SharedVector<std::int32_t>(std::move(run));
}

} // namespace

void ArrangementEngine::PreparedSchedule::Data::prepareFrom(const Song& song, const Data* base,
                                                            std::atomic<std::int32_t>& noteIdentityCounter,
                                                            const Data* reuse)
{
    // 1-2. Work whose cost grows with tempo points and clips, and stale tempo-follow renders.
    std::size_t clipCount = 0;
    for (const auto& track : song.tracks)
        clipCount += track.audioClips.size();
    // Dividing instead of multiplying avoids overflow. Example: with 100 clips, at most 19999
    // tempo points pass this check.
    if (song.tempos.size() > maxTempoPoints ||
        (clipCount > 0 && song.tempos.size() + 1 > maxTempoClipProduct / clipCount))
        refuse("The tempo and audio-clip combination exceeds the streaming preparation limit.");
    if (tempoAudioClipsNeedRefresh(song))
        refuse("Tempo-follow audio needs background preparation before playback.");

    // 3. The song's own rules, with their own texts.
    validateAudioClips(song);
    validateSongSamplers(song);
    validateMixerRouting(song);
    song.validateAutomation();
    song.validateStepRows();

    // 4-6. Tempo, size and length.
    const double tempo = song.settings.tempo;
    // The base tempo must lie between 4 and 1000 BPM.
    if (!std::isfinite(tempo) || tempo < 4.0 || tempo > 1000.0 || song.tracks.size() > maxSongTracks)
        refuse("Streaming requires a valid tempo and at most 64 tracks.");
    tempoTimeline = songTempoTimeline(song);
    meterMap = buildMeterMap(song.meters);
    arrangementEndTick = quillvane::arrangementEndTick(song);
    arrangementSeconds = tempoTimeline.secondsAtTick(static_cast<double>(arrangementEndTick));
    // A zero, non-finite or over-two-hour length refuses before any node is built.
    if (!std::isfinite(arrangementSeconds) || arrangementSeconds <= 0.0 ||
        arrangementSeconds > maxArrangementSeconds)
        refuse("Streaming arrangements must last at most two hours.");

    // 7. Song-wide values.
    songCopy = song;
    songCopy.tracks.clear();
    songCopy.chords.clear();
    songCopy.generationHistory.clear();
    // The same tick-to-seconds-to-samples rounding as sampleAt, so the closing events fall exactly
    // here.
    musicalEndSample = std::llround(arrangementSeconds * sampleRate);
    tempoMarks.clear();
    // One mark per timeline segment, holding its start in samples and in quarters.
    for (const auto& segment : tempoTimeline.segments())
        tempoMarks.push_back({ std::llround(tempoTimeline.secondsAtTick(segment.startTick) * sampleRate),
                               segment.startTick / ticksPerQuarter, segment });
    songTrackCount = song.tracks.size();
    // The plug-in parameter table carries over from the base schedule.
    if (base != nullptr)
        parameters = base->parameters;

    // 8-9. One schedule track per graph node. A node whose inputs are those of a node of the
    // reused schedule takes its material as it is; the others are prepared.
    const auto timing = scheduleTiming(song, sampleRate, reuse != nullptr ? &reuse->tracks : nullptr);
    std::vector<GraphTrack> graphTracks = makeGraphTracks(song);
    tracks.clear();
    tracks.reserve(graphTracks.size());
    // Running totals, so a song-wide limit can refuse at whichever node first crosses it.
    std::size_t notesSoFar = 0;
    std::size_t controllersSoFar = 0;
    for (std::size_t index = 0; index < graphTracks.size(); ++index)
    {
        ScheduleTrack out;
        out.track = std::move(graphTracks[index].track);
        const Track& track = out.track;
        notesSoFar += track.notes.size();
        controllersSoFar += track.controllers.size();
        if (track.effects.size() > maxTrackEffects || notesSoFar > maxSongNotes ||
            controllersSoFar > maxSongControllers)
            refuse("Streaming event or insert limit exceeded.");
        if (track.midiChannel < 0 || track.midiChannel > 15 || !std::isfinite(track.gain) ||
            track.gain < 0.0f || track.gain > 2.0f || !std::isfinite(track.pan) || track.pan < -1.0f ||
            track.pan > 1.0f)
            refuse("Invalid streaming channel mix.");

        // Base nodes are matched by position, so identities carry over node by node only while the
        // node order is unchanged.
        const ScheduleTrack* baseTrack =
            base != nullptr && index < base->tracks.size() ? &base->tracks[index] : nullptr;
        const ScheduleTrackInputs inputs = scheduleTrackInputs(song, track);
        const auto earlier = reuse != nullptr ? partNamed(reuse->tracks, index, track.id) : nullptr;
        std::optional<SharedVector<std::int32_t>> identities;
        if (earlier != nullptr)
            identities = identitiesWithoutPreparing(track, baseTrack, noteIdentityCounter.load());
        std::shared_ptr<const ScheduleTrackPart> kept;
        // A part is kept only when its identities follow directly and it fits the current song,
        // timing and inputs.
        if (identities.has_value() && partFits(*earlier, song, *timing, inputs))
            kept = adaptedPart(earlier, track, *identities);
        if (kept != nullptr)
        {
            // The counter moves on as far as preparing the notes would have moved it.
            if (baseTrack == nullptr)
                noteIdentityCounter.fetch_add(static_cast<std::int32_t>(track.notes.size()));
            takePart(out, std::move(kept));
        }
        else
        {
            // Notes that are the same notes keep their seeds and the base's identities even when
            // their timing moved; everything timed is made again.
            KnownNoteTables known;
            // Only the base's identities are passed as known. A counter run is not, because
            // preparation must draw those from the counter itself to advance it.
            if (identities.has_value() && baseTrack != nullptr)
                known.identities = &*identities;
            if (earlier != nullptr && sameNoteSeeds(*earlier, *timing, track))
                known.seeds = &earlier->noteSeeds;
            // The order matters: finishEvents needs every event already added, and the chase
            // snapshots are built from the tables that moveInto hands over.
            TrackPreparation preparation(song, *this, inputs, baseTrack, noteIdentityCounter);
            preparation.addNotes(known);
            preparation.addControllers();
            preparation.addAutomationEvents();
            preparation.finishEvents(known);
            preparation.addAudioRegions();
            preparation.moveInto(out, known);
            buildChaseSnapshots(out);
            keepPart(timing, song, inputs, out);
        }
        // Lanes are attached on both paths, so a kept part still binds the current song's
        // automation lanes.
        attachLanes(song, out);
        tracks.push_back(std::move(out));
    }
}

} // namespace quillvane
