/*
 * Tests the SoundLab synth engine through the SoundLab harness, which renders blocks with timed
 * MIDI and exposes voices by index. It covers pad-note mapping and choke groups, voice stealing in
 * separate pools (the counts show voices 0–47 for MIDI and 48–63 for audition notes), mode
 * changes, per-channel controller slots, mono legato glide, the sustain pedal, seeded noise,
 * separate pad outputs and parameter smoothing. The envelope test shows that voice stage 1 is
 * attack, 2 decay, 3 sustain and 4 release.
 */
#include "instruments/SoundLabEngine.h"

#include "AISynthTesting.h"
#include "instruments/SoundLabPatches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// General MIDI closed and open hi-hat notes.
constexpr int closedHat = 42;
constexpr int openHat = 46;

SoundLabPatch kit()
{
    return makeSoundLabFactoryPatch(0);
}

TEST(SoundLabEngine, DrumsPlayOnlyThePadNotes)
{
    SoundLab lab;
    lab.processor.applyPatch(kit());
    // Notes 35 and 52 map to no pad, so they make no sound, start no voice and leave
    // lastPlayedNote at −1.
    const auto out = lab.render(512, { on(0, 35), on(1, 52) });
    EXPECT_TRUE(allZero(out.left));
    EXPECT_EQ(lab.sounding(), 0);
    EXPECT_EQ(lab.processor.lastPlayedNote(), -1);

    lab.render(512, { on(0, 36) });
    // Note 36 starts pad 0 in voice 0. The later note 52 does not change lastPlayedNote.
    EXPECT_EQ(lab.voicesOf(36), std::vector<int> { 0 });
    EXPECT_EQ(lab.voice(0).mode, 0);
    EXPECT_EQ(lab.voice(0).pad, 0);
    EXPECT_EQ(lab.processor.lastPlayedNote(), 36);
    lab.render(512, { on(0, 52) });
    EXPECT_EQ(lab.processor.lastPlayedNote(), 36);
}

TEST(SoundLabEngine, ClosedHatChokesTheOpenHatOfItsOwnChannelOnly)
{
    for (const int channel : { 1, 2 })
    {
        SCOPED_TRACE(channel);
        SoundLab lab;
        lab.processor.applyPatch(kit());
        lab.render(512, { on(0, openHat) }, 512);
        ASSERT_EQ(lab.voicesOf(openHat).size(), 1u);
        // The closed hat comes on channel 1 or channel 2; the open hat was started with the
        // helper's default channel, which the expected counts show is channel 1.
        lab.render(192, { on(0, closedHat, channel) }, 192);
        // 4 ms at 48 kHz: the fade has ended within 192 samples on the same channel.
        EXPECT_EQ(lab.voicesOf(openHat).size(), channel == 1 ? 0u : 1u);
        EXPECT_EQ(lab.voicesOf(closedHat).size(), 1u);
    }
}

TEST(SoundLabEngine, ChokeFadeIsHeardAsAShortRampNotACut)
{
    SoundLab lab;
    lab.processor.applyPatch(kit());
    setSoundLabValue(lab.processor, "pad6.gain", 0.0f); // hear only the open hat
    lab.render(512, { on(0, openHat) }, 512);
    const auto out = lab.render(256, { on(0, closedHat) }, 256);
    // Compares the energy in the first 48 samples with that in samples 96–143. The later window
    // must be under 80% of the earlier one, and everything from sample 200 on must be silent.
    double early = 0.0, late = 0.0;
    for (int i = 0; i < 48; ++i)
        early += std::abs(out.left[static_cast<std::size_t>(i)]);
    for (int i = 96; i < 144; ++i)
        late += std::abs(out.left[static_cast<std::size_t>(i)]);
    EXPECT_GT(early, 0.0);
    EXPECT_LT(late, early * 0.8);
    EXPECT_TRUE(allZero(std::vector<float>(out.left.begin() + 200, out.left.end())));
}

