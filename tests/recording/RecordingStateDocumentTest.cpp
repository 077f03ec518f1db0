/*
 * Tests the Recording State document reader and writer. It covers the round trip of canonical
 * compact text, any member order and whitespace, null optionals, refusal of broken, non-object and
 * oversized input, and refusal to write invalid or oversized states. A valid state is turned into
 * a generic JSON object through serializeRecordingState and parseRecordingJsonDocument. A test
 * edits that object in place through entity and member, writes it back with a RecordingJsonWriter
 * and hands the text to parseRecordingState. parseOutcome reduces each attempt to "parsed" or the
 * error text, so every expectation is a plain string comparison.
 */
#include "recording/RecordingStateDocument.h"
#include "recording/RecordingJsonReader.h"
#include "recording/RecordingJsonWriter.h"
#include "recording/RecordingStateError.h"

#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace testing::ids;
using testing::uuid;

// Returns "parsed", the message of a RecordingStateError, or the capacity message with a
// "capacity: " prefix. Capacity errors are caught first, so a capacity refusal can never equal an
// expected plain message. Exceptions of other types propagate to the test.
std::string parseOutcome(std::string_view text)
{
    try
    {
        (void)parseRecordingState(text);
    }
    catch (const RecordingStateCapacityError& error)
    {
        return std::string("capacity: ") + error.what();
    }
    catch (const RecordingStateError& error)
    {
        return error.what();
    }
    return "parsed";
}

RecordingJsonValue::Object documentObject(const RecordingState& state)
{
    // Dereferences the object without a check; serialized states start with '{' (see 236), so the
    // top level is an object.
    return *parseRecordingJsonDocument(serializeRecordingState(state)).object();
}

std::string writeObject(const RecordingJsonValue& value)
{
    // Writes the generic object directly rather than through serializeRecordingState, so documents
    // that break the state's rules can still be produced for the reader to refuse.
    RecordingJsonWriter writer(1 << 26);
    return finishRecordingJson(writer, value);
}

// Mutable access to a member of an entity inside a parsed document.
RecordingJsonValue& member(RecordingJsonValue::Object& object, const std::string& key)
{
    return object.at(key);
}

RecordingJsonValue::Object& entity(RecordingJsonValue::Object& document, const std::string& array,
                                   std::size_t index)
{
    // std::get and at throw if the member is not an array, the item is not an object or the index
    // is out of range, which fails the calling test.
    auto& items = std::get<RecordingJsonValue::Array>(document.at(array).value);
    return std::get<RecordingJsonValue::Object>(items.at(index).value);
}

TEST(RecordingStateDocument, WritesCanonicalCompactTextThatReadsBackIdentically)
{
    RecordingState state = testing::validRecordingState();
    // Reversing the entity arrays takes them out of the fixture's order, so the text shows whether
    // the writer sorts them. For example, source2 now comes first, yet 249 expects source1 first
    // after reading.
    std::reverse(state.audioSources.begin(), state.audioSources.end());
    std::reverse(state.takes.begin(), state.takes.end());
    std::reverse(state.comps[1].materialized.begin(), state.comps[1].materialized.end());
    const RecordingState before = state;

    const std::string text = serializeRecordingState(state);
    // serializeRecordingState must sort a copy, not its argument.
    EXPECT_EQ(state, before) << "writing must not change its argument";
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Exactly one newline, and it is the last byte.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    // The first space must be the one inside the first source name. "Take" has four characters, so
    // that space sits four bytes after the start of "Take source".
    EXPECT_EQ(text.find(' '), text.find("Take source") + 4) << "no whitespace outside texts";
    // rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind("{\"audioSources\":[", 0), 0u);
    for (const char* header :
         { "\"baseSchema\":13", "\"format\":\"QUILLVANE_RECORDING_STATE\"", "\"ppq\":960", "\"version\":1}" })
        EXPECT_NE(text.find(header), std::string::npos) << header;
    // The automation lane reference sorts before the MIDI clip on the same track.
    EXPECT_LT(text.find("\"lane-volume\""), text.find("\"mclip-1\""));
    // Members are written in key order, and the unset absoluteStart of the first group is written
    // as null, not left out.
    EXPECT_NE(text.find("\"absoluteStart\":null,\"activeCompId\":\"" + audioComp + "\""), std::string::npos);
    EXPECT_NE(text.find("\"curve\":\"equal_power\""), std::string::npos);

    const RecordingState read = parseRecordingState(text);
    RecordingState canonical = before;
    canonicalizeRecordingState(canonical);
    // The text is compared with a canonicalized copy of the input, not with the reversed input
    // itself.
    EXPECT_EQ(read, canonical);
    EXPECT_EQ(read.audioSources[0].id, source1);
    EXPECT_EQ(serializeRecordingState(read), text);
}

