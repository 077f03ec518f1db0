/*
 * Checks that InstalledSongRules answers each rule the way the project, audio and instrument
 * libraries do. Each test compares its result with the library function called directly, or with a
 * known refusal message. The fixture installs a fresh InstalledSongRules for the whole test and
 * puts the previous rules back afterwards. A separate `rules` member is the one the tests call
 * directly.
 */
#include "engine/InstalledSongRules.h"

#include "audio/clips/AudioClipTime.h"
#include "document/model/Song.h"
#include "document/patterns/StepRows.h"
#include "instruments/SoundLabParameters.h"
#include "instruments/StarterSamplers.h"
#include "project/media/AudioAssetReads.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Returns what() of any std::exception the action throws, or an empty string when it returns
// normally. Other thrown types are not caught and reach the test.
template <typename Action>
std::string refusalOf(Action&& action)
{
    try
    {
        action();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return {};
}

// A song the real project check accepts: one section, one MIDI track, one tempo point.
Song savableSong()
{
    Song song;
    Section section;
    section.id = "s1";
    song.sections = { section };
    Track track;
    track.id = "t1";
    song.tracks = { track };
    // A single default tempo point is enough for the song to be saved.
    song.tempos = { TempoPoint {} };
    return song;
}

// The rules are installed too: the project check asks them for the sampler and audio rules.
class InstalledSongRulesTest : public ::testing::Test
{
protected:
    // installSongRules returns the rules it replaced. They are kept, even when null, so TearDown
    // can reinstall them exactly.
    void SetUp() override { previous = installSongRules(std::make_shared<InstalledSongRules>()); }
    void TearDown() override { installSongRules(previous); }

    const InstalledSongRules rules;

private:
    std::shared_ptr<const SongRules> previous;
};

TEST_F(InstalledSongRulesTest, TheProjectCheckIsTheProjectLibrarys)
{
    auto song = savableSong();
    EXPECT_EQ(refusalOf([&] { rules.validateProjectSerialization(song); }), "");
    // 1u << 24 is 16,777,216, one more than the largest 24-bit value 0xFFFFFF, so it is not an RGB
    // color.
    song.tracks[0].color = 1u << 24;
    EXPECT_EQ(refusalOf([&] { rules.validateProjectSerialization(song); }),
              "Track color must be a valid RGB color.");
}

TEST_F(InstalledSongRulesTest, TheAudioRulesAreTheAudioLibrarys)
{
    auto song = savableSong();
    EXPECT_EQ(refusalOf([&] { rules.validateAudioClips(song); }), "");
    // Track kind 2 is not a known kind.
    song.tracks[0].trackKind = 2;
    EXPECT_EQ(refusalOf([&] { rules.validateAudioClips(song); }), "Unknown track kind.");

    auto asset = makeAudioAsset();
    // 24,000 frames at 48,000 Hz is 0.5 s. The result is checked both against the library function
    // and against the literal.
    asset->sampleRate = 48'000;
    AudioClip clip;
    clip.asset = asset;
    clip.frameCount = 24'000;
    EXPECT_EQ(rules.audioClipDurationSeconds(clip), audioClipDurationSeconds(clip));
    EXPECT_EQ(rules.audioClipDurationSeconds(clip), 0.5);

    // A default tempo-follow block has no original source and is refused.
    AudioClipTempoFollow block;
    EXPECT_EQ(refusalOf([&] { rules.validateTempoFollowTiming(block); }),
              "Audio timing is missing its original source.");
}

TEST_F(InstalledSongRulesTest, TheSamplerRulesAreTheInstrumentsLibrarys)
{
    SamplerState sampler;
    EXPECT_EQ(refusalOf([&] { rules.validateSampler(sampler); }), "");
    // Sampler type 2 is refused as unknown.
    sampler.type = 2;
    EXPECT_EQ(refusalOf([&] { rules.validateSampler(sampler); }), "Unknown sampler type.");

    auto song = savableSong();
    song.tracks[0].sampler = SamplerState {};
    EXPECT_EQ(refusalOf([&] { rules.validateSongSamplers(song); }), "");
    // The same sampler on a track of kind 1 (audio, as in the shared test songs) is refused.
    song.tracks[0].trackKind = 1;
    EXPECT_EQ(refusalOf([&] { rules.validateSongSamplers(song); }),
              "A sampler must belong to a MIDI instrument track.");

    // The kit must be the library's own starter kit, with 16 pads.
    EXPECT_EQ(rules.starterDrumKit(), starterDrumKit());
    EXPECT_EQ(rules.starterDrumKit().pads.size(), 16u);
}

TEST_F(InstalledSongRulesTest, TheDrumModeRuleIsTheInstrumentsLibrarys)
{
    auto song = savableSong();
    PluginState slot;
    slot.format = "Quillvane";
    slot.identifier = "quillvane.instrument.aisynth";
    slot.instrument = true;
    // Preset "aisynth-1" in the slot description is what puts this slot in drum mode.
    slot.description = "<QUILLVANE instrument=\"aisynth\" preset=\"aisynth-1\"/>";
    song.tracks[0].instrument = slot;
    EXPECT_TRUE(rules.isSoundLabDrumMode(slot));
    // Pitches 36 to 51 are the 16 pad rows; each row is named by soundLabDrumPadNames at index
    // pitch − 36, from "Kick" at 36 to "Ride" at 51.
    for (std::int32_t pitch = 36; pitch <= 51; ++pitch)
        EXPECT_EQ(stepRowDisplayName(song, song.tracks[0], pitch),
                  soundLabDrumPadNames()[static_cast<std::size_t>(pitch - 36)]);
    EXPECT_EQ(stepRowDisplayName(song, song.tracks[0], 36), "Kick");
    EXPECT_EQ(stepRowDisplayName(song, song.tracks[0], 51), "Ride");

    slot.description = "<QUILLVANE instrument=\"aisynth\" preset=\"aisynth-3\"/>";
    EXPECT_FALSE(rules.isSoundLabDrumMode(slot)) << "an 808 patch";
    // A bypassed slot is not in drum mode, even with the drum preset.
    slot.bypassed = true;
    slot.description = "<QUILLVANE instrument=\"aisynth\" preset=\"aisynth-1\"/>";
    EXPECT_FALSE(rules.isSoundLabDrumMode(slot));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
