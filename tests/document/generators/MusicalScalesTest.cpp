/*
 * Checks the built-in scale table and the helpers that read it: the ten scales in id order, the
 * fallback from an unset scale id to the minor flag, how setScale keeps that flag in step, pitch
 * arithmetic on scale degrees and nearest pitches, and display names. Every helper that takes a
 * scale id is expected to throw std::invalid_argument for an id outside the table, with
 * effectiveScaleId's message checked word for word.
 */
#include "document/generators/MusicalScales.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Scale ids under test; each equals that scale's index in builtinScales(), as the first test
// asserts.
constexpr std::int32_t major = 0;
constexpr std::int32_t naturalMinor = 1;
constexpr std::int32_t dorian = 4;
constexpr std::int32_t mixolydian = 6;
constexpr std::int32_t majorPentatonic = 7;
constexpr std::int32_t minorBlues = 9;

TEST(MusicalScales, TheTableHoldsTenScalesInIdOrder)
{
    const auto scales = builtinScales();
    ASSERT_EQ(scales.size(), 10u);
    std::string codes;
    for (std::size_t index = 0; index < scales.size(); ++index)
    {
        EXPECT_EQ(scales[index].id, static_cast<std::int32_t>(index));
        // Every scale starts on its root, so pitch class 0 comes first.
        EXPECT_EQ(scales[index].pitchClasses.front(), 0);
        codes += std::string(scales[index].code) + " ";
    }
    EXPECT_EQ(codes, "major natural-minor harmonic-minor melodic-minor dorian phrygian mixolydian "
                     "major-pentatonic minor-pentatonic minor-blues ");
    EXPECT_EQ(
        std::vector<std::int32_t>(scalePitchClasses(minorBlues).begin(), scalePitchClasses(minorBlues).end()),
        (std::vector<std::int32_t> { 0, 3, 5, 6, 7, 10 }));
    std::string minorIds;
    for (const auto& scale : scales)
        if (isMinorScale(scale.id))
            minorIds += std::to_string(scale.id);
    // Ids 1 to 5, 8 and 9 count as minor, so dorian and phrygian do too, while major, mixolydian
    // and major pentatonic do not.
    EXPECT_EQ(minorIds, "1234589");
}

TEST(MusicalScales, EveryScaleIdOutsideTheTableIsRefused)
{
    ProjectSettings settings;
    settings.scaleId = 12;
    // -2 shows that -1 alone stands for an unset id; 10 is one past the last entry.
    for (const std::int32_t id : { -2, 10, 12 })
    {
        settings.scaleId = id;
        EXPECT_THROW(static_cast<void>(effectiveScaleId(settings)), std::invalid_argument);
        EXPECT_THROW(static_cast<void>(findScale(id)), std::invalid_argument);
        EXPECT_THROW(static_cast<void>(isPitchInScale(60, 0, id)), std::invalid_argument);
        EXPECT_THROW(static_cast<void>(scaleDegreePitch(0, 4, 0, id)), std::invalid_argument);
        EXPECT_THROW(static_cast<void>(nearestScalePitch(60, 0, id)), std::invalid_argument);
        EXPECT_THROW(static_cast<void>(scaleDisplayName(0, id)), std::invalid_argument);
    }
    // The exact refusal message is checked once, through effectiveScaleId.
    settings.scaleId = 12;
    try
    {
        static_cast<void>(effectiveScaleId(settings));
        FAIL();
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "Choose a supported scale.");
    }
}

TEST(MusicalScales, TheEffectiveScaleFallsBackToTheMinorFlag)
{
    ProjectSettings settings;
    // -1 means no scale was chosen, so the minor flag picks natural minor or major; a chosen id
    // wins over the flag.
    settings.scaleId = -1;
    settings.minor = true;
    EXPECT_EQ(effectiveScaleId(settings), naturalMinor);
    settings.minor = false;
    EXPECT_EQ(effectiveScaleId(settings), major);
    settings.scaleId = majorPentatonic;
    EXPECT_EQ(effectiveScaleId(settings), majorPentatonic);
}

