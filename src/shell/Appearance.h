#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace quillvane
{

// Which palette variant the program shows, held in one 64-bit word so that any thread (paint
// code, editors of hosted instruments, timers) reads mode, contrast and generation together with
// a single atomic load. Writers replace the whole word by compare-and-swap, re-reading after a
// failed swap, so two threads changing different bits never lose each other's change, and every
// change adds one to the generation that views compare to know when to re-colour.
//
//   bits 0-1  mode: 0 dark, 1 light, 2 system (3 is never written and reads as dark)
//   bit  2    the operating system prefers dark
//   bit  3    increased contrast
//   bit  4    initialised
//   bits 5-63 generation
//
// This file uses no JUCE, so its race tests run under ThreadSanitizer.

inline constexpr int appearanceDark = 0;
inline constexpr int appearanceLight = 1;
inline constexpr int appearanceSystem = 2;

class AppearanceState
{
public:
    static constexpr std::uint64_t modeMask = 0x3;
    static constexpr std::uint64_t systemDarkBit = 0x4;
    static constexpr std::uint64_t increasedContrastBit = 0x8;
    static constexpr std::uint64_t initialisedBit = 0x10;
    static constexpr int generationShift = 5;
    static constexpr std::uint64_t generationStep = std::uint64_t { 1 } << generationShift;
    // Mode dark, the system prefers dark, not initialised, generation 0.
    static constexpr std::uint64_t startWord = systemDarkBit;

    [[nodiscard]] std::uint64_t word() const noexcept { return word_.load(std::memory_order_acquire); }

    // Sets the whole word (generation 1) unless something has initialised it already; true when
    // this call did.
    bool initialise(int mode, bool systemDark, bool increasedContrast) noexcept;
    // Replace the mode bits, or the system bits, and mark the word initialised; true when the word
    // changed (and the generation grew by one).
    bool setMode(int mode) noexcept;
    bool setSystem(bool systemDark, bool increasedContrast) noexcept;

    [[nodiscard]] static constexpr int modeOf(std::uint64_t word) noexcept
    {
        return static_cast<int>(word & modeMask);
    }
    [[nodiscard]] static constexpr std::uint64_t generationOf(std::uint64_t word) noexcept
    {
        return word >> generationShift;
    }
    // The light table serves mode light, and mode system while the system does not prefer dark.
    [[nodiscard]] static constexpr bool isLight(std::uint64_t word) noexcept
    {
        const int mode = modeOf(word);
        return mode == appearanceLight || (mode == appearanceSystem && (word & systemDarkBit) == 0);
    }

private:
    // Replaces the bits of `mask` with `bits` (and sets the initialised bit); one generation up.
    bool replaceBits(std::uint64_t mask, std::uint64_t bits) noexcept;

    std::atomic<std::uint64_t> word_ { startWord };
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
                  "paint code on every thread reads the appearance without a lock");
};

namespace detail
{
// Defined once in Appearance.cpp, initialised before any code runs.
extern AppearanceState processAppearanceWord;
} // namespace detail

// The one process-wide appearance word.
[[nodiscard]] inline AppearanceState& processAppearance() noexcept
{
    return detail::processAppearanceWord;
}

[[nodiscard]] int appearanceMode() noexcept;
[[nodiscard]] bool isIncreasedContrast() noexcept;
[[nodiscard]] std::uint64_t appearanceGeneration() noexcept;

// The desktop sets up the appearance once at start-up; an instrument editor in a program that
// has no desktop (a plug-in host) does it instead, and only when desktopOwnsAppearance is false.
bool initialiseAppearance(int mode, bool systemDark, bool increasedContrast) noexcept;
// A mode other than light or system is stored as dark, so no caller can reach the system bits.
bool setAppearanceMode(int mode) noexcept;
bool setSystemAppearance(bool systemDark, bool increasedContrast) noexcept;

// Whether the operating system asks for high contrast. The desktops this program runs on offer
// no setting it can read, so this is false; the user's own increased-contrast setting serves.
[[nodiscard]] bool systemHighContrastActive() noexcept;

// The saved-layout names of the modes: 1 "light", 2 "system", anything else "dark"; and back,
// exactly and case-sensitively ("Light" is dark).
[[nodiscard]] const char* appearanceModeName(int mode) noexcept;
[[nodiscard]] int parseAppearanceMode(std::string_view text) noexcept;

// Set once by the desktop Workspace when it is built, never cleared. Message thread only.
[[nodiscard]] bool desktopOwnsAppearance() noexcept;
void claimDesktopAppearance() noexcept;

} // namespace quillvane
