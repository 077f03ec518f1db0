/*
 * Checks the project template table and the drum patterns it uses: seven templates looked up by
 * exact id, where only the last goes through the Loop Maker, refusals of unknown ids and
 * unsupported bar counts, and the hits templateDrumNotes returns for styles 1 to 5. The drum
 * checks count hits per pitch, require sorting by start then pitch and a fit inside four bars, and
 * then pin down the swing, the extra kicks and the trap fill.
 */
#include "document/generators/ProjectTemplates.h"
#include "document/generators/LoopMaker.h"

#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The menu commands and the song builder address templates by position.
TEST(ProjectTemplatesTest, SevenTemplatesInMenuOrderOnlyTheLastBuiltByTheLoopMaker)
{
    const auto templates = projectTemplates();
    ASSERT_EQ(templates.size(), 7u);
    const char* ids[] { "blank", "trap", "boom-bap", "lo-fi", "house", "techno", "loop-maker" };
    for (std::size_t i = 0; i < templates.size(); ++i)
    {
        EXPECT_EQ(templates[i].id, ids[i]);
        // Lookup returns a reference into the same table, not a copy.
        EXPECT_EQ(&findProjectTemplate(ids[i]), &templates[i]);
        EXPECT_EQ(templates[i].loopMaker, i == 6) << ids[i];
    }
    EXPECT_EQ(templates[3].scale, 0);
    EXPECT_EQ(templates[1].key, 5);
    EXPECT_EQ(templates[5].tempo, 130.0);
}

// This suite's song rules refuse every factory sound (std::logic_error), so an invalid_argument
// here also shows that the refusal came before any track was built.
TEST(ProjectTemplatesTest, UnknownTemplatesAndBarCountsAreRefusedBeforeAnythingIsBuilt)
{
    const std::string unknown = "Choose an available Quillvane project template.";
    const std::string badBars = "Choose a four- or eight-bar Loop Maker workspace.";
    // Ids match exactly: a capitalised or empty id is refused.
    EXPECT_EQ(tests::refusal([] { (void)findProjectTemplate("Trap"); }), unknown);
    EXPECT_EQ(tests::refusal([] { (void)findProjectTemplate(""); }), unknown);
    EXPECT_EQ(tests::refusal([] { (void)songFromTemplate("nope", true, ""); }), unknown);
    // makeLoopMakerSong takes only the lowercase id.
    EXPECT_EQ(tests::refusal([] { (void)makeLoopMakerSong("Loop-Maker", {}); }), unknown);
    // Each count misses the two accepted workspace sizes, zero and a negative count included.
    for (const auto bars : { 2, 0, 16, -4, 5 })
    {
        LoopMakerOptions options;
        options.bars = bars;
        EXPECT_EQ(tests::refusal([&] { (void)makeLoopMakerSong("loop-maker", options); }), badBars) << bars;
    }
}

// Counts how many notes sit on each pitch, so a whole pattern's makeup can be compared as one map.
std::map<std::int32_t, int> countByPitch(const std::vector<Note>& notes)
{
    std::map<std::int32_t, int> counts;
    for (const auto& note : notes)
        ++counts[note.pitch];
    return counts;
}

