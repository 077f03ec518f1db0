/*
 * Checks that randomUuidText gives two different 36-character lowercase hex strings, with hyphens
 * at positions 8, 13, 18 and 23 and version and variant digits in place.
 */
#include "platform/RandomUuid.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(RandomUuidText, IsARandomVersionFourUuid)
{
    const std::string a = platform::randomUuidText();
    const std::string b = platform::randomUuidText();
    EXPECT_NE(a, b);
    for (const auto& text : { a, b })
    {
        ASSERT_EQ(text.size(), 36u);
        for (std::size_t i = 0; i < text.size(); ++i)
            if (i == 8 || i == 13 || i == 18 || i == 23)
                EXPECT_EQ(text[i], '-');
            else
                EXPECT_NE(std::string("0123456789abcdef").find(text[i]), std::string::npos) << text;
        // Position 14 holds the version digit. Position 19 holds the variant digit, whose top two
        // bits 10 allow only 8, 9, a or b.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
