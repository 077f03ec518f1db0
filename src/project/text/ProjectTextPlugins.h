#pragma once

#include "document/model/PluginState.h"

#include <istream>
#include <ostream>

namespace quillvane
{

// One plug-in slot of a track, bus, return or the master as one "plugin" line: slot id, display
// name, format, identifier (texts), bypassed and instrument flags, description (text of at most
// 1 MiB) and the saved state, kept as the canonical padded Base64 text it is stored as (at most
// 16 MiB decoded). The containers own the counts; presence, uniqueness and the slot kind are
// judged when the whole song is validated, not here.

std::ostream& writePluginLine(std::ostream& out, const PluginState& plugin);

// Reads one "plugin" line; throws std::runtime_error on any damage.
[[nodiscard]] PluginState readPluginLine(std::istream& in);

} // namespace quillvane
