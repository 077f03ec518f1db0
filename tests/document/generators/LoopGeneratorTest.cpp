/*
 * Exercises the melodic loop generator: chords, melody and bass built from project settings,
 * options and an optional chord source. Worked examples pin the default chord loop and a one-bar
 * melody as (start, length, pitch, velocity) tuples. The lower-level helpers are tested directly:
 * the SplitMix64 step and real draw, chordTonesAt, which reads the progression table or a chord
 * source, and fitToRegister. Further tests cover determinism per seed, rhythm placement, register
 * folding, the order of the user-facing refusals, and that the chord source is left unmodified.
 */
#include "document/generators/LoopGenerator.h"

#include "document/model/MidiPattern.h"
#include "document/support/LoopGeneratorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::cMajor;
using tests::NoteTuple;
using tests::refusalOf;
using tests::tuples;

// Builds a source pattern from (start, length, pitch) triples; all other note fields keep their
// defaults. Notes are stored in the given order, unsorted and with duplicates allowed.
MidiPattern chordSource(std::int64_t length,
                        std::vector<std::tuple<std::int64_t, std::int64_t, std::int32_t>> notes)
{
    MidiPattern pattern;
    pattern.id = "source";
    pattern.length = length;
    for (const auto& [start, noteLength, pitch] : notes)
    {
        Note note;
        note.start = start;
        note.length = noteLength;
        note.pitch = pitch;
        pattern.notes.push_back(note);
    }
    return pattern;
}

