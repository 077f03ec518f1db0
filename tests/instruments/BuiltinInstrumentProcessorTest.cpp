/*
 * Checks BuiltinInstrumentProcessor for its three instruments, polysynth, fmkeys and drumsynth.
 * The checks cover: exact parameter lists in creation order with ranges, steps and defaults;
 * refused ids; the host description; the accepted bus layout; sample-rate checks and pad-buffer
 * sizing; pad queries; state blobs; and the pad audition handler. expectList builds a fresh
 * processor and walks its parameter list in parallel with a table of Rows. It also checks the
 * reported character index, which matches the position of "character" in each table: 18, 10 and
 * 161.
 */
#include "instruments/BuiltinInstrumentProcessor.h"

#include "BuiltinInstrumentTesting.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

struct Row
{
    // A step of 0 means a continuous range and a step of 1 means whole numbers.
    std::string id;
    std::string name;
    float minimum;
    float maximum;
    float step;
    float defaultValue;
};

void expectParameter(const juce::AudioParameterFloat& parameter, const Row& row, const std::string& where)
{
    EXPECT_EQ(parameter.paramID.toStdString(), row.id) << where;
    // A 200-character limit leaves every name untruncated.
    EXPECT_EQ(parameter.getName(200).toStdString(), row.name) << where;
    EXPECT_FLOAT_EQ(parameter.range.start, row.minimum) << where;
    EXPECT_FLOAT_EQ(parameter.range.end, row.maximum) << where;
    EXPECT_FLOAT_EQ(parameter.range.interval, row.step) << where;
    EXPECT_FLOAT_EQ(parameter.range.skew, 1.0f) << where;
    // The default is checked twice: the normalized default converted back to a plain value, and
    // the current value of a new processor.
    EXPECT_FLOAT_EQ(parameter.range.convertFrom0to1(
                        static_cast<const juce::AudioProcessorParameter&>(parameter).getDefaultValue()),
                    row.defaultValue)
        << where;
    EXPECT_FLOAT_EQ(parameter.get(), row.defaultValue) << where;
    EXPECT_EQ(parameter.getVersionHint(), 1) << where;
    EXPECT_TRUE(parameter.getLabel().isEmpty()) << where;
}

void expectList(const std::string& instrument, const std::vector<Row>& rows, int characterIndex)
{
    BuiltinInstrumentProcessor processor(instrument);
    const auto& list = processor.getParameterList();
    // ASSERT stops here when the counts differ, so the loop below never indexes past either list.
    ASSERT_EQ(list.size(), rows.size()) << instrument;
    EXPECT_EQ(processor.getParameters().size(), static_cast<int>(rows.size())) << instrument;
    EXPECT_EQ(processor.getCharacterIndex(), characterIndex) << instrument;
    for (std::size_t i = 0; i < rows.size(); ++i)
        expectParameter(*list[i], rows[i], instrument + " position " + std::to_string(i));
}