TEST(RecordingStateDocument, ReadsAnyMemberOrderAndWhitespace)
{
    RecordingState state = testing::validRecordingState();
    // A set absoluteStart adds a nested object, so whitespace is also spread inside it.
    state.groups[0].absoluteStart = RecordingAbsoluteTime { 0, 1 };
    const std::string compact = serializeRecordingState(state);
    // Spread the tokens out with every kind of whitespace and reverse an array.
    std::string spaced;
    bool inText = false;
    for (std::size_t i = 0; i < compact.size(); ++i)
    {
        const char c = compact[i];
        spaced += c;
        // Toggles on each quote that is not preceded by a backslash, so escaped quotes inside
        // texts do not end the text.
        if (c == '"' && (i == 0 || compact[i - 1] != '\\'))
            inText = !inText;
        // Whitespace goes only after structural characters outside texts, so no text value
        // changes.
        if (!inText && (c == ',' || c == ':' || c == '[' || c == '{'))
            spaced += " \t\r\n";
    }
    RecordingJsonValue::Object object = *parseRecordingJsonDocument(spaced).object();
    auto& sources = std::get<RecordingJsonValue::Array>(member(object, "audioSources").value);
    std::reverse(sources.begin(), sources.end());
    // The reversed source array and the surrounding whitespace must still read back to the same
    // compact text.
    const std::string reordered = "\n" + writeObject(object) + "\r\n\t ";
    EXPECT_EQ(serializeRecordingState(parseRecordingState(spaced)), compact);
    EXPECT_EQ(serializeRecordingState(parseRecordingState(reordered)), compact);
    EXPECT_EQ(parseRecordingState(compact).groups[0].absoluteStart, (RecordingAbsoluteTime { 0, 1 }));
}

