/*
 * Renders the instrument on the audio thread. Each block reads parameter targets through the
 * sequence lock, settles the sound mode and applies audition requests. It then walks the samples:
 * it eases every row but row 0 toward its target, dispatches the MIDI events whose sample position
 * has been reached, and mixes each active voice into the stereo buffer with constant-power
 * panning. Drum voices are also summed into per-pad stereo buffers sized in prepare. MIDI channels
 * drive slots 0-15 on voices 0-47, while audition drives slot 16 on voices 48-63.
 */
#include "instruments/SoundLabEngine.h"

#include "instruments/SoundLabRows.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{

namespace row = soundlab_row;

SoundLabEngine::SoundLabEngine()
{
    // Reserving the full count means the addParameter calls that follow never reallocate the
    // vector.
    parameterList.reserve(soundLabParameterCount);
    // Leaves voices and slots idle and sets lastMode to -1, so the first block always passes
    // through changeMode.
    reset();
}

void SoundLabEngine::addParameter(juce::AudioParameterFloat* parameter)
{
    parameterList.push_back(parameter);
}

void SoundLabEngine::prepare(double rate, int maximumBlockSize)
{
    sampleRate = rate;
    // One-pole coefficient for an 8 ms time constant. At 48 kHz it is 1 - exp(-1/384), about
    // 0.0026, so each sample closes that fraction of the gap and a step change is about 63% done
    // after 8 ms.
    smoothing = 1.0 - std::exp(-1.0 / (rate * 0.008));
    // A host block larger than announced still fits, up to 16,384 samples. Any larger block gets a
    // pad count of 0 in process instead of writes past the buffers.
    padBufferCapacity = std::max(minimumPadCapacity, maximumBlockSize);
    for (auto& buffer : padBuffers)
        buffer.resize(static_cast<std::size_t>(padBufferCapacity), 0.0f);
    // A count left from the old buffers could send the host reading past the new ones.
    padSamples = 0;
}

void SoundLabEngine::takeInitialTargets() noexcept
{
    // Bounded by both sizes, so a parameter list shorter than the table leaves the remaining
    // targets as they were.
    for (std::size_t i = 0; i < parameterList.size() && i < soundLabParameterCount; ++i)
        targets[i] = parameterList[i]->get();
}

void SoundLabEngine::reset() noexcept
{
    voices.fill(SoundLabVoice {});
    slots.fill(SoundLabSlot {});
    for (auto& request : auditionRequests)
        request.store(0, std::memory_order_relaxed);
    auditionStates.fill(0);
    lastNote.store(-1, std::memory_order_relaxed);
    noteCounter = 0;
    lfoPhase = 0.0;
    // With initialised false, the next whole read snaps current to the targets instead of easing
    // up from stale values.
    initialised = false;
    // Forces the next block's changeMode to clear the MIDI voices, whatever mode it picks.
    lastMode = -1;
}

const float* SoundLabEngine::padData(int padIndex, int channel) const noexcept
{
    // A pad count of 0 means the last block filled no pad buffers, for example because it was too
    // large or the count was cleared. Callers then get null rather than old samples.
    if (padIndex < 0 || padIndex >= static_cast<int>(soundLabPadCount) || channel < 0 || channel > 1 ||
        padSamples == 0)
        return nullptr;
    // Pad 3's right channel, for example, is buffer 2 * 3 + 1 = 7.
    return padBuffers[static_cast<std::size_t>(2 * padIndex + channel)].data();
}

bool SoundLabEngine::monoMode() const noexcept
{
    // Reads the smoothed value, so a change of the mono switch takes effect once the value crosses
    // halfway.
    return current[row::mono] > 0.5;
}

double SoundLabEngine::noteFrequency(int note, int slotIndex) const noexcept
{
    const double bend = slots[static_cast<std::size_t>(slotIndex)].pitchBend;
    // Equal temperament with note 69 at 440 Hz; fine is in cents and bend in semitones. For
    // example, note 60 with no fine or bend gives 440 * 2^(-9/12), about 261.6 Hz.
    return 440.0 * std::exp2((current[row::fine] / 100.0 + note + bend - 69.0) / 12.0);
}