TEST(BuiltinInstrumentProcessor, PolySynthAndFmKeysCreateTheirParametersInOrder)
{
    expectList("polysynth",
               {
                   { "wave1", "Oscillator 1 (sine/saw/pulse/triangle)", 0, 3, 1, 1 },
                   { "wave2", "Oscillator 2 (sine/saw/pulse/triangle)", 0, 3, 1, 2 },
                   { "oscMix", "Oscillator blend", 0, 1, 0, 0.35f },
                   { "detune", "Oscillator 2 detune (cents)", -50, 50, 0, 7 },
                   { "sub", "Sub level", 0, 1, 0, 0.15f },
                   { "noise", "Noise level", 0, 1, 0, 0 },
                   { "cutoff", "Filter cutoff (Hz)", 30, 20000, 0, 2500 },
                   { "resonance", "Resonance", 0, 0.9f, 0, 0.15f },
                   { "attack", "Attack (s)", 0.001f, 4, 0, 0.006f },
                   { "decay", "Decay (s)", 0.005f, 4, 0, 0.25f },
                   { "sustain", "Sustain", 0, 1, 0, 0.65f },
                   { "release", "Release (s)", 0.005f, 6, 0, 0.3f },
                   { "mono", "Mono mode", 0, 1, 1, 0 },
                   { "glide", "Glide (s)", 0, 2, 0, 0.05f },
                   { "filterEnv", "Filter envelope (Hz)", 0, 15000, 0, 1800 },
                   { "lfoRate", "LFO rate (Hz)", 0.03f, 20, 0, 0.4f },
                   { "lfoDepth", "Filter LFO depth", 0, 1, 0, 0.05f },
                   { "master", "Master gain", 0, 1, 0, 0.32f },
                   { "character", "Sound engine", 0, 1, 1, 1 },
                   { "filterDecay", "Filter decay (s)", 0.01f, 4, 0, 0.35f },
                   { "filterSustain", "Filter sustain", 0, 1, 0, 0.15f },
                   { "keytrack", "Filter key tracking", 0, 1, 0, 0.5f },
                   { "velocityTone", "Velocity to tone", 0, 1, 0, 0.35f },
                   { "width", "Voice spread", 0, 1, 0, 0.25f },
                   { "pulseWidth", "Pulse width", 0.1f, 0.9f, 0, 0.5f },
                   { "octave2", "Oscillator 2 octave", -2, 2, 1, 0 },
               },
               18);
    // Here "character" sits at position 10, right after master gain.
    expectList("fmkeys",
               {
                   { "ratio", "Modulator ratio", 0.25f, 12, 0, 2 },
                   { "index", "FM index", 0, 12, 0, 2 },
                   { "tone", "Tone", 0, 1, 0, 0.6f },
                   { "velocity", "Velocity to FM", 0, 1, 0, 0.7f },
                   { "attack", "Attack (s)", 0.001f, 4, 0, 0.003f },
                   { "decay", "Decay (s)", 0.005f, 6, 0, 0.6f },
                   { "sustain", "Sustain", 0, 1, 0, 0.2f },
                   { "release", "Release (s)", 0.005f, 6, 0, 0.5f },
                   { "drive", "Drive", 0, 1, 0, 0.05f },
                   { "master", "Master gain", 0, 1, 0, 0.35f },
                   { "character", "Sound engine", 0, 1, 1, 1 },
                   { "modDecay", "Modulator decay (s)", 0.01f, 6, 0, 0.32f },
                   { "modSustain", "Modulator sustain", 0, 1, 0, 0.12f },
                   { "keytrack", "Tone key tracking", 0, 1, 0, 0.4f },
                   { "width", "Voice spread", 0, 1, 0, 0.15f },
               },
               10);
}

TEST(BuiltinInstrumentProcessor, DrumSynthHasTenParametersPerPadThenMasterAndCharacter)
{
    // Each pad's display name and its default engine number.
    const std::vector<std::pair<std::string, int>> pads {
        { "Kick", 0 },     { "Rim", 5 },     { "Snare", 1 },      { "Clap", 2 },
        { "Low Tom", 4 },  { "Mid Tom", 4 }, { "Closed Hat", 3 }, { "Percussion", 6 },
        { "High Tom", 4 }, { "Rim 2", 5 },   { "Open Hat", 3 },   { "Cymbal", 7 },
        { "Clap 2", 2 },   { "Shaker", 3 },  { "Metal Perc", 6 }, { "Ride", 7 },
    };
    std::vector<Row> rows;
    for (std::size_t pad = 0; pad < pads.size(); ++pad)
    {
        const std::string prefix = "pad" + std::to_string(pad) + ".";
        const std::string& name = pads[pad].first;
        // Pads 0 and 10 default to a 0.5 s decay and all others to 0.15 s. Pads 6 and 10, the two
        // hats, share choke group 1 and the rest use 0.
        const float decay = pad == 0 || pad == 10 ? 0.5f : 0.15f;
        const float group = pad == 6 || pad == 10 ? 1.0f : 0.0f;
        rows.push_back(
            { prefix + "engine", name + " Engine", 0, 7, 1, static_cast<float>(pads[pad].second) });
        rows.push_back({ prefix + "tune", name + " Tune (semitones)", -24, 24, 0, 0 });
        rows.push_back({ prefix + "decay", name + " Decay (s)", 0.01f, 4, 0, decay });
        rows.push_back({ prefix + "tone", name + " Tone", 0, 1, 0, 0.55f });
        rows.push_back({ prefix + "noise", name + " Noise", 0, 1, 0, 0.4f });
        rows.push_back({ prefix + "transient", name + " Transient", 0, 1, 0, 0.35f });
        rows.push_back({ prefix + "drive", name + " Drive (dB)", 0, 24, 0, 2 });
        rows.push_back({ prefix + "gain", name + " Gain", 0, 1.5f, 0, 0.7f });
        rows.push_back({ prefix + "pan", name + " Pan", -1, 1, 0, 0 });
        rows.push_back({ prefix + "choke", name + " Choke group", 0, 8, 1, group });
    }
    rows.push_back({ "master", "Master gain", 0, 1, 0, 0.75f });
    rows.push_back({ "character", "Sound engine", 0, 1, 1, 1 });
    // 16 pads of 10 parameters fill positions 0 to 159, so master is 160 and character is 161.
    expectList("drumsynth", rows, 161);

    BuiltinInstrumentProcessor drums("drumsynth");
    EXPECT_EQ(drums.getParameterList()[160]->paramID, "master");
    EXPECT_EQ(parameterOf(drums, "pad9.engine").getName(100), "Rim 2 Engine");
    EXPECT_FLOAT_EQ(parameterOf(drums, "pad9.engine").get(), 5.0f);
}

