/*
 * Sets up BuiltinInstrumentProcessor: construction, plugin description, preparation, saved state
 * and the pad-output accessors. The constructor validates the id, picks the Instrument kind and
 * turns each parameter spec into a linear juce::AudioParameterFloat, recording where character
 * lands. prepareToPlay validates the rate, derives the per-sample constants and, for the Drum
 * Synth, sizes the 32 pad buffers once so rendering never allocates. reset, releaseResources and
 * prepareToPlay all end in clearRealtimeState. State save and load hand the id and the parameter
 * list to the ProcessorState helpers.
 */
#include "instruments/BuiltinInstrumentProcessor.h"

#include "instruments/BuiltinInstrumentParameters.h"
#include "instruments/ProcessorState.h"
#include "instruments/editors/StudioEditor.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

// Refuses an unknown id before any bus or parameter is created.
const std::string& knownInstrumentId(const std::string& instrumentId)
{
    // An empty display name is the only test for an unknown id, so exactly the ids
    // builtinInstrumentDisplayName names are accepted.
    if (builtinInstrumentDisplayName(instrumentId).empty())
        throw std::invalid_argument("Unknown Quillvane instrument.");
    return instrumentId;
}

} // namespace

// instrumentId is initialised before instrument, so an unknown id throws before the ternary runs.
// Only "fmkeys" reaches the fmKeys branch.
BuiltinInstrumentProcessor::BuiltinInstrumentProcessor(const std::string& id)
    : OneProgramProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , instrumentId(knownInstrumentId(id))
    , instrument(id == "drumsynth"   ? Instrument::drumSynth
                 : id == "polysynth" ? Instrument::polySynth
                                     : Instrument::fmKeys)
{
    for (const auto& spec : builtinInstrumentParameters(instrumentId))
    {
        // A skew of 1 keeps the range linear, and a spec step of 1 makes engine, wave, mono and
        // choke settle on whole numbers.
        auto parameter = std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID { juce::String(spec.id), 1 }, juce::String(spec.name),
            juce::NormalisableRange<float>(spec.minimum, spec.maximum, spec.step, 1.0f), spec.defaultValue);
        // characterIndex is the parameter's position (18 for Poly Synth, 10 for FM Keys, 161 for
        // Drum Synth). studioSelected and processBlock read it.
        if (spec.id == "character")
            characterIndex = static_cast<int>(parameters.size());
        // The pointer is taken before release() hands ownership to the AudioProcessor, so
        // parameters holds non-owning pointers.
        parameters.push_back(parameter.get());
        // AudioPluginInstance hides addParameter to steer hosts of outside plug-ins towards
        // hosted parameters; a built-in processor owns plain float parameters instead.
        static_cast<juce::AudioProcessor&>(*this).addParameter(parameter.release());
    }
    // Puts voices, channels, noise seed and smoother into their cleared state before any block
    // runs.
    reset();
}

const juce::String BuiltinInstrumentProcessor::getName() const
{
    const auto display = builtinInstrumentDisplayName(instrumentId);
    // For example, "polysynth" gives "Quillvane Poly Synth".
    return "Quillvane " + juce::String(std::string(display));
}

void BuiltinInstrumentProcessor::fillInPluginDescription(juce::PluginDescription& description) const
{
    description.name = getName();
    description.descriptiveName = getName();
    description.pluginFormatName = "Quillvane";
    description.manufacturerName = "Quillvane";
    description.version = "2.0";
    description.fileOrIdentifier = "quillvane.instrument." + juce::String(instrumentId);
    // The hash depends only on the id, so each instrument reports the same uniqueId in every
    // session.
    description.uniqueId = juce::String(instrumentId).hashCode();
    description.isInstrument = true;
    description.numInputChannels = 0;
    description.numOutputChannels = 2;
}

double BuiltinInstrumentProcessor::getTailLengthSeconds() const
{
    // The synths' 6 s equals the longest release either of them allows.
    return instrument == Instrument::drumSynth ? 8.0 : 6.0;
}

