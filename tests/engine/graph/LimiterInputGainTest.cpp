/*
 * Checks the limiter input gain helpers: recognising a stock compressor tagged with one limiter's
 * id, relinking such tags when a chain is duplicated, and adding or making the insert, along with
 * their refusals. Local builders write stock effect states whose description is a QUILLVANE XML
 * element carrying the effect kind and any extra attributes, and read parameters back by parsing
 * that XML. A copied chain differs from its source only by a "-copy" suffix on every id, which
 * relinking treats as a plain copy. Each refusal must throw with exact user text and leave the
 * chain as it was.
 */
#include "engine/graph/LimiterInputGain.h"

#include "instruments/BuiltinSoundStates.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Builds a stock effect state at soundVersion 2; extra is pasted raw inside the root tag, so it
// must begin with a space.
PluginState stockEffect(const std::string& kind, const std::string& id, const std::string& extra = {})
{
    PluginState state;
    state.id = id;
    state.name = "Quillvane " + kind;
    state.format = "Quillvane";
    state.identifier = "quillvane.stock." + kind;
    state.description = "<QUILLVANE soundVersion=\"2\" effect=\"" + kind + "\"" + extra + "/>";
    return state;
}

// A stock compressor whose root carries limiterInputGainFor naming limiterId, under the name the
// insert is given.
PluginState inputGainFor(const std::string& id, const std::string& limiterId)
{
    PluginState gain = stockEffect("compressor", id, " limiterInputGainFor=\"" + limiterId + "\"");
    gain.name = "Limiter input gain";
    return gain;
}

// The chain as duplication leaves it: every slot under a new id, nothing else changed.
std::vector<PluginState> copiedUnderNewIds(std::vector<PluginState> chain)
{
    for (auto& state : chain)
        state.id += "-copy";
    return chain;
}

// A match needs the tagged limiter id, the stock format, a non-instrument slot and parseable XML.
// Bypassing the insert keeps the link, and an empty id matches nothing.
TEST(LimiterInputGain, RecognisesOnlyAStockCompressorTaggedForThatLimiter)
{
    const auto gain = inputGainFor("g", "L");
    EXPECT_TRUE(isLimiterInputGainFor(gain, "L"));
    EXPECT_FALSE(isLimiterInputGainFor(gain, "M"));
    EXPECT_FALSE(isLimiterInputGainFor(gain, ""));

    auto vst = gain;
    vst.format = "VST3";
    EXPECT_FALSE(isLimiterInputGainFor(vst, "L"));
    auto instrument = gain;
    instrument.instrument = true;
    EXPECT_FALSE(isLimiterInputGainFor(instrument, "L"));
    auto broken = gain;
    broken.description = "<QUILLVANE effect=";
    EXPECT_FALSE(isLimiterInputGainFor(broken, "L"));
    auto bypassed = gain;
    bypassed.bypassed = true;
    EXPECT_TRUE(isLimiterInputGainFor(bypassed, "L"));

    EXPECT_TRUE(isStockLimiter(stockEffect("limiter", "L")));
    EXPECT_FALSE(isStockLimiter(stockEffect("compressor", "C")));
}

// When the copy matches the source slot for slot except for ids, the gain is retargeted from L to
// L-copy and every other slot is left as copied.
TEST(LimiterInputGain, APlainCopyOfGainAndLimiterNamesTheCopiedLimiter)
{
    const std::vector<PluginState> source = { stockEffect("eq", "E"), inputGainFor("G", "L"),
                                              stockEffect("limiter", "L") };
    auto copy = copiedUnderNewIds(source);
    relinkLimiterInputGains(source, copy);

    EXPECT_TRUE(isLimiterInputGainFor(copy[1], "L-copy"));
    EXPECT_FALSE(isLimiterInputGainFor(copy[1], "L"));
    EXPECT_EQ(copy[0], copiedUnderNewIds(source)[0]);
    EXPECT_EQ(copy[2], copiedUnderNewIds(source)[2]);
    // Written back as the framework writes XML, with the root's other attributes kept.
    const auto root = juce::parseXML(juce::String(copy[1].description));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getStringAttribute("soundVersion"), "2");
    // The rewritten description begins with an XML declaration, unlike the hand-written source.
    EXPECT_TRUE(copy[1].description.starts_with("<?xml"));
}

