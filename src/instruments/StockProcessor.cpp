/*
 * Implements a built-in JUCE processor that runs one of ten stock effects, chosen by id in the
 * constructor. The constructor creates the effect's parameters in table order, then `character`,
 * then the compressor's late parameters. `prepareToPlay` must run before audio: it checks the
 * rate, sizes the shared delay lines and clears all state. Each `processBlock` reads `character`
 * to choose the Studio or Classic engine. Compressor and limiter gain reduction is merged into an
 * atomic maximum that the editor's meter reads and resets.
 */
#include "instruments/StockProcessor.h"

#include "instruments/ProcessorState.h"
#include "instruments/StockEffectParameters.h"
#include "instruments/editors/StudioEditor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

// Refuses an unknown id before any parameter is created.
const std::string& knownEffectId(const std::string& effectId)
{
    if (stockEffectParameters(effectId).empty())
        throw std::invalid_argument("Unknown Quillvane effect.");
    return effectId;
}

} // namespace

// A stereo main input and output, plus an optional stereo sidechain input that starts disabled.
juce::AudioProcessor::BusesProperties StockProcessor::stockBuses()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withInput("Sidechain", juce::AudioChannelSet::stereo(), false)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

StockProcessor::StockProcessor(const std::string& id)
    : OneProgramProcessor(stockBuses())
    , effectId(knownEffectId(id))
{
    // The position of an id in this list becomes its `Effect` value, so this list and the
    // enumerators must stay in the same order. `knownEffectId` has already rejected ids missing
    // here.
    static constexpr std::array<std::string_view, 10> order { "eq",     "compressor", "saturation",
                                                              "delay",  "reverb",     "limiter",
                                                              "chorus", "filter",     "bitcrusher",
                                                              "gate" };
    effect = static_cast<Effect>(std::find(order.begin(), order.end(), effectId) - order.begin());

    const auto add = [this](const StockParameterSpec& spec)
    {
        // Version-1 parameter ids with a continuous linear range (interval 0, skew 1), taken
        // directly from the spec.
        auto parameter = std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID { juce::String(std::string(spec.id)), 1 }, juce::String(std::string(spec.name)),
            juce::NormalisableRange<float>(spec.minimum, spec.maximum, 0.0f, 1.0f), spec.defaultValue);
        // `parameters` keeps a non-owning pointer, in creation order; ownership passes to the
        // `AudioProcessor` through `addParameter`.
        parameters.push_back(parameter.get());
        // AudioPluginInstance hides addParameter to steer hosts of outside plug-ins towards
        // hosted parameters; a built-in processor owns plain float parameters instead.
        static_cast<juce::AudioProcessor&>(*this).addParameter(parameter.release());
    };
    for (const auto& spec : stockEffectParameters(effectId))
        add(spec);
    // `character`'s index equals the number of effect parameters, e.g. 4 for the EQ. The
    // compressor's knee, mix and sidechain HP then occupy 6, 7 and 8.
    characterIndex = static_cast<int>(parameters.size());
    add(stockCharacterParameter());
    if (effect == Effect::compressor)
        for (const auto& spec : compressorLateParameters())
            add(spec);
}

const juce::String StockProcessor::getName() const
{
    return "Quillvane " + juce::String(stockEffectDisplayWord(effectId));
}

void StockProcessor::fillInPluginDescription(juce::PluginDescription& description) const
{
    description.name = getName();
    description.descriptiveName = getName();
    description.pluginFormatName = "Quillvane";
    description.manufacturerName = "Quillvane";
    description.version = "2.0";
    description.fileOrIdentifier = "quillvane.stock." + juce::String(effectId);
    description.uniqueId = juce::String(effectId).hashCode();
    description.isInstrument = false;
    description.numInputChannels = 2;
    description.numOutputChannels = 2;
}

double StockProcessor::getTailLengthSeconds() const
{
    // The reverb and delay report a 10 s tail, the chorus 50 ms, and every other effect none.
    if (effect == Effect::reverb || effect == Effect::delay)
        return 10.0;
    if (effect == Effect::chorus)
        return 0.05;
    return 0.0;
}

// Main input and output must both be stereo. Any other bus arrangement is refused.
bool StockProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    const auto stereo = juce::AudioChannelSet::stereo();
    if (layout.outputBuses.isEmpty() || layout.inputBuses.isEmpty())
        return false;
    if (layout.getMainOutputChannelSet() != stereo || layout.getMainInputChannelSet() != stereo)
        return false;
    // An enabled second input is accepted only for the compressor, and only in stereo; a disabled
    // one (zero channels) is accepted for every effect.
    if (layout.inputBuses.size() >= 2 && layout.inputBuses[1].size() >= 1)
        return effect == Effect::compressor && layout.inputBuses[1] == stereo;
    return true;
}

