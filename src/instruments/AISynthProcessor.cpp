/*
 * Builds the Vuzuz Odi processor around a SoundLabEngine. The constructor creates one float
 * parameter per table row, gives it to both the engine and the processor, loads a factory patch
 * and lets the engine take its initial targets. Host callbacks forward to the engine. State is
 * saved by serialising currentPatch and restored through applyPatch, so both paths pass
 * validateSoundLabPatch. The drum-mode lock, read from the engine's feedsSeparatePads flag, forces
 * mode 0 both when a patch is applied and when the current one is read.
 */
#include "instruments/AISynthProcessor.h"

#include "instruments/SoundLabBlobReader.h"
#include "instruments/SoundLabPatches.h"
#include "instruments/SoundLabRows.h"
#include "instruments/SoundLabState.h"
#include "instruments/editors/SoundLabEditor.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace quillvane
{
namespace
{

// padNote maps pad 0 to note 36 and pad 1 to note 37, and so on.
constexpr int firstPadNote = 36;

// Opens a change gesture on every parameter and closes them all on every path, so a host
// never sees a gesture left open.
class GestureScope
{
public:
    explicit GestureScope(const std::vector<juce::AudioParameterFloat*>& parameters)
        : parameters_(parameters)
    {
        for (auto* parameter : parameters_)
            parameter->beginChangeGesture();
    }
    ~GestureScope()
    {
        for (auto* parameter : parameters_)
            parameter->endChangeGesture();
    }
    GestureScope(const GestureScope&) = delete;
    GestureScope& operator=(const GestureScope&) = delete;

private:
    // Only a reference is kept, so the vector must outlive the scope; applyPatch passes the
    // engine's own parameter list.
    const std::vector<juce::AudioParameterFloat*>& parameters_;
};

} // namespace

AISynthProcessor::AISynthProcessor()
    : juce::AudioPluginInstance(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , engine(std::make_unique<SoundLabEngine>())
{
    for (const auto& spec : soundLabParameterTable())
    {
        // Range bounds and step come from the table row; the skew of 1.0 keeps the mapping linear.
        auto parameter = std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID { juce::String(spec.id), 1 }, juce::String(spec.name),
            juce::NormalisableRange<float>(spec.minimum, spec.maximum, spec.step, 1.0f), spec.defaultValue);
        // The engine keeps a raw pointer, while the processor takes ownership of the parameter on
        // the next line.
        engine->addParameter(parameter.get());
        // AudioPluginInstance hides addParameter to steer hosts of outside plug-ins towards
        // hosted parameters; a built-in processor owns plain float parameters instead.
        static_cast<juce::AudioProcessor&>(*this).addParameter(parameter.release());
    }
    // The factory patch is applied before takeInitialTargets and reset, so those two calls see its
    // values.
    applyPatch(makeSoundLabFactoryPatch(2));
    engine->takeInitialTargets();
    reset();
}

AISynthProcessor::~AISynthProcessor() = default;

const juce::String AISynthProcessor::getName() const
{
    return "Quillvane Vuzuz Odi";
}

void AISynthProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Values outside 8 kHz to 192 kHz, NaN or infinity, or block sizes outside 1 to 1,048,576
    // throw before the engine is touched.
    if (!std::isfinite(sampleRate) || sampleRate < 8'000.0 || sampleRate > 192'000.0 ||
        maximumExpectedSamplesPerBlock < 1 || maximumExpectedSamplesPerBlock > 1'048'576)
        throw std::invalid_argument("Invalid Vuzuz Odi audio settings.");
    engine->prepare(sampleRate, maximumExpectedSamplesPerBlock);
    setLatencySamples(1);
    reset();
}

void AISynthProcessor::releaseResources()
{
    reset();
}

void AISynthProcessor::reset()
{
    engine->reset();
    // prepareToPlay, releaseResources and the constructor all end here, so the pad sample count is
    // cleared together with the engine.
    engine->clearPadSampleCount();
}

void AISynthProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    engine->process(buffer, midi);
}

juce::AudioProcessorEditor* AISynthProcessor::createEditor()
{
    return createSoundLabEditor(*this);
}

void AISynthProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    // The blob is the current patch, so under the drum-mode lock it is saved with mode 0.
    const auto blob = writeSoundLabState(currentPatch());
    destination.replaceAll(blob.data(), blob.size());
}

void AISynthProcessor::setStateInformation(const void* data, int size)
{
    // Anything readSoundLabProcessorState rejects throws before applyPatch runs, and applyPatch
    // validates again before changing anything.
    applyPatch(readSoundLabProcessorState(data, size));
}