TEST(RecordingStateDocument, RefusesBrokenDocuments)
{
    const RecordingState valid = testing::validRecordingState();
    struct Case
    {
        const char* name;
        std::function<void(RecordingJsonValue::Object&)> mutate;
        std::string result;
    };
    using Object = RecordingJsonValue::Object;
    const std::string unsupportedVersion = "Unsupported recording format version or clock.";
    const std::string unsupportedFormat = "Unsupported recording format or take kind.";
    // Each case gets a fresh copy of the valid document (362), so the mutations never combine.
    const Case cases[] = {
        { "version 2", [](Object& d) { d["version"] = std::uint64_t { 2 }; }, unsupportedVersion },
        { "ppq 480", [](Object& d) { d["ppq"] = std::uint64_t { 480 }; }, unsupportedVersion },
        { "base schema 14", [](Object& d) { d["baseSchema"] = std::uint64_t { 14 }; }, unsupportedVersion },
        { "version as text", [](Object& d) { d["version"] = "1"; }, "Wrong recording JSON field type." },
        { "index format", [](Object& d) { d["format"] = "QUILLVANE_RECORDING_INDEX"; }, unsupportedFormat },
        { "format as integer", [](Object& d) { d["format"] = std::uint64_t { 1 }; },
          "Wrong recording JSON field type." },
        { "no ppq", [](Object& d) { d.erase("ppq"); }, "Missing required recording JSON field." },
        { "foreign format and wrong version",
          [](Object& d)
          {
              // Together with the next case, this fixes the order of the header checks: baseSchema
              // is checked before format, and format before version.
              d["format"] = "OTHER";
              d["version"] = std::uint64_t { 2 };
          },
          unsupportedFormat },
        { "wrong base schema and foreign format",
          [](Object& d)
          {
              d["format"] = "OTHER";
              d["baseSchema"] = std::uint64_t { 12 };
          },
          unsupportedVersion },
        { "extra member", [](Object& d) { d["extra"] = nullptr; }, "Unknown recording JSON field." },
        { "no comps", [](Object& d) { d.erase("comps"); }, "Missing required recording JSON field." },
        { "serial as text", [](Object& d) { d["serial"] = "3"; }, "Wrong recording JSON field type." },
        { "take of another kind", [](Object& d) { entity(d, "takes", 0)["kind"] = "video"; },
          "Unknown recording take kind." },
        { "take kind as integer", [](Object& d) { entity(d, "takes", 0)["kind"] = std::uint64_t { 0 }; },
          "Wrong recording JSON field type." },
        { "take without kind", [](Object& d) { entity(d, "takes", 0).erase("kind"); },
          "Missing required recording JSON field." },
        { "audio take with a MIDI source",
          [](Object& d) { entity(d, "takes", 0)["midiSourceId"] = midiSource; },
          "Unknown recording JSON field." },
        { "take that is not an object",
          [](Object& d) { std::get<RecordingJsonValue::Array>(d["takes"].value)[0] = "take"; },
          "Wrong recording JSON field type." },
        { "active comp key left out", [](Object& d) { entity(d, "groups", 0).erase("activeCompId"); },
          "Missing required recording JSON field." },
        { "collapsed as integer", [](Object& d) { entity(d, "lanes", 0)["collapsed"] = std::uint64_t { 0 }; },
          "Wrong recording JSON field type." },
        { "group sample rate beyond 32 bits",
          [](Object& d) { entity(d, "groups", 0)["sampleRate"] = std::uint64_t { 4294967296ULL }; },
          "Recording JSON integer exceeds field type." },
        { "unknown curve text",
          [](Object& d)
          {
              auto& comp = entity(d, "comps", 0);
              entity(comp, "transitions", 0)["curve"] = "cosine";
          },
          "Unknown recording enum string." },
        { "absolute start with a third key",
          [](Object& d)
          {
              // absoluteStart accepts only its two keys; a third key is refused as unknown.
              entity(d, "groups", 0)["absoluteStart"] = Object { { "denominator", std::uint64_t { 1 } },
                                                                 { "numerator", std::uint64_t { 0 } },
                                                                 { "seconds", std::uint64_t { 0 } } };
          },
          "Unknown recording JSON field." },
        { "destination that is not a text",
          [](Object& d) {
              entity(d, "groups", 0)["destinationTrackIds"] =
                  RecordingJsonValue::Array { std::uint64_t { 1 } };
          },
          "Wrong recording JSON field type." },
        { "valid JSON, invalid state", [](Object& d) { d["serial"] = std::uint64_t { 0 }; },
          "Invalid recording state serial or identity." },
    };
    for (const auto& c : cases)
    {
        Object document = documentObject(valid);
        c.mutate(document);
        EXPECT_EQ(parseOutcome(writeObject(document)), c.result) << c.name;
    }
}

TEST(RecordingStateDocument, NullOptionalsReadAsAbsent)
{
    RecordingJsonValue::Object document = documentObject(testing::validRecordingState());
    entity(document, "groups", 0)["activeCompId"] = nullptr;
    auto& comp = entity(document, "comps", 0);
    // An empty materialized array is accepted.
    comp["materialized"] = RecordingJsonValue::Array {};
    // The MIDI comp: its one segment becomes explicit silence.
    auto& midiCompObject = entity(document, "comps", 1);
    entity(midiCompObject, "segments", 0)["passId"] = nullptr;
    const RecordingState state = parseRecordingState(writeObject(document));
    EXPECT_FALSE(state.groups[0].activeCompId.has_value());
    EXPECT_FALSE(state.comps[1].segments[0].passId.has_value());
}