TEST(SoundLabEngine, FortyNinthNoteStealsTheOldestAndPoolsStayApart)
{
    SoundLab lab;
    // Mono off and an 8 s release keep every note sounding, so the pools stay full.
    lab.processor.applyPatch(makeSoundLabFactoryPatch(6));
    setSoundLabValue(lab.processor, "mono", 0.0f);
    setSoundLabValue(lab.processor, "release", 8.0f);
    lab.processor.setAuditionNote(100, true);
    std::vector<SynthEvent> notes;
    // 48 notes fill voices 0–47. The audition note 100 sits in voice 48.
    for (int i = 0; i < 48; ++i)
        notes.push_back(on(i, 20 + i));
    lab.render(512, notes);
    EXPECT_EQ(lab.sounding(0, 48), 48);
    EXPECT_EQ(lab.voicesOf(100), std::vector<int> { 48 });
    // The audition note started first (at the block start), yet MIDI never takes its voice.
    lab.render(512, { on(0, 90) });
    // The 49th MIDI note steals voice 0, which held note 20, the oldest. The audition voice is
    // left alone.
    EXPECT_EQ(lab.voicesOf(90), std::vector<int> { 0 });
    EXPECT_TRUE(lab.voicesOf(20).empty());
    EXPECT_EQ(lab.voicesOf(100), std::vector<int> { 48 });
    lab.render(512, { on(0, 91) });
    // The next note steals the next oldest voice, 1.
    EXPECT_EQ(lab.voicesOf(91), std::vector<int> { 1 });

    // Sixteen more audition notes fill the audition pool and then steal inside it.
    for (int note = 101; note < 117; ++note)
        lab.processor.setAuditionNote(note, true);
    lab.render(512);
    EXPECT_EQ(lab.sounding(0, 48), 48);
    EXPECT_EQ(lab.sounding(48, 64), 16);
    EXPECT_TRUE(lab.voicesOf(100).empty());
    EXPECT_EQ(lab.voicesOf(116), std::vector<int> { 48 });
}

TEST(SoundLabEngine, ModeChangeSilencesMidiVoicesButNotTheAudition)
{
    SoundLab lab; // Midnight Sub: 808, mono
    lab.processor.setAuditionNote(29, true);
    // The second note comes on channel 5.
    lab.render(512, { on(0, 40), on(0, 52, 5) });
    ASSERT_EQ(lab.sounding(0, 48), 2);
    ASSERT_EQ(lab.voicesOf(29), std::vector<int> { 48 });

    setSoundLabValue(lab.processor, "mode", 3.0f);
    const auto out = lab.render(512);
    EXPECT_EQ(lab.sounding(0, 48), 0);
    EXPECT_EQ(lab.voicesOf(29), std::vector<int> { 48 });
    EXPECT_EQ(lab.voice(48).mode, 1);
    EXPECT_FALSE(allZero(out.left));

    // The key still down from before the change is forgotten: releasing a new note releases
    // it instead of returning legato to the old key.
    lab.render(512, { on(0, 60), off(100, 60) });
    ASSERT_EQ(lab.voicesOf(60).size(), 1u);
    EXPECT_EQ(lab.voice(lab.voicesOf(60)[0]).stage, 4);
}

TEST(SoundLabEngine, PitchWheelAndResetAllControllers)
{
    SoundLab lab;
    // Channel 3 maps to slot 2. Wheel 0 gives −2 semitones; 16383 gives 2 × 8191 / 8192 ≈ 1.99976.
    lab.render(64, { { 0, juce::MidiMessage::pitchWheel(3, 0) } }, 64);
    EXPECT_FLOAT_EQ(lab.processor.soundEngine().slot(2).pitchBend, -2.0f);
    lab.render(64, { { 0, juce::MidiMessage::pitchWheel(3, 16383) } }, 64);
    EXPECT_NEAR(lab.processor.soundEngine().slot(2).pitchBend, 1.99976, 1e-5);

    // Reset-all-controllers (CC 121) arrives one sample after the others. It clears bend,
    // expression and sustain but keeps volume (64/127) and pan (CC 10 at 0 gives −1).
    lab.render(
        64, { cc(0, 7, 64, 3), cc(0, 10, 0, 3), cc(0, 11, 20, 3), cc(0, 64, 127, 3), cc(1, 121, 0, 3) }, 64);
    const auto& slot = lab.processor.soundEngine().slot(2);
    EXPECT_EQ(slot.pitchBend, 0.0f);
    EXPECT_EQ(slot.expression, 1.0f);
    EXPECT_FALSE(slot.sustain);
    EXPECT_FLOAT_EQ(slot.volume, 64.0f / 127.0f);
    EXPECT_EQ(slot.pan, -1.0f);
}

