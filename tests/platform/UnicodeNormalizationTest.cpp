/*
 * Checks normalizeNfc against a table of inputs and expected outputs. Decomposed sequences
 * compose, while composed text, ASCII and empty text pass through. Input that is not valid UTF-8
 * comes back byte for byte.
 */
#include "platform/UnicodeNormalization.h"

#include <gtest/gtest.h>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(UnicodeNormalizationTest, ComposesAndKeepsWhatItCannotRead)
{
    struct Case
    {
        std::string text;
        std::string composed;
    };
    const Case cases[] {
        { "e\xCC\x81", "\xC3\xA9" },
        { "Cafe\xCC\x81 Noir", "Caf\xC3\xA9 Noir" },
        { "\xC3\xA9", "\xC3\xA9" },
        { "A\xCC\x8A\xCC\x81", "\xC7\xBA" }, // A, ring above, acute: one composed letter
        { "", "" },
        { "plain", "plain" },
        { "bad \xC3\x28 text e\xCC\x81", "bad \xC3\x28 text e\xCC\x81" },
        { "cut \xE2\x82", "cut \xE2\x82" },
    };
    // The input is streamed on failure to name the failing row.
    for (const auto& c : cases)
        EXPECT_EQ(normalizeNfc(c.text), c.composed) << c.text;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
