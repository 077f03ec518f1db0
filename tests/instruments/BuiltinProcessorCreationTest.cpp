/*
 * Tests how built-in instrument and stock effect states are made and then turned into processors.
 * `makeBuiltinInstrumentState` and `makeStockEffectState` fill in the format, identifier, name,
 * description and a per-family slot id. `createBuiltinProcessor` checks a state's identity and
 * then its description, in that order. It then applies the default or named preset, then any PARAM
 * entries, then the wet attribute. Each refusal is checked by its exact message: `refusal` returns
 * the thrown text, or "accepted" when nothing throws. The small builders below change only the
 * description of an otherwise valid state, so each case reaches the step it means to test.
 */
#include "instruments/BuiltinProcessorCreation.h"
#include "FactoryPresetTesting.h"
#include "instruments/AISynthProcessor.h"
#include "instruments/BuiltinInstrumentProcessor.h"
#include "instruments/BuiltinSoundStates.h"
#include "instruments/FactoryPresets.h"
#include "instruments/SoundLabPatches.h"
#include "instruments/SoundLabState.h"
#include "instruments/StockProcessor.h"
#include "support/AllocationProbe.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::plainValue;
using tests::plainValues;
using tests::refusal;

// Takes the state by value and swaps in the new description, so every other field keeps the
// maker's valid values.
PluginState withDescription(PluginState state, std::string description)
{
    state.description = std::move(description);
    return state;
}

// Builds a polysynth state with no preset and then replaces its description. Its identity checks
// therefore pass, and only description parsing is exercised.
PluginState polySynth(std::string description)
{
    return withDescription(makeBuiltinInstrumentState("polysynth", ""), std::move(description));
}

// Same as polySynth but for a stock effect of the given kind, so the identifier and the instrument
// flag match the kind.
PluginState stockEffect(const std::string& kind, std::string description)
{
    return withDescription(makeStockEffectState(kind), std::move(description));
}

// Returns the last number in an id shaped like family-N-M. For example, "builtin-7-12" with family
// "builtin" gives 12. On a mismatch the expectation fails and the empty match has size 0, so 0 is
// returned.
std::uint64_t slotNumber(const std::string& id, const char* family)
{
    std::smatch match;
    const std::regex pattern(std::string(family) + "-[0-9]+-([0-9]+)");
    EXPECT_TRUE(std::regex_match(id, match, pattern)) << id;
    return match.size() == 2 ? std::stoull(match[1].str()) : 0;
}

// Checks every field the makers write, and that instruments and stock effects each take slot
// numbers from their own counter.
TEST(BuiltinProcessorCreationTest, MakersWriteTheSlotAndNumberEachFamilyOnItsOwn)
{
    const auto first = makeBuiltinInstrumentState("polysynth", "");
    EXPECT_EQ(first.format, "Quillvane");
    EXPECT_EQ(first.identifier, "quillvane.instrument.polysynth");
    EXPECT_EQ(first.name, "Quillvane Poly Synth");
    EXPECT_EQ(first.description, "<QUILLVANE soundVersion=\"2\" instrument=\"polysynth\" preset=\"\"/>");
    EXPECT_TRUE(first.instrument);
    EXPECT_FALSE(first.bypassed);
    EXPECT_TRUE(first.state.empty());

    const auto gate = makeStockEffectState("gate");
    EXPECT_EQ(gate.name, "Quillvane Rhythmic Gate");
    EXPECT_EQ(gate.identifier, "quillvane.stock.gate");
    EXPECT_EQ(gate.description, "<QUILLVANE soundVersion=\"2\" effect=\"gate\"/>");
    EXPECT_FALSE(gate.instrument);
    const auto second = makeBuiltinInstrumentState("aisynth", "aisynth-3");
    EXPECT_EQ(second.name, "Quillvane Vuzuz Odi");
    EXPECT_EQ(second.description,
              "<QUILLVANE soundVersion=\"2\" instrument=\"aisynth\" preset=\"aisynth-3\"/>");
    // `gate` was made between `first` and `second`, yet the builtin number still rises by exactly
    // one. The stock counter likewise ignores the instrument made in between.
    EXPECT_EQ(slotNumber(second.id, "builtin"), slotNumber(first.id, "builtin") + 1);
    EXPECT_EQ(slotNumber(makeStockEffectState("eq").id, "stock"), slotNumber(gate.id, "stock") + 1);
}

