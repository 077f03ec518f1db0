#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quillvane
{

// Documents that are written and read as a whole (project texts, the full project document,
// MIDI and groove files). Every failure is a std::runtime_error whose text the user sees.

// Replaces `path` so that a reader, or a crash at any moment, sees either the complete old
// content or the complete new content. The bytes go to a private sibling named
// "<path>.tmp-<pid>-<counter>" (created exclusively, 0600, never reusing a left-over name),
// are flushed to disk and closed; then `beforeReplace` runs when set (its exception abandons
// the write and propagates unchanged); then the sibling is renamed over `path` and the
// directory is flushed. On any failure the target is untouched and the sibling is removed.
// A limit below 1 MiB is worded in KiB in the message.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::uint64_t byteLimit,
                         const std::function<void()>& beforeReplace = {});

// writeFileAtomically with the 64 MiB limit of a MIDI file and no beforeReplace.
void writeBytesAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The whole content of the regular file at `path` (links followed), at most `byteLimit`
// bytes. Refuses a file that grows or shrinks while it is read; never returns part of a file.
[[nodiscard]] std::string readWholeFile(const std::filesystem::path& path, std::uint64_t byteLimit);

} // namespace quillvane
