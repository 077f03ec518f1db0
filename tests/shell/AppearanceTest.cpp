/*
 * Checks the appearance word's rules: a fresh word is 4 and dark, `initialise` takes effect only
 * once and only if no setter ran first, and each setter returns whether it changed the word, with
 * every change adding one generation. Modes outside light and system are stored as dark, and mode
 * names parse only on an exact match. The process-wide word is checked in a separate child run,
 * and the `AppearanceState` tests use their own instances.
 */
#include "shell/Appearance.h"
#include "shell/Palette.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The process word as a fresh program sees it: dark and uninitialised, then set up once. Other
// tests of this program change the word, so the check runs in a new copy of the program.
[[noreturn]] void checkFreshProcessWordThenExit()
{
    // Printing to stderr and exiting with 1 makes `EXPECT_EXIT` fail on both the exit code and the
    // missing success message.
    const auto fail = [](const char* what)
    {
        std::fprintf(stderr, "fresh process word: %s\n", what);
        std::exit(1);
    };
    // Before any call the raw process word is 4, like a fresh `AppearanceState`, and palette role
    // 0 is the dark background.
    if (processAppearance().word() != 4)
        fail("does not start at 4");
    if (paletteColour(0) != 0x151618 || appearanceMode() != appearanceDark || appearanceGeneration() != 0)
        fail("does not start dark at generation 0");
    if (desktopOwnsAppearance())
        fail("starts owned by the desktop");
    // The first initialisation returns true. The second returns false and leaves 0x32 in place,
    // even with every argument different.
    if (!initialiseAppearance(appearanceSystem, false, false) || processAppearance().word() != 0x32)
        fail("first initialisation did not set 0x32");
    if (paletteColour(0) != 0xECE9E2)
        fail("system mode without system dark is not light");
    if (initialiseAppearance(appearanceDark, true, true) || processAppearance().word() != 0x32)
        fail("second initialisation changed the word");
    // Setting the mode that is already stored returns false and does not bump the generation;
    // initialisation itself counted as generation 1.
    if (setAppearanceMode(appearanceSystem) || appearanceGeneration() != 1)
        fail("setting the current mode changed the word");
    if (!setAppearanceMode(appearanceDark) || appearanceGeneration() != 2 || paletteColour(0) != 0x151618)
        fail("setting dark did not change the word once");
    claimDesktopAppearance();
    if (!desktopOwnsAppearance())
        fail("the claim did not stick");
    std::fprintf(stderr, "fresh process word as expected\n");
    // `EXPECT_EXIT` matches this message against the child's stderr, so it must match the regex in
    // the test below.
    std::exit(0);
}

TEST(AppearanceDeathTest, ProcessWordStartsDarkAndIsInitialisedOnce)
{
    // The threadsafe style re-runs the binary for this test alone instead of forking, so the
    // child's word is not left changed by tests that ran earlier.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkFreshProcessWordThenExit(), testing::ExitedWithCode(0),
                "fresh process word as expected");
}

TEST(AppearanceState, InitialisationSetsTheWholeWordOnlyOnce)
{
    AppearanceState state;
    EXPECT_EQ(state.word(), 4u);
    EXPECT_TRUE(state.initialise(appearanceLight, true, true));
    // A successful initialisation writes mode and both system flags at once and adds one
    // generation step.
    EXPECT_EQ(state.word(), 0x1Du | AppearanceState::generationStep);
    EXPECT_FALSE(state.initialise(appearanceDark, false, false));
    EXPECT_EQ(state.word(), 0x3Du);
}

TEST(AppearanceState, ASetterBeforeInitialisationWins)
{
    AppearanceState byMode;
    // A setter before initialisation counts as a change, at generation 1, and makes the later
    // `initialise` refuse, so the mode set first is kept.
    EXPECT_TRUE(byMode.setMode(appearanceLight));
    EXPECT_FALSE(byMode.initialise(appearanceDark, false, false));
    EXPECT_EQ(AppearanceState::modeOf(byMode.word()), appearanceLight);
    EXPECT_EQ(AppearanceState::generationOf(byMode.word()), 1u);

    AppearanceState bySystem;
    EXPECT_TRUE(bySystem.setSystem(false, true));
    EXPECT_FALSE(bySystem.initialise(appearanceLight, true, false));
    EXPECT_EQ(bySystem.word(), 0x18u | AppearanceState::generationStep);
}

