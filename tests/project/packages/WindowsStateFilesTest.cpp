/*
 * Covers the windows-state document helpers: recognising document names, requiring the state
 * folder to be a real directory, reading a document whole, and pruning old documents around a
 * save's start time. documentName builds valid names from small integers so tests can create many
 * distinct documents. PruneTest stamps each document a set number of minutes before saveStartTime,
 * so a test controls which documents count as older. The last test checks that a file written
 * after saveStartTime never gets an earlier stamp, which is the ordering pruning relies on.
 */
#include "project/packages/WindowsStateFiles.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Turns a thrown std::runtime_error into its message and a normal return into "accepted"; other
// exceptions escape and fail the test.
std::string refusalOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "accepted";
}

// A valid document name whose digits are `n` in hexadecimal, padded to 64.
std::string documentName(int n)
{
    // 16 hexadecimal digits plus the terminating NUL.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016x", n);
    // Padding with 'a', itself a lower-case hex digit, keeps the name valid; documentName(12) is
    // 48 'a's, then "000000000000000c", then ".plvw".
    return std::string(48, 'a') + digits + ".plvw";
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(WindowsStateFiles, DocumentNamesAreSixtyFourLowerCaseDigitsAndPlvw)
{
    const std::string digits(64, 'e');
    // A leading folder is allowed, so the check looks at the final name.
    EXPECT_TRUE(isWindowsStateFileName("/x/" + digits + ".plvw"));
    EXPECT_TRUE(isWindowsStateFileName(documentName(12)));
    // The rejected names show the rules in turn: an upper-case digit, an upper-case extension,
    // only 63 digits, a non-hex 'g', and the wrong extension.
    EXPECT_FALSE(isWindowsStateFileName(std::string(63, 'e') + "E.plvw"));
    EXPECT_FALSE(isWindowsStateFileName(digits + ".PLVW"));
    EXPECT_FALSE(isWindowsStateFileName(std::string(63, 'e') + ".plvw"));
    EXPECT_FALSE(isWindowsStateFileName(std::string(63, 'e') + "g.plvw"));
    EXPECT_FALSE(isWindowsStateFileName(digits + ".plv"));
}

TEST(WindowsStateFiles, TheFolderMustBeARealDirectoryAndIsCreatedOnRequest)
{
    constexpr const char* notADirectory =
        "Windows project state must be a directory, not a symbolic link or junction.";
    tests::TemporaryDirectory folder;
    const fs::path state = folder / "WindowsState";

    // With creation off, a missing folder is refused and is not created.
    EXPECT_EQ(refusalOf([&] { requireWindowsStateDirectory(state, false); }), notADirectory);
    EXPECT_FALSE(fs::exists(state));
    EXPECT_EQ(refusalOf([&] { requireWindowsStateDirectory(state, true); }), "accepted");
    EXPECT_TRUE(fs::is_directory(state));
    EXPECT_EQ(refusalOf([&] { requireWindowsStateDirectory(state, false); }), "accepted");

    fs::create_directory(folder / "elsewhere");
    fs::create_directory_symlink(folder / "elsewhere", folder / "linked");
    tests::writeTestFile(folder / "file", "x");
    for (const char* name : { "linked", "file" })
    {
        SCOPED_TRACE(name);
        // Even with creation on, a link to a directory or a plain file is refused rather than
        // replaced.
        EXPECT_EQ(refusalOf([&] { requireWindowsStateDirectory(folder / name, true); }), notADirectory);
    }
}

TEST(WindowsStateFiles, ADocumentIsReadWholeFromARegularFileOnly)
{
    tests::TemporaryDirectory folder;
    const fs::path document = folder / documentName(1);
    tests::writeTestFile(document, "QUILLVANE_PROJECT 14\nEND\n");
    EXPECT_EQ(readWindowsStateDocument(document), "QUILLVANE_PROJECT 14\nEND\n");
    tests::writeTestFile(folder / "empty.plvw", "");
    EXPECT_EQ(readWindowsStateDocument(folder / "empty.plvw"), "");

    fs::create_symlink(document, folder / "linked.plvw");
    fs::create_directory(folder / "folder.plvw");
    // A missing file, a link to a valid document and a directory all get the same message.
    EXPECT_EQ(refusalOf([&] { (void)readWindowsStateDocument(folder / "missing.plvw"); }),
              "The project's Windows state is missing or cannot be safely opened.");
    EXPECT_EQ(refusalOf([&] { (void)readWindowsStateDocument(folder / "linked.plvw"); }),
              "The project's Windows state is missing or cannot be safely opened.");
    EXPECT_EQ(refusalOf([&] { (void)readWindowsStateDocument(folder / "folder.plvw"); }),
              "The project's Windows state is missing or cannot be safely opened.");

    // One byte over the limit, held sparse.
    const fs::path large = folder / "large.plvw";
    tests::writeTestFile(large, "");
    // resize_file makes the file one byte over the limit without writing its bytes, and the read
    // is refused with a size message.
    fs::resize_file(large, windowsStateDocumentLimit + 1);
    EXPECT_EQ(refusalOf([&] { (void)readWindowsStateDocument(large); }),
              "Windows project state is not a regular file within the project size limit.");
}

class PruneTest : public ::testing::Test
{
protected:
    // `count` documents, document i written i minutes before `start` (document 1 the newest).
    void writeOlderDocuments(int count)
    {
        for (int i = 1; i <= count; ++i)
        {
            const fs::path path = folder / documentName(i);
            tests::writeTestFile(path, "doc");
            // Document i is i minutes older than start, so larger numbers are older.
            fs::last_write_time(path, start - std::chrono::minutes(i));
        }
    }

    tests::TemporaryDirectory folder;
    // Declared after folder, so it is initialised after the folder exists.
    fs::file_time_type start = saveStartTime();
};

TEST_F(PruneTest, KeepsTheEightNewestAndTheCurrentAndPreviousDocuments)
{
    writeOlderDocuments(12);
    // substr(0, 64) drops ".plvw": current and previous are passed as the bare 64 digits.
    const std::string current = documentName(12).substr(0, 64);
    const std::string previous = documentName(11).substr(0, 64);
    tests::writeTestFile(folder / "notes.txt", "other");
    fs::create_symlink(folder / documentName(1), folder / documentName(99));
    pruneWindowsStateDocuments(folder.path(), current, previous, start);

    // Of the 12 documents, 9 and 10 go; 1 to 8 are the newest eight, 11 and 12 are named as
    // previous and current. The link named like a document and notes.txt also stay.
    std::set<std::string> expected { "notes.txt", documentName(99), documentName(11), documentName(12) };
    for (int i = 1; i <= 8; ++i)
        expected.insert(documentName(i));
    EXPECT_EQ(namesIn(folder.path()), expected);
}

TEST_F(PruneTest, NeverDeletesADocumentWrittenSinceTheSaveBegan)
{
    // Ten documents stamped at or after the start: the ninth and tenth newest stay too; only
    // the older ones beyond the eight go.
    writeOlderDocuments(3);
    std::set<std::string> expected;
    for (int i = 20; i < 30; ++i)
    {
        tests::writeTestFile(folder / documentName(i), "doc");
        // Documents 20 to 29 are stamped 0 to 9 seconds after start, so 20 and 21 fall outside the
        // newest eight yet stay; documents 1 to 3 are older and are removed.
        fs::last_write_time(folder / documentName(i), start + std::chrono::seconds(i - 20));
        expected.insert(documentName(i));
    }
    // The current name matches no document and previous is empty, so only age and the eight-newest
    // rule decide.
    pruneWindowsStateDocuments(folder.path(), std::string(64, 'f'), "", start);
    EXPECT_EQ(namesIn(folder.path()), expected);
}

TEST_F(PruneTest, AFolderThatCannotBeListedIsNoFailure)
{
    // A folder that does not exist is silently skipped rather than thrown on.
    pruneWindowsStateDocuments(folder / "missing", std::string(64, 'f'), "", start);
    SUCCEED();
}

TEST(WindowsStateFiles, AFileWrittenAfterTheSaveStartIsNeverStampedEarlier)
{
    tests::TemporaryDirectory folder;
    // The comparison is repeated 200 times, and every run must hold.
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const fs::file_time_type start = saveStartTime();
        tests::writeTestFile(folder / "probe", std::to_string(attempt));
        ASSERT_GE(fs::last_write_time(folder / "probe"), start) << "attempt " << attempt;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
