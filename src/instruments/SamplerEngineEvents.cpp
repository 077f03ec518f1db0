// Audio thread: no locks, no allocation, no I/O.

#include "instruments/SamplerEngineEvents.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{
namespace
{

// A choked voice fades over this many seconds whatever its zone's release; at an output rate of
// 48,000 that is 144 samples.
constexpr double chokeFadeSeconds = 0.003;

bool isMonoMelodic(const SamplerEngineState& state) noexcept
{
    // Only a melodic sampler (type 0) with mono set remembers keys and reuses one sounding voice.
    return state.sampler.type == 0 && state.sampler.mono;
}

bool sameClass(int a, int b) noexcept
{
    // Audition tags and other tags form two classes; choke, mono reuse and retrigger act only
    // within a class.
    return isAuditionTag(a) == isAuditionTag(b);
}

bool tagMatches(int voiceTag, int tag) noexcept
{
    // A tag of -1 matches every voice tag.
    return tag == -1 || voiceTag == tag;
}

// The remembered keys and voice slots that serve notes of `tag`'s class.
struct Range
{
    int first;
    int last; // inclusive
};

Range keyRange(int tag) noexcept
{
    // Audition notes remember keys in entries 128–143 and other notes in 0–127, so neither class
    // can evict the other's keys.
    return isAuditionTag(tag) ? Range { SamplerEngineState::normalKeys, SamplerEngineState::totalKeys - 1 }
                              : Range { 0, SamplerEngineState::normalKeys - 1 };
}

Range slotRange(const SamplerEngineState& state, int tag) noexcept
{
    // Normal notes use only the first `voices` slots, and audition notes always use slots 64–79.
    return isAuditionTag(tag)
               ? Range { SamplerEngineState::normalVoices, SamplerEngineState::totalVoices - 1 }
               : Range { 0, state.sampler.voices - 1 };
}

void startRelease(SamplerVoice& voice, double lengthSamples) noexcept
{
    voice.releasing = true;
    voice.releaseLevel = voice.level;
    voice.releaseAge = 0;
    // The 1-sample floor keeps the renderer's division by releaseLength defined, so a zero release
    // still lasts one sample.
    voice.releaseLength = std::max(lengthSamples, 1.0);
}

void release(const SamplerEngineState& state, SamplerVoice& voice) noexcept
{
    // Release is in seconds; for example, 0.25 at 48,000 Hz gives a 12,000-sample fade from the
    // current level.
    startRelease(voice, static_cast<double>(voice.zone->settings->release) * state.outputRate);
}

void eraseKey(HeldKey& held) noexcept
{
    // The default value has counter 0, which marks the entry as never used.
    held = HeldKey {};
}

void rememberKey(SamplerEngineState& state, int key, int velocity, int tag) noexcept
{
    // The entry is chosen in this order: the one already holding this key and tag, else the first
    // inactive one, else the one with the smallest counter, which is the key remembered longest
    // ago.
    const auto [first, last] = keyRange(tag);
    HeldKey* chosen = nullptr;
    for (int i = first; i <= last && chosen == nullptr; ++i)
    {
        auto& held = state.heldKeys[static_cast<std::size_t>(i)];
        if (held.counter != 0 && held.key == key && held.tag == tag)
            chosen = &held;
    }
    for (int i = first; i <= last && chosen == nullptr; ++i)
    {
        auto& held = state.heldKeys[static_cast<std::size_t>(i)];
        if (!held.active)
            chosen = &held;
    }
    if (chosen == nullptr)
    {
        chosen = &state.heldKeys[static_cast<std::size_t>(first)];
        for (int i = first + 1; i <= last; ++i)
        {
            auto& held = state.heldKeys[static_cast<std::size_t>(i)];
            if (held.counter < chosen->counter)
                chosen = &held;
        }
    }
    *chosen = HeldKey { key, velocity, tag, ++state.startCounter, true };
}

// The newest active remembered key of `tag`'s class, or null.
const HeldKey* newestHeldKey(const SamplerEngineState& state, int tag) noexcept
{
    // Counters come from startCounter, so the largest counter among active entries is the key
    // pressed most recently.
    const auto [first, last] = keyRange(tag);
    const HeldKey* newest = nullptr;
    for (int i = first; i <= last; ++i)
    {
        const auto& held = state.heldKeys[static_cast<std::size_t>(i)];
        if (held.active && (newest == nullptr || held.counter > newest->counter))
            newest = &held;
    }
    return newest;
}

void chokeGroup(SamplerEngineState& state, int group, int tag) noexcept
{
    // Voices already releasing keep their own fade, and only voices of the same class whose zone
    // has this group are cut.
    for (auto& voice : state.voices)
        if (voice.zone != nullptr && !voice.releasing && sameClass(voice.tag, tag) &&
            voice.zone->settings->chokeGroup == group)
            startRelease(voice, chokeFadeSeconds * state.outputRate);
}

double playbackRatio(const SamplerEngineState& state, const SamplerPlayZone& zone, int key) noexcept
{
    // For example, key 72 with root 60, tune 0 and no bend gives 12 semitones, so the ratio is 2 ×
    // 44,100 / 48,000 = 1.8375 source frames per output sample.
    const double semitones = static_cast<double>(key - zone.settings->rootKey) +
                             static_cast<double>(zone.settings->tune) +
                             static_cast<double>(state.bendSemitones);
    return std::exp2(semitones / 12.0) * zone.sourceRate / state.outputRate;
}

SamplerVoice* monoVoice(SamplerEngineState& state, int tag) noexcept
{
    for (auto& voice : state.voices)
        if (voice.zone != nullptr && !voice.releasing && sameClass(voice.tag, tag))
            return &voice;
    return nullptr;
}

SamplerVoice& freeOrOldestSlot(SamplerEngineState& state, int tag) noexcept
{
    // This returns the first idle slot in the class's range; when none is idle, it steals the one
    // with the smallest start order, even if it is releasing.
    const auto [first, last] = slotRange(state, tag);
    SamplerVoice* oldest = nullptr;
    for (int i = first; i <= last; ++i)
    {
        auto& voice = state.voices[static_cast<std::size_t>(i)];
        if (voice.zone == nullptr)
            return voice;
        if (oldest == nullptr || voice.started < oldest->started)
            oldest = &voice;
    }
    // `oldest` is non-null while `voices` is at least 1, which validateSampler requires.
    return *oldest;
}

void glideTo(SamplerEngineState& state, SamplerVoice& voice, int key, int velocity, int tag,
             double ratio) noexcept
{
    // Legato keeps the zone, position and envelope, so the sound continues and only the key,
    // velocity and pitch change.
    voice.key = key;
    voice.tag = tag;
    voice.velocity = static_cast<float>(velocity) / 127.0f;
    voice.keyDown = true;
    voice.targetRatio = ratio;
    // The glide length is in whole samples; for example, 0.1 s at 48,000 Hz gives 4,800 steps of
    // (ratio − current) / 4,800.
    const double samples = std::floor(static_cast<double>(state.sampler.glide) * state.outputRate);
    if (samples > 0.0)
    {
        voice.glideStep = (ratio - voice.ratio) / samples;
        voice.glideRemaining = static_cast<std::uint64_t>(samples);
    }
    else
    {
        voice.ratio = ratio;
        voice.glideStep = 0.0;
        voice.glideRemaining = 0;
    }
}

void startVoice(SamplerEngineState& state, SamplerVoice& voice, const SamplerPlayZone& zone, int key,
                int velocity, int tag, bool oneShot, double ratio) noexcept
{
    // A full reset clears the envelope, release, glide and age left from whatever the slot played
    // before.
    voice = SamplerVoice {};
    voice.zone = &zone;
    voice.key = key;
    voice.tag = tag;
    // Reverse playback starts at the window's last frame.
    voice.position = static_cast<double>(zone.reverse ? zone.end - 1 : zone.start);
    voice.ratio = ratio;
    voice.targetRatio = ratio;
    voice.velocity = static_cast<float>(velocity) / 127.0f;
    voice.keyDown = true;
    voice.oneShot = oneShot;
    voice.started = ++state.startCounter;
}

} // namespace

