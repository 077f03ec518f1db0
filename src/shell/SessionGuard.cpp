/*
 * Reads and rewrites the session marker file and protects the last session's recovery package.
 * readMarker parses the marker leniently and, after an unclean session, renames the package aside
 * under a fresh name or throws. writeMarker builds the marker's bytes with markerText and replaces
 * the file through a temporary, under a mutex. safeStartMessage turns what readMarker returned
 * into prompt text.
 */
#include "shell/SessionGuard.h"

#include "platform/FileDescriptors.h"
#include "platform/FileOperations.h"
#include "platform/RandomUuid.h"
#include "platform/UniqueFileDescriptor.h"
#include "platform/UniqueNames.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// A marker is four short lines; anything this large is not one, and is not read into memory.
constexpr juce::int64 largestMarkerBytes = 1024 * 1024;
// A new random suffix is drawn this many times before a taken name counts as a failed move.
constexpr int moveAttempts = 10;

void appendJsonString(std::string& out, const std::string& utf8)
{
    out += '"';
    for (const char c : utf8)
    {
        const auto byte = static_cast<unsigned char>(c);
        switch (c)
        {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F)
                {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(byte));
                    out += escaped;
                }
                else
                {
                    out += c;
                }
        }
    }
    out += '"';
}

std::string randomHexSuffix()
{
    std::string suffix;
    // Keeps the first eight characters other than hyphens; a shorter text gives a shorter suffix.
    for (const char c : platform::randomUuidText())
        if (c != '-' && suffix.size() < 8)
            suffix += c;
    return suffix;
}

// Moves the package aside under a new name in its own folder, never over anything; the new path,
// or empty when the move failed.
juce::String moveAside(const juce::File& package)
{
    const juce::String stamp = juce::Time::getCurrentTime().formatted("%Y-%m-%d %H-%M-%S");
    for (int attempt = 0; attempt < moveAttempts; ++attempt)
    {
        std::string suffix;
        try
        {
            suffix = randomHexSuffix();
        }
        catch (const std::exception&)
        {
            // A failure to get random text counts as a failed move rather than an exception for
            // the caller.
            return {};
        }
        const juce::File target = package.getSiblingFile("Recovery before restart " + stamp + " " +
                                                         juce::String(suffix) + package.getFileExtension());
        const std::filesystem::path from(package.getFullPathName().toStdString());
        const std::filesystem::path to(target.getFullPathName().toStdString());
        if (platform::renameNoReplace(from, to) == 0)
            return target.getFullPathName();
        // Only a taken name, reported as EEXIST, earns another attempt with a new suffix; any
        // other error ends the move at once.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

SessionGuard::SessionGuard(juce::File markerFileToUse, juce::File recoveryPackageToUse)
    : markerFile(std::move(markerFileToUse))
    , recoveryPackage(std::move(recoveryPackageToUse))
{
}

LaunchRecovery::Previous SessionGuard::readMarker()
{
    LaunchRecovery::Previous previous;
    if (markerFile.existsAsFile() && markerFile.getSize() <= largestMarkerBytes)
    {
        // The size check comes first, so an oversized file is never loaded. A missing property
        // reads as void, which casts to false.
        const juce::var parsed = juce::JSON::parse(markerFile.loadFileAsString());
        if (const auto* object = parsed.getDynamicObject(); object != nullptr && !parsed.isArray())
        {
            previous.uncleanSession = static_cast<bool>(object->getProperty("uncleanSession"));
            const juce::var plugin = object->getProperty("loadingPlugin");
            if (!plugin.isVoid())
                previous.loadingPlugin = plugin.toString();
        }
    }

    // The move runs only when the package exists, so an unclean session with nothing to keep
    // returns with keptRecoveryPath empty.
    if (previous.uncleanSession && recoveryPackage.exists())
    {
        previous.keptRecoveryPath = moveAside(recoveryPackage);
        // An empty path means moveAside failed; throwing ends readMarker here and leaves the
        // package in place.
        if (previous.keptRecoveryPath.isEmpty())
            throw std::runtime_error(("Quillvane could not keep the unsaved work from the last session at " +
                                      recoveryPackage.getFullPathName() +
                                      ". Move or back up that folder, then start Quillvane again.")
                                         .toStdString());
    }
    return previous;
}

std::string SessionGuard::markerText(bool unclean, const juce::String& pluginName)
{
    // Example: unclean true and plugin Reverb give four lines: {, then "uncleanSession": true with
    // a comma, then "loadingPlugin": "Reverb", then }.
    std::string text = "{\r\n  \"uncleanSession\": ";
    text += unclean ? "true" : "false";
    text += ",\r\n  \"loadingPlugin\": ";
    appendJsonString(text, pluginName.toStdString());
    text += "\r\n}";
    return text;
}

void SessionGuard::writeMarker(bool unclean, const juce::String& pluginName)
{
    // Held for the whole rewrite, so two writers never interleave their temporaries and renames.
    const std::lock_guard lock(mutex);
    const std::string text = markerText(unclean, pluginName);

    const juce::File folder = markerFile.getParentDirectory();
    // A folder another thread made meanwhile counts as made (JUCE's createDirectory would
    // report that lost race as a failure).
    std::error_code error;
    // The error is ignored; the isDirectory check that follows decides whether to go on.
    std::filesystem::create_directories(folder.getFullPathName().toStdString(), error);
    if (!folder.isDirectory())
        return;

    const std::string folderPath = folder.getFullPathName().toStdString();
    // A writable, NUL-terminated buffer; after makeUniqueFile it is read back as the temporary's
    // path.
    std::vector<char> temporaryName(folderPath.begin(), folderPath.end());
    // A leading dot hides the temporary, and keeping it in the marker's own folder keeps the
    // rename within one directory.
    const std::string leaf = "/." + markerFile.getFileName().toStdString() + ".XXXXXX";
    temporaryName.insert(temporaryName.end(), leaf.begin(), leaf.end());
    temporaryName.push_back('\0');

    platform::UniqueFileDescriptor descriptor(platform::makeUniqueFile(temporaryName.data()));
    if (!descriptor.isOpen())
        return;
    const std::filesystem::path temporary(temporaryName.data());
    // The && chain stops at the first failing step, so a failed write skips both the flush and the
    // close.
    const bool written = platform::writeFully(descriptor.get(), text.data(), text.size()) == 0 &&
                         platform::flushFile(descriptor.get()) == 0 && descriptor.close() == 0;
    // Deleting the temporary on any failure leaves the old marker untouched and no stray file
    // beside it.
    if (!written || platform::renameReplacing(
                        temporary, std::filesystem::path(markerFile.getFullPathName().toStdString())) != 0)
        (void)platform::deleteFile(temporary);
}

juce::String safeStartMessage(const LaunchRecovery::Previous& previous)
{
    juce::String text =
        previous.uncleanSession
            ? "Quillvane may not have closed normally last time. Nothing reopens automatically."
            : "You held Shift while starting Quillvane.";
    // Later paragraphs are added only when the marker named a plug-in or a path was kept, each
    // after a blank line.
    text << "\n\nStarting without outside plug-ins loads only Quillvane sounds for this session. "
            "Your projects keep every plug-in's saved settings; restart normally to use them again.";
    if (previous.loadingPlugin.isNotEmpty())
        text << "\n\nThe last session stopped while loading " << previous.loadingPlugin
             << ". This shows which load was interrupted, not a proven cause.";
    if (previous.keptRecoveryPath.isNotEmpty())
        text << "\n\nUnsaved work from that session was kept at:\n" << previous.keptRecoveryPath;
    return text;
}

} // namespace quillvane::desktop
