#pragma once

#include "persistence/RecoveryStorageFingerprint.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillvane::recovery_storage
{

// Markers that put checkpoints of "Project History" under automatic retention. A checkpoint
// "<name>" (ending in "-project.plvp", "-project.plv", "-recovery.plvp" or "-recovery.plv") is
// managed while ".quillvane-history-<name>.meta" beside it records its name and fingerprint and
// the checkpoint still matches them; the moment it does not, nothing deletes it. A marker is at
// most 8,192 bytes of four lines:
//   QUILLVANE_MANAGED_HISTORY 2
//   "<name>"
//   "<fingerprint text>"          with the root digest (version 1: without; read, never written)
//   <bytes>
// with texts quoted as std::quoted does.

struct ManagedHistoryEntry
{
    std::filesystem::path archivePath; // the history folder / the recorded name
    std::filesystem::path markerPath;
    std::string fingerprintText;
    std::uint64_t bytes = 0;
    std::int64_t markerTime = 0; // the marker's last-write time, nanoseconds since the epoch
    bool rootDigest = false;     // a version 2 marker
};

// The checkpoint's folder / (".quillvane-history-" + its file name + ".meta").
[[nodiscard]] std::filesystem::path historyMarkerPath(const std::filesystem::path& archive);

// The managed checkpoints of a history folder, oldest marker first (equal times by checkpoint
// path). A marker that cannot be read or does not describe its checkpoint as it is now is left
// out silently. Empty when the folder does not exist; std::runtime_error "Project History must
// be an ordinary directory." when it is a link or no folder.
[[nodiscard]] std::vector<ManagedHistoryEntry> listManagedHistory(const std::filesystem::path& history);

// Creates `markerFile` exclusively (0600, never through a link) holding a version 2 marker for
// `archive` and flushes it; returns its path. std::system_error "Mark automatic recovery
// checkpoint" when it cannot be created; std::runtime_error "Could not finish preparing the
// automatic checkpoint retention marker." when it cannot be written, flushed or closed.
std::filesystem::path writeRetentionMarker(const RecoveryFingerprint& fingerprint,
                                           const std::filesystem::path& archive,
                                           const std::filesystem::path& markerFile);

// Removes the version 2 marker of a checkpoint that is gone, but only when it still records
// exactly `text` and `bytes` and did not change while it was read.
void removeObsoleteHistoryMarker(const std::filesystem::path& archive, const std::string& text,
                                 std::uint64_t bytes);

namespace detail
{
struct HistoryMarker
{
    int version = 0; // 1 or 2
    std::string name;
    std::string fingerprintText;
    std::uint64_t bytes = 0;
};

// The marker's fields, or version 0 when the text is not a marker of either version.
[[nodiscard]] HistoryMarker parseHistoryMarker(const std::string& text);

// Whether `name` may be a managed checkpoint's name: a plain file name with one of the four
// endings.
[[nodiscard]] bool isManagedCheckpointName(const std::string& name);
} // namespace detail

} // namespace quillvane::recovery_storage
