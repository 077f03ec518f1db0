/*
 * Tests the path helpers. toExtendedLengthPath returns an empty path and sets errno for input it
 * refuses; otherwise it returns an absolute, lexically normalised path. The resolve functions
 * report the same refusals by throwing filesystem_error. resolveRealParentPath resolves links in
 * the parent folders but not in the final name. pathToUtf8 throws on bytes that are not valid
 * UTF-8.
 */
#include "platform/FilePaths.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <system_error>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(FilePaths, RefusesEmptyPathsAndNulBytes)
{
    // An empty path, a NUL inside the path and a trailing NUL are all refused, so a NUL never
    // silently cuts a path short.
    for (const std::string& text : { std::string(), std::string("a\0b", 3), std::string("/tmp/x\0", 7) })
    {
        errno = 0;
        EXPECT_TRUE(toExtendedLengthPath(text).empty());
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST(FilePaths, MakesAbsoluteAndLexicallyNormal)
{
    const std::filesystem::path current = std::filesystem::current_path();
    struct Case
    {
        std::filesystem::path input;
        std::filesystem::path expected;
    };
    // "." and doubled slashes vanish, ".." is removed lexically (none of these folders exist), a
    // trailing slash is kept, and relative input is joined onto the current directory.
    const Case cases[] = {
        { "/music/./songs//a.plv", "/music/songs/a.plv" },
        { "/music/takes/../a.plv", "/music/a.plv" },
        { "/music/dir/", "/music/dir/" },
        { "songs/a.plv", current / "songs/a.plv" },
        { "./songs/../b.plv", current / "b.plv" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(toExtendedLengthPath(c.input), c.expected) << c.input;
}

TEST(FilePaths, LengthLimitIsPathMax)
{
    // PATH_MAX counts the terminating NUL: PATH_MAX - 1 bytes fit, PATH_MAX do not.
    const std::string longest = "/" + std::string(PATH_MAX - 2, 'a');
    // With a PATH_MAX of 4096, longest is 4095 bytes and is accepted; adding "b" makes 4096 bytes,
    // which is refused.
    EXPECT_EQ(toExtendedLengthPath(longest).native(), longest);
    errno = 0;
    EXPECT_TRUE(toExtendedLengthPath(longest + "b").empty());
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(FilePaths, ResolveThrowsTheFilesystemError)
{
    try
    {
        (void)resolveWindowsPath(std::string("bad\0name", 8));
        FAIL() << "no exception";
    }
    catch (const std::filesystem::filesystem_error& error)
    {
        // The message names the operation, the code is the generic EINVAL, and path1 keeps the raw
        // input including its NUL.
        EXPECT_NE(std::string(error.what()).find("Resolve Windows filesystem path"), std::string::npos);
        EXPECT_EQ(error.code(), std::error_code(EINVAL, std::generic_category()));
        EXPECT_EQ(error.path1().native(), std::string("bad\0name", 8));
    }
    EXPECT_THROW((void)resolvePlainWindowsPath(""), std::filesystem::filesystem_error);
    // The plain variant throws on empty input and otherwise returns the lexically normalised path.
    EXPECT_EQ(resolvePlainWindowsPath("/a/b/../c"), "/a/c");
}

TEST(FilePaths, RealParentResolvesLinksAboveTheFileOnly)
{
    tests::TemporaryDirectory temporary;
    // canonical is needed because the temporary folder may itself lie under a symlink, and the
    // results below are fully resolved.
    const std::filesystem::path real = std::filesystem::canonical(temporary.path()) / "real";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, temporary / "linked");
    std::filesystem::create_symlink(real / "target.plv", real / "final-link.plv");

    EXPECT_EQ(resolveRealParentPath(temporary / "linked/song.plv"), real / "song.plv");
    // Folders that do not exist yet are appended below the resolved part unchanged.
    EXPECT_EQ(resolveRealParentPath(temporary / "linked/new/deeper/song.plv"), real / "new/deeper/song.plv");
    // The final name is not followed: a link there stays visible to the rules that refuse it.
    EXPECT_EQ(resolveRealParentPath(temporary / "linked/final-link.plv"), real / "final-link.plv");
    EXPECT_THROW((void)resolveRealParentPath(""), std::filesystem::filesystem_error);
}

TEST(PathToUtf8, KeepsUtf8NamesAndRefusesOtherBytes)
{
    const std::string name = "/takes/R\xc3\xa9"
                             "cording \xe2\x9c\x93.wav";
    EXPECT_EQ(pathToUtf8(std::filesystem::path(name)), name);
    try
    {
        (void)pathToUtf8(std::filesystem::path(std::string("/takes/\xff.wav")));
        ADD_FAILURE() << "a name with byte 0xFF was converted";
    }
    catch (const std::system_error& error)
    {
        // Invalid UTF-8 is reported as a system_error with illegal_byte_sequence rather than being
        // replaced.
        EXPECT_EQ(error.code(), std::errc::illegal_byte_sequence);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
