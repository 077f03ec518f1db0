/*
 * Reads, writes and removes small marker files that put checkpoints in a history folder under
 * retention. writeRetentionMarker creates a version 2 marker holding the checkpoint's file name,
 * fingerprint text and byte count. listManagedHistory scans the folder for marker file names and
 * parses each one with parseHistoryMarker. It keeps a marker only while the named checkpoint's
 * current fingerprint still matches it. removeObsoleteHistoryMarker deletes a marker once its
 * checkpoint is gone and the marker still records the given values. historyMarkerPath pairs each
 * marker with its checkpoint, so the marker's own file name must agree with the name written
 * inside it.
 */
#include "persistence/RecoveryHistoryMarkers.h"

#include "persistence/ProjectFileVersion.h"
#include "persistence/RecoveryPackageContents.h"
#include "platform/FileDescriptors.h"
#include "platform/WindowsFileIdentity.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace quillvane::recovery_storage
{
namespace
{

namespace fs = std::filesystem;
using platform::OpenFlag;

constexpr std::uintmax_t markerByteLimit = 8192;
constexpr std::string_view markerPrefix = ".quillvane-history-";
constexpr std::string_view markerSuffix = ".meta";
constexpr const char* versionOne = "QUILLVANE_MANAGED_HISTORY 1";
constexpr const char* versionTwo = "QUILLVANE_MANAGED_HISTORY 2";

bool endsWith(std::string_view text, std::string_view ending) noexcept
{
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

std::string quoted(const std::string& text)
{
    std::ostringstream out;
    out << std::quoted(text);
    return out.str();
}

std::int64_t modifiedTime(const fs::path& path)
{
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(path, identity) != 0)
        throw fs::filesystem_error("last_write_time", path, std::error_code(errno, std::generic_category()));
    // Whole seconds are scaled to nanoseconds and the fraction is added: 2 s and 5 ns give
    // 2000000005.
    return identity.modifiedSeconds * 1'000'000'000 + identity.modifiedNanoseconds;
}

bool isMarkerFileName(std::string_view name) noexcept
{
    // The length must exceed the 19-character prefix plus the 5-character suffix, so
    // ".quillvane-history-.meta", with nothing between them, is refused.
    return name.size() > markerPrefix.size() + markerSuffix.size() && name.starts_with(markerPrefix) &&
           endsWith(name, markerSuffix);
}

} // namespace

namespace detail
{

HistoryMarker parseHistoryMarker(const std::string& text)
{
    std::istringstream in(text);
    std::string first;
    HistoryMarker marker;
    // An empty text gives version 0 here.
    if (!std::getline(in, first))
        return {};
    if (first == versionOne)
        marker.version = 1;
    else if (first == versionTwo)
        marker.version = 2;
    else
        return {};
    in >> std::quoted(marker.name) >> std::quoted(marker.fingerprintText) >> std::ws;
    // A sign would wrap around in the unsigned read.
    if (!in || !std::isdigit(in.peek()))
        return {};
    in >> marker.bytes;
    // An out-of-range count also sets failbit. Text after the count is not examined, and each read
    // skips white space, so the fields after the first line need not sit on their own lines.
    if (in.fail())
        return {};
    return marker;
}

bool isManagedCheckpointName(const std::string& name)
{
    // Comparing the name with its filename() refuses any name that holds a directory separator,
    // such as "a/b-project.plv".
    if (name.empty() || name == "." || name == ".." || fs::path(name).filename().string() != name)
        return false;
    return std::ranges::any_of(std::initializer_list<std::string_view> { "-recovery.plvp", "-project.plvp",
                                                                         "-recovery.plv", "-project.plv" },
                               [&](std::string_view ending) { return endsWith(name, ending); });
}

} // namespace detail

fs::path historyMarkerPath(const fs::path& archive)
{
    // For "/h/a-project.plv" this gives "/h/.quillvane-history-a-project.plv.meta".
    return archive.parent_path() /
           (std::string(markerPrefix) + archive.filename().string() + std::string(markerSuffix));
}

std::vector<ManagedHistoryEntry> listManagedHistory(const fs::path& history)
{
    std::vector<ManagedHistoryEntry> entries;
    std::error_code error;
    const bool exists = fs::exists(history, error);
    if (error)
        throw fs::filesystem_error("exists", history, error);
    if (!exists)
        return entries;
    // Checked with recoveryEntryStatus after exists(), so a link or any other non-directory at the
    // path throws instead of being listed.
    if (recoveryEntryStatus(history).type() != fs::file_type::directory)
        throw std::runtime_error("Project History must be an ordinary directory.");

    fs::directory_iterator listing(history, error);
    if (error)
        throw fs::filesystem_error("directory_iterator::directory_iterator", history, error);
    for (; listing != fs::directory_iterator(); listing.increment(error))
    {
        if (error)
            break;
        const fs::directory_entry& found = *listing;
        if (!isMarkerFileName(found.path().filename().string()))
            continue;
        try
        {
            // Each check below skips this marker rather than failing the whole listing.
            if (recoveryEntryStatus(found.path()).type() != fs::file_type::regular)
                continue;
            // The size is checked before reading, so an oversized file is never loaded.
            if (found.file_size() > markerByteLimit)
                continue;
            const detail::HistoryMarker marker =
                detail::parseHistoryMarker(readRecoveryMusicalDocument(found.path()));
            if (marker.version == 0 || !detail::isManagedCheckpointName(marker.name))
                continue;
            const fs::path archive = history / marker.name;
            // The marker must be the one historyMarkerPath gives for its recorded name, so a
            // marker cannot vouch for a checkpoint other than its own.
            if (historyMarkerPath(archive) != found.path())
                continue;
            // Version 2 markers are compared with a fingerprint that includes the root digest;
            // version 1 markers are compared with one that does not.
            const RecoveryFingerprint now = fingerprintRecoveryStorage(archive, marker.version == 2);
            if (now.text != marker.fingerprintText || now.bytes != marker.bytes)
                continue;
            entries.push_back({ archive, found.path(), marker.fingerprintText, marker.bytes,
                                modifiedTime(found.path()), marker.version == 2 });
        }
        catch (const std::exception&)
        {
            // A missing or changed checkpoint, or a link inside it: not managed.
        }
    }
    if (error)
        throw fs::filesystem_error("directory_iterator::operator++", history, error);
    // Ties on marker time fall back to the checkpoint path, so the order does not depend on the
    // order of the directory listing.
    std::ranges::sort(entries,
                      [](const ManagedHistoryEntry& a, const ManagedHistoryEntry& b)
                      {
                          if (a.markerTime != b.markerTime)
                              return a.markerTime < b.markerTime;
                          return a.archivePath.compare(b.archivePath) < 0;
                      });
    return entries;
}

fs::path writeRetentionMarker(const RecoveryFingerprint& fingerprint, const fs::path& archive,
                              const fs::path& markerFile)
{
    // Exclusive create fails when the marker file already exists, so an existing marker is never
    // overwritten.
    const int descriptor = platform::openRegularFile(
        markerFile, OpenFlag::writeOnly | OpenFlag::create | OpenFlag::exclusive | OpenFlag::noFollow, 0600);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "Mark automatic recovery checkpoint");
    const std::string text = std::string(versionTwo) + "\n" + quoted(archive.filename().string()) + "\n" +
                             quoted(fingerprint.text) + "\n" + std::to_string(fingerprint.bytes) + "\n";
    // The flush runs only after a complete write. close is attempted either way, so the descriptor
    // is released before any throw.
    const bool written = platform::writeFully(descriptor, text.data(), text.size()) == 0 &&
                         platform::flushFile(descriptor) == 0;
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed)
        throw std::runtime_error("Could not finish preparing the automatic checkpoint retention marker.");
    return markerFile;
}