double SoundLabEngine::pad(const SoundLabVoice& voice, std::size_t key) const noexcept
{
    // Drum voices have pad = note - 36, which is 0-15 because noteOn only accepts notes 36-51 in
    // drum mode.
    return current[row::padRow(static_cast<std::size_t>(voice.pad), key)];
}

void SoundLabEngine::release(SoundLabVoice& voice) noexcept
{
    // Only melodic voices in stages 1-3 move to stage 4, so drum voices and voices already
    // releasing are left alone.
    if (voice.mode == 0 || voice.stage < 1 || voice.stage > 3)
        return;
    // Starting the release from the current level avoids a jump when the release begins before the
    // sustain stage.
    voice.releaseStart = voice.level;
    voice.stage = 4;
    voice.stageSamples = 0;
}

// A fade already running keeps its pace: striking again must not give a choked voice new life.
void SoundLabEngine::startFade(SoundLabVoice& voice) noexcept
{
    // The 1.0 that SoundLabVoice starts with is lowered to 0.999, and min leaves any lower value
    // untouched.
    voice.fade = std::min(voice.fade, 0.999);
}

void SoundLabEngine::takeTargets() noexcept
{
    const std::size_t count = std::min(parameterList.size(), soundLabParameterCount);
    // Copies the values into scratch under the lock. When the read was not whole, the block keeps
    // the previous targets instead of a mix of two patches.
    const bool whole = applyLock.tryRead(
        [&]
        {
            for (std::size_t i = 0; i < count; ++i)
                scratch[i] = parameterList[i]->get();
        });
    if (!whole)
        return;
    targets = scratch;
    // The first whole read after construction or reset jumps straight to the targets, so nothing
    // glides in from zeros.
    if (!initialised)
    {
        current = targets;
        initialised = true;
    }
}

void SoundLabEngine::changeMode(int blockMode) noexcept
{
    // Runs only when the mode differs from the last block's mode.
    if (blockMode == lastMode)
        return;
    // Voices and held keys started in the old mode are dropped at once on every MIDI slot.
    // Audition voices keep playing.
    for (auto& voice : voices)
        if (voice.slot != auditionSlot)
            voice = SoundLabVoice {};
    for (int s = 0; s < auditionSlot; ++s)
        slots[static_cast<std::size_t>(s)].holdStamps.fill(0);
    lastMode = blockMode;
}

void SoundLabEngine::runAudition() noexcept
{
    // Each note has a request word written elsewhere and a state word known to the engine. A
    // change, such as state 3 becoming request 4, releases the old note and then strikes again at
    // velocity 100, while a request of 0 only releases.
    for (int note = 0; note < 128; ++note)
    {
        const auto index = static_cast<std::size_t>(note);
        const std::uint32_t request = auditionRequests[index].load(std::memory_order_relaxed);
        if (request == auditionStates[index])
            continue;
        if (auditionStates[index] != 0)
            noteOff(auditionSlot, note);
        if (request != 0)
            noteOn(auditionSlot, note, 100);
        auditionStates[index] = request;
    }
}