bool AISynthProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    // Only a layout with no input buses and a stereo main output is accepted.
    return layout.inputBuses.isEmpty() && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void AISynthProcessor::fillInPluginDescription(juce::PluginDescription& description) const
{
    description.name = getName();
    description.descriptiveName = getName();
    description.pluginFormatName = "Quillvane";
    description.manufacturerName = "Quillvane";
    description.version = "1.0";
    description.fileOrIdentifier = "quillvane.instrument.aisynth";
    // String::hashCode depends only on the text, so the id stays the same across runs.
    description.uniqueId = juce::String("aisynth").hashCode();
    description.isInstrument = true;
    description.numInputChannels = 0;
    description.numOutputChannels = 2;
}

int AISynthProcessor::padCount() const noexcept
{
    // The mode value is rounded, so 0.4 counts as drums and 0.6 does not; under the lock the pads
    // are always offered.
    const bool drums = std::round(engine->parameters()[soundlab_row::mode]->get()) == 0.0f;
    return isDrumModeLocked() || drums ? static_cast<int>(soundLabPadCount) : 0;
}

int AISynthProcessor::padNote(int pad) const noexcept
{
    // Out-of-range pads give -1 instead of a note.
    return pad >= 0 && pad < static_cast<int>(soundLabPadCount) ? firstPadNote + pad : -1;
}

const float* AISynthProcessor::padOutput(int pad, int channel) const noexcept
{
    return engine->padData(pad, channel);
}

int AISynthProcessor::padOutputSampleCount() const noexcept
{
    return engine->padSampleCount();
}

void AISynthProcessor::setFeedsSeparatePads(bool feeds) noexcept
{
    // Relaxed order is enough because the flag orders no other data; only its own value is read.
    engine->feedsSeparatePads.store(feeds, std::memory_order_relaxed);
}

bool AISynthProcessor::isDrumModeLocked() const noexcept
{
    return engine->feedsSeparatePads.load(std::memory_order_relaxed);
}

int AISynthProcessor::lastPlayedNote() const noexcept
{
    return engine->lastNote.load(std::memory_order_relaxed);
}

void AISynthProcessor::setAuditionNote(int note, bool on) noexcept
{
    // Notes outside 0 to 127 are ignored; otherwise the slot holds 1 for on and 0 for off for the
    // engine to read.
    if (note < 0 || note > 127)
        return;
    engine->auditionRequests[static_cast<std::size_t>(note)].store(on ? 1u : 0u, std::memory_order_relaxed);
}

void AISynthProcessor::applyPatch(const SoundLabPatch& patch)
{
    validateSoundLabPatch(patch);
    const auto mode = patch.values.find("mode");
    // Under the lock the patch must carry mode exactly 0: a missing mode, any other value or NaN
    // is refused.
    if (isDrumModeLocked() && (mode == patch.values.end() || !(mode->second == 0.0f)))
        throw std::invalid_argument("This shared drum kit feeds separate pad tracks. Keep Drum mode while "
                                    "those outputs are connected.");

    // Every value is looked up before anything changes, so a missing id leaves the sound as it was.
    const auto& parameters = engine->parameters();
    const auto& table = soundLabParameterTable();
    std::vector<float> normalised;
    normalised.reserve(table.size());
    // at throws on a missing id, and it does so while no parameter has changed yet.
    for (std::size_t i = 0; i < table.size(); ++i)
        normalised.push_back(parameters[i]->convertTo0to1(patch.values.at(table[i].id)));
    // The name is copied before the write scope is taken, so its allocation happens outside the
    // lock.
    std::string name = patch.name;

    const SoundLabSequenceLock::WriteScope write(engine->applyLock);
    // Locals are destroyed in reverse order, so the gestures end while the write scope is still
    // held.
    const GestureScope gestures(parameters);
    for (std::size_t i = 0; i < table.size(); ++i)
        parameters[i]->setValueNotifyingHost(normalised[i]);
    engine->patchName = std::move(name);
    // The previous seed returned by exchange is not used.
    engine->seed.exchange(patch.seed, std::memory_order_relaxed);
}

SoundLabPatch AISynthProcessor::currentPatch() const
{
    SoundLabPatch patch;
    patch.name = engine->patchName;
    patch.seed = engine->seed.load(std::memory_order_relaxed);
    const auto& table = soundLabParameterTable();
    const auto& parameters = engine->parameters();
    for (std::size_t i = 0; i < table.size(); ++i)
        patch.values[table[i].id] = parameters[i]->get();
    // Under the lock the returned patch says mode 0 even if the parameter holds another value.
    if (isDrumModeLocked())
        patch.values["mode"] = 0.0f;
    // Validation runs on the way out too, so a patch built from the current values can still
    // throw.
    validateSoundLabPatch(patch);
    return patch;
}

} // namespace quillvane
