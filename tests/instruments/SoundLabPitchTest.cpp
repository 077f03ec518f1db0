/*
 * Checks the pitch text shown for Vuzuz Odi patches: soundLabNoteName's spelling and octave
 * numbering, and describeSoundLabPitch's wording for pitched and unpitched pads, for the patch
 * root or a MIDI note, with fine tuning, and with an out-of-range pad refused.
 */
#include "instruments/SoundLabPitch.h"

#include "instruments/SoundLabPatches.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(SoundLabPitchTest, NamesNotesWithTheirOctave)
{
    EXPECT_EQ(soundLabNoteName(60), "C4");
    EXPECT_EQ(soundLabNoteName(29), "F1");
    // The octave is floor(note / 12) - 1, so 60 gives C4, -1 gives B-2 and -13 gives B-3.
    EXPECT_EQ(soundLabNoteName(-1), "B-2");
    EXPECT_EQ(soundLabNoteName(-12), "C-2");
    EXPECT_EQ(soundLabNoteName(-13), "B-3");
    EXPECT_EQ(soundLabNoteName(63), "Eb4");
    EXPECT_EQ(soundLabNoteName(66), "F#4");
    EXPECT_EQ(soundLabNoteName(127), "G9");
}

TEST(SoundLabPitchTest, DescribesThePitchTheUserHears)
{
    struct Case
    {
        std::int32_t patch;
        std::int32_t pad;
        std::int32_t note;
        const char* text;
    };
    // A note of -1 describes the patch root. Note 200 reads as G9 at 12543.85 Hz, the same as note
    // 127.
    const Case cases[] = {
        { 2, 0, -1,
          "Audition root F1 +0.0 cents \xC2\xB7 43.65 Hz \xC2\xB7 MIDI notes determine musical key" },
        { 3, 0, 40,
          "MIDI target E2 +0.0 cents \xC2\xB7 82.41 Hz \xC2\xB7 pitch envelope moves toward this pitch" },
        { 0, 0, -1,
          "Body / tail pitch G1 +0.0 cents \xC2\xB7 49.00 Hz \xC2\xB7 pitch envelope moves toward this "
          "pitch" },
        { 0, 2, -1, "Snare \xC2\xB7 Unpitched / inharmonic \xE2\x80\x94 no single musical key" },
        { 4, 0, 200,
          "MIDI target G9 +0.0 cents \xC2\xB7 12543.85 Hz \xC2\xB7 MIDI notes determine musical key" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeSoundLabPitch(makeSoundLabFactoryPatch(c.patch), c.pad, c.note), c.text);

    SoundLabPatch tuned = makeSoundLabFactoryPatch(6);
    // With fine at -30 cents, A4 becomes 440 * 2^(-30 / 1200), which is about 432.44 Hz.
    tuned.values["fine"] = -30.0f;
    EXPECT_EQ(describeSoundLabPitch(tuned, 0, 69),
              "MIDI target A4 -30.0 cents \xC2\xB7 432.44 Hz \xC2\xB7 MIDI notes determine musical key");
    // Pads run 0 to 15, so pad 16 is refused.
    EXPECT_EQ(tests::refusal([] { (void)describeSoundLabPitch(makeSoundLabFactoryPatch(0), 16, -1); }),
              "Choose a drum pad.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
