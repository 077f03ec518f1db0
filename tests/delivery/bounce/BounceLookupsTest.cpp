/*
 * Tests the bounce lookups and records. It checks how bounceStemName trims a name to at most 220
 * bytes without splitting a UTF-8 character, and how track and routing-node lookups take the first
 * of equal ids and refuse missing ones. It also checks how seconds map to the last tick at or
 * before them, and when a selection counts as empty.
 */
#include "delivery/bounce/BounceLookups.h"
#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BounceRequest.h"
#include "document/model/Song.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

// At 120 BPM, four bars last eight seconds, which is the end that songEndSeconds must report.
Song fourBarSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 4;
    return song;
}

TEST(BounceStemName, KeepsShortNamesAndCutsLongOnesAtACharacterBoundary)
{
    const std::string ascii300(300, 'a');
    const std::string exactly220(220, 'b');
    // "é" is two bytes: at bytes 219 and 220 its second byte would be the first one cut off.
    const std::string splitTwoByte = std::string(219, 'c') + "\xC3\xA9" + "tail";
    // "€" is three bytes at 218 ... 220.
    const std::string splitThreeByte = std::string(218, 'd') + "\xE2\x82\xAC" + "tail";
    // A character that starts exactly at byte 220 is cut whole.
    const std::string startsAt220 = std::string(220, 'e') + "\xC3\xA9";

    // Each name is paired with its expected stem name; an empty name falls back to "Track".
    const struct
    {
        std::string name;
        std::string expected;
    } cases[] = {
        { "", "Track" },
        { "Bass", "Bass" },
        { ascii300, ascii300.substr(0, 220) },
        { exactly220, exactly220 },
        { splitTwoByte, std::string(219, 'c') },
        { splitThreeByte, std::string(218, 'd') },
        { startsAt220, std::string(220, 'e') },
    };
    for (const auto& each : cases)
        EXPECT_EQ(bounceStemName(each.name), each.expected) << each.name.size() << " bytes";
}

TEST(BounceStemName, StopsAtZeroWhenEveryByteIsAContinuationByte)
{
    // With only continuation bytes there is no character start to back up to, so the cut walks
    // back to zero.
    EXPECT_EQ(bounceStemName(std::string(300, '\x80')), "");
}

TEST(BounceLookups, TakeTheFirstOfEqualIdsAndRefuseMissingOnes)
{
    Song song = fourBarSong();
    song.tracks.resize(3);
    song.tracks[0].id = "other";
    song.tracks[1].id = "same";
    song.tracks[1].name = "first";
    song.tracks[2].id = "same";
    song.tracks[2].name = "second";
    song.routingNodes.resize(2);
    song.routingNodes[0].id = "bus";
    song.routingNodes[0].name = "first bus";
    song.routingNodes[1].id = "bus";

    EXPECT_EQ(findBounceTrack(song, "same").name, "first");
    // Compares addresses, so the lookup must return a reference into the song itself.
    EXPECT_EQ(&findBounceTrack(song, "same"), &song.tracks[1]);
    EXPECT_EQ(bounceTrackIndex(song, "same"), 1);
    EXPECT_EQ(findBounceRoutingNode(song, "bus").name, "first bus");

    // Ids are matched exactly, so a difference in case counts as missing.
    EXPECT_EQ(failure([&] { (void)findBounceTrack(song, "Same"); }),
              "A selected bounce track no longer exists.");
    EXPECT_EQ(failure([&] { (void)bounceTrackIndex(song, ""); }),
              "A selected bounce track no longer exists.");
    // The routing lookup does not search tracks, so the track id "same" is refused here.
    EXPECT_EQ(failure([&] { (void)findBounceRoutingNode(song, "same"); }),
              "A selected bounce bus or return no longer exists.");
}

TEST(BounceLookups, TickAtOrBeforeSecondsStepsBackWhenRoundingPassedTheTime)
{
    const Song song = fourBarSong(); // 120 BPM: 1,920 ticks per second, 8 seconds
    EXPECT_EQ(tickAtOrBeforeSeconds(song, 1.0), 1920);
    // 1 s − 0.1 ms is 1,919.808 ticks, which rounds to 1,920. That tick lies after the time, so
    // the lookup steps back to 1,919.
    EXPECT_EQ(tickAtOrBeforeSeconds(song, 1.0 - 0.0001), 1919); // rounds up to 1,920
    EXPECT_EQ(tickAtOrBeforeSeconds(song, 1.0 + 0.0001), 1920); // rounds down to 1,920
    EXPECT_EQ(tickAtOrBeforeSeconds(song, 0.0001), 0);
    // Four bars of 3,840 ticks end at tick 15,360.
    EXPECT_EQ(tickAtOrBeforeSeconds(song, 100.0), 4 * 3840); // clamped to the arrangement end
    EXPECT_DOUBLE_EQ(songEndSeconds(song), 8.0);
}

TEST(BounceRecords, ASelectionIsEmptyOnlyWithoutClipsAndNotes)
{
    MidiBounceSelection onlyNotes;
    // A notes selection that is set counts as content, even with nothing in it.
    onlyNotes.notes = MidiBounceNoteSelection {};
    EXPECT_FALSE(onlyNotes.empty());

    MidiBounceSelection onlyAudio;
    onlyAudio.audioClips.push_back({ "t", "c" });
    EXPECT_FALSE(onlyAudio.empty());

    MidiBounceSelection onlyMidi;
    onlyMidi.midiClips.push_back({ "t", "c" });
    EXPECT_FALSE(onlyMidi.empty());

    EXPECT_TRUE(MidiBounceSelection {}.empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
