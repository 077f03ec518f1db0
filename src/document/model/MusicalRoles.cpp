/*
 * Maps a track's musical role number to a display name and tells which roles play one voice at a
 * time.
 */
#include "document/model/MusicalRoles.h"

#include <array>

namespace quillvane
{

std::string_view musicalRoleName(std::int32_t role) noexcept
{
    static constexpr std::array<std::string_view, 8> names { "Kick", "Snare & fills", "Hats & cymbals",
                                                             "Bass", "Chords",        "Lead hook",
                                                             "Pad",  "Arpeggio" };
    // Any role outside 0 to 7, such as -1 or 8, gets "Unknown" before the table is indexed.
    if (role < 0 || role >= static_cast<std::int32_t>(names.size()))
        return "Unknown";
    return names[static_cast<std::size_t>(role)];
}

bool isMonophonicRole(std::int32_t role) noexcept
{
    // Roles 3, 5 and 7 are Bass, Lead hook and Arpeggio in the names table.
    return role == 3 || role == 5 || role == 7;
}

} // namespace quillvane
