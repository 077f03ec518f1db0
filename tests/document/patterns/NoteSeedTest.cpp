#include "document/patterns/NoteSeed.h"

#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

Note leadNote()
{
    auto note = test::patternNote(1920, 480, 60, "note-1");
    note.velocity = 100;
    note.regionId = "clip-1";
    return note;
}

TEST(NoteSeed, HashesPositionPitchVelocityAndTexts)
{
    Song song;
    const auto track = test::midiTrack("lead");
    // Values worked out by hand from the hash's definition; they pin it, since stored projects
    // and exports rely on every note keeping its seed.
    EXPECT_EQ(noteSeed(song, track, leadNote()), 4264385381u);

    auto odd = test::patternNote(-5, 1, -1);
    odd.velocity = -3;
    song.settings.seed = 7;
    EXPECT_EQ(noteSeed(song, test::midiTrack("t"), odd), 132624981u)
        << "negative values widen with their sign";
}

TEST(NoteSeed, StoredSeedWinsAndResultIsNeverZero)
{
    Song song;
    const auto track = test::midiTrack("lead");
    auto note = leadNote();
    note.variationSeed = 42;
    EXPECT_EQ(noteSeed(song, track, note), 42u);

    for (std::int64_t start = 0; start < 64; ++start)
    {
        auto probe = test::patternNote(start, 1, 60);
        EXPECT_EQ(noteSeed(song, track, probe) & 1u, 1u);
    }
}

TEST(NoteSeed, ASplitClipHashesItsOrigin)
{
    Song song;
    auto track = test::midiTrack("lead");
    auto clip = test::makeClip("clip-1", "p", 0, 3840);
    track.midiClips.push_back(clip);
    const auto plain = noteSeed(song, track, leadNote());
    EXPECT_EQ(plain, 4264385381u) << "a clip without origin changes nothing";

    track.midiClips[0].originTrackId = "kit";
    EXPECT_EQ(noteSeed(song, track, leadNote()), plain) << "both origin texts are needed";
    track.midiClips[0].originClipId = "kit-clip";
    EXPECT_EQ(noteSeed(song, track, leadNote()), 3077100229u);

    // The part track of a split kit gives the same seed as the kit itself.
    auto kit = test::midiTrack("kit");
    auto kitNote = leadNote();
    kitNote.regionId = "kit-clip";
    EXPECT_EQ(noteSeed(song, kit, kitNote), 3077100229u);

    song.settings.seed += 1;
    EXPECT_NE(noteSeed(song, kit, kitNote), 3077100229u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
