/*
 * Builds text fingerprints of a project on disk so that a later save can tell whether anything
 * changed in the meantime. fileVersionText hashes one regular file through a no-follow descriptor
 * and checks the file's identity before and after the read. companionVersionText wraps it so that
 * a missing, odd or unreadable companion becomes recorded text instead of an error.
 * inspectCompanionFolder puts a folder's short identity in front of the text of one file inside
 * that folder. inspectProjectFileVersion combines the project file or package with its recording,
 * workspace and Windows-state companions. projectFileVersion runs that inspection twice around
 * reading the Windows document, and verifySavedProjectVersion compares the resulting digests with
 * a write receipt.
 */
#include "persistence/ProjectFileVersion.h"

#include "persistence/SaveConflict.h"
#include "platform/FileDescriptors.h"
#include "platform/FilePaths.h"
#include "platform/Sha256.h"
#include "platform/UniqueFileDescriptor.h"
#include "project/media/MediaFiles.h"
#include "project/packages/ProjectPackageWriter.h"
#include "recording/RecordingStorePaths.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;
using platform::FileType;
using platform::WindowsFileIdentity;

// Size of the read buffer, which fileVersionText keeps on the stack as a std::array.
constexpr std::size_t readBlockBytes = 65'536;

// Uses the generic category, so an errno such as ENOENT compares equal to
// std::errc::no_such_file_or_directory.
[[noreturn]] void throwErrno(int error, const char* operation)
{
    throw std::system_error(error, std::generic_category(), operation);
}

// Keeps only the bits under FileType::mask, so comparisons with FileType::regular or
// FileType::directory ignore any other bits in the type.
std::uint32_t kindOf(const WindowsFileIdentity& identity) noexcept
{
    return identity.type & FileType::mask;
}

