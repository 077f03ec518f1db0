/*
 * Finds VST3 modules by walking folders for .vst3 entries. It also checks that a cached
 * description's path names the requested module, either as the same path or as the Linux binary
 * inside its bundle. The walk yields bare VST3 records, each keyed once by its canonical path, and
 * the scanner result checks use the matcher before they accept a scanned class.
 */
#include "plugins/VST3ModuleDiscovery.h"

#include "plugins/VST3PathRules.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

namespace quillvane
{
namespace fs = std::filesystem;

namespace
{

// The bundle's architecture folders this system knows, tried in this order.
const char* const architectureFolders[] = { "x86_64-linux", "i386-linux", "aarch64-linux" };

std::string lowerAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool hasVST3Extension(const fs::path& path)
{
    // path::extension() already ignores a leading dot and the names "." and "..".
    return lowerAscii(path.filename().extension().string()) == ".vst3";
}

PluginCatalogEntry moduleEntry(const fs::path& module, const std::string& identifier)
{
    PluginCatalogEntry entry;
    // The record's name is the file name without its extension: /usr/lib/vst3/Synth.vst3 gives
    // Synth.
    entry.name = module.filename().stem().string();
    entry.format = "VST3";
    entry.identifier = identifier;
    entry.location = identifier;
    return entry;
}

bool isAbsolute(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

bool statIs(const std::string& path, mode_t type)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type;
}

} // namespace

std::vector<std::string> defaultVST3Folders()
{
    const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    return { "/usr/lib/vst3", "/usr/local/lib/vst3",
             home.getChildFile(".vst3").getFullPathName().toStdString() };
}

std::vector<PluginCatalogEntry> findVST3Modules(const std::vector<std::string>& folders,
                                                const std::function<bool()>& cancel)
{
    std::vector<PluginCatalogEntry> result;
    std::set<std::string> seen;
    for (const auto& folder : folders)
    {
        std::error_code error;
        // With skip_permission_denied and no follow option, unreadable folders are skipped and
        // directory links are not followed. A folder that cannot be opened is passed over.
        fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
        if (error)
            continue;
        for (; walk != fs::recursive_directory_iterator(); walk.increment(error))
        {
            // An error while advancing ends the walk of this folder only; later folders are still
            // walked.
            if (error)
                break;
            if (cancel && cancel())
                return result;
            const fs::path& path = walk->path();
            if (!hasVST3Extension(path))
                continue;
            // A bundle is a folder, and not descending into it keeps its inner files from being
            // listed as separate modules.
            walk.disable_recursion_pending();

            std::error_code canonicalError;
            const fs::path canonical = fs::weakly_canonical(path, canonicalError);
            // weakly_canonical resolves links and dot segments so two spellings of one module
            // share one key. If it fails, the path as walked is used.
            const std::string identifier = canonicalError ? path.string() : canonical.string();
            if (seen.insert(identifier).second)
                result.push_back(moduleEntry(path, identifier));
        }
    }
    return result;
}

bool moduleMatchesDescription(const std::string& format, const std::string& descriptionPath,
                              const std::string& modulePath)
{
    if (descriptionPath == modulePath)
        return true;
    if (format != "VST3")
        return false;
    if (!isAbsolute(descriptionPath) || !isAbsolute(modulePath))
        return false;

    std::string module;
    std::string description;
    try
    {
        // Both paths are normalized by validateVST3PosixPath, and a path it rejects makes the
        // description not match.
        module = validateVST3PosixPath(modulePath, {});
        description = validateVST3PosixPath(descriptionPath, {});
    }
    catch (const std::invalid_argument&)
    {
        return false;
    }
    if (module == description)
        return true;
    if (!hasVST3Extension(module))
        return false;

    const fs::path bundle(module);
    // Example: the module /x/Synth.vst3 accepts /x/Synth.vst3/Contents/x86_64-linux/Synth.so.
    const std::string binaryName = bundle.filename().stem().string() + ".so";
    for (const char* architecture : architectureFolders)
    {
        // The disk is checked only after the text matches: the bundle must be a folder and the
        // binary a regular file, with stat following links.
        if (description == (bundle / "Contents" / architecture / binaryName).string())
            return statIs(module, S_IFDIR) && statIs(description, S_IFREG);
    }
    return false;
}

} // namespace quillvane