void SoundLabEngine::process(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    // The output is built from silence, so anything the host left in the buffer is discarded.
    buffer.clear();
    const int n = buffer.getNumSamples();
    // A block longer than the pad capacity leaves pad output off for that block rather than
    // writing past the buffers.
    padSamples = n <= padBufferCapacity ? n : 0;
    if (padSamples != 0)
        for (auto& pad : padBuffers)
            std::fill_n(pad.begin(), padSamples, 0.0f);
    // With fewer than two channels the block stays silent, and no targets, audition or MIDI are
    // taken.
    if (buffer.getNumChannels() < 2)
        return;

    takeTargets();
    const bool locked = feedsSeparatePads.load(std::memory_order_relaxed);
    // Driving separate pads forces drum mode. Otherwise the target is rounded and clamped to 0-3,
    // so 1.6 becomes 2.
    const int blockMode = locked ? 0 : static_cast<int>(std::clamp(std::round(targets[row::mode]), 0.0, 3.0));
    changeMode(blockMode);
    modeValue = blockMode;
    // The mode is written directly because it must not be smoothed between whole values.
    current[row::mode] = blockMode;
    // Runs after modeValue is set, so audition note-ons use this block's mode.
    runAudition();

    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    auto event = midi.cbegin();
    const auto end = midi.cend();
    for (int i = 0; i < n; ++i)
    {
        // Row 0, the first row of the parameter table, is left out of smoothing.
        for (std::size_t r = 1; r < soundLabParameterCount; ++r)
            current[r] += (targets[r] - current[r]) * smoothing;

        // Events are handled on the sample they are stamped with, before the voices render that
        // sample.
        for (; event != end && (*event).samplePosition <= i; ++event)
        {
            const auto metadata = *event;
            handleMessage(metadata.data, metadata.numBytes, false);
        }

        lfoPhase += current[row::lfoRate] / sampleRate;
        // Keeps the LFO phase in [0, 1).
        lfoPhase -= std::floor(lfoPhase);
        // The values shared by all melodic voices are worked out once here, before any voice
        // renders.
        updateMelodicShared();

        for (auto& voice : voices)
        {
            if (voice.note == -1)
                continue;
            const bool drum = voice.mode == 0;
            // Melodic pan comes from the note number scaled by width, so each note sits at a fixed
            // place and width 0 centres everything. Drum pan comes from the pad's row.
            const double panValue =
                drum ? pad(voice, row::pad::pan) : std::sin(voice.note * 2.3999632297) * current[row::width];
            const auto& slot = slots[static_cast<std::size_t>(voice.slot)];
            // The slot's CC 10 pan is added on top, and the sum is clamped to the stereo field.
            const double panning = std::clamp(panValue + slot.pan, -1.0, 1.0);
            const double s = drum ? renderDrumVoice(voice) : renderMelodicVoice(voice);
            const double g = slot.volume * s * slot.expression;
            // Constant-power law: panning 0 gives each side about 0.707 g, and panning 1 gives the
            // left 0 and the right g.
            const auto l = static_cast<float>(std::sqrt((1.0 - panning) / 2.0) * g);
            const auto r = static_cast<float>(std::sqrt((1.0 + panning) / 2.0) * g);
            left[i] += l;
            right[i] += r;
            // Pad outputs carry drum voices from MIDI slots, and audition drum voices only while
            // separate-pad feeding is on. The values added are already panned.
            if (drum && padSamples != 0 && (voice.slot != auditionSlot || locked))
            {
                padBuffers[static_cast<std::size_t>(2 * voice.pad)][static_cast<std::size_t>(i)] += l;
                padBuffers[static_cast<std::size_t>(2 * voice.pad + 1)][static_cast<std::size_t>(i)] += r;
            }
        }
    }
}

void SoundLabEngine::handleMidi(const juce::MidiMessage& message, bool audition) noexcept
{
    handleMessage(message.getRawData(), message.getRawDataSize(), audition);
}

void SoundLabEngine::handleMessage(const std::uint8_t* data, int size, bool audition) noexcept
{
    // Drops empty messages, bare data bytes and system messages at 0xF0 and above.
    if (size < 1 || data[0] < 0x80 || data[0] >= 0xF0)
        return;
    const int status = data[0] & 0xF0;
    // Audition messages always go to slot 16, whatever their channel nibble.
    const int slotIndex = audition ? auditionSlot : (data[0] & 0x0F);
    // Missing data bytes read as 0, and present ones are clamped to 7 bits.
    const int first = size > 1 ? std::clamp<int>(data[1], 0, 127) : 0;
    const int second = size > 2 ? std::clamp<int>(data[2], 0, 127) : 0;
    switch (status)
    {
        case 0xB0:
            controller(slotIndex, first, second);
            break;
        case 0xE0:
            // The 14-bit bend is centred at 8192 and divided by 4096, giving -2 to about +2
            // semitones. For example, 16383 gives 8191 / 4096, about 2.0.
            slots[static_cast<std::size_t>(slotIndex)].pitchBend =
                static_cast<float>(((second << 7 | first) - 8192) / 4096.0);
            break;
        case 0x80:
            noteOff(slotIndex, first);
            break;
        case 0x90:
            // A note-on with velocity 0 is treated as a note-off.
            if (second == 0)
                noteOff(slotIndex, first);
            else
                noteOn(slotIndex, first, second);
            break;
        default:
            break;
    }
}

