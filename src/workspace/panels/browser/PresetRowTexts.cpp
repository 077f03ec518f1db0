/*
 * Derives everything a factory-sound row displays from the preset, the key of the preview now
 * playing, the favourites and whether editing is allowed. A click position is mapped to the row's
 * band, and a favourite is toggled on a copy of the set.
 */
#include "workspace/panels/browser/PresetRowTexts.h"

namespace quillvane::desktop
{

PresetRowTexts presetRowTexts(const FactoryPreset& preset, const std::string& previewKey,
                              const std::set<std::string>& favourites, bool editingAllowed)
{
    const juce::String name = juce::String::fromUTF8(preset.name.c_str());
    const juce::String category = juce::String::fromUTF8(preset.category.c_str());
    // The row counts as previewing only when the playing preview's key equals this preset's id;
    // that one flag picks both marker and wording.
    const bool previewing = previewKey == preset.id;
    PresetRowTexts row;
    row.previewText = juce::String::fromUTF8(previewing ? "\xe2\x96\xa0 " : "\xe2\x96\xb6 ") + name;
    row.previewName = (previewing ? "Stop preview: " : "Preview: ") + name;
    row.previewTooltip = name + " | " + category + ". Click to preview; click again to stop.";
    row.loadName = "Load " + name;
    row.loadTooltip = "Load " + name + " into the selected destination";
    row.favouriteName = "Favorite: " + name;
    row.favourite = favourites.count(preset.id) != 0;
    row.favouriteText = juce::String::fromUTF8(row.favourite ? "\xe2\x98\x85" : "\xe2\x98\x86");
    row.favouriteTooltip =
        row.favourite ? "Remove " + name + " from favorites" : "Save " + name + " to favorites";
    row.buttonsEnabled = editingAllowed;
    return row;
}

SoundRowBand soundRowBand(int x, int width) noexcept
{
    // For example, in a 300 px row, x from 270 up is the star, 224-269 is Load, and anything below
    // 224 is audition.
    if (x >= width - 30)
        return SoundRowBand::favourite;
    return x < width - 76 ? SoundRowBand::audition : SoundRowBand::load;
}

std::set<std::string> toggledFavourites(std::set<std::string> favourites, const std::string& presetId)
{
    // erase reports how many it removed, so zero means the id was absent and is added instead.
    if (favourites.erase(presetId) == 0)
        favourites.insert(presetId);
    return favourites;
}

} // namespace quillvane::desktop
