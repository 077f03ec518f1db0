#include "platform/SecureRandom.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(SecureRandom, AlphanumericFillUsesOnlyTheAlphabetAndVaries)
{
    std::set<std::string> seen;
    std::set<char> characters;
    for (int i = 0; i < 200; ++i)
    {
        std::string name(6, '\0');
        ASSERT_TRUE(fillRandomAlphanumeric(name));
        for (const char c : name)
        {
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << int(c);
            characters.insert(c);
        }
        seen.insert(name);
    }
    // 62^6 names: 200 draws that collide, or that use only a handful of characters, mean the
    // generator is not being used.
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_GT(characters.size(), 50u);
}

TEST(SecureRandom, FillsLongBuffersCompletely)
{
    std::string text(1000, '\0');
    ASSERT_TRUE(fillRandomAlphanumeric(text));
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
