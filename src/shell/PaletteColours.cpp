/*
 * Bridges palette roles to JUCE colours. legibleTextColour picks readable text against a
 * background by WCAG contrast, trying the preferred colour, then palette roles 5 and 9, then black
 * or white. The file also defines the five shared paint colours with their start values.
 */
#include "shell/PaletteColours.h"

namespace quillvane
{
namespace
{
constexpr double legibleContrast = 4.5;

std::uint32_t rgbOf(juce::Colour colour) noexcept
{
    return colour.getARGB() & 0xFFFFFFu;
}
} // namespace

juce::Colour paletteBackgroundColour { 0xFF191919u };
juce::Colour palettePanelColour { 0xFF242426u };
juce::Colour paletteTextColour { 0xFFE5E3DFu };
juce::Colour paletteAccentColour { 0xFFB73B52u };
juce::Colour paletteSubtleLineColour { 0xFF3D3B3Eu };

juce::Colour opaquePaletteColour(PaletteRole role)
{
    return juce::Colour(0xFF000000u | paletteColour(role));
}

juce::Colour legibleTextColour(juce::Colour preferred, juce::Colour background)
{
    const std::uint32_t behind = rgbOf(background);
    if (contrastRatio(rgbOf(preferred), behind) >= legibleContrast)
        return preferred;

    const juce::Colour text = opaquePaletteColour(palette::text);
    const juce::Colour onAccent = opaquePaletteColour(palette::textOnAccent);
    const double textRatio = contrastRatio(rgbOf(text), behind);
    const double onAccentRatio = contrastRatio(rgbOf(onAccent), behind);
    if (std::max(textRatio, onAccentRatio) >= legibleContrast)
        return textRatio >= onAccentRatio ? text : onAccent;

    const juce::Colour black { 0xFF000000u };
    const juce::Colour white { 0xFFFFFFFFu };
    // Ties go to black, as they go to role 5 above. For a 0x808080 background, black reaches about
    // 5.3 and white about 3.9.
    return contrastRatio(rgbOf(black), behind) >= contrastRatio(rgbOf(white), behind) ? black : white;
}

} // namespace quillvane
