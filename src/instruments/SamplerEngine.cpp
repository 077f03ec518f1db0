/*
 * Builds and drives the realtime sampler player. Construction copies the sampler, makes every zone
 * resident and precomputes, in a SamplerEngineState, one play zone per zone plus a table from key
 * to pad. The public calls forward to the event functions only while that state exists. render
 * mixes each voice into the main buffers or its zone's destination, with gain and equal-power pan.
 */
#include "instruments/SamplerEngine.h"

#include "instruments/SamplerBuilders.h"
#include "instruments/SamplerEngineEvents.h"
#include "instruments/SamplerEngineState.h"
#include "instruments/SamplerRules.h"
#include "instruments/SamplerVoiceRender.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quillvane
{
namespace
{

// Flattens a zone into the sample pointer, channel count and frame range that a voice reads, and
// keeps a pointer back to the zone for gain and pan; a zone without a source gets only that
// pointer.
SamplerPlayZone playZone(const SamplerZone& zone)
{
    SamplerPlayZone play;
    play.settings = &zone;
    if (zone.source == nullptr)
        return play;
    const AudioAsset& source = *zone.source;
    // makeResidentZone leaves only resident sources, which hold their audio in exactly one vector.
    if (!source.floatSamples.empty())
        play.floatSamples = source.floatSamples.data();
    else
        play.samples = source.samples.data();
    play.channels = source.channels;
    play.sourceRate = static_cast<double>(source.sampleRate);
    play.start = zone.start;
    play.end = zoneEndFrame(zone);
    play.loop = zone.loop;
    play.loopStart = zone.loopStart;
    play.loopEnd = zone.loopEnd;
    play.reverse = zone.reverse;
    play.separateOutput = !zone.output.empty();
    return play;
}

std::unique_ptr<SamplerEngineState> buildState(const SamplerState& sampler, double outputRate)
{
    validateSampler(sampler);
    // The rate is checked before any zone is made resident, so a bad rate charges nothing to the
    // resident budget.
    if (!std::isfinite(outputRate) || outputRate < 8'000.0 || outputRate > 192'000.0)
        throw std::invalid_argument("Sampler output rate must be8–192kHz.");

    auto state = std::make_unique<SamplerEngineState>();
    state->sampler = sampler;
    state->outputRate = outputRate;
    // The zones of the copy are replaced, and the caller's sampler is only read.
    state->sampler.zone = makeResidentZone(sampler.zone);
    for (auto& pad : state->sampler.pads)
        pad.zone = makeResidentZone(pad.zone);

    // The copy is complete and never changes again, so pointers into it stay valid.
    state->zones[0] = playZone(state->sampler.zone);
    // -1 marks a key with no pad; slot 0 holds the melodic zone, so pad i uses slot i + 1.
    state->padOfKey.fill(-1);
    for (std::size_t i = 0; i < state->sampler.pads.size(); ++i)
    {
        const auto& pad = state->sampler.pads[i];
        state->zones[i + 1] = playZone(pad.zone);
        auto& slot = state->padOfKey[static_cast<std::size_t>(pad.note)];
        // When two pads share a note, the first one keeps the key.
        if (slot < 0)
            slot = static_cast<std::int8_t>(i + 1);
    }
    return state;
}

const SamplerDestination* findDestination(const SamplerDestination* destinations, int count, int key) noexcept
{
    // Only the first maxDestinations entries are searched, whatever count says.
    const int searched = std::min(count, SamplerEngine::maxDestinations);
    for (int i = 0; i < searched; ++i)
    {
        const auto& destination = destinations[i];
        if (destination.key == key && destination.left != nullptr && destination.right != nullptr)
            return &destination;
    }
    return nullptr;
}

} // namespace

SamplerEngine::SamplerEngine() noexcept = default;

// buildState throws before the member is set, so a failed construction leaves no state behind.
SamplerEngine::SamplerEngine(const SamplerState& sampler, double outputRate)
    : state(buildState(sampler, outputRate))
{
}

SamplerEngine::~SamplerEngine() = default;
SamplerEngine::SamplerEngine(SamplerEngine&&) noexcept = default;
SamplerEngine& SamplerEngine::operator=(SamplerEngine&&) noexcept = default;

void SamplerEngine::noteOn(int key, int velocity, int tag) noexcept
{
    if (state != nullptr)
        samplerNoteOn(*state, key, velocity, tag);
}

void SamplerEngine::noteOff(int key, int tag) noexcept
{
    if (state != nullptr)
        samplerNoteOff(*state, key, tag, false);
}

void SamplerEngine::noteOffExact(int key, int tag) noexcept
{
    if (state != nullptr)
        samplerNoteOff(*state, key, tag, true);
}

void SamplerEngine::markKeyHeld(int key, int tag) noexcept
{
    if (state != nullptr)
        samplerMarkKeyHeld(*state, key, tag);
}

void SamplerEngine::controller(int number, int value) noexcept
{
    if (state != nullptr)
        samplerController(*state, number, value);
}

void SamplerEngine::setPitchBend(float semitones) noexcept
{
    if (state != nullptr)
        samplerSetPitchBend(*state, semitones);
}

void SamplerEngine::allSoundOff() noexcept
{
    if (state != nullptr)
        samplerAllSoundOff(*state);
}

void SamplerEngine::reset() noexcept
{
    if (state == nullptr)
        return;
    // Voices stop first, then bend, volume and expression go back to neutral.
    samplerAllSoundOff(*state);
    state->bendSemitones = 0.0f;
    state->volume = 1.0f;
    state->expression = 1.0f;
}

// Audio thread: no locks, no allocation, no I/O.
void SamplerEngine::render(float* left, float* right, int frames, const SamplerDestination* destinations,
                           int destinationCount) noexcept
{
    if (state == nullptr || left == nullptr || right == nullptr || frames <= 0)
        return;
    const bool melodic = state->sampler.type == 0;
    for (auto& voice : state->voices)
    {
        if (voice.zone == nullptr)
            continue;
        float* voiceLeft = left;
        float* voiceRight = right;
        // A zone with a separate output but no usable destination plays into the main buffers.
        if (voice.zone->separateOutput && destinations != nullptr)
            if (const auto* destination =
                    findDestination(destinations, destinationCount, melodic ? 128 : voice.key))
            {
                voiceLeft = destination->left;
                voiceRight = destination->right;
            }

        const SamplerZone& zone = *voice.zone->settings;
        // For example, velocity 0.5, zone gain 1, volume 1 and expression 0.8 give a gain of 0.4.
        const float gain = voice.velocity * zone.gain * state->volume * state->expression;
        // Equal-power pan: pan -1 gives angle 0 (left only), pan 0 gives pi/4 (cos and sin both
        // about 0.707), and pan 1 gives pi/2 (right only).
        const float angle = (zone.pan + 1.0f) * std::numbers::pi_v<float> / 4.0f;
        renderSamplerVoice(voice, state->outputRate, voiceLeft, voiceRight, gain * std::cos(angle),
                           gain * std::sin(angle), frames);
    }
}

} // namespace quillvane