TEST(AppearanceState, SettersChangeOnlyTheirBitsAndCountEveryChange)
{
    AppearanceState state;
    ASSERT_TRUE(state.initialise(appearanceLight, false, false));
    // `setSystem` touches only the system bits, so the light mode survives it.
    EXPECT_TRUE(state.setSystem(true, true));
    EXPECT_EQ(AppearanceState::modeOf(state.word()), appearanceLight);
    EXPECT_TRUE(state.setMode(appearanceSystem));
    EXPECT_NE(state.word() & AppearanceState::increasedContrastBit, 0u);
    EXPECT_NE(state.word() & AppearanceState::systemDarkBit, 0u);
    // Repeating the same values reports no change; generation 3 is the initialisation plus the two
    // real changes.
    EXPECT_FALSE(state.setSystem(true, true));
    EXPECT_FALSE(state.setMode(appearanceSystem));
    EXPECT_EQ(AppearanceState::generationOf(state.word()), 3u);
}

// Modes other than light and system are stored as dark: a 5 must not turn on the system-dark bit,
// and 3 is never written.
TEST(AppearanceState, StrayModesAreStoredAsDark)
{
    for (const int mode : { 3, 4, 5, -1, 1000 })
    {
        AppearanceState state;
        ASSERT_TRUE(state.initialise(appearanceLight, false, false));
        // Each stray value is a change away from light because it is stored as dark. A low nibble
        // of 0 shows that no stray bit leaked in.
        EXPECT_TRUE(state.setMode(mode)) << mode;
        EXPECT_EQ(state.word() & 0xF, 0u) << mode;
    }
    AppearanceState initialised;
    // `initialise` maps an out-of-range mode to dark in the same way.
    ASSERT_TRUE(initialised.initialise(7, false, false));
    EXPECT_EQ(initialised.word() & 0xF, 0u);
}

TEST(AppearanceState, SystemModeFollowsTheSystemDarkBit)
{
    AppearanceState state;
    ASSERT_TRUE(state.initialise(appearanceSystem, true, false));
    // In system mode, lightness and palette role 0 come from the system-dark bit alone.
    EXPECT_FALSE(AppearanceState::isLight(state.word()));
    EXPECT_EQ(paletteColourFor(state.word(), 0), 0x151618u);
    ASSERT_TRUE(state.setSystem(false, false));
    EXPECT_TRUE(AppearanceState::isLight(state.word()));
    EXPECT_EQ(paletteColourFor(state.word(), 0), 0xECE9E2u);
    // Mode 3 never comes from a writer, but a word holding it reads as dark.
    EXPECT_FALSE(AppearanceState::isLight(3));
}

TEST(AppearanceModeNames, RoundTripExactlyAndEverythingElseIsDark)
{
    EXPECT_STREQ(appearanceModeName(appearanceLight), "light");
    EXPECT_STREQ(appearanceModeName(appearanceSystem), "system");
    EXPECT_STREQ(appearanceModeName(appearanceDark), "dark");
    EXPECT_STREQ(appearanceModeName(3), "dark");
    EXPECT_STREQ(appearanceModeName(-1), "dark");

    // Parsing is exact and case-sensitive: any variation in case or whitespace, or an empty
    // string, falls back to 0, which is dark.
    EXPECT_EQ(parseAppearanceMode("light"), 1);
    EXPECT_EQ(parseAppearanceMode("system"), 2);
    EXPECT_EQ(parseAppearanceMode("dark"), 0);
    for (const char* other : { "Light", "LIGHT", " light", "System", "", "light " })
        EXPECT_EQ(parseAppearanceMode(other), 0) << '"' << other << '"';
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