TEST(ProjectTemplatesTest, TemplateDrumsHoldEachStylesHitsSortedByStartThenPitch)
{
    struct Case
    {
        std::int32_t style;
        std::map<std::int32_t, int> pitches;
    };
    // Expected hits per pitch for each style; style 1 totals 10 + 6 + 64 = 80 and style 4 totals
    // 16 + 8 + 32 + 16 = 72, as checked below.
    const Case cases[] {
        { 1, { { 36, 10 }, { 38, 6 }, { 42, 64 } } },
        { 2, { { 36, 10 }, { 38, 8 }, { 42, 32 } } },
        { 3, { { 36, 10 }, { 38, 8 }, { 42, 32 } } },
        { 4, { { 36, 16 }, { 39, 8 }, { 42, 32 }, { 46, 16 } } },
        { 5, { { 36, 16 }, { 38, 8 }, { 42, 32 }, { 46, 16 } } },
    };
    for (const auto& c : cases)
    {
        const auto notes = templateDrumNotes(c.style);
        EXPECT_EQ(countByPitch(notes), c.pitches) << "style " << c.style;
        EXPECT_TRUE(std::is_sorted(notes.begin(), notes.end(),
                                   [](const Note& a, const Note& b)
                                   { return std::tie(a.start, a.pitch) < std::tie(b.start, b.pitch); }))
            << "style " << c.style;
        for (const auto& note : notes)
        {
            ASSERT_GE(note.start, 0);
            // A bar is 3,840 ticks, so four bars end at tick 15,360 and no note may run past it.
            ASSERT_LT(note.start + note.length, 15'361) << "style " << c.style;
            // Template notes come with no id, region or lock, and with neutral probability,
            // ratchet and variation values.
            EXPECT_TRUE(note.id.empty() && note.regionId.empty() && !note.locked);
            EXPECT_EQ(note.probability, 1.0f);
            EXPECT_EQ(note.ratchets, 1);
            EXPECT_EQ(note.variationSeed, 0u);
        }
    }
    EXPECT_EQ(templateDrumNotes(1).size(), 80u);
    EXPECT_EQ(templateDrumNotes(4).size(), 72u);
    // Styles 0 and 6 lie outside the five drum styles and are refused.
    EXPECT_THROW((void)templateDrumNotes(0), std::invalid_argument);
    EXPECT_THROW((void)templateDrumNotes(6), std::invalid_argument);
}

// The details that shape the groove: swung off-beat hats in boom-bap and lo-fi, the extra kicks
// of bars 2 and 4, and the trap fill in the last bar.
TEST(ProjectTemplatesTest, TemplateDrumsPlaceSwungHatsExtraKicksAndTheTrapFill)
{
    const auto boomBap = templateDrumNotes(2);
    // Collects start, length, swing offset and velocity of each hat in the first beat, ticks 0 to
    // 959.
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int32_t>> firstBeatHats;
    for (const auto& note : boomBap)
        if (note.pitch == 42 && note.start < 960)
            firstBeatHats.emplace_back(note.start, note.length, note.swingOffset, note.velocity);
    // The off-beat hat starts at 480 + 40: its start already includes the 40-tick swing offset,
    // and it plays softer than the downbeat hat.
    const decltype(firstBeatHats) expectedHats { { 0, 160, 0, 79 }, { 520, 160, 40, 64 } };
    EXPECT_EQ(firstBeatHats, expectedHats);

    std::vector<std::int64_t> lateKicks;
    for (const auto& note : boomBap)
        if (note.pitch == 36 && note.start % 3'840 == 3'360)
            lateKicks.push_back(note.start);
    EXPECT_EQ(lateKicks, (std::vector<std::int64_t> { 7'200, 14'880 }));

    std::vector<std::pair<std::int64_t, std::int32_t>> lastBarSnares;
    for (const auto& note : templateDrumNotes(1))
        if (note.pitch == 38 && note.start >= 11'520)
            lastBarSnares.emplace_back(note.start, note.velocity);
    EXPECT_EQ(lastBarSnares, (std::vector<std::pair<std::int64_t, std::int32_t>> {
                                 { 13'440, 102 }, { 14'400, 83 }, { 14'880, 89 } }));

    // Notes at one tick keep pitch order: the downbeat kick before its hat.
    const auto house = templateDrumNotes(4);
    ASSERT_GE(house.size(), 2u);
    EXPECT_EQ(std::tie(house[0].start, house[0].pitch), std::make_tuple(std::int64_t { 0 }, 36));
    EXPECT_EQ(std::tie(house[1].start, house[1].pitch), std::make_tuple(std::int64_t { 0 }, 42));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
