// The voice pool, MIDI handling and stereo mix that both sound engines of the built-in
// instruments share. Audio thread: no locks, no allocation, no I/O.

#include "instruments/BuiltinInstrumentParameters.h"
#include "instruments/BuiltinInstrumentProcessor.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{
namespace
{

// Standard MIDI controller numbers handled by controller(); every other controller number is
// ignored.
constexpr int controllerVolume = 7;
constexpr int controllerPan = 10;
constexpr int controllerExpression = 11;
constexpr int controllerSustain = 64;
constexpr int controllerAllSoundOff = 120;
constexpr int controllerResetAll = 121;
constexpr int controllerAllNotesOff = 123;

} // namespace

bool BuiltinInstrumentProcessor::MidiCursor::applyUpTo(int sample,
                                                       BuiltinInstrumentProcessor& processor) noexcept
{
    bool applied = false;
    while (position != end)
    {
        const auto message = *position;
        // The first message later than `sample` stops the walk and stays next for the following
        // call. A message at exactly `sample` is applied now.
        if (message.samplePosition > sample)
            break;
        processor.handleMidiMessage(message.data, message.numBytes);
        applied = true;
        ++position;
    }
    return applied;
}

void BuiltinInstrumentProcessor::handleMidiMessage(const juce::uint8* data, int size) noexcept
{
    // Every message acted on has three bytes; shorter ones (program changes, channel
    // pressure, system messages) are ignored like the other kinds.
    if (data == nullptr || size < 3)
        return;
    // The high nibble is the message kind and the low nibble the channel, 0-15, where MIDI channel
    // 16 is 15. Masking the data bytes keeps note and key indices inside the 128-entry tables.
    const int status = data[0] & 0xF0;
    const int channelIndex = data[0] & 0x0F;
    const int first = data[1] & 0x7F;
    const int second = data[2] & 0x7F;
    switch (status)
    {
        case 0x80:
            noteOff(channelIndex, first);
            break;
        case 0x90:
            // A note-on with velocity 0 is treated as a note-off.
            if (second == 0)
                noteOff(channelIndex, first);
            else
                noteOn(channelIndex, first, second);
            break;
        case 0xB0:
            controller(channelIndex, first, second);
            break;
        case 0xE0:
            // The 14-bit bend has its centre at 8192, and 49152 = 12 × 4096, giving about ±2
            // semitones. For example, 16383 gives 2^(8191/49152) ≈ 1.122 and 0 gives 2^(-1/6) ≈
            // 0.891.
            channels[static_cast<std::size_t>(channelIndex)].bendRatio =
                static_cast<float>(std::exp2((((second << 7) | first) - 8192) / 49152.0));
            break;
        default:
            break; // aftertouch, channel pressure, program changes and system messages
    }
}

bool BuiltinInstrumentProcessor::monoMode() const noexcept
{
    return instrument == Instrument::polySynth && paramValues[poly_param::mono] > 0.5f;
}