TEST(SoundLabEngine, BendMovesTheNoteFrequency)
{
    SoundLab lab;
    setSoundLabValue(lab.processor, "glide", 0.0f);
    setSoundLabValue(lab.processor, "fine", 0.0f);
    lab.render(64, { { 0, juce::MidiMessage::pitchWheel(1, 0) }, on(1, 69) }, 64);
    const auto voices = lab.voicesOf(69);
    ASSERT_EQ(voices.size(), 1u);
    // A −2 semitone bend set before the note moves A4 (note 69) to 440 × 2^(−2/12).
    EXPECT_NEAR(lab.voice(voices[0]).frequency, 440.0 * std::exp2(-2.0 / 12.0), 1e-6);
}

TEST(SoundLabEngine, MonoLegatoGlidesBetweenHeldKeysWithoutNewAttack)
{
    SoundLab lab; // Midnight Sub: 808, mono, glide 0.055 s
    constexpr int c = 48, e = 52;
    // 4,800 samples is 100 ms at 48 kHz.
    lab.render(4'800, { on(0, c) });
    const auto first = lab.voicesOf(c);
    ASSERT_EQ(first.size(), 1u);
    const int v = first[0];
    const double cFrequency = lab.voice(v).frequency;
    const int stageBefore = lab.voice(v).stage;
    ASSERT_GE(stageBefore, 2);

    // 48 samples is 1 ms, far short of the 55 ms glide. The same voice takes the new key without
    // restarting its attack, and its time keeps counting past 0.1 s.
    lab.render(48, { on(0, e) }, 48);
    EXPECT_EQ(lab.voicesOf(e), std::vector<int> { v });
    EXPECT_NE(lab.voice(v).stage, 1) << "no new attack";
    EXPECT_GT(lab.voice(v).time, 0.1);
    const double eFrequency = cFrequency * std::exp2(4.0 / 12.0);
    EXPECT_GT(lab.voice(v).frequency, cFrequency);
    EXPECT_LT(lab.voice(v).frequency, eFrequency * 0.99) << "still gliding";
    lab.render(48'000);
    EXPECT_NEAR(lab.voice(v).frequency, eFrequency, 0.01);

    // Releasing E returns the voice to the still-held C with its gate open, not to attack and not
    // to release.
    lab.render(48, { off(0, e) }, 48);
    EXPECT_EQ(lab.voicesOf(c), std::vector<int> { v });
    EXPECT_TRUE(lab.voice(v).gate);
    EXPECT_NE(lab.voice(v).stage, 1);
    EXPECT_NE(lab.voice(v).stage, 4);
    EXPECT_GT(lab.voice(v).time, 1.0);
    EXPECT_EQ(lab.sounding(), 1);

    lab.render(48, { off(0, c) }, 48);
    EXPECT_EQ(lab.voice(v).stage, 4);
    EXPECT_FALSE(lab.voice(v).gate);
}

TEST(SoundLabEngine, SustainPedalHoldsMelodicNotesWhileDrumsRingOut)
{
    SoundLab lab;
    setSoundLabValue(lab.processor, "mono", 0.0f);
    // The pedal goes down before the notes. Their note-offs close the gate but do not start
    // release until the pedal comes up.
    lab.render(512, { cc(0, 64, 127), on(0, 50), on(0, 53) });
    lab.render(512, { off(0, 50), off(0, 53) });
    ASSERT_EQ(lab.voicesOf(50).size(), 1u);
    EXPECT_FALSE(lab.voice(lab.voicesOf(50)[0]).gate);
    EXPECT_NE(lab.voice(lab.voicesOf(50)[0]).stage, 4);
    EXPECT_NE(lab.voice(lab.voicesOf(53)[0]).stage, 4);
    lab.render(512, { cc(0, 64, 0) });
    EXPECT_EQ(lab.voice(lab.voicesOf(50)[0]).stage, 4);
    EXPECT_EQ(lab.voice(lab.voicesOf(53)[0]).stage, 4);

    SoundLab drums;
    drums.processor.applyPatch(kit());
    // Pad notes released under the pedal keep fade 1.0. All-notes-off (CC 123) on channels 1 and 2
    // leaves both drums sounding. All-sound-off (CC 120) on channel 1 ends only note 36.
    drums.render(256, { cc(0, 64, 127), on(0, 36), off(100, 36), on(0, 38, 2), off(50, 38, 2) });
    for (const int note : { 36, 38 })
    {
        ASSERT_EQ(drums.voicesOf(note).size(), 1u) << note;
        EXPECT_EQ(drums.voice(drums.voicesOf(note)[0]).fade, 1.0) << note;
    }
    drums.render(256, { cc(0, 123, 0), cc(0, 123, 0, 2) });
    EXPECT_EQ(drums.sounding(), 2) << "drum voices ring on after all notes off";
    drums.render(256, { cc(0, 120, 0) });
    EXPECT_EQ(drums.voicesOf(36).size(), 0u);
    EXPECT_EQ(drums.voicesOf(38).size(), 1u);
}

TEST(SoundLabEngine, AuditionDrumReleaseFadesWhileMidiDrumRingsOut)
{
    SoundLab lab;
    lab.processor.applyPatch(kit());
    lab.processor.setAuditionNote(36, true);
    lab.render(512, { on(0, 36) });
    // The audition note and the MIDI note on the same pad get one voice from each pool: 0 and 48.
    EXPECT_EQ(lab.voicesOf(36), (std::vector<int> { 0, 48 }));
    lab.processor.setAuditionNote(36, false);
    lab.render(512, { off(0, 36) });
    // Ending the audition removes its voice within the block, while the MIDI drum voice keeps
    // ringing after its note-off.
    EXPECT_EQ(lab.voicesOf(36), std::vector<int> { 0 });
}

SoundLabPatch noisy(std::int64_t seed)
{
    // Noise at full level with blend and sub at 0, so the seed decides the output.
    SoundLabPatch patch = makeSoundLabFactoryPatch(6);
    patch.seed = seed;
    patch.values["noise"] = 1.0f;
    patch.values["blend"] = 0.0f;
    patch.values["sub"] = 0.0f;
    return patch;
}

std::vector<float> renderNoise(const SoundLabPatch& patch)
{
    SoundLab lab;
    lab.processor.applyPatch(patch);
    const auto out = lab.render(2'048, { on(0, 60), on(100, 67), on(100, 72, 4), off(900, 60) });
    return out.left;
}

TEST(SoundLabEngine, NoiseFollowsTheLowBitsOfTheSeed)
{
    const std::int64_t seed = 0x0123456789ABCDEF;
    const auto reference = renderNoise(noisy(seed));
    EXPECT_FALSE(allZero(reference));
    EXPECT_EQ(renderNoise(noisy(seed)), reference);
    // Flipping bits 40–46 of the seed changes nothing, while flipping bit 0 changes the output.
    EXPECT_EQ(renderNoise(noisy(seed ^ (std::int64_t { 0x7F } << 40))), reference);
    EXPECT_NE(renderNoise(noisy(seed ^ 1)), reference);
}

TEST(SoundLabEngine, BlockLongerThanThePadCapacityPlaysWithoutPadOutput)
{
    SoundLab lab;
    lab.processor.applyPatch(kit());
    ASSERT_EQ(lab.processor.soundEngine().padCapacity(), 16'384);
    // The 20,000-sample block is larger than the 16,384-sample pad capacity. The main mix still
    // plays, including the note at 15,000, but no pad output is produced.
    const auto out = lab.render(20'000, { on(0, 36), on(15'000, 38) }, 20'000);
    EXPECT_FALSE(allZero(out.left));
    EXPECT_FALSE(allZero(std::vector<float>(out.left.begin() + 15'000, out.left.begin() + 15'200)));
    EXPECT_EQ(lab.processor.padOutputSampleCount(), 0);
    EXPECT_EQ(lab.processor.padOutput(0, 0), nullptr);
}

TEST(SoundLabEngine, PadOutputsCarryEachMidiPadsShareOfTheMix)
{
    for (const bool locked : { false, true })
    {
        SCOPED_TRACE(locked);
        SoundLab lab;
        lab.processor.applyPatch(kit());
        lab.processor.setFeedsSeparatePads(locked);
        lab.processor.setAuditionNote(40, true); // an audition pad feeds the pads only when locked
        // The third note comes on channel 9.
        const auto out = lab.render(512, { on(0, 36), on(30, 38, 2), on(60, 36, 9) });
        ASSERT_EQ(lab.processor.padOutputSampleCount(), 512);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& main = channel == 0 ? out.left : out.right;
            double mixError = 0.0;
            for (int i = 0; i < 512; ++i)
            {
                double sum = 0.0;
                for (int pad = 0; pad < 16; ++pad)
                    sum += lab.processor.padOutput(pad, channel)[i];
                mixError = std::max(mixError, std::abs(sum - main[static_cast<std::size_t>(i)]));
            }
            const float* audition = lab.processor.padOutput(4, channel);
            // When locked, the 16 pad outputs must add up to the main mix within 1e-5. When
            // unlocked, pad 4, which the audition note 40 plays, stays silent. Pad 0 (note 36) is
            // heard either way.
            if (locked)
                EXPECT_LT(mixError, 1e-5);
            else
                EXPECT_TRUE(allZero(std::vector<float>(audition, audition + 512)));
            EXPECT_FALSE(allZero(std::vector<float>(lab.processor.padOutput(0, channel),
                                                    lab.processor.padOutput(0, channel) + 512)));
        }
    }
}

TEST(SoundLabEngine, LockedKitPlaysDrumsWhateverTheModeSays)
{
    SoundLab lab;
    lab.processor.setFeedsSeparatePads(true);
    // With pads locked, the default patch plays note 36 as a drum voice (mode 0), and note 60,
    // which is not a pad, starts nothing.
    lab.render(512, { on(0, 36), on(0, 60) });
    EXPECT_EQ(lab.voicesOf(36).size(), 1u);
    EXPECT_EQ(lab.voice(lab.voicesOf(36)[0]).mode, 0);
    EXPECT_TRUE(lab.voicesOf(60).empty());
}

TEST(SoundLabEngine, FewerThanTwoChannelsStaySilentAndKeepTheirMidi)
{
    SoundLab lab;
    lab.processor.setAuditionNote(48, true);
    juce::AudioBuffer<float> mono(1, 256);
    mono.setSample(0, 3, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0);
    // A one-channel buffer is silenced and its MIDI does not play: lastPlayedNote stays −1.
    lab.processor.processBlock(mono, midi);
    EXPECT_EQ(mono.getSample(0, 3), 0.0f);
    EXPECT_EQ(lab.processor.lastPlayedNote(), -1);
    EXPECT_EQ(lab.sounding(), 0);

    juce::AudioBuffer<float> wide(4, 256);
    wide.clear();
    wide.setSample(3, 5, 1.0f);
    juce::MidiBuffer none;
    lab.processor.processBlock(wide, none);
    // The next stereo-or-wider block starts the waiting audition note, zeroes the extra channel 3
    // and puts sound on channel 0.
    EXPECT_EQ(lab.processor.lastPlayedNote(), 48) << "the audition waited for this block";
    EXPECT_EQ(wide.getSample(3, 5), 0.0f);
    EXPECT_GT(wide.getMagnitude(0, 0, 256), 0.0f);
}

TEST(SoundLabEngine, MidiIsAppliedAtItsSamplePosition)
{
    SoundLab lab;
    const auto out = lab.render(512, { on(300, 48) });
    EXPECT_TRUE(allZero(std::vector<float>(out.left.begin(), out.left.begin() + 300)));
    EXPECT_FALSE(allZero(std::vector<float>(out.left.begin() + 300, out.left.begin() + 310)));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(SoundLabEngine, SlotControllersShapeTheMix)
{
    struct Case
    {
        const char* what;
        int number;
        int value;
        bool leftSounds;
        bool rightSounds;
    };
    // Volume or expression at 0 silences both sides, pan 0 and 127 silence one side, and pan 64
    // leaves both. Width is set to 0 so only the pan decides which side sounds.
    const Case cases[] = {
        { "volume 0", 7, 0, false, false },      { "expression 0", 11, 0, false, false },
        { "pan hard left", 10, 0, true, false }, { "pan hard right", 10, 127, false, true },
        { "pan centre", 10, 64, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundLab lab;
        setSoundLabValue(lab.processor, "width", 0.0f);
        const auto out = lab.render(1'024, { cc(0, c.number, c.value, 2), on(0, 48, 2) });
        EXPECT_EQ(!allZero(out.left), c.leftSounds);
        EXPECT_EQ(!allZero(out.right), c.rightSounds);
    }
}

TEST(SoundLabEngine, EnvelopeStagesLastTheirTimes)
{
    SoundLab lab;
    // At 48 kHz these are 3,000 attack samples, 6,000 decay and 1,500 release. samples() rounds
    // each stored value up.
    setSoundLabValue(lab.processor, "attack", 0.0625f);
    setSoundLabValue(lab.processor, "decay", 0.125f);
    setSoundLabValue(lab.processor, "sustain", 0.5f);
    setSoundLabValue(lab.processor, "release", 0.03125f);
    const auto samples = [&](const char* id)
    { return static_cast<int>(std::ceil(48'000.0 * soundLabParameter(lab.processor, id).get())); };
    const int attack = samples("attack");
    const int decay = samples("decay");
    const int release = samples("release");

    // One sample short of the attack the voice is still in stage 1 near full level. One more
    // sample puts it in decay at exactly 1.0.
    lab.render(attack - 1, { on(0, 60) }, attack - 1);
    const int v = lab.voicesOf(60).at(0);
    EXPECT_EQ(lab.voice(v).stage, 1);
    EXPECT_GT(lab.voice(v).level, 0.99);
    lab.render(1, {}, 1);
    EXPECT_EQ(lab.voice(v).stage, 2);
    EXPECT_EQ(lab.voice(v).level, 1.0);
    lab.render(decay, {}, decay);
    EXPECT_EQ(lab.voice(v).stage, 3);
    EXPECT_DOUBLE_EQ(lab.voice(v).level, soundLabParameter(lab.processor, "sustain").get());

    // One sample short of the release the voice is still in stage 4. After the final sample its
    // note is −1, meaning the voice is free.
    lab.render(release - 1, { off(0, 60) }, release - 1);
    EXPECT_EQ(lab.voice(v).stage, 4);
    lab.render(1, {}, 1);
    EXPECT_EQ(lab.voice(v).note, -1);
}

TEST(SoundLabEngine, DrumVoiceEndsWhenItHasDecayed)
{
    SoundLab lab;
    lab.processor.applyPatch(makeSoundLabFactoryPatch(0));
    // A 0.015 s pad decay; 2,048 samples is about 43 ms.
    setSoundLabValue(lab.processor, "pad2.decay", 0.015f);
    lab.render(512, { on(0, 38) });
    ASSERT_EQ(lab.voicesOf(38).size(), 1u);
    // exp(-6t / 0.015) falls below 1e-7 after about 40 ms.
    lab.render(2'048);
    EXPECT_TRUE(lab.voicesOf(38).empty());
}

TEST(SoundLabEngine, ParametersGlideWithAnEightMillisecondPoleButTheModeJumps)
{
    SoundLab lab;
    lab.render(512);
    // The test checks smoothed slot 10 against the cutoff target and slot 0 against the mode.
    const double before = lab.processor.soundEngine().currentValue(10);
    setSoundLabValue(lab.processor, "cutoff", 400.0f);
    setSoundLabValue(lab.processor, "mode", 3.0f);
    lab.render(48, {}, 48);
    const double target = soundLabParameter(lab.processor, "cutoff").get();
    // The per-sample factor is exp(−1/384). After 48 samples about exp(−0.125) ≈ 0.8825 of the
    // starting gap remains.
    const double kept = std::pow(std::exp(-1.0 / (48'000.0 * 0.008)), 48);
    EXPECT_NEAR(lab.processor.soundEngine().currentValue(10), target + (before - target) * kept, 1e-6);
    // The mode takes its new value at once, with no smoothing.
    EXPECT_EQ(lab.processor.soundEngine().currentValue(0), 3.0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
