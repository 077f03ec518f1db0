/*
 * Tests how a documentation page is found and then handed to the desktop opener.
 * findDocumentationPage takes a page name, the program's folder and a working folder; the tests
 * expect the program's own docs folder to win, and otherwise a walk up from the working folder
 * looking in docs/windows for at most six folders. The walk accepts only a plain, non-executable,
 * non-linked page in folders that group or others cannot write. openWithDesktopHandler is checked
 * through a script named xdg-open placed first on PATH, which records the argv it received so that
 * a path full of shell syntax can be compared exactly.
 */
#include "platform/DocumentationOpener.h"

#include "support/Eventually.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// Creates any missing parent folders, writes a small page, then replaces its mode outright. The
// mode set here is the one the case asked for, whatever the creation mask gave.
void writeFile(const fs::path& file, fs::perms permissions)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "<html></html>";
    fs::permissions(file, permissions);
}

// A stand-in "xdg-open" first on PATH: it writes the name it was started under and each
// argument, NUL-terminated, to `record` (through a sibling name and a rename, so a reader never
// sees half of it).
struct FakeOpener
{
    explicit FakeOpener(const tests::TemporaryDirectory& scratch)
        : folder(scratch / "bin")
        , record(scratch / "opened.txt")
    {
        fs::create_directories(folder);
        const auto script = folder / "xdg-open";
        // basename of $0 makes the first record entry the bare command name, so the expected argv
        // does not depend on where the scratch folder lies. Each argument is expanded as "$a", so
        // it reaches printf unsplit.
        std::ofstream(script)
            << "#!/bin/sh\n"
               "out=\"$QUILLVANE_OPENER_RECORD\"\n"
               "{ printf '%s\\0' \"$(basename \"$0\")\"; for a; do printf '%s\\0' \"$a\"; done; }"
               " > \"$out.part\" && mv \"$out.part\" \"$out\"\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    // Splits the record at each NUL, and a trailing piece with no NUL after it is dropped. For
    // example, the bytes "xdg-open\0/p\0" give {"xdg-open", "/p"}. A record that cannot be opened
    // gives an empty vector.
    [[nodiscard]] std::vector<std::string> argv() const
    {
        std::ifstream in(record, std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        std::vector<std::string> parts;
        std::string::size_type start = 0;
        for (auto end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start))
        {
            parts.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return parts;
    }

    fs::path folder;
    fs::path record;
    // The script's folder comes first so it is found before any real opener. The system folders
    // stay on PATH so the basename and mv calls inside the script still resolve.
    tests::ScopedEnvironmentVariable path { "PATH", folder.string() + ":/usr/bin:/bin" };
    tests::ScopedEnvironmentVariable recordVariable { "QUILLVANE_OPENER_RECORD", record.string() };
};

} // namespace QUILLVANE_FILE_LOCAL

// If anything handed this path to a shell, the command substitutions would create pwned or pwned2,
// and the quotes would split or alter the argument the opener sees.
TEST(DocumentationOpenerTest, APathThatLooksLikeShellCodeReachesTheOpenerAsOneUntouchedArgument)
{
    using namespace QUILLVANE_FILE_LOCAL;
    tests::TemporaryDirectory scratch;
    FakeOpener opener(scratch);
    const auto executableFolder = scratch / "Quillvane $(touch pwned) \"quoted\" 'single' `touch pwned2`";
    const auto page = executableFolder / "docs" / "Windows_User_Guide.html";
    writeFile(page, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read);

    // The working folder does not exist, so a hit can only come from executableFolder/docs.
    const auto found =
        findDocumentationPage("Windows_User_Guide.html", executableFolder, scratch / "nowhere");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, page);
    ASSERT_TRUE(openWithDesktopHandler(*found));

    // The test does not assume the opener has finished when openWithDesktopHandler returns, so it
    // waits for the record file to appear.
    ASSERT_TRUE(tests::eventually([&] { return fs::exists(opener.record); }));
    EXPECT_EQ(opener.argv(), (std::vector<std::string> { "xdg-open", page.string() }));
    // The scratch tree and the current folder are the places where an evaluated touch would have
    // left its files.
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
    {
        const auto leaf = entry.path().filename().string();
        EXPECT_TRUE(leaf != "pwned" && leaf != "pwned2") << entry.path();
    }
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned2"));
}

