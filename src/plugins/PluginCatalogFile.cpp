/*
 * Builds the catalog document from the records and scan folders, checks it against the reader's
 * bounds and writes it atomically. Every exception becomes the one save message.
 */
#include "plugins/PluginCatalogFile.h"

#include "plugins/GuardedJsonFile.h"
#include "plugins/PluginCatalogWriter.h"
#include "project/packages/WholeFileIo.h"

#include <system_error>

namespace quillvane
{

std::string savePluginCatalogFile(const std::filesystem::path& path,
                                  const std::vector<PluginCatalogEntry>& entries,
                                  const std::vector<std::string>& folders) noexcept
{
    try
    {
        juce::var document = writePluginCatalogDocument(entries);
        juce::Array<juce::var> folderValues;
        for (const auto& folder : folders)
            folderValues.add(juce::String::fromUTF8(folder.data(), static_cast<int>(folder.size())));
        // The folders are stored as a "folders" array beside the records.
        document.getDynamicObject()->setProperty("folders", juce::var(std::move(folderValues)));

        std::error_code error;
        const std::filesystem::path parent = path.parent_path();
        // A bare file name has no parent folder to create.
        if (!parent.empty())
        {
            std::filesystem::create_directories(parent, error);
            // create_directories reports no error for an existing folder; is_directory then
            // catches a file standing in its place.
            if (error || !std::filesystem::is_directory(parent, error))
                return "Cannot create the plug-in catalog folder.";
        }

        const std::string text = pluginCatalogJsonText(document);
        // Throws when the text exceeds the reader's bounds, so nothing is written.
        checkGuardedJsonBounds(text);
        writeFileAtomically(path, text, pluginCatalogByteLimit);
        return {};
    }
    catch (...)
    {
        return "Cannot save the plug-in catalog. Completed results remain available in this session.";
    }
}

} // namespace quillvane
