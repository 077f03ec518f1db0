#pragma once

#include "plugins/PluginCatalogEntry.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quillvane::tests
{

// The text of the std::runtime_error that `action` throws, or "accepted" when it throws
// nothing. Other exceptions propagate and fail the test.
template <typename Action>
std::string runtimeRefusal(Action&& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "accepted";
}

// A record with every field set to something other than its default.
inline PluginCatalogEntry fullCatalogEntry()
{
    PluginCatalogEntry entry;
    entry.name = "Heron \xF0\x9F\x8E\xB9 Keys \"Pro\" \\ caf\xC3\xA9";
    entry.format = "VST3";
    entry.identifier = "/home/user/.vst3/\xF0\x9F\x8E\xB8 Folder/Heron.vst3";
    entry.bundled = true;
    entry.kind = 1;
    entry.classIdentifier = "VST3-Heron-1a2b3c4d-5e6f7a8b";
    entry.descriptionXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PLUGIN name=\"Heron &lt;x&gt;\" note='a<b'/>";
    entry.manufacturer = "Heron Audio";
    entry.version = "1.2.3";
    entry.architecture = "x86_64";
    entry.location = entry.identifier;
    entry.fingerprint = "cbf29ce484222325";
    entry.statusMessage = "line one\r\nline two\ttab";
    entry.status = 3;
    entry.favorite = true;
    entry.lastUsed = std::int64_t { 1 } << 40;
    return entry;
}

// Runs a command line of the shell and fails the test's setup when it does not succeed.
inline void runTool(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

inline std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

} // namespace quillvane::tests
