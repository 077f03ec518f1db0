#pragma once

#include "engine/realtime/MidiChaseState.h"
#include "engine/schedule/ScheduleAudioRegion.h"
#include "engine/schedule/ScheduleEvent.h"

#include "document/model/AudioClip.h"
#include "document/model/AutomationLane.h"
#include "document/model/MidiEvents.h"
#include "document/model/MidiPattern.h"
#include "document/model/SharedVector.h"
#include "document/model/TempoPoint.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

struct ScheduleTrack;
struct Song;
struct Track;

// Whether a preparation may take the material of unchanged nodes from an earlier schedule, or
// prepares every node again (what a reconnect does, and what the reuse is checked against).
enum class ScheduleReuse
{
    unchangedTracks,
    none,
};

// One node's prepared material (events, note tables, chase snapshots and audio regions) kept
// together with everything it was prepared from, so that the next schedule can take it instead
// of preparing the node again. A one-note edit of a 64-track song then prepares one node.
//
// Why the key looks the way it does:
// - It holds the song's lists themselves (SharedVector handles), not their addresses. A buffer
//   the key holds cannot be freed, so its address can never come back as another list's and
//   match by accident. Lists compare by buffer first and by their items otherwise, so an equal
//   list in another buffer (an undo, a reload) still matches.
// - Everything else the material reads is in it too: the song-wide timing (tempo map inputs,
//   arrangement end, sample rate, the song's seed), the lanes that render MIDI automation onto
//   the node, its audible step rows (a split drum part takes them from its kit track) and the
//   frozen release that lengthens its audio. Gain, pan, sends, mute and solo are not: the
//   schedule reads them from its own copy of the track, made anew every time.
// - Note identities are not part of the key: a full preparation gives them from the schedule
//   before or from the engine's counter, and a reused part takes those same identities (its
//   chase snapshots renumbered when they differ).
// - A part never changes. Schedules that use it share it; a schedule whose tables are changed
//   afterwards (an offline render cutting them at its end) lets go of its parts.
struct ScheduleTrackPart
{
    // The song-wide inputs; the parts of one preparation share one.
    struct Timing
    {
        double sampleRate = 0.0;
        std::int64_t arrangementEndTick = 0;
        std::vector<TempoPoint> tempos;
        double projectTempo = 0.0;
        TempoMode tempoMode = TempoMode::tempoMap;
        std::uint64_t songSeed = 0;

        bool operator==(const Timing&) const = default;
    };

    // What the material was prepared from.
    std::shared_ptr<const Timing> timing;
    std::string trackId;
    SharedVector<Note> notes;
    SharedVector<ControllerEvent> controllers;
    SharedVector<AudioClip> audioClips;
    SharedVector<MidiClip> midiClips;
    std::array<bool, 128> audibleRows {};
    bool takesMidiAutomation = false;      // the song's track of this id is a MIDI track
    std::vector<AutomationLane> midiLanes; // the controller and pitch-bend lanes aimed at it
    std::uint64_t frozenReleaseFrames = 0; // the longest release of a frozen link rendered to it

    // The material, as ScheduleTrack holds it.
    SharedVector<ScheduleEvent> events;
    SharedVector<std::uint32_t> noteSeeds;
    SharedVector<std::int64_t> noteStartSamples;
    SharedVector<std::int32_t> noteIdentities;
    SharedVector<MidiChaseState> chaseSnapshots;
    SharedVector<ScheduleAudioRegion> audioRegions;
};

// A node's inputs as the song being prepared gives them; the track is the schedule's copy.
struct ScheduleTrackInputs
{
    const Track& track;
    std::array<bool, 128> audibleRows {};
    bool takesMidiAutomation = false;
    std::uint64_t frozenReleaseFrames = 0;
};

[[nodiscard]] ScheduleTrackInputs scheduleTrackInputs(const Song& engineSong, const Track& track);

// The song-wide inputs of a preparation at `sampleRate`; an earlier schedule's own when they are
// the same, so that its parts match without comparing them again.
[[nodiscard]] std::shared_ptr<const ScheduleTrackPart::Timing>
scheduleTiming(const Song& engineSong, double sampleRate, const std::vector<ScheduleTrack>* earlier);

// The part of an earlier schedule's node for the track of this id (the node at the same index
// first); null when there is none.
[[nodiscard]] std::shared_ptr<const ScheduleTrackPart>
partNamed(const std::vector<ScheduleTrack>& earlier, std::size_t index, const std::string& trackId);

// Whether the part was prepared from exactly these inputs, so that its material is the node's.
[[nodiscard]] bool partFits(const ScheduleTrackPart& part, const Song& engineSong,
                            const ScheduleTrackPart::Timing& timing, const ScheduleTrackInputs& inputs);

// Whether the part's note seeds are the track's: the same notes, clips, track id and song seed
// (the seeds do not move with the tempo).
[[nodiscard]] bool sameNoteSeeds(const ScheduleTrackPart& part, const ScheduleTrackPart::Timing& timing,
                                 const Track& track);

// The part as the node takes it now: with the given note identities (one per note, in note order)
// and the track's own lists as its key. The part itself when nothing differs; a renumbered copy
// when only the identities do; null when its identities cannot be renumbered one to one.
[[nodiscard]] std::shared_ptr<const ScheduleTrackPart>
adaptedPart(std::shared_ptr<const ScheduleTrackPart> part, const Track& track,
            const SharedVector<std::int32_t>& identities);

// Keeps a node's freshly prepared tables as its part, sealed: they never change again.
void keepPart(std::shared_ptr<const ScheduleTrackPart::Timing> timing, const Song& engineSong,
              const ScheduleTrackInputs& inputs, ScheduleTrack& prepared);

// Gives the node the part's tables.
void takePart(ScheduleTrack& node, std::shared_ptr<const ScheduleTrackPart> part);

} // namespace quillvane
