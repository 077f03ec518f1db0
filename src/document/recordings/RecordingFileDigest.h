#pragma once

#include "document/recordings/RecordingStorageOptions.h"
#include "platform/WindowsFileIdentity.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quillvane
{

// The one reader of recording data: every digest, read and staged copy of a retained source,
// a state document or a companion goes through copyRecordingFile, so every one of them proves
// the bytes it hashed. The file is identified before it is opened, through the open descriptor,
// and again after the last byte; a file replaced, rewritten, grown or cut short meanwhile fails
// rather than yield a digest of bytes that never existed together.
//
// Paths are taken as resolved when they entered the program (their parent made real): the
// rules below refuse "..", and any symbolic link from the root down, so a link swapped in later
// is never followed.

// One version of one file, compared with platform::sameFileVersion: volume, file index, size
// and both times. It is always a regular file's identity.
using RecordingFileIdentity = platform::WindowsFileIdentity;

struct RecordingFileContents
{
    std::string bytes;
    std::string digest; // lower-case hexadecimal SHA-256 of `bytes`
};

// The recording data-path rules. Returns the absolute, lexically normal path. Throws
// RecordingStateError "Recording data path is empty.", "Recording data paths cannot traverse
// parent folders." (a ".." as passed, before normalising), "Recording data cannot follow
// symbolic links." (any existing element below the root), "Recording data parent is not a
// directory."; std::system_error "Inspect recording path"; std::filesystem::filesystem_error
// when the path cannot be resolved. A missing tail is allowed; the last element may be a file.
[[nodiscard]] std::filesystem::path resolveRecordingDataPath(const std::filesystem::path& path);

// The identity of the regular file at `path` (the rules first), no value when nothing is there.
// "Recording data must be a regular file." for anything else; std::system_error "Inspect
// recording file".
[[nodiscard]] std::optional<RecordingFileIdentity> inspectRecordingFile(const std::filesystem::path& path);

// Reads the regular file `source` of at most `byteLimit` bytes once, in blocks of 1 MiB, and
// returns the SHA-256 of its bytes (inside a RecordingVerificationScope, a version already
// proved is not read again: only "before-source-open" is then observed). Optionally, in the same pass: checks
// every block as 32-bit little-endian float samples (`checkSamples`), copies it into a new file `destination`
// (never an existing one; flushed before returning), and collects it in `contents` (cleared first). Named
// steps: "before-source-open"; per block "read-block", with a destination "write-block"; with a destination
// "before-file-flush" after the last block.
//
// Throws RecordingStateError "Recording source is missing or oversized.", "Recording source
// changed before reading.", "Recording source ended unexpectedly.", "Recording PCM contains an
// incomplete float sample.", "Recording PCM contains a nonfinite sample.", "Recording source
// changed while reading.", the path rules' texts; std::system_error "Open recording source",
// "Inspect open recording file", "Stage recording source", "Read recording source", "Write
// recording data (check free disk space)", "Flush recording source"; std::runtime_error "Cannot
// initialize project media checksum.", "Cannot checksum project media.", "Cannot finish project
// media checksum."; RecordingStorageCancelled. A partly written destination stays where it is
// (inside staging that its owner removes); the source is never touched.
[[nodiscard]] std::string copyRecordingFile(const std::filesystem::path& source, std::uint64_t byteLimit,
                                            const RecordingStorageOptions& options,
                                            const std::filesystem::path& destination, bool checkSamples,
                                            std::string* contents);

// The digest alone (no destination, no sample check, nothing collected).
[[nodiscard]] std::string recordingFileDigest(const std::filesystem::path& path, std::uint64_t byteLimit,
                                              const RecordingStorageOptions& options);

// No value when nothing is at `path`; else recordingFileDigest.
[[nodiscard]] std::optional<std::string> optionalRecordingFileDigest(const std::filesystem::path& path,
                                                                     std::uint64_t byteLimit,
                                                                     const RecordingStorageOptions& options);

// The bytes and their digest, read in one pass.
[[nodiscard]] RecordingFileContents readRecordingFile(const std::filesystem::path& path,
                                                      std::uint64_t byteLimit,
                                                      const RecordingStorageOptions& options);

// Writes every byte at the descriptor's position (interrupted and short writes repeated).
// std::system_error "Write recording data (check free disk space)" with errno.
void writeRecordingData(int descriptor, std::span<const std::byte> bytes);

// What one thread already proved about files in one save. While a RecordingVerificationScope
// lives on a thread, copyRecordingFile remembers every file version it read in full or wrote
// (volume, file index, size and both times, as sameFileVersion compares them) with its digest
// and whether its samples were checked; a later digest of the very same version, without a
// destination or collected contents, is answered from that record instead of a second read of
// the same bytes. Equal versions mean nothing wrote the file in between, which is what every
// identity check of this layer already relies on. Any change to the file (a write, a new size,
// new times) makes it a new version that is read again. Scopes nest: the outermost one forgets.
class RecordingVerificationScope
{
public:
    RecordingVerificationScope();
    ~RecordingVerificationScope();
    RecordingVerificationScope(const RecordingVerificationScope&) = delete;
    RecordingVerificationScope& operator=(const RecordingVerificationScope&) = delete;
};

// Records that the file version `version` holds bytes whose SHA-256 is `digest` (lower-case
// hexadecimal) and, when `samplesChecked`, that they passed checkRecordingPcmSamples. Nothing
// happens outside a scope.
void noteVerifiedRecordingFile(const RecordingFileIdentity& version, const std::string& digest,
                               bool samplesChecked);

// The digest recorded for exactly this version (with its samples checked when asked), if any.
[[nodiscard]] std::optional<std::string> verifiedRecordingDigest(const RecordingFileIdentity& version,
                                                                 bool samplesChecked);

// After this thread itself gave the recorded file version `before` a new name `path` (a rename
// or a hard link, which move the file's change time and nothing else), the record follows the
// file when the name holds the same file with the same size and modification time; else the
// record is dropped and the file is read again when next asked.
void carryVerifiedRecordingFile(const RecordingFileIdentity& before, const std::filesystem::path& path);

// Refuses bytes that are not whole 32-bit little-endian float samples ("Recording PCM contains
// an incomplete float sample.") or hold an infinite or NaN sample ("Recording PCM contains a
// nonfinite sample."). Zero, subnormal and negative samples pass.
void checkRecordingPcmSamples(std::span<const std::byte> bytes);

} // namespace quillvane
