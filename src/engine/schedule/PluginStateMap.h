#pragma once

#include "document/model/PluginState.h"

#include <map>
#include <string>
#include <utility>

namespace quillvane
{

// Plug-in states captured from running plug-ins, keyed by node id (track or routing node) and
// slot id. A song whose saved state equals the captured one still fits the running graph.
using PluginStateMap = std::map<std::pair<std::string, std::string>, PluginState>;

} // namespace quillvane
