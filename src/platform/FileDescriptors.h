#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace quillvane::platform
{

// Descriptors for the files the program keeps crash-safely. Every descriptor made here is
// close-on-exec (a plug-in scanner or other child never inherits it) and is closed by its
// caller with close(2). Failures are errno-style: -1 (or null) with errno set.

// The bits of openRegularFile's `flags`. Only these are looked at; call sites also pass
// 0x10000000 and 0x20000000, which carry no meaning here.
struct OpenFlag
{
    static constexpr int readOnly = 0x0;
    static constexpr int writeOnly = 0x1;
    static constexpr int readWrite = 0x2;
    static constexpr int accessMask = 0x3;
    static constexpr int create = 0x100;        // create the file when it is missing
    static constexpr int truncate = 0x200;      // only together with create
    static constexpr int exclusive = 0x400;     // only together with create: EEXIST when the name exists
    static constexpr int noFollow = 0x40000000; // a final symbolic link is refused, not followed
};

// Opens a regular file and nothing else. Access: readOnly, writeOnly, or readWrite when bit
// 0x2 is set. Creation: without `create` the file must exist (ENOENT); with `create` and
// `exclusive` it must not (EEXIST); with `create` and `truncate` an existing file is emptied;
// with `create` alone it is opened or created. `mode` is the permission of a created file
// (0600 for the program's private files; the umask can only narrow it).
// Anything that is not a regular file (directory, pipe, socket, device, or with noFollow a
// symbolic link) fails with EINVAL; the open itself never blocks on a pipe and nothing is
// truncated before it is known to be a regular file.
[[nodiscard]] int openRegularFile(const std::filesystem::path& path, int flags, mode_t mode);

// A buffered stream on the resolved path, opened with fopen's `mode` ("rb", "wb", ...) and
// close-on-exec. Null with errno on failure; a null `mode` gives EINVAL. Closed with fclose.
[[nodiscard]] std::FILE* openStdioFile(const std::filesystem::path& path, const char* mode);

// One positional read (no seek state, so threads can share the descriptor): at most
// `length` bytes, and never more than 2,147,483,647 in one call, at `offset`. Returns the
// count read (possibly fewer than asked; the caller loops), 0 at or past the end, or -1 with
// errno (EINVAL for a negative offset). An interrupted read is repeated.
[[nodiscard]] std::int64_t readAtOffset(int descriptor, void* buffer, std::size_t length,
                                        std::int64_t offset) noexcept;

// Reads from the descriptor's position until `length` bytes have arrived or the file ends,
// repeating interrupted and short reads (never more than 2,147,483,647 bytes in one call).
// Returns the count read, fewer than `length` only at the end of the file, or -1 with errno
// when a read fails (whatever came before it).
[[nodiscard]] std::int64_t readFully(int descriptor, void* buffer, std::size_t length) noexcept;

// Writes all `length` bytes at the descriptor's position, repeating interrupted and short writes
// (never more than 2,147,483,647 bytes in one call). 0, or -1 with errno (EIO when a write
// makes no progress).
[[nodiscard]] int writeFully(int descriptor, const void* data, std::size_t length) noexcept;

// Flushes the file's data and metadata to stable storage (fsync). 0, or -1 with errno.
[[nodiscard]] int flushFile(int descriptor) noexcept;

} // namespace quillvane::platform
