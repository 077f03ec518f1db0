/*
 * Tests for reading and writing the track-folder JSON document. The first group drives
 * FolderJsonReader directly with tables of input text, checking which inputs are accepted and
 * which refusal text each rejected input gets: token rules, depth, item, field, string and
 * value-count limits, and the handling of escapes and UTF-8. The document tests check four things:
 * the exact compact text the writer produces, round trips, reading members in any order with any
 * whitespace, and refusals when the document layout is broken. The writer must refuse any document
 * the reader would reject.
 */
#include "document/folders/TrackFolderDocument.h"
#include "document/folders/FolderJsonReader.h"
#include "document/folders/TrackFolderError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// 64 lowercase characters, the length of a hex SHA-256; the same length in uppercase is refused
// below.
const std::string baseA(64, 'a');
const std::string folderOne = "00000000-0000-4000-8000-000000000001";
const std::string folderTwo = "00000000-0000-4000-8000-000000000002";

// Returns the reader's refusal text or "accepted". Only TrackFolderError is caught, so any other
// exception fails the test.
std::string parseError(std::string_view text)
{
    try
    {
        (void)FolderJsonReader(text).parseDocument();
    }
    catch (const TrackFolderError& error)
    {
        return error.what();
    }
    return "accepted";
}

// Same as parseError, but runs the full document check on top of the JSON reading.
std::string documentError(std::string_view text)
{
    try
    {
        (void)parseTrackFolderDocument(text);
    }
    catch (const TrackFolderError& error)
    {
        return error.what();
    }
    return "accepted";
}

