/*
 * Turns a parsed catalog document into records, refusing the whole document on the first
 * violation. readPluginCatalogDocument checks the schema and record count, then reads each record
 * with readPluginCatalogEntry. That function copies every field, clamps numbers and checks lengths
 * and ranges. A non-empty description goes to checkPluginDescriptorText, which bounds its size and
 * tag count. Each refusal is a std::runtime_error.
 */
#include "plugins/PluginCatalogReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace quillvane
{
namespace
{

// Checked before reserve, so a huge array cannot force a large allocation.
constexpr std::size_t maximumRecords = 50'000;
constexpr std::size_t maximumNameBytes = 4096;
constexpr std::size_t maximumIdentifierBytes = 32768;
constexpr std::size_t maximumDescriptorBytes = 1024 * 1024;
// The most '<' characters a description may contain, closing tags included.
constexpr int maximumTagOpeners = 8;

// A missing key yields empty text, which the range checks then refuse for name and identifier.
std::string textOf(const juce::DynamicObject& object, const char* key)
{
    return object.getProperty(juce::Identifier(key)).toString().toStdString();
}

// JUCE's integer conversions, except that a JSON number outside the target's range (or not a
// number at all) saturates instead of being cast, which C++ leaves undefined.
template <typename Integer>
Integer integerOf(const juce::var& value)
{
    // Only doubles are clamped. The limits are compared as doubles, so the int64 maximum rounds up
    // to 2^63 and that value already returns the maximum. For example, 3e10 gives 2147483647 for
    // int32, and -1e300 gives the minimum.
    if (value.isDouble())
    {
        const double number = static_cast<double>(value);
        if (std::isnan(number))
            return 0;
        if (number <= static_cast<double>(std::numeric_limits<Integer>::min()))
            return std::numeric_limits<Integer>::min();
        if (number >= static_cast<double>(std::numeric_limits<Integer>::max()))
            return std::numeric_limits<Integer>::max();
        return static_cast<Integer>(number);
    }
    // Other values use JUCE's own int or int64 conversion; a missing property gives 0.
    if constexpr (sizeof(Integer) == 8)
        return static_cast<juce::int64>(value);
    else
        return static_cast<int>(value);
}

bool inRange(std::size_t size, std::size_t low, std::size_t high)
{
    return size >= low && size <= high;
}

} // namespace

std::vector<PluginCatalogEntry> readPluginCatalogDocument(const juce::var& document)
{
    const juce::DynamicObject* object = document.getDynamicObject();
    if (object == nullptr)
        throw std::runtime_error("Unsupported or invalid plug-in catalog.");
    const juce::var& schema = object->getProperty("schema");
    const juce::var& plugins = object->getProperty("plugins");
    const juce::Array<juce::var>* records = plugins.getArray();
    // The schema must be the integer 1; a double such as 1.0, or a missing key, is refused.
    if (!(schema.isInt() || schema.isInt64()) || static_cast<juce::int64>(schema) != 1 ||
        records == nullptr || static_cast<std::size_t>(records->size()) > maximumRecords)
        throw std::runtime_error("Unsupported or invalid plug-in catalog.");

    std::vector<PluginCatalogEntry> entries;
    entries.reserve(static_cast<std::size_t>(records->size()));
    for (const juce::var& record : *records)
        entries.push_back(readPluginCatalogEntry(record));
    return entries;
}

PluginCatalogEntry readPluginCatalogEntry(const juce::var& record)
{
    const juce::DynamicObject* object = record.getDynamicObject();
    if (object == nullptr)
        throw std::runtime_error("Invalid plug-in catalog record.");

    PluginCatalogEntry entry;
    entry.name = textOf(*object, "name");
    entry.format = textOf(*object, "format");
    entry.identifier = textOf(*object, "identifier");
    // A missing key converts to false.
    entry.bundled = static_cast<bool>(object->getProperty("bundled"));
    entry.kind = integerOf<std::int32_t>(object->getProperty("kind"));
    entry.classIdentifier = textOf(*object, "classIdentifier");
    entry.descriptionXml = textOf(*object, "descriptionXml");
    entry.manufacturer = textOf(*object, "manufacturer");
    entry.version = textOf(*object, "version");
    entry.architecture = textOf(*object, "architecture");
    entry.location = textOf(*object, "location");
    entry.fingerprint = textOf(*object, "fingerprint");
    entry.statusMessage = textOf(*object, "statusMessage");
    entry.status = integerOf<std::int32_t>(object->getProperty("status"));
    entry.favorite = static_cast<bool>(object->getProperty("favorite"));
    entry.lastUsed = integerOf<std::int64_t>(object->getProperty("lastUsed"));

    // kind must be 0 to 2 and status 0 to 4. A number clamped above is refused here too.
    if (!inRange(entry.name.size(), 1, maximumNameBytes) ||
        !inRange(entry.identifier.size(), 1, maximumIdentifierBytes) ||
        entry.descriptionXml.size() > maximumDescriptorBytes || entry.kind < 0 || entry.kind > 2 ||
        entry.status < 0 || entry.status > 4)
        throw std::runtime_error("Invalid plug-in catalog fields.");
    if (!entry.descriptionXml.empty())
        checkPluginDescriptorText(entry.descriptionXml);
    return entry;
}

void checkPluginDescriptorText(const std::string& xml)
{
    // Size and NUL bytes are checked before the tag scan.
    if (xml.size() > maximumDescriptorBytes || xml.find('\0') != std::string::npos)
        throw std::runtime_error("Invalid plug-in descriptor size or text.");

    // Counting is deliberately crude: closing tags count too, so a JUCE description (its XML
    // declaration and one PLUGIN element) uses two of the eight and anything richer is refused.
    bool inTag = false;
    char quote = 0;
    int openers = 0;
    for (std::size_t i = 0; i < xml.size(); ++i)
    {
        const char byte = xml[i];
        // Inside a quoted attribute value, every byte is skipped until the same quote closes it,
        // so '<' or '>' there is not counted.
        if (quote != 0)
        {
            if (byte == quote)
                quote = 0;
            continue;
        }
        // Quotes start a value only inside a tag; an apostrophe in element text is an ordinary
        // byte.
        if (inTag && (byte == '"' || byte == '\''))
        {
            quote = byte;
            continue;
        }
        if (byte == '<')
        {
            ++openers;
            inTag = true;
            // '<!' opens a comment, DOCTYPE or CDATA section and is refused at once. For example,
            // <?xml version="1.0"?><PLUGIN name="a>b"/> counts two openers and passes.
            if (openers > maximumTagOpeners || (i + 1 < xml.size() && xml[i + 1] == '!'))
                throw std::runtime_error("Invalid plug-in descriptor structure.");
        }
        else if (byte == '>')
        {
            inTag = false;
        }
    }
}

} // namespace quillvane
