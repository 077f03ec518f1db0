/*
 * Tests makeUniqueFile and makeUniqueDirectory, which replace the trailing six X of a writable
 * template in place and create a private file or folder under that name. The SuffixSourceOverride
 * guard swaps the random suffix source through detail::exchangeUniqueSuffixSource. This lets tests
 * force every draw onto one name or make the source fail, and count draws through collidingDraws.
 * Each test works in its own temporary directory and counts its entries to prove that a failure
 * created nothing.
 */
#include "platform/UniqueNames.h"

#include "support/TemporaryDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

// Each of the six replaced characters must be an ASCII letter or digit.
bool isAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Counts the direct entries of a directory, so a test can check that a failed call left nothing
// behind.
std::size_t entryCount(const std::filesystem::path& directory)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory), {}));
}

// Forces every attempt onto one name, "aaaaaa", and counts the attempts.
std::atomic<int> collidingDraws { 0 };
bool alwaysTheSameSuffix(std::span<char> suffix) noexcept
{
    ++collidingDraws;
    std::fill(suffix.begin(), suffix.end(), 'a');
    // Reporting success sends the call on to try the name, which the tests have already created.
    return true;
}
bool failingSource(std::span<char>) noexcept
{
    // A source that reports failure; the calls must then give up with EIO and create nothing.
    return false;
}

// Installs a suffix source for one scope and puts back the one it replaced when destroyed, so
// later tests draw real suffixes. Copying is deleted so the restore happens exactly once.
class SuffixSourceOverride
{
public:
    explicit SuffixSourceOverride(detail::UniqueSuffixSource source)
        : previous(detail::exchangeUniqueSuffixSource(source))
    {
    }
    ~SuffixSourceOverride() { detail::exchangeUniqueSuffixSource(previous); }
    SuffixSourceOverride(const SuffixSourceOverride&) = delete;
    SuffixSourceOverride& operator=(const SuffixSourceOverride&) = delete;

private:
    detail::UniqueSuffixSource previous;
};

TEST(UniqueNames, FileReplacesTheSixXAndIsPrivate)
{
    tests::TemporaryDirectory temporary;
    // The prefix ends in X, making seven trailing X, to show that only the last six are replaced.
    const std::string prefix = (temporary / "nameX").string();
    std::string text = prefix + "XXXXXX";
    const int descriptor = makeUniqueFile(text.data());
    ASSERT_GE(descriptor, 0);

    ASSERT_EQ(text.size(), prefix.size() + 6);
    EXPECT_EQ(text.substr(0, prefix.size()), prefix) << "a seventh X stays";
    EXPECT_TRUE(std::all_of(text.end() - 6, text.end(), isAlphanumeric)) << text;
    struct stat status
    {
    };
    ASSERT_EQ(::fstat(descriptor, &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Permission bits 0600: only the owner may read and write.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(::write(descriptor, "x", 1), 1) << "opened for writing";
    ::close(descriptor);
    EXPECT_TRUE(std::filesystem::is_regular_file(text));
}

TEST(UniqueNames, DirectoryIsCreatedPrivate)
{
    tests::TemporaryDirectory temporary;
    std::string text = (temporary / "stage-XXXXXX").string();
    ASSERT_EQ(makeUniqueDirectory(text.data()), text.data());
    EXPECT_EQ(text.find("XXXXXX"), std::string::npos);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(text.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST(UniqueNames, BadTemplatesTouchNothing)
{
    tests::TemporaryDirectory temporary;
    // Too few X, a lowercase last letter and an empty template must each fail with EINVAL for both
    // calls.
    for (const std::string& name :
         std::initializer_list<std::string> { "nameXXXXX", "XXXXX", "nameXXXXXx", "" })
    {
        std::string text = name.empty() ? std::string() : (temporary / name).string();
        errno = 0;
        EXPECT_EQ(makeUniqueFile(text.data()), -1) << name;
        EXPECT_EQ(errno, EINVAL) << name;
        errno = 0;
        EXPECT_EQ(makeUniqueDirectory(text.data()), nullptr) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
    errno = 0;
    EXPECT_EQ(makeUniqueFile(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(entryCount(temporary.path()), 0u);
}

TEST(UniqueNames, HundredCollisionsGiveEexist)
{
    tests::TemporaryDirectory temporary;
    SuffixSourceOverride forced(&alwaysTheSameSuffix);
    // Pre-creating the single forced name makes every attempt collide.
    std::filesystem::create_directory(temporary / "fileaaaaaa");
    std::filesystem::create_directory(temporary / "diraaaaaa");

    std::string fileTemplate = (temporary / "fileXXXXXX").string();
    collidingDraws = 0;
    errno = 0;
    EXPECT_EQ(makeUniqueFile(fileTemplate.data()), -1);
    EXPECT_EQ(errno, EEXIST);
    // Exactly 100 tries are made before the call gives up with EEXIST.
    EXPECT_EQ(collidingDraws.load(), 100);

    std::string directoryTemplate = (temporary / "dirXXXXXX").string();
    collidingDraws = 0;
    errno = 0;
    EXPECT_EQ(makeUniqueDirectory(directoryTemplate.data()), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(collidingDraws.load(), 100);
    // Only the two pre-made directories remain.
    EXPECT_EQ(entryCount(temporary.path()), 2u);
}

TEST(UniqueNames, FailingRandomSourceGivesEio)
{
    tests::TemporaryDirectory temporary;
    SuffixSourceOverride forced(&failingSource);
    std::string text = (temporary / "nameXXXXXX").string();
    errno = 0;
    EXPECT_EQ(makeUniqueFile(text.data()), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(entryCount(temporary.path()), 0u);
}

TEST(UniqueNames, OtherCreateFailuresEndAtOnce)
{
    tests::TemporaryDirectory temporary;
    collidingDraws = 0;
    SuffixSourceOverride counted(&alwaysTheSameSuffix);
    // The parent folder does not exist, so creation fails with ENOENT. That ends the call after
    // one draw instead of retrying.
    std::string text = (temporary / "missing/nameXXXXXX").string();
    errno = 0;
    EXPECT_EQ(makeUniqueFile(text.data()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(collidingDraws.load(), 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