// The text after the last ':' (the whole text when it has none).
std::string lastField(const std::string& text)
{
    // Example: "5:42:…:abc" gives "abc", which is how a digest is taken from the end of a version
    // text.
    const auto colon = text.rfind(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

// A path with a trailing separator has no filename: "a/b.plvp/" falls back to parent_path
// "a/b.plvp", which gives "b.plvp".
fs::path lastElement(const fs::path& path)
{
    return path.has_filename() ? path.filename() : path.parent_path().filename();
}

fs::path withoutTrailingSeparator(const fs::path& path)
{
    // Removes one trailing separator, so "a/b/" becomes "a/b". A root such as "/" has no relative
    // path and is returned as it is, never emptied.
    return path.has_filename() || !path.has_relative_path() ? path : path.parent_path();
}

// The companion beside a project file: ".<file name><suffix>" in the file's folder.
fs::path besideProjectFile(const fs::path& project, const char* suffix)
{
    // Example: "dir/Song.plv" with ".workspace-state" gives "dir/.Song.plv.workspace-state".
    // "dir/Song.plv/" gives the same result, because the separator is stripped first.
    const fs::path file = withoutTrailingSeparator(project);
    return file.parent_path() / ("." + file.filename().string() + suffix);
}

// text is the folder's full version text. digest is set only when the inner file's text is a real
// version, and then holds just that file's sha256.
struct CompanionFolder
{
    std::string text;
    std::optional<std::string> digest;
};

// A companion folder and the one file inside it that the version covers. The folder is named by
// its short identity only, so its contents are never walked; a folder replaced while its file
// was read is a conflict.
CompanionFolder inspectCompanionFolder(const fs::path& folder, const char* fileName, std::uint64_t limit)
{
    WindowsFileIdentity first;
    // A missing folder is recorded as "missing" and any other query failure as
    // "unavailable:<errno>". Neither case throws, so the state still counts toward the version.
    if (platform::queryPathIdentity(folder, first) != 0)
        return { errno == ENOENT ? std::string("missing") : versionUnavailableText(errno), std::nullopt };
    // A non-directory gets its long identity, so any later change to that entry changes the text.
    if (kindOf(first) != FileType::directory)
        return { "unsupported:" + fileIdentityText(first, false), std::nullopt };

    CompanionFolder result;
    // The inner text is kept as it is, so a folder with no inner file reads like "5:42:missing".
    const std::string inner = companionVersionText(folder / fileName, limit);
    result.text = fileIdentityText(first, true) + ":" + inner;
    if (isVersionValue(inner))
        result.digest = lastField(inner);

    WindowsFileIdentity again;
    // Only the short identity is compared again. A different volume or index means the inner file
    // may have been read from a replaced folder, which is a conflict.
    if (platform::queryPathIdentity(folder, again) != 0 || kindOf(again) != FileType::directory ||
        fileIdentityText(again, true) != fileIdentityText(first, true))
        throw persistence_detail::SaveConflict();
    return result;
}

} // namespace

std::string fileIdentityText(const WindowsFileIdentity& identity, bool shortForm)
{
    // Example: volume 5 and index 42 give "5:42". The long form adds size and both timestamps, so
    // a write that changes the size or either time gives a different text.
    std::string text = std::to_string(identity.volume) + ":" + std::to_string(identity.fileIndex);
    if (shortForm)
        return text;
    text += ":" + std::to_string(identity.size);
    text += ":" + std::to_string(identity.modifiedSeconds);
    text += ":" + std::to_string(identity.modifiedNanoseconds);
    text += ":" + std::to_string(identity.changedSeconds);
    text += ":" + std::to_string(identity.changedNanoseconds);
    return text;
}

bool isVersionValue(std::string_view text) noexcept
{
    return text != "missing" && !text.starts_with("unsupported:") && !text.starts_with("unavailable:");
}

std::string versionUnavailableText(std::int32_t code)
{
    return "unavailable:" + std::to_string(code);
}

std::string fileVersionText(const fs::path& path, std::uint64_t limit, std::string* content)
{
    // noFollow keeps a final link from being opened as its target. Only ENOENT becomes "missing";
    // every other open failure throws.
    const platform::UniqueFileDescriptor file(
        platform::openRegularFile(path, platform::OpenFlag::readOnly | platform::OpenFlag::noFollow, 0));
    if (!file.isOpen())
    {
        if (errno == ENOENT)
            return "missing";
        throwErrno(errno, "Inspect project file");
    }

    WindowsFileIdentity before;
    if (platform::queryDescriptorIdentity(file.get(), before) != 0)
        throwErrno(errno, "Inspect project file");
    // A negative size is refused before the unsigned cast, so it cannot wrap into a huge value
    // that would slip past the limit.
    if (kindOf(before) != FileType::regular || before.size < 0 ||
        static_cast<std::uint64_t>(before.size) > limit)
        throw std::runtime_error("The project file must be a regular file within its supported size limit.");

    if (content != nullptr)
    {
        // Clearing first means a reused string holds only this file's bytes; the stat size is just
        // a reserve hint.
        content->clear();
        content->reserve(static_cast<std::size_t>(before.size));
    }

    platform::Sha256Context context;
    openSha256Context(context);
    std::array<char, readBlockBytes> block;
    std::uint64_t total = 0;
    for (;;)
    {
        // Reads until EOF. EINTR repeats the read, and any other error throws.
        const ssize_t got = ::read(file.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throwErrno(errno, "Read project version");
        if (got == 0)
            break;
        const auto length = static_cast<std::size_t>(got);
        total += length;
        // The limit was already checked against the starting size, so growing past it during the
        // read counts as a concurrent change, not as a size refusal.
        if (total > limit)
            throw persistence_detail::SaveConflict();
        if (content != nullptr)
            content->append(block.data(), length);
        updateMediaChecksum(context, block.data(), length);
    }

    // The descriptor and the path must still show the very version whose bytes were hashed.
    WindowsFileIdentity after;
    WindowsFileIdentity atPath;
    if (platform::queryDescriptorIdentity(file.get(), after) != 0 ||
        platform::queryPathIdentity(path, atPath) != 0 || kindOf(atPath) != FileType::regular)
        throw persistence_detail::SaveConflict();
    // before against after catches writes to the open file, after against atPath catches a
    // different file renamed onto the path, and total against size catches bytes added or removed
    // during the read. Any mismatch is a conflict.
    const std::string identity = fileIdentityText(before, false);
    if (identity != fileIdentityText(after, false) ||
        fileIdentityText(after, false) != fileIdentityText(atPath, false) ||
        total != static_cast<std::uint64_t>(before.size))
        throw persistence_detail::SaveConflict();

    return identity + ":" + finishMediaChecksum(context);
}

std::string companionVersionText(const fs::path& path, std::uint64_t limit)
{
    // Checking by path first turns a missing, unreadable, non-regular or oversized companion into
    // text, where fileVersionText would throw.
    WindowsFileIdentity first;
    if (platform::queryPathIdentity(path, first) != 0)
        return errno == ENOENT ? std::string("missing") : versionUnavailableText(errno);
    if (kindOf(first) != FileType::regular || first.size < 0 ||
        static_cast<std::uint64_t>(first.size) > limit)
        return "unsupported:" + fileIdentityText(first, false);

    try
    {
        return fileVersionText(path, projectDocumentByteLimit);
    }
    catch (const std::system_error& error)
    {
        WindowsFileIdentity second;
        if (platform::queryPathIdentity(path, second) != 0 ||
            fileIdentityText(second, false) != fileIdentityText(first, false))
            throw persistence_detail::SaveConflict();
        return versionUnavailableText(error.code().value()) + ":" + fileIdentityText(second, false);
    }
}

PersistenceService::FileVersion inspectProjectFileVersion(const fs::path& destination)
{
    // The native string is checked, because an embedded NUL would make OS calls see a shorter
    // path.
    if (destination.empty() || destination.native().find('\0') != std::string::npos)
        throw std::invalid_argument("Inspecting a project requires a valid destination path.");
    const fs::path base = platform::resolveWindowsPath(destination);

    PersistenceService::FileVersion version;
    WindowsFileIdentity first;
    // A missing destination is allowed. exists stays false, and companions named by the extension
    // are still inspected.
    if (platform::queryPathIdentity(base, first) != 0)
    {
        if (errno != ENOENT)
            throwErrno(errno, "Inspect project destination");
    }
    else if (kindOf(first) == FileType::regular)
    {
        version.exists = true;
        version.projectVersion = fileVersionText(base, projectDocumentByteLimit);
    }
    else if (kindOf(first) == FileType::directory)
    {
        version.exists = true;
        version.package = true;
        // Example package text: "5:42:" followed by the version of Project.plv. If the manifest is
        // absent, the text ends in ":missing".
        version.projectVersion = fileIdentityText(first, true) + ":" +
                                 fileVersionText(base / "Project.plv", projectDocumentByteLimit);
    }
    else
    {
        throw std::runtime_error(
            "The project destination must be a regular file or package, not a symbolic link.");
    }

    const std::string extension = recordingExtension(lastElement(base));
    const bool projectExtension = extension == ".plv" || extension == ".plvp";
    if (projectExtension)
    {
        if (version.exists)
        {
            if (version.projectVersion.size() > 7 && version.projectVersion.ends_with(":missing"))
                throw std::runtime_error("The project manifest is missing.");
            // For both a file and a package, the last field is the document's sha256.
            version.projectSha256 = lastField(version.projectVersion);
        }

        std::error_code error;
        // The recording folder is derived from the canonical path, so different spellings of the
        // same destination find the same folder. weakly_canonical also works when the destination
        // does not exist.
        const fs::path canonical = fs::weakly_canonical(base, error);
        if (error)
            throw fs::filesystem_error("weakly_canonical", base, error);
        CompanionFolder recording = inspectCompanionFolder(recordingStateDirectory(canonical),
                                                           "manifest.json", recordingIndexByteLimit);
        version.recordingStateVersion = std::move(recording.text);
        version.indexSha256 = std::move(recording.digest);
    }

    if (projectExtension || version.package)
    {
        // A package, or any ".plvp" path, keeps WorkspaceState inside itself. A plain ".plv" uses
        // a hidden sibling such as "dir/.Song.plv.workspace-state".
        const fs::path workspace = version.package || extension == ".plvp"
                                       ? withoutTrailingSeparator(base) / "WorkspaceState"
                                       : besideProjectFile(base, ".workspace-state");
        CompanionFolder folders = inspectCompanionFolder(workspace, "Folders.json", foldersDocumentByteLimit);
        version.workspaceStateVersion = std::move(folders.text);
        version.foldersSha256 = std::move(folders.digest);
    }

    // The Windows document is named after the project digest ("<sha256>.plvw"), so it is inspected
    // only when that digest exists.
    if (version.projectSha256)
    {
        const fs::path windowsState = version.package ? withoutTrailingSeparator(base) / "WindowsState"
                                                      : besideProjectFile(base, ".windows-state");
        WindowsFileIdentity folder;
        if (platform::queryPathIdentity(windowsState, folder) != 0)
            version.windowsStateVersion =
                errno == ENOENT ? std::string("missing") : versionUnavailableText(errno);
        else if (kindOf(folder) != FileType::directory)
            version.windowsStateVersion = "unsupported:" + fileIdentityText(folder, false);
        else
        {
            version.windowsStateVersion = companionVersionText(
                windowsState / (*version.projectSha256 + ".plvw"), projectDocumentByteLimit);
            if (isVersionValue(version.windowsStateVersion))
                version.windowsStateSha256 = lastField(version.windowsStateVersion);
        }
    }

    // A package compares only its short identity, so changes in the folder's own size or times do
    // not count here. A file compares its full long identity.
    if (version.exists)
    {
        WindowsFileIdentity again;
        if (platform::queryPathIdentity(base, again) != 0 ||
            fileIdentityText(again, version.package) != fileIdentityText(first, version.package))
            throw persistence_detail::SaveConflict();
    }
    return version;
}

namespace
{

// The Windows document of a project as one text; looking at it never fails the fingerprint.
std::string windowsStateText(const fs::path& base, const PersistenceService::FileVersion& version)
{
    try
    {
        const fs::path folder = version.package ? withoutTrailingSeparator(base) / "WindowsState"
                                                : besideProjectFile(base, ".windows-state");
        WindowsFileIdentity identity;
        // Unlike companionVersionText, no error code is kept: any failure other than ENOENT is
        // plain "unavailable".
        if (platform::queryPathIdentity(folder, identity) != 0)
            return errno == ENOENT ? "missing" : "unavailable";
        if (kindOf(identity) != FileType::directory)
            return "unavailable";
        // The same digest the inspection stored as projectSha256, since the caller reaches this
        // only when the project exists.
        const std::string digest = lastField(version.projectVersion);
        return fileVersionText(folder / (digest + ".plvw"), projectDocumentByteLimit);
    }
    catch (const std::exception&)
    {
        return "unavailable";
    }
}

} // namespace

PersistenceService::FileVersion projectFileVersion(const fs::path& project)
{
    const fs::path base = platform::resolveWindowsPath(project);
    PersistenceService::FileVersion version = inspectProjectFileVersion(base);
    if (!version.exists)
        return version;
    const std::string windowsState = windowsStateText(base, version);
    // The two inspections bracket the Windows read. If they are equal, the Windows text is taken
    // to belong to that same project version.
    if (!(inspectProjectFileVersion(base) == version))
        throw std::runtime_error("The project changed while inspecting its saved version. Try again.");
    // Example: "<project
    // text>|windows-state:missing|recording-state:missing|folder-state:missing".
    version.projectVersion += "|windows-state:" + windowsState +
                              "|recording-state:" + version.recordingStateVersion +
                              "|folder-state:" + version.workspaceStateVersion;
    return version;
}

PersistenceService::FileVersion verifySavedProjectVersion(const std::filesystem::path& project,
                                                          const WindowsProjectWriteReceipt& receipt)
{
    auto version = projectFileVersion(project);
    const auto afterLastColon = [](std::string_view text)
    {
        const auto colon = text.rfind(':');
        return colon == std::string_view::npos ? text : text.substr(colon + 1);
    };
    constexpr std::string_view marker = "|windows-state:";
    const std::string_view text = version.projectVersion;
    // Splits at the first marker. The head's last field is the document digest, and the Windows
    // text is cut at the next '|'. In "…:abc|windows-state:1:2:…:def|…", the digests are "abc" and
    // "def".
    const auto split = text.find(marker);
    const std::string_view head = text.substr(0, split);
    std::string_view windowsState;
    if (split != std::string_view::npos)
    {
        windowsState = text.substr(split + marker.size());
        windowsState = windowsState.substr(0, windowsState.find('|'));
    }
    if (!version.exists || version.package != receipt.package ||
        afterLastColon(head) != receipt.manifestDigest ||
        afterLastColon(windowsState) != receipt.windowsStateDigest)
        throw std::runtime_error(
            "The project changed outside Quillvane while saving. Your work is still open. Use "
            "Save As to preserve both versions.");
    return version;
}

} // namespace quillvane
