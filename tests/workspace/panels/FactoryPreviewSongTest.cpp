// The phrase a factory sound is auditioned with: which sound plays it, on which pitches, in the
// project's key and tempo.

#include "workspace/panels/browser/FactoryPreviewSong.h"

#include "support/InstalledSongRulesScope.h"
#include "support/Refusal.h"

#include "document/model/Song.h"
#include "instruments/BuiltinSoundStates.h"
#include "instruments/FactorySoundStates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

struct PhraseNote
{
    std::int64_t start;
    std::int32_t pitch;

    bool operator==(const PhraseNote&) const = default;
};

// Reads only the first track, so a preview that lost its single track throws from at() rather than
// comparing empty phrases.
std::vector<PhraseNote> phraseOf(const Song& song)
{
    std::vector<PhraseNote> phrase;
    for (const Note& note : song.tracks.at(0).notes)
        phrase.push_back({ note.start, note.pitch });
    return phrase;
}

// Three tracks and a named style let the tests prove the preview keeps one track of its own while
// the style and tempo pass through.
Song projectIn(std::int32_t key, double bpm)
{
    Song song;
    song.settings.key = key;
    song.settings.tempo = bpm;
    song.settings.style = "Project style";
    song.tempos = { TempoPoint { 0, bpm } };
    song.tracks.resize(3);
    return song;
}

TEST(FactoryPreviewSongTest, EachKindOfSoundPlaysItsPhraseInTheProjectsKey)
{
    tests::InstalledSongRulesScope rules;
    struct Case
    {
        const char* preset;
        std::int32_t key;
        std::vector<PhraseNote> phrase;
        std::int32_t role;
        std::int32_t channel;
    };
    // Pitches follow the key: polysynth-7 in key 9 gives 57, 64, 69, exactly 9 above fmkeys-1's
    // 48, 55, 60 in key 0. The two drum presets play the same four hits on channel 9 in key 5, so
    // drums are not transposed.
    const Case cases[] = {
        { "polysynth-7", 9, { { 0, 57 }, { 0, 64 }, { 3'840, 69 } }, 5, 0 },
        { "fmkeys-1", 0, { { 0, 48 }, { 0, 55 }, { 3'840, 60 } }, 4, 0 },
        { "drumsynth-1", 5, { { 0, 36 }, { 960, 38 }, { 1'920, 42 }, { 2'880, 46 } }, 0, 9 },
        { "aisynth-2", 5, { { 0, 36 }, { 960, 38 }, { 1'920, 42 }, { 2'880, 46 } }, 0, 9 },
        { "808-1", 0, { { 0, 24 }, { 3'840, 31 } }, 3, 0 },
        { "aisynth-4", 2, { { 0, 26 }, { 3'840, 33 } }, 3, 0 },
        { "aisynth-7", 2, { { 0, 50 }, { 0, 57 }, { 3'840, 62 } }, 5, 0 },
        { "reverb-1", 11, { { 0, 59 }, { 1'920, 66 }, { 3'840, 71 } }, 5, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.preset);
        // All cases use 90 BPM, so the single tempo point checked below must come from the project
        // rather than from the preset.
        const Song preview = factoryPreviewSong(projectIn(c.key, 90.0), c.preset);
        ASSERT_EQ(preview.tracks.size(), 1u);
        const Track& track = preview.tracks[0];
        EXPECT_EQ(track.id, "beat-factory-preview");
        EXPECT_EQ(phraseOf(preview), c.phrase);
        EXPECT_EQ(track.role, c.role);
        EXPECT_EQ(track.midiChannel, c.channel);
        EXPECT_FLOAT_EQ(track.gain, 0.55f);
        EXPECT_EQ(preview.title, "Factory sound preview");
        EXPECT_EQ(preview.arrangementBars, 2);
        ASSERT_EQ(preview.tempos.size(), 1u);
        EXPECT_EQ(preview.tempos[0].bpm, 90.0);
        EXPECT_EQ(preview.settings.style, "Project style");
    }
}

// A bass preset is played by a sampler with no instrument. An effect preset is heard on a fixed
// polysynth-4 instrument with the preset as its only effect.
TEST(FactoryPreviewSongTest, TheSoundSourceFollowsThePresetsKind)
{
    tests::InstalledSongRulesScope rules;
    const Song project = projectIn(0, 120.0);

    const Song bass = factoryPreviewSong(project, "808-1");
    EXPECT_TRUE(bass.tracks[0].sampler.has_value());
    EXPECT_FALSE(bass.tracks[0].instrument.has_value());

    const Song lead = factoryPreviewSong(project, "polysynth-7");
    ASSERT_TRUE(lead.tracks[0].instrument.has_value());
    EXPECT_EQ(lead.tracks[0].instrument->description, builtinPresetPluginState("polysynth-7").description);
    EXPECT_TRUE(lead.tracks[0].effects.empty());
    EXPECT_EQ(lead.tracks[0].name, "Neon Lead");

    const Song effect = factoryPreviewSong(project, "reverb-1");
    ASSERT_TRUE(effect.tracks[0].instrument.has_value());
    EXPECT_EQ(effect.tracks[0].instrument->description,
              makeBuiltinInstrumentState("polysynth", "polysynth-4").description);
    ASSERT_EQ(effect.tracks[0].effects.size(), 1u);
    EXPECT_EQ(effect.tracks[0].effects[0].description, builtinPresetPluginState("reverb-1").description);
}

TEST(FactoryPreviewSongTest, AnUnknownPresetIsRefusedByTheCatalogue)
{
    tests::InstalledSongRulesScope rules;
    // The refusal text comes from the preset catalogue, so factoryPreviewSong passes it on
    // unchanged.
    EXPECT_EQ(tests::failure([] { (void)factoryPreviewSong(projectIn(0, 120.0), "polysynth-99"); }),
              "Unknown Quillvane factory preset.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