void StockProcessor::prepareToPlay(double rate, int)
{
    // Rates outside 8 kHz to 192 kHz, or non-finite rates, throw before any state changes.
    if (!std::isfinite(rate) || rate < 8'000.0 || rate > 192'000.0)
        throw std::invalid_argument("Invalid effect sample rate.");

    sampleRate = rate;
    // Only the delay needs a long line: at 48 kHz it gets 576,000 + 128 samples, while the other
    // effects get 2,400 + 128. The limiter's 65-slot lookahead and the chorus's 21 ms maximum fit
    // within the shorter length.
    const double lineSeconds = effect == Effect::delay ? 12.0 : 0.05;
    const auto length = static_cast<std::size_t>(std::ceil(lineSeconds * rate)) + 128;
    for (auto& line : delayLines)
        line.assign(length, 0.0f);
    clearState();

    if (effect == Effect::reverb)
    {
        // In Studio mode the reverb is set fully wet with no dry signal.
        const bool studio = param(characterIndex) > 0.5f;
        juce::Reverb::Parameters settings;
        settings.roomSize = param(0);
        settings.damping = param(1);
        settings.wetLevel = studio ? 1.0f : param(2);
        settings.dryLevel = studio ? 0.0f : 1.0f - param(2);
        settings.width = param(3);
        settings.freezeMode = 0.0f;
        reverb.setParameters(settings);
    }
    reverb.setSampleRate(rate);
    reverb.reset();

    // The limiter outputs samples 64 steps old and Classic saturation outputs the previous input,
    // so they report 64 and 1 samples of latency.
    setLatencySamples(effect == Effect::limiter ? 64 : effect == Effect::saturation ? 1 : 0);
}

// Zeros the lines in place without resizing them, so `processBlock` still sees them as prepared.
void StockProcessor::reset()
{
    for (auto& line : delayLines)
        std::fill(line.begin(), line.end(), 0.0f);
    clearState();
    reverb.reset();
}

void StockProcessor::clearState() noexcept
{
    smoother.restart();
    previousDelaySamples = 0.0;
    currentDelaySamples = 0.0;
    delayFadeRemaining = 0;
    gainReductionDb.exchange(0.0f);
    for (auto& filter : filterSvf)
        filter.clear();
    for (auto& filter : detectorSvf)
        filter.clear();
    for (auto& record : shaper)
        record.clear();
    previousInput = {};
    writePosition = 0;
    compressorEnvelope = 0.0f;
    limiterGain = 1.0f;
    beatPosition = 0.0;
    chorusPhase = 0.0;
    countdown = 0;
    heldSample = {};
    gateGain = 1.0f;
    for (auto& channel : biquads)
        for (auto& section : channel)
            section.clear();
}

StockProcessor::BlockTiming StockProcessor::blockTiming(int samples) noexcept
{
    // Without a play head or host values, tempo falls back to 120 BPM and the start continues from
    // where the previous block predicted.
    BlockTiming timing { 120.0, beatPosition };
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite(*bpm))
                timing.tempo = std::clamp(*bpm, 4.0, 1'000.0);
            if (const auto quarters = position->getPpqPosition();
                quarters.hasValue() && std::isfinite(*quarters))
                timing.start = *quarters;
        }
    }
    // Predicts the next block's start: 512 samples at 120 BPM and 48 kHz advance 512 × 120 /
    // 2,880,000 ≈ 0.0213 quarter notes.
    beatPosition = timing.start + samples * timing.tempo / (60.0 * sampleRate);
    return timing;
}

void StockProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const bool studio = param(characterIndex) > 0.5f;
    const juce::ScopedNoDenormals noDenormals;
    // With fewer than two channels, or before `prepareToPlay` has sized the lines, the block
    // passes through unchanged.
    if (buffer.getNumChannels() < 2 || delayLines[0].empty())
        return;
    if (studio)
        smoother.update(parameters, sampleRate, characterIndex);
    const BlockTiming timing = blockTiming(buffer.getNumSamples());
    const float reduction = studio ? processStudio(buffer, timing) : processClassic(buffer, timing);
    if (effect == Effect::compressor || effect == Effect::limiter)
        mergeGainReduction(reduction);
}

double StockProcessor::onePole(double milliseconds) const noexcept
{
    // The per-sample coefficient for a time constant in milliseconds: 10 ms at 48 kHz gives
    // exp(-1/480) ≈ 0.9979.
    return std::exp(-1.0 / (milliseconds * sampleRate * 0.001));
}

