/*
 * Checks, on both engines, how the built-in instruments handle voices and channels. It covers
 * stealing within each channel's voice pool, the sustain pedal, per-channel controllers and the
 * pitch wheel, all-sound-off and all-notes-off, timing MIDI to its sample inside a block, buffers
 * with other channel counts, and the mono legato mode. Each case builds a fresh Instrument,
 * renders with timed events and reads voice and channel state straight off the processor.
 */
#include "instruments/BuiltinInstrumentProcessor.h"

#include "BuiltinInstrumentTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Label for failure messages. true means the Studio engine, matching the Instrument constructor's
// second argument.
const char* engineName(bool studio)
{
    return studio ? "Studio" : "Classic";
}

TEST(BuiltinVoices, StealTheOldestVoiceOfTheirOwnPool)
{
    for (const bool studio : { false, true })
    {
        Instrument poly("polysynth", studio);
        std::vector<Event> events;
        // 48 notes on channel 1 fill voices 0..47 in order, so voice i holds note 30 + i.
        for (int i = 0; i < 48; ++i)
            events.push_back(noteOn(i, 30 + i));
        poly.render(64, events);
        for (int i = 0; i < 48; ++i)
            ASSERT_EQ(poly.processor.voice(i).note, 30 + i) << engineName(studio);
        EXPECT_EQ(poly.activeVoices(), 48);

        // The 49th note on channel 1 takes voice 0, the oldest; channel 16's voices stay free.
        poly.render(1, { noteOn(0, 100) });
        EXPECT_EQ(poly.processor.voice(0).note, 100) << engineName(studio);
        EXPECT_EQ(poly.processor.voice(1).note, 31);
        EXPECT_EQ(poly.activeVoices(), 48);

        // Channel 16 fills voices 48-63, then steals among them and never from channel 1.
        events.clear();
        // Of these 17 notes on channel 16, the first 16 take voices 48..63 with notes 40..55. The
        // 17th, note 56, then steals voice 48, the oldest in that pool.
        for (int i = 0; i < 17; ++i)
            events.push_back(noteOn(i, 40 + i, 16));
        poly.render(32, events);
        EXPECT_EQ(poly.processor.voice(48).note, 56) << engineName(studio);
        // channel holds the zero-based number, so MIDI channel 16 reads as 15.
        EXPECT_EQ(poly.processor.voice(48).channel, 15);
        for (int i = 49; i < 64; ++i)
            EXPECT_EQ(poly.processor.voice(i).note, 40 + i - 48);
        EXPECT_EQ(poly.processor.voice(0).note, 100);
        for (int i = 1; i < 48; ++i)
            EXPECT_EQ(poly.processor.voice(i).note, 30 + i);
        // 48 voices on channel 1 plus 16 on channel 16. A steal replaces a note rather than adding
        // one, so the count stops at 64.
        EXPECT_EQ(poly.activeVoices(), 64);
    }
}

