/*
 * Keeps the process-wide appearance in one atomic 64-bit word and puts free functions over it.
 * initialise writes a complete first word, but only while the initialised bit is clear. setMode
 * and setSystem both go through replaceBits, a compare-and-swap loop that rewrites one group of
 * bits, sets the initialised bit, and adds one generation step only when the word actually
 * changes. Mode names, the high-contrast query and the desktop-ownership flag are plain functions
 * beside the word.
 */
#include "shell/Appearance.h"

namespace quillvane
{
namespace
{
// Only light and system are stored as given; every other mode is dark, so a stray value never
// spills into the system bits and 3 is never written.
constexpr std::uint64_t storedMode(int mode) noexcept
{
    // For example, 3 or -1 both give 0, so a caller can never write mode 3 or set bit 2 through
    // the mode.
    return (mode == appearanceLight || mode == appearanceSystem) ? static_cast<std::uint64_t>(mode) : 0;
}

constexpr std::uint64_t systemBits(bool systemDark, bool increasedContrast) noexcept
{
    return (systemDark ? AppearanceState::systemDarkBit : 0) |
           (increasedContrast ? AppearanceState::increasedContrastBit : 0);
}

// A plain bool outside the atomic word, so it carries no ordering guarantee; the header limits it
// to the message thread.
bool desktopOwns = false;
} // namespace

// constinit makes this constant-initialised to startWord, so a read before initialise sees mode
// dark, system dark and generation 0.
constinit AppearanceState detail::processAppearanceWord;

bool AppearanceState::initialise(int mode, bool systemDark, bool increasedContrast) noexcept
{
    const std::uint64_t first =
        storedMode(mode) | systemBits(systemDark, increasedContrast) | initialisedBit | generationStep;
    std::uint64_t current = word_.load(std::memory_order_acquire);
    // compare_exchange_weak may fail spuriously and reloads current on failure; if another thread
    // has set the initialised bit meanwhile, the loop ends and this call reports false.
    while ((current & initialisedBit) == 0)
    {
        if (word_.compare_exchange_weak(current, first, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
    return false;
}

bool AppearanceState::setMode(int mode) noexcept
{
    return replaceBits(modeMask, storedMode(mode));
}

bool AppearanceState::setSystem(bool systemDark, bool increasedContrast) noexcept
{
    return replaceBits(systemDarkBit | increasedContrastBit, systemBits(systemDark, increasedContrast));
}

bool AppearanceState::replaceBits(std::uint64_t mask, std::uint64_t bits) noexcept
{
    std::uint64_t current = word_.load(std::memory_order_acquire);
    for (;;)
    {
        // target keeps current's generation, so comparing it with current detects a no-op. From
        // startWord 0x4, setMode(light) gives target 0x15, which differs, so 0x35 (generation 1)
        // is stored; a second identical call computes 0x35 == current and returns false.
        const std::uint64_t target = (current & ~mask) | bits | initialisedBit;
        if (target == current)
            return false;
        // On failure current holds the other thread's word and target is rebuilt from it, so bits
        // outside mask that it changed survive.
        if (word_.compare_exchange_weak(current, target + generationStep, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
            return true;
    }
}

int appearanceMode() noexcept
{
    return AppearanceState::modeOf(processAppearance().word());
}

bool isIncreasedContrast() noexcept
{
    return (processAppearance().word() & AppearanceState::increasedContrastBit) != 0;
}

std::uint64_t appearanceGeneration() noexcept
{
    return AppearanceState::generationOf(processAppearance().word());
}

bool initialiseAppearance(int mode, bool systemDark, bool increasedContrast) noexcept
{
    return processAppearance().initialise(mode, systemDark, increasedContrast);
}

bool setAppearanceMode(int mode) noexcept
{
    return processAppearance().setMode(mode);
}

bool setSystemAppearance(bool systemDark, bool increasedContrast) noexcept
{
    return processAppearance().setSystem(systemDark, increasedContrast);
}

bool systemHighContrastActive() noexcept
{
    return false;
}

const char* appearanceModeName(int mode) noexcept
{
    switch (mode)
    {
        case appearanceLight:
            return "light";
        case appearanceSystem:
            return "system";
        default:
            return "dark";
    }
}

// Comparison is exact: any other text, including "Light" or "LIGHT", yields dark.
int parseAppearanceMode(std::string_view text) noexcept
{
    if (text == "light")
        return appearanceLight;
    if (text == "system")
        return appearanceSystem;
    return appearanceDark;
}

bool desktopOwnsAppearance() noexcept
{
    return desktopOwns;
}

void claimDesktopAppearance() noexcept
{
    desktopOwns = true;
}

} // namespace quillvane
