#pragma once

#include <cstdint>
#include <string>

namespace quillvane
{

// One plug-in class the system knows about: a built-in sound, a class of the application's own
// collection, or a class found in a VST3 module. The catalog file and the scanner's result file
// carry the same record, with the same keys in this field order. Texts are UTF-8; limits count
// bytes. This header uses only the standard library: the scanner program compiles it too.
struct PluginCatalogEntry
{
    std::string name;            // 1 to 4,096 bytes
    std::string format;          // "VST3" or "Quillvane"
    std::string identifier;      // module path or built-in identity; 1 to 32,768 bytes
    bool bundled = false;        // built-in or one of the application's own collection
    std::int32_t kind = 0;       // 0 not scanned, 1 instrument, 2 effect
    std::string classIdentifier; // the class's identifier string inside its module
    std::string descriptionXml;  // the class's plug-in description as XML; at most 1 MiB
    std::string manufacturer;
    std::string version;
    std::string architecture;  // "x86_64", "x86", "arm64", "unknown", "Built-in" or empty
    std::string location;      // module path that was or will be scanned
    std::string fingerprint;   // module fingerprint at the last scan
    std::string statusMessage; // why the record cannot be used; empty otherwise
    std::int32_t status = 0;   // see PluginCatalogStatus
    bool favorite = false;
    std::int64_t lastUsed = 0;

    bool operator==(const PluginCatalogEntry&) const = default;
};

struct PluginCatalogStatus
{
    static constexpr std::int32_t notScanned = 0;
    static constexpr std::int32_t ready = 1;
    static constexpr std::int32_t scanFailed = 2;
    static constexpr std::int32_t wrongArchitecture = 3;
    static constexpr std::int32_t missing = 4;
};

} // namespace quillvane
