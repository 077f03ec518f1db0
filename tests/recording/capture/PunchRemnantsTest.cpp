/*
 * Checks `punchRemnants`, which cuts a punch range given in seconds out of an audio clip and
 * returns the pieces kept outside it. The fixture builds a song with one 4-second clip and
 * supplies a crop callback. The callback records each requested crop and returns a copy moved
 * forward by the crop's first frame. New pieces take their id from the supplied generator. The
 * tests cover which pieces survive for Fixed audio, that refusals request no crops, and that
 * Follow-tempo clips need punch boundaries on whole ticks.
 */
#include "recording/capture/PunchRemnants.h"

#include "document/model/Song.h"

#include "audio/TempoFollowTestClips.h"
#include "document/support/PatternTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// 120 BPM; the audio track "audio" holds a Fixed-audio clip "take" of 4 s at 48 kHz at tick 0.
struct PunchFixture
{
    Song song;
    // Each requested crop as first frame, end frame, start tick and end tick, in call order.
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t>> crops;

    PunchFixture()
    {
        song = test::patternSong();
        song.tempos = { TempoPoint {} };
        auto asset = std::make_shared<AudioAsset>();
        asset->id = "asset";
        asset->sampleRate = 48'000;
        asset->channels = 1;
        // 4 s at 48,000 Hz mono is 192,000 samples, matching the clip's frame count.
        asset->samples.assign(192'000, 0);
        AudioClip clip;
        clip.id = "take";
        clip.asset = asset;
        clip.frameCount = 192'000;
        Track track = test::audioTrack("audio");
        track.audioClips = { clip };
        song.tracks.push_back(track);
    }

    const Track& track() const { return song.tracks.back(); }
    const AudioClip& clip() const { return track().audioClips[0]; }

    std::vector<AudioClip> punch(double in, double out)
    {
        // The crop copies the clip and moves its source start forward by `first`, so `pieces`
        // reports source frames.
        const PunchRemainderCrop crop = [this](const Song&, const AudioClip& clip, std::uint64_t first,
                                               std::uint64_t end, std::int64_t startTick,
                                               std::int64_t endTick)
        {
            crops.emplace_back(first, end, startTick, endTick);
            AudioClip piece = clip;
            piece.id = "cropped";
            piece.sourceStartFrame += first;
            piece.frameCount = end - first;
            return piece;
        };
        // Every new piece gets the id "fresh-id".
        return punchRemnants(song, track(), clip(), in, out, crop, [] { return std::string("fresh-id"); });
    }
};

using Pieces = std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>>;

// Reduces each clip to its source start, its end (start plus frame count) and its id.
Pieces pieces(const std::vector<AudioClip>& clips)
{
    Pieces result;
    for (const AudioClip& clip : clips)
        result.emplace_back(clip.sourceStartFrame, clip.sourceStartFrame + clip.frameCount, clip.id);
    return result;
}

TEST(PunchRemnants, FixedAudioKeepsWhatLiesOutsideThePunch)
{
    const struct
    {
        double in, out;
        Pieces expected;
    } cases[] = {
        { 1.0, 2.5, { { 0, 48'000, "take" }, { 120'000, 192'000, "fresh-id" } } },
        { -1.0, 1.0, { { 48'000, 192'000, "take" } } },
        { 3.0, 9.0, { { 0, 144'000, "take" } } },
        { 0.0, 4.0, {} },
        { -5.0, 10.0, {} },
        // Between frames: down at the punch-in, up at the punch-out.
        { 1.00001, 2.50001, { { 0, 48'000, "take" }, { 120'001, 192'000, "fresh-id" } } },
    };
    for (const auto& example : cases)
    {
        PunchFixture fixture;
        EXPECT_EQ(pieces(fixture.punch(example.in, example.out)), example.expected)
            << example.in << "-" << example.out;
    }
}

TEST(PunchRemnants, Refusals)
{
    const struct
    {
        const char* what;
        void (*change)(AudioClip&, Song&);
        std::string expected;
    } cases[] = {
        { "timing group", [](AudioClip& clip, Song&) { clip.timingGroupId = "group"; },
          "Unlink the existing audio timing group before replacing its range." },
        { "locked clip", [](AudioClip& clip, Song&) { clip.locked = true; }, "" },
        { "stale Follow-tempo render",
          [](AudioClip& clip, Song&)
          {
              clip.tempoFollow = AudioClipTempoFollow {};
              clip.tempoFollow->lengthTicks = 7'680;
          },
          "Prepare the current Follow-tempo render before punching." },
    };
    for (const auto& example : cases)
    {
        PunchFixture fixture;
        // The clip is changed in place through the mutable vector so the fixture's song carries
        // the change.
        example.change(fixture.song.tracks.back().audioClips.mutableVector()[0], fixture.song);
        const std::string text = tests::refusal([&] { (void)fixture.punch(1.0, 2.0); });
        if (example.expected.empty())
            EXPECT_NE(text, "accepted") << example.what;
        else
            EXPECT_EQ(text, example.expected) << example.what;
        // No refusal case may have asked for a crop.
        EXPECT_TRUE(fixture.crops.empty()) << example.what;
    }
}

TEST(PunchRemnants, FollowTempoPunchFallsOnExactTicks)
{
    PunchFixture fixture;
    auto original = tests::floatAsset("original", 192'000, 1, 48'000, 0.0f);
    // The Follow-tempo clip spans 7,680 ticks, the whole 4 s, and is marked rendered so the
    // stale-render refusal does not apply.
    AudioClip clip = tests::followingClip("take", original, 0, 7'680);
    tests::markRendered(fixture.song, clip);
    fixture.song.tracks.back().audioClips = { clip };

    // 120 BPM: 1 s is 1,920 ticks, so 1.0 and 2.5 s are exact tick times.
    const auto kept = fixture.punch(1.0, 2.5);
    // The later piece runs to the clip's own frame count.
    EXPECT_EQ(pieces(kept), (Pieces { { 0, 48'000, "take" }, { 120'000, clip.frameCount, "fresh-id" } }));
    ASSERT_EQ(fixture.crops.size(), 2u);
    // Both pieces are cropped: ticks 0–1,920 and 4,800–7,680, where 4,800 is 2.5 s.
    EXPECT_EQ(std::get<2>(fixture.crops[0]), 0);
    EXPECT_EQ(std::get<3>(fixture.crops[0]), 1'920);
    EXPECT_EQ(std::get<2>(fixture.crops[1]), 4'800);
    EXPECT_EQ(std::get<3>(fixture.crops[1]), 7'680);

    // 1.0001 s falls at 1,920.192 ticks and 2.4999 s at 4,799.808 ticks, so neither boundary is a
    // whole tick.
    for (const auto& [in, out] : { std::pair { 1.0001, 2.5 }, std::pair { 1.0, 2.4999 } })
        EXPECT_EQ(
            tests::refusal([&] { (void)fixture.punch(in, out); }),
            "This punch boundary falls between Follow-tempo ticks. Choose a musical boundary or use Fixed "
            "audio.")
            << in << "-" << out;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
