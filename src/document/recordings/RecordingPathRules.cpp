/*
 * Applies one set of path rules with caller-chosen error texts. An empty path and any ".." element
 * are refused as given, then the path is resolved and its plain form is walked from the root, one
 * prefix at a time. The walk stops at the first missing element and refuses a link anywhere, or a
 * non-directory before the last element. The resolved form is returned, not the plain form used
 * for the walk.
 */
#include "document/recordings/RecordingPathRules.h"

#include "document/recordings/RecordingStateError.h"
#include "platform/FilePaths.h"
#include "platform/WindowsFileIdentity.h"

#include <cerrno>
#include <iterator>
#include <system_error>

namespace quillvane
{

std::filesystem::path resolveRecordingPathWithRules(const std::filesystem::path& path,
                                                    const RecordingPathRuleTexts& texts)
{
    if (path.empty())
        throw RecordingStateError(texts.empty);
    for (const auto& element : path)
    {
        if (element == "..")
            throw RecordingStateError(texts.parentTraversal);
    }
    const std::filesystem::path resolved = platform::resolveWindowsPath(path);
    const std::filesystem::path plain = platform::resolvePlainWindowsPath(resolved);
    std::filesystem::path prefix = plain.root_path();
    const std::filesystem::path relative = plain.relative_path();
    auto remaining = std::distance(relative.begin(), relative.end());
    for (const auto& element : relative)
    {
        // remaining counts the elements after the current one. For a/b/c it is 2, 1, then 0, so
        // only c may be a file.
        --remaining;
        if (element.empty())
            continue; // a trailing separator names the folder already inspected
        prefix /= element;
        platform::WindowsFileIdentity identity;
        if (platform::queryPathIdentity(prefix, identity) != 0)
        {
            // Nothing deeper can exist below a missing element, so the walk stops and the path is
            // allowed.
            if (errno == ENOENT)
                break;
            throw std::system_error(errno, std::generic_category(), texts.inspectionFailed);
        }
        const auto type = identity.type & platform::FileType::mask;
        if (type == platform::FileType::link)
            throw RecordingStateError(texts.link);
        if (remaining > 0 && type != platform::FileType::directory)
            throw RecordingStateError(texts.parentNotFolder);
    }
    return resolved;
}

} // namespace quillvane
