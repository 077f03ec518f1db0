#pragma once

// What a factory-sound row of the Browser shows: its preview button, Load button and favourite
// toggle, from the preset, the preview that plays and the favourites. Pure, so the row component
// only copies these onto its controls.

#include "document/model/FactoryPreset.h"

#include <juce_core/juce_core.h>

#include <set>
#include <string>

namespace quillvane::desktop
{

struct PresetRowTexts
{
    juce::String previewText; // "■ " or "▶ " + name
    juce::String previewName; // component name: "Stop preview: " or "Preview: " + name
    juce::String previewTooltip;
    juce::String loadName;
    juce::String loadTooltip;
    juce::String favouriteName;
    bool favourite = false;
    juce::String favouriteText; // "★" or "☆"
    juce::String favouriteTooltip;
    bool buttonsEnabled = false; // preview and Load; the favourite toggle stays as it is
};

[[nodiscard]] PresetRowTexts presetRowTexts(const FactoryPreset& preset, const std::string& previewKey,
                                            const std::set<std::string>& favourites, bool editingAllowed);

// What a click at `x` in a sound row `width` wide does, by the band it falls in: the star band
// (the rightmost 30 px), the Load band (the 46 px left of it), else the audition band.
enum class SoundRowBand
{
    audition,
    load,
    favourite,
};
[[nodiscard]] SoundRowBand soundRowBand(int x, int width) noexcept;

// The favourites with `presetId` added when absent, removed when present.
[[nodiscard]] std::set<std::string> toggledFavourites(std::set<std::string> favourites,
                                                      const std::string& presetId);

} // namespace quillvane::desktop
