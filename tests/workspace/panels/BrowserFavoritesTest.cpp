// The favourites file: what the reader accepts and refuses, and a writer that only ever replaces
// the file with a complete copy.

#include "workspace/panels/browser/BrowserFavorites.h"

#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include "instruments/FactoryPresets.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

// A JSON array of `count` catalogue ids (repeating the catalogue when it is shorter).
std::string arrayOfKnownIds(std::size_t count)
{
    const auto& catalog = factoryPresetCatalog();
    std::string text = "[";
    // Taking i modulo the catalogue size makes counts above the catalogue size repeat ids, so
    // every entry is still a known id; a count of 0 gives "[]".
    for (std::size_t i = 0; i < count; ++i)
        text += (i == 0 ? "\"" : ", \"") + catalog[i % catalog.size()].id + "\"";
    return text + "]";
}

std::set<std::string> readText(const std::string& text)
{
    // The explicit byte length carries the whole text, including any embedded NUL, into the
    // reader, which takes it as UTF-8.
    return readBrowserFavorites(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
}

TEST(BrowserFavoritesTest, TheReaderKeepsKnownIdsAndRefusesBadFilesWhole)
{
    EXPECT_TRUE(readText("[]").empty());
    // Spaces, tabs and newlines between tokens are accepted. The unknown id and the differently
    // cased spelling are dropped without a failure, and the repeated id collapses into the set,
    // leaving one id.
    EXPECT_EQ(readText(" [ \"delay-2\",\n\t\"nope-1\", \"delay-2\", \"DELAY-2\" ] "),
              std::set<std::string>({ "delay-2" }));
    // 512 repeating entries are still accepted. The result holds each distinct id once, so its
    // size equals the catalogue size.
    EXPECT_EQ(readText(arrayOfKnownIds(512)).size(), factoryPresetCatalog().size());

    // Each bad text is refused as a whole rather than partly read. 513 entries is one past the
    // accepted count. An object, a bare word, a lone string and an unclosed array are invalid. A
    // number, null or nested array element gets the separate "must be text" message.
    const struct
    {
        std::string text;
        std::string error;
    } refused[] = {
        { arrayOfKnownIds(513), "Browser favorites file is invalid." },
        { "{\"ids\": [\"delay-2\"]}", "Browser favorites file is invalid." },
        { "x", "Browser favorites file is invalid." },
        { "\"delay-2\"", "Browser favorites file is invalid." },
        { "[\"delay-2\"", "Browser favorites file is invalid." },
        { "[\"drumsynth-1\", 3]", "Browser favorite IDs must be text." },
        { "[null]", "Browser favorite IDs must be text." },
        { "[[\"delay-2\"]]", "Browser favorite IDs must be text." },
    };
    for (const auto& c : refused)
    {
        // Only the first 40 characters go into the trace, so the 513-entry case does not flood the
        // failure output.
        SCOPED_TRACE(c.text.substr(0, 40));
        // The lambda discards the reader's result; only the refusal message it raises is compared.
        EXPECT_EQ(failure([&] { (void)readText(c.text); }), c.error);
    }
}

TEST(BrowserFavoritesTest, TheFileIsReadUpToItsSizeLimitAndNeverFromSomethingElseInItsPlace)
{
    tests::TemporaryDirectory folder;
    const auto path = folder.path() / "BrowserFavorites.json";
    const juce::File file(path.string());
    EXPECT_TRUE(loadBrowserFavorites(file).empty()) << "a missing file is no failure";

    std::string exact = "[\"drumsynth-1\"";
    // The spaces before the closing bracket pad the text to exactly browserFavoritesByteLimit
    // bytes, and the assertion below pins that limit at 65,536.
    exact += std::string(browserFavoritesByteLimit - exact.size() - 1, ' ') + "]";
    ASSERT_EQ(exact.size(), 65'536u);
    tests::writeTestFile(path, exact);
    // A file of exactly the limit is still read.
    EXPECT_EQ(loadBrowserFavorites(file), std::set<std::string>({ "drumsynth-1" }));

    // One byte over the limit gets the size message rather than the invalid one, even though the
    // JSON itself is well formed.
    tests::writeTestFile(path, exact + " ");
    EXPECT_EQ(failure([&] { (void)loadBrowserFavorites(file); }), "Browser favorites file is too large.");

    // Bytes that are not UTF-8, a NUL that would hide the rest, a byte-order mark.
    for (const std::string& bad : { std::string("[\"delay-2\xff\"]"), std::string("[\"delay-2\"]\0]", 14),
                                    std::string("\xef\xbb\xbf[\"delay-2\"]") })
    {
        // Each of the three texts is refused as invalid. The explicit length of the middle string
        // keeps the NUL and the bytes after it in the file.
        tests::writeTestFile(path, bad);
        EXPECT_EQ(failure([&] { (void)loadBrowserFavorites(file); }), "Browser favorites file is invalid.");
    }

    // A pipe in the file's place would block a plain read for ever.
    std::filesystem::remove(path);
    // A named pipe now stands at the path. The loader has to refuse it with the read error; a
    // plain blocking read would hang this test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(failure([&] { (void)loadBrowserFavorites(file); }),
              "Browser favorites file could not be read.");
}

TEST(BrowserFavoritesTest, TheWriterReplacesTheFileWithSortedLfTextAndLeavesNoTemporaryFile)
{
    tests::TemporaryDirectory home;
    // None of these folders exists yet, so the first write has to create the whole chain.
    const auto folder = home.path() / "config" / "Quillvane";
    const juce::File file((folder / "BrowserFavorites.json").string());

    // The ids are passed unsorted.
    writeBrowserFavorites(file, { "polysynth-2", "808-3", "delay-2" });
    const std::string text = tests::readTestFile(folder / "BrowserFavorites.json");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find('\n'), std::string::npos) << "the multi-line layout";
    // rfind from position 0 only matches at the very start, so this checks that no byte-order mark
    // leads the text.
    EXPECT_EQ(text.rfind("\xef\xbb\xbf", 0), std::string::npos);
    // The positions show the ids written in byte order: "808-3", then "delay-2", then
    // "polysynth-2".
    EXPECT_LT(text.find("808-3"), text.find("delay-2"));
    EXPECT_LT(text.find("delay-2"), text.find("polysynth-2"));
    EXPECT_EQ(readText(text), std::set<std::string>({ "polysynth-2", "808-3", "delay-2" }));

    writeBrowserFavorites(file, {});
    EXPECT_TRUE(readText(tests::readTestFile(folder / "BrowserFavorites.json")).empty());
    // The folder holds exactly one entry, the favourites file, so no temporary file from the two
    // replaces is left behind.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST(BrowserFavoritesTest, AFailedReplaceKeepsWhatWasThereAndRemovesTheTemporaryFile)
{
    tests::TemporaryDirectory home;
    const auto target = home.path() / "BrowserFavorites.json";
    // A non-empty directory sits at the target path, so the replace cannot put a file there.
    std::filesystem::create_directories(target / "inside");
    EXPECT_EQ(failure([&] { writeBrowserFavorites(juce::File(target.string()), { "delay-2" }); }),
              "Cannot replace browser favorites. The previous preferences were preserved.");
    // The directory and its content are still there after the refused replace.
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
    // One entry in home means the temporary file written for the replace was removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()),
                            std::filesystem::directory_iterator()),
              1);

    // A preferences "folder" that is a file cannot be made.
    tests::writeTestFile(home.path() / "plain", "x");
    // "plain" is a regular file, so it cannot be created as the parent folder, and the folder
    // error comes back rather than the replace error.
    EXPECT_EQ(
        failure([&] { writeBrowserFavorites(juce::File((home.path() / "plain" / "f.json").string()), {}); }),
        "Cannot create the Quillvane preferences folder.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
