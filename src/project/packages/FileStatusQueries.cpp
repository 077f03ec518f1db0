/*
 * Thin wrappers over std::filesystem that turn error codes into filesystem_error. A path that does
 * not exist is still a normal answer: its status simply has type not_found. The small path and
 * text helpers only touch ASCII.
 */
#include "project/packages/FileStatusQueries.h"

#include <system_error>

namespace quillvane
{
namespace
{

// A missing path, or one with a file where a folder should be on the way, is "not found".
bool isMissing(const std::filesystem::file_status& status)
{
    return status.type() == std::filesystem::file_type::not_found;
}

} // namespace

std::filesystem::path weaklyCanonicalPath(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    if (error)
        throw std::filesystem::filesystem_error("weakly_canonical", path, error);
    return canonical;
}

// This follows symbolic links to their target. entryStatus below looks at the link itself.
std::filesystem::file_status followedStatus(const std::filesystem::path& path, const char* operation)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error && !isMissing(status))
        throw std::filesystem::filesystem_error(operation, path, error);
    return status;
}

std::filesystem::file_status entryStatus(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (error && !isMissing(status))
        throw std::filesystem::filesystem_error("symlink_status", path, error);
    return status;
}

std::filesystem::path parentOrCurrent(const std::filesystem::path& path)
{
    std::filesystem::path parent = path.parent_path();
    // A bare name such as "take.wav" has no parent, so it gets "." for the current folder.
    return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string asciiLowerCase(std::string_view text)
{
    std::string lower(text);
    // Only A to Z change. Bytes of UTF-8 multibyte characters fall outside that range and pass
    // through untouched.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string lowerCaseExtension(const std::filesystem::path& path)
{
    // The extension keeps its dot, so "Take.WAV" gives ".wav", and a name without an extension
    // gives an empty string.
    return asciiLowerCase(path.extension().string());
}

} // namespace quillvane