// nested(3) gives "[[[]]]": depth 3 with no values inside.
std::string nested(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// arrayOf(3) gives "[0,0,0]", and arrayOf(0) gives "[]".
std::string arrayOf(int items)
{
    std::string text = "[";
    for (int i = 0; i < items; ++i)
        text += i == 0 ? "0" : ",0";
    return text + "]";
}

// objectWithKeys(2) gives {"k0":0,"k1":0}; the keys are distinct, so the duplicate-key check never
// fires.
std::string objectWithKeys(int keys)
{
    std::string text = "{";
    for (int i = 0; i < keys; ++i)
        text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
    return text + "}";
}

std::string quoted(const std::string& body)
{
    return "\"" + body + "\"";
}

TEST(FolderJsonReader, AcceptsAndRefusesByTheLimitsAndTokenRules)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // The trailing comma in "[1,]" and the bare word "nul" both reach the number rule and get its
    // refusal text.
    const std::vector<Case> cases = {
        { "", "Truncated folder JSON." },
        { " \t\r\n", "Truncated folder JSON." },
        { "{} \n", "accepted" },
        { "{}x", "Trailing data after folder JSON." },
        { "[1,]", "Folder numbers must be nonnegative exact integer tokens." },
        { R"({"a":1,})", "Malformed folder JSON punctuation." },
        { R"({"a" 1})", "Malformed folder JSON punctuation." },
        { "[1 2]", "Malformed folder JSON punctuation." },
        { "[1", "Malformed folder JSON punctuation." },
        { "-1", "Folder numbers must be nonnegative exact integer tokens." },
        { "+1", "Folder numbers must be nonnegative exact integer tokens." },
        { "01", "Leading zero in folder JSON integer." },
        { "0", "accepted" },
        { "1.5", "Folder JSON requires integer tokens without exponents or fractions." },
        { "1e3", "Folder JSON requires integer tokens without exponents or fractions." },
        { "1E3", "Folder JSON requires integer tokens without exponents or fractions." },
        { "9007199254740991", "accepted" },
        { "9007199254740992", "Folder integer exceeds the exact JSON range." },
        { "[null,true,false]", "accepted" },
        { "nul", "Folder numbers must be nonnegative exact integer tokens." },
        { nested(16), "accepted" },
        { nested(17), "Folder JSON nesting exceeds 16 levels." },
        { arrayOf(256), "accepted" },
        { arrayOf(257), "Folder JSON array exceeds its item limit." },
        { objectWithKeys(32), "accepted" },
        { objectWithKeys(33), "Too many folder object fields." },
        { R"({"a":1,"a":2})", "Duplicate folder JSON key." },
        { quoted(std::string(4'096, 'x')), "accepted" },
        { quoted(std::string(4'097, 'x')), "Folder JSON string exceeds its maximum field size." },
        { quoted(std::string(4'095, 'x') + "\\u00e9"), "Folder JSON string exceeds its maximum field size." },
        { quoted("\\uDE00"), "Unpaired JSON surrogate." },
        { quoted("\\uD83Dx"), "Unpaired JSON surrogate." },
        { quoted("\\uD83D\\u0041"), "Unpaired JSON surrogate." },
        { "\"\\uD83D", "Unpaired JSON surrogate." },
        { quoted("\\u12x4"), "Invalid JSON Unicode escape." },
        { quoted("\\u12"), "Truncated JSON Unicode escape." },
        { "\"\\u12", "Truncated JSON Unicode escape." },
        { quoted("\\u00g0"), "Invalid JSON Unicode escape." },
        { quoted("a\tb"), "Unescaped control character in folder JSON." },
        { quoted("\\x"), "Unknown folder JSON escape." },
        { "\"\\", "Truncated folder JSON escape." },
        { "\"abc", "Unterminated folder JSON string." },
        { quoted("\xC0\xAF"), "Invalid UTF-8 in folder JSON." },
        { quoted("\xED\xA0\x80"), "Invalid UTF-8 in folder JSON." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseError(c.text), c.expected) << c.text.substr(0, 80);

    // 8,192 values are accepted (an array of 31 arrays of up to 256 items), one more is not.
    std::string manyValues = "[";
    int values = 1;
    for (int group = 0; values < 8'192; ++group)
    {
        const int items = std::min(255, 8'192 - values - 1);
        manyValues += (group == 0 ? "" : ",") + arrayOf(items);
        values += 1 + items;
    }
    EXPECT_EQ(parseError(manyValues + "]"), "accepted");
    // One extra item makes 8,193 values.
    EXPECT_EQ(parseError(manyValues + ",0]"), "Folder JSON has excessive value count.");
}

TEST(FolderJsonReader, DecodesEscapesToUtf8)
{
    const auto value =
        FolderJsonReader(R"(["\ud83D\uDE00","\u00e9\u0000\/\"\\\b\f\n\r\t","\u20ac"])").parseDocument();
    ASSERT_EQ(value.array.size(), 3u);
    EXPECT_EQ(value.array[0].string, "\xF0\x9F\x98\x80");
    EXPECT_EQ(value.array[1].string, std::string("\xC3\xA9\0/\"\\\b\f\n\r\t", 11));
    EXPECT_EQ(value.array[2].string, "\xE2\x82\xAC");

    const auto object = FolderJsonReader(R"({ "b" : 1 , "a" : [ ] })").parseDocument();
    ASSERT_EQ(object.object.size(), 2u);
    // Object members come back sorted by key, whatever order they had in the text; find returns
    // null for an absent key.
    EXPECT_EQ(object.object[0].key, "a") << "members are ordered by key";
    ASSERT_NE(object.find("b"), nullptr);
    EXPECT_EQ(object.find("b")->integer, 1u);
    EXPECT_EQ(object.find("c"), nullptr);
}

// The sample folder name holds characters that need escaping, and the collapsed set is filled out
// of order, to test the writer's escaping and ordering.
TrackFolderDocument sampleDocument()
{
    TrackFolderDocument document;
    document.baseSha256 = baseA;
    document.state.roots = { { TrackFolderChildKind::track, "t1" },
                             { TrackFolderChildKind::folder, folderOne } };
    document.state.folders = {
        { folderOne,
          "Drums \"kit\" \\ one\nsecond line\ttab \x7F/\xC3\xA9",
          { { TrackFolderChildKind::folder, folderTwo } } },
        { folderTwo, "Inner", { { TrackFolderChildKind::track, "t\"2\\" } } },
    };
    document.state.collapsed = { folderTwo, folderOne };
    return document;
}

TEST(TrackFolderDocument, WritesTheExactCompactLayout)
{
    TrackFolderDocument empty;
    empty.baseSha256 = baseA;
    EXPECT_EQ(writeTrackFolderDocument(empty),
              R"({"format":"quillvane.track-folders","version":1,"baseSha256":")" + baseA +
                  R"(","roots":[],"folders":[],"collapsed":[]})" + "\n");

    const std::string expected =
        R"({"format":"quillvane.track-folders","version":1,"baseSha256":")" + baseA +
        R"(","roots":[{"kind":"track","id":"t1"},{"kind":"folder","id":")" + folderOne +
        R"("}],"folders":[{"id":")" + folderOne +
        R"(","name":"Drums \"kit\" \\ one\u000asecond line\u0009tab )" + "\x7F/\xC3\xA9" +
        R"(","children":[{"kind":"folder","id":")" + folderTwo + R"("}]},{"id":")" + folderTwo +
        R"(","name":"Inner","children":[{"kind":"track","id":"t\"2\\"}]}],"collapsed":[")" + folderOne +
        R"(",")" + folderTwo + R"("]})" + "\n";
    EXPECT_EQ(writeTrackFolderDocument(sampleDocument()), expected);
}

TEST(TrackFolderDocument, RoundTripsAndReadsIndependentOfMemberOrderAndWhiteSpace)
{
    const auto document = sampleDocument();
    EXPECT_EQ(parseTrackFolderDocument(writeTrackFolderDocument(document)), document);

    // The members are reversed, with extra spaces and a trailing CRLF, and the document still
    // reads.
    const std::string reordered =
        " {\"collapsed\" : [], \"folders\":[ ], \"roots\":[{\"id\":\"t1\",\"kind\":\"track\"}],"
        "\"baseSha256\":\"" +
        baseA + "\",\"version\":1,\"format\":\"quillvane.track-folders\"}\r\n";
    const auto parsed = parseTrackFolderDocument(reordered);
    EXPECT_EQ(parsed.baseSha256, baseA);
    ASSERT_EQ(parsed.state.roots.size(), 1u);
    EXPECT_EQ(parsed.state.roots[0].id, "t1");
}

TEST(TrackFolderDocument, RefusesDocumentsThatBreakTheLayout)
{
    const std::string format = R"("format":"quillvane.track-folders")";
    const std::string version = R"("version":1)";
    const std::string base = R"("baseSha256":")" + baseA + "\"";
    const std::string roots = R"("roots":[])";
    const std::string folders = R"("folders":[])";
    const std::string collapsed = R"("collapsed":[])";
    // Joins the given member texts with commas inside braces, so each case changes one member of
    // an otherwise valid document.
    auto join = [](std::vector<std::string> parts)
    {
        std::string out;
        for (const auto& part : parts)
            out += (out.empty() ? "" : ",") + part;
        return "{" + out + "}";
    };
    const std::string folderObject = R"({"id":")" + folderOne + R"(","name":"F","children":[]})";
    struct Case
    {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { join({ format, version, base, roots, folders, collapsed }), "accepted" },
        { "[]", "Wrong folder JSON field type." },
        { join({ format, version, base, roots, folders, collapsed, R"("extra":1)" }),
          "Unknown folder document field." },
        { join({ format, version, base, roots, folders }), "Unknown folder document field." },
        { join({ format, version, base, roots, folders, R"("colapsed":[])" }), "Missing folder JSON field." },
        { join({ format, R"("version":"1")", base, roots, folders, collapsed }),
          "Wrong folder JSON field type." },
        { join({ format, R"("version":2)", base, roots, folders, collapsed }),
          "Unsupported track folder format or version." },
        { join({ R"("format":"other")", version, base, roots, folders, collapsed }),
          "Unsupported track folder format or version." },
        { join({ format, version, R"("baseSha256":")" + std::string(64, 'A') + "\"", roots, folders,
                 collapsed }),
          "Invalid folder document SHA-256." },
        { join({ format, version, base, R"("roots":{})", folders, collapsed }),
          "Wrong folder JSON field type." },
        { join({ format, version, base, R"("roots":[1])", folders, collapsed }),
          "Wrong folder JSON field type." },
        { join({ format, version, base, R"("roots":[{"kind":"track"}])", folders, collapsed }),
          "Unknown folder child field." },
        { join({ format, version, base, R"("roots":[{"kind":"bus","id":"t1"}])", folders, collapsed }),
          "Unknown folder child kind." },
        { join({ format, version, base, R"("roots":[{"kind":"track","name":"t1"}])", folders, collapsed }),
          "Missing folder JSON field." },
        { join({ format, version, base, R"("roots":[{"kind":"folder","id":")" + folderOne + "\"}]",
                 R"("folders":[{"id":")" + folderOne + R"(","name":"F"}])", collapsed }),
          "Unknown folder field." },
        { join({ format, version, base, R"("roots":[{"kind":"folder","id":")" + folderOne + "\"}]",
                 R"("folders":[)" + folderObject + "]",
                 R"("collapsed":[")" + folderOne + "\",\"" + folderOne + "\"]" }),
          "Duplicate collapsed folder identity." },
        { join({ format, version, base, R"("roots":[{"kind":"folder","id":")" + folderOne + "\"}]",
                 R"("folders":[{"id":")" + folderOne + R"(","name":"\u0000","children":[]}])", collapsed }),
          "Invalid folder identity or name." },
        { join({ format, version, base, R"("roots":[{"kind":"track","id":"t1"},{"kind":"track","id":"t1"}])",
                 folders, collapsed }),
          "A track belongs to more than one folder." },
        { join({ format, version, base, roots, folders, R"("collapsed":[")" + folderOne + "\"]" }),
          "Collapsed folder no longer exists." },
        { std::string(1'048'577, ' '), "Folder JSON exceeds its byte limit." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(documentError(c.text), c.expected) << c.text.substr(0, 200);
}

TEST(TrackFolderDocument, WriterRefusesWhatItCouldNotReadBack)
{
    auto document = sampleDocument();
    // Uppercase hex is refused on write with the same text the reader gives.
    document.baseSha256 = std::string(64, 'A');
    EXPECT_THROW((void)writeTrackFolderDocument(document), TrackFolderError);
    try
    {
        (void)writeTrackFolderDocument(document);
    }
    catch (const TrackFolderError& error)
    {
        EXPECT_STREQ(error.what(), "Invalid folder document SHA-256.");
    }

    document = sampleDocument();
    // A collapsed id that names no folder is refused on write, just as on read.
    document.state.collapsed.insert("00000000-0000-4000-8000-00000000000f");
    try
    {
        (void)writeTrackFolderDocument(document);
        FAIL() << "expected a refusal";
    }
    catch (const TrackFolderError& error)
    {
        EXPECT_STREQ(error.what(), "Collapsed folder no longer exists.");
    }

    // 64 tracks whose ids are control characters, six bytes each when escaped, exceed 1 MiB.
    TrackFolderDocument large;
    large.baseSha256 = baseA;
    for (int i = 0; i < 64; ++i)
        large.state.roots.push_back(
            { TrackFolderChildKind::track, std::to_string(i) + std::string(4'090, '\x01') });
    try
    {
        (void)writeTrackFolderDocument(large);
        FAIL() << "expected a refusal";
    }
    catch (const TrackFolderError& error)
    {
        EXPECT_STREQ(error.what(), "Folder JSON exceeds its byte limit.");
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
