#pragma once

#include <filesystem>
#include <string>

namespace juce
{
class Component;
}

namespace quillvane::desktop
{

// The folder the review images go to: QUILLVANE_REVIEW_OUTPUT, created (an existing folder is
// fine). Empty when the variable is unset or empty: then no image is written and nothing is
// created. std::runtime_error `folderFailureText` when the folder cannot be made.
[[nodiscard]] std::filesystem::path reviewImageFolder(const std::string& folderFailureText);

// Writes the snapshot of the whole component at its own pixel size, as PNG, to `file`: an
// existing regular file is replaced from its start, never followed through a symbolic link, and
// nothing but a regular file is written to (a pipe, a link or a folder at the name fails).
// std::runtime_error `imageFailureText` when the file cannot be opened, emptied or written.
void writeReviewImage(juce::Component& component, const std::filesystem::path& file,
                      const std::string& imageFailureText);
// The same with a text of its own for an image that cannot be rendered or encoded.
void writeReviewImage(juce::Component& component, const std::filesystem::path& file,
                      const std::string& fileFailureText, const std::string& renderFailureText);

} // namespace quillvane::desktop
