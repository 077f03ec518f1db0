#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quillvane::io_detail
{

// The SHA-256 digests that name and verify a project's media and documents. A digest travels
// as its digest text: 64 lower-case hexadecimal characters, two per byte, high digit first.
// Every failure of the hash itself is a std::runtime_error: "Cannot initialize project media
// checksum.", "Cannot checksum project media." or "Cannot finish project media checksum.".

// Supplies exactly `count` bytes of the data from `offset` into `buffer`, or throws.
using MediaByteReader = std::function<void(std::uint64_t offset, std::uint64_t count, unsigned char* buffer)>;

// The digest of `length` bytes, asked of `reader` in consecutive pieces of at most 1 MiB
// through one buffer. A length of 0 never calls the reader. The reader's errors propagate.
[[nodiscard]] std::string mediaDigest(const MediaByteReader& reader, std::uint64_t length);

// The digest of a document held in memory (project texts and manifests).
[[nodiscard]] std::string textDigest(std::string_view bytes);

// The digest of the first `length` bytes of the regular file at `path`; bytes after them are
// not read. std::runtime_error "Cannot open project media." when the file cannot be opened
// (a final symbolic link included: media is never reached through one), "Project media ended
// unexpectedly." when it holds fewer bytes.
[[nodiscard]] std::string fileDigest(const std::filesystem::path& path, std::uint64_t length);

// The digest of the asset's PCM bytes (AudioAsset::sampleDataBytes of them); the asset's read
// errors propagate.
[[nodiscard]] std::string audioMediaDigest(const AudioAsset& asset);

} // namespace quillvane::io_detail
