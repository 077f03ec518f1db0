/*
 * Tests the guarded JSON reader behind the plug-in catalog. It checks a file's type and size and
 * the text's UTF-8, and it bounds nesting depth and value count before JUCE's parser sees the
 * text. readGuardedJsonFile reads from disk, while parseGuardedJsonText takes text already in
 * memory. The helpers here turn each refusal into its message, or "accepted" on success. The last
 * test runs a catalog rewritten by jq through readPluginCatalogDocument to show that escaped
 * surrogate pairs survive the whole path.
 */
#include "plugins/PluginTestSupport.h"

#include "plugins/GuardedJsonFile.h"
#include "plugins/PluginCatalogReader.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The smallest catalog the reader accepts; the size test pads it out.
const std::string validDocument = R"({"schema": 1, "plugins": []})";

std::string readFileRefusal(const std::filesystem::path& path)
{
    return tests::runtimeRefusal([&] { (void)readGuardedJsonFile(juce::File(path.string())); });
}

std::string textRefusal(const std::string& bytes)
{
    return tests::runtimeRefusal([&] { (void)parseGuardedJsonText(bytes); });
}

// An object holding depth - 1 nested arrays, so depth levels in all: nested(3) is {"a":[[]]}.
std::string nested(int depth)
{
    return "{\"a\":" + std::string(static_cast<std::size_t>(depth - 1), '[') +
           std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
}

// Arrays nested `depth` deep whose every "[" is followed, and every "]" preceded, by a
// single-quoted string holding the opposite bracket: a count that ignored those strings would
// see pairs and never more than one level.
std::string hiddenNesting(int depth)
{
    // hiddenNesting(1) is ['x]',0,'['], which is one array around the 0.
    return depth == 0 ? "0" : "['x]'," + hiddenNesting(depth - 1) + ",'[']";
}

TEST(GuardedJsonFile, SizeLimitIsSixteenMebibytesExactly)
{
    tests::TemporaryDirectory folder;
    std::string content = validDocument;
    // Trailing spaces bring the file to exactly the byte limit while keeping it valid JSON.
    content.resize(pluginCatalogByteLimit, ' ');
    tests::writeTestFile(folder / "limit.json", content);
    EXPECT_EQ(readFileRefusal(folder / "limit.json"), "accepted");

    // One more byte tips it over the limit.
    content += ' ';
    tests::writeTestFile(folder / "over.json", content);
    EXPECT_EQ(readFileRefusal(folder / "over.json"), "Plug-in catalog exceeds its size limit.");
}

TEST(GuardedJsonFile, OnlyRegularFilesAreRead)
{
    tests::TemporaryDirectory folder;
    tests::writeTestFile(folder / "real.json", validDocument);
    // The link points at the accepted file, so its refusal comes only from being a link.
    std::filesystem::create_symlink(folder / "real.json", folder / "link.json");
    std::filesystem::create_directory(folder / "folder.json");
    // The FIFO never gets a writer, so this test only finishes if the reader refuses it without
    // waiting on it.
    ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0600), 0);

    EXPECT_EQ(readFileRefusal(folder / "real.json"), "accepted");
    // A missing file gets the same regular-file message as the wrong file types.
    for (const char* name : { "link.json", "folder.json", "fifo.json", "missing.json" })
        EXPECT_EQ(readFileRefusal(folder / name), "Plug-in catalog must be a regular file.") << name;
}

TEST(GuardedJsonFile, RefusesBytesThatAreNotCleanUtf8)
{
    const struct
    {
        std::string bytes;
        const char* why;
    } cases[] = {
        { "", "empty" },
        { std::string("{\"a\":\"x\0y\"}", 11), "NUL byte" },
        { "{\"a\":\"\xED\xA0\x80\"}", "encoded surrogate" },
        { "{\"a\":\"\xC0\xAF\"}", "overlong slash" },
        { "{\"a\":\"\xE1\x41\x41\"}", "continuation bytes outside 80-BF" },
        { "{\"a\":\"\xF4\x90\x80\x80\"}", "above U+10FFFF" },
        { "{\"a\":\"\xE2\x82\"}", "cut short" },
        { "{\"a\":\"\x80\"}", "stray continuation byte" },
    };
    // Empty text counts as invalid text, not as incomplete JSON.
    for (const auto& c : cases)
        EXPECT_EQ(textRefusal(c.bytes), "Invalid plug-in catalog text.") << c.why;
    // Well-formed three-byte and four-byte sequences both pass.
    EXPECT_EQ(textRefusal("{\"a\":\"\xE2\x82\xAC \xF0\x9F\x8E\xB9\"}"), "accepted");
}

