/*
 * Stores an audio asset's PCM bytes in a package's Media folder, named by their digest text plus
 * .pcm, and verifies the file found there. storeProjectMedia reuses a name remembered in the
 * stored-media cache and skips hashing when the file's identity matches one recorded for the
 * asset. It writes a file only when none exists, and otherwise hashes it, comparing identities
 * before and after. writeProjectMedia stages the bytes in a unique file and publishes it without
 * replacing an existing one.
 */
#include "project/packages/ProjectMediaFiles.h"

#include "platform/FileOperations.h"
#include "platform/FilePaths.h"
#include "platform/UniqueNames.h"
#include "platform/WindowsFileIdentity.h"
#include "project/media/AlignedMediaBuffer.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/MediaFiles.h"
#include "project/packages/ProjectMediaDigests.h"
#include "project/packages/RuntimeErrors.h"
#include "project/packages/StoredMediaCache.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace quillvane::io_detail
{
namespace
{

// Free space kept beyond the media size, 16 MiB.
constexpr std::uint64_t spaceMargin = 16ull * 1024 * 1024;
// Length of the digest text that leads each media file name. The .pcm suffix after it is not part
// of the check.
constexpr std::size_t digestTextLength = 64;

// Only the first lookup.count identities are searched.
bool hasIdentity(const StoredMediaLookup& lookup, const ProjectMediaIdentity& identity)
{
    const auto* end = lookup.identities.begin() + lookup.count;
    return std::find(lookup.identities.begin(), end, identity) != end;
}

// Writes the asset's bytes into a new staging file in `folder`, flushes and closes it, and
// publishes it under `target` unless that name exists. The staging name is gone afterwards,
// whatever happens.
void writeProjectMedia(const AudioAsset& asset, const std::filesystem::path& folder,
                       const std::filesystem::path& target)
{
    const std::uint64_t size = asset.sampleDataBytes();
    // Throws filesystem_error if the space query fails. The subtraction comes after the margin
    // check, so it cannot wrap.
    const std::uint64_t available = std::filesystem::space(folder).available;
    requireOrThrow(available >= spaceMargin && available - spaceMargin >= size,
                   "Not enough disk space to save project media.");

    // makeUniqueFile fills in the XXXXXX inside this buffer, so the string holds the real staging
    // name afterwards.
    std::string staging = (folder / ".pcm-XXXXXX").string();
    TemporaryMediaFile file;
    file.descriptor = platform::makeUniqueFile(staging.data());
    requireOrThrow(file.descriptor >= 0, "Cannot stage project media.");
    file.path = staging;

    {
        const AlignedMediaBuffer buffer;
        for (std::uint64_t offset = 0; offset < size;)
        {
            const std::uint64_t count = std::min(size - offset, AlignedMediaBuffer::size);
            readAudioAssetBytes(asset, offset, count, buffer.data());
            // Write failures become a disk-space message. Read errors from the asset propagate
            // unchanged.
            try
            {
                writeFully(file.descriptor, buffer.data(), count);
            }
            catch (const std::runtime_error&)
            {
                throwRuntimeError("Could not write project media. Check free disk space.");
            }
            offset += count;
        }
    }
    commitAndCloseMediaFile(file.descriptor, "Could not flush project media.",
                            "Could not close project media.");

    // Published without replacing: when another writer published this content first, its file
    // stands and is verified like any other. A rename, not a second name: removing the staging
    // name after a link would change the published file's status time while a concurrent
    // writer is verifying it, and fail that writer's save.
    if (platform::renameNoReplace(file.path, target) == 0)
    {
        // The staging name no longer exists after the rename, so the path is cleared.
        file.path.clear();
        return;
    }
    // Another writer's file already stands under the name. It is kept, and the caller verifies it.
    if (errno == EEXIST)
        return;
    // A file system that cannot rename without replacing still links without replacing.
    if (errno == EINVAL && (platform::createHardLink(file.path, target) == 0 || errno == EEXIST))
        return;
    throw std::system_error(errno, std::generic_category(), "Publish project media");
}

} // namespace

// A missing file yields nullopt, and any other query failure throws with its errno. Anything but a
// regular file of non-negative size is refused.
std::optional<ProjectMediaIdentity> inspectProjectMedia(const std::filesystem::path& path)
{
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(path, identity) != 0)
    {
        if (errno == ENOENT)
            return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "Inspect project media");
    }
    requireOrThrow((identity.type & platform::FileType::mask) == platform::FileType::regular &&
                       identity.size >= 0,
                   "Project media must be a regular file and cannot be a symbolic link.");
    return ProjectMediaIdentity { identity.volume,
                                  identity.fileIndex,
                                  identity.size,
                                  identity.modifiedSeconds,
                                  identity.modifiedNanoseconds,
                                  identity.changedSeconds,
                                  identity.changedNanoseconds };
}

std::string storeProjectMedia(const std::shared_ptr<const AudioAsset>& asset,
                              const std::filesystem::path& package)
{
    requireOrThrow(asset != nullptr, "Cannot save an empty project media asset.");

    // The Media folder must not be a symbolic link. It is created when missing.
    const std::filesystem::path folder = platform::resolveWindowsPath(package / "Media");
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder)))
        throwRuntimeError("Project media folder cannot be a symbolic link.");
    std::filesystem::create_directories(folder);
    const std::string folderKey = folder.string();

    const StoredMediaLookup known = lookupStoredMedia(asset);
    // A name already recorded for this asset avoids hashing it again. Otherwise the name is the
    // digest of its PCM bytes.
    const std::string name = !known.fileName.empty() ? known.fileName : audioMediaDigest(*asset) + ".pcm";
    const std::filesystem::path target = folder / name;
    const std::uint64_t size = asset->sampleDataBytes();

    const std::optional<ProjectMediaIdentity> existing = inspectProjectMedia(target);
    // Fast path: the same size and an identity recorded for this asset, for example a file
    // unchanged since the last save, so nothing is hashed.
    if (existing && static_cast<std::uint64_t>(existing->size) == size && hasIdentity(known, *existing))
    {
        rememberStoredMedia(asset, folderKey, name, *existing);
        return name;
    }
    // An existing file whose identity is not recorded is not rewritten. It is verified below and
    // fails if its content differs.
    if (!existing)
        writeProjectMedia(*asset, folder, target);

    const std::optional<ProjectMediaIdentity> verified = inspectProjectMedia(target);
    const char* const changed = "A project media file was changed. Save to a new project package.";
    requireOrThrow(verified && static_cast<std::uint64_t>(verified->size) == size, changed);
    // The file's digest must equal the first 64 characters of its name, so the name vouches for
    // the content.
    requireOrThrow(fileDigest(target, size) == std::string_view(name).substr(0, digestTextLength), changed);
    // The identity is read again after hashing. Any change in size or times during the read fails
    // the save.
    requireOrThrow(inspectProjectMedia(target) == verified, "Project media changed while being verified.");

    rememberStoredMedia(asset, folderKey, name, *verified);
    return name;
}

} // namespace quillvane::io_detail
