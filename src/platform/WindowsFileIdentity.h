#pragma once

#include <cstdint>
#include <filesystem>

namespace quillvane::platform
{

// What the file layer reports about one file, in the manner of a stat record. Two identities
// name the same file when `volume` and `fileIndex` are equal; the storage code treats a file
// as unchanged only when volume, file index, size and both times are all equal, and checks
// `type` on its own.
struct WindowsFileIdentity
{
    std::uint64_t volume = 0;    // st_dev
    std::uint64_t fileIndex = 0; // st_ino
    std::int64_t size = 0;
    // The file-type bits of st_mode: FileType::regular, ::directory or ::link for the kinds the
    // program stores; other kinds (pipes, sockets, devices) report their own bits, which no
    // caller accepts. Callers test `type & FileType::mask`.
    std::uint32_t type = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0; // the time of the last change to data or metadata
    std::int64_t changedNanoseconds = 0;
};

struct FileType
{
    static constexpr std::uint32_t mask = 0xF000;
    static constexpr std::uint32_t regular = 0x8000;
    static constexpr std::uint32_t directory = 0x4000;
    static constexpr std::uint32_t link = 0xA000;
};

// One version of one file: the same volume and file index, size and both times. Equal identities
// taken before and after some work mean nothing replaced or wrote the file in between. The type
// is not compared; callers check it on its own.
[[nodiscard]] bool sameFileVersion(const WindowsFileIdentity& a, const WindowsFileIdentity& b) noexcept;

// The identity of the entry at `path` itself: a final symbolic link is not followed and
// reports FileType::link, as lstat does. 0, or -1 with errno (ENOENT when nothing is there,
// on which callers rely). `out` is filled only on success.
int queryPathIdentity(const std::filesystem::path& path, WindowsFileIdentity& out);

// The identity of the file behind an open descriptor (as fstat). 0, or -1 with errno.
int queryDescriptorIdentity(int descriptor, WindowsFileIdentity& out) noexcept;

} // namespace quillvane::platform