TEST(DocumentationOpenerTest, AMissingOpenerIsReportedAsNotOpened)
{
    namespace fs = std::filesystem;
    tests::TemporaryDirectory scratch;
    fs::create_directories(scratch / "empty");
    // With PATH holding only an empty folder no xdg-open can be found, and the call must report
    // false.
    tests::ScopedEnvironmentVariable path { "PATH", (scratch / "empty").string() };
    QUILLVANE_FILE_LOCAL::writeFile(scratch / "page.html", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(openWithDesktopHandler(scratch / "page.html"));
}

// The program folder does not exist and the page sits at download/docs/windows, so only the walk
// up from download/bin/run can find it. Only the first case, a plain page with no loose folder
// modes and no link, is expected to qualify.
TEST(DocumentationOpenerTest, OnlyPlainPagesInPrivateFoldersQualify)
{
    using namespace QUILLVANE_FILE_LOCAL;
    constexpr auto plain =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    constexpr auto folderMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
    const std::string name = "START_HERE_FIRST.html";

    struct Case
    {
        const char* what;
        fs::perms pageMode;
        bool worldWritableHolder; // the folder holding docs/windows
        bool groupWritableDocs;
        bool linkedPage;
        bool found;
    };
    const Case cases[] = {
        { "a plain page", plain, false, false, false, true },
        { "an executable page",
          plain | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, false, false, false,
          false },
        { "a page only its owner may run", plain | fs::perms::owner_exec, false, false, false, false },
        { "a world-writable holder", plain, true, false, false, false },
        { "a group-writable docs folder", plain, false, true, false, false },
        { "a link to a plain page", plain, false, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        tests::TemporaryDirectory scratch;
        const auto holder = scratch / "download";
        const auto working = holder / "bin" / "run";
        fs::create_directories(working);
        const auto page = holder / "docs" / "windows" / name;
        if (c.linkedPage)
        {
            writeFile(scratch / "elsewhere.html", plain);
            fs::create_directories(page.parent_path());
            // The page's name is a link to a plain file outside the tree, so a walk that followed
            // links would find a qualifying target.
            fs::create_symlink(scratch / "elsewhere.html", page);
        }
        else
        {
            writeFile(page, c.pageMode);
        }
        // Both folder modes are set explicitly after the files exist, so each case does not depend
        // on the creation mask. docs/windows keeps the mode create_directories gave it.
        fs::permissions(holder / "docs",
                        c.groupWritableDocs ? folderMode | fs::perms::group_write : folderMode);
        fs::permissions(holder, c.worldWritableHolder ? fs::perms::all : folderMode);

        const auto found = findDocumentationPage(name, scratch / "no-program-here", working);
        EXPECT_EQ(found.has_value(), c.found);
        if (c.found && found)
        {
            EXPECT_EQ(*found, page);
        }
        // Puts the holder back to owner_all before the scratch folder is destroyed at the end of
        // the iteration.
        fs::permissions(holder, fs::perms::owner_all);
    }
}

TEST(DocumentationOpenerTest, TheWalkUpStopsAfterSixFoldersAndTheProgramsOwnDocsComeFirst)
{
    using namespace QUILLVANE_FILE_LOCAL;
    constexpr auto plain = fs::perms::owner_read | fs::perms::owner_write;
    tests::TemporaryDirectory scratch;
    const std::string name = "Windows_User_Guide.html";
    auto deep = scratch / "top";
    // After the loop, deep is top/d0/d1/d2/d3/d4/d5.
    for (int level = 0; level < 6; ++level)
        deep /= "d" + std::to_string(level);
    fs::create_directories(deep);
    // top is six folders above deep: the seventh try, never made.
    writeFile(scratch / "top" / "docs" / "windows" / name, plain);
    // With an empty program folder, the result rests on the walk up alone.
    EXPECT_FALSE(findDocumentationPage(name, {}, deep).has_value());
    // d0 is five above: the sixth try.
    writeFile(scratch / "top" / "d0" / "docs" / "windows" / name, plain);
    EXPECT_EQ(findDocumentationPage(name, {}, deep), scratch / "top" / "d0" / "docs" / "windows" / name);

    // The top/d0 page is still present, yet program/docs wins. The program's own page sits
    // directly in docs, not in docs/windows.
    const auto program = scratch / "program";
    writeFile(program / "docs" / name, plain);
    EXPECT_EQ(findDocumentationPage(name, program, deep), program / "docs" / name);
}

} // namespace quillvane::platform
