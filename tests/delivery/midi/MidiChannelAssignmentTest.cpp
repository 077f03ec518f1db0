/*
 * Checks assignMidiChannels by listing each track's port and channel in track order. The prefix
 * tells whether the result uses ports. songOnChannels builds a song from wanted channels, where a
 * negative entry stands for an audio track. The cases show that a colliding track takes the lowest
 * free channel, that overflow and drum collisions move to port 1, and that any pattern switches
 * the song to ports.
 */
#include "delivery/midi/MidiChannelAssignment.h"

#include "MidiExportTestSongs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace test;

// The text is "ports:" or "channels:" followed by "port/channel" for each track, for example
// "ports: 0/9 1/9".
std::string listed(const MidiChannelAssignment& assignment)
{
    std::string text = assignment.usesPorts ? "ports:" : "channels:";
    for (const auto& output : assignment.tracks)
        text += " " + std::to_string(output.port) + "/" + std::to_string(output.channel);
    return text;
}

// Track names carry their index, so no two tracks share a name.
Song songOnChannels(const std::vector<int>& channels)
{
    std::vector<Track> tracks;
    for (const int channel : channels)
        tracks.push_back(channel < 0 ? exportAudioTrack("Audio " + std::to_string(tracks.size()))
                                     : midiTrack("Track " + std::to_string(tracks.size()), channel));
    return exportSong(tracks);
}

TEST(MidiChannelAssignment, MovesCollidingTracksAcrossChannelsAndPorts)
{
    struct Case
    {
        const char* name;
        std::vector<int> channels; // -1: an audio track on channel 0
        std::string assignment;
    };
    // With 17 tracks on channel 0, the expected list skips channel 9 on port 0 and puts the last
    // two tracks on port 1. In the { 3, 3, 0 } case, tracks are placed in order: the second 3
    // takes 0, so the third track's 0 is taken and it gets 1. An audio track keeps its channel
    // without claiming it, so a later MIDI track on the same channel still only collides with the
    // first.
    const Case cases[] = {
        { "distinct channels stay", { 0, 1, 9 }, "channels: 0/0 0/1 0/9" },
        { "17 tracks on channel 1", std::vector<int>(17, 0),
          "ports: 0/0 0/1 0/2 0/3 0/4 0/5 0/6 0/7 0/8 0/10 0/11 0/12 0/13 0/14 0/15 1/0 1/1" },
        { "two drum tracks", { 9, 9 }, "ports: 0/9 1/9" },
        { "a taken channel gives the lowest free one", { 3, 3, 0 }, "ports: 0/3 0/0 0/1" },
        { "audio tracks keep their channel and take none", { 0, -1, 0 }, "ports: 0/0 0/0 0/1" },
        { "an audio track is no collision", { 0, -1 }, "channels: 0/0 0/0" },
    };
    for (const auto& item : cases)
        EXPECT_EQ(listed(assignMidiChannels(songOnChannels(item.channels))), item.assignment) << item.name;
}

// No channel moves here, yet the presence of even an empty pattern switches the listing to ports.
TEST(MidiChannelAssignment, AnyPatternStatesPorts)
{
    auto song = songOnChannels({ 0, 1, 2 });
    song.patterns.push_back(MidiPattern {});
    EXPECT_EQ(listed(assignMidiChannels(song)), "ports: 0/0 0/1 0/2");
}

// The channels are 0 to 15 and then 0 again, so the 17th track goes to port 1, channel 0. Unlike
// the colliding case, channel 9 stays on port 0 because a track asks for it.
TEST(MidiChannelAssignment, SeventeenDistinctTracksNeedPorts)
{
    std::vector<int> channels;
    for (int i = 0; i < 17; ++i)
        channels.push_back(i % 16);
    EXPECT_EQ(listed(assignMidiChannels(songOnChannels(channels))),
              "ports: 0/0 0/1 0/2 0/3 0/4 0/5 0/6 0/7 0/8 0/9 0/10 0/11 0/12 0/13 0/14 0/15 1/0");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
