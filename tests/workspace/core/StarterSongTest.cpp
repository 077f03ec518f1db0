/*
 * Checks that starterSong builds the fixed song a new project starts from: its eight tracks, its
 * eleven empty patterns placed once each, its tempo, key and style settings, the two shared buses
 * and the master chain. Each test compares a fresh build with literal expectations. The last test
 * builds two songs, aligns the ids that differ between builds with adoptGeneratedIds, and then
 * requires the songs to be equal, with both passing project serialization validation. The fixture
 * keeps an InstalledSongRulesScope alive for each test.
 */
#include "workspace/core/StarterSong.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "project/serialization/ProjectSerialization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class StarterSongTest : public ::testing::Test
{
protected:
    tests::InstalledSongRulesScope rules;
};

TEST_F(StarterSongTest, HoldsTheTracksOfTheStarterTableInOrder)
{
    const Song song = starterSong();

    struct Row
    {
        std::string name;
        std::int32_t kind;
        std::int32_t role;
        std::int32_t channel;
        std::int32_t program;
        float gain;
        std::string instrument; // identifier of the instrument plug-in, empty for none
        bool sampler;
    };
    // Rows follow track order. Kind 1 marks the two audio tracks, whose role, channel and program
    // columns are never compared.
    const std::vector<Row> expected {
        { "Drum kit", 0, 0, 9, 0, 0.8f, "", true },
        { "Bass / 808", 0, 5, 0, 80, 0.6f, "", true },
        { "Keys", 0, 5, 1, 80, 0.6f, "quillvane.instrument.fmkeys", false },
        { "Chords", 0, 5, 2, 80, 0.6f, "quillvane.instrument.polysynth", false },
        { "Lead", 0, 5, 3, 80, 0.6f, "quillvane.instrument.polysynth", false },
        { "Pad", 0, 5, 4, 80, 0.6f, "quillvane.instrument.polysynth", false },
        { "Audio 1", 1, 5, 0, 80, 1.0f, "", false },
        { "Audio 2", 1, 5, 0, 80, 1.0f, "", false },
    };
    ASSERT_EQ(song.tracks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].name);
        const Track& track = song.tracks[i];
        EXPECT_EQ(track.name, expected[i].name);
        EXPECT_EQ(track.trackKind, expected[i].kind);
        // An absent instrument is compared as an empty identifier, so one column covers both
        // cases.
        EXPECT_EQ(track.instrument.has_value() ? track.instrument->identifier : "", expected[i].instrument);
        EXPECT_EQ(track.sampler.has_value(), expected[i].sampler);
        EXPECT_FLOAT_EQ(track.gain, expected[i].gain);
        EXPECT_EQ(track.pan, 0.0f);
        EXPECT_TRUE(track.sends.empty()) << "no track sends to the returns";
        // Only instrument tracks (kind 0) have their role, MIDI channel and program checked.
        if (expected[i].kind == 0)
        {
            EXPECT_EQ(track.role, expected[i].role);
            EXPECT_EQ(track.midiChannel, expected[i].channel);
            EXPECT_EQ(track.program, expected[i].program);
        }
    }

    EXPECT_EQ(song.tracks[0].id, "drum-kit");
    // Parts 0 to 4 are tracks 1 to 5, so part 2 is track 3 with id "part-2".
    for (int part = 0; part < 5; ++part)
        EXPECT_EQ(song.tracks[static_cast<std::size_t>(part) + 1].id, "part-" + std::to_string(part));
    // Audio track ids are generated, so only their prefix is fixed. The two ids must still differ.
    EXPECT_TRUE(song.tracks[6].id.starts_with("audio-track-"));
    EXPECT_TRUE(song.tracks[7].id.starts_with("audio-track-"));
    EXPECT_NE(song.tracks[6].id, song.tracks[7].id);
    // The 808 is a melodic sampler, the drum kit a drum rack; the built-in instruments carry no
    // preset.
    EXPECT_EQ(song.tracks[1].sampler->type, 0);
    EXPECT_EQ(song.tracks[0].sampler->type, 1);
    // The built-in keys instrument's description carries an empty preset attribute.
    EXPECT_NE(song.tracks[2].instrument->description.find("preset=\"\""), std::string::npos);
}

