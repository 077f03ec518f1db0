// A factory-sound row follows the preview that plays, the favourites and the editing gate.

#include "workspace/panels/browser/PresetRowTexts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The first field is the id that the tests pass as the playing key and put in the favourites. The
// name and "Synth" are the parts that appear in the expected texts, as in the tooltip "Neon Lead |
// Synth".
const FactoryPreset neonLead { "polysynth-7", "Neon Lead", "Synth", "polysynth", true };

// fromUTF8 decodes the multibyte literals below as UTF-8. The plain const char* constructor of
// juce::String is meant for ASCII text.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

TEST(PresetRowTextsTest, ThePlayingRowOffersStopAndEveryOtherRowOffersPreview)
{
    // The arguments are the preset, the key of the preview now playing, the favourite ids, and a
    // flag that comes back as buttonsEnabled. Here the key equals the preset id, so this is the
    // playing row.
    const PresetRowTexts playing = presetRowTexts(neonLead, "polysynth-7", {}, true);
    EXPECT_EQ(playing.previewText, utf8("\xe2\x96\xa0 Neon Lead"));
    EXPECT_EQ(playing.previewName, "Stop preview: Neon Lead");
    EXPECT_EQ(playing.previewTooltip, "Neon Lead | Synth. Click to preview; click again to stop.");
    EXPECT_EQ(playing.loadName, "Load Neon Lead");
    EXPECT_EQ(playing.loadTooltip, "Load Neon Lead into the selected destination");

    // None of these equals "polysynth-7": one is another id, one is a file key that only contains
    // it, and one is empty. So the match must be on the whole key.
    for (const std::string key : { "polysynth-1", "file:/music/polysynth-7.wav", "" })
    {
        SCOPED_TRACE(key);
        const PresetRowTexts other = presetRowTexts(neonLead, key, {}, true);
        EXPECT_EQ(other.previewText, utf8("\xe2\x96\xb6 Neon Lead"));
        EXPECT_EQ(other.previewName, "Preview: Neon Lead");
    }
}

TEST(PresetRowTextsTest, TheStarFollowsTheFavouritesAndAJobDisablesOnlyPreviewAndLoad)
{
    // The last argument is false, yet the star and favourite texts are still filled in. Only
    // buttonsEnabled follows that flag.
    const PresetRowTexts favourite = presetRowTexts(neonLead, "", { "polysynth-7" }, false);
    EXPECT_TRUE(favourite.favourite);
    EXPECT_EQ(favourite.favouriteText, utf8("\xe2\x98\x85"));
    EXPECT_EQ(favourite.favouriteTooltip, "Remove Neon Lead from favorites");
    EXPECT_EQ(favourite.favouriteName, "Favorite: Neon Lead");
    EXPECT_FALSE(favourite.buttonsEnabled);

    const PresetRowTexts plain = presetRowTexts(neonLead, "", { "polysynth-1" }, true);
    EXPECT_FALSE(plain.favourite);
    EXPECT_EQ(plain.favouriteText, utf8("\xe2\x98\x86"));
    EXPECT_EQ(plain.favouriteTooltip, "Save Neon Lead to favorites");
    EXPECT_TRUE(plain.buttonsEnabled);
}

TEST(PresetRowTextsTest, ToggleAddsAnAbsentIdAndRemovesAPresentOne)
{
    // toggledFavourites returns a new set and leaves `some` unchanged, so both calls start from
    // the same one-element set.
    const std::set<std::string> some { "drumsynth-1" };
    EXPECT_EQ(toggledFavourites(some, "polysynth-7"),
              (std::set<std::string> { "drumsynth-1", "polysynth-7" }));
    EXPECT_EQ(toggledFavourites(some, "drumsynth-1"), std::set<std::string> {});
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