// A preset is refused as foreign when it names another family, such as "fmkeys-1" or "808-1". A
// polysynth-prefixed name that does not exist gets the unknown-preset message instead.
TEST(BuiltinProcessorCreationTest, MakersRefuseUnknownKindsAndForeignPresets)
{
    struct Case
    {
        std::function<void()> make;
        const char* message;
    };
    const Case cases[] {
        { [] { (void)makeBuiltinInstrumentState("organ", ""); }, "Unknown Quillvane instrument." },
        { [] { (void)makeBuiltinInstrumentState("delay", ""); }, "Unknown Quillvane instrument." },
        { [] { (void)makeBuiltinInstrumentState("polysynth", "fmkeys-1"); },
          "Factory preset belongs to a different instrument." },
        { [] { (void)makeBuiltinInstrumentState("polysynth", "808-1"); },
          "Factory preset belongs to a different instrument." },
        { [] { (void)makeBuiltinInstrumentState("polysynth", "polysynth-13"); },
          "Unknown Quillvane factory preset." },
        { [] { (void)makeStockEffectState("Delay"); }, "Unknown Quillvane stock effect." },
        { [] { (void)makeStockEffectState("polysynth"); }, "Unknown Quillvane stock effect." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.make), c.message);
}

// An empty preset name loads each instrument's default factory preset, listed here per kind.
TEST(BuiltinProcessorCreationTest, FreshInstrumentPlaysItsDefaultPreset)
{
    for (const auto& [kind, preset] :
         { std::pair { "polysynth", "polysynth-2" }, std::pair { "fmkeys", "fmkeys-1" },
           std::pair { "drumsynth", "drumsynth-1" } })
    {
        auto processor = createBuiltinProcessor(makeBuiltinInstrumentState(kind, ""));
        ASSERT_NE(dynamic_cast<BuiltinInstrumentProcessor*>(processor.get()), nullptr);
        const auto values = plainValues(*processor);
        // The tolerance scales with size: a value of 2000 may differ by 0.2, and any value up to 1
        // may differ by 1e-4.
        for (const auto& [id, value] : factoryPresetValues(preset))
            EXPECT_NEAR(values.at(id), value, 1e-4f * std::max(1.0f, std::abs(value))) << kind << " " << id;
    }
}

// A soundVersion of 1, or no soundVersion at all, without a preset leaves constructor values
// except that "character" is forced to 0.
TEST(BuiltinProcessorCreationTest, OldStatesKeepConstructorDefaultsOnTheClassicEngine)
{
    BuiltinInstrumentProcessor fresh("polysynth");
    auto expected = plainValues(fresh);
    // `fresh` keeps its constructor's character value, so only that entry is changed to form the
    // expectation.
    expected["character"] = 0.0f;
    for (const char* text : { "<QUILLVANE soundVersion=\"1\" instrument=\"polysynth\" preset=\"\"/>",
                              "<QUILLVANE instrument=\"polysynth\"/>" })
    {
        auto processor = createBuiltinProcessor(polySynth(text));
        EXPECT_EQ(plainValues(*processor), expected) << text;
    }

    // A version-1 state with a preset takes that preset's legacy values, and still ends on the
    // classic engine with character 0.
    auto legacy = createBuiltinProcessor(polySynth("<QUILLVANE soundVersion=\"1\" instrument=\"polysynth\" "
                                                   "preset=\"polysynth-1\"/>"));
    EXPECT_EQ(plainValue(*legacy, "wave2"), 1.0f);
    EXPECT_NEAR(plainValue(*legacy, "detune"), 3.0f, 1e-5f);
    EXPECT_EQ(plainValue(*legacy, "character"), 0.0f);

    // An old effect with a preset takes the legacy values too; an effect without one keeps its
    // constructor values at any version.
    auto chorus =
        createBuiltinProcessor(stockEffect("chorus", "<QUILLVANE effect=\"chorus\" preset=\"chorus-2\"/>"));
    EXPECT_NEAR(plainValue(*chorus, "mix"), 0.3f, 1e-6f);
    EXPECT_EQ(plainValue(*chorus, "character"), 0.0f);
    // The maker writes version 2 with no preset attribute, so the reverb matches a freshly
    // constructed StockProcessor exactly.
    auto reverb = createBuiltinProcessor(makeStockEffectState("reverb"));
    StockProcessor freshReverb("reverb");
    EXPECT_EQ(plainValues(*reverb), plainValues(freshReverb));
}