void BuiltinInstrumentProcessor::noteOn(int channelIndex, int note, int velocityValue) noexcept
{
    const bool drums = instrument == Instrument::drumSynth;
    // The Drum Synth answers only notes 36-51, one per pad.
    if (drums && (note < drum_param::firstNote || note >= drum_param::firstNote + drum_param::pads))
        return;

    const auto ch = static_cast<std::size_t>(channelIndex);
    auto& channelState = channels[ch];
    const float velocity = static_cast<float>(velocityValue) / 127.0f;
    // A held key's order equals the startOrder the new voice is about to get, so it is never 0. A
    // 0 marks the key as up for the mono handover in noteOff.
    noteOrder[ch][static_cast<std::size_t>(note)] = noteCounter + 1;
    // Kept so that noteOff can give a voice the velocity of the key it hands over to.
    noteVelocity[ch][static_cast<std::size_t>(note)] = velocity;

    const bool studio = studioSelected();
    const bool mono = monoMode();

    // Mono: the channel's first sounding voice carries on; any others are let go.
    BuiltinVoice* chosen = nullptr;
    if (mono)
    {
        // Pool order decides which voice continues; any other sounding voices on the channel are
        // released with their fades.
        for (auto& candidate : voices)
        {
            if (candidate.stage == 0 || candidate.channel != channelIndex)
                continue;
            if (chosen == nullptr)
                chosen = &candidate;
            else
                releaseVoice(candidate);
        }
    }
    if (chosen == nullptr)
    {
        // Channel 16 has voices 48-63 to itself, so a kit there never takes the others' voices.
        const std::size_t first = channelIndex == 15 ? 48 : 0;
        const std::size_t last = channelIndex == 15 ? 64 : 48;
        // The first free voice in the range wins. When none is free, the loop below steals the
        // voice with the smallest startOrder, the oldest started.
        for (std::size_t i = first; i < last && chosen == nullptr; ++i)
            if (voices[i].stage == 0)
                chosen = &voices[i];
        if (chosen == nullptr)
        {
            chosen = &voices[first];
            for (std::size_t i = first + 1; i < last; ++i)
                if (voices[i].startOrder < chosen->startOrder)
                    chosen = &voices[i];
        }
    }

    // Equal temperament from A4: note 69 gives 440 Hz and note 81 gives 880 Hz. Only the Studio
    // engine folds the channel's bend in here.
    const double target =
        440.0 * std::exp2((note - 69) / 12.0) * (studio ? static_cast<double>(channelState.bendRatio) : 1.0);
    const bool active = chosen->stage != 0;
    // The glide source is a reused voice's own frequency. For a fresh voice it is the channel's
    // last target in Studio, or the processor-wide last frequency in Classic.
    const double start = active ? chosen->frequency : studio ? channelState.lastTarget : lastFrequency;
    // Classic treats any mono reuse as legato. Studio also needs the voice to be out of release
    // (stage 4) and its key held or sustain on.
    const bool legato =
        mono && active && (!studio || (chosen->stage != 4 && (chosen->keyDown || channelState.sustain)));

    // Copied before the reset below, because the legato and declick branches read the old values.
    const BuiltinVoice previous = *chosen;
    BuiltinVoice& voice = *chosen;
    // Every field not set below returns to its default.
    voice = BuiltinVoice {};
    voice.note = note;
    voice.channel = channelIndex;
    voice.pad = note - drum_param::firstNote;
    voice.velocity = velocity;
    voice.keyDown = true;
    voice.stage = 1;
    // After the increment, noteCounter equals the order stored for this key above.
    voice.startOrder = ++noteCounter;

    // Gliding needs mono mode, a glide time above 1 ms and a known start; without all three the
    // voice starts at target.
    const bool glides = mono && paramValues[poly_param::glide] > 0.001f && start > 0.0;
    voice.frequency = glides ? start : target;
    lastFrequency = voice.frequency;
    channelState.lastTarget = target;

    voice.ampStage = 1;
    voice.modStage = 1;
    ++channelState.noteCount;
    // The seed varies with the note and the channel's running note count, so repeated hits differ
    // while the same MIDI always yields the same seeds.
    voice.noiseSeed =
        (static_cast<std::uint32_t>(note) * 101u - channelState.noteCount * 0x61C8864Fu) ^ 0x513A920Du;
    if (voice.noiseSeed == 0)
        voice.noiseSeed = 1;

    if (legato)
    {
        // The note moves on from where the old one was: envelopes, filter and phases carry on.
        voice.ampStage = previous.ampStage;
        voice.ampSamples = previous.ampSamples;
        voice.ampLevel = previous.ampLevel;
        voice.ampReleaseLevel = previous.ampReleaseLevel;
        voice.modStage = previous.modStage;
        voice.modSamples = previous.modSamples;
        voice.modLevel = previous.modLevel;
        voice.modReleaseLevel = previous.modReleaseLevel;
        voice.svfS1 = previous.svfS1;
        voice.svfS2 = previous.svfS2;
        voice.svfG = previous.svfG;
        voice.svfK = previous.svfK;
        voice.svfA1 = previous.svfA1;
        voice.phase = previous.phase;
        voice.phase2 = previous.phase2;
        voice.subPhase = previous.subPhase;
        voice.level = previous.level;
    }
    else if (active)
    {
        // The Studio engine fades the stolen output out instead of jumping.
        voice.declickFrom = previous.lastOutput;
        // The declick lasts 2 ms: 96 samples at 48 kHz, with a minimum of 1.
        voice.declickRemaining = std::max(1, static_cast<int>(0.002 * sampleRate));
    }

    if (drums)
    {
        // The pad's choke parameter is truncated to a group number; group 0 chokes nothing.
        const int group = static_cast<int>(
            paramValues[static_cast<std::size_t>(voice.pad * drum_param::perPad + drum_param::choke)]);
        if (group == 0)
            return;
        for (auto& other : voices)
        {
            // Only sounding drum voices on the same channel with a valid pad are candidates, and
            // the new voice itself is skipped.
            if (&other == &voice || other.stage == 0 || other.channel != channelIndex || other.pad < 0 ||
                other.pad >= drum_param::pads)
                continue;
            const int otherGroup = static_cast<int>(
                paramValues[static_cast<std::size_t>(other.pad * drum_param::perPad + drum_param::choke)]);
            if (otherGroup != group)
                continue;
            // Choked voices take the fast 4 ms fade instead of their normal decay, and their
            // Studio envelopes enter release.
            other.stage = 4;
            other.fadeStep = chokeFadeStep(other.level);
            releaseStudioEnvelopes(other);
        }
    }
}