TEST(MusicalScales, SetScaleKeepsTheMinorFlagInStep)
{
    ProjectSettings settings;
    settings.minor = false;
    // setScale returns the new minor flag: dorian counts as minor, mixolydian does not.
    EXPECT_TRUE(setScale(settings, dorian));
    EXPECT_EQ(settings.scaleId, dorian);
    EXPECT_TRUE(settings.minor);
    EXPECT_FALSE(setScale(settings, mixolydian));
    EXPECT_FALSE(settings.minor);

    const auto before = settings;
    // A refused id leaves every setting as it was.
    EXPECT_THROW(setScale(settings, 10), std::invalid_argument);
    EXPECT_EQ(settings, before);
}

TEST(MusicalScales, AnswersPitchQuestions)
{
    // The results fit 12 × (octave + 1) + root + the degree's interval: degree 0 in octave 4 with
    // root 0 gives 60, degree 7 carries into the next octave (72), -1 wraps to the top degree of
    // the octave below (48 + 11 = 59) and -8 goes one octave further (47).
    EXPECT_EQ(scaleDegreePitch(0, 4, 0, major), 60);
    EXPECT_EQ(scaleDegreePitch(7, 4, 0, major), 72);
    EXPECT_EQ(scaleDegreePitch(-1, 4, 0, major), 59);
    EXPECT_EQ(scaleDegreePitch(-8, 4, 0, major), 47);
    EXPECT_EQ(scaleDegreePitch(0, -1, 11, minorBlues), 11);
    // The root is taken modulo 12, so -3 acts as 9: 60 + 9 + 3 semitones for the third
    // natural-minor degree gives 72.
    EXPECT_EQ(scaleDegreePitch(2, 4, -3, naturalMinor), 72); // root -3 is A
    EXPECT_EQ(scaleDegreePitch(0, 20, 0, major), 252);       // not limited to MIDI pitches

    // Results are clamped to 0–127, so -5 and 200 land on the ends.
    EXPECT_EQ(nearestScalePitch(61, 0, major), 60); // 60 and 62 are as near; the lower wins
    EXPECT_EQ(nearestScalePitch(-5, 0, major), 0);
    EXPECT_EQ(nearestScalePitch(200, 0, major), 127);
    EXPECT_EQ(nearestScalePitch(66, 2, major), 66);             // F# is in D major
    // C# major pentatonic holds pitch classes 1, 3, 5, 8 and 10; 127 is class 7, the next scale
    // pitch up would be 128, so 125 is chosen.
    EXPECT_EQ(nearestScalePitch(127, 1, majorPentatonic), 125); // G# above 127 does not count

    EXPECT_TRUE(isPitchInScale(69, 9, naturalMinor));
    // Pitches reduce modulo 12 to a non-negative class, so -3 is class 9, the root of A minor, and
    // 70 is one semitone above it.
    EXPECT_TRUE(isPitchInScale(-3, 9, naturalMinor));
    EXPECT_FALSE(isPitchInScale(70, 9, naturalMinor));
    EXPECT_TRUE(isPitchInScale(61, 1, majorPentatonic));
    EXPECT_FALSE(isPitchInScale(66, 1, majorPentatonic));
}

TEST(MusicalScales, DisplayNamesWrapTheKey)
{
    EXPECT_EQ(scaleDisplayName(9, naturalMinor), "A Natural minor");
    // The root wraps modulo 12 before naming, so -3 and 9 both give A and 13 gives C#.
    EXPECT_EQ(scaleDisplayName(-3, naturalMinor), "A Natural minor");
    EXPECT_EQ(scaleDisplayName(13, minorBlues), "C# Minor blues");
    EXPECT_EQ(scaleDisplayName(10, major), "Bb Major");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