TEST(RecordingStateDocument, RefusesWhatIsNotAStateObject)
{
    // Empty input is reported as truncated, not as a wrong type.
    EXPECT_EQ(parseOutcome(""), "Truncated recording JSON.");
    EXPECT_EQ(parseOutcome("\xEF\xBB\xBF{}"), "Recording numbers must be nonnegative exact integer tokens.");
    // A top level that is not an object, such as an array or a string, is a wrong type; an empty
    // object fails on its first missing field.
    EXPECT_EQ(parseOutcome("[]"), "Wrong recording JSON field type.");
    EXPECT_EQ(parseOutcome("\"state\""), "Wrong recording JSON field type.");
    EXPECT_EQ(parseOutcome("{}"), "Missing required recording JSON field.");
}

TEST(RecordingStateDocument, SizeGateComesBeforeParsing)
{
    const std::string text = serializeRecordingState(testing::validRecordingState());
    // Spaces pad the valid text to exactly the byte limit. A document of limit bytes parses, and
    // limit + 1 is refused.
    std::string padded = text + std::string(recordingStateDocumentByteLimit - text.size(), ' ');
    EXPECT_EQ(parseOutcome(padded), "parsed");
    padded += ' ';
    EXPECT_EQ(parseOutcome(padded), "Recording JSON exceeds its byte limit.");
    // Refused before parsing: the oversized text need not even be JSON.
    EXPECT_EQ(parseOutcome(std::string(recordingStateDocumentByteLimit + 1, '!')),
              "Recording JSON exceeds its byte limit.");
}

TEST(RecordingStateDocument, RefusesToWriteAnInvalidOrOversizedState)
{
    RecordingState invalid = testing::validRecordingState();
    invalid.serial = 0;
    // The writer validates too and refuses serial 0, as the reader does at 357.
    EXPECT_THROW((void)serializeRecordingState(invalid), RecordingStateError);

    // Texts of control bytes are within the text budget but written six times longer:
    // 4,096 lane names of 1,024 such bytes make a document of more than 24 MiB.
    RecordingState big = testing::validRecordingState();
    auto& group = big.groups[0];
    // The group ends with 64 destinations ("track-a" plus 63) and 64 passes (two plus 62). That
    // gives 64 × 64 = 4,096 lanes, each name written as 1,024 escapes of six bytes: 4,096 × 6,144
    // = 25,165,824 bytes.
    for (std::uint64_t d = 1; d < 64; ++d)
        group.destinationTrackIds.push_back("track-" + std::to_string(d));
    for (std::uint64_t p = 2; p < 64; ++p)
        group.passes.push_back({ uuid(50'000 + p), "", uuid(60'000 + p) });
    // The comp keeps one segment with no pass over the whole length 1,000 and no transitions, so
    // it references none of the replaced lanes or passes.
    big.comps[0].transitions.clear();
    big.comps[0].segments = { { segmentA, 0, 1000, std::nullopt, 0 } };
    group.laneIds.clear();
    // Removes the first two lanes, which belong to this group; the MIDI lane stays.
    big.lanes.erase(big.lanes.begin(), big.lanes.begin() + 2);
    for (std::size_t p = 0; p < group.passes.size(); ++p)
    {
        for (std::size_t d = 0; d < group.destinationTrackIds.size(); ++d)
        {
            RecordingLane lane;
            // The ids stay unique because d is below 64: pass p and destination d give 100,000 +
            // 64p + d.
            lane.id = uuid(100'000 + p * 64 + d);
            lane.groupId = audioGroup;
            lane.passId = group.passes[p].id;
            lane.destinationTrackId = group.destinationTrackIds[d];
            lane.takeId = d % 2 == 0 ? take1 : take2;
            lane.name = std::string(1024, '\x01');
            group.laneIds.push_back(lane.id);
            big.lanes.push_back(lane);
        }
    }
    try
    {
        (void)serializeRecordingState(big);
        // Reached only if writing succeeds; the capacity handler below rejects the other wrong
        // outcome, a refusal on capacity grounds.
        FAIL() << "an oversized document was written";
    }
    catch (const RecordingStateCapacityError&)
    {
        FAIL() << "the state itself is within its limits";
    }
    catch (const RecordingStateError& error)
    {
        EXPECT_STREQ(error.what(), "Recording JSON exceeds its byte limit.");
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
