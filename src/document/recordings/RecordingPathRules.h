#pragma once

#include <filesystem>

namespace quillvane
{

// The texts one family of recording path rules refuses with: the Recording State store and the
// recording project files each speak to the user in their own words about the same rules.
struct RecordingPathRuleTexts
{
    const char* empty;            // RecordingStateError for an empty path
    const char* parentTraversal;  // RecordingStateError for a ".." element
    const char* link;             // RecordingStateError for a symbolic link below the root
    const char* parentNotFolder;  // RecordingStateError for a non-folder above the last element
    const char* inspectionFailed; // std::system_error text for a failing inspection
};

// The path rules that keep recording data from being redirected: no "..", as the caller passed
// the path (so a/../b is refused although it normalises to b); then the absolute, lexically
// normal form is walked from its root (not inspected), one element at a time, without following
// a final link: a missing element ends the walk (the rest may be created later); any symbolic
// link, or a non-folder above the last element, is refused. The last element may be a file.
// Returns the resolved form; std::filesystem::filesystem_error when it cannot be formed.
//
// Paths are taken as resolved when they entered the program, with their parent made real: a
// project in a linked home folder works, a link below that is refused.
[[nodiscard]] std::filesystem::path resolveRecordingPathWithRules(const std::filesystem::path& path,
                                                                  const RecordingPathRuleTexts& texts);

} // namespace quillvane
