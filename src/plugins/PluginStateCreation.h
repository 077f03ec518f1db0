#pragma once

#include "document/model/PluginState.h"
#include "plugins/PluginCatalogEntry.h"
#include "plugins/PluginHost.h"

#include <memory>

namespace quillvane
{

// Turns the catalog entry the user picked into the state of a new instrument or effect slot.
// The plug-in is loaded once to prove it suits the slot and to capture its initial settings,
// then released: the instance that plays is made later from the stored state. Built-in sounds
// need no host; outside plug-ins are refused while they are switched off, and load only from
// a cached description that still names the entry's module. Every failure throws with the
// text the user sees; nothing is stored. Message thread.
[[nodiscard]] PluginState createPluginState(const std::unique_ptr<PluginHost>& host,
                                            const PluginCatalogEntry& entry, bool instrumentSlot);

} // namespace quillvane
