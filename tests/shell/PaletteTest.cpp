/*
 * Checks the colour palette in four parts. The four appearance tables are read by role through
 * paletteColourFor with an explicit appearance word, and paletteColour reads the process-wide
 * appearance that the test helpers set. Also covered are the WCAG luminance and contrast measures,
 * and legibleTextColour, which keeps a preferred text colour or falls back to role 5, role 9,
 * black or white. The shared desktop colours are checked to be single objects that two names
 * reach.
 */
#include "shell/Palette.h"

#include "ThemeTesting.h"
#include "shell/Appearance.h"
#include "shell/PaletteColours.h"
#include "support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <array>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Appearance words for the four tables (initialised, generation 1).
constexpr std::uint64_t lightWord = 0x31;
constexpr std::uint64_t darkWord = 0x30;
constexpr std::uint64_t lightContrastWord = 0x39;
constexpr std::uint64_t darkContrastWord = 0x38;

// One role's expected colour in each of the four tables, in the same order as the appearance words
// above.
struct RoleValues
{
    int role;
    std::uint32_t light;
    std::uint32_t dark;
    std::uint32_t lightContrast;
    std::uint32_t darkContrast;
};

TEST(Palette, FourTablesHoldTheirValues)
{
    // Every role that increased contrast replaces, and a sample of those it keeps.
    const RoleValues cases[] = {
        { 0, 0xECE9E2, 0x151618, 0xECE9E2, 0x151618 },  { 3, 0xFFFDF8, 0x303237, 0xFFFDF8, 0x303237 },
        { 4, 0x79736B, 0x87898E, 0x5C5550, 0xB8B1BA },  { 5, 0x24262A, 0xF4F0E8, 0x24262A, 0xF4F0E8 },
        { 6, 0x4D504F, 0xC7C3BB, 0x383230, 0xE7E1D8 },  { 7, 0x5A5D5B, 0xABA9A3, 0x48413C, 0xD5CEC5 },
        { 8, 0xAD2940, 0xB83249, 0xAD2940, 0xB83249 },  { 11, 0xA3263D, 0xF48797, 0xA3263D, 0xF48797 },
        { 15, 0xE4DDE0, 0x30272D, 0xE4DDE0, 0x30272D }, { 16, 0xE5DBC6, 0x383123, 0xE5DBC6, 0x383123 },
        { 19, 0x5B5D5B, 0xA8A9A9, 0x484B49, 0xBBBDBD }, { 20, 0xD0CCC3, 0x393B40, 0x5C5550, 0xB8B1BA },
        { 21, 0x25262A, 0x111315, 0x25262A, 0x111315 }, { 23, 0xFFF4DF, 0xFFF4DF, 0xFFF4DF, 0xFFF4DF },
        { 24, 0xDFD0BD, 0xCBBFAF, 0xF0E5D4, 0xF0E5D4 }, { 25, 0xB3A598, 0x8F8178, 0xE7D9C5, 0xE7D9C5 },
    };
    // Each case reads one role under all four words, so a value swapped between tables fails with
    // its role named.
    for (const RoleValues& c : cases)
    {
        EXPECT_EQ(paletteColourFor(lightWord, c.role), c.light) << "role " << c.role;
        EXPECT_EQ(paletteColourFor(darkWord, c.role), c.dark) << "role " << c.role;
        EXPECT_EQ(paletteColourFor(lightContrastWord, c.role), c.lightContrast) << "role " << c.role;
        EXPECT_EQ(paletteColourFor(darkContrastWord, c.role), c.darkContrast) << "role " << c.role;
    }
}

TEST(Palette, ContrastChangesOnlyItsSevenRoles)
{
    for (int role = 0; role < paletteRoleCount; ++role)
    {
        // Exactly these seven roles differ between a base table and its contrast table. Every
        // other role below paletteRoleCount must be equal in both, and this is checked for light
        // and dark alike.
        const bool replaced =
            role == 4 || role == 6 || role == 7 || role == 19 || role == 20 || role == 24 || role == 25;
        EXPECT_EQ(paletteColourFor(lightWord, role) != paletteColourFor(lightContrastWord, role), replaced)
            << role;
        EXPECT_EQ(paletteColourFor(darkWord, role) != paletteColourFor(darkContrastWord, role), replaced)
            << role;
    }
}

TEST(Palette, RolesOutsideTheTableReadAsText)
{
    // -2147483647 - 1 is the lowest int, written this way because 2147483648 does not fit in an
    // int. With -1, 26, 27 and 1000 it covers both sides of the table, and each value reads as
    // role 5: 0x24262A in light and 0xF4F0E8 in dark contrast.
    for (const int role : { -1, 26, 27, 1000, -2147483647 - 1 })
    {
        EXPECT_EQ(paletteColourFor(lightWord, role), 0x24262Au) << role;
        EXPECT_EQ(paletteColourFor(darkContrastWord, role), 0xF4F0E8u) << role;
    }
}