void samplerNoteOn(SamplerEngineState& state, int key, int velocity, int tag) noexcept
{
    // A velocity of 0 acts as a non-exact note-off.
    if (velocity == 0)
    {
        samplerNoteOff(state, key, tag, false);
        return;
    }
    if (key < 0 || key > 127 || velocity < 1 || velocity > 127)
        return;

    const SamplerPlayZone* zone = &state.zones[0];
    bool oneShot = false;
    // In a drum rack, zones[pad] counts from 1 because zones[0] is the main zone, while
    // sampler.pads counts from 0, hence pad - 1; unmapped keys stay silent.
    if (state.sampler.type == 1)
    {
        const int pad = state.padOfKey[static_cast<std::size_t>(key)];
        if (pad < 0)
            return;
        zone = &state.zones[static_cast<std::size_t>(pad)];
        oneShot = state.sampler.pads[static_cast<std::size_t>(pad - 1)].oneShot;
    }
    if (zone->settings->source == nullptr)
        return;

    const bool mono = isMonoMelodic(state);
    // The key is remembered before a voice is chosen so that a later note-off can return to it.
    if (mono)
        rememberKey(state, key, velocity, tag);
    // Choke runs before monoVoice. If the main zone has a group, the current mono voice is already
    // releasing, so monoVoice skips it and a fresh slot is taken.
    if (zone->settings->chokeGroup != 0)
        chokeGroup(state, zone->settings->chokeGroup, tag);

    const double ratio = playbackRatio(state, *zone, key);
    if (mono)
    {
        if (SamplerVoice* voice = monoVoice(state, tag))
        {
            if (state.sampler.legato)
                glideTo(state, *voice, key, velocity, tag, ratio);
            else
                startVoice(state, *voice, *zone, key, velocity, tag, oneShot, ratio);
            return;
        }
    }
    startVoice(state, freeOrOldestSlot(state, tag), *zone, key, velocity, tag, oneShot, ratio);
}