// The steps run as preset, then PARAM entries, then wet, and each later step overwrites values set
// by an earlier one.
TEST(BuiltinProcessorCreationTest, LaterStepsOverrideEarlierOnes)
{
    // An XML prolog, a comment, single-quoted attributes and whitespace between children are all
    // accepted. feedback comes from the PARAM entry, while mix keeps the 0.16 that delay-2 sets.
    auto delay = createBuiltinProcessor(stockEffect(
        "delay", "<?xml version=\"1.0\"?><!-- saved by hand --><QUILLVANE effect='delay' soundVersion='2' "
                 "preset='delay-2'>\n  <PARAM id='feedback' value='0.5'/>\n"
                 "</QUILLVANE>"));
    EXPECT_NEAR(plainValue(*delay, "feedback"), 0.5f, 1e-6f);
    EXPECT_NEAR(plainValue(*delay, "mix"), 0.16f, 1e-6f);

    // With no soundVersion the engine would be classic, but the later PARAM sets character back to
    // 1. wave1 2.4 lands on its choice step of 2.
    auto classic = createBuiltinProcessor(
        polySynth("<QUILLVANE instrument=\"polysynth\"><PARAM id=\"character\" value=\"1\"/>"
                  "<PARAM id=\"cutoff\" value=\"1234.5\"/><PARAM id=\"wave1\" value=\"2.4\"/></QUILLVANE>"));
    EXPECT_EQ(plainValue(*classic, "character"), 1.0f);
    EXPECT_NEAR(plainValue(*classic, "cutoff"), 1234.5f, 1e-2f);
    EXPECT_EQ(plainValue(*classic, "wave1"), 2.0f); // snapped to the choice step

    // Lowercase element names are accepted. wet="yes" is applied after the PARAM mix of 0.1, so
    // mix ends at 1.
    auto reverb = createBuiltinProcessor(stockEffect(
        "reverb", "<quillvane effect=\"reverb\" wet=\"yes\"><param id=\"mix\" value=\"0.1\"/></quillvane>"));
    EXPECT_EQ(plainValue(*reverb, "mix"), 1.0f);
}

// Values read as true here include "true", "yes", "1", " Yes" and "T". "false", "0" and "on" leave
// delay's mix at 0.25, and chorus ignores wet entirely.
TEST(BuiltinProcessorCreationTest, WetTurnsOnlyDelayAndReverbFullyWet)
{
    struct Case
    {
        const char* kind;
        const char* wet;
        float mix;
    };
    for (const auto& c :
         { Case { "delay", "true", 1.0f }, Case { "delay", "yes", 1.0f }, Case { "delay", "1", 1.0f },
           Case { "delay", " Yes", 1.0f }, Case { "reverb", "T", 1.0f }, Case { "delay", "false", 0.25f },
           Case { "delay", "0", 0.25f }, Case { "delay", "on", 0.25f }, Case { "chorus", "yes", 0.3f } })
    {
        const std::string kind = c.kind;
        auto processor = createBuiltinProcessor(stockEffect(kind, "<QUILLVANE soundVersion=\"2\" effect=\"" +
                                                                      kind + "\" wet=\"" + c.wet + "\"/>"));
        EXPECT_NEAR(plainValue(*processor, "mix"), c.mix, 1e-6f) << c.kind << " " << c.wet;
    }
}

