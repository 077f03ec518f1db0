#pragma once

#include "platform/Sha256.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillvane
{

// The small file helpers every writer and reader of PCM media shares.

// Writes exactly `length` bytes (in calls of at most 2 GiB, retrying interruptions) or throws
// std::runtime_error "Audio processing could not write media. Check free disk space.".
void writeFully(int descriptor, const void* data, std::uint64_t length);

// Reads exactly `length` bytes from `offset` without moving any file position, or throws
// std::runtime_error "Audio media is missing, unreadable or truncated.".
void readFullyAt(int descriptor, std::uint64_t offset, void* destination, std::uint64_t length);

// Opens `context` for a media digest, or throws std::runtime_error "Cannot initialize project
// media checksum.".
void openSha256Context(platform::Sha256Context& context);

// Feeds bytes to a media digest, or throws std::runtime_error "Cannot checksum project media.".
void updateMediaChecksum(platform::Sha256Context& context, const void* data, std::size_t length);

// The digest as 64 lower-case hexadecimal characters, or std::runtime_error "Cannot finish
// project media checksum.".
[[nodiscard]] std::string finishMediaChecksum(platform::Sha256Context& context);

// A private media file being written. Its end closes the descriptor when open and deletes the
// file when `path` is not empty (errors ignored); a writer that hands the finished file to a
// source clears `path` first.
struct TemporaryMediaFile
{
    TemporaryMediaFile() = default;
    TemporaryMediaFile(TemporaryMediaFile&& other) noexcept;
    TemporaryMediaFile& operator=(TemporaryMediaFile&&) = delete;
    TemporaryMediaFile(const TemporaryMediaFile&) = delete;
    TemporaryMediaFile& operator=(const TemporaryMediaFile&) = delete;
    ~TemporaryMediaFile();

    std::filesystem::path path;
    int descriptor = -1;
};

// The folder that holds this user's private media: "quillvane-media-<uid>" in the temporary
// folder, a directory of this user's own that only this user can enter (0700). The temporary
// folder is shared by every user of the machine, so a name there that is not such a directory
// (someone else's folder, a symbolic link, wider permissions) is never used: this process then
// makes a fresh private folder "quillvane-media-<uid>-XXXXXX" of its own. Empty with errno when
// no private folder can be made.
[[nodiscard]] std::filesystem::path privateMediaDirectory();

// Creates a new private media file "<stem>XXXXXX" (six random letters and digits) in the
// private media folder: exclusive, 0600, open for reading and writing. Throws
// std::system_error (errno, generic category) with `operation` as its text on failure.
[[nodiscard]] TemporaryMediaFile createPrivateMediaFile(std::string_view stem, const char* operation);

// Flushes and closes a finished media file (the descriptor counts as closed either way):
// std::runtime_error `flushFailure` or `closeFailure`.
void commitAndCloseMediaFile(int& descriptor, const char* flushFailure, const char* closeFailure);

} // namespace quillvane
