/*
 * Tests reading and writing the sound lab instrument's saved state, which arrives as a plugin slot
 * holding an XML-like description and an optional base64 blob. writeSoundLabState turns a patch
 * into bytes, the local base64 helper encodes them, soundLabSlot packs them into a slot, and
 * parseSoundLabState must either return an equal patch or refuse with one exact message. The
 * refusal tables damage one field at a time, so each message shows which check fired. Separate
 * tests cover the decoder on its own, the description dialect, and isSoundLabDrumKit on preset
 * slots.
 */
#include "instruments/SoundLabState.h"

#include "instruments/SoundLabPatches.h"
#include "instruments/SoundLabTestSupport.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::base64;
using test::presetDescription;
using test::soundLabSlot;

// The smallest description the parser accepts. With no preset and no PARAM elements it stands for
// factory patch 2, so the blob tests can vary only the bytes.
const std::string plainDescription = "<QUILLVANE instrument=\"aisynth\"/>";

// Returns the refusal message from parsing, or "accepted" when parsing goes through, the same word
// the sampler tests expect from this helper. The parsed patch is thrown away.
std::string refusalOf(const PluginState& slot)
{
    return tests::refusal([&] { (void)parseSoundLabState(slot); });
}

// A slot with the given description and no blob, so any refusal comes from the description checks.
std::string describedRefusal(const std::string& description)
{
    return refusalOf(soundLabSlot(description));
}

// Wraps raw bytes in a slot with the plain description, so any refusal comes from the blob checks
// rather than from the description.
std::string blobRefusal(const std::vector<std::uint8_t>& blob)
{
    return refusalOf(soundLabSlot(plainDescription, base64(blob)));
}

TEST(SoundLabStateTest, TheBlobRoundTripsBitForBit)
{
    // The blob size and header of factory patch 2 are pinned below, so a change to the factory
    // values or to the byte layout shows up here first.
    SoundLabPatch patch = makeSoundLabFactoryPatch(2);
    const auto blob = writeSoundLabState(patch);
    // 3,626 bytes is 3 × 1,208 + 2, so the base64 text needs 1,209 groups of four characters,
    // 4,836 in all, with the last group ending in one '='.
    ASSERT_EQ(blob.size(), 3626U);
    // The first eight bytes are a four-byte magic followed by the version, 1, in four bytes of its
    // own. The damage cases change byte 0 and byte 4 to trip the magic and version checks.
    EXPECT_EQ(std::vector<std::uint8_t>(blob.begin(), blob.begin() + 8),
              (std::vector<std::uint8_t> { 0x59, 0x53, 0x49, 0x41, 0x01, 0x00, 0x00, 0x00 }));
    const std::string encoded = base64(blob);
    EXPECT_EQ(encoded.size(), 4836U);
    EXPECT_EQ(parseSoundLabState(soundLabSlot(plainDescription, encoded)), patch);

    // A value, the seed and the name all differ from the factory patch, so each of these fields
    // must survive the round trip.
    patch.values["cutoff"] = 1234.5678f;
    patch.seed = -7;
    patch.name = "Mine";
    // The preset in this description names a different factory sound, yet the parsed patch equals
    // the blob's, so the blob wins when both are present.
    EXPECT_EQ(
        parseSoundLabState(soundLabSlot(presetDescription("aisynth-1"), base64(writeSoundLabState(patch)))),
        patch)
        << "the blob, not the description, decides the sound";
}

