#pragma once

#include "plugins/PluginCatalogEntry.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace quillvane
{

// Strict readers of the catalog document (the catalog file and the scanner's result file share
// it). The whole document is checked before anything is returned; the first bad record refuses
// the document. Every refusal is a std::runtime_error with the user's text.

// "schema" the integer 1 and "plugins" an array of at most 50,000 records; other keys ignored.
[[nodiscard]] std::vector<PluginCatalogEntry> readPluginCatalogDocument(const juce::var& document);

// One record, converted as JUCE converts values; missing keys give empty, false or 0.
[[nodiscard]] PluginCatalogEntry readPluginCatalogEntry(const juce::var& record);

// A plug-in description's XML as the catalog keeps it: at most 1 MiB, no NUL, at most 8 tag
// openers and no "<!" construct (comments, DOCTYPE, CDATA). Empty text passes.
void checkPluginDescriptorText(const std::string& xml);

} // namespace quillvane