bool BuiltinInstrumentProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    // Only a layout with no input buses and a stereo main output is accepted, matching the bus the
    // constructor creates.
    return layout.inputBuses.isEmpty() && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void BuiltinInstrumentProcessor::prepareToPlay(double rate, int maximumBlockSize)
{
    // The rate is checked before any member changes, so a refused rate leaves the previous rate
    // and pad buffers in place.
    if (!std::isfinite(rate) || rate < 8'000.0 || rate > 192'000.0)
        throw std::invalid_argument("Invalid instrument sample rate.");

    sampleRate = rate;
    // At 48,000 Hz the inverse is ≈ 2.083e-5 s and piOverSampleRate is ≈ 6.545e-5.
    inverseSampleRate = 1.0 / rate;
    piOverSampleRate = std::numbers::pi / rate;
    if (instrument == Instrument::drumSynth)
    {
        // Capacity is the larger of 16,384 samples and the host's maximum block. beginPadBlock
        // skips the pads for any longer block rather than write past the buffers.
        padCapacity = std::max(16'384, maximumBlockSize);
        for (auto& pad : padBuffers)
            pad.assign(static_cast<std::size_t>(padCapacity), 0.0f);
    }
    // The buffers behind the last block's count are gone; a count larger than the new
    // capacity would send the engine reading past them.
    padSampleCount = 0;
    // Clears all realtime state so every voice and the smoother start again under the new rate.
    reset();
    setLatencySamples(0);
}

void BuiltinInstrumentProcessor::releaseResources()
{
    reset();
}

void BuiltinInstrumentProcessor::reset()
{
    clearRealtimeState();
}

void BuiltinInstrumentProcessor::clearRealtimeState() noexcept
{
    // Every voice and channel returns to its default-constructed state, which silences all notes
    // at once.
    voices.fill(BuiltinVoice {});
    channels.fill(BuiltinChannel {});
    // noteVelocity keeps its contents: an entry is read only while its key's order is set.
    for (auto& row : noteOrder)
        row.fill(0);
    noteCounter = 0;
    // Using the same seed after every reset keeps renders of one MIDI sequence identical.
    noiseState = 0x513A920Du;
    lfoPhase = 0.0;
    // This is the Classic engine's glide starting point for the first note after a reset.
    lastFrequency = 440.0;
    smoother.restart();
}

juce::AudioProcessorEditor* BuiltinInstrumentProcessor::createEditor()
{
    // The editor gets the forwarding callback rather than the handler itself, so a handler
    // installed later is still reached.
    return new StudioEditor(*this, instrumentId, padAuditionCallback(), {});
}

void BuiltinInstrumentProcessor::setPadAuditionHandler(std::function<void(int, bool)> handler)
{
    padAuditionHandler = std::move(handler);
}

std::function<void(int, bool)> BuiltinInstrumentProcessor::padAuditionCallback()
{
    // The lambda captures this, so the callback must not outlive the processor.
    return [this](int note, bool down)
    {
        if (padAuditionHandler)
            padAuditionHandler(note, down);
    };
}

void BuiltinInstrumentProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    writeProcessorState(instrumentId, parameters, destination);
}

void BuiltinInstrumentProcessor::setStateInformation(const void* data, int size)
{
    // A negative size would wrap to a huge length once cast to std::size_t, so it is refused
    // first.
    if (size < 0)
        throw std::invalid_argument("Invalid Quillvane preset size.");
    readProcessorState(instrumentId, parameters, data, static_cast<std::size_t>(size), false);
}

int BuiltinInstrumentProcessor::padCount() const noexcept
{
    return instrument == Instrument::drumSynth ? drum_param::pads : 0;
}

int BuiltinInstrumentProcessor::padNote(int pad) const noexcept
{
    // Pad 0 maps to note 36 and pad 15 to note 51; any other pad gives -1.
    return pad >= 0 && pad < drum_param::pads ? drum_param::firstNote + pad : -1;
}

const float* BuiltinInstrumentProcessor::padOutput(int pad, int channelIndex) const noexcept
{
    // Also returns nullptr while padSampleCount is 0: for a non-drum instrument, before a block
    // has run since prepareToPlay, or after a block larger than padCapacity.
    if (pad < 0 || pad >= drum_param::pads || channelIndex < 0 || channelIndex > 1 || padSampleCount == 0)
        return nullptr;
    // For example, pad 3's right channel is buffer 2 × 3 + 1 = 7.
    return padBuffers[static_cast<std::size_t>(2 * pad + channelIndex)].data();
}

} // namespace quillvane
