/*
 * Tests selectedMidiRegionItems, which turns the regions a bounce plan selects into, for each
 * track, the sets of note and controller indices those regions cover. It refuses regions or tracks
 * that no longer exist.
 */
#include "delivery/bounce/MidiRegionItems.h"

#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/SourceLocalFixtures.h"
#include "document/patterns/PatternExpansion.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::barTicks;
using tests::failure;

// "lead" places "p" twice (clips "c" at bar 4 and "d" at bar 8): two regions of two notes each.
MidiBouncePlan regionPlan(std::vector<ClipRef> regions)
{
    auto song = tests::placementSong();
    auto second = test::makeClip("d", "p", 8 * barTicks, barTicks);
    song.tracks[0].midiClips.push_back(second);
    // Clearing the track's own controllers leaves only the pattern's one event, so each placement
    // adds exactly one controller: index 0 from c, 1 from d.
    song.tracks[0].controllers = {};
    song.patterns[0].controllers = { test::controllerEvent(10, 1, 64) };
    // Expansion runs before the song is shared with the plan, so the indices refer to the expanded
    // items.
    expandPatternPlacements(song);
    MidiBouncePlan plan;
    plan.song = std::make_shared<const Song>(song);
    plan.midiRegions = std::move(regions);
    return plan;
}

TEST(SelectedMidiRegionItems, GathersEachTracksSelectedIndicesOnce)
{
    // Repeating c adds nothing, because indices gather in sets keyed by track.
    const auto both =
        selectedMidiRegionItems(regionPlan({ { "lead", "c" }, { "lead", "d" }, { "lead", "c" } }));
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both.at("lead").notes, (std::set<std::uint64_t> { 0, 1, 2, 3 }));
    EXPECT_EQ(both.at("lead").controllers, (std::set<std::uint64_t> { 0, 1 }));

    const auto repeated = selectedMidiRegionItems(regionPlan({ { "lead", "d" }, { "lead", "d" } }));
    ASSERT_EQ(repeated.size(), 1u);
    // d alone covers the second placement's notes, 2 and 3, and its controller, 1.
    EXPECT_EQ(repeated.at("lead").notes, (std::set<std::uint64_t> { 2, 3 }));
    EXPECT_EQ(repeated.at("lead").controllers, (std::set<std::uint64_t> { 1 }));

    EXPECT_TRUE(selectedMidiRegionItems(regionPlan({})).empty());
}

TEST(SelectedMidiRegionItems, RefusesRegionsAndTracksThatAreGone)
{
    // One missing clip refuses the whole selection, even with a valid region before it.
    EXPECT_EQ(failure(
                  [] {
                      (void)selectedMidiRegionItems(regionPlan({ { "lead", "c" }, { "lead", "gone" } }));
                  }),
              "A selected MIDI region no longer exists.");
    EXPECT_EQ(failure(
                  [] {
                      (void)selectedMidiRegionItems(regionPlan({ { "other", "c" } }));
                  }),
              "A selected bounce track no longer exists.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
