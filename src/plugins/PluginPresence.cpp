/*
 * Checks whether a saved plug-in slot's module can still be found. resolvePluginModulePath maps a
 * collection identity to its file in the collection plug-ins folder, first checking the saved
 * description against the collection row; any other identifier is already the module path.
 * hostedPluginStillExists checks the saved description against the slot's identity, puts the
 * resolved path in its place, passes it through the VST3 path rules, and asks JUCE's format
 * manager.
 */
#include "plugins/PluginPresence.h"

#include "instruments/DisplayNames.h"
#include "plugins/BuiltinPluginRegistry.h"
#include "plugins/PluginCatalogReader.h"
#include "plugins/PluginLoading.h"

#include <memory>
#include <stdexcept>

namespace quillvane
{
namespace
{

// The saved description of a slot as JUCE's record; false when it does not parse or load.
bool loadDescription(const std::string& xml, juce::PluginDescription& description)
{
    // A parse that yields nothing and a description that will not load both give false.
    const auto parsed = juce::parseXML(juce::String::fromUTF8(xml.c_str()));
    return parsed != nullptr && description.loadFromXml(*parsed);
}

} // namespace

std::string resolvePluginModulePath(const PluginState& state)
{
    const CollectionPlugin* row = findCollectionPlugin(state.identifier);
    // The identifier is not in the collection, so it is itself the module path and nothing more is
    // checked.
    if (row == nullptr)
        return state.identifier;
    // The text limits are checked before any parsing. A collection slot must be VST3, and its
    // description's file must equal the stored identifier.
    checkPluginDescriptorText(state.description);
    juce::PluginDescription description;
    if (!loadDescription(state.description, description) ||
        description.fileOrIdentifier.toStdString() != state.identifier || state.format != "VST3")
        throw std::runtime_error("Invalid Quillvane collection plug-in description.");
    checkCollectionDescription(*row, description);
    return collectionPluginsFolder()
        .getChildFile(juce::String::fromUTF8(row->fileName.c_str()))
        .getFullPathName()
        .toStdString();
}

bool hostedPluginStillExists(juce::AudioPluginFormatManager& formats, const PluginState& state)
{
    if (state.bypassed || state.format == "Quillvane")
        return false;
    checkPluginDescriptorText(state.description);
    juce::PluginDescription description;
    if (!loadDescription(state.description, description) ||
        description.fileOrIdentifier.toStdString() != state.identifier ||
        description.pluginFormatName.toStdString() != state.format)
        throw std::runtime_error("Invalid plug-in identity: " + pluginDisplayName(state));
    // The existence check uses the resolved path, not the stored identifier, which for a
    // collection entry names the collection file rather than a location on disk.
    description.fileOrIdentifier = juce::String::fromUTF8(resolvePluginModulePath(state).c_str());
    juce::PluginDescription normalised;
    try
    {
        normalised = normalizeVST3Description(description);
    }
    catch (const std::invalid_argument&)
    {
        // A path the rules refuse, such as a relative one, counts as absent rather than as an
        // error.
        return false;
    }
    return formats.doesPluginStillExist(normalised);
}

} // namespace quillvane