// Any difference besides the ids leaves the copy unchanged, still naming L: a bypassed limiter,
// other state, a renamed gain or an extra slot.
TEST(LimiterInputGain, ACopyThatIsNotPlainKeepsTheOldReference)
{
    const std::vector<PluginState> source = { inputGainFor("G", "L"), stockEffect("limiter", "L") };
    const std::vector<std::function<void(std::vector<PluginState>&)>> differences = {
        [](auto& chain) { chain[1].bypassed = true; },
        [](auto& chain) { chain[1].state = "AAAA"; },
        [](auto& chain) { chain[0].name = "Renamed"; },
        [](auto& chain) { chain.push_back(stockEffect("eq", "E-copy")); },
    };
    for (const auto& differ : differences)
    {
        auto copy = copiedUnderNewIds(source);
        differ(copy);
        const auto before = copy;
        relinkLimiterInputGains(source, copy);
        EXPECT_EQ(copy, before);
        EXPECT_TRUE(isLimiterInputGainFor(copy[0], "L"));
    }

    // A gain whose limiter is not a stock limiter, or whose limiter lost its id, stays as it was.
    std::vector<PluginState> foreign = { inputGainFor("G", "L"), stockEffect("compressor", "L") };
    auto copy = copiedUnderNewIds(foreign);
    relinkLimiterInputGains(foreign, copy);
    EXPECT_TRUE(isLimiterInputGainFor(copy[0], "L"));
}

// Parses the stored description back into XML for attribute and parameter reads.
std::unique_ptr<juce::XmlElement> inputGainDescription(const PluginState& state)
{
    return juce::XmlDocument::parse(juce::String::fromUTF8(state.description.c_str()));
}

// Returns the value of the PARAM child with a matching id, or NaN when there is none, so a missing
// parameter fails any equality check.
float inputGainParameter(const PluginState& state, const char* id)
{
    const auto root = inputGainDescription(state);
    for (const auto* param : root->getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == id)
            return static_cast<float>(param->getDoubleAttribute("value"));
    return std::numeric_limits<float>::quiet_NaN();
}

// Expects `run` to throw E with exactly `text` and to leave `chain` as it was.
template <typename E, typename Run>
void expectInputGainRefusal(std::vector<PluginState>& chain, const std::string& text, Run run)
{
    // Taken before run, so the later comparison shows the refusal changed nothing.
    const std::vector<PluginState> before = chain;
    try
    {
        run();
        // Reached only if run returned, which counts as a missing refusal.
        ADD_FAILURE() << "no refusal, expected: " << text;
    }
    catch (const E& error)
    {
        EXPECT_EQ(error.what(), text);
    }
    EXPECT_EQ(chain, before);
}

// addLimiterInputGain puts a new insert directly before the limiter and returns its fresh id. The
// insert has ratio 1, makeup 0 dB and full mix, and is tagged with the limiter's id. The slots
// around it keep their places and values.
TEST(LimiterInputGain, AddsALinkedUnityInsertDirectlyBeforeTheLimiter)
{
    const PluginState eq = makeStockEffectState("eq");
    const PluginState limiter = makeStockEffectState("limiter");
    std::vector<PluginState> chain { eq, limiter };

    const std::string insertId = addLimiterInputGain(chain, limiter.id);

    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0], eq);
    EXPECT_EQ(chain[2], limiter);
    const PluginState& insert = chain[1];
    EXPECT_EQ(insert.id, insertId);
    EXPECT_FALSE(insert.id.empty());
    EXPECT_NE(insert.id, limiter.id);
    EXPECT_EQ(insert.name, "Limiter input gain");
    EXPECT_EQ(insert.format, "Quillvane");
    EXPECT_EQ(insert.identifier, "quillvane.stock.compressor");
    EXPECT_FALSE(insert.instrument);
    EXPECT_TRUE(isLimiterInputGainFor(insert, limiter.id));
    EXPECT_FALSE(isLimiterInputGainFor(insert, eq.id));
    EXPECT_EQ(inputGainDescription(insert)->getStringAttribute("limiterInputGainFor").toStdString(),
              limiter.id);
    EXPECT_EQ(inputGainParameter(insert, "ratio"), 1.0f);
    EXPECT_EQ(inputGainParameter(insert, "makeup"), 0.0f);
    EXPECT_EQ(inputGainParameter(insert, "mix"), 1.0f);
    // Written by the framework's XML writer: declaration first, "\r\n" line breaks.
    EXPECT_EQ(insert.description.rfind("<?xml", 0), 0u);
    EXPECT_NE(insert.description.find("\r\n"), std::string::npos);
    // An ordinary stock compressor never links.
    EXPECT_FALSE(isLimiterInputGainFor(makeStockEffectState("compressor"), limiter.id));
}

