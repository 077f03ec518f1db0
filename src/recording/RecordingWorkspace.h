#pragma once

#include <filesystem>

namespace quillvane
{

// The recording workspace: the one folder outside any project where the recording side keeps
// what it writes (retained take archives, the project history, the recovery package, private
// copies of opened projects' takes). A self-check gets a folder of its own process in the
// temporary folder, so it never touches the user's.

// The folder's resolved absolute path; nothing is created. For normal use "Quillvane/Recording"
// in the user's settings folder (the one JUCE names the application-data folder: ~/.config);
// for self-checks "Quillvane-Windows-recording-tests-<process id>" in the temporary folder.
// Throws std::filesystem::filesystem_error "Resolve Windows filesystem path" when the path
// cannot be resolved, and when neither HOME nor the password database names a home folder.
[[nodiscard]] std::filesystem::path recordingDirectory(bool forSelfChecks);

// Creates the folder and its missing parents for this user alone (0700) and returns its
// canonical path. Refuses, with RecordingStateError "The recording workspace must be a writable
// folder, not a symbolic link or junction.", anything at that path that is not a real folder
// reached without a final link (a link to a folder included), a folder of another user or one
// that others may write to, and a canonical path that no longer leads to the folder inspected;
// std::filesystem::filesystem_error "create_directories" or "canonical" when those steps fail.
// Keeps no state; any thread.
[[nodiscard]] std::filesystem::path ensureRecordingWorkspace(bool forSelfChecks);

} // namespace quillvane
