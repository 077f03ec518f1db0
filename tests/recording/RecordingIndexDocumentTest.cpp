/*
 * Checks the Recording Index document in both directions. The writer emits compact text with
 * members in name order and entries sorted, and the reader accepts any member order and whitespace
 * and sorts the same way. Both sides refuse invalid indexes with fixed messages. A document of
 * exactly the index byte limit parses, and one byte more is refused.
 */
#include "recording/RecordingIndexDocument.h"
#include "recording/RecordingStateError.h"

#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::digest;
using testing::uuid;

// Returns the reader's refusal message, or "parsed" when it accepts; the parsed index itself is
// discarded.
std::string parseOutcome(std::string_view text)
{
    try
    {
        (void)parseRecordingIndex(text);
    }
    catch (const RecordingStateError& error)
    {
        return error.what();
    }
    return "parsed";
}

TEST(RecordingIndexDocument, WritesSortedEntriesAndReadsThemBack)
{
    const RecordingIndex index = testing::validRecordingIndex(); // entries in descending base order
    const std::string text = serializeRecordingIndex(index);
    // The fixture's two entries come out reversed, base 'a' before base 'b'. Members of every
    // object appear in name order, and the text ends with one line feed.
    EXPECT_EQ(text, "{\"documentId\":\"" + testing::ids::document +
                        "\",\"format\":\"QUILLVANE_RECORDING_INDEX\",\"states\":[{\"baseSha256\":\"" +
                        digest('a') + "\",\"generationId\":\"" + uuid(3) +
                        "\",\"serial\":2,\"stateSha256\":\"" + digest('0') + "\"},{\"baseSha256\":\"" +
                        digest('b') + "\",\"generationId\":\"" + testing::ids::generation +
                        "\",\"serial\":3,\"stateSha256\":\"" + digest('f') + "\"}],\"version\":1}\n");
    const RecordingIndex read = parseRecordingIndex(text);
    EXPECT_EQ(read.states[0].baseSha256, digest('a'));
    // The second entry read back equals the fixture's first, so the writer reordered the entries
    // without changing them.
    EXPECT_EQ(read.states[1], index.states[0]);
    EXPECT_EQ(serializeRecordingIndex(read), text);
}

TEST(RecordingIndexDocument, ReadsDescendingEntriesInAscendingOrder)
{
    // Serial 9 is listed before serial 8, and both entry members and top-level members are in
    // scrambled order with spaces between tokens.
    const std::string text = "{ \"version\": 1, \"states\": [ {\"stateSha256\":\"" + digest('1') +
                             "\",\"serial\":9,\"generationId\":\"" + uuid(9) + "\",\"baseSha256\":\"" +
                             digest('e') + "\"}, {\"baseSha256\":\"" + digest('2') +
                             "\",\"generationId\":\"" + uuid(8) + "\",\"serial\":8,\"stateSha256\":\"" +
                             digest('3') + "\"} ], \"documentId\": \"" + uuid(1) +
                             "\", \"format\": \"QUILLVANE_RECORDING_INDEX\" }";
    const RecordingIndex index = parseRecordingIndex(text);
    ASSERT_EQ(index.states.size(), 2u);
    // Reading sorts as well: serial 8 (base '2') comes first and serial 9 (base 'e') second.
    EXPECT_EQ(index.states[0].serial, 8u);
    EXPECT_EQ(index.states[1].serial, 9u);
}

TEST(RecordingIndexDocument, RefusesBrokenDocuments)
{
    // One valid entry; the lambda below wraps it with a chosen format token, version token and
    // entries list.
    const std::string entry = "{\"baseSha256\":\"" + digest('a') + "\",\"generationId\":\"" + uuid(2) +
                              "\",\"serial\":1,\"stateSha256\":\"" + digest('b') + "\"}";
    const auto document =
        [&](const std::string& format, const std::string& version, const std::string& states)
    {
        return "{\"documentId\":\"" + uuid(1) + "\",\"format\":" + format + ",\"states\":[" + states +
               "],\"version\":" + version + "}";
    };
    const std::string index = "\"QUILLVANE_RECORDING_INDEX\"";
    struct Case
    {
        std::string text;
        std::string result;
    };
    // A state format string in an index is refused as a wrong format. A duplicated entry collides
    // on base, generation and serial at once. The unknown-field case splices "x":0 in before the
    // entry's closing brace. A top-level array fails as a wrong field type before any member is
    // read.
    const Case cases[] = {
        { document(index, "1", entry), "parsed" },
        { document("\"QUILLVANE_RECORDING_STATE\"", "1", entry),
          "Unsupported recording format or take kind." },
        { document(index, "2", entry), "Unsupported recording format version or clock." },
        { document(index, "1", ""), "Recording index requires 1 through 128 entries." },
        { document(index, "1", entry + "," + entry),
          "Duplicate recording index base, generation or serial." },
        { document(index, "1", entry.substr(0, entry.size() - 1) + ",\"x\":0}"),
          "Unknown recording JSON field." },
        { "[]", "Wrong recording JSON field type." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseOutcome(c.text), c.result) << c.text;

    const std::string valid = document(index, "1", entry);
    // Pads the valid document with line feeds up to exactly recordingIndexDocumentByteLimit bytes.
    // Trailing whitespace counts toward the limit, so one more line feed tips it over.
    std::string padded = valid + std::string(recordingIndexDocumentByteLimit - valid.size(), '\n');
    EXPECT_EQ(parseOutcome(padded), "parsed");
    EXPECT_EQ(parseOutcome(padded + "\n"), "Recording JSON exceeds its byte limit.");
}

TEST(RecordingIndexDocument, RefusesToWriteAnInvalidIndex)
{
    RecordingIndex index = testing::validRecordingIndex();
    index.states.clear();
    // The writer checks the index just as the reader does, so an empty entries list, outside 1
    // through 128, cannot be written.
    EXPECT_THROW((void)serializeRecordingIndex(index), RecordingStateError);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
