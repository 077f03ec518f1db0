#pragma once

#include <cstdint>

namespace quillvane
{

// Every colour of the user interface is one of 26 palette roles, looked up in a light or a dark
// table chosen by the appearance word (shell/Appearance.h); increased contrast replaces a few
// roles. Values are 0xRRGGBB: callers add alpha 0xFF. The tables are constants and one atomic
// load picks among them, so paint code on any thread may call this freely: no lock, no
// allocation. This file uses no JUCE.
//
//  0 window background            13 good (meter level)
//  1 panel, popup, tooltip        14 danger (meter peak)
//  2 raised surface               15, 16 no fixed use
//  3 control surface              17 hovered surface
//  4 outline                      18 pressed surface
//  5 text                         19 disabled text
//  6 secondary text               20 subtle line
//  7 muted                        21 display background
//  8 accent                       22 display inner field
//  9 text on accent               23 display text and highlight
// 10 selection and highlight      24 display caption
// 11 focus                        25 display outline
// 12 warning
using PaletteRole = int;

inline constexpr int paletteRoleCount = 26;

namespace palette
{
inline constexpr PaletteRole windowBackground = 0;
inline constexpr PaletteRole panel = 1;
inline constexpr PaletteRole raisedSurface = 2;
inline constexpr PaletteRole controlSurface = 3;
inline constexpr PaletteRole outline = 4;
inline constexpr PaletteRole text = 5;
inline constexpr PaletteRole secondaryText = 6;
inline constexpr PaletteRole muted = 7;
inline constexpr PaletteRole accent = 8;
inline constexpr PaletteRole textOnAccent = 9;
inline constexpr PaletteRole selection = 10;
inline constexpr PaletteRole focus = 11;
inline constexpr PaletteRole warning = 12;
inline constexpr PaletteRole good = 13;
inline constexpr PaletteRole danger = 14;
inline constexpr PaletteRole hoveredSurface = 17;
inline constexpr PaletteRole pressedSurface = 18;
inline constexpr PaletteRole disabledText = 19;
inline constexpr PaletteRole subtleLine = 20;
inline constexpr PaletteRole displayBackground = 21;
inline constexpr PaletteRole displayField = 22;
inline constexpr PaletteRole displayText = 23;
inline constexpr PaletteRole displayCaption = 24;
inline constexpr PaletteRole displayOutline = 25;
} // namespace palette

// The role's colour in the current process appearance. A role outside 0-25 answers role 5
// (text) rather than reading past the table.
[[nodiscard]] std::uint32_t paletteColour(PaletteRole role) noexcept;
// The same for a given appearance word.
[[nodiscard]] std::uint32_t paletteColourFor(std::uint64_t appearanceWord, PaletteRole role) noexcept;

// WCAG 2 relative luminance of a 0xRRGGBB colour (higher bits are ignored) and the contrast
// ratio of two colours, 1 to 21, the same either way round.
[[nodiscard]] double relativeLuminance(std::uint32_t rgb) noexcept;
[[nodiscard]] double contrastRatio(std::uint32_t first, std::uint32_t second) noexcept;

} // namespace quillvane
