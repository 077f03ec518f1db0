#pragma once

#include "plugins/GuardedJsonFile.h"
#include "plugins/PluginCatalogReader.h"
#include "plugins/PluginCatalogWriter.h"
#include "plugins/VST3PathRules.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillvane::testing
{

// Feeds one untrusted input to every reader of this library: the catalog text (as a file's
// bytes), the descriptor check and both forms of the path rules. A refusal must be the readers'
// own exception type; an accepted catalog must write and read back to equal records. Shared by
// the fuzzer and the corpus test.
inline void fuzzPluginCatalogReaders(std::string_view input)
{
    try
    {
        const auto entries = readPluginCatalogDocument(parseGuardedJsonText(std::string(input)));
        const std::string text = pluginCatalogJsonText(writePluginCatalogDocument(entries));
        if (readPluginCatalogDocument(parseGuardedJsonText(text)) != entries)
            std::abort();
    }
    catch (const std::runtime_error&)
    {
    }
    try
    {
        checkPluginDescriptorText(std::string(input));
    }
    catch (const std::runtime_error&)
    {
    }
    try
    {
        const std::string path = validateVST3PosixPath(std::string(input), "/base");
        if (validateVST3PosixPath(path, {}) != path)
            std::abort();
    }
    catch (const std::invalid_argument&)
    {
    }
    try
    {
        const std::wstring path = validateVST3Path(std::wstring(input.begin(), input.end()), L"C:\\base");
        if (validateVST3Path(path, {}) != path)
            std::abort();
    }
    catch (const std::invalid_argument&)
    {
    }
}

} // namespace quillvane::testing
