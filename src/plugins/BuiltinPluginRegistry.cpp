#include "plugins/BuiltinPluginRegistry.h"

#include "plugins/PluginHost.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace quillvane
{
namespace
{

constexpr std::string_view bundledPrefix = "quillvane-bundled:";

struct BuiltinRow
{
    const char* name;
    const char* identifier;
    // The catalog kind. Every instrument row here is 1, while stock effects are listed with 2.
    std::int32_t kind;
};

const BuiltinRow builtinInstruments[] = {
    { "Quillvane Sampler", "quillvane.sampler.melodic", 1 },
    { "Quillvane Drum Rack", "quillvane.sampler.drumrack", 1 },
    { "Quillvane Drum Synth", "quillvane.instrument.drumsynth", 1 },
    { "Quillvane Poly Synth", "quillvane.instrument.polysynth", 1 },
    { "Quillvane FM Keys", "quillvane.instrument.fmkeys", 1 },
    { "Quillvane Vuzuz Odi", "quillvane.instrument.aisynth", 1 },
};

struct StockRow
{
    const char* id;
    const char* displayName;
};

const StockRow stockEffects[] = {
    { "eq", "EQ" },
    { "compressor", "Compressor" },
    { "saturation", "Saturation" },
    { "delay", "Delay" },
    { "reverb", "Reverb" },
    { "limiter", "Limiter" },
    { "chorus", "Chorus" },
    { "filter", "Filter" },
    { "bitcrusher", "Bitcrusher" },
    { "gate", "Rhythmic Gate" },
};

// Splits on either slash, so a path written with backslashes yields the same file name.
std::string lastPathComponent(const std::string& path)
{
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

PluginCatalogEntry builtinEntry(std::string name, std::string identifier, std::int32_t kind)
{
    PluginCatalogEntry entry;
    entry.name = std::move(name);
    entry.format = "Quillvane";
    entry.identifier = std::move(identifier);
    entry.bundled = true;
    entry.kind = kind;
    entry.status = PluginCatalogStatus::ready;
    entry.manufacturer = "Quillvane";
    // Built-in records carry the fixed version "1", not the application's version: they are
    // not scanned, so nothing would ever refresh a version that moved with releases.
    entry.version = "1";
    entry.architecture = "Built-in";
    // A built-in has no file, so its identifier also serves as its location.
    entry.location = entry.identifier;
    return entry;
}

// The sort key for case-insensitive name order. Decoding as UTF-8 before upper-casing keeps
// non-ASCII names whole.
juce::String upperName(const std::string& name)
{
    return juce::String::fromUTF8(name.data(), static_cast<int>(name.size())).toUpperCase();
}

} // namespace

const std::vector<CollectionPlugin>& collectionPlugins()
{
    // The collection's modules have no builds for this system yet; their builds must declare
    // these unique ids, which are the ones saved collection presets are checked against.
    static const std::vector<CollectionPlugin> table {
        { "Quillvane Heron Motion Synth", "Quillvane Heron Motion Synth.vst3", "27.0.0", 0x51684d53 },
        { "Quillvane Heron Verb", "Quillvane Heron Verb.vst3", "2.0.0", 0x51685662 },
        { "Quillvane HeronCrimson EQ", "Quillvane HeronCrimson EQ.vst3", "1.5.0", 0x51684345 },
    };
    return table;
}

juce::File collectionPluginsFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile("plugins");
}

const CollectionPlugin* findCollectionPlugin(const std::string& identifier)
{
    std::string wanted;
    // This size test amounts to size >= prefix size, and the substr comparison then tests the
    // prefix itself. An identity that is only the prefix gives an empty file name, matches no row
    // and throws.
    const bool bundledIdentity =
        identifier.size() > bundledPrefix.size() - 1 &&
        std::string_view(identifier).substr(0, bundledPrefix.size()) == bundledPrefix;
    if (bundledIdentity)
        wanted = identifier.substr(bundledPrefix.size());
    else if (identifier.find("/Contents/Resources/plugins/") != std::string::npos ||
             identifier.find("/assets/plugins/") != std::string::npos)
        wanted = lastPathComponent(identifier);
    else
        return nullptr;

    for (const auto& row : collectionPlugins())
        if (row.fileName == wanted)
            return &row;
    // Only the prefixed form throws when unmatched. An unmatched path returns null, like any
    // identity outside the collection.
    if (bundledIdentity)
        throw std::runtime_error("Unknown Quillvane collection plug-in identity.");
    return nullptr;
}

void checkCollectionDescription(const CollectionPlugin& row, const juce::PluginDescription& description)
{
    // Compares as std::string, so each field must match byte for byte, letter case included.
    const auto same = [](const juce::String& text, const std::string& expected)
    { return text.toStdString() == expected; };
    if (!same(description.pluginFormatName, "VST3") || !same(description.name, row.name) ||
        !same(description.manufacturerName, "Quillvane") || !same(description.version, row.version) ||
        description.uniqueId != row.uniqueId)
        throw std::runtime_error(
            "The saved Quillvane collection preset does not match its bundled instrument/effect class.");
}

std::vector<PluginCatalogEntry> listBuiltinPlugins(bool includeBuiltins)
{
    requireMainThread();
    if (!includeBuiltins)
        return {};
    return listBuiltinPlugins(includeBuiltins, collectionPluginsFolder());
}

std::vector<PluginCatalogEntry> listBuiltinPlugins(bool includeBuiltins, const juce::File& collectionFolder)
{
    requireMainThread();
    if (!includeBuiltins)
        return {};

    std::vector<PluginCatalogEntry> entries;
    for (const auto& row : builtinInstruments)
        entries.push_back(builtinEntry(row.name, row.identifier, row.kind));
    for (const auto& row : stockEffects)
        entries.push_back(builtinEntry(std::string("Quillvane ") + row.displayName,
                                       std::string("quillvane.stock.") + row.id, 2));

    for (const auto& row : collectionPlugins())
    {
        // The bundle must be a directory under the row's file name. A missing or plain-file bundle
        // is skipped silently rather than listed as unavailable.
        const juce::File bundle = collectionFolder.getChildFile(juce::String::fromUTF8(row.fileName.c_str()));
        if (!bundle.isDirectory())
            continue;
        PluginCatalogEntry entry;
        entry.name = row.name;
        entry.format = "VST3";
        entry.identifier = std::string(bundledPrefix) + row.fileName;
        entry.bundled = true;
        // The kind comes from the name: "Quillvane Heron Motion Synth" contains "Synth" and
        // becomes 1, while "Quillvane Heron Verb" becomes 2.
        entry.kind = row.name.find("Synth") != std::string::npos ? 1 : 2;
        entry.location = bundle.getFullPathName().toStdString();
        entries.push_back(std::move(entry));
    }

    // Every entry built here has `bundled` set, so the order comes down to upper-cased names. The
    // stable sort keeps table order among names that compare equal.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PluginCatalogEntry& a, const PluginCatalogEntry& b)
                     {
                         if (a.bundled != b.bundled)
                             return a.bundled;
                         return upperName(a.name).compare(upperName(b.name)) < 0;
                     });
    return entries;
}

} // namespace quillvane
