#pragma once

#include <cstdint>
#include <optional>

namespace quillvane::platform
{

// The file-layer calls whose failures the storage code must turn into the right refusal, but
// which a healthy disk never fails on demand: a full disk on the second block, an I/O error on
// a flush. Tests arm a fault here; the program never does, and then each call costs one
// relaxed atomic load.
enum class FileFault
{
    write,          // writeFully
    fileFlush,      // flushFile
    directoryFlush, // flushDirectory
    rename,         // renameReplacing, renameNoReplace
};

namespace detail
{
// Test-only. The `nth` call (1 for the next one) of `kind` from now on, and the `count` - 1
// calls right after it, fail with `error` without running; the calls before and after them run
// normally. One armed fault per kind; arming again replaces it, an `nth` of 0 disarms it.
void armFileFault(FileFault kind, unsigned nth, int error, unsigned count = 1) noexcept;

// Test-only. The free-space query reports `bytes` without asking the disk; no value asks the
// disk again.
void reportFreeSpace(std::optional<std::uint64_t> bytes) noexcept;

// Test-only. Disarms every fault and the reported free space.
void clearFileFaults() noexcept;

// The file layer's side: 0 when the call may run, else the errno it must fail with (the armed
// fault is then used up).
[[nodiscard]] int takeFileFault(FileFault kind) noexcept;

// The free space a test asked the query to report, if any.
[[nodiscard]] std::optional<std::uint64_t> reportedFreeSpace() noexcept;
} // namespace detail

} // namespace quillvane::platform