void BuiltinInstrumentProcessor::noteOff(int channelIndex, int note) noexcept
{
    // Drum voices ignore note-off and end through their own decay or a choke.
    if (instrument == Instrument::drumSynth)
        return;
    const auto ch = static_cast<std::size_t>(channelIndex);
    noteOrder[ch][static_cast<std::size_t>(note)] = 0;

    if (studioSelected() && monoMode())
    {
        // The most recently pressed key still held takes the voice over (the first of equals).
        int held = -1;
        std::uint64_t latest = 0;
        // Strict > keeps the lowest key among equal orders. When every order is zero, held stays
        // -1 and the code falls through to a normal release.
        for (int key = 0; key < 128; ++key)
        {
            if (noteOrder[ch][static_cast<std::size_t>(key)] > latest)
            {
                latest = noteOrder[ch][static_cast<std::size_t>(key)];
                held = key;
            }
        }
        if (held >= 0)
        {
            for (auto& voice : voices)
            {
                // The sounding voice carries on under the held key's note and velocity. Its
                // envelopes are not restarted and it is not released.
                if (voice.stage != 0 && voice.channel == channelIndex && voice.note == note && voice.keyDown)
                {
                    voice.note = held;
                    voice.velocity = noteVelocity[ch][static_cast<std::size_t>(held)];
                }
            }
            return;
        }
    }

    for (auto& voice : voices)
    {
        if (voice.stage == 0 || voice.channel != channelIndex || voice.note != note || !voice.keyDown)
            continue;
        // Under sustain the key is only marked up; releaseVoicesWithKeyUp lets the voice go when
        // the pedal lifts.
        voice.keyDown = false;
        if (!channels[ch].sustain)
            releaseVoice(voice);
    }
}

void BuiltinInstrumentProcessor::controller(int channelIndex, int number, int value) noexcept
{
    const auto ch = static_cast<std::size_t>(channelIndex);
    auto& channelState = channels[ch];
    switch (number)
    {
        case controllerAllSoundOff:
            // All sound off silences at once: voices return to their default state with no fade,
            // held keys are forgotten and the pedal is cleared.
            noteOrder[ch].fill(0);
            for (auto& voice : voices)
                if (voice.stage != 0 && voice.channel == channelIndex)
                    voice = BuiltinVoice {};
            channelState.sustain = false;
            break;
        case controllerSustain:
            // Values 64-127 hold the pedal. Lifting it releases every sounding voice whose key is
            // already up.
            channelState.sustain = value >= 64;
            if (value < 64)
                releaseVoicesWithKeyUp(channelIndex);
            break;
        case controllerVolume:
            channelState.volume = static_cast<float>(value) / 127.0f;
            break;
        case controllerExpression:
            channelState.expression = static_cast<float>(value) / 127.0f;
            break;
        case controllerPan:
            // Centre 64 gives 0 and 127 gives 1, while 0 gives -64/63, which is clamped to -1.
            channelState.pan = std::clamp(static_cast<float>(value - 64) / 63.0f, -1.0f, 1.0f);
            break;
        case controllerResetAll:
            // Reset all controllers leaves volume and pan as they were.
            channelState.expression = 1.0f;
            channelState.bendRatio = 1.0f;
            channelState.sustain = false;
            releaseVoicesWithKeyUp(channelIndex);
            break;
        case controllerAllNotesOff:
            // Unlike all sound off, all notes off releases voices with their fades, ignoring the
            // pedal.
            noteOrder[ch].fill(0);
            channelState.sustain = false;
            for (auto& voice : voices)
            {
                if (voice.stage == 0 || voice.channel != channelIndex)
                    continue;
                voice.keyDown = false;
                releaseVoice(voice);
            }
            break;
        default:
            break;
    }
}

void BuiltinInstrumentProcessor::releaseVoicesWithKeyUp(int channelIndex) noexcept
{
    for (auto& voice : voices)
        if (voice.stage != 0 && voice.channel == channelIndex && !voice.keyDown)
            releaseVoice(voice);
}

