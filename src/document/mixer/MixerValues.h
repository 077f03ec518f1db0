#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

struct Song;

// The control a mixer edit changes.
enum class MixParameter : std::uint32_t
{
    gain = 0,
    pan = 1,
    mute = 2,
    solo = 3,
};

// A volume or pan lane of a channel as a held snapshot sees it.
struct MixerLaneState
{
    std::string laneId;
    std::int32_t target = 0; // 0 volume, 1 pan
    std::uint64_t revision = 0;
    std::int32_t readMode = 0; // 0 Read, 1 Off
    bool hasPoints = false;

    bool operator==(const MixerLaneState&) const = default;
};

// One mixer channel as a gesture saw it when it began. A later edit of the channel's values, its
// lock or revision, or one of its volume or pan lanes makes a held snapshot unequal to a fresh
// one, which is how a stale gesture is caught (buses carry no revision, their values suffice).
struct MixerChannelState
{
    std::string channelId; // track or bus/return id; empty = the master
    std::int32_t kind = 0; // 0 track, 1 bus, 2 return, 3 master
    float gain = 0.0f;     // compared as floats: a NaN equals nothing
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;                 // tracks only
    bool locked = false;               // tracks only
    std::uint64_t revision = 0;        // the track's or the master's; 0 for buses and returns
    std::vector<MixerLaneState> lanes; // sorted by lane id

    bool operator==(const MixerChannelState&) const = default;
};

// Reads and validates one channel and the volume and pan lanes that target it. Throws
// std::invalid_argument with the user's text.
[[nodiscard]] MixerChannelState mixerChannelState(const Song& song, std::string_view channelId);

// Changes one control of the channel that `expected` was read from, refusing when the channel or
// its mixer automation changed since. Returns false, touching nothing, when the control already
// holds the value. Throws std::invalid_argument; the song is unchanged after a throw.
bool applyMixValue(Song& song, const MixerChannelState& expected, MixParameter parameter, double value);

} // namespace quillvane
