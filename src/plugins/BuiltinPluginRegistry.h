#pragma once

#include "plugins/PluginCatalogEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// The plug-ins that come with the application: the native Sampler and Drum Rack, the built-in
// instruments, the stock effects, and the application's own collection of VST3 plug-ins in the
// "plugins" folder beside the executable.

// One plug-in of the collection.
struct CollectionPlugin
{
    std::string name;
    std::string fileName; // the bundle's name in the collection folder
    std::string version;
    std::int32_t uniqueId; // the class's unique id as its plug-in description reports it
};

// The collection, in table order.
[[nodiscard]] const std::vector<CollectionPlugin>& collectionPlugins();

// The "plugins" folder beside the running executable.
[[nodiscard]] juce::File collectionPluginsFolder();

// The collection row an identity names: "quillvane-bundled:<file name>", or a path through
// "/Contents/Resources/plugins/" or "/assets/plugins/" ending in a collection file name.
// Null when the identity is not a collection identity; a "quillvane-bundled:" identity with an
// unknown file name throws std::runtime_error "Unknown Quillvane collection plug-in identity.".
[[nodiscard]] const CollectionPlugin* findCollectionPlugin(const std::string& identifier);

// Throws std::runtime_error unless the description is exactly the row's plug-in (format,
// name, manufacturer, version and unique id).
void checkCollectionDescription(const CollectionPlugin& row, const juce::PluginDescription& description);

// The application's own plug-ins as catalog records, bundled first and then by name ignoring
// letter case; empty when `includeBuiltins` is false. Message thread only.
[[nodiscard]] std::vector<PluginCatalogEntry> listBuiltinPlugins(bool includeBuiltins);

// listBuiltinPlugins with the collection looked up in `collectionFolder`.
[[nodiscard]] std::vector<PluginCatalogEntry> listBuiltinPlugins(bool includeBuiltins,
                                                                 const juce::File& collectionFolder);

} // namespace quillvane