void SoundLabEngine::allOff(int slotIndex, bool sound) noexcept
{
    auto& slot = slots[static_cast<std::size_t>(slotIndex)];
    // Clearing held keys and sustain means no mono voice can fall back to an older key afterwards.
    slot.holdStamps.fill(0);
    slot.sustain = false;
    for (auto& voice : voices)
    {
        if (voice.note == -1 || voice.slot != slotIndex)
            continue;
        // CC 120 silences the slot's voices at once, while CC 123 closes their gates and lets
        // melodic voices release.
        if (sound)
        {
            voice = SoundLabVoice {};
            continue;
        }
        voice.gate = false;
        release(voice);
    }
}

void SoundLabEngine::releaseUnheld(int slotIndex) noexcept
{
    // Releases voices whose key is up but which the sustain pedal kept sounding.
    for (auto& voice : voices)
        if (voice.note != -1 && voice.slot == slotIndex && !voice.gate)
            release(voice);
}

void SoundLabEngine::controller(int slotIndex, int number, int value) noexcept
{
    auto& slot = slots[static_cast<std::size_t>(slotIndex)];
    switch (number)
    {
        case 120:
        case 123:
            allOff(slotIndex, number == 120);
            break;
        case 7:
            slot.volume = static_cast<float>(value / 127.0);
            break;
        case 11:
            slot.expression = static_cast<float>(value / 127.0);
            break;
        case 10:
            // Value 64 is centre and 127 is fully right. Value 0 gives -64/63, which is clamped to
            // -1.
            slot.pan = static_cast<float>(std::clamp((value - 64) / 63.0, -1.0, 1.0));
            break;
        case 64:
            slot.sustain = value >= 64;
            if (!slot.sustain)
                releaseUnheld(slotIndex);
            break;
        case 121:
            // Resets bend, expression and sustain but leaves volume and pan, then releases notes
            // the pedal was holding.
            slot.pitchBend = 0.0f;
            slot.expression = 1.0f;
            slot.sustain = false;
            releaseUnheld(slotIndex);
            break;
        default:
            break;
    }
}

void SoundLabEngine::noteOff(int slotIndex, int note) noexcept
{
    auto& slot = slots[static_cast<std::size_t>(slotIndex)];
    // Clearing this key first means the scan finds the newest key still held, which is the one
    // with the highest stamp.
    slot.holdStamps[static_cast<std::size_t>(note)] = 0;
    int heldNote = -1;
    std::uint64_t newest = 0;
    for (int k = 0; k < 128; ++k)
    {
        if (slot.holdStamps[static_cast<std::size_t>(k)] > newest)
        {
            newest = slot.holdStamps[static_cast<std::size_t>(k)];
            heldNote = k;
        }
    }
    for (auto& voice : voices)
    {
        if (voice.note != note || voice.slot != slotIndex || !voice.gate)
            continue;
        // A mono melodic voice whose key is released while another key is still held moves back to
        // that key and its velocity, with the gate left open.
        if (voice.mode != 0 && monoMode() && heldNote != -1)
        {
            voice.note = heldNote;
            voice.velocity = slot.velocities[static_cast<std::size_t>(heldNote)];
            continue;
        }
        voice.gate = false;
        if (voice.mode != 0)
        {
            // With sustain down the voice keeps sounding until CC 64 falls below 64 or CC 121
            // calls releaseUnheld.
            if (!slot.sustain)
                release(voice);
        }
        else if (slotIndex == auditionSlot)
        {
            startFade(voice);
        }
    }
}

