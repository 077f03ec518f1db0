/*
 * Checks the song edits the self check applies to the starter song. Each helper is expected to
 * change only what it names, return the id of anything it adds, and leave a song that
 * validateProjectSerialization accepts. The fixture gives every test a fresh starter song, built
 * while the song rules are installed, and a shared synthetic mono asset. Tests call the helpers on
 * that song directly, in the order the assertions read them.
 */
#include "workspace/core/SelfCheckEdits.h"

#include "workspace/core/StarterSong.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/mixer/AutomationEdits.h"
#include "document/model/Song.h"
#include "project/serialization/ProjectSerialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The check's asset: a mono 48 kHz decaying tone of 96,000 samples.
std::shared_ptr<const AudioAsset> shakerLoop()
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "shaker-loop";
    asset->name = "Shaker loop";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    asset->samples.resize(96'000);
    // The envelope restarts every 12,000 samples, giving eight decaying bursts over 96,000
    // samples. The peak is at most 18,000, within int16 range, and std::trunc rounds toward zero
    // before the cast.
    for (std::size_t n = 0; n < asset->samples.size(); ++n)
        asset->samples[n] = static_cast<std::int16_t>(
            std::trunc(std::exp(-16.0 * static_cast<double>(n % 12'000) / 12'000.0) *
                       std::sin(0.173 * static_cast<double>(n)) * 18'000.0));
    return asset;
}

class SelfCheckEditsTest : public ::testing::Test
{
protected:
    // Declared before song so the rules scope exists when starterSong() runs during member
    // initialisation.
    tests::InstalledSongRulesScope rules;
    Song song = starterSong();
    std::shared_ptr<const AudioAsset> asset = shakerLoop();
};

TEST_F(SelfCheckEditsTest, TheAudioClipEditsPlaceTheAssetOnTrackSixAndReturnTheNewClip)
{
    const std::string first = addAudioClipAtStart(song, asset);
    const std::string second = addAudioClipAtBarFive(song, asset);

    // Both added clips land on track index 6, named "Audio 1", in the order they were added.
    const Track& track = song.tracks[6];
    EXPECT_EQ(track.name, "Audio 1");
    ASSERT_EQ(track.audioClips.size(), 2u);
    EXPECT_EQ(track.audioClips[0].id, first);
    EXPECT_EQ(track.audioClips[1].id, second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("clip-"));

    const AudioClip& early = track.audioClips[0];
    EXPECT_EQ(early.start, 0);
    // At 48 kHz the early clip starts 12,000 / 48,000 = 0.25 s into the asset and lasts 4,800 /
    // 48,000 = 0.1 s.
    EXPECT_EQ(early.sourceStartFrame, 12'000u);
    EXPECT_EQ(early.frameCount, 4'800u);
    EXPECT_EQ(early.asset, asset);
    const AudioClip& late = track.audioClips[1];
    // 15,360 is the same start the clip copied to bar five is given below.
    EXPECT_EQ(late.start, 15'360);
    EXPECT_EQ(late.sourceStartFrame, 11'025u);
    EXPECT_EQ(late.frameCount, 44'101u);
    EXPECT_NO_THROW(validateProjectSerialization(song));
}

TEST_F(SelfCheckEditsTest, ThePresentationLaneHoldsItsTwoPointsOnTheFirstTrack)
{
    // The lane targets the volume of "drum-kit": a smooth point of 0.5 at tick 960 and a hold
    // point of 1.5 at tick 2,880.
    const std::string laneId = addPresentationAutomationLane(song);
    const AutomationLane& lane = song.findAutomationLane(laneId);
    EXPECT_EQ(lane.targetId, "drum-kit");
    EXPECT_EQ(lane.target, AutomationTarget::volume);
    EXPECT_EQ(lane.controllerNumber, 1);
    EXPECT_EQ(lane.readMode, AutomationReadMode::read);
    ASSERT_EQ(lane.points.size(), 2u);
    EXPECT_EQ(lane.points[0].tick, 960);
    EXPECT_EQ(lane.points[0].value, 0.5);
    EXPECT_EQ(lane.points[0].curve, AutomationCurve::smooth);
    EXPECT_EQ(lane.points[1].tick, 2'880);
    EXPECT_EQ(lane.points[1].value, 1.5);
    EXPECT_EQ(lane.points[1].curve, AutomationCurve::hold);
    EXPECT_FALSE(lane.points[0].id.empty());

    Song other = starterSong();
    // Without the argument the lane is created in read mode; passing off overrides it.
    const std::string offLane = addPresentationAutomationLane(other, AutomationReadMode::off);
    EXPECT_EQ(other.findAutomationLane(offLane).readMode, AutomationReadMode::off);
}

TEST_F(SelfCheckEditsTest, TheSmokeTestEditsChangeWhatTheyNameAndLeaveASaveableSong)
{
    // The copy gets a new id and start 15,360 but still places "pattern-1".
    const std::string copy = copyClipToBarFive(song, { "drum-kit", "clip-1" });
    const Track& drums = song.tracks[0];
    ASSERT_EQ(drums.midiClips.size(), 2u);
    EXPECT_EQ(drums.midiClips[0].id, "clip-1");
    EXPECT_EQ(drums.midiClips[1].id, copy);
    EXPECT_EQ(drums.midiClips[1].start, 15'360);
    EXPECT_EQ(drums.midiClips[1].patternId, "pattern-1");

    const std::string laneId = addAutomationLane(song, "drum-kit", AutomationTarget::pan, "", "", 0);
    // Replaces the new pan lane's points with a single point of 0.5 at tick 0.
    setLaneToOnePoint(song, laneId);
    const auto& points = song.findAutomationLane(laneId).points;
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].tick, 0);
    EXPECT_EQ(points[0].value, 0.5);

    // The send goes from the first track to the first routing node at level 0.25.
    const std::string sendId = sendFirstTrackToFirstNode(song);
    ASSERT_EQ(song.tracks[0].sends.size(), 1u);
    EXPECT_EQ(song.tracks[0].sends[0].id, sendId);
    EXPECT_EQ(song.tracks[0].sends[0].targetId, song.routingNodes[0].id);
    EXPECT_EQ(song.tracks[0].sends[0].level, 0.25f);

    // Gives track 1 an instrument first, so the test can show the sampler swap clears it.
    song.tracks[1].instrument = song.tracks[2].instrument;
    useMelodicSamplerOnSecondTrack(song, asset);
    EXPECT_FALSE(song.tracks[1].instrument.has_value());
    ASSERT_TRUE(song.tracks[1].sampler.has_value());
    EXPECT_EQ(song.tracks[1].sampler->zone.source, asset);
    EXPECT_EQ(song.tracks[1].sampler->zone.rootKey, 60);

    setKeyOfCMajor(song);
    EXPECT_EQ(song.settings.key, 0);
    EXPECT_EQ(song.settings.scaleId, 0);
    EXPECT_FALSE(song.settings.minor);

    setInterveningTitle(song);
    EXPECT_EQ(song.title, "Intervening edit");
    // Serialization is validated before the last edit; after it, only the title is checked.
    EXPECT_NO_THROW(validateProjectSerialization(song));

    setTitleThatMustNotPublish(song);
    EXPECT_EQ(song.title, "Must not publish");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
