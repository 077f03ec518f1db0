/*
 * Exercises the typed member reader that sits on a parsed JSON object. Each read takes one named
 * member and checks its JSON type and range, and requireNoUnknownFields then refuses any member
 * that no read has taken. The file also checks the header checks, which tell a wrong format from a
 * wrong version, and the two-way mapping between recording enums and their lower-case snake texts.
 */
#include "recording/RecordingJsonFields.h"
#include "recording/RecordingEnumText.h"
#include "recording/RecordingJsonReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Runs one typed read of the member "v" of the given object text; returns the refusal or "read".
std::string readRefusal(const std::string& objectText, const std::function<void(RecordingJsonFields&)>& read)
{
    // The document is parsed outside the try block, so a syntax error would escape the helper
    // instead of being returned; every case is valid JSON.
    const auto value = parseRecordingJsonDocument(objectText);
    try
    {
        RecordingJsonFields fields(requireRecordingJsonObject(value));
        read(fields);
        // Runs after the read, so a member the read did not take, such as "w" in the last case, is
        // reported as unknown.
        fields.requireNoUnknownFields();
    }
    catch (const RecordingStateError& error)
    {
        return error.what();
    }
    return "read";
}

TEST(RecordingJsonFields, TypedReadsRefuseWrongValues)
{
    const auto u32 = [](RecordingJsonFields& f) { (void)f.readU32("v"); };
    const auto u64 = [](RecordingJsonFields& f) { (void)f.readU64("v"); };
    const auto text = [](RecordingJsonFields& f) { (void)f.readText("v"); };
    const auto boolean = [](RecordingJsonFields& f) { (void)f.readBoolean("v"); };
    const auto optionalText = [](RecordingJsonFields& f) { (void)f.readOptionalText("v"); };
    const auto rational = [](RecordingJsonFields& f) { (void)f.readOptionalRational("v"); };
    const auto curve = [](RecordingJsonFields& f) { (void)f.readEnum<RecordingCrossfadeCurve>("v"); };
    const auto texts = [](RecordingJsonFields& f) { (void)f.readTextArray("v"); };

    struct Case
    {
        std::string object;
        std::function<void(RecordingJsonFields&)> read;
        std::string result;
    };
    // Edges covered here: u32 takes 4294967295 and refuses the next integer. Optional text accepts
    // null but still requires the member to exist. A rational is a nested object holding exactly
    // integer numerator and denominator members. Enum texts match case-sensitively. A text array
    // refuses a lone text and any item that is not text.
    const Case cases[] = {
        { R"({"v":4294967295})", u32, "read" },
        { R"({"v":4294967296})", u32, "Recording JSON integer exceeds field type." },
        { R"({"v":"1"})", u32, "Wrong recording JSON field type." },
        { R"({})", u32, "Missing required recording JSON field." },
        { R"({"v":9007199254740991})", u64, "read" },
        { R"({"v":null})", u64, "Wrong recording JSON field type." },
        { R"({"v":""})", text, "read" },
        { R"({"v":[]})", text, "Wrong recording JSON field type." },
        { R"({"v":true})", boolean, "read" },
        { R"({"v":0})", boolean, "Wrong recording JSON field type." },
        { R"({"v":null})", optionalText, "read" },
        { R"({"v":"x"})", optionalText, "read" },
        { R"({"v":false})", optionalText, "Wrong recording JSON field type." },
        { R"({})", optionalText, "Missing required recording JSON field." },
        { R"({"v":null})", rational, "read" },
        { R"({"v":{"denominator":2,"numerator":1}})", rational, "read" },
        { R"({"v":1})", rational, "Wrong recording JSON field type." },
        { R"({"v":{"numerator":1}})", rational, "Missing required recording JSON field." },
        { R"({"v":{"denominator":2,"numerator":1,"x":0}})", rational, "Unknown recording JSON field." },
        { R"({"v":{"denominator":"2","numerator":1}})", rational, "Wrong recording JSON field type." },
        { R"({"v":"equal_power"})", curve, "read" },
        { R"({"v":"EQUAL_POWER"})", curve, "Unknown recording enum string." },
        { R"({"v":1})", curve, "Wrong recording JSON field type." },
        { R"({"v":["a",""]})", texts, "read" },
        { R"({"v":["a",1]})", texts, "Wrong recording JSON field type." },
        { R"({"v":"a"})", texts, "Wrong recording JSON field type." },
        { R"({"v":0,"w":0})", u64, "Unknown recording JSON field." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(readRefusal(c.object, c.read), c.result) << c.object;
}

TEST(RecordingJsonFields, ReadsValues)
{
    const auto value = parseRecordingJsonDocument(
        R"({"a":7,"b":"t","c":null,"d":{"numerator":3,"denominator":4},"e":"midi_clip","f":true})");
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    // Members are read in an order unlike the document's, and after every member has been read
    // none counts as unknown.
    EXPECT_EQ(fields.readU32("a"), 7u);
    EXPECT_EQ(fields.readText("b"), "t");
    EXPECT_EQ(fields.readOptionalText("c"), std::nullopt);
    // A non-null rational object becomes RecordingAbsoluteTime with numerator 3 and denominator 4.
    EXPECT_EQ(fields.readOptionalRational("d"), (RecordingAbsoluteTime { 3, 4 }));
    EXPECT_EQ(fields.readEnum<RecordingArtifactKind>("e"), RecordingArtifactKind::midiClip);
    EXPECT_TRUE(fields.readBoolean("f"));
    EXPECT_NO_THROW(fields.requireNoUnknownFields());
}

TEST(RecordingJsonFields, HeadersTellVersionFromFormat)
{
    const auto value = parseRecordingJsonDocument(R"({"format":"X","version":2,"name":"n"})");
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    EXPECT_NO_THROW(fields.requireTextHeader("format", "X"));
    try
    {
        // The version member holds 2 where 1 is required, and the mismatch carries the
        // version-or-clock message rather than a wrong-format message.
        fields.requireIntegerHeader("version", 1);
        FAIL();
    }
    catch (const RecordingStateError& error)
    {
        EXPECT_STREQ(error.what(), "Unsupported recording format version or clock.");
    }
    RecordingJsonFields other(requireRecordingJsonObject(value));
    EXPECT_THROW(other.requireTextHeader("format", "Y"), RecordingStateError);
    // A text header check on a member that holds an integer is refused too; the integer is not
    // compared as text.
    EXPECT_THROW(other.requireTextHeader("version", "2"), RecordingStateError);
}

TEST(RecordingEnumText, CodesAndTextsRoundTrip)
{
    EXPECT_EQ(recordingEnumText(RecordingCrossfadeCurve::equalPower), "equal_power");
    EXPECT_EQ(recordingEnumText(RecordingArtifactKind::automationLane), "automation_lane");
    EXPECT_EQ(recordingEnumText(RecordingSampleFormat::s16le), "s16le");
    EXPECT_EQ(recordingEnumText(RecordingTimeUnit::ticks), "ticks");
    EXPECT_EQ(recordingEnumText(RecordingMediaKind::midi), "midi");
    EXPECT_EQ(parseRecordingEnum<RecordingArtifactKind>("pattern"), RecordingArtifactKind::pattern);
    EXPECT_EQ(parseRecordingEnum<RecordingSampleFormat>("f32le"), RecordingSampleFormat::f32le);
    try
    {
        (void)recordingEnumText(static_cast<RecordingMediaKind>(2));
        FAIL();
    }
    catch (const RecordingStateError& error)
    {
        EXPECT_STREQ(error.what(), "Unknown recording enum value.");
    }
    // Unknown values and unknown texts are both refused rather than mapped to a default.
    EXPECT_THROW((void)recordingEnumText(static_cast<RecordingCrossfadeCurve>(-1)), RecordingStateError);
    EXPECT_THROW((void)parseRecordingEnum<RecordingTimeUnit>("frame"), RecordingStateError);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
