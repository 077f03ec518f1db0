/*
 * Maps what the user chose or dropped onto what the workspace should open, save or import.
 * projectToOpen and withProjectExtension adjust a single chosen path. classifyDrop sorts a whole
 * drop by extension using the header's lists, and snappedDropTick turns a drop position into a
 * clamped, grid-aligned tick.
 */
#include "workspace/files/ProjectFileRules.h"

#include <algorithm>
#include <cmath>

namespace quillvane::desktop
{

juce::File projectToOpen(const juce::File& chosen)
{
    const juce::File parent = chosen.getParentDirectory();
    if (chosen.getFileName().equalsIgnoreCase("Project.plv") && parent.hasFileExtension("plvp"))
        return parent;
    return chosen;
}

juce::File withProjectExtension(const juce::File& chosen)
{
    if (chosen.hasFileExtension(projectExtensions))
        return chosen;
    return chosen.withFileExtension("plvp");
}

DropKind classifyDrop(const juce::StringArray& files)
{
    if (files.isEmpty() || files.size() > maximumDroppedFiles)
        return DropKind::refused;
    int projects = 0;
    for (const auto& name : files)
    {
        const juce::File file(name);
        if (!file.hasFileExtension(dropExtensions))
            return DropKind::refused;
        if (file.hasFileExtension(projectExtensions))
            ++projects;
    }
    if (projects == 0)
        return DropKind::import;
    // Every file has passed the drop list by now, so once any project is present only the file
    // count decides; two projects also give projectAmongMany.
    return files.size() == 1 ? DropKind::oneProject : DropKind::projectAmongMany;
}

std::int64_t snappedDropTick(double tick, std::int64_t grid)
{
    double snapped = tick;
    if (grid > 0)
        snapped = std::round(tick / static_cast<double>(grid)) * static_cast<double>(grid);
    if (!(snapped > 0.0)) // negative, zero or not a number
        return 0;
    if (snapped >= static_cast<double>(lastDropTick))
        return lastDropTick;
    return static_cast<std::int64_t>(snapped);
}

} // namespace quillvane::desktop
