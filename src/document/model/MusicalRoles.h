#pragma once

#include <cstdint>
#include <string_view>

namespace quillvane
{

// The name of a track's musical role (0 "Kick" ... 7 "Arpeggio"), "Unknown" for any other
// value; also the default name of a new part.
[[nodiscard]] std::string_view musicalRoleName(std::int32_t role) noexcept;

// Bass, Lead hook and Arpeggio play one voice at a time.
[[nodiscard]] bool isMonophonicRole(std::int32_t role) noexcept;

} // namespace quillvane
