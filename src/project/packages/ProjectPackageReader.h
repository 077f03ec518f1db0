#pragma once

#include "document/model/Song.h"

#include <filesystem>
#include <string>

namespace quillvane
{

// Opens a project destination, a package folder or a plain project file, into a song. The
// compatible manifest is always read first; when this application wrote it (version 13), the
// Windows state document named by the manifest's digest is read too, and its full song is
// returned when it still belongs to the manifest: converted again, it must give exactly the
// manifest's song, and the manifest must not have changed meanwhile. When anything about the
// Windows state is missing or inconsistent, the open does not fail: the manifest's song is
// returned and `note`, when given, says that the Windows-only row controls were not restored.
//
// Both functions refuse what ProjectPaths.h refuses, "Project packages cannot be symbolic
// links.", "Project manifest cannot be a symbolic link.", an unreadable manifest and every
// error of reading and validating its text. The song returned has passed the project
// validation; a package's audio comes from its media files, a plain file's from the manifest.

// `note` is cleared first and set only when the Windows state could not be used.
[[nodiscard]] Song readProject(const std::filesystem::path& path, std::string* note = nullptr);

// The song of the compatible manifest alone; Windows state is never looked at.
[[nodiscard]] Song readCompatibleProject(const std::filesystem::path& path);

} // namespace quillvane
