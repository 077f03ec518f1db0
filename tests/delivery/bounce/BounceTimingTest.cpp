/*
 * Exercises applyBounceTail, which lengthens a song by whole bars until a bounce plan's frames
 * fit, and checkProjectBounceCapacity, which refuses bounces past track, frame and audio-budget
 * limits and passes on refusals from the plan and the tail. Each check runs the call inside
 * failure and compares the refusal text it returns, or "accepted" when nothing was refused. The
 * capacity tests share a fixture that installs fresh song rules for each test and restores the
 * previous rules afterwards.
 */
#include "delivery/bounce/BounceTiming.h"

#include "audio/AudioTestSongs.h"
#include "delivery/bounce/BouncePlanFixtures.h"
#include "engine/InstalledSongRules.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::bounceTestSong;
using tests::computeBounceFrames;
using tests::failure;
using tests::wholeSongPlan;

// The refusal given when the tail needs room past the song but the section that would have to grow
// is locked; a tail test and a capacity test both expect it.
const std::string lockedText =
    "The bounce tail needs room after the song. Unlock or extend the final section, or export a WAV instead.";

// At 2 seconds a bar, the tail's overrun rounds up to whole bars: 0.5 s and 2.0 s each add one bar
// (5), 2.5 s adds two (6), 10 s adds five (9), and a zero tail keeps 4.
TEST(BounceTail, AddsWholeBarsOfTheFinalTempoForTheOverrun)
{
    // An 8-second, 4-bar song at 120 BPM bounced whole at 48 kHz.
    const struct
    {
        double tailSeconds;
        std::int32_t bars;
    } cases[] = { { 0.0, 4 }, { 0.5, 5 }, { 2.0, 5 }, { 2.5, 6 }, { 10.0, 9 } };
    for (const auto& each : cases)
    {
        Song song = bounceTestSong();
        applyBounceTail(song, wholeSongPlan(song, "midi", 48000.0, each.tailSeconds));
        EXPECT_EQ(song.arrangementBars, each.bars) << each.tailSeconds;
    }

    // A plan built without a tail argument leaves the song equal to a fresh one, so a plan that
    // already fits changes nothing.
    Song unchanged = bounceTestSong();
    applyBounceTail(unchanged, wholeSongPlan(unchanged, "midi"));
    EXPECT_EQ(unchanged, bounceTestSong());
}

TEST(BounceTail, GrowsAnExplicitEndAndTheFinalSectionOfASectionsLengthSong)
{
    Song explicitEnd = bounceTestSong();
    // At 3840 ticks a bar this end sits at the close of bar 4; a 2 s tail moves it on one bar, and
    // the bar count follows.
    explicitEnd.explicitEndTick = 4 * 3840;
    applyBounceTail(explicitEnd, wholeSongPlan(explicitEnd, "midi", 48000.0, 2.0));
    EXPECT_EQ(explicitEnd.explicitEndTick, 5 * 3840);
    EXPECT_EQ(explicitEnd.arrangementBars, 5);

    Song sections = bounceTestSong();
    // With zero arrangement bars the length comes from the sections. The first listed starts at
    // bar 2 and ends last, so the 2.5 s tail grows it from 2 to 4 bars; the other keeps 2 bars
    // even with its true flag.
    sections.arrangementBars = 0;
    sections.sections = { tests::bounceSection(2, 2, false), tests::bounceSection(0, 2, true) };
    applyBounceTail(sections, wholeSongPlan(sections, "midi", 48000.0, 2.5));
    EXPECT_EQ(sections.sections[0].bars, 4); // the section that ends last, wherever it is listed
    EXPECT_EQ(sections.sections[1].bars, 2);
    EXPECT_EQ(sections.arrangementBars, 0);

    Song locked = bounceTestSong();
    locked.arrangementBars = 0;
    // Here the true flag sits on the section that ends last, and the same 2 s tail is refused.
    locked.sections = { tests::bounceSection(0, 2, false), tests::bounceSection(2, 2, true) };
    const MidiBouncePlan plan = wholeSongPlan(locked, "midi", 48000.0, 2.0);
    EXPECT_EQ(failure([&] { applyBounceTail(locked, plan); }), lockedText);
    // A tail that fits leaves even a locked song alone.
    EXPECT_EQ(failure([&] { applyBounceTail(locked, wholeSongPlan(locked, "midi")); }), "accepted");
}