void samplerNoteOff(SamplerEngineState& state, int key, int tag, bool exact) noexcept
{
    const bool mono = isMonoMelodic(state);
    // A non-exact match lets a tag of -1 match any tag; an exact match needs the same tag.
    const auto matches = [&](int otherKey, int otherTag)
    { return otherKey == key && (exact ? otherTag == tag : tagMatches(otherTag, tag)); };

    if (mono)
        for (auto& held : state.heldKeys)
            if (held.counter != 0 && matches(held.key, held.tag))
            {
                // An exact note-off forgets the key; otherwise the key only goes inactive, and
                // samplerMarkKeyHeld can revive it.
                if (exact)
                    eraseKey(held);
                else
                    held.active = false;
            }

    for (auto& voice : state.voices)
    {
        if (voice.zone == nullptr || !matches(voice.key, voice.tag))
            continue;
        voice.keyDown = false;
        if (mono && !voice.releasing)
        {
            // For example, hold C, then E, then release E: C is still active, so it is played
            // again on the same voice, with a glide if legato is on, instead of releasing. The
            // copy is taken first because samplerNoteOn rewrites heldKeys.
            if (const HeldKey* newest = newestHeldKey(state, voice.tag))
            {
                const HeldKey again = *newest;
                samplerNoteOn(state, again.key, again.velocity, again.tag);
                continue;
            }
        }
        // keyDown is already false here, so lifting the pedal later releases sustained voices,
        // while one-shot voices play to their end.
        if (!exact && (voice.oneShot || state.sustain))
            continue;
        if (!voice.releasing)
            release(state, voice);
    }
}

void samplerMarkKeyHeld(SamplerEngineState& state, int key, int tag) noexcept
{
    // This undoes a non-exact note-off, but only for this exact key and tag.
    if (isMonoMelodic(state))
        for (auto& held : state.heldKeys)
            if (held.counter != 0 && held.key == key && held.tag == tag)
                held.active = true;
    for (auto& voice : state.voices)
        if (voice.zone != nullptr && !voice.releasing && voice.key == key && voice.tag == tag)
            voice.keyDown = true;
}

void samplerController(SamplerEngineState& state, int number, int value) noexcept
{
    value = std::clamp(value, 0, 127);
    switch (number)
    {
        case 7:
            state.volume = static_cast<float>(value) / 127.0f;
            break;
        case 11:
            state.expression = static_cast<float>(value) / 127.0f;
            break;
        case 64:
        {
            const bool wasDown = state.sustain;
            // The pedal counts as down from 64 upward. On lift, it releases voices whose key is
            // up, except one-shot voices and voices already releasing.
            state.sustain = value >= 64;
            if (wasDown && !state.sustain)
                for (auto& voice : state.voices)
                    if (voice.zone != nullptr && !voice.keyDown && !voice.oneShot && !voice.releasing)
                        release(state, voice);
            break;
        }
        case 120:
            samplerAllSoundOff(state);
            break;
        case 123:
            // Remembered keys go inactive and every key counts as up; with the pedal down, the
            // release waits for the pedal lift.
            for (auto& held : state.heldKeys)
                held.active = false;
            for (auto& voice : state.voices)
            {
                if (voice.zone == nullptr)
                    continue;
                voice.keyDown = false;
                if (!state.sustain && !voice.releasing)
                    release(state, voice);
            }
            break;
        default:
            break;
    }
}

void samplerSetPitchBend(SamplerEngineState& state, float semitones) noexcept
{
    if (!std::isfinite(semitones))
        return;
    semitones = std::clamp(semitones, -48.0f, 48.0f);
    // Only the change since the last bend is applied. For example, going from 0 to +12 doubles
    // ratio, target and step, so a glide in progress keeps its shape.
    const double factor =
        std::exp2((static_cast<double>(semitones) - static_cast<double>(state.bendSemitones)) / 12.0);
    for (auto& voice : state.voices)
    {
        if (voice.zone == nullptr)
            continue;
        voice.ratio *= factor;
        voice.targetRatio *= factor;
        voice.glideStep *= factor;
    }
    state.bendSemitones = semitones;
}

void samplerAllSoundOff(SamplerEngineState& state) noexcept
{
    for (auto& voice : state.voices)
    {
        // Voices stop at once with no fade. Clearing sustain means a later pedal lift has nothing
        // to release.
        voice.zone = nullptr;
        voice.tag = -1;
    }
    for (auto& held : state.heldKeys)
        eraseKey(held);
    state.sustain = false;
}

} // namespace quillvane
