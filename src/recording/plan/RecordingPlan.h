#pragma once

#include <cstdint>
#include <string_view>

namespace quillvane
{

struct Song;
struct RecordingSettings;
struct TimelineLoopRange;

// One recording's resolved shape: where the transport starts, which range one pass captures,
// and the punch and loop ranges the capture honours. The panel that edits the settings and the
// Record command both build it with resolveRecordingPlan, so the panel refuses exactly what
// Record would refuse, with the same words.
struct RecordingPlan
{
    bool punch = false;
    bool loop = false;
    std::int64_t punchIn = 0;
    std::int64_t punchOut = 0; // exclusive
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0; // exclusive
    std::uint32_t passes = 256;
    // A take of MIDI destinations only, without punch or loop: nothing but the arrangement end
    // stops it by itself. Only the Record command sets it.
    bool unbounded = false;
    std::int64_t start = 0;
    std::int64_t rangeStart = 0;
    std::int64_t rangeEnd = 0; // exclusive

    friend bool operator==(const RecordingPlan&, const RecordingPlan&) = default;
};

inline constexpr std::uint32_t maximumRecordingPasses = 256;

// The settings resolved against the song, the playhead and the timeline loop range (end
// exclusive). Refuses with std::invalid_argument: settings of another project first, then a
// pass count outside 1 to 256, a loop outside the arrangement, a punch range that is empty,
// outside the arrangement or outside the loop.
[[nodiscard]] RecordingPlan resolveRecordingPlan(const Song& song, const RecordingSettings& settings,
                                                 std::uint64_t projectIdentity, std::int64_t playheadTick,
                                                 const TimelineLoopRange& loopRange);

// The typed pass limit: decimal digits between blanks, 1 to 256; std::invalid_argument otherwise.
[[nodiscard]] std::uint32_t parseMaximumPasses(std::string_view text);

} // namespace quillvane