TEST(BuiltinInstrumentProcessor, RefusesAnUnknownInstrument)
{
    // Ids must match exactly, including case and surrounding spaces, and "aisynth" is not one of
    // these three instruments.
    for (const std::string id : { "foo", "", "PolySynth", "aisynth", "drumsynth " })
        EXPECT_EQ(refusal([&] { BuiltinInstrumentProcessor processor(id); }), "Unknown Quillvane instrument.")
            << id;
}

TEST(BuiltinInstrumentProcessor, DescribesItselfToTheHost)
{
    struct Case
    {
        std::string id;
        std::string name;
        int uniqueId;
        double tail;
    };
    const std::vector<Case> cases {
        { "drumsynth", "Quillvane Drum Synth", 449307478, 8.0 },
        { "polysynth", "Quillvane Poly Synth", 247177968, 6.0 },
        { "fmkeys", "Quillvane FM Keys", -1270841541, 6.0 },
    };
    for (const auto& c : cases)
    {
        BuiltinInstrumentProcessor processor(c.id);
        EXPECT_EQ(processor.getName().toStdString(), c.name);
        EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), c.tail);

        juce::PluginDescription description;
        processor.fillInPluginDescription(description);
        EXPECT_EQ(description.name.toStdString(), c.name);
        EXPECT_EQ(description.descriptiveName.toStdString(), c.name);
        EXPECT_EQ(description.pluginFormatName, "Quillvane");
        EXPECT_EQ(description.manufacturerName, "Quillvane");
        EXPECT_EQ(description.version, "2.0");
        EXPECT_EQ(description.fileOrIdentifier.toStdString(), "quillvane.instrument." + c.id);
        EXPECT_EQ(description.uniqueId, c.uniqueId) << c.id;
        EXPECT_TRUE(description.isInstrument);
        EXPECT_EQ(description.numInputChannels, 0);
        EXPECT_EQ(description.numOutputChannels, 2);
        EXPECT_TRUE(description.category.isEmpty());

        EXPECT_TRUE(processor.acceptsMidi());
        EXPECT_FALSE(processor.producesMidi());
        EXPECT_FALSE(processor.supportsMPE());
        EXPECT_FALSE(processor.isMidiEffect());
        EXPECT_TRUE(processor.hasEditor());
        EXPECT_EQ(processor.getBypassParameter(), nullptr);
        EXPECT_EQ(processor.getNumPrograms(), 1);
        EXPECT_EQ(processor.getProgramName(0), "Default");
        EXPECT_EQ(processor.getTotalNumInputChannels(), 0);
        EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
        EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    }
}

TEST(BuiltinInstrumentProcessor, AcceptsOnlyAStereoOutputWithoutInputs)
{
    BuiltinInstrumentProcessor processor("polysynth");
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto layout =
        [](juce::Array<juce::AudioChannelSet> inputs, juce::Array<juce::AudioChannelSet> outputs)
    {
        juce::AudioProcessor::BusesLayout result;
        result.inputBuses = std::move(inputs);
        result.outputBuses = std::move(outputs);
        return result;
    };
    EXPECT_TRUE(processor.checkBusesLayoutSupported(layout({}, { stereo })));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layout({}, { juce::AudioChannelSet::mono() })));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layout({}, { juce::AudioChannelSet::create5point1() })));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layout({ stereo }, { stereo })));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layout({ juce::AudioChannelSet::mono() }, { stereo })));
    // Even a disabled input bus is refused.
    EXPECT_FALSE(
        processor.checkBusesLayoutSupported(layout({ juce::AudioChannelSet::disabled() }, { stereo })));
}

