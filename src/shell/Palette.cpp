/*
 * Maps an appearance word and a palette role to a 0xRRGGBB colour, and measures WCAG contrast
 * between colours. Four role tables, light and dark each plain and with increased contrast, are
 * built at compile time. A sixteen-entry index turns the word's four low bits into one of those
 * tables. Both colour functions end in lookUp.
 */
#include "shell/Palette.h"

#include "shell/Appearance.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillvane
{
namespace
{
using Table = std::array<std::uint32_t, paletteRoleCount>;

constexpr Table lightTable { 0xECE9E2, 0xF8F6F0, 0xE5E1D8, 0xFFFDF8, 0x79736B, 0x24262A, 0x4D504F,
                             0x5A5D5B, 0xAD2940, 0xFFFCF7, 0xEFCDD4, 0xA3263D, 0x725300, 0x27633C,
                             0xA3233C, 0xE4DDE0, 0xE5DBC6, 0xEEEBE4, 0xDCD8CE, 0x5B5D5B, 0xD0CCC3,
                             0x25262A, 0x363034, 0xFFF4DF, 0xDFD0BD, 0xB3A598 };

constexpr Table darkTable { 0x151618, 0x202124, 0x292B2F, 0x303237, 0x87898E, 0xF4F0E8, 0xC7C3BB,
                            0xABA9A3, 0xB83249, 0xFFF9F2, 0x542B35, 0xF48797, 0xEDC56D, 0xA4D0AC,
                            0xF58A98, 0x30272D, 0x383123, 0x3B3E43, 0x202226, 0xA8A9A9, 0x393B40,
                            0x111315, 0x272326, 0xFFF4DF, 0xCBBFAF, 0x8F8178 };

struct Override
{
    PaletteRole role;
    std::uint32_t light;
    std::uint32_t dark;
};

// Increased contrast strengthens outlines, secondary and disabled text and the display captions.
constexpr std::array<Override, 7> increasedContrast { {
    { 4, 0x5C5550, 0xB8B1BA },
    { 6, 0x383230, 0xE7E1D8 },
    { 7, 0x48413C, 0xD5CEC5 },
    { 19, 0x484B49, 0xBBBDBD },
    { 20, 0x5C5550, 0xB8B1BA },
    { 24, 0xF0E5D4, 0xF0E5D4 },
    { 25, 0xE7D9C5, 0xE7D9C5 },
} };

// Takes the table by value and returns that copy with the seven override roles replaced; light
// picks each override's light or dark value.
constexpr Table withIncreasedContrast(Table table, bool light)
{
    for (const Override& entry : increasedContrast)
        table[static_cast<std::size_t>(entry.role)] = light ? entry.light : entry.dark;
    return table;
}

// Indexed by (dark ? 1 : 0) + (increased contrast ? 2 : 0).
constexpr std::array<Table, 4> tables { lightTable, darkTable, withIncreasedContrast(lightTable, true),
                                        withIncreasedContrast(darkTable, false) };

// The table for the four low bits of the word (mode, system dark, increased contrast), looked up
// rather than worked out, so that a palette read is one load and two indexed reads.
constexpr std::array<std::uint8_t, 16> tableForLowBits = []
{
    std::array<std::uint8_t, 16> result {};
    // Example: bits for which isLight is false, with the increased-contrast bit set, give 1 + 2 =
    // 3, the dark table with overrides.
    for (std::uint64_t bits = 0; bits < 16; ++bits)
        result[bits] =
            static_cast<std::uint8_t>((AppearanceState::isLight(bits) ? 0 : 1) +
                                      ((bits & AppearanceState::increasedContrastBit) != 0 ? 2 : 0));
    return result;
}();

double linearChannel(std::uint32_t value) noexcept
{
    // Only the low byte counts, so callers pass rgb shifted right and the higher channels fall
    // away.
    const double c = static_cast<double>(value & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::uint32_t lookUp(std::uint64_t appearanceWord, PaletteRole role) noexcept
{
    // A negative role turns into a large unsigned value, so it fails the bound check below and
    // answers role 5, like a role past 25.
    const auto index = static_cast<std::size_t>(static_cast<unsigned>(role));
    const Table& table = tables[tableForLowBits[appearanceWord & 0xF]];
    return index < table.size() ? table[index] : table[palette::text];
}
} // namespace

std::uint32_t paletteColourFor(std::uint64_t appearanceWord, PaletteRole role) noexcept
{
    return lookUp(appearanceWord, role);
}

std::uint32_t paletteColour(PaletteRole role) noexcept
{
    return lookUp(processAppearance().word(), role);
}

double relativeLuminance(std::uint32_t rgb) noexcept
{
    return 0.2126 * linearChannel(rgb >> 16) + 0.7152 * linearChannel(rgb >> 8) + 0.0722 * linearChannel(rgb);
}

double contrastRatio(std::uint32_t first, std::uint32_t second) noexcept
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    // Max over min makes argument order irrelevant, and the 0.05 keeps the denominator above zero:
    // black against white gives 1.05 / 0.05 = 21, and any colour against itself gives 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace quillvane
