#pragma once

#include "document/recordings/RecordingStorageOptions.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace quillvane
{

// The SHA-256 of one unchanged version of a file, as 64 lower-case hexadecimal characters: the
// fingerprint the recording storage and the track-folder companion compare to detect a file
// that was replaced or written behind their back.
//
// The path must not be empty, must not name "..", and no folder on the way to it may be a
// symbolic link (the path is taken as resolved when it entered the program). The file must be
// a regular file of at most `byteLimit` bytes; it is opened without following a final link and
// without blocking, checked to be the file that was inspected, read in blocks of 1 MiB and
// checked again afterwards. Named steps: "before-source-open" once, "read-block" per block.
//
// Throws RecordingStateError ("Recording source is missing or oversized.", "Recording source
// changed before reading.", "Recording source ended unexpectedly.", "Recording source changed
// while reading.", and the path rules' texts), std::system_error for a failing file call,
// std::runtime_error for a failing hash provider, RecordingStorageCancelled.
[[nodiscard]] std::string recordingFileDigest(const std::filesystem::path& path, std::uint64_t byteLimit,
                                              const RecordingStorageOptions& options);

} // namespace quillvane
