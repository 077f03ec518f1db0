/*
 * Turns catalog records into JUCE JSON values and a document into file text.
 * writePluginCatalogDocument wraps one writePluginCatalogEntry object per record under "plugins",
 * next to "schema" 1, and pluginCatalogJsonText turns such a var into the bytes written to disk,
 * with every line end made CR LF.
 */
#include "plugins/PluginCatalogWriter.h"

namespace quillvane
{
namespace
{

// The byte count is passed explicitly, so the conversion reads exactly the string's bytes rather
// than looking for a terminator.
juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

} // namespace

juce::var writePluginCatalogEntry(const PluginCatalogEntry& entry)
{
    // The unique_ptr owns the object until release() hands it to the var, so an exception from any
    // setProperty frees it.
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty("name", fromUtf8(entry.name));
    object->setProperty("format", fromUtf8(entry.format));
    object->setProperty("identifier", fromUtf8(entry.identifier));
    object->setProperty("bundled", entry.bundled);
    // Enumerations are stored as their integer values; lastUsed goes in as a 64-bit integer so a
    // large value is not narrowed to int.
    object->setProperty("kind", static_cast<int>(entry.kind));
    object->setProperty("classIdentifier", fromUtf8(entry.classIdentifier));
    object->setProperty("descriptionXml", fromUtf8(entry.descriptionXml));
    object->setProperty("manufacturer", fromUtf8(entry.manufacturer));
    object->setProperty("version", fromUtf8(entry.version));
    object->setProperty("architecture", fromUtf8(entry.architecture));
    object->setProperty("location", fromUtf8(entry.location));
    object->setProperty("fingerprint", fromUtf8(entry.fingerprint));
    object->setProperty("statusMessage", fromUtf8(entry.statusMessage));
    object->setProperty("status", static_cast<int>(entry.status));
    object->setProperty("favorite", entry.favorite);
    object->setProperty("lastUsed", static_cast<juce::int64>(entry.lastUsed));
    return juce::var(object.release());
}

juce::var writePluginCatalogDocument(const std::vector<PluginCatalogEntry>& entries)
{
    juce::Array<juce::var> plugins;
    plugins.ensureStorageAllocated(static_cast<int>(entries.size()));
    for (const auto& entry : entries)
        plugins.add(writePluginCatalogEntry(entry));
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty("schema", 1);
    object->setProperty("plugins", juce::var(std::move(plugins)));
    return juce::var(object.release());
}

std::string pluginCatalogJsonText(const juce::var& document)
{
    constexpr int maximumDecimalPlaces = 15;
    // The false argument asks for multi-line output rather than a single line.
    const juce::String text = juce::JSON::toString(document, false, maximumDecimalPlaces);
    const char* const bytes = text.toRawUTF8();
    const std::size_t length = text.getNumBytesAsUTF8();

    // JUCE's own new line is already CR LF; a lone LF is widened all the same, so the file
    // has one line-end form whatever the library's default.
    std::string out;
    // One extra byte per sixteen is reserved for the CRs that may be inserted.
    out.reserve(length + length / 16);
    for (std::size_t i = 0; i < length; ++i)
    {
        // Example: "a\nb\r\nc" becomes "a\r\nb\r\nc". An LF that already follows a CR is left
        // alone, so running the loop on its own output changes nothing.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            out += '\r';
        out += bytes[i];
    }
    return out;
}

} // namespace quillvane
