#pragma once

#include "plugins/PluginCatalogEntry.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace quillvane
{

// The one writer of the catalog file and of the scanner's result file. It uses only the
// standard library and JUCE, so the scanner program is built with it too.

// A JSON object with the sixteen keys of the record, in field order.
[[nodiscard]] juce::var writePluginCatalogEntry(const PluginCatalogEntry& entry);

// A JSON object with "schema" 1 and "plugins", the records in vector order.
[[nodiscard]] juce::var writePluginCatalogDocument(const std::vector<PluginCatalogEntry>& entries);

// The file text of a document: JUCE's multi-line JSON with at most 15 decimal places, as UTF-8
// without a byte-order mark and with CR LF line ends.
[[nodiscard]] std::string pluginCatalogJsonText(const juce::var& document);

} // namespace quillvane
