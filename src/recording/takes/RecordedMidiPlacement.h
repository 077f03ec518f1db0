#pragma once

#include "document/model/AutomationLane.h"
#include "document/model/MidiEvents.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;
struct Track;

// Where a kept MIDI take went: the index and id of the track that holds it, and the pattern
// and clip made for it. An index of -1 means that nothing was placed (an empty take).
struct RecordedMidiPlacement
{
    std::int32_t trackIndex = -1;
    std::string patternId;
    std::string clipId;
    std::string trackId;

    bool operator==(const RecordedMidiPlacement&) const = default;
};

// The track a take goes onto: the existing track at trackIndex (sameTrack), or a new copy of the
// source track appended to the song (trackIndex is then not read).
struct TakeDestination
{
    std::int32_t trackIndex = 0;
    bool sameTrack = false;
};

// What a single take may hold and where it may go.
inline constexpr std::size_t recordedTakeTrackLimit = 64;        // tracks, for a new track
inline constexpr std::size_t recordedTakeEventLimit = 1'000'000; // notes plus controller events
inline constexpr std::size_t recordedTakeBendLimit = 1'000'000;  // pitch-bend points
inline constexpr double recordedBendMaximum = 16383.0;           // 14-bit raw bend

// A captured pitch bend's raw 14-bit value (0 to 16,383) as a pitch-bend lane holds it: -1 at
// 0, +1 at 16,383, and just above 0 (about 6.1e-5) at the centre 8,192.
[[nodiscard]] double pitchBendLaneValue(double raw) noexcept;

// Whether a pitch-bend lane value stands for the centre of the 14-bit range (raw 8,192), the
// value a take must end on before it can be merged.
[[nodiscard]] bool isPitchBendCentre(double laneValue) noexcept;

// Turns one captured MIDI take into song content: a new pattern ("recorded-pattern-N") holding
// the notes and controller events relative to the take start and ending at the bar line after
// the take's content (or at the arrangement end), a clip ("recorded-clip-N") placing it at the
// take start on the destination, optionally a new track ("recorded-track-N", a copy of the
// source track with its own sends "recorded-send-N" and no content) and, when bend was played,
// a Read pitch-bend lane ("recorded-bend-N") whose points stay in song ticks.
//
// It decides nothing about whether the take may be kept (the keeping rules do); it refuses
// only malformed takes and exhausted limits, with std::invalid_argument and the user's text,
// and throws what pattern expansion and the project save check throw. The song is replaced
// only on success: everything is built on a copy. Works on its arguments only, so a job
// thread may call it.
[[nodiscard]] RecordedMidiPlacement placeRecordedMidiTake(Song& song, const Track& source,
                                                          const std::vector<Note>& notes,
                                                          const std::vector<ControllerEvent>& controllers,
                                                          const std::vector<AutomationPoint>& pitchBends,
                                                          std::int64_t startTick,
                                                          TakeDestination destination);

} // namespace quillvane
