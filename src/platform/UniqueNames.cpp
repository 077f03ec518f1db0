/*
 * makeUniqueFile and makeUniqueDirectory share one retry loop. Each attempt rewrites the
 * template's last six characters from a replaceable suffix source, then tries to create the name;
 * only EEXIST leads to another draw. The source is an atomic function pointer,
 * fillRandomAlphanumeric by default, so detail::exchangeUniqueSuffixSource can swap it while other
 * threads draw names.
 */
#include "platform/UniqueNames.h"

#include "platform/FileDescriptors.h"
#include "platform/FilePaths.h"
#include "platform/SecureRandom.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace quillvane::platform
{
namespace
{

constexpr int maximumAttempts = 100;
constexpr std::size_t suffixLength = 6;

// Only the pointer value is loaded, so relaxed ordering is enough.
std::atomic<detail::UniqueSuffixSource> suffixSource { &fillRandomAlphanumeric };

bool hasSuffixPlaceholder(std::string_view text) noexcept
{
    // For example, "tmpXXXXXX" passes, while "XXXXX" fails because it is shorter than six
    // characters.
    return text.size() >= suffixLength && text.substr(text.size() - suffixLength) == "XXXXXX";
}

// Draws names until `create` succeeds (true), fails other than by a collision, or 100
// attempts have collided (false, errno set).
template <typename Create>
bool tryUniqueNames(char* templateText, Create&& create)
{
    if (templateText == nullptr || !hasSuffixPlaceholder(templateText))
    {
        errno = EINVAL;
        return false;
    }
    const std::string original = templateText;
    char* const suffix = templateText + original.size() - suffixLength;
    for (int attempt = 0; attempt < maximumAttempts; ++attempt)
    {
        // Each attempt starts again from the caller's template. The copy leaves the NUL in place,
        // since only size() bytes are copied.
        std::memcpy(templateText, original.data(), original.size());
        if (!suffixSource.load(std::memory_order_relaxed)(std::span(suffix, suffixLength)))
        {
            // A generator failure is reported as EIO, replacing the errno the generator set.
            errno = EIO;
            return false;
        }
        if (create())
            return true;
        // Any other error, such as a missing parent folder, ends the loop at once with that
        // error's errno.
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

} // namespace

int makeUniqueFile(char* templateText)
{
    int descriptor = -1;
    const bool created = tryUniqueNames(
        templateText,
        [&]
        {
            descriptor = openRegularFile(templateText,
                                         OpenFlag::readWrite | OpenFlag::create | OpenFlag::exclusive, 0600);
            // The descriptor from the last attempt is returned only when the loop reports success.
            return descriptor >= 0;
        });
    return created ? descriptor : -1;
}

char* makeUniqueDirectory(char* templateText)
{
    const bool created = tryUniqueNames(templateText,
                                        [&]
                                        {
                                            const std::filesystem::path resolved =
                                                toExtendedLengthPath(templateText);
                                            // An empty converted path counts as failure without
                                            // calling mkdir. The loop then retries only if errno
                                            // happens to be EEXIST.
                                            return !resolved.empty() && ::mkdir(resolved.c_str(), 0700) == 0;
                                        });
    return created ? templateText : nullptr;
}

namespace detail
{
UniqueSuffixSource exchangeUniqueSuffixSource(UniqueSuffixSource source) noexcept
{
    // Returns the previous source, so a caller can restore it afterwards.
    return suffixSource.exchange(source);
}
} // namespace detail

} // namespace quillvane::platform