TEST(SoundLabStateTest, RefusesDamagedBlobs)
{
    const SoundLabPatch patch = makeSoundLabFactoryPatch(2);
    const auto blob = writeSoundLabState(patch);
    // Builds a blob whose name has the given length, to probe the name and text limits.
    const auto named = [&](std::size_t length)
    {
        SoundLabPatch copy = patch;
        copy.name = std::string(length, 'n');
        return writeSoundLabState(copy);
    };
    // The name starts at byte 16 and ends with a NUL. A four-byte entry count follows it, so 16 +
    // name length + 1 is the count's first byte. Writing 234 there puts the count out of step with
    // the entries that follow.
    auto countOff = blob;
    countOff[16 + patch.name.size() + 1] = 234;
    // Keeps only the sixteen header bytes and adds two name characters with no terminator, so
    // reading the text runs off the end.
    auto noNul = std::vector<std::uint8_t>(blob.begin(), blob.begin() + 16);
    noNul.insert(noNul.end(), { 'a', 'b' });
    // A single extra byte after the last entry must be refused, not ignored.
    auto trailing = blob;
    trailing.push_back(0);
    auto badMagic = blob;
    badMagic[0] = 'X';
    auto repeated = blob;
    // The first two entries are "attack" and "blend": the second becomes a copy of the first.
    const std::size_t first = 21 + patch.name.size();
    // Entries begin after the count, at 16 + name length + 1 + 4. Each is a NUL-terminated id
    // followed by a four-byte value, so "attack" spans 6 + 1 + 4 = 11 bytes and "blend" spans 10.
    // One entry replaces another, so the count still matches and only the repeated id is left as a
    // fault.
    const std::size_t second = first + std::strlen("attack") + 1 + 4;
    const std::vector<std::uint8_t> attack(blob.begin() + static_cast<long>(first),
                                           blob.begin() + static_cast<long>(second));
    repeated.erase(repeated.begin() + static_cast<long>(second),
                   repeated.begin() + static_cast<long>(second + std::strlen("blend") + 1 + 4));
    repeated.insert(repeated.begin() + static_cast<long>(second), attack.begin(), attack.end());
    // Dropping the last two bytes cuts the final entry's value in half.
    auto truncatedValue = std::vector<std::uint8_t>(blob.begin(), blob.end() - 2);
    auto version2 = blob;
    // Byte 4 is the version, so 2 asks for a version the reader does not know.
    version2[4] = 2;
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // The three name cases bracket two limits. Names of 200 and 256 bytes are read as text but
    // fail the name check, while 300 bytes overruns the text reader itself, so that reader's cap
    // lies between 256 and 300 bytes.
    const Case cases[] = {
        { "200-byte name", named(200), "Invalid Vuzuz Odi patch name." },
        { "300-byte name", named(300), "Vuzuz Odi state text is too long." },
        { "256-byte name reads", named(256), "Invalid Vuzuz Odi patch name." },
        { "name without NUL", noNul, "Incomplete Vuzuz Odi state text." },
        { "count 234", countOff, "Unresolved Vuzuz Odi state parameters." },
        { "trailing byte", trailing, "Unexpected Vuzuz Odi state data." },
        { "magic", badMagic, "Not a Vuzuz Odi saved patch." },
        { "repeated id", repeated, "Duplicate Vuzuz Odi saved parameter." },
        { "value cut short", truncatedValue, "Incomplete Vuzuz Odi state." },
        { "two bytes", { 0x59, 0x53 }, "Incomplete Vuzuz Odi state." },
        { "version 2", version2, "Unsupported Vuzuz Odi patch version." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(blobRefusal(c.bytes), c.message) << c.name;
    // The empty description is refused for its size even though the blob is intact, which shows
    // the description is checked first.
    EXPECT_EQ(refusalOf(soundLabSlot("", base64(blob))), "Invalid Vuzuz Odi descriptor size.")
        << "the description is checked before the blob";
}

TEST(SoundLabStateTest, DecodesStrictBase64)
{
    // "AAA=" carries 18 bits, of which 16 make two bytes; "AA==" gives one byte; "TWFu" is a full
    // group of three.
    EXPECT_EQ(decodeSoundLabBase64("AAA=").size(), 2U);
    EXPECT_EQ(decodeSoundLabBase64("AA==").size(), 1U);
    EXPECT_EQ(decodeSoundLabBase64("TWFu"), (std::vector<std::uint8_t> { 'M', 'a', 'n' }));
    // Each is refused as bad base64 for one reason. "AAB=" and "AB==" leave nonzero bits after the
    // last byte. "AA=A" and "AAA=AAAA" have padding before the end. "====" is a group of padding
    // alone. "A*AA" has a character outside the alphabet.
    for (const char* text : { "AAB=", "AA=A", "====", "AAA=AAAA", "AB==", "A*AA" })
        EXPECT_EQ(tests::refusal([&] { (void)decodeSoundLabBase64(text); }), "Invalid Vuzuz Odi base64.")
            << text;
    // Text that is empty or not a multiple of four long gets a different message, so length is
    // judged apart from the characters.
    for (const char* text : { "", "AAA", "AAAAA" })
        EXPECT_EQ(tests::refusal([&] { (void)decodeSoundLabBase64(text); }),
                  "Invalid Vuzuz Odi encoded state.")
            << text;
    // 1,398,104 characters are 349,526 groups, giving 1,048,578 bytes, and are accepted. 1,398,108
    // characters would give 1,048,581 bytes and are refused, so a size cap lies between these two.
    EXPECT_EQ(decodeSoundLabBase64(std::string(1398104, 'A')).size(), 1048578U);
    EXPECT_EQ(tests::refusal([&] { (void)decodeSoundLabBase64(std::string(1398108, 'A')); }),
              "Invalid Vuzuz Odi encoded state.");
}

TEST(SoundLabStateTest, ReadsTheDescriptionDialect)
{
    // No preset and no parameters yields factory patch 2.
    EXPECT_EQ(parseSoundLabState(soundLabSlot(plainDescription)), makeSoundLabFactoryPatch(2));
    EXPECT_EQ(parseSoundLabState(soundLabSlot(presetDescription("aisynth-1"))).name, "Trap Blueprint Kit");
    // An empty preset value is not refused; it yields a named sound.
    EXPECT_EQ(parseSoundLabState(soundLabSlot(presetDescription(""))).name, "Midnight Sub");
    // This shows what the parser accepts: an XML declaration, CRLF line ends, single or double
    // quotes, attributes in any order, an extra soundVersion attribute on the root, and exponent
    // numbers, with "9e2" read as 900.
    const SoundLabPatch edited =
        parseSoundLabState(soundLabSlot("<?xml version=\"1.0\"?>\r\n<QUILLVANE instrument='aisynth' "
                                        "soundVersion=\"2\" preset=\"aisynth-5\">\r\n"
                                        "  <PARAM id=\"cutoff\" value=\"9e2\"/>\r\n  <PARAM value='0.5' "
                                        "id='pad3.tone' />\r\n</QUILLVANE>\r\n"));
    EXPECT_EQ(edited.name, "Round Mono Bass");
    EXPECT_EQ(edited.values.at("cutoff"), 900.0f);
    EXPECT_EQ(edited.values.at("pad3.tone"), 0.5f);

    // Puts PARAM elements inside an otherwise valid root, so each case tests only the elements.
    const auto withParam = [](const std::string& param)
    { return "<QUILLVANE instrument=\"aisynth\">" + param + "</QUILLVANE>"; };
    struct Case
    {
        std::string description;
        const char* message;
    };
    // These cases cover the description rules. Presets 0, 9 and 10 are unknown. The instrument
    // attribute must be the short name, not the full identifier. A leading comment or an
    // unterminated header is refused. Values may not carry spaces or go out of range. Each id may
    // appear once, and only as a self-closing PARAM with id and value. The closing tag takes no
    // trailing space. Empty and 65,536-byte texts fail on size.
    const Case cases[] = {
        { presetDescription("aisynth-0"), "Unknown Vuzuz Odi preset." },
        { presetDescription("aisynth-9"), "Unknown Vuzuz Odi preset." },
        { presetDescription("aisynth-10"), "Unknown Vuzuz Odi preset." },
        { "<QUILLVANE instrument=\"quillvane.instrument.aisynth\"/>",
          "Invalid Vuzuz Odi instrument descriptor." },
        { "<QUILLVANE/>", "Invalid Vuzuz Odi instrument descriptor." },
        { "<!-- a comment --><QUILLVANE instrument=\"aisynth\"/>", "Invalid Vuzuz Odi descriptor name." },
        { "<?xml version=\"1.0\"<QUILLVANE instrument=\"aisynth\"/>", "Invalid Vuzuz Odi XML header." },
        { "QUILLVANE instrument=\"aisynth\"/>", "Invalid Vuzuz Odi descriptor." },
        { "<SYNTH instrument=\"aisynth\"/>", "Invalid Vuzuz Odi descriptor." },
        { "<QUILLVANE instrument \"aisynth\"/>", "Invalid Vuzuz Odi descriptor attribute." },
        { "<QUILLVANE instrument=aisynth/>", "Invalid Vuzuz Odi descriptor quote." },
        { "<QUILLVANE instrument=\"aisynth/>", "Incomplete Vuzuz Odi descriptor." },
        { "<QUILLVANE instrument=\"aisynth\" instrument=\"aisynth\"/>",
          "Duplicate Vuzuz Odi descriptor attribute." },
        { "<QUILLVANE instrument=\"aisynth\"", "Invalid Vuzuz Odi descriptor body." },
        { withParam("<PARAM id=\"cutoff\" value=\" 900\"/>"), "Invalid Vuzuz Odi initial value." },
        { withParam("<PARAM id=\"cutoff\" value=\"900 \"/>"), "Invalid Vuzuz Odi initial value." },
        { withParam("<PARAM id=\"cutoff\" value=\"1e9\"/>"), "Invalid Vuzuz Odi parameter value." },
        { withParam("<PARAM id=\"cutoff\" value=\"900\"/><PARAM id=\"cutoff\" value=\"800\"/>"),
          "Unknown or repeated Vuzuz Odi initial parameter." },
        { withParam("<PARAM id=\"nothing\" value=\"1\"/>"),
          "Unknown or repeated Vuzuz Odi initial parameter." },
        { withParam("<PARAM id=\"cutoff\" value=\"900\" x=\"1\"/>"), "Invalid Vuzuz Odi initial parameter." },
        { withParam("<PARAM id=\"cutoff\" value=\"900\">"), "Invalid Vuzuz Odi initial parameter." },
        { withParam("<VALUE id=\"cutoff\" value=\"900\"/>"), "Invalid Vuzuz Odi parameter descriptor." },
        { withParam("text"), "Invalid Vuzuz Odi parameter descriptor." },
        { "<QUILLVANE instrument=\"aisynth\"></QUILLVANE >", "Invalid Vuzuz Odi descriptor name." },
        { "<QUILLVANE instrument=\"aisynth\">", "Invalid Vuzuz Odi parameter descriptor." },
        { plainDescription + " x", "Unexpected Vuzuz Odi descriptor data." },
        { std::string(65536, ' '), "Invalid Vuzuz Odi descriptor size." },
        { "", "Invalid Vuzuz Odi descriptor size." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(describedRefusal(c.description), c.message) << c.description.substr(0, 80);

    // A valid description is not enough: the slot's identifier must be the sound lab one and the
    // slot must be marked as an instrument.
    PluginState other = soundLabSlot(plainDescription);
    other.identifier = "quillvane.instrument.polysynth";
    EXPECT_EQ(refusalOf(other), "Not a Quillvane Vuzuz Odi state.");
    other = soundLabSlot(plainDescription);
    other.instrument = false;
    EXPECT_EQ(refusalOf(other), "Not a Quillvane Vuzuz Odi state.");
}

TEST(SoundLabStateTest, TellsADrumKitSlot)
{
    // Presets 1 and 2 count as drum kits; preset 3 does not.
    EXPECT_TRUE(isSoundLabDrumKit(soundLabSlot(presetDescription("aisynth-2"))));
    EXPECT_TRUE(isSoundLabDrumKit(soundLabSlot(presetDescription("aisynth-1"))));
    EXPECT_FALSE(isSoundLabDrumKit(soundLabSlot(presetDescription("aisynth-3"))));
    PluginState bypassed = soundLabSlot(presetDescription("aisynth-2"));
    bypassed.bypassed = true;
    // A bypassed slot is not reported as a drum kit, even with a drum-kit preset.
    EXPECT_FALSE(isSoundLabDrumKit(bypassed));
    // A broken description gives false rather than a refusal, and so does a slot for another
    // instrument.
    EXPECT_FALSE(isSoundLabDrumKit(soundLabSlot("<QUILLVANE")));
    PluginState polySynth = soundLabSlot("<QUILLVANE instrument=\"polysynth\"/>");
    polySynth.identifier = "quillvane.instrument.polysynth";
    EXPECT_FALSE(isSoundLabDrumKit(polySynth));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