// Each refusal throws runtime_error with its user text: a second insert for the same limiter, a
// target that is bypassed, missing or not a limiter, another limiter's gain already directly
// before it, or a channel already at eight slots.
TEST(LimiterInputGain, RefusalsNameTheProblemAndChangeNothing)
{
    const PluginState limiter = makeStockEffectState("limiter");
    {
        std::vector<PluginState> chain { makeStockEffectState("eq"), limiter };
        addLimiterInputGain(chain, limiter.id);
        expectInputGainRefusal<std::runtime_error>(chain,
                                                   "This limiter already has an input gain insert. Place it "
                                                   "directly before the limiter and keep its "
                                                   "Ratio at 1:1.",
                                                   [&] { addLimiterInputGain(chain, limiter.id); });
    }
    const std::string changed = "The limiter changed or is bypassed. Open an active stock limiter first.";
    {
        PluginState bypassed = limiter;
        bypassed.bypassed = true;
        std::vector<PluginState> chain { bypassed };
        expectInputGainRefusal<std::runtime_error>(chain, changed,
                                                   [&] { addLimiterInputGain(chain, limiter.id); });
        expectInputGainRefusal<std::runtime_error>(chain, changed,
                                                   [&] { addLimiterInputGain(chain, "missing"); });
        std::vector<PluginState> notALimiter { makeStockEffectState("reverb") };
        expectInputGainRefusal<std::runtime_error>(
            notALimiter, changed, [&] { addLimiterInputGain(notALimiter, notALimiter[0].id); });
    }
    {
        // Another limiter's input gain directly before this one.
        const PluginState other = makeStockEffectState("limiter");
        // The gain for other sits directly before limiter, so adding one for limiter would stack a
        // second boost.
        std::vector<PluginState> chain { makeLimiterInputGainState(other, 3.0f), limiter, other };
        expectInputGainRefusal<std::runtime_error>(chain,
                                                   "An input gain insert is already directly before this "
                                                   "limiter. Adjust that insert in the mixer; a "
                                                   "second boost was not added.",
                                                   [&] { addLimiterInputGain(chain, limiter.id); });
    }
    {
        std::vector<PluginState> chain;
        for (int i = 0; i < 6; ++i)
            chain.push_back(makeStockEffectState("eq"));
        chain.push_back(limiter);
        // Six EQs and the limiter make seven slots, and the insert brings the chain to eight, the
        // most allowed.
        addLimiterInputGain(chain, limiter.id);
        EXPECT_EQ(chain.size(), 8u);

        // Seven EQs and the limiter already fill eight slots.
        std::vector<PluginState> full(7, makeStockEffectState("eq"));
        full.push_back(limiter);
        expectInputGainRefusal<std::runtime_error>(full,
                                                   "This channel already has eight inserts. Remove an unused "
                                                   "insert before adding limiter input gain.",
                                                   [&] { addLimiterInputGain(full, limiter.id); });
    }
}

// makeLimiterInputGainState stores the gain as the makeup parameter and accepts 0 to 24 dB
// inclusive. Values just outside that range, NaN, infinity, a limiter with no id, one flagged as
// an instrument, or a non-limiter all throw invalid_argument with one shared text.
TEST(LimiterInputGain, MakingTheInsertAcceptsZeroToTwentyFourDecibels)
{
    const PluginState limiter = makeStockEffectState("limiter");
    EXPECT_EQ(inputGainParameter(makeLimiterInputGainState(limiter, 0.0f), "makeup"), 0.0f);
    EXPECT_EQ(inputGainParameter(makeLimiterInputGainState(limiter, 24.0f), "makeup"), 24.0f);

    PluginState withoutId = limiter;
    withoutId.id.clear();
    PluginState instrumentFlag = limiter;
    instrumentFlag.instrument = true;
    struct Case
    {
        PluginState state;
        float gain;
    };
    const std::vector<Case> refused { { limiter, -0.1f },
                                      { limiter, 24.1f },
                                      { limiter, std::numeric_limits<float>::quiet_NaN() },
                                      { limiter, std::numeric_limits<float>::infinity() },
                                      { withoutId, 1.0f },
                                      { instrumentFlag, 1.0f },
                                      { makeStockEffectState("compressor"), 1.0f } };
    for (const Case& c : refused)
    {
        try
        {
            (void)makeLimiterInputGainState(c.state, c.gain);
            ADD_FAILURE() << "accepted gain " << c.gain << " for " << c.state.identifier;
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_STREQ(error.what(), "Choose a stock limiter and input gain from 0 to 24 dB.");
        }
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
