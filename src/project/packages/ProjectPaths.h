#pragma once

#include "platform/ExclusiveLockFile.h"

#include <filesystem>

namespace quillvane
{

// Which paths may name a project, and where its companions lie. A project is a package (a
// folder "Name.plvp" holding "Project.plv", "Media" and "WindowsState") or a plain project file;
// either way its full-fidelity state documents live in a Windows state folder beside the
// compatible manifest ("WindowsState" in a package, ".<file name>.windows-state" beside a
// plain file), and a save holds the lock file ".<file name>.windows-save.lock" in the folder
// that holds the destination.
//
// Refusals are std::runtime_error with the user's text; file-system queries that fail throw
// std::filesystem::filesystem_error naming the operation ("weakly_canonical", "status").

// The path a project is saved to or opened from: absolute, lexically normal, with its parent
// folder made real (links resolved as far as it exists), so the rules that refuse redirected
// paths apply to one stable form from then on. "Choose a project name before saving or
// opening." for an empty path or an empty, "." or ".." name.
[[nodiscard]] std::filesystem::path resolveProjectPath(const std::filesystem::path& path);

// The name checks: "Choose a project name before saving or opening.", "Project paths cannot
// contain NUL bytes.", and "Select the containing .plvp project package instead of its internal
// Project.plv file." for a Project.plv (any case) directly inside a .plvp folder.
void validateProjectPathName(const std::filesystem::path& path);

// "Choose a project beside the existing .plvp package, not inside it." when any folder above the
// destination is a .plvp package.
void rejectPathInsidePackage(const std::filesystem::path& path);

// Accepts an existing folder only when it is a package this application can rewrite: a real
// folder (not a symbolic link) whose Project.plv is a regular file starting with a project
// header of version 1 to 14. "Choose a new package or an existing Quillvane package, not an
// unrelated folder." otherwise, or the texts of validatePackageManifest.
void validateExistingPackage(const std::filesystem::path& path);

// Reads at most the first 128 bytes of the manifest (no link followed): "Choose a new package
// or an existing Quillvane package, not an unrelated folder." when it cannot be opened as a
// regular file, "The project manifest must be a regular file.", "The existing package has no
// readable Quillvane manifest. Choose a new project name." when it is empty, the project text's
// own header errors, and "This package uses an unsupported Quillvane version. Save under a new
// name to preserve it." for a version outside 1 to 14.
void validatePackageManifest(const std::filesystem::path& manifestPath);

// Takes the save lock of the destination; the caller holds it for the whole save, and its end
// removes the file. "Cannot start this save. Another Quillvane window may be saving the same
// project, or the destination is not writable. Wait for that save to finish and try again." when
// another save (of this or another process) holds it or the folder cannot be written.
[[nodiscard]] platform::ExclusiveLockFile acquireWindowsSaveLock(const std::filesystem::path& path);

// The Windows state folder of a destination: "WindowsState" inside a package, else
// ".<file name>.windows-state" beside the file.
[[nodiscard]] std::filesystem::path windowsStateDirectory(const std::filesystem::path& path, bool isPackage);

} // namespace quillvane
