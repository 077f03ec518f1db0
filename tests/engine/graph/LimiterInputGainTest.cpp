#include "engine/graph/LimiterInputGain.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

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
    EXPECT_TRUE(copy[1].description.starts_with("<?xml"));
}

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

} // namespace
} // namespace quillvane