void removeObsoleteHistoryMarker(const fs::path& archive, const std::string& text, std::uint64_t bytes)
{
    const fs::file_type archiveType = recoveryEntryStatus(archive).type();
    // Nothing is removed for an empty fingerprint text, or while anything still exists at the
    // checkpoint path.
    if (text.empty() || (archiveType != fs::file_type::not_found && archiveType != fs::file_type::none))
        return;
    const fs::path marker = historyMarkerPath(archive);
    if (recoveryEntryStatus(marker).type() != fs::file_type::regular)
        return;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(marker, error);
    if (error)
        throw fs::filesystem_error("file_size", marker, error);
    if (size > markerByteLimit)
        return;
    // The version taken before the read is compared with one taken after it, so a marker rewritten
    // during the read is left in place.
    const PersistenceService::FileVersion before = inspectProjectFileVersion(marker);
    const detail::HistoryMarker read = detail::parseHistoryMarker(readRecoveryMusicalDocument(marker));
    if (read.version != 2 || read.name != archive.filename().string() || read.fingerprintText != text ||
        read.bytes != bytes || inspectProjectFileVersion(marker) != before)
        return;
    // remove returning false with no error means the marker is already gone, and that is accepted.
    if (!fs::remove(marker, error) && error)
        throw fs::filesystem_error("remove", marker, error);
}

} // namespace quillvane::recovery_storage
