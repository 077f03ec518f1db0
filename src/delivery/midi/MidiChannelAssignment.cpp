/*
 * Decides each track's MIDI port and channel. needsPorts chooses whether channels have to be
 * spread over ports at all; if they do, each MIDI track in order claims a slot through
 * takeChannel. The used-channel bitsets are shared between those calls and grow by one port
 * whenever every earlier port is full.
 */
#include "delivery/midi/MidiChannelAssignment.h"

#include "delivery/midi/MidiExportSelection.h"

#include <bitset>

namespace quillvane
{
namespace
{

// Zero-based index of MIDI channel 10.
constexpr std::size_t drumChannel = 9;

bool needsPorts(const Song& song)
{
    if (!song.patterns.empty())
        return true;
    std::bitset<16> seen;
    std::size_t midiTracks = 0;
    for (const auto& track : song.tracks)
    {
        if (!isMidiTrack(track))
            continue;
        if (++midiTracks > 16)
            return true;
        const auto channel = static_cast<std::size_t>(track.midiChannel);
        // bitset::test throws std::out_of_range for a channel of 16 or more; a negative channel
        // becomes a huge size_t after the cast and throws as well.
        if (seen.test(channel))
            return true;
        seen.set(channel);
    }
    return false;
}

// The loop always ends, because a port appended on demand is empty. Example: wanted 0 is taken on
// port 0 while 1 is free, giving {0, 1}. A track that wanted 9 and finds it taken moves to the
// next port instead.
MidiPortChannel takeChannel(std::vector<std::bitset<16>>& ports, std::size_t wanted)
{
    for (std::size_t port = 0;; ++port)
    {
        if (port == ports.size())
            ports.emplace_back();
        auto& used = ports[port];
        if (!used.test(wanted))
        {
            used.set(wanted);
            return { static_cast<std::int32_t>(port), static_cast<std::int32_t>(wanted) };
        }
        if (wanted == drumChannel)
            continue;
        for (std::size_t channel = 0; channel < 16; ++channel)
        {
            if (channel != drumChannel && !used.test(channel))
            {
                used.set(channel);
                return { static_cast<std::int32_t>(port), static_cast<std::int32_t>(channel) };
            }
        }
    }
}

} // namespace

MidiChannelAssignment assignMidiChannels(const Song& song)
{
    MidiChannelAssignment assignment;
    assignment.tracks.reserve(song.tracks.size());
    for (const auto& track : song.tracks)
        assignment.tracks.push_back({ 0, track.midiChannel });
    assignment.usesPorts = needsPorts(song);
    if (!assignment.usesPorts)
        return assignment;

    std::vector<std::bitset<16>> ports(1);
    for (std::size_t index = 0; index < song.tracks.size(); ++index)
    {
        const auto& track = song.tracks[index];
        if (isMidiTrack(track))
            assignment.tracks[index] = takeChannel(ports, static_cast<std::size_t>(track.midiChannel));
    }
    return assignment;
}

} // namespace quillvane
