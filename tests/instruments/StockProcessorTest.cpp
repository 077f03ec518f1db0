/*
 * Checks StockProcessor, which builds one effect from an id string, as a host would see it. The
 * tests cover the parameter lists and ranges, refusals of unknown ids, the host description and
 * tail length, sample-rate checks with delay-line sizing and latency, bus layouts, cases where
 * audio passes through untouched, the compressor's sidechain detector, reset, and which effects
 * offer a gain-reduction meter. Most tests loop over stockEffectIds, and many also run both
 * engines: Classic (character 0, set through useClassic) and Studio (character left at its default
 * of 1). Audio goes through processInBlocks, or through a hand-built juce::AudioBuffer, after
 * prepareToPlay at 48 kHz with 512 frames.
 */
#include "instruments/StockProcessor.h"

#include "StockProcessorTesting.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Collects the paramID of each entry in getParameterList in list order, so comparisons check the
// order as well as which ids are present.
std::vector<std::string> parameterIds(const StockProcessor& processor)
{
    std::vector<std::string> ids;
    for (auto* parameter : processor.getParameterList())
        ids.push_back(parameter->paramID.toStdString());
    return ids;
}

// The compressor breaks the character-last pattern: knee, mix and sidechainHP follow its character
// parameter.
TEST(StockProcessor, CreatesEachEffectsParametersInOrderWithCharacterAfterTheEffectsOwn)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected {
        { "eq", { "low", "mid", "high", "frequency", "character" } },
        { "compressor",
          { "threshold", "ratio", "attack", "release", "makeup", "character", "knee", "mix",
            "sidechainHP" } },
        { "saturation", { "drive", "mix", "output", "character" } },
        { "delay", { "time", "feedback", "mix", "sync", "division", "character" } },
        { "reverb", { "size", "damping", "mix", "width", "character" } },
        { "limiter", { "ceiling", "release", "character" } },
        { "chorus", { "rate", "depth", "mix", "character" } },
        { "filter", { "mode", "cutoff", "resonance", "mix", "character" } },
        { "bitcrusher", { "bits", "downsample", "mix", "character" } },
        { "gate", { "division", "depth", "duty", "offset", "smooth", "character" } },
    };
    // Each effect gets a fresh processor, and the effect id is streamed into failure messages so a
    // failing loop case can be told apart.
    for (const auto& [effect, ids] : expected)
    {
        StockProcessor processor(effect);
        EXPECT_EQ(parameterIds(processor), ids) << effect;
        // The count from getParameters must match as well, so the processor registers no parameter
        // outside getParameterList.
        EXPECT_EQ(processor.getParameters().size(), static_cast<int>(ids.size())) << effect;
    }
}

TEST(StockProcessor, ParametersHaveTheirRangesDefaultsNamesAndVersionOne)
{
    StockProcessor compressor("compressor");
    auto& attack = parameterOf(compressor, "attack");
    // getName(100) asks for a name up to 100 characters long, so the full unit suffix is kept.
    EXPECT_EQ(attack.getName(100), "Attack (ms)");
    EXPECT_FLOAT_EQ(attack.range.start, 0.1f);
    EXPECT_FLOAT_EQ(attack.range.end, 200.0f);
    // In a JUCE NormalisableRange, an interval of 0 and a skew of 1 make the 0.1 to 200 range
    // continuous and linear.
    EXPECT_FLOAT_EQ(attack.range.interval, 0.0f);
    EXPECT_FLOAT_EQ(attack.range.skew, 1.0f);
    EXPECT_FLOAT_EQ(attack.get(), 10.0f);
    EXPECT_EQ(attack.getVersionHint(), 1);
    // The unit is carried in the name, and the label stays empty.
    EXPECT_TRUE(attack.getLabel().isEmpty());

    auto& character = parameterOf(compressor, "character");
    EXPECT_EQ(character.getName(100), "Sound engine");
    // character defaults to 1, which the other tests treat as the Studio engine.
    EXPECT_FLOAT_EQ(character.get(), 1.0f);
    EXPECT_EQ(parameterOf(compressor, "sidechainHP").getName(100), "Detector highpass (Hz)");

    StockProcessor gate("gate");
    EXPECT_EQ(parameterOf(gate, "division").getName(100),
              "Division (whole/half/quarter/eighth/16th/triplet/dotted)");
    EXPECT_FLOAT_EQ(parameterOf(gate, "duty").get(), 0.5f);
}