TEST(BounceTail, PlacesASourceLocalBounceAtItsArrangementStart)
{
    Song song = bounceTestSong(); // 8 seconds
    MidiBouncePlan plan = wholeSongPlan(song, "midi");
    plan.arrangementStartTick = 2 * 3840; // 4 seconds in: 4 seconds fit
    plan.totalFrames = 4 * 48000;
    applyBounceTail(song, plan);
    EXPECT_EQ(song.arrangementBars, 4);
    // The 4 s plan from bar 2 ends exactly at the song's 8 s end, so nothing was added; one more
    // frame overruns by 1/48,000 s and still adds a whole bar.
    plan.totalFrames += 1;
    applyBounceTail(song, plan);
    EXPECT_EQ(song.arrangementBars, 5);
}

TEST(BounceTail, RefusesPastTheTickAndTwoHourLimits)
{
    Song atTickLimit = bounceTestSong(30000); // 115,200,000 ticks
    MidiBouncePlan plan = wholeSongPlan(atTickLimit, "midi", 8000.0, 1.0);
    EXPECT_EQ(failure([&] { applyBounceTail(atTickLimit, plan); }),
              "The bounce tail would exceed the arrangement tick limit.");
    // This refusal comes before any change, so the bar count stays 30,000.
    EXPECT_EQ(atTickLimit.arrangementBars, 30000);

    Song twoHours = bounceTestSong(3600); // 7,200 seconds
    // 3600 bars at 2 s each are exactly two hours, so the 1 s tail pushes playback past the limit.
    const MidiBouncePlan tail = wholeSongPlan(twoHours, "midi", 8000.0, 1.0);
    EXPECT_EQ(
        failure([&] { applyBounceTail(twoHours, tail); }),
        "The embedded tail would exceed the two-hour playback limit. Export a WAV or choose an exact loop.");
    EXPECT_EQ(twoHours.arrangementBars, 3601); // already lengthened: callers pass a private copy
}

// SetUp installs a fresh InstalledSongRules and keeps the rules installSongRules hands back;
// TearDown reinstalls them, so no test leaves its rules in place for the next.
class ProjectCapacityTest : public ::testing::Test
{
protected:
    void SetUp() override { previous = installSongRules(std::make_shared<InstalledSongRules>()); }
    void TearDown() override { installSongRules(previous); }

    // A sections-length song of 100 bars (200 seconds) and an exact plan of `frames` at 48 kHz.
    static Song sectionsSong()
    {
        Song song = bounceTestSong();
        song.arrangementBars = 0;
        song.sections = { tests::bounceSection(0, 100, false) };
        return song;
    }

    // Sets an exact end at frames / 48,000 seconds and lets computeBounceFrames derive the plan's
    // frames from it; 8,388,608 frames gives an end near 174.76 s, inside the 200-second song.
    static MidiBouncePlan framesPlan(const Song& song, std::uint64_t frames)
    {
        MidiBouncePlan plan = wholeSongPlan(song, "midi");
        plan.exactSeconds = true;
        plan.endSeconds = static_cast<double>(frames) / 48000.0;
        computeBounceFrames(plan);
        return plan;
    }

    std::shared_ptr<const SongRules> previous;
};

TEST_F(ProjectCapacityTest, LimitsTheTracksOfTheProject)
{
    Song song = bounceTestSong();
    // Adds 58 tracks, track-2 to track-59, on top of the fixture song's own tracks.
    for (int index = 2; index < 60; ++index)
    {
        Track track;
        track.id = "track-" + std::to_string(index);
        song.tracks.push_back(track);
    }
    const MidiBouncePlan plan = wholeSongPlan(song, "midi");
    // The third argument is the stem count: four stems fit under the 64-track limit and five do
    // not, zero is refused outright, and leaving it out is accepted.
    EXPECT_EQ(failure([&] { checkProjectBounceCapacity(song, plan, 5); }),
              "The bounce would exceed the 64-track playback limit. Export WAV stems instead.");
    EXPECT_EQ(failure([&] { checkProjectBounceCapacity(song, plan, 4); }), "accepted");
    EXPECT_EQ(failure([&] { checkProjectBounceCapacity(song, plan, 0); }),
              "Choose at least one bounce stem.");
    EXPECT_EQ(failure([&] { checkProjectBounceCapacity(song, plan); }), "accepted");
}