void SoundLabEngine::noteOn(int slotIndex, int note, int velocity) noexcept
{
    const int mode = std::clamp(modeValue, 0, 3);
    // In drum mode only notes 36-51 strike, one per pad.
    if (mode == 0 && (note < 36 || note > 51))
        return;
    auto& slot = slots[static_cast<std::size_t>(slotIndex)];
    lastNote.exchange(note, std::memory_order_relaxed);
    ++noteCounter;
    // Stamps are a running count, so a higher stamp means a more recent note-on for both held-key
    // tracking and voice stealing.
    slot.holdStamps[static_cast<std::size_t>(note)] = noteCounter;
    slot.velocities[static_cast<std::size_t>(note)] = static_cast<float>(velocity / 127.0);

    const bool mono = mode != 0 && monoMode();
    // Audition takes voices 48-63 and MIDI slots take voices 0-47, so neither can steal from the
    // other.
    const int first = slotIndex == auditionSlot ? midiVoiceCount : 0;
    const int last = slotIndex == auditionSlot ? voiceCount : midiVoiceCount;
    SoundLabVoice* chosen = nullptr;
    // In mono mode the slot's first sounding voice in its range is reused.
    if (mono)
        for (int v = first; v < last && chosen == nullptr; ++v)
            if (voices[static_cast<std::size_t>(v)].note != -1 &&
                voices[static_cast<std::size_t>(v)].slot == slotIndex)
                chosen = &voices[static_cast<std::size_t>(v)];
    for (int v = first; v < last && chosen == nullptr; ++v)
        if (voices[static_cast<std::size_t>(v)].note == -1)
            chosen = &voices[static_cast<std::size_t>(v)];
    // With no free voice, the voice with the lowest stamp is stolen.
    if (chosen == nullptr)
    {
        chosen = &voices[static_cast<std::size_t>(first)];
        for (int v = first + 1; v < last; ++v)
            if (voices[static_cast<std::size_t>(v)].stamp < chosen->stamp)
                chosen = &voices[static_cast<std::size_t>(v)];
    }
    SoundLabVoice& voice = *chosen;
    const double velocityValue = slot.velocities[static_cast<std::size_t>(note)];

    // Legato: a gated mono voice of the same slot and mode only takes the new note, velocity and
    // stamp. Its envelope and frequency carry on without restarting.
    if (mono && voice.note != -1 && voice.gate && voice.slot == slotIndex && voice.mode == mode)
    {
        voice.note = note;
        voice.velocity = velocityValue;
        voice.stamp = noteCounter;
        return;
    }

    const double target = noteFrequency(note, slotIndex);
    voice = SoundLabVoice {};
    voice.note = note;
    voice.slot = slotIndex;
    voice.pad = note - 36;
    voice.mode = mode;
    voice.gate = true;
    voice.stamp = noteCounter;
    voice.velocity = velocityValue;
    // With glide above 0.001 and an earlier note on the slot, a fresh mono voice starts at that
    // note's frequency. lastFrequency always moves to the new target.
    voice.frequency =
        mono && current[row::glide] > 0.001 && slot.lastFrequency > 0.0 ? slot.lastFrequency : target;
    slot.lastFrequency = target;
    voice.stage = 1;
    voice.stageSamples = 0;
    ++slot.noteOnCount;
    const auto seedBits = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(seed.load(std::memory_order_relaxed)) & 0xFFFFFFFFu);
    // Mixes the note with the slot's note-on count, so repeated hits of one pad start from
    // different noise. The state is kept nonzero.
    std::uint32_t noise =
        static_cast<std::uint32_t>(note) * 101u - static_cast<std::uint32_t>(slot.noteOnCount) * 0x61C8864Fu;
    noise ^= seedBits;
    voice.noiseState = noise == 0 ? 1u : noise;

    if (mode != 0)
        return;
    const auto choke = static_cast<int>(pad(voice, row::pad::choke));
    // Choke group 0 means the pad chokes nothing.
    if (choke == 0)
        return;
    // Every other sounding drum voice of the same slot in the same choke group starts fading.
    for (auto& other : voices)
    {
        if (&other == &voice || other.note == -1 || other.mode != 0 || other.slot != slotIndex)
            continue;
        if (static_cast<int>(pad(other, row::pad::choke)) == choke)
            startFade(other);
    }
}

} // namespace quillvane
