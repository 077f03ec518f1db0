/*
 * Checks that PluginState equality weighs each of its eight members: two default values compare
 * equal, a fully set value equals itself, and altering any single member of a copy makes it
 * differ.
 */
#include "document/model/PluginState.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(PluginState, EqualityComparesEveryMember)
{
    EXPECT_EQ(PluginState {}, PluginState {});
    const PluginState base { "id", "name", "VST3", "/a.vst3", "<PLUGIN/>", "AAAA", false, true };
    EXPECT_EQ(base, base);
    // Copies base, applies one edit and reports inequality, so each line below proves that one
    // member takes part in the comparison.
    const auto differs = [&](auto edit)
    {
        PluginState changed = base;
        edit(changed);
        return changed != base;
    };
    EXPECT_TRUE(differs([](auto& s) { s.id += "x"; }));
    EXPECT_TRUE(differs([](auto& s) { s.name += "x"; }));
    EXPECT_TRUE(differs([](auto& s) { s.format += "x"; }));
    EXPECT_TRUE(differs([](auto& s) { s.identifier += "x"; }));
    EXPECT_TRUE(differs([](auto& s) { s.description += "x"; }));
    EXPECT_TRUE(differs([](auto& s) { s.state += "x"; }));
    // The flags are flipped away from their values in base, false to true and true to false, since
    // assigning the same value would leave the copy equal.
    EXPECT_TRUE(differs([](auto& s) { s.bypassed = true; }));
    EXPECT_TRUE(differs([](auto& s) { s.instrument = false; }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