TEST(Palette, ProcessLookupFollowsTheWordAndAllocatesNothing)
{
    // paletteColour takes no appearance word, so it reads the appearance that useAppearance sets.
    tests::useAppearance(appearanceLight);
    std::uint32_t sum = 0;
    {
        const tests::AllocationCounter counter;
        // Runs from -1 to paletteRoleCount inclusive, so both out-of-range ends go through the
        // fallback as well as every table role.
        for (int role = -1; role <= paletteRoleCount; ++role)
            sum += paletteColour(role);
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(counter.deletes(), 0u);
    }
    // A non-zero sum shows that the counted loop really called the lookups and got colours back.
    EXPECT_NE(sum, 0u);
    EXPECT_EQ(paletteColour(0), 0xECE9E2u);
    // The second argument turns on increased contrast, so role 4 now reads 0xB8B1BA, the
    // dark-contrast value in the first table.
    tests::useAppearance(appearanceDark, true);
    EXPECT_EQ(paletteColour(4), 0xB8B1BAu);
}

TEST(Contrast, MatchesTheWcagMeasure)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) whichever argument is lighter, so white 1.0
    // and black 0.0 give 1.05 / 0.05 = 21.
    EXPECT_DOUBLE_EQ(contrastRatio(0x000000, 0xFFFFFF), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(0xFFFFFF, 0x000000), 21.0);
    for (const std::uint32_t colour : { 0x000000u, 0x808080u, 0xAD2940u, 0xFFFFFFu })
        EXPECT_DOUBLE_EQ(contrastRatio(colour, colour), 1.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(0xFFFFFF), 1.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(0x000000), 0.0);
    // For mid grey, 128/255 = 0.502 is linearised as ((0.502 + 0.055) / 1.055)^2.4 = 0.2159. All
    // three channels are equal, so the weighted sum gives the same value.
    EXPECT_NEAR(relativeLuminance(0x808080), 0.2158605, 1e-6);
    // Alpha and other high bits play no part.
    EXPECT_DOUBLE_EQ(relativeLuminance(0xFF336699), relativeLuminance(0x336699));
    EXPECT_NEAR(contrastRatio(0xFFFCF7, 0xAD2940), 6.48, 0.01);
}

// One call of legibleTextColour under the given appearance mode, with ARGB inputs and the exact
// ARGB value expected back.
struct LegibleCase
{
    int mode;
    std::uint32_t preferred;
    std::uint32_t background;
    std::uint32_t expected;
};

TEST(LegibleText, KeepsReadableColoursAndOtherwiseFallsBack)
{
    // On 0x808080 (luminance 0.2159), black gives 0.2659 / 0.05 = 5.3 and white gives 1.05 /
    // 0.2659 = 3.9, which is why the mid-grey case ends in black.
    const LegibleCase cases[] = {
        // Unreadable on itself: role 5 of light reads well on the light surface.
        { appearanceLight, 0xFFFFFDF8, 0xFFFFFDF8, 0xFF24262A },
        // Mid grey: neither role 5 nor role 9 reaches 4.5, black contrasts more than white.
        { appearanceLight, 0xFF808080, 0xFF808080, 0xFF000000 },
        // Text on the accent is readable (6.48) and kept.
        { appearanceLight, 0xFFFFFCF7, 0xFFAD2940, 0xFFFFFCF7 },
        // Dark's text roles are both light: on near-white neither works, so black.
        { appearanceDark, 0xFFFFFDF8, 0xFFFFFDF8, 0xFF000000 },
        // Dark on the dark accent: role 9 is the better of the two and is readable.
        { appearanceDark, 0xFF202124, 0xFFB83249, 0xFFFFF9F2 },
    };
    for (const LegibleCase& c : cases)
    {
        // The fallback roles are read from the process appearance, so each case sets its mode
        // before the call.
        tests::useAppearance(c.mode);
        EXPECT_EQ(legibleTextColour(juce::Colour(c.preferred), juce::Colour(c.background)).getARGB(),
                  c.expected)
            << std::hex << c.preferred << " on " << c.background;
    }
}

TEST(LegibleText, KeepsThePreferredAlphaAndIgnoresTheBackgroundAlpha)
{
    tests::useAppearance(appearanceLight);
    // Black at alpha 0x80 on transparent white: contrast ignores alpha, so black is kept at 21.
    // The result keeps its own alpha of 0x80 rather than taking the background's zero.
    EXPECT_EQ(legibleTextColour(juce::Colour(0x80000000u), juce::Colour(0x00FFFFFFu)).getARGB(), 0x80000000u);
}

TEST(SharedColours, StartWithTheirFixedValuesUnderBothNames)
{
    EXPECT_EQ(paletteBackgroundColour.getARGB(), 0xFF191919u);
    EXPECT_EQ(palettePanelColour.getARGB(), 0xFF242426u);
    EXPECT_EQ(paletteTextColour.getARGB(), 0xFFE5E3DFu);
    EXPECT_EQ(paletteAccentColour.getARGB(), 0xFFB73B52u);
    EXPECT_EQ(paletteSubtleLineColour.getARGB(), 0xFF3D3B3Eu);

    // Equal addresses show the desktop names refer to the very objects the palette names do, so a
    // change made through either name shows under both.
    EXPECT_EQ(&desktop::desktopWindowBackground, &paletteBackgroundColour);
    EXPECT_EQ(&desktop::desktopPanelBackground, &palettePanelColour);
    EXPECT_EQ(&desktop::desktopTextColour, &paletteTextColour);
    EXPECT_EQ(&desktop::desktopAccentColour, &paletteAccentColour);
    EXPECT_EQ(&desktop::desktopSubtleOutline, &paletteSubtleLineColour);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
