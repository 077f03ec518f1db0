/*
 * Holds the fixed list of factory templates and finds one by id. Each row gives a template's name,
 * description, tempo, key pitch class, scale id and Loop Maker flag.
 */
#include "document/generators/ProjectTemplates.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace quillvane
{

namespace
{

// Only the loop-maker row sets the flag, which routes it to makeLoopMakerSong. With key 2 and
// scale 1, it starts in D natural minor at 100 BPM.
const std::array<ProjectTemplate, 7> templates { {
    { "blank", "Blank", "One drum kit and an empty four-bar pattern.", 120.0, 9, 1, false },
    { "trap", "Trap", "Named drum lanes, glide 808, velvet chords, muted plucks and an airy pad.", 140.0, 5,
      1, false },
    { "boom-bap", "Boom-Bap", "Dusty drums, warm 808, electric keys, mallets and a soft texture.", 90.0, 2, 1,
      false },
    { "lo-fi", "Lo-Fi", "Room drums, soft 808, mellow keys and slow warm pads.", 80.0, 0, 0, false },
    { "house", "House", "Machine drums, mono bass, house keys, glass plucks and wide synths.", 124.0, 9, 1,
      false },
    { "techno", "Techno", "Pressure drums, acid bass, digital chords, lead and dark texture.", 130.0, 2, 1,
      false },
    { "loop-maker", "Loop Maker",
      "Build a melodic loop: keys, melody, countermelody, bass and texture. Add drums when you want them.",
      100.0, 2, 1, true },
} };

} // namespace

std::span<const ProjectTemplate> projectTemplates() noexcept
{
    return templates;
}

const ProjectTemplate& findProjectTemplate(std::string_view id)
{
    // A linear scan with exact string equality, so "Trap" does not match "trap".
    const auto found = std::find_if(templates.begin(), templates.end(),
                                    [id](const ProjectTemplate& entry) { return entry.id == id; });
    if (found == templates.end())
        throw std::invalid_argument("Choose an available Quillvane project template.");
    return *found;
}

} // namespace quillvane