// Identity is checked before the description, and the description's shape before its preset and
// PARAM entries. Each failure reports the message listed beside it.
TEST(BuiltinProcessorCreationTest, RefusesWhatItCannotPlayWithTheUsersText)
{
    const auto poly = makeBuiltinInstrumentState("polysynth", "");
    const auto delay = makeStockEffectState("delay");
    auto withFormat = [](PluginState state, std::string format)
    {
        state.format = std::move(format);
        return state;
    };
    auto withIdentity = [](PluginState state, std::string identifier, bool instrument)
    {
        state.identifier = std::move(identifier);
        state.instrument = instrument;
        return state;
    };
    struct Case
    {
        PluginState state;
        std::string message;
    };
    const std::string mix = "<PARAM id=\"mix\" value=\"0.5\"/>";
    // The format match is case-sensitive, as "quillvane" is refused. The instrument flag must
    // agree with the identifier's family. Element names are not case-sensitive, but attribute
    // names are ("Effect"). In the id-order cases, "feedback" sorts before "mixx", which sorts
    // before "time".
    const Case cases[] {
        { withFormat(poly, "VST3"), "Invalid Quillvane built-in identity." },
        { withFormat(poly, "quillvane"), "Invalid Quillvane built-in identity." },
        { withIdentity(poly, "quillvane.stock.delay", true),
          "Invalid Quillvane instrument/effect identity." },
        { withIdentity(delay, "quillvane.instrument.polysynth", false),
          "Invalid Quillvane instrument/effect identity." },
        { withIdentity(poly, "vendor.instrument.polysynth", true),
          "Invalid Quillvane instrument/effect identity." },
        { withIdentity(poly, "quillvane.instrument.organ", true), "Unknown Quillvane instrument." },
        { withIdentity(delay, "quillvane.stock.flanger", false), "Unknown Quillvane effect." },
        { polySynth(""), "Invalid Quillvane built-in description." },
        { polySynth("<QUILLVANE instrument=\"polysynth\">"), "Invalid Quillvane built-in description." },
        { polySynth("<SOUND instrument=\"polysynth\"/>"), "Invalid Quillvane built-in description." },
        { polySynth("<![CDATA[x]]><QUILLVANE instrument=\"polysynth\"/>"),
          "Invalid Quillvane built-in description." },
        { polySynth("<QUILLVANE/>"), "Mismatched Quillvane built-in description." },
        { polySynth("<QUILLVANE effect=\"polysynth\"/>"), "Mismatched Quillvane built-in description." },
        { polySynth("<QUILLVANE instrument=\"fmkeys\"/>"), "Mismatched Quillvane built-in description." },
        { stockEffect("delay", "<QUILLVANE Effect=\"delay\"/>"),
          "Mismatched Quillvane built-in description." },
        { polySynth("<QUILLVANE instrument=\"polysynth\" preset=\"fmkeys-1\"/>"),
          "Mismatched factory preset identity." },
        { polySynth("<QUILLVANE instrument=\"polysynth\" preset=\"808-1\"/>"),
          "Mismatched factory preset identity." },
        { polySynth("<QUILLVANE instrument=\"polysynth\" preset=\"polysynth-99\"/>"),
          "Unknown Quillvane factory preset." },
        { stockEffect("delay", "<QUILLVANE effect=\"delay\">" + mix + "<NOTE/></QUILLVANE>"),
          "Unknown Quillvane initial parameter entry." },
        { stockEffect("delay", "<QUILLVANE effect=\"delay\">" + mix + "stray text</QUILLVANE>"),
          "Unknown Quillvane initial parameter entry." },
        { stockEffect("delay", "<QUILLVANE effect=\"delay\">" + mix + mix + "</QUILLVANE>"),
          "Duplicate Quillvane initial parameter." },
        { stockEffect("delay", "<QUILLVANE effect=\"delay\"><PARAM id=\"mix\"/></QUILLVANE>"),
          "Invalid factory parameter: mix" },
        { stockEffect("delay", "<QUILLVANE effect=\"delay\"><PARAM id=\"mix\" value=\"1.5\"/></QUILLVANE>"),
          "Invalid factory parameter: mix" },
        { stockEffect("delay", "<QUILLVANE effect=\"delay\"><PARAM id=\"width\" value=\"1\"/></QUILLVANE>"),
          "Unresolved factory parameter: width" },
        { stockEffect("delay", "<QUILLVANE effect=\"delay\"><PARAM value=\"1\"/></QUILLVANE>"),
          "Unresolved factory parameter: " },
        // The first failing id in id order decides, and resolving comes before the value test.
        { stockEffect("delay",
                      "<QUILLVANE effect=\"delay\"><PARAM id=\"time\"/><PARAM id=\"mixx\" value=\"0\"/>"
                      "<PARAM id=\"feedback\" value=\"nan\"/></QUILLVANE>"),
          "Invalid factory parameter: feedback" },
        { stockEffect("delay",
                      "<QUILLVANE effect=\"delay\"><PARAM id=\"time\"/><PARAM id=\"mixx\" value=\"0\"/>"
                      "</QUILLVANE>"),
          "Unresolved factory parameter: mixx" },
    };
    // On a wrong message the failing description is printed, to show which case it came from.
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { (void)createBuiltinProcessor(c.state); }), c.message) << c.state.description;
}

// Every entry is resolved and range-checked before any value is written. The first two calls,
// which also carry a valid feedback of 0.5, must therefore leave delay untouched.
TEST(BuiltinProcessorCreationTest, ApplyingValuesChangesAllOrNothing)
{
    StockProcessor delay("delay");
    const auto before = plainValues(delay);
    EXPECT_EQ(refusal(
                  [&] {
                      applyParameterValues(delay, { { "feedback", 0.5f }, { "zzz", 1.0f } });
                  }),
              "Unresolved factory parameter: zzz");
    EXPECT_EQ(refusal(
                  [&]
                  {
                      applyParameterValues(delay, { { "feedback", 0.5f },
                                                    { "time", std::numeric_limits<float>::infinity() } });
                  }),
              "Invalid factory parameter: time");
    EXPECT_EQ(refusal(
                  [&] {
                      // 0.96 is refused while 0.95 below is accepted, which bounds feedback's
                      // allowed range between them.
                      applyParameterValues(delay, { { "feedback", 0.96f } });
                  }),
              "Invalid factory parameter: feedback");
    // All three refused calls together left every plain value equal to its state before them.
    EXPECT_EQ(plainValues(delay), before);

    applyParameterValues(delay, { { "feedback", 0.95f }, { "time", 1.0f } });
    EXPECT_NEAR(plainValue(delay, "feedback"), 0.95f, 1e-6f);
    EXPECT_NEAR(plainValue(delay, "time"), 1.0f, 1e-4f);
}