void BuiltinInstrumentProcessor::releaseVoice(BuiltinVoice& voice) noexcept
{
    // Idle or already releasing voices are left alone, so a second release never restarts a fade.
    if (voice.stage == 0 || voice.stage == 4)
        return;
    releaseStudioEnvelopes(voice);
    voice.stage = 4;
    if (instrument == Instrument::drumSynth)
    {
        // The Drum Synth has no release time; its parameter at the synths' release position is
        // a pad's tune. A released drum fades like a choked one.
        voice.fadeStep = chokeFadeStep(voice.level);
        return;
    }
    const float release =
        paramValues[instrument == Instrument::polySynth ? poly_param::release : fm_param::release];
    // A linear fade from the current level over the release time. For example, level 0.8 with a
    // 0.3 s release at 48 kHz spans 14,400 samples, a step of ≈ 5.6e-5. The divisor is at least
    // one sample.
    voice.fadeStep = voice.level / std::max(release * static_cast<float>(sampleRate), 1.0f);
}

float BuiltinInstrumentProcessor::chokeFadeStep(float level) const noexcept
{
    // Fades to zero in 4 ms: level 1 at 48 kHz spans 192 samples, a step of ≈ 0.0052. The 0.001
    // floor ends even a quiet voice within 1000 samples.
    return std::max(level / static_cast<float>(0.004 * sampleRate), 0.001f);
}

void BuiltinInstrumentProcessor::releaseStudioEnvelopes(BuiltinVoice& voice) noexcept
{
    // Each envelope enters release from its current level with its sample count restarted;
    // envelopes that are idle or already releasing stay as they are.
    if (voice.ampStage != 0 && voice.ampStage != 4)
    {
        voice.ampStage = 4;
        voice.ampReleaseLevel = voice.ampLevel;
        voice.ampSamples = 0;
    }
    if (voice.modStage != 0 && voice.modStage != 4)
    {
        voice.modStage = 4;
        voice.modReleaseLevel = voice.modLevel;
        voice.modSamples = 0;
    }
}

void BuiltinInstrumentProcessor::beginPadBlock(int samples) noexcept
{
    // While padSampleCount is 0, mixVoice writes no pad samples and padOutput returns nullptr.
    if (instrument != Instrument::drumSynth || samples > padCapacity)
    {
        padSampleCount = 0;
        return;
    }
    padSampleCount = samples;
    // Only the block's first `samples` entries are cleared, since mixVoice adds into them.
    for (auto& pad : padBuffers)
        std::fill_n(pad.begin(), samples, 0.0f);
}

void BuiltinInstrumentProcessor::mixVoice(BuiltinVoice& voice, double s, double spread, int channelIndex,
                                          int pad, int sample, double& left, double& right,
                                          bool feedsPads) noexcept
{
    const auto& channelState = channels[static_cast<std::size_t>(channelIndex)];
    // Channel expression and volume scale the voice before panning.
    s *= static_cast<double>(channelState.expression) * static_cast<double>(channelState.volume);
    const double p = std::clamp(spread + static_cast<double>(channelState.pan), -1.0, 1.0);
    // A voice keeps its place in the field, so its gains are reused while it does.
    const double toLeft = s * voice.panLeft.of(p, [](double u) { return std::sqrt((1.0 - u) / 2.0); });
    const double toRight = s * voice.panRight.of(p, [](double u) { return std::sqrt((1.0 + u) / 2.0); });
    left += toLeft;
    right += toRight;
    // A pad buffer receives the panned signal only for a valid pad. Voices on channel 16 feed it
    // only while feedsPads is set.
    if (padSampleCount != 0 && pad >= 0 && pad < drum_param::pads && (channelIndex != 15 || feedsPads))
    {
        const auto index = static_cast<std::size_t>(2 * pad);
        padBuffers[index][static_cast<std::size_t>(sample)] += static_cast<float>(toLeft);
        padBuffers[index + 1][static_cast<std::size_t>(sample)] += static_cast<float>(toRight);
    }
}

float BuiltinInstrumentProcessor::nextNoise() noexcept
{
    // A 32-bit xorshift with shifts 13, 17 and 5. Starting from the non-zero seed, the state never
    // becomes 0.
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    // Scales the unsigned state by 2^-31 and subtracts 1, giving values in [-1, 1).
    return static_cast<float>(noiseState * 0x1.0p-31 - 1.0);
}

void BuiltinInstrumentProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Denormals are flushed for the whole block, so fading filters and envelopes stay fast near
    // zero.
    const juce::ScopedNoDenormals noDenormals;
    // Pad buffers are sized and cleared before either engine mixes into them.
    beginPadBlock(buffer.getNumSamples());
    // Reads the parameter object itself rather than paramValues, using the same 0.5 threshold as
    // studioSelected.
    if (parameters[static_cast<std::size_t>(characterIndex)]->get() > 0.5f)
        renderStudioBlock(buffer, midi);
    else
        renderClassicBlock(buffer, midi);
}

} // namespace quillvane
