#pragma once

#include <filesystem>
#include <string>

namespace quillvane
{

// Where a project's Recording State lives and the checks on the folders it is built in. A
// package "Song.plvp" keeps it in its folder "RecordingState" beside "Project.plv"; a project
// file "Song.plv" keeps it in the folder ".Song.plv.recording-state" beside the file. Every
// check applies the recording data-path rules (resolveRecordingDataPath) first.

// The extension of the last element, its ASCII letters lower-cased (".plvp" for Song.PlvP).
[[nodiscard]] std::string recordingExtension(const std::filesystem::path& path);

// The musical document: "Project.plv" inside a package, else the project file itself. Only
// computes the name.
[[nodiscard]] std::filesystem::path musicalDocumentPath(const std::filesystem::path& project);

// RecordingStateError "Recording State requires a .plvp or .plv project." for any other
// extension, then the data-path rules.
void requireRecordingProjectPath(const std::filesystem::path& project);

// The Recording State folder of a project (requireRecordingProjectPath first).
[[nodiscard]] std::filesystem::path recordingStateDirectory(const std::filesystem::path& project);

// A plain directory: "Recording data directory is missing or invalid." otherwise;
// std::filesystem::filesystem_error "symlink_status" when it cannot be inspected.
void requireRecordingDirectory(const std::filesystem::path& path);

// A directory into which something was just moved or written: it must still be a directory
// reached without a link ("Recording publication directory is unavailable or redirected."), and
// its entries are made durable (std::system_error "Flush recording directory").
void requirePublicationDirectory(const std::filesystem::path& path);

// Creates the one directory (its parent must exist; an existing directory is accepted), then
// requireRecordingDirectory on it and requirePublicationDirectory on its parent.
// std::filesystem::filesystem_error "Create recording directory".
void createRecordingDirectory(const std::filesystem::path& path);

// Whether anything, a link included, is at the path. std::system_error "Inspect recording item".
[[nodiscard]] bool recordingItemExists(const std::filesystem::path& path);

} // namespace quillvane
