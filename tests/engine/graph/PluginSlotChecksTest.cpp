/*
 * Checks the guards on an arrangement slot's saved data. A plug-in description is bounded in size
 * and structure, and it must name the slot's own module and a supported format. A preset must be
 * canonical Base64 that decodes to at most 16 MiB, and a reported latency must lie between zero
 * and ten seconds at the engine rate. The first three tests call the check functions directly. The
 * SlotFitting fixture then loads whole songs, so the same refusals and a slot of the wrong kind
 * surface through the engine, and a valid preset and a mono layout reach the processor.
 */
#include "EngineGraphFixture.h"

#include "engine/graph/PluginSlotChecks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::makeTrack;
using tests::TestProcessor;
using tests::TestProcessorSettings;

// Runs the action and returns the message of any std::exception it throws, or an empty string when
// it returns normally, so each case compares one string whether it expects acceptance or a
// refusal.
std::string refusalOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return {};
}

// A VST3 slot whose identifier is the module path; the description is the only part a case varies,
// and the plain descriptor below names the same file so it passes the identity check.
PluginState outsideState(const std::string& description)
{
    PluginState state;
    state.id = "fx";
    state.name = "Glass Verb";
    state.format = "VST3";
    state.identifier = "/plugins/GlassVerb.vst3";
    state.description = description;
    return state;
}