TEST(StockProcessor, RefusesAnUnknownEffect)
{
    // Ids are matched exactly: a different case, as in EQ, and the empty id both get the same
    // refusal.
    EXPECT_EQ(refusal([] { StockProcessor processor("foo"); }), "Unknown Quillvane effect.");
    EXPECT_EQ(refusal([] { StockProcessor processor("EQ"); }), "Unknown Quillvane effect.");
    EXPECT_EQ(refusal([] { StockProcessor processor(""); }), "Unknown Quillvane effect.");
}

TEST(StockProcessor, DescribesItselfToTheHost)
{
    struct Case
    {
        std::string effect;
        std::string name;
        double tail;
    };
    // tail is the expected getTailLengthSeconds: 10 s for delay and reverb, 0.05 s for chorus, and
    // zero for the rest.
    const std::vector<Case> cases {
        { "eq", "Quillvane EQ", 0.0 },
        { "compressor", "Quillvane Compressor", 0.0 },
        { "saturation", "Quillvane Saturation", 0.0 },
        { "delay", "Quillvane Delay", 10.0 },
        { "reverb", "Quillvane Reverb", 10.0 },
        { "limiter", "Quillvane Limiter", 0.0 },
        { "chorus", "Quillvane Chorus", 0.05 },
        { "filter", "Quillvane Filter", 0.0 },
        { "bitcrusher", "Quillvane Bitcrusher", 0.0 },
        { "gate", "Quillvane Rhythmic Gate", 0.0 },
    };
    for (const auto& c : cases)
    {
        StockProcessor processor(c.effect);
        EXPECT_EQ(processor.getName(), juce::String(c.name));
        EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), c.tail) << c.effect;

        juce::PluginDescription description;
        processor.fillInPluginDescription(description);
        EXPECT_EQ(description.name, juce::String(c.name));
        EXPECT_EQ(description.descriptiveName, juce::String(c.name));
        EXPECT_EQ(description.pluginFormatName, "Quillvane");
        EXPECT_EQ(description.manufacturerName, "Quillvane");
        EXPECT_EQ(description.version, "2.0");
        // The identifier is a fixed prefix plus the effect id, for example quillvane.stock.delay.
        EXPECT_EQ(description.fileOrIdentifier, juce::String("quillvane.stock." + c.effect));
        EXPECT_FALSE(description.isInstrument);
        EXPECT_EQ(description.numInputChannels, 2);
        EXPECT_EQ(description.numOutputChannels, 2);

        EXPECT_FALSE(processor.acceptsMidi());
        EXPECT_FALSE(processor.producesMidi());
        EXPECT_TRUE(processor.hasEditor());
        EXPECT_EQ(processor.getNumPrograms(), 1);
        EXPECT_EQ(processor.getProgramName(0), "Default");
    }

    // uniqueId is pinned for two effects, so any change to these values fails here.
    juce::PluginDescription limiter;
    StockProcessor("limiter").fillInPluginDescription(limiter);
    EXPECT_EQ(limiter.uniqueId, 176117160);
    juce::PluginDescription eq;
    StockProcessor("eq").fillInPluginDescription(eq);
    EXPECT_EQ(eq.uniqueId, 3244);
}