TEST(GuardedJsonFile, StructureIsBoundedBeforeParsing)
{
    const struct
    {
        std::string bytes;
        const char* expected;
    } cases[] = {
        { nested(32), "accepted" },
        { nested(33), "Plug-in catalog nesting exceeds its safe limit." },
        // Brackets, commas and escaped quotes inside strings are not structure.
        { "{\"a\":\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\\\"{{,,]\"}", "accepted" },
        // JUCE's parser also reads single-quoted strings; brackets in them must not hide nesting.
        { "{\"a\":" + hiddenNesting(31) + "}", "accepted" },
        { "{\"a\":" + hiddenNesting(40) + "}", "Plug-in catalog nesting exceeds its safe limit." },
        { "{\"a\":[}", "Invalid plug-in catalog nesting." },
        { "{\"a\":1}}", "Invalid plug-in catalog nesting." },
        { "{\"a\":[1]", "Incomplete plug-in catalog." },
        { "{\"a\":\"open", "Incomplete plug-in catalog." },
        { "{\"a\":\"open\\", "Incomplete plug-in catalog." },
        { "[1, 2]", "Invalid plug-in catalog JSON." },
        { "{\"a\" 1}", "Invalid plug-in catalog JSON." },
        { "   ", "Invalid plug-in catalog JSON." },
    };
    // nested(32) is 32 levels and passes, and one level more is refused. hiddenNesting(31) inside
    // the object is also 32 levels, while 40 is refused, so single-quoted strings are skipped when
    // counting. Unbalanced or unterminated input gets a structure message. Balanced but malformed
    // text reaches the parser's message.
    for (const auto& c : cases)
        EXPECT_EQ(textRefusal(c.bytes), c.expected) << c.bytes.substr(0, 80);
}

TEST(GuardedJsonFile, CountsAtMostTwoMillionValues)
{
    // "{", the key, "[" and the commas each count one value.
    const auto withCommas = [](std::size_t commas) { return "{\"a\":[" + std::string(commas, ',') + "]}"; };
    // 3 + 1,999,997 = 2,000,000 values pass the count, and the text then fails as JSON. One comma
    // more makes 2,000,001, which is refused before parsing.
    EXPECT_EQ(textRefusal(withCommas(2'000'000 - 3)), "Invalid plug-in catalog JSON.");
    EXPECT_EQ(textRefusal(withCommas(2'000'000 - 2)), "Plug-in catalog contains too many values.");
}

TEST(GuardedJsonFile, JoinsEscapedSurrogatePairsAndRefusesLoneHalves)
{
    const juce::var value = parseGuardedJsonText(R"({"a": "x\ud83c\udfb9y", "b": "\\ud83c"})");
    // The escaped high and low halves join into one four-byte UTF-8 character between x and y.
    EXPECT_EQ(value["a"].toString().toStdString(), "x\xF0\x9F\x8E\xB9y");
    EXPECT_EQ(value["b"].toString().toStdString(), "\\ud83c"); // an escaped backslash, not an escape

    // A high half alone, the two halves in the wrong order, and halves split by another character.
    for (const char* lone : { R"({"a": "\ud83c"})", R"({"a": "\udfb9\ud83c"})", R"({"a": "\ud83cx\udfb9"})" })
        EXPECT_EQ(textRefusal(lone), "Invalid plug-in catalog text.") << lone;
}

TEST(GuardedJsonFile, ReadsACatalogEscapedByAnotherTool)
{
    // jq -a writes every non-ASCII character as \u escapes, pairs for an emoji.
    tests::TemporaryDirectory folder;
    const std::string name = "Pad \xF0\x9F\x8E\xB9 caf\xC3\xA9";
    tests::writeTestFile(folder / "plain.json",
                         R"({"schema":1,"plugins":[{"name":")" + name + R"(","identifier":"/x.vst3"}]})");
    tests::runTool("jq -a . " + tests::quoted(folder / "plain.json") + " > " +
                   tests::quoted(folder / "jq.json"));
    // Confirms jq really wrote a surrogate pair, so the read below goes through the joining path.
    ASSERT_NE(tests::readTestFile(folder / "jq.json").find("\\ud83c\\udfb9"), std::string::npos);

    const auto entries =
        readPluginCatalogDocument(readGuardedJsonFile(juce::File((folder / "jq.json").string())));
    ASSERT_EQ(entries.size(), 1u);
    // The name comes back as the original UTF-8 bytes.
    EXPECT_EQ(entries[0].name, name);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
