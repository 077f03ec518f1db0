#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace quillvane::recovery_storage
{

// What a recovery package, history checkpoint or held recovery entry consists of. Such an entry
// is an ordinary project: a ".plvp" folder holding "Project.plv", "Media" (one "<sha256>.pcm"
// per audio medium), "RecordingState", "WindowsState" and "WorkspaceState", or a ".plv" file
// whose state lies in companions beside it. Paths are given resolved (resolveWindowsPath);
// failures are thrown.

// entry / "RecordingState" for a folder (not following a final link), else the hidden
// ".<file name>.recording-state" beside the file.
[[nodiscard]] std::filesystem::path recoveryRecordingStatePath(const std::filesystem::path& entry);

// The hidden ".<file name>.windows-state" beside a plain project file.
[[nodiscard]] std::filesystem::path recoveryWindowsStatePath(const std::filesystem::path& entry);

// The workspace state location of the entry, its folder made weakly canonical first. Throws the
// workspace folders' refusal for a name that is neither ".plv" nor ".plvp".
[[nodiscard]] std::filesystem::path recoveryWorkspaceStatePath(const std::filesystem::path& entry);

// Whether anything is at the entry's Recording State location.
[[nodiscard]] bool hasRecordingStateCompanion(const std::filesystem::path& entry);

// Whether the entry carries more than its musical document and media: it is a folder, or one of
// its Recording State, Windows state or workspace state locations exists. Decides whether a
// checkpoint of it must be a portable ".plvp".
[[nodiscard]] bool hasSupplementalState(const std::filesystem::path& entry);

// The bytes of the entry's musical document ("Project.plv" of a folder, else the file itself, at
// most 128 MiB); empty when it is missing. The entry's own status follows links.
[[nodiscard]] std::string readRecoveryMusicalDocument(const std::filesystem::path& entry);

// Every media file name that `text` quotes: a double quote, 64 lower-case hexadecimal digits,
// ".pcm" and a double quote. Each quote is tried as an opening one, so adjacent quoted names
// are all found. Ordered by bytes.
[[nodiscard]] std::set<std::string> collectMediaReferences(const std::string& text);

// Relative path -> "directory" or the SHA-256 of the file, for everything in the package but
// "Project.plv" and the "Media" folder. Two packages whose only difference is their media have
// equal listings. Empty for anything but a folder; any other kind inside fails with
// "Unsupported recovery supplemental file.".
[[nodiscard]] std::map<std::filesystem::path, std::string>
listSupplementalFiles(const std::filesystem::path& package);

// Reads the entry as a project and loads its Recording State and track folders against its
// musical document; each must load completely. Refusals: the project reader's errors,
// "Recovery take state is incomplete, unsupported or does not match its musical document: " and
// "Recovery track folders are incomplete, unsupported or do not match their musical document: ",
// each followed by the load's message.
void validateRecoveryPackage(const std::filesystem::path& entry);

// validateRecoveryPackage without the exception.
[[nodiscard]] bool isCompleteCheckpoint(const std::filesystem::path& entry) noexcept;

// Removes every file of the package's "Media" folder that its musical document does not quote.
// A "Media" that is not a real folder, or holds anything but regular files: "Recovery staging
// contains an unsupported media entry.".
void pruneRecoveryMedia(const std::filesystem::path& package);

} // namespace quillvane::recovery_storage