TEST(BuiltinVoices, SustainPedalHoldsReleasedKeysUntilItIsLifted)
{
    for (const bool studio : { false, true })
    {
        Instrument poly("polysynth", studio);
        // The Studio engine keeps the envelope stage in `ampStage`; the voice stage says only
        // whether the voice sounds and whether it is releasing.
        const auto& voice = poly.processor.voice(0);
        // Picks the field that holds the envelope stage on each engine, so one set of expectations
        // serves both.
        const auto envelopeStage = [&] { return studio ? voice.ampStage : voice.stage; };
        // The pedal goes down (controller 64, value 127) at sample 10 and the key is released at
        // 100. After 4,800 samples the envelope is in stage 2 and not released, although keyDown
        // is already false.
        poly.render(4'800, { noteOn(0, 60), controller(10, 64, 127), noteOff(100, 60) });
        EXPECT_EQ(envelopeStage(), 2) << engineName(studio);
        EXPECT_FALSE(voice.keyDown);

        // A pedal value that stays down changes nothing; lifting it releases the voice.
        poly.render(9'000, { controller(0, 64, 100) });
        // 9,000 more samples bring the envelope to stage 3 while the voice is still not in stage
        // 4, its release. A value of 100 kept the pedal down.
        EXPECT_EQ(envelopeStage(), 3) << engineName(studio);
        EXPECT_NE(voice.stage, 4);
        // Value 63 counts as lifted while 100 did not, so the pedal threshold lies between the
        // two. The release begins within this single sample.
        poly.render(1, { controller(0, 64, 63) });
        EXPECT_EQ(voice.stage, 4) << engineName(studio);
        EXPECT_EQ(envelopeStage(), 4);
    }
}

TEST(BuiltinVoices, ControllersAndThePitchWheelSetTheirChannelOnly)
{
    // One message on MIDI channel 3 (index 2), the BuiltinChannel field it should set, held as a
    // pointer to member, and the value expected there.
    struct Case
    {
        juce::MidiMessage message;
        float BuiltinChannel::*field;
        float expected;
    };
    // The bend values fit a range of two semitones. 0 gives 2^(-2/12) = 2^(-1/6) ≈ 0.8909, 8192
    // gives 1, and 16383 gives 2^((8191/8192) × 2/12) = 2^(8191/49152). Pan maps 0 to -1, 64 to 0
    // and 127 to 1, so 96 gives (96 - 64) / 63 = 32/63.
    const std::vector<Case> cases {
        { juce::MidiMessage::pitchWheel(3, 0), &BuiltinChannel::bendRatio, std::exp2(-1.0f / 6.0f) },
        { juce::MidiMessage::pitchWheel(3, 8192), &BuiltinChannel::bendRatio, 1.0f },
        { juce::MidiMessage::pitchWheel(3, 16383), &BuiltinChannel::bendRatio,
          static_cast<float>(std::exp2(8191.0 / 49152.0)) },
        { juce::MidiMessage::controllerEvent(3, 7, 64), &BuiltinChannel::volume, 64.0f / 127.0f },
        { juce::MidiMessage::controllerEvent(3, 11, 0), &BuiltinChannel::expression, 0.0f },
        { juce::MidiMessage::controllerEvent(3, 10, 0), &BuiltinChannel::pan, -1.0f },
        { juce::MidiMessage::controllerEvent(3, 10, 64), &BuiltinChannel::pan, 0.0f },
        { juce::MidiMessage::controllerEvent(3, 10, 127), &BuiltinChannel::pan, 1.0f },
        { juce::MidiMessage::controllerEvent(3, 10, 96), &BuiltinChannel::pan, 32.0f / 63.0f },
    };
    for (const auto& c : cases)
    {
        Instrument keys("fmkeys");
        // A fresh instrument per case keeps one case's value from leaking into the next.
        keys.render(1, { { 0, c.message } });
        EXPECT_FLOAT_EQ(keys.processor.channel(2).*c.field, c.expected) << c.message.getDescription();
        // Channel 1 (index 0) must keep its defaults: 0 for pan and 1 for the other fields.
        EXPECT_FLOAT_EQ(keys.processor.channel(0).*c.field, c.field == &BuiltinChannel::pan ? 0.0f : 1.0f);
    }
    EXPECT_NEAR(std::exp2(-1.0f / 6.0f), 0.8909f, 1e-4f);

    // Reset controllers restores bend and expression and keeps volume and pan.
    Instrument keys("fmkeys");
    // All five messages share sample 0. Reset controllers (121) comes last, after bend 0,
    // expression 20, volume 30 and pan 0 have been set.
    keys.render(1, { { 0, juce::MidiMessage::pitchWheel(1, 0) },
                     controller(0, 11, 20),
                     controller(0, 7, 30),
                     controller(0, 10, 0),
                     controller(0, 121, 0) });
    const auto& channel = keys.processor.channel(0);
    EXPECT_FLOAT_EQ(channel.bendRatio, 1.0f);
    EXPECT_FLOAT_EQ(channel.expression, 1.0f);
    EXPECT_FLOAT_EQ(channel.volume, 30.0f / 127.0f);
    EXPECT_FLOAT_EQ(channel.pan, -1.0f);
}

TEST(BuiltinVoices, AllSoundOffStopsAtOnceAndAllNotesOffReleases)
{
    for (const bool studio : { false, true })
    {
        Instrument poly("polysynth", studio);
        poly.render(2'000, { noteOn(0, 60), noteOn(0, 64), noteOn(0, 67, 2) });
        // Controller 120 on channel 1 stops voices 0 and 1 outright (stage 0). Voice 2 is on
        // channel 2, so it keeps sounding, and its output keeps sample 10 nonzero.
        const auto out = poly.render(2'000, { controller(0, 120, 0) });
        EXPECT_EQ(poly.processor.voice(0).stage, 0) << engineName(studio);
        EXPECT_EQ(poly.processor.voice(1).stage, 0);
        EXPECT_NE(poly.processor.voice(2).stage, 0); // channel 2 plays on
        EXPECT_NE(out.left[10], 0.0f);

        // Controller 123 on channel 2 moves its voice into release, stage 4, instead of silencing
        // it.
        poly.render(1, { controller(0, 123, 0, 2) });
        EXPECT_EQ(poly.processor.voice(2).stage, 4) << engineName(studio);
        EXPECT_FALSE(poly.processor.voice(2).keyDown);
    }
}

TEST(BuiltinVoices, ApplyMidiAtItsSampleAndOnlyInsideTheBlock)
{
    for (const std::string id : { "polysynth", "fmkeys", "drumsynth" })
    {
        for (const bool studio : { false, true })
        {
            Instrument instrument(id, studio);
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(1, 36, static_cast<juce::uint8>(100)), 100);
            // Timestamp 256 equals the block length, so this note lies outside the 256-sample
            // block and must start no voice. activeVoices therefore counts only note 36.
            midi.addEvent(juce::MidiMessage::noteOn(1, 38, static_cast<juce::uint8>(100)), 256);
            instrument.processor.processBlock(buffer, midi);
            // The first 100 samples must be exactly zero, showing that the note at 100 starts at
            // its own sample and not at the block start.
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ(buffer.getSample(0, i), 0.0f) << id << " " << engineName(studio) << " " << i;
            EXPECT_NE(buffer.getMagnitude(0, 100, 156), 0.0f) << id;
            EXPECT_EQ(instrument.activeVoices(), 1) << id << " " << engineName(studio);
        }
    }
}

TEST(BuiltinVoices, BuffersNarrowerThanStereoStaySilentAndWiderOnesGetSilentExtraChannels)
{
    for (const std::string id : { "polysynth", "drumsynth" })
    {
        for (const bool studio : { false, true })
        {
            Instrument instrument(id, studio);
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(1, 38, static_cast<juce::uint8>(100)), 0);
            // A one-channel buffer prefilled with 0.5 must come back cleared, and the note at
            // sample 0 must start no voice.
            juce::AudioBuffer<float> mono(1, 256);
            for (int i = 0; i < 256; ++i)
                mono.setSample(0, i, 0.5f);
            instrument.processor.processBlock(mono, midi);
            EXPECT_EQ(mono.getMagnitude(0, 0, 256), 0.0f) << id << " " << engineName(studio);
            EXPECT_EQ(instrument.activeVoices(), 0) << id << " " << engineName(studio);

            // With three channels the same note sounds on the first two, and the third, prefilled
            // with 0.5, must be cleared.
            juce::AudioBuffer<float> wide(3, 256);
            for (int i = 0; i < 256; ++i)
                wide.setSample(2, i, 0.5f);
            instrument.processor.processBlock(wide, midi);
            EXPECT_NE(wide.getMagnitude(0, 0, 256), 0.0f) << id;
            EXPECT_NE(wide.getMagnitude(1, 0, 256), 0.0f) << id;
            EXPECT_EQ(wide.getMagnitude(2, 0, 256), 0.0f) << id << " " << engineName(studio);
        }
    }
}

TEST(BuiltinVoices, MonoPolySynthMovesOneVoiceLegatoAndGlides)
{
    for (const bool studio : { false, true })
    {
        Instrument poly("polysynth", studio);
        setPlain(poly.processor, "mono", 1.0f);
        setPlain(poly.processor, "glide", 0.05f);
        poly.render(24'000, { noteOn(0, 60) });
        const auto& voice = poly.processor.voice(0);
        const double oldPitch = voice.frequency;
        const float oldLevel = voice.level;
        // Note 60 at 261.63 Hz is the equal-tempered pitch with A4 at 440 Hz.
        EXPECT_NEAR(oldPitch, 261.63, 0.05);

        // Note 72 arrives while 60 is still held, and the same single voice takes it over.
        poly.render(1, { noteOn(0, 72) });
        EXPECT_EQ(poly.activeVoices(), 1) << engineName(studio);
        EXPECT_EQ(voice.note, 72);
        // No attack from zero: the level carries on, and the pitch starts where the old note was.
        EXPECT_NEAR(voice.level, oldLevel, 0.01f) << engineName(studio);
        if (studio)
        {
            EXPECT_EQ(voice.ampStage, 3);
        }
        // Right after the change the frequency is still within 1% of the old pitch, while note 72
        // is twice that pitch.
        EXPECT_LT(voice.frequency, oldPitch * 1.01) << engineName(studio);

        // After ten glide times the slide has arrived.
        poly.render(24'000);
        EXPECT_NEAR(voice.frequency, 523.25, 0.05) << engineName(studio);
        EXPECT_NE(voice.stage, 0);

        if (studio)
        {
            // Letting go of the newer key hands the voice back to the key still held.
            poly.render(1, { noteOff(0, 72) });
            EXPECT_EQ(voice.note, 60);
            EXPECT_NE(voice.stage, 4);
            EXPECT_EQ(poly.activeVoices(), 1);
        }
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