void StockProcessor::mergeGainReduction(float decibels) noexcept
{
    float stored = gainReductionDb.load(std::memory_order_relaxed);
    // Keeps the largest value since the meter last read it. On failure, `compare_exchange_weak`
    // reloads `stored`, and the loop ends once the stored value is at least `decibels` or the swap
    // succeeds.
    while (decibels > stored && !gainReductionDb.compare_exchange_weak(stored, decibels))
    {
    }
}

StockProcessor::DetectorChannels
StockProcessor::compressorDetector(const juce::AudioBuffer<float>& buffer) const noexcept
{
    // The sidechain feeds the detector only when its bus is enabled and the buffer actually
    // carries channels 2 and 3; otherwise the main input drives the detector.
    const bool sidechain =
        getBusCount(true) >= 2 && getChannelCountOfBus(true, 1) >= 1 && buffer.getNumChannels() >= 4;
    if (sidechain)
        return { buffer.getReadPointer(2), buffer.getReadPointer(3) };
    return { buffer.getReadPointer(0), buffer.getReadPointer(1) };
}

std::function<float()> StockProcessor::gainReductionMeter()
{
    if (effect != Effect::compressor && effect != Effect::limiter)
        return {};
    // Each read returns the peak reduction since the previous read and resets it to 0. The lambda
    // captures `this`, so it must not be called after the processor is destroyed.
    return [this] { return gainReductionDb.exchange(0.0f); };
}

juce::AudioProcessorEditor* StockProcessor::createEditor()
{
    return new StudioEditor(*this, effectId, {}, gainReductionMeter());
}

void StockProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    writeProcessorState(effectId, parameters, destination);
}

void StockProcessor::setStateInformation(const void* data, int size)
{
    // Checked before the conversion to `std::size_t`, where a negative size would wrap to a huge
    // length.
    if (size < 0)
        throw std::invalid_argument("Invalid Quillvane preset size.");
    readProcessorState(effectId, parameters, data, static_cast<std::size_t>(size), true);
}

double StockProcessor::delayTimeSeconds(double time, double sync, double division,
                                        double tempo) const noexcept
{
    // With sync on, the length is quarter notes times seconds per quarter, e.g. an eighth at 120
    // BPM is 0.5 × 60 / 120 = 0.25 s; otherwise time is in milliseconds.
    return sync > 0.5 ? divisionNoteLength(division) * 60.0 / tempo : time * 0.001;
}

float StockProcessor::limitSample(float& left, float& right, double ceilingGain,
                                  double releaseCoefficient) noexcept
{
    auto& line0 = delayLines[0];
    auto& line1 = delayLines[1];
    // The limiter uses only slots 0 to 64 of each line as a 65-sample lookahead ring; the new
    // sample goes into the slot the previous call left as oldest.
    const auto w = static_cast<std::size_t>(writePosition % 65);
    line0[w] = left;
    line1[w] = right;
    // Eight independent running maxima let the compiler keep the 130 comparisons in vector
    // registers; the maximum itself is exact, so the order does not matter.
    std::array<float, 8> lanes {};
    for (std::size_t i = 0; i < 64; i += 8)
        for (std::size_t k = 0; k < 8; ++k)
            lanes[k] = std::max(lanes[k], std::max(std::abs(line0[i + k]), std::abs(line1[i + k])));
    // Slot 64 lies outside the eight lanes' range (0 to 63), so it is folded in separately. The
    // peak therefore covers every sample still waiting in the ring, including the one about to be
    // output.
    float peak = std::max(std::abs(line0[64]), std::abs(line1[64]));
    for (const float lane : lanes)
        peak = std::max(peak, lane);
    // Ceiling -1 dB (0.891) with a peak of 1.2 gives a target of about 0.743.
    const double target = peak > ceilingGain ? ceilingGain / peak : 1.0;
    // The gain drops to the target at once but rises back at the release rate. Either way it ends
    // at or below the target, so the output never exceeds the ceiling.
    if (target < limiterGain)
        limiterGain = static_cast<float>(target);
    else
        limiterGain =
            static_cast<float>((1.0 - releaseCoefficient) * target + releaseCoefficient * limiterGain);
    // The slot after the newest is the sample written 64 calls earlier. It is output now and
    // overwritten on the next call.
    const std::size_t oldest = (w + 1) % 65;
    left = limiterGain * line0[oldest];
    right = limiterGain * line1[oldest];
    writePosition = oldest;
    return static_cast<float>(-20.0 * std::log10(std::max(static_cast<double>(limiterGain), 1e-9)));
}

} // namespace quillvane
