/*
 * Checks that collectSongIdentities gathers each pattern, clip, shared kit source and automation
 * lane id of a song into one set, with each id appearing once.
 */
#include "recording/support/SongIdentities.h"

#include "document/model/Song.h"

#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(SongIdentities, ListsPatternsTracksPlacementsClipsAndLanesOnce)
{
    Song song = test::patternSong();
    song.patterns.push_back(test::makePattern("p", 3840));
    // Both clips use pattern "p", and the expected set still holds "p" only once.
    song.tracks[0].midiClips = { test::makeClip("t1", "p", 0, 3840),
                                 test::makeClip("clip", "p", 3840, 3840) };
    song.tracks[0].sharedKitSources = { test::makeClip("kit-source", "p", 0, 3840) };
    AutomationLane lane;
    lane.id = "lane";
    song.automationLanes.push_back(lane);
    EXPECT_EQ(collectSongIdentities(song),
              (std::set<std::string> { "clip", "kit-source", "lane", "p", "t1" }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