TEST(StockProcessor, PreparationChecksTheRateSizesTheLinesAndReportsLatency)
{
    // Rates below 8 kHz or above 192 kHz are refused, as are zero, negative rates, NaN and
    // infinity; the loop below shows that both bounds themselves are accepted.
    for (const double bad : { 7'999.0, 192'001.0, 0.0, -48'000.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity() })
    {
        StockProcessor processor("delay");
        EXPECT_EQ(refusal([&] { processor.prepareToPlay(bad, 512); }), "Invalid effect sample rate.") << bad;
        // A refused first preparation leaves the delay line unsized at 0.
        EXPECT_EQ(processor.delayLineLength(), 0u);
    }

    // A refused rate keeps the earlier preparation.
    StockProcessor prepared("chorus");
    prepared.prepareToPlay(48'000.0, 512);
    EXPECT_EQ(refusal([&] { prepared.prepareToPlay(7'999.0, 512); }), "Invalid effect sample rate.");
    // 2'528 is the length from the earlier successful 48 kHz preparation, kept although the second
    // call was refused.
    EXPECT_EQ(prepared.delayLineLength(), 2'528u);

    for (const auto effect : stockEffectIds)
    {
        StockProcessor processor { std::string(effect) };
        processor.prepareToPlay(48'000.0, 512);
        // At 48 kHz the delay's line is 12 × 48'000 + 128 = 576'128 samples, the same formula
        // checked at 192 kHz below. Every other effect gets 2'528, which equals 0.05 s × 48'000 +
        // 128.
        EXPECT_EQ(processor.delayLineLength(), effect == "delay" ? 576'128u : 2'528u) << effect;
        // Only the limiter (64 samples) and saturation (1 sample) report latency; every other
        // effect reports 0.
        EXPECT_EQ(processor.getLatencySamples(), effect == "limiter"      ? 64
                                                 : effect == "saturation" ? 1
                                                                          : 0)
            << effect;
        // Re-preparing an already prepared processor at either inclusive bound is accepted.
        EXPECT_NO_THROW(processor.prepareToPlay(8'000.0, 512));
        EXPECT_NO_THROW(processor.prepareToPlay(192'000.0, 512));
    }
    StockProcessor delay("delay");
    delay.prepareToPlay(192'000.0, 512);
    // At 192 kHz this is 12 × 192'000 + 128 = 2'304'128 samples.
    EXPECT_EQ(delay.delayLineLength(), 12u * 192'000u + 128u);
}

TEST(StockProcessor, AcceptsASidechainForTheCompressorOnlyAndOnlyInStereo)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    // Builds a layout with stereo in and stereo out, whose second input bus is the given sidechain
    // set.
    const auto layout = [&](juce::AudioChannelSet sidechain)
    {
        juce::AudioProcessor::BusesLayout result;
        result.inputBuses.add(stereo);
        result.inputBuses.add(sidechain);
        result.outputBuses.add(stereo);
        return result;
    };
    for (const auto effect : stockEffectIds)
    {
        StockProcessor processor { std::string(effect) };
        // A disabled sidechain is accepted by every effect, a stereo one only by the compressor,
        // and a mono one by none.
        EXPECT_TRUE(processor.checkBusesLayoutSupported(layout(juce::AudioChannelSet::disabled()))) << effect;
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout(stereo)), effect == "compressor") << effect;
        EXPECT_FALSE(processor.checkBusesLayoutSupported(layout(juce::AudioChannelSet::mono()))) << effect;

        // A mono main input is refused even when the output is stereo.
        juce::AudioProcessor::BusesLayout monoMain;
        monoMain.inputBuses.add(juce::AudioChannelSet::mono());
        monoMain.outputBuses.add(stereo);
        EXPECT_FALSE(processor.checkBusesLayoutSupported(monoMain)) << effect;
    }

    StockProcessor compressor("compressor");
    EXPECT_EQ(compressor.getTotalNumInputChannels(), 2);
    // Enabling the compressor's second input bus adds its two channels to the total; the delay
    // refuses to enable that bus.
    ASSERT_TRUE(compressor.getBus(true, 1)->enable());
    EXPECT_EQ(compressor.getTotalNumInputChannels(), 4);
    StockProcessor delay("delay");
    EXPECT_FALSE(delay.getBus(true, 1)->enable());
}

TEST(StockProcessor, LeavesAudioUntouchedWhenUnpreparedOrGivenOneChannel)
{
    for (const auto effect : stockEffectIds)
    {
        for (const bool studio : { false, true })
        {
            // Without prepareToPlay, processBlock returns the samples unchanged on both channels.
            StockProcessor unprepared { std::string(effect) };
            if (!studio)
                useClassic(unprepared);
            const std::vector<float> input { 0.9f, -0.5f, 0.25f, 1.0f };
            const auto output = processInBlocks(unprepared, mono(input));
            EXPECT_EQ(output.left, input) << effect;
            EXPECT_EQ(output.right, input) << effect;

            StockProcessor prepared { std::string(effect) };
            if (!studio)
                useClassic(prepared);
            prepared.prepareToPlay(48'000.0, 512);
            std::vector<float> samples = input;
            // The buffer refers to one channel's data, so even a prepared effect must leave a lone
            // channel as it is.
            float* channels[1] { samples.data() };
            juce::AudioBuffer<float> buffer(channels, 1, static_cast<int>(samples.size()));
            juce::MidiBuffer midi;
            prepared.processBlock(buffer, midi);
            EXPECT_EQ(samples, input) << effect;
        }
    }
}

TEST(StockProcessor, CompressorDetectorListensToAnEnabledSidechain)
{
    for (const bool studio : { false, true })
    {
        StockProcessor compressor("compressor");
        if (!studio)
            useClassic(compressor);
        ASSERT_TRUE(compressor.getBus(true, 1)->enable());
        // With the bus enabled before preparation the buffer has four channels: 0 and 1 are the
        // main input, 2 and 3 the key.
        compressor.prepareToPlay(48'000.0, 512);

        // A quiet main signal with a loud key: only the key can pull the gain down.
        juce::AudioBuffer<float> buffer(4, 4'800);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            buffer.setSample(0, i, 0.01f);
            buffer.setSample(1, i, 0.01f);
            buffer.setSample(2, i, 1.0f);
            buffer.setSample(3, i, 1.0f);
        }
        juce::MidiBuffer midi;
        compressor.processBlock(buffer, midi);
        // Threshold -18 dB, ratio 4: a 0 dB key settles at 13.5 dB of reduction.
        EXPECT_NEAR(buffer.getSample(0, 4'799), 0.01f * std::pow(10.0f, -13.5f / 20.0f), 2e-4f) << studio;
        // gainReductionMeter returns a callable, and calling it reads the current reduction in dB.
        EXPECT_NEAR(compressor.gainReductionMeter()(), 13.5f, 0.1f) << studio;
    }
}

TEST(StockProcessor, ResetForgetsTheSignalButKeepsThePreparation)
{
    for (const bool studio : { false, true })
    {
        StockProcessor delay("delay");
        if (!studio)
            useClassic(delay);
        // The 10 ms time is set before preparation, and the impulse sits in the first sample of a
        // single 512-sample block.
        setPlain(delay, "time", 10.0f);
        delay.prepareToPlay(48'000.0, 512);
        std::vector<float> impulse(512, 0.0f);
        impulse[0] = 1.0f;
        processInBlocks(delay, mono(impulse));

        // Without the reset the echo (480 samples later, then again through the feedback)
        // would still sound.
        delay.reset();
        // reset keeps the preparation: the line keeps its 48 kHz length of 576'128.
        EXPECT_EQ(delay.delayLineLength(), 576'128u);
        const auto after = processInBlocks(delay, mono(std::vector<float>(2'048, 0.0f)));
        EXPECT_EQ(after.left, std::vector<float>(2'048, 0.0f)) << studio;

        StockProcessor limiter("limiter");
        if (!studio)
            useClassic(limiter);
        limiter.prepareToPlay(48'000.0, 512);
        processInBlocks(limiter, mono(impulse));
        limiter.reset();
        // The meter reads 0 right after reset.
        EXPECT_EQ(limiter.gainReductionMeter()(), 0.0f);
        const std::vector<float> quiet(512, 0.5f);
        // Index 100 lies past the limiter's 64-sample latency, so it holds delayed quiet input,
        // which must come through at exactly 0.5.
        EXPECT_EQ(processInBlocks(limiter, mono(quiet)).left[100], 0.5f) << studio;
    }
}

TEST(StockProcessor, OnlyTheCompressorAndTheLimiterOfferAMeter)
{
    for (const auto effect : stockEffectIds)
    {
        StockProcessor processor { std::string(effect) };
        // For every effect other than these two, the meter is an empty callable that converts to
        // false.
        EXPECT_EQ(static_cast<bool>(processor.gainReductionMeter()),
                  effect == "compressor" || effect == "limiter")
            << effect;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