TEST(BuiltinProcessorCreationTest, VuzuzOdiSlotsPlayTheirPatchAndKeepTheirOwnRefusals)
{
    // Preset "aisynth-3" is checked against factory patch 2 of the Sound Lab patches.
    auto processor = createBuiltinProcessor(makeBuiltinInstrumentState("aisynth", "aisynth-3"));
    auto* synth = dynamic_cast<AISynthProcessor*>(processor.get());
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->currentPatch().values, makeSoundLabFactoryPatch(2).values);

    auto broken = makeBuiltinInstrumentState("aisynth", "");
    broken.description = "<QUILLVANE soundVersion=\"2\" instrument=\"aisynth\" preset=\"no-such\"/>";
    // aisynth descriptions go through parseSoundLabState, so a bad preset refuses with exactly the
    // message that parser throws.
    const auto message = refusal([&] { (void)createBuiltinProcessor(broken); });
    EXPECT_NE(message, "accepted");
    EXPECT_EQ(message, refusal([&] { (void)parseSoundLabState(broken); }));

    // The identity check still runs first for aisynth, before its own state parser is reached.
    broken.instrument = false;
    EXPECT_EQ(refusal([&] { (void)createBuiltinProcessor(broken); }),
              "Invalid Quillvane instrument/effect identity.");
}

// A description whose internal document type nests entities would expand to gigabytes inside
// the XML parser; it must be turned away before parsing.
TEST(BuiltinProcessorCreationTest, RefusesNestedEntityDeclarationsBeforeParsing)
{
    // Each of 12 levels repeats the previous entity ten times. e11 would therefore expand to 10^11
    // copies of the 18-character base text.
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE QUILLVANE [<!ENTITY e0 \"lollollollollollol\">";
    for (int level = 1; level < 12; ++level)
    {
        const auto previous = "&e" + std::to_string(level - 1) + ";";
        text += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int copy = 0; copy < 10; ++copy)
            text += previous;
        text += "\">";
    }
    // The preset attribute references the deepest entity, so any parser that expanded entities
    // would have to build the whole text.
    text += "]><QUILLVANE instrument=\"polysynth\" preset=\"&e11;\"/>";
    const auto state = polySynth(text);

    // Handing a description to the XML parser first copies it whole into a juce::String, one
    // allocation longer than the text. So the largest allocation of the refusal staying below the
    // text's length shows that the parser never saw it; a description of the same length that
    // the parser does get (refused afterwards for its root) shows the probe sees that copy.
    tests::resetLargestAllocation();
    EXPECT_EQ(refusal([&] { (void)createBuiltinProcessor(state); }),
              "Invalid Quillvane built-in description.");
    EXPECT_LT(tests::largestAllocation(), text.size());

    // This has the same length as `text` but is not entity-laden. The root name is wrong, and the
    // rest is padded inside a comment; the 3 accounts for the closing "-->".
    std::string parsed = "<NOT_QUILLVANE instrument=\"polysynth\"/><!--";
    parsed += std::string(text.size() - parsed.size() - 3, 'x') + "-->";
    ASSERT_EQ(parsed.size(), text.size());
    const auto parsedState = polySynth(parsed);
    tests::resetLargestAllocation();
    EXPECT_EQ(refusal([&] { (void)createBuiltinProcessor(parsedState); }),
              "Invalid Quillvane built-in description.");
    // Here the parser did receive the description, so the probe records its copy as larger than
    // the text.
    EXPECT_GT(tests::largestAllocation(), text.size());

    // A "<!--" inside a comment and an empty comment after the root are accepted. Comment markers
    // alone do not trip the check made before parsing.
    EXPECT_EQ(refusal(
                  [&] {
                      (void)createBuiltinProcessor(
                          polySynth("<!-- <!-- --><QUILLVANE instrument=\"polysynth\"/><!---->"));
                  }),
              "accepted");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