TEST(PluginSlotChecksTest, AnOutsideDescriptionIsBoundedBeforeItIsParsed)
{
    const std::string plugin = "<PLUGIN name=\"Glass Verb\" format=\"VST3\" file=\"/plugins/GlassVerb.vst3\" "
                               "uniqueId=\"1\" deprecatedUid=\"1\" isInstrument=\"0\"/>";
    struct Case
    {
        const char* name;
        std::string description;
        std::string format;
        const char* refusal; // empty: accepted
    };
    // Structure and size problems get their own messages, while a descriptor that names another
    // file or is not XML at all gets the identity refusal, and LV2 is refused even with a valid
    // descriptor; the quoted case is accepted although its name holds a run of '<' and a '>', so
    // only real tags count toward the nine-tag refusal, and the NUL case is built with an explicit
    // length of 10 so the trailing NUL stays in the text.
    const Case cases[] = {
        { "plain", plugin, "VST3", "" },
        { "quoted '>' closes nothing",
          "<PLUGIN name=\"a>b<c<d<e<f<g<h<i<j\" format=\"VST3\" "
          "file=\"/plugins/GlassVerb.vst3\" uniqueId=\"1\"/>",
          "VST3", "" },
        { "nine tags", "<a><b><c><d><e><f><g><h><i>", "VST3", "Invalid plug-in descriptor structure." },
        { "comment", "<!-- note -->" + plugin, "VST3", "Invalid plug-in descriptor structure." },
        { "doctype", "<!DOCTYPE x>" + plugin, "VST3", "Invalid plug-in descriptor structure." },
        { "NUL", std::string("<PLUGIN/>\0", 10), "VST3", "Invalid plug-in descriptor size or text." },
        { "another module",
          "<PLUGIN name=\"Glass Verb\" format=\"VST3\" file=\"/plugins/Other.vst3\" uniqueId=\"1\"/>", "VST3",
          "Invalid arrangement plug-in identity: Glass Verb" },
        { "not XML", "PLUGIN", "VST3", "Invalid arrangement plug-in identity: Glass Verb" },
        { "other format", plugin, "LV2",
          "Streaming supports Quillvane instruments and effects, VST3 and Audio Unit v2 plug-ins." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluginState state = outsideState(c.description);
        state.format = c.format;
        // The result is discarded; only whether and how the call throws matters here.
        EXPECT_EQ(refusalOf([&] { (void)arrangementPluginDescription(state); }), c.refusal);
    }
    // An accepted descriptor also yields a description whose name is taken from the descriptor's
    // name attribute.
    const auto described = arrangementPluginDescription(outsideState(plugin));
    EXPECT_EQ(described.name, "Glass Verb");
}

TEST(PluginSlotChecksTest, APresetIsCanonicalBase64OfAtMostSixteenMebibytes)
{
    const std::size_t limitCharacters = 22'369'624; // Base64 of exactly 16 MiB
    std::string full(limitCharacters, 'A');         // 16,777,218 bytes: two too many
    // Ending the same length in '==' makes the last group decode to one byte instead of three:
    // 16,777,218 - 2 = 16,777,216, the largest accepted size.
    std::string padded = full;
    padded[limitCharacters - 2] = '=';
    padded[limitCharacters - 1] = '='; // 16,777,216 bytes
    // One character past the limit gets the oversize message, while the unpadded full string,
    // which is at the limit length but decodes two bytes too many, is refused as corrupt instead.
    std::string longer(limitCharacters + 1, 'A');

    struct Case
    {
        const char* name;
        const std::string* text;
        const char* refusal;
    };
    // 'AAE' is three characters, not a multiple of four; 'AB==' decodes to one byte, but its 'B'
    // sets low bits that byte does not use, and canonical Base64 requires those bits to be zero.
    const std::string missingPadding = "AAE";
    const std::string notCanonical = "AB==";
    const Case cases[] = {
        { "decodes to 16 MiB + 2", &full, "Corrupt arrangement plug-in preset: Glass Verb" },
        { "exactly 16 MiB", &padded, "" },
        { "one character over the bound", &longer, "Arrangement plug-in preset exceeds 16 MiB." },
        { "missing padding", &missingPadding, "Corrupt arrangement plug-in preset: Glass Verb" },
        { "non-canonical bits", &notCanonical, "Corrupt arrangement plug-in preset: Glass Verb" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh processor for each case, so restored never holds a previous case's bytes.
        TestProcessor processor({});
        PluginState state = outsideState({});
        state.state = *c.text;
        EXPECT_EQ(refusalOf([&] { restoreArrangementPreset(processor, state); }), c.refusal);
        // Only the accepted case checks that the whole 16 MiB reached setStateInformation.
        if (*c.refusal == '\0')
        {
            EXPECT_EQ(processor.restored.getSize(), 16'777'216U);
        }
    }
}

TEST(PluginSlotChecksTest, LatencyMayReachTenSecondsAndNoMore)
{
    // 480,000 samples at 48,000 Hz is exactly ten seconds, the inclusive upper bound, and zero is
    // the lower one; one sample over, or a negative count, is refused.
    EXPECT_NO_THROW(checkArrangementLatency(480'000, 48'000.0));
    EXPECT_NO_THROW(checkArrangementLatency(0, 48'000.0));
    for (const int latency : { 480'001, -1 })
        EXPECT_EQ(refusalOf([&] { checkArrangementLatency(latency, 48'000.0); }),
                  "Arrangement plug-in reports unsupported latency.");
}

// Loading a song through slots whose processors report what a test asks.
class SlotFitting : public tests::EngineGraph
{
protected:
    // Puts the slot on a one-bar Piano track as its instrument or as its only insert, and returns
    // the load's refusal text, empty when the song loads.
    std::string loadRefusal(const PluginState& slot, bool instrumentSlot)
    {
        Song song;
        song.settings.tempo = 120.0;
        song.arrangementBars = 1;
        song.tracks.push_back(makeTrack("piano", "Piano"));
        if (instrumentSlot)
            song.tracks[0].instrument = slot;
        else
            song.tracks[0].effects.push_back(slot);
        return refusalOf([&] { engine->loadSong(song, false, 48'000.0); });
    }
};

TEST_F(SlotFitting, APlugInMustSuitItsSlotAndReportABoundedLatency)
{
    TestProcessorSettings tenSeconds;
    tenSeconds.latency = 480'000;
    TestProcessorSettings tooLate;
    // This latency is reported only from prepareToPlay, so its refusal shows the bound is checked
    // after the processor is prepared, not only on the latency it starts with.
    tooLate.latencyWhenPrepared = 480'001;
    EXPECT_EQ(loadRefusal(plugin("slow", tenSeconds), false), "");
    // The accepted ten-second latency is kept on the chain slot.
    EXPECT_EQ(impl->nodes[0]->chain.front().latency, 480'000);
    engine->unload();
    EXPECT_EQ(loadRefusal(plugin("slower", tooLate), false),
              "Arrangement plug-in reports unsupported latency.");
    // A refused load leaves no song loaded.
    EXPECT_FALSE(engine->isLoaded());

    // An instrument state whose processor is an effect, and the other way round.
    PluginState instrument = plugin("keys", {}, true);
    settings["keys"].instrument = false;
    EXPECT_EQ(loadRefusal(instrument, true), "Plug-in does not support its arrangement slot: keys");
    PluginState effect = plugin("fx", {}, false);
    settings["fx"].instrument = true;
    EXPECT_EQ(loadRefusal(effect, false), "Plug-in does not support its arrangement slot: fx");

    // A state that says it is an instrument, placed as an insert, gets the invalid-slot refusal
    // rather than the support refusal above, which is for states whose processor disagrees with
    // them.
    PluginState kind = plugin("kind", {}, true);
    EXPECT_EQ(loadRefusal(kind, false), "Invalid arrangement plug-in slot: kind");
    PluginState huge = plugin("huge");
    // 1,048,577 characters is one more than 1 MiB (1,048,576); an oversized description also makes
    // the slot invalid.
    huge.description.assign(1'048'577, ' ');
    EXPECT_EQ(loadRefusal(huge, false), "Invalid arrangement plug-in slot: huge");
}

TEST_F(SlotFitting, TheSavedPresetAndAMonoLayoutReachThePlugIn)
{
    TestProcessorSettings mono;
    mono.monoInput = true;
    mono.monoOutput = true;
    PluginState slot = plugin("mono", mono);
    slot.state = "AQID"; // bytes 1, 2, 3
    ASSERT_EQ(loadRefusal(slot, false), "");
    // The single chain slot holds the TestProcessor the fixture made, and its restored block holds
    // the bytes it was given.
    const auto& processor = dynamic_cast<const TestProcessor&>(*impl->nodes[0]->chain.front().processor);
    ASSERT_EQ(processor.restored.getSize(), 3U);
    EXPECT_EQ(static_cast<const std::uint8_t*>(processor.restored.getData())[2], 3);
    // TestProcessor rejects any non-mono main bus when its mono flags are set, so one channel each
    // way shows the engine kept the plug-in's own mono layout.
    EXPECT_EQ(processor.getMainBusNumInputChannels(), 1);
    EXPECT_EQ(processor.getMainBusNumOutputChannels(), 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