TEST_F(StarterSongTest, HoldsElevenEmptyFourBarPatternsEachPlacedOnceAtTheStart)
{
    const Song song = starterSong();

    std::vector<std::string> names;
    for (const auto& pattern : song.patterns)
    {
        names.push_back(pattern.name);
        // 15,360 ticks is four bars of 3,840 ticks.
        EXPECT_EQ(pattern.length, 15'360);
        EXPECT_TRUE(pattern.notes.empty());
        EXPECT_TRUE(pattern.controllers.empty());
    }
    // One drum pattern comes first, then two patterns for each of the five instrument parts.
    EXPECT_EQ(names,
              (std::vector<std::string> { "Drums 1", "Bass / 808 1", "Bass / 808 1", "Keys 1", "Keys 1",
                                          "Chords 1", "Chords 1", "Lead 1", "Lead 1", "Pad 1", "Pad 1" }));

    // Each instrument track holds its two patterns stacked at tick 0, addPart's first.
    std::map<std::string, int> placements;
    std::size_t clipCount = 0;
    for (std::size_t t = 0; t < song.tracks.size(); ++t)
    {
        const Track& track = song.tracks[t];
        // Track 0 holds one clip, tracks 1 to 5 hold two each, and the audio tracks hold none: 1 +
        // 5 × 2 = 11 clips.
        const std::size_t expectedClips = t == 0 ? 1 : (t <= 5 ? 2 : 0);
        ASSERT_EQ(track.midiClips.size(), expectedClips) << track.name;
        EXPECT_TRUE(track.audioClips.empty());
        for (std::size_t c = 0; c < track.midiClips.size(); ++c)
        {
            const MidiClip& clip = track.midiClips[c];
            EXPECT_EQ(clip.start, 0);
            EXPECT_EQ(clip.length, 15'360);
            EXPECT_FALSE(clip.loop);
            ++placements[clip.patternId];
            ++clipCount;
            if (t >= 1)
            {
                // Track t's clips use patterns 2t−1 and 2t. For example, the Chords track t = 3
                // with c = 1 uses pattern 6, "Chords 1". The drum track's clip is not
                // index-checked.
                EXPECT_EQ(clip.patternId, song.patterns[2 * t - 1 + c].id) << track.name;
            }
        }
    }
    EXPECT_EQ(clipCount, 11u);
    // Eleven clips with eleven distinct pattern ids means no pattern is shared or left out.
    EXPECT_EQ(placements.size(), 11u) << "every pattern is placed exactly once";
    EXPECT_EQ(song.tracks[0].midiClips[0].id, "clip-1");
    EXPECT_EQ(song.patterns[0].id, "pattern-1");
}

TEST_F(StarterSongTest, IsAThirtyTwoBarSongAtOneHundredTwentyBeatsPerMinuteInAMinor)
{
    const Song song = starterSong();

    EXPECT_EQ(song.title, "Untitled project");
    EXPECT_EQ(song.arrangementBars, 32);
    // 32 bars × 3,840 ticks = 122,880, and the computed arrangement end agrees with the stored
    // one.
    EXPECT_EQ(song.explicitEndTick, 122'880);
    EXPECT_EQ(arrangementEndTick(song), 122'880);
    ASSERT_TRUE(song.loopRange.has_value());
    EXPECT_EQ(song.loopRange->start, 0);
    // The loop covers the first four bars, the same span as each pattern.
    EXPECT_EQ(song.loopRange->end, 15'360);
    EXPECT_EQ(song.tempoMode, TempoMode::fixed);
    ASSERT_EQ(song.tempos.size(), 1u);
    EXPECT_EQ(song.tempos[0].tick, 0);
    EXPECT_EQ(song.tempos[0].bpm, 120.0);
    EXPECT_EQ(song.tempos[0].curve, TempoCurve::step);
    EXPECT_TRUE(song.meters.empty());
    EXPECT_TRUE(song.markers.empty());
    EXPECT_TRUE(song.sections.empty());
    EXPECT_TRUE(song.automationLanes.empty());

    EXPECT_EQ(song.settings.seed, 20'260'911u);
    EXPECT_EQ(song.settings.tempo, 120.0);
    EXPECT_EQ(song.settings.key, 9);
    EXPECT_TRUE(song.settings.minor);
    EXPECT_EQ(song.settings.scaleId, -1);
    EXPECT_EQ(song.settings.style, "Modern synth-pop");
    // Eight style settings are compared in one tuple with exact float equality.
    EXPECT_EQ(std::make_tuple(song.settings.energy, song.settings.density, song.settings.variation,
                              song.settings.swing, song.settings.tightness, song.settings.melodicComplexity,
                              song.settings.harmonicComplexity, song.settings.repetition),
              std::make_tuple(0.7f, 0.65f, 0.45f, 0.05f, 0.85f, 0.5f, 0.5f, 0.5f));
}

TEST_F(StarterSongTest, HasASharedReverbAndDelayAndAnEqAndLimiterOnTheMaster)
{
    const Song song = starterSong();

    ASSERT_EQ(song.routingNodes.size(), 2u);
    const RoutingNode& reverb = song.routingNodes[0];
    const RoutingNode& delay = song.routingNodes[1];
    EXPECT_EQ(reverb.name, "Shared Reverb");
    EXPECT_EQ(delay.name, "Shared Delay");
    for (const auto* node : { &reverb, &delay })
    {
        SCOPED_TRACE(node->name);
        EXPECT_TRUE(node->id.starts_with("bus-"));
        EXPECT_EQ(node->type, 1);
        EXPECT_EQ(node->gain, 1.0f);
        EXPECT_EQ(node->pan, 0.0f);
        EXPECT_TRUE(node->outputTarget.empty());
        EXPECT_TRUE(node->sends.empty());
        ASSERT_EQ(node->effects.size(), 1u);
    }
    EXPECT_EQ(reverb.effects[0].identifier, "quillvane.stock.reverb");
    // Descriptions are compared as exact strings, so parameter order and six-decimal formatting
    // both matter.
    EXPECT_EQ(
        reverb.effects[0].description,
        "<QUILLVANE soundVersion=\"2\" effect=\"reverb\"><PARAM id=\"mix\" value=\"1.000000\"/></QUILLVANE>");
    EXPECT_EQ(delay.effects[0].identifier, "quillvane.stock.delay");
    EXPECT_EQ(delay.effects[0].description,
              "<QUILLVANE soundVersion=\"2\" effect=\"delay\"><PARAM id=\"division\" value=\"3.000000\"/>"
              "<PARAM id=\"feedback\" value=\"0.300000\"/><PARAM id=\"mix\" value=\"1.000000\"/>"
              "<PARAM id=\"sync\" value=\"1.000000\"/></QUILLVANE>");

    ASSERT_EQ(song.masterEffects.size(), 2u);
    EXPECT_EQ(song.masterEffects[0].name, "Quillvane EQ");
    EXPECT_EQ(song.masterEffects[0].identifier, "quillvane.stock.eq");
    EXPECT_EQ(song.masterEffects[1].name, "Quillvane Limiter");
    EXPECT_EQ(song.masterEffects[1].identifier, "quillvane.stock.limiter");
    // Master gain and pan must equal those of a default-built Song.
    EXPECT_EQ(song.masterGain, Song {}.masterGain);
    EXPECT_EQ(song.masterPan, Song {}.masterPan);
    EXPECT_FALSE(song.masterMute);
}

// Renames every generated id of `song` to the id in the same place of `reference`.
void adoptGeneratedIds(Song& song, const Song& reference)
{
    // Maps each old id to its new id, so references to a renamed id (a clip's patternId, a
    // phrase's regionId) can be rewritten afterwards.
    std::map<std::string, std::string> renamed;
    const auto rename = [&](std::string& id, const std::string& to)
    {
        renamed[id] = to;
        id = to;
    };
    // A plug-in slot is renamed only when both songs hold one.
    const auto renameSlot = [&](std::optional<PluginState>& slot, const std::optional<PluginState>& to)
    {
        if (slot.has_value() && to.has_value())
            rename(slot->id, to->id);
    };
    // ASSERT_ in a void helper stops the helper on mismatch, so later indexing never runs past the
    // reference.
    ASSERT_EQ(song.patterns.size(), reference.patterns.size());
    for (std::size_t p = 0; p < song.patterns.size(); ++p)
        rename(song.patterns[p].id, reference.patterns[p].id);
    ASSERT_EQ(song.routingNodes.size(), reference.routingNodes.size());
    for (std::size_t n = 0; n < song.routingNodes.size(); ++n)
    {
        rename(song.routingNodes[n].id, reference.routingNodes[n].id);
        for (std::size_t e = 0; e < song.routingNodes[n].effects.size(); ++e)
            rename(song.routingNodes[n].effects[e].id, reference.routingNodes[n].effects.at(e).id);
    }
    for (std::size_t e = 0; e < song.masterEffects.size(); ++e)
        rename(song.masterEffects[e].id, reference.masterEffects.at(e).id);
    ASSERT_EQ(song.tracks.size(), reference.tracks.size());
    for (std::size_t t = 0; t < song.tracks.size(); ++t)
    {
        Track& track = song.tracks[t];
        const Track& to = reference.tracks[t];
        rename(track.id, to.id);
        renameSlot(track.instrument, to.instrument);
        ASSERT_EQ(track.midiClips.size(), to.midiClips.size());
        for (std::size_t c = 0; c < track.midiClips.size(); ++c)
        {
            rename(track.midiClips[c].id, to.midiClips[c].id);
            // Patterns were renamed earlier, so the clip's old patternId is already in the map.
            // at() throws if a clip names a pattern that was never renamed.
            track.midiClips[c].patternId = renamed.at(track.midiClips[c].patternId);
        }
        // Phrases whose region id was not renamed keep it unchanged.
        for (auto& phrase : track.phrases)
            if (renamed.contains(phrase.regionId))
                phrase.regionId = renamed.at(phrase.regionId);
    }
}

TEST_F(StarterSongTest, TwoBuildsDifferOnlyInGeneratedIdsAndBothSaveAsProjects)
{
    const Song first = starterSong();
    Song second = starterSong();
    // Generated ids differ between builds, which is why adoptGeneratedIds is needed before
    // comparing.
    EXPECT_NE(first.patterns[1].id, second.patterns[1].id);
    EXPECT_NE(first.routingNodes[0].id, second.routingNodes[0].id);
    EXPECT_NE(first.masterEffects[0].id, second.masterEffects[0].id);
    EXPECT_NO_THROW(validateProjectSerialization(first));
    EXPECT_NO_THROW(validateProjectSerialization(second));

    adoptGeneratedIds(second, first);
    // Once ids are aligned, the whole song must compare equal.
    EXPECT_TRUE(second == first);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