TEST_F(ProjectCapacityTest, LimitsTheFramesOfAStemByHowTheSongIsMeasured)
{
    const std::string limitText = "The bounce exceeds the two-hour or float-media size limit. Export a WAV "
                                  "or reduce the range/sample rate.";
    const Song sections = sectionsSong();
    // For a sections-length song 8,388,608 frames is the longest accepted stem and one more is
    // refused; the same 8,388,609 frames pass for a song measured in arrangement bars.
    EXPECT_EQ(failure([&] { checkProjectBounceCapacity(sections, framesPlan(sections, 8388608)); }),
              "accepted");
    EXPECT_EQ(failure([&] { checkProjectBounceCapacity(sections, framesPlan(sections, 8388609)); }),
              limitText);

    Song bars = bounceTestSong(100);
    EXPECT_EQ(failure([&] { checkProjectBounceCapacity(bars, framesPlan(bars, 8388609)); }), "accepted");

    // Two float stems of 64 MiB each outgrow the 80 MiB of a sections-length project.
    EXPECT_EQ(failure([&] { checkProjectBounceCapacity(sections, framesPlan(sections, 8388608), 2); }),
              "All bounced stems exceed the project audio budget. Export WAV stems or choose fewer/shorter "
              "sources.");
}

TEST_F(ProjectCapacityTest, CountsEachEmbeddedAssetOnceAgainstTheBudget)
{
    // 60 MiB of float audio used twice leaves 20 MiB: a stem of 2,621,440 frames fits, one more
    // frame does not.
    Song song = sectionsSong();
    // 60 MiB at 8 bytes a two-channel float frame is 7,864,320 frames; clip b reuses the same
    // asset at bar 90.
    const auto asset = tests::floatAsset("big", 60 * 1024 * 1024 / 8, 2, 48000);
    song.tracks[1].audioClips.push_back(tests::clipOf("a", asset, 0));
    song.tracks[1].audioClips.push_back(tests::clipOf("b", asset, 3840 * 90, 48000));
    EXPECT_EQ(failure([&] { checkProjectBounceCapacity(song, framesPlan(song, 2621440)); }), "accepted");
    EXPECT_EQ(failure([&] { checkProjectBounceCapacity(song, framesPlan(song, 2621441)); }),
              "All bounced stems exceed the project audio budget. Export WAV stems or choose fewer/shorter "
              "sources.");
}

TEST_F(ProjectCapacityTest, RefusesAStartOutsideTheReceivingSongAndPassesOnThePlansAndTailsRefusals)
{
    const Song song = bounceTestSong();
    MidiBouncePlan plan = wholeSongPlan(song, "midi");
    // The arrangement end itself already counts as outside, so a start must lie before it.
    plan.arrangementStartTick = arrangementEndTick(song);
    EXPECT_EQ(
        failure([&] { checkProjectBounceCapacity(song, plan); }),
        "The source-local selection maps outside the arrangement. Export a file or select a placement inside "
        "the song.");

    MidiBouncePlan invalid = wholeSongPlan(song, "midi");
    // The plan was built at 48 kHz; changing its sample rate afterwards no longer matches its
    // timing snapshot.
    invalid.sampleRate = 44100.0;
    EXPECT_EQ(failure([&] { checkProjectBounceCapacity(song, invalid); }),
              "The bounce timing snapshot has changed.");

    Song locked = bounceTestSong();
    locked.arrangementBars = 0;
    locked.sections = { tests::bounceSection(0, 4, true) };
    // The refusal leaves the song equal to this copy, unlike applyBounceTail on the two-hour song,
    // which lengthened it before refusing.
    const Song before = locked;
    EXPECT_EQ(
        failure([&] { checkProjectBounceCapacity(locked, wholeSongPlan(locked, "midi", 48000.0, 1.0)); }),
        lockedText);
    EXPECT_EQ(locked, before);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
