#include "document/generators/ProjectTemplates.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace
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
        EXPECT_EQ(templates[i].loopMaker, i == 6) << ids[i];
    }
    EXPECT_EQ(templates[3].scale, 0);
    EXPECT_EQ(templates[1].key, 5);
    EXPECT_EQ(templates[5].tempo, 130.0);
}

} // namespace
} // namespace quillvane
