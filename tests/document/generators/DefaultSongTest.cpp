/*
 * Checks that makeDefaultSong builds a one-track starter song from a title and project settings.
 * The settings are copied in unchanged, and the title is trimmed or replaced when it is blank. A
 * single drum track plays one empty pattern through one clip and one phrase. The song must also
 * pass validateComposition without any error findings.
 */
#include "document/generators/DefaultSong.h"

#include "document/support/InstrumentServicesDouble.h"
#include "document/support/PatternTestSongs.h"
#include "document/validation/CompositionValidation.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(DefaultSong, OneDrumTrackPlayingAnEmptyFourBarPattern)
{
    ProjectSettings settings;
    settings.tempo = 97.0;
    settings.key = 2;
    // The leading spaces and the trailing newline are trimmed, which leaves "My song".
    const auto song = makeDefaultSong("  My song\n", settings);

    EXPECT_EQ(song.title, "My song");
    EXPECT_EQ(song.settings, settings);
    EXPECT_EQ(song.tempoMode, TempoMode::fixed);
    ASSERT_EQ(song.tempos.size(), 1u);
    EXPECT_EQ(song.tempos[0].tick, 0);
    EXPECT_EQ(song.tempos[0].bpm, 97.0);
    EXPECT_EQ(song.tempos[0].curve, TempoCurve::step);
    EXPECT_FALSE(song.tempos[0].hasRamp);
    EXPECT_EQ(song.arrangementBars, 8);
    // The loop spans the pattern's four bars, 15,360 ticks, while the arrangement itself is eight
    // bars long.
    EXPECT_EQ(song.loopRange, (TimelineLoopRange { 0, 15'360 }));

    ASSERT_EQ(song.tracks.size(), 1u);
    const auto& drums = song.tracks[0];
    EXPECT_EQ(drums.id, "drum-kit");
    EXPECT_EQ(drums.name, "Drum kit");
    EXPECT_EQ(drums.role, 0);
    // Channel 9, counted from zero, is the General MIDI percussion channel.
    EXPECT_EQ(drums.midiChannel, 9);
    EXPECT_EQ(drums.program, 0);
    EXPECT_EQ(drums.gain, 0.8f);
    EXPECT_EQ(drums.sampler, tests::starterDrumKitDouble());

    ASSERT_EQ(song.patterns.size(), 1u);
    EXPECT_EQ(song.patterns[0].id, "pattern-1");
    EXPECT_EQ(song.patterns[0].name, "Drums 1");
    EXPECT_EQ(song.patterns[0].length, 15'360);
    EXPECT_TRUE(song.patterns[0].meters.empty());
    ASSERT_EQ(drums.midiClips.size(), 1u);
    EXPECT_EQ(drums.midiClips[0], test::makeClip("clip-1", "pattern-1", 0, 15'360));
    EXPECT_EQ(drums.phrases, (std::vector<Phrase> { Phrase { 0, 15'360, "Drums 1", "clip-1" } }));

    // Warnings may appear; only a finding marked as an error fails the test.
    for (const auto& finding : validateComposition(song))
        EXPECT_FALSE(finding.isError) << finding.text;
}

TEST(DefaultSong, BlankTitlesBecomeUntitled)
{
    for (const auto* title : { "", "\t \r\n", "   " })
        EXPECT_EQ(makeDefaultSong(title, {}).title, "Untitled project") << '"' << title << '"';
    EXPECT_EQ(makeDefaultSong("a b", {}).title, "a b");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
