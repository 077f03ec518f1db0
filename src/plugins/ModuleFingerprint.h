#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillvane
{

// Two cheap facts about a module, read from the file system alone before a scanner run is
// spent on it.

// A 64-bit FNV-1a value, in lowercase hexadecimal, over the sorted paths of the module and of
// everything inside its bundle (at most 100,000 entries below it), each with its write time in
// 100-ns units since 1601 and its size. It changes when a file is added, removed, renamed,
// resized or rewritten. Never throws for file-system errors; "" once `cancel` (may be null) is
// seen set.
[[nodiscard]] std::string moduleFingerprint(const std::filesystem::path& module,
                                            const std::atomic<bool>* cancel);

// "x86_64", "arm64", "x86" or "unknown": the machine of the module's ELF binary (a bundle's
// "Contents/x86_64-linux/<stem>.so"). Throws std::filesystem::filesystem_error when the type
// of the path cannot be determined for a reason other than its absence.
[[nodiscard]] std::string moduleArchitecture(const std::filesystem::path& module);

// The machine of an ELF header (at least its first 64 bytes): "x86_64", "arm64", "x86" or
// "unknown".
[[nodiscard]] std::string elfArchitecture(std::string_view header);

// The machine of a Windows PE image given its leading bytes (enough to hold the PE header):
// "x86_64", "arm64", "x86" or "unknown". Windows modules cannot load here, so real probes
// report "unknown" for them; the rule is kept for catalogs shared with Windows machines.
[[nodiscard]] std::string portableExecutableArchitecture(std::string_view image);

} // namespace quillvane
