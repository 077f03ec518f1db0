/*
 * Inspects a delivery destination without following a final link. One call only asks whether
 * anything is there. The other records the identity and timestamps that a later inspection is
 * compared with, to detect a change.
 */
#include "delivery/audio/DeliveryDestination.h"

#include "platform/WindowsFileIdentity.h"

#include <cerrno>
#include <system_error>

namespace quillvane
{

bool deliveryPathExists(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // A missing path is not an error here; it is checked first so that a not-found status returns
    // false whatever the error code holds.
    if (status.type() == std::filesystem::file_type::not_found)
        return false;
    if (error)
        throw std::filesystem::filesystem_error("Inspect delivery destination", path, error);
    return status.type() != std::filesystem::file_type::none;
}

DestinationSnapshot inspectAudioDestination(const std::filesystem::path& path)
{
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(path, identity) != 0)
    {
        // Only a missing path counts as absent; any other failure throws with the errno the query
        // left.
        if (errno == ENOENT)
            return {};
        throw std::system_error(errno, std::generic_category(), "Inspect audio destination");
    }
    DestinationSnapshot snapshot;
    snapshot.exists = true;
    snapshot.volume = identity.volume;
    snapshot.fileIndex = identity.fileIndex;
    // Masked to the file-type bits before it is stored and later compared.
    snapshot.type = identity.type & platform::FileType::mask;
    snapshot.size = identity.size;
    snapshot.modifiedSeconds = identity.modifiedSeconds;
    snapshot.modifiedNanoseconds = identity.modifiedNanoseconds;
    snapshot.changedSeconds = identity.changedSeconds;
    snapshot.changedNanoseconds = identity.changedNanoseconds;
    return snapshot;
}

} // namespace quillvane
