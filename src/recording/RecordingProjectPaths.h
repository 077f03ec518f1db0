#pragma once

#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStorageOptions.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quillvane
{

// The file layer that recording project saves, loads and MIDI source capsules share, with
// messages of its own. Every check starts with resolveRecordingProjectPath of its argument.
// Refusals are RecordingStateError unless noted.

// Throws std::system_error with the current errno (generic category) and `message`.
[[noreturn]] void systemErrorFromErrno(const char* message);

// The recording project path rules ("Recording project path is empty.", "Recording project paths
// cannot traverse parent folders.", "Recording project paths cannot follow symbolic links.",
// "Recording project parent is not a directory.", std::system_error "Inspect recording project
// path"), as resolveRecordingPathWithRules describes them. Returns the resolved path.
[[nodiscard]] std::filesystem::path resolveRecordingProjectPath(const std::filesystem::path& path);

// A path that may receive a recording project: ".plvp" or ".plv" ("Choose a .plvp or .plv
// recording project."), not inside a package ("Choose a recording project outside an existing
// package."), with a real parent folder (requireRecordingStorageDirectory).
void requireRecordingProjectDestination(const std::filesystem::path& path);

// A real directory: "Recording storage directory is unavailable."; std::filesystem::
// filesystem_error "symlink_status".
void requireRecordingStorageDirectory(const std::filesystem::path& path);

// A directory reached without a link ("Recording publication directory is unavailable or
// redirected."), whose entries are then made durable (std::system_error "Flush recording
// directory").
void requireProjectPublicationDirectory(const std::filesystem::path& path);

// std::system_error "Inspect recording project item" for a failure other than "missing".
[[nodiscard]] bool recordingProjectItemExists(const std::filesystem::path& path);

// Creates the one directory (an existing one is accepted); std::filesystem::filesystem_error
// "Create recording project directory"; then requireRecordingStorageDirectory of it and
// requireProjectPublicationDirectory of its parent.
void createRecordingProjectDirectory(const std::filesystem::path& path);

// The identity of a regular file ("Recording source is not a regular file."): by path
// (std::system_error "Inspect recording source") or by open descriptor (std::system_error
// "Inspect open recording source").
[[nodiscard]] RecordingFileIdentity inspectRecordingSource(const std::filesystem::path& path);
[[nodiscard]] RecordingFileIdentity inspectOpenRecordingSource(int descriptor);

// Renames the staged folder to `destination` only when nothing is there, preserving live audio
// that readers take from inside it. std::system_error "Publish new recording project".
void publishExclusive(const std::filesystem::path& staged, const std::filesystem::path& destination);

// No value when nothing is at `path`; else recordingFileDigest.
[[nodiscard]] std::optional<std::string> optionalProjectFileDigest(const std::filesystem::path& path,
                                                                   std::uint64_t byteLimit,
                                                                   const RecordingStorageOptions& options);

// The project's Windows state document for the musical document of `musicalSha256`:
// "WindowsState/<digest>.plvw" in a package, ".<file name>.windows-state/<digest>.plvw" beside a
// project file. Only computes the name.
[[nodiscard]] std::filesystem::path windowsStatePath(const std::filesystem::path& project,
                                                     const std::string& musicalSha256);

} // namespace quillvane
