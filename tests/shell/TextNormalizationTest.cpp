/*
 * Checks that normalizeNfc composes a decomposed sequence into one composed character, leaves
 * already composed text unchanged and returns an empty string for empty input.
 */
#include "shell/TextNormalization.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(TextNormalizationTest, DecomposedTextBecomesComposedAndComposedTextStays)
{
    EXPECT_EQ(normalizeNfc(juce::String::fromUTF8("e\xCC\x81")), juce::String::fromUTF8("\xC3\xA9"));
    const juce::String composed = juce::String::fromUTF8("Caf\xC3\xA9 Bass");
    EXPECT_EQ(normalizeNfc(composed), composed);
    EXPECT_EQ(normalizeNfc({}), juce::String());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