TEST(BuiltinInstrumentProcessor, PreparationChecksTheRateAndSizesThePadBuffers)
{
    // Rates outside 8,000 to 192,000 Hz, including zero, negative, NaN and infinity, are refused
    // and leave the 44,100 Hz default.
    for (const double bad : { 7'999.0, 192'001.0, 0.0, -48'000.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity() })
    {
        BuiltinInstrumentProcessor fresh("drumsynth");
        EXPECT_EQ(refusal([&] { fresh.prepareToPlay(bad, 512); }), "Invalid instrument sample rate.") << bad;
        EXPECT_DOUBLE_EQ(fresh.sampleRateInUse(), 44'100.0);
    }
    // Both limits are inclusive.
    for (const double edge : { 8'000.0, 192'000.0 })
    {
        BuiltinInstrumentProcessor processor("fmkeys");
        processor.prepareToPlay(edge, 512);
        EXPECT_DOUBLE_EQ(processor.sampleRateInUse(), edge);
    }

    // A refused preparation keeps the rate and the 16,384-sample pad buffers made before it.
    Instrument drums("drumsynth", true, 48'000.0, 512);
    EXPECT_EQ(refusal([&] { drums.processor.prepareToPlay(std::nan(""), 32'768); }),
              "Invalid instrument sample rate.");
    EXPECT_DOUBLE_EQ(drums.processor.sampleRateInUse(), 48'000.0);
    // A 16,384-sample block still fits the kept buffers. One sample more leaves no pad output at
    // all.
    drums.render(16'384, { noteOn(0, 36) }, 16'384);
    EXPECT_EQ(drums.processor.padOutputSampleCount(), 16'384);
    drums.render(16'385, {}, 16'385);
    EXPECT_EQ(drums.processor.padOutputSampleCount(), 0);

    // A larger maximum block makes the buffers that long.
    drums.processor.prepareToPlay(48'000.0, 32'768);
    const auto rendered = drums.render(32'768, { noteOn(0, 36) }, 32'768);
    EXPECT_EQ(drums.processor.padOutputSampleCount(), 32'768);
    // With only the kick playing, pad 0's output equals the main left channel, as shown at sample
    // 100.
    EXPECT_EQ(drums.processor.padOutput(0, 0)[100], rendered.left[100]);
    EXPECT_NE(rendered.left[100], 0.0f);
}

TEST(BuiltinInstrumentProcessor, AnswersPadQueriesOnlyWithinRange)
{
    BuiltinInstrumentProcessor drums("drumsynth");
    BuiltinInstrumentProcessor poly("polysynth");
    BuiltinInstrumentProcessor keys("fmkeys");
    EXPECT_EQ(drums.padCount(), 16);
    EXPECT_EQ(poly.padCount(), 0);
    EXPECT_EQ(keys.padCount(), 0);
    for (const auto* processor : { &drums, &poly })
    {
        // padNote answers even for the poly synth, whose padCount is 0.
        EXPECT_EQ(processor->padNote(0), 36);
        EXPECT_EQ(processor->padNote(15), 51);
        EXPECT_EQ(processor->padNote(16), -1);
        EXPECT_EQ(processor->padNote(-1), -1);
    }

    // Nothing rendered yet, then a block too long for the buffers: no pad outputs either time.
    EXPECT_EQ(drums.padOutput(3, 1), nullptr);
    drums.prepareToPlay(48'000.0, 512);
    // Prepared for 512-sample blocks, the processor gets a 20,000-sample block, which is longer
    // than the 16,384-sample pad buffers.
    juce::AudioBuffer<float> longBlock(2, 20'000);
    juce::MidiBuffer midi;
    drums.processBlock(longBlock, midi);
    EXPECT_EQ(drums.padOutputSampleCount(), 0);
    EXPECT_EQ(drums.padOutput(3, 1), nullptr);

    juce::AudioBuffer<float> block(2, 256);
    drums.processBlock(block, midi);
    EXPECT_EQ(drums.padOutputSampleCount(), 256);
    EXPECT_NE(drums.padOutput(3, 0), nullptr);
    EXPECT_NE(drums.padOutput(3, 1), nullptr);
    EXPECT_EQ(drums.padOutput(3, 2), nullptr);
    EXPECT_EQ(drums.padOutput(3, -1), nullptr);
    EXPECT_EQ(drums.padOutput(16, 0), nullptr);
    EXPECT_EQ(drums.padOutput(-1, 0), nullptr);

    // The other instruments never render pad outputs.
    poly.prepareToPlay(48'000.0, 512);
    poly.processBlock(block, midi);
    EXPECT_EQ(poly.padOutputSampleCount(), 0);
    EXPECT_EQ(poly.padOutput(0, 0), nullptr);
}

std::vector<std::uint8_t> blobOf(BuiltinInstrumentProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    return { bytes, bytes + block.getSize() };
}

TEST(BuiltinInstrumentProcessor, SavesAndRestoresItsParametersAsAStateBlob)
{
    // A default blob has a fixed size per instrument. The instrument id with its NUL starts at
    // byte 4.
    const std::vector<std::pair<std::string, std::size_t>> sizes { { "polysynth", 332 },
                                                                   { "fmkeys", 188 },
                                                                   { "drumsynth", 2'503 } };
    for (const auto& [id, size] : sizes)
    {
        BuiltinInstrumentProcessor processor(id);
        const auto blob = blobOf(processor);
        EXPECT_EQ(blob.size(), size) << id;
        EXPECT_EQ(std::memcmp(blob.data() + 4, id.c_str(), id.size() + 1), 0) << id;
    }

    BuiltinInstrumentProcessor source("drumsynth");
    setPlain(source, "pad9.engine", 2.0f);
    setPlain(source, "pad15.pan", -0.25f);
    setPlain(source, "master", 0.5f);
    const auto blob = blobOf(source);
    BuiltinInstrumentProcessor restored("drumsynth");
    // The character is moved away from its default before the restore, so the restore must
    // overwrite it.
    setPlain(restored, "character", 0.0f);
    restored.setStateInformation(blob.data(), static_cast<int>(blob.size()));
    for (std::size_t i = 0; i < source.getParameterList().size(); ++i)
        EXPECT_FLOAT_EQ(restored.getParameterList()[i]->get(), source.getParameterList()[i]->get())
            << source.getParameterList()[i]->paramID;

    // Another kind, a first-layout blob and a negative size are refused and change nothing.
    BuiltinInstrumentProcessor poly("polysynth");
    setPlain(poly, "cutoff", 400.0f);
    const auto polyBlob = blobOf(poly);
    BuiltinInstrumentProcessor keys("fmkeys");
    setPlain(keys, "index", 9.0f);
    // A poly synth blob given to the FM keys is refused as a different instrument.
    EXPECT_EQ(refusal([&] { keys.setStateInformation(polyBlob.data(), static_cast<int>(polyBlob.size())); }),
              "Unresolved Quillvane preset version or instrument.");
    auto firstLayout = polyBlob;
    // Setting the first byte to 1 gives the same refusal as a wrong instrument.
    firstLayout[0] = 1;
    EXPECT_EQ(
        refusal([&] { poly.setStateInformation(firstLayout.data(), static_cast<int>(firstLayout.size())); }),
        "Unresolved Quillvane preset version or instrument.");
    EXPECT_EQ(refusal([&] { poly.setStateInformation(polyBlob.data(), -1); }),
              "Invalid Quillvane preset size.");
    // After all three refusals, each processor keeps the value set before them.
    EXPECT_FLOAT_EQ(parameterOf(keys, "index").get(), 9.0f);
    EXPECT_FLOAT_EQ(parameterOf(poly, "cutoff").get(), 400.0f);
}

TEST(BuiltinInstrumentProcessor, HandsPadAuditionsToTheInstalledHandler)
{
    BuiltinInstrumentProcessor drums("drumsynth");
    // The callback is taken before any handler exists, and later calls reach whichever handler is
    // installed at call time.
    const auto callback = drums.padAuditionCallback();
    callback(36, true); // no handler yet: nothing happens

    std::vector<std::pair<int, bool>> first;
    drums.setPadAuditionHandler([&](int note, bool down) { first.emplace_back(note, down); });
    callback(38, true);
    callback(38, false);
    std::vector<std::pair<int, bool>> second;
    // Replacing the handler sends later calls only to the new one, so `first` keeps just the two
    // calls for note 38.
    drums.setPadAuditionHandler([&](int note, bool down) { second.emplace_back(note, down); });
    callback(51, true);

    EXPECT_EQ(first, (std::vector<std::pair<int, bool>> { { 38, true }, { 38, false } }));
    EXPECT_EQ(second, (std::vector<std::pair<int, bool>> { { 51, true } }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
