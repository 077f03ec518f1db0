#pragma once

#include "document/model/Song.h"
#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStorageOptions.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quillvane
{

inline constexpr std::uint64_t musicalDocumentByteLimit = 134'217'728; // 128 MiB

// Writes "state.json" or "manifest.json" into staging: a new file only (an existing one is never
// overwritten), flushed, and its folder made durable. Named steps "write-metadata" and
// "before-file-flush". std::system_error "Stage recording metadata", "Write recording data
// (check free disk space)", "Flush recording metadata", "Flush recording directory";
// RecordingStateError "Recording publication directory is unavailable or redirected."
void writeRecordingMetadata(const std::filesystem::path& path, std::string_view bytes,
                            const RecordingStorageOptions& options);

// Room for `bytes` more plus a 16 MiB margin on the volume of `path`. RecordingStateError "Not
// enough disk space to stage Recording State." (above 1 TiB without asking the disk);
// std::filesystem::filesystem_error "space".
void requireRecordingDiskSpace(const std::filesystem::path& path, std::uint64_t bytes);

// The file must begin with exactly the 21 bytes "QUILLVANE_PROJECT 13\n": RecordingStateError
// "Recording musical document is missing.", "Recording musical document changed before
// reading.", "Recording State requires a genuine schema-13 musical document."; std::system_error
// "Open recording musical document", "Inspect open recording file".
void requireGenuineMusicalDocument(const std::filesystem::path& path);

// One save's record of what it proved (see RecordingVerificationScope), extended by the Songs
// read through validateMusicalSource: within the scope, a musical document proved to hold
// bytes with a digest already read and checked on this thread gives the Song read from those
// bytes without parsing them again. Scopes nest; the outermost one forgets.
class ProvedRecordingScope
{
public:
    ProvedRecordingScope();
    ~ProvedRecordingScope();
    ProvedRecordingScope(const ProvedRecordingScope&) = delete;
    ProvedRecordingScope& operator=(const ProvedRecordingScope&) = delete;

private:
    RecordingVerificationScope files;
};

// Within a ProvedRecordingScope, the Song already read and checked from a musical document
// whose bytes have `digest`, if any; and the remembering of one (nothing outside a scope).
[[nodiscard]] std::shared_ptr<const Song> provedRecordingSong(const std::string& digest);
void rememberProvedRecordingSong(const std::string& digest, std::shared_ptr<const Song> song);

// Reads the project's Song while proving that its musical document has the `expectedSha256`
// before and after the read. Named steps "before-project-validation" and
// "after-project-validation". RecordingStateError "Musical source checksum changed.", "Musical
// source changed while loading."; the reader's and the serialisation check's errors.
[[nodiscard]] Song validateMusicalSource(const std::filesystem::path& project,
                                         const std::string& expectedSha256,
                                         const RecordingStorageOptions& options);

} // namespace quillvane
