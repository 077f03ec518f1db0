// The Files collection's listing: which entries it keeps, in what order, and that a listing is
// taken only for the visit that asked for it.

#include "workspace/panels/browser/FolderListing.h"

#include "support/Eventually.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Flattens a listing into comparable strings, adding a trailing "/" to folder entries so that a
// folder and a file of the same name cannot compare equal.
std::vector<std::string> names(const std::vector<FolderEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& entry : entries)
        out.push_back(entry.name.toStdString() + (entry.folder ? "/" : ""));
    return out;
}

TEST(FolderListingTest, ListingKeepsFoldersAndUsableFilesInTheFoldersOwnOrder)
{
    tests::TemporaryDirectory scratch;
    const auto& dir = scratch.path();
    // A mix of kept and dropped entries: upper-case and mixed-case audio extensions, a hidden
    // file, a text file and a file with no extension.
    for (const char* name : { "A.WAV", ".hidden.wav", "song.mid", "notes.txt", "take.Flac", "noext" })
        tests::writeTestFile(dir / name, "x");
    std::filesystem::create_directory(dir / "x.plvp");
    std::filesystem::create_directory(dir / "real");
    // The folder link and the link to a missing target check how links are treated. The dangling
    // one keeps a ".wav" name even though nothing is behind it.
    std::filesystem::create_directory_symlink(dir / "real", dir / "linked");
    std::filesystem::create_symlink(dir / "gone.txt", dir / "dangling.wav");

    // A cancel flag that stays false, so the listing always runs to the end.
    const std::atomic<bool> notCancelled { false };
    const auto entries = listBrowserFolder(juce::File(dir.string()), notCancelled);

    // The order the folder gives, which is not sorted.
    std::vector<std::string> expected;
    // The expected list is built from the same directory iteration, minus the two files the
    // listing must drop. is_directory follows links, so "linked" gets a "/" and the dangling link
    // does not.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        const std::string name = entry.path().filename().string();
        if (name == "notes.txt" || name == "noext")
            continue;
        expected.push_back(name + (std::filesystem::is_directory(entry.path()) ? "/" : ""));
    }
    EXPECT_EQ(names(entries), expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(), "linked/"), expected.end()) << "a link is followed";
    EXPECT_NE(std::find(expected.begin(), expected.end(), ".hidden.wav"), expected.end());

    // A folder that does not exist gives an empty listing rather than a failure.
    EXPECT_TRUE(listBrowserFolder(juce::File((dir / "missing").string()), notCancelled).empty());
}

TEST(FolderListingTest, SearchComparesUpperCaseFormCText)
{
    FolderEntry cafe;
    cafe.name = juce::String::fromUTF8("Caf\xc3\xa9 loop.wav");
    // Each entry's search key is built with the same function that is applied to the typed search,
    // so the two sides always compare in one form.
    cafe.searchKey = browserSearchKey(cafe.name);
    FolderEntry drums;
    drums.name = "Drums.mid";
    drums.searchKey = browserSearchKey(drums.name);
    const std::vector<FolderEntry> entries { cafe, drums };

    const struct
    {
        const char* search;
        std::size_t shown;
    } cases[] = { { "", 2 },     { "CAFE\xcc\x81", 1 }, { "caf\xc3\xa9", 1 },
                  { "Cafe", 0 }, { "drums", 1 },        { ".", 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(filterFolderEntries(entries, browserSearchKey(juce::String::fromUTF8(c.search))).size(),
                  c.shown);
    }
}

TEST(FolderListingTest, OnlyTheCurrentVisitsListingIsTaken)
{
    tests::TemporaryDirectory scratch;
    tests::writeTestFile(scratch.path() / "a.wav", "x");
    const juce::File folder(scratch.path().string());

    FolderListing listing;
    // The request only starts the listing; entries appear once poll() has taken a finished result,
    // which is why eventually() retries it.
    listing.request(folder);
    EXPECT_TRUE(listing.isPending());
    EXPECT_FALSE(listing.hasEntries());
    ASSERT_TRUE(tests::eventually([&] { return listing.poll(); }));
    EXPECT_EQ(listing.entries().size(), 1u);

    // A visit that ended before its listing arrived leaves nothing behind.
    listing.request(folder);
    // forget() drops the pending request, so the listing that was already on its way is discarded
    // and later polls report nothing.
    listing.forget();
    EXPECT_FALSE(listing.isPending());
    EXPECT_FALSE(listing.poll());
    EXPECT_FALSE(listing.hasEntries());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