TEST(LoopGenerator, RandomSequenceIsSplitMix64)
{
    // Reference outputs of SplitMix64 seeded with 0; a real draw is the top 53 bits.
    std::uint64_t state = 0;
    EXPECT_EQ(loopRandomStep(state), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(loopRandomStep(state), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(loopRandomStep(state), 0x06C45D188009454Full);
    state = 0;
    // The top 53 bits, scaled by 2^-53, give a real in [0, 1).
    EXPECT_EQ(loopRandomReal(state), static_cast<double>(0xE220A8397B1DCDAFull >> 11) * 0x1.0p-53);
    // A state chosen so that adding the SplitMix64 increment wraps it around 2^64; the draw must
    // still stay below 1.0.
    std::uint64_t high = ~0ull - 0x9E3779B97F4A7C15ull + 1u;
    EXPECT_LT(loopRandomReal(high), 1.0);
}

TEST(LoopGenerator, ChordsWorkedExampleMatchesNoteForNote)
{
    // Default options give four bars of chords, one per bar: I, vi, IV and V in C major.
    const auto notes = generateLoop(cMajor(), LoopGeneratorOptions {}, nullptr);
    // 3532 is 3840 × 0.92 = 3532.8, truncated.
    const std::vector<NoteTuple> expected {
        { 0, 3532, 60, 91 },    { 0, 3532, 64, 87 },     { 0, 3532, 67, 88 },     { 3840, 3532, 69, 87 },
        { 3840, 3532, 72, 92 }, { 3840, 3532, 76, 81 },  { 7680, 3532, 69, 86 },  { 7680, 3532, 72, 89 },
        { 7680, 3532, 77, 85 }, { 11520, 3532, 71, 87 }, { 11520, 3532, 74, 88 }, { 11520, 3532, 79, 93 },
    };
    EXPECT_EQ(tuples(notes), expected);
    for (const auto& note : notes)
    {
        EXPECT_FALSE(note.locked);
        EXPECT_TRUE(note.regionId.empty());
        EXPECT_TRUE(note.id.empty());
        EXPECT_EQ(note.probability, 1.0f);
        EXPECT_EQ(note.ratchets, 1);
        EXPECT_EQ(note.swingOffset, 0);
        EXPECT_EQ(note.variationSeed, 0u);
    }
}

TEST(LoopGenerator, MelodyWorkedExampleMatchesNoteForNote)
{
    LoopGeneratorOptions options;
    options.kind = LoopPartKind::melody;
    options.bars = 1;
    const std::vector<NoteTuple> expected { { 0, 336, 67, 97 },
                                            { 2880, 336, 69, 89 },
                                            { 3360, 336, 69, 78 } };
    // Only three notes survive the default density in one bar; each is 336 ticks long.
    EXPECT_EQ(tuples(generateLoop(cMajor(), options, nullptr)), expected);
}

TEST(LoopGenerator, SameRequestGivesSameNotesAndSeedOrKindChangesThem)
{
    const auto settings = cMajor();
    for (const auto kind : { LoopPartKind::chords, LoopPartKind::melody, LoopPartKind::bass })
    {
        LoopGeneratorOptions options;
        options.kind = kind;
        options.bars = 8;
        options.rhythm = 1;
        const auto first = generateLoop(settings, options, nullptr);
        // Generation has no hidden state, so the same request gives the same notes.
        EXPECT_EQ(first, generateLoop(settings, options, nullptr));
        auto reseeded = options;
        reseeded.seed = 7;
        // Compared as tuples; loopPartName labels the failing kind.
        EXPECT_NE(tuples(first), tuples(generateLoop(settings, reseeded, nullptr))) << loopPartName(kind);
    }

    // Melody and bass read the same steps; only the starting state (and register rules)
    // differ. Their play decisions diverge because the kind enters the state.
    LoopGeneratorOptions melody;
    melody.kind = LoopPartKind::melody;
    auto bass = melody;
    bass.kind = LoopPartKind::bass;
    std::vector<std::int64_t> melodyStarts, bassStarts;
    for (const auto& note : generateLoop(settings, melody, nullptr))
        melodyStarts.push_back(note.start);
    for (const auto& note : generateLoop(settings, bass, nullptr))
        bassStarts.push_back(note.start);
    EXPECT_NE(melodyStarts, bassStarts);
}

TEST(LoopGenerator, ChordRhythmsPlaceOnsetsAndHolds)
{
    struct Case
    {
        std::uint32_t rhythm;
        double density;
        // The value read is a chord length, not a start.
        std::vector<std::int64_t> onsets; // distinct starts in an eight-bar loop's first two bars
        std::int64_t firstLength;
    };
    const std::vector<Case> cases {
        { 0, 0.65, { 0, 3840 }, 3532 },
        { 0, 0.9, { 0, 1920, 3840, 5760 }, 1766 },             // 1920 x 0.92
        { 1, 0.65, { 0, 1440, 2880, 3840, 5280, 6720 }, 792 }, // 1440 x 0.55
        { 2, 0.65, { 0 }, 4224 },                              // one chord per two bars: 7680 x 0.55
        { 3, 0.1, { 0, 1440, 2880, 3840, 5280, 6720 }, 792 },
    };
    for (const auto& c : cases)
    {
        LoopGeneratorOptions options;
        options.bars = 8;
        options.rhythm = c.rhythm;
        options.density = c.density;
        options.variation = 0.0;
        const auto notes = generateLoop(cMajor(), options, nullptr);
        std::vector<std::int64_t> starts;
        for (const auto& note : notes)
            if (note.start < 7680 && (starts.empty() || starts.back() != note.start))
                starts.push_back(note.start);
        EXPECT_EQ(starts, c.onsets) << "rhythm " << c.rhythm;
        EXPECT_EQ(notes.front().length, c.firstLength) << "rhythm " << c.rhythm;
        EXPECT_EQ(notes.front().pitch, 60);
    }
}

TEST(LoopGenerator, VoicingAndInversionShapeTheChord)
{
    struct Case
    {
        std::uint32_t voicing;
        std::uint32_t inversion;
        std::vector<std::int32_t> tones;
    };
    const std::vector<Case> cases {
        { 0, 0, { 60, 64, 67 } }, { 0, 1, { 64, 67, 72 } },     { 0, 2, { 67, 72, 76 } },
        { 1, 0, { 60, 67, 76 } }, { 2, 0, { 60, 64, 67, 71 } }, { 2, 1, { 64, 67, 71, 72 } },
    };
    for (const auto& c : cases)
    {
        LoopGeneratorOptions options;
        options.voicing = c.voicing;
        options.inversion = c.inversion;
        EXPECT_EQ(chordTonesAt(cMajor(), options, nullptr, 0), c.tones)
            << "voicing " << c.voicing << " inversion " << c.inversion;
    }

    // The progression table walks the bars: I, vi, IV, V in C major, repeating every four bars.
    LoopGeneratorOptions options;
    // Tick 19,210 lies in bar 5, and 5 mod 4 = 1 selects the vi chord, A C E.
    EXPECT_EQ(chordTonesAt(cMajor(), options, nullptr, 3840 * 5 + 10),
              (std::vector<std::int32_t> { 69, 72, 76 }));
    options.progression = 2;
    // Progression 2 opens on D F A.
    EXPECT_EQ(chordTonesAt(cMajor(), options, nullptr, 0), (std::vector<std::int32_t> { 62, 65, 69 }));
    // A high register folds chord tones back into MIDI range by octaves.
    options.progression = 0;
    options.octave = 8;
    options.inversion = 2;
    // Bar 3 takes the V chord, and with octave 8 and second inversion its raised tones would pass
    // 127 without folding.
    for (const auto tone : chordTonesAt(cMajor(), options, nullptr, 3840 * 3))
        EXPECT_LE(tone, 127);
}

TEST(LoopGenerator, ChordSourceSuppliesSoundingOrLatestOnsetChord)
{
    LoopGeneratorOptions options;
    // Two bars: a held C triad in bar one, an A minor stab at beat three of bar two.
    const auto source = chordSource(7680, { { 0, 3840, 67 },
                                            { 0, 3840, 60 },
                                            { 0, 3840, 64 },
                                            { 0, 3840, 60 },
                                            { 5760, 240, 69 },
                                            { 5760, 240, 72 },
                                            { 5760, 240, 76 } });
    // At tick 100 the sounding pitches are 67, 60, 64 and 60; they come back sorted with the
    // duplicate 60 removed.
    EXPECT_EQ(chordTonesAt(cMajor(), options, &source, 100), (std::vector<std::int32_t> { 60, 64, 67 }));
    // Nothing sounds at 7000: the latest onset at or before it is 5760.
    EXPECT_EQ(chordTonesAt(cMajor(), options, &source, 7000), (std::vector<std::int32_t> { 69, 72, 76 }));
    // The tick wraps around the source length.
    EXPECT_EQ(chordTonesAt(cMajor(), options, &source, 7680 + 5800),
              (std::vector<std::int32_t> { 69, 72, 76 }));

    // Every note starts after the tick: the last onset of the source wraps around.
    const auto late = chordSource(3840, { { 1920, 480, 62 }, { 2880, 480, 65 }, { 2880, 480, 69 } });
    // The wrapped chord is only the two notes at 2880; the single note at 1920 is not part of it.
    EXPECT_EQ(chordTonesAt(cMajor(), options, &late, 0), (std::vector<std::int32_t> { 65, 69 }));

    // A source without notes falls back to the progression.
    const auto empty = chordSource(3840, {});
    EXPECT_EQ(chordTonesAt(cMajor(), options, &empty, 0), (std::vector<std::int32_t> { 60, 64, 67 }));
}

TEST(LoopGenerator, BassAndMelodyFollowTheChordSourceAndTheirRegister)
{
    const auto source = chordSource(3840, { { 0, 3840, 57 }, { 0, 3840, 60 }, { 0, 3840, 64 } });
    LoopGeneratorOptions bass;
    bass.kind = LoopPartKind::bass;
    bass.octave = 2; // register 36 ... 47
    bass.variation = 0.0;
    bass.density = 1.0;
    // Variation 0 and density 1 remove the randomness from both pitch choice and note placement.
    const auto notes = generateLoop(cMajor(), bass, &source);
    ASSERT_EQ(notes.size(), 32u); // every eighth of four bars plays at density 1
    for (const auto& note : notes)
    {
        // 57, the lowest source tone, folds up one octave to 45 inside 36 to 47.
        EXPECT_EQ(note.pitch, 45) << "variation 0 keeps the lowest chord tone, A, in the register";
        // Eighth notes held 384 ticks, which is 480 × 0.8.
        EXPECT_EQ(note.length, 384);
        EXPECT_GE(note.velocity, 86);
        EXPECT_LE(note.velocity, 103);
    }

    // Quarter-note rhythm: a bass note every 960 ticks, held 768.
    bass.rhythm = 2;
    const auto quarters = generateLoop(cMajor(), bass, &source);
    // Four quarters in each of four bars: 16 notes.
    ASSERT_EQ(quarters.size(), 16u);
    EXPECT_EQ(quarters[1].start, 960);
    EXPECT_EQ(quarters[1].length, 768);

    // Rhythm 3 plays the dotted pulse 0, 1440, 2880 only.
    bass.rhythm = 3;
    std::vector<std::int64_t> starts;
    for (const auto& note : generateLoop(cMajor(), bass, &source))
        if (note.start < 3840)
            starts.push_back(note.start);
    EXPECT_EQ(starts, (std::vector<std::int64_t> { 0, 1440, 2880 }));

    // A melody in the top octave keeps its pitch class when its degree lands above 127.
    LoopGeneratorOptions melody;
    melody.kind = LoopPartKind::melody;
    melody.octave = 8;
    melody.density = 1.0;
    melody.bars = 8;
    const auto high = generateLoop(cMajor(), melody, nullptr);
    bool folded = false;
    for (const auto& note : high)
    {
        EXPECT_LE(note.pitch, 127);
        // Only the pitch classes of C major appear, so folding moves by whole octaves.
        EXPECT_TRUE(note.pitch % 12 == 0 || note.pitch % 12 == 2 || note.pitch % 12 == 4 ||
                    note.pitch % 12 == 5 || note.pitch % 12 == 7 || note.pitch % 12 == 9 ||
                    note.pitch % 12 == 11)
            << note.pitch;
        // At least one note must sit at 116 or higher, which proves the top register is really
        // used.
        folded = folded || note.pitch >= 116;
    }
    EXPECT_TRUE(folded);
}

TEST(LoopGenerator, FitToRegisterMovesByOctavesWithinMidiRange)
{
    struct Case
    {
        std::int32_t pitch;
        std::int32_t octave;
        std::int32_t expected;
    };
    // The register for octave o runs from 12(o + 1) to 12(o + 1) + 11, capped at 127, and the
    // pitch class is kept. For example, 35 in octave 2 becomes 47; 127 in octave −1 becomes 7; 200
    // in octave 4 becomes 60 + (200 mod 12) = 68. INT32_MAX, with pitch class 7, becomes 67, and
    // INT32_MIN, with pitch class 4, becomes 64.
    const std::vector<Case> cases {
        { 60, 2, 36 },
        { 71, 2, 47 },
        { 35, 2, 47 },
        { 0, 4, 60 },
        { 127, -1, 7 },
        { 120, 8, 108 },
        { 100, 8, 112 },
        { 127, 8, 115 },
        { -5, -1, 7 },
        { 200, 4, 68 },
        // Far-out pitches land in the register too, by whole octaves, without overflow.
        { std::numeric_limits<std::int32_t>::max(), 4, 67 },
        { std::numeric_limits<std::int32_t>::min(), 4, 64 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitToRegister(c.pitch, c.octave), c.expected) << c.pitch << " in octave " << c.octave;
}

TEST(LoopGenerator, RefusesWithTheUsersText)
{
    const auto settings = cMajor();
    struct Case
    {
        std::function<void(LoopGeneratorOptions&)> change;
        std::string text;
    };
    const std::vector<Case> cases {
        { [](auto& o) { o.kind = static_cast<LoopPartKind>(5); },
          "Choose chords, melody, bass, drums or 808 generation." },
        { [](auto& o) { o.kind = static_cast<LoopPartKind>(-1); },
          "Choose chords, melody, bass, drums or 808 generation." },
        { [](auto& o) { o.bars = 3; }, "Choose a 1, 2, 4 or 8-bar loop." },
        { [](auto& o) { o.octave = 9; }, "Choose an instrument register from octave -1 to 8." },
        { [](auto& o) { o.octave = -2; }, "Choose an instrument register from octave -1 to 8." },
        { [](auto& o) { o.density = std::nan(""); },
          "Loop density and variation must be between zero and one." },
        { [](auto& o) { o.variation = 1.5; }, "Loop density and variation must be between zero and one." },
        { [](auto& o) { o.rhythm = 4; }, "Choose a supported loop rhythm, progression and voicing." },
        { [](auto& o) { o.progression = 4; }, "Choose a supported loop rhythm, progression and voicing." },
        { [](auto& o) { o.voicing = 3; }, "Choose a supported loop rhythm, progression and voicing." },
        { [](auto& o) { o.inversion = 3; }, "Choose root position, first or second inversion." },
        // The option checks come first, in order.
        { [](auto& o)
          {
              o.bars = 3;
              o.inversion = 3;
          },
          "Choose a 1, 2, 4 or 8-bar loop." },
    };
    for (const auto& c : cases)
    {
        LoopGeneratorOptions options;
        c.change(options);
        EXPECT_EQ(refusalOf([&] { (void)generateLoop(settings, options, nullptr); }), c.text);
    }

    for (const std::int32_t key : { 12, -1 })
    {
        auto badKey = settings;
        badKey.key = key;
        EXPECT_EQ(refusalOf([&] { (void)generateLoop(badKey, LoopGeneratorOptions {}, nullptr); }),
                  "Choose a root key from C to B.");
    }
    auto badScale = settings;
    badScale.scaleId = 10;
    // Scale and key are both bad; the scale is checked first.
    badScale.key = 12;
    EXPECT_EQ(refusalOf([&] { (void)generateLoop(badScale, LoopGeneratorOptions {}, nullptr); }),
              "Choose a supported scale.");

    LoopGeneratorOptions melody;
    melody.kind = LoopPartKind::melody;
    const auto empty = chordSource(0, {});
    // A zero-length source is refused even though it holds no notes.
    EXPECT_EQ(refusalOf([&] { (void)generateLoop(settings, melody, &empty); }), "The chord source is empty.");
    // The second note starts at 7680, the source length, and a note must start before the end.
    const auto noteAtLength = chordSource(7680, { { 0, 480, 60 }, { 7680, 480, 64 } });
    EXPECT_EQ(refusalOf([&] { (void)generateLoop(settings, melody, &noteAtLength); }),
              "The chord source has an invalid note.");
    // 128 lies outside the MIDI range.
    const auto badPitch = chordSource(3840, { { 0, 480, 128 } });
    EXPECT_EQ(refusalOf([&] { (void)generateLoop(settings, melody, &badPitch); }),
              "The chord source has an invalid note.");
    const auto negativeStart = chordSource(3840, { { -1, 480, 60 } });
    EXPECT_EQ(refusalOf([&] { (void)generateLoop(settings, melody, &negativeStart); }),
              "The chord source has an invalid note.");

    // loopPartName refuses an unknown kind with the same text as generateLoop.
    EXPECT_EQ(refusalOf([] { (void)loopPartName(static_cast<LoopPartKind>(9)); }),
              "Choose chords, melody, bass, drums or 808 generation.");
    EXPECT_EQ(loopPartName(LoopPartKind::eightOhEight), "808");
}

TEST(LoopGenerator, ChordSourceIsOnlyRead)
{
    // A copy is taken before the call and compared with the source afterwards.
    auto source = chordSource(3840, { { 0, 3840, 57 }, { 0, 3840, 60 }, { 0, 3840, 64 } });
    const auto before = source;
    LoopGeneratorOptions bass;
    bass.kind = LoopPartKind::bass;
    (void)generateLoop(cMajor(), bass, &source);
    EXPECT_EQ(source, before);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
