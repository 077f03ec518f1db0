#pragma once

#include <string>

namespace quillvane::persistence_detail
{

// A random version-4 UUID text: 36 lower-case characters with hyphens at 8, 13, 18 and 23.
// Each thread seeds its own generator from eight words of std::random_device, so that two
// processes started at the same moment do not draw the same names.
[[nodiscard]] std::string randomUuidText();

} // namespace quillvane::persistence_detail
