/*
 * Exercises the drum-loop generator through generateLoop and generateDrumLoop, using C major
 * settings and no chord source. Worked examples pin one-bar house and trap loops note for note as
 * (start, length, pitch, velocity) tuples. Other tests check swing offsets, clipping at the loop
 * end, style-specific parts, ratchet rolls and fills, the style's finish on melodic parts, and
 * held 808 notes. addDrumNote is tested on its own for clamping. The refusal tests fix the
 * user-facing texts and which check wins when several options are bad. A bar is 3840 ticks
 * throughout.
 */
#include "document/generators/DrumLoopGenerator.h"

#include "document/generators/MusicalScales.h"
#include "document/support/LoopGeneratorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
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

// Builds drum options for one style. The style is cast because drumStyle is a plain int32, which
// also lets tests set out-of-range values such as -1 or 6. Bars defaults to one, the length the
// worked examples use.
LoopGeneratorOptions drums(DrumLoopStyle style, std::int32_t bars = 1)
{
    LoopGeneratorOptions options;
    options.kind = LoopPartKind::drums;
    options.drumStyle = static_cast<std::int32_t>(style);
    options.bars = bars;
    return options;
}

// Returns pointers in the generator's output order, so an index such as [4] follows the sorted
// note order. The pointers refer into notes and stay valid only while that vector exists.
std::vector<const Note*> withPitch(const std::vector<Note>& notes, std::int32_t pitch)
{
    std::vector<const Note*> found;
    for (const auto& note : notes)
        if (note.pitch == pitch)
            found.push_back(&note);
    return found;
}

TEST(DrumLoopGenerator, HouseWorkedExampleMatchesNoteForNote)
{
    // Default options apart from kind, style and bars, so the worked example depends on the
    // default seed, density and variation.
    const auto notes = generateLoop(cMajor(), drums(DrumLoopStyle::house), nullptr);
    const std::vector<NoteTuple> expected {
        { 0, 120, 36, 103 },    { 0, 160, 42, 84 },     { 480, 160, 42, 65 },  { 480, 320, 46, 77 },
        { 960, 120, 36, 108 },  { 960, 120, 39, 102 },  { 960, 160, 42, 82 },  { 1440, 160, 42, 65 },
        { 1440, 320, 46, 77 },  { 1920, 120, 36, 107 }, { 1920, 160, 42, 81 }, { 2400, 320, 46, 77 },
        { 2880, 120, 36, 106 }, { 2880, 120, 39, 96 },  { 2880, 160, 42, 79 }, { 3360, 160, 42, 69 },
        { 3360, 320, 46, 77 },
    };
    // An exact match, so any change to the draw order, velocity spread or step layout shows up
    // here first.
    EXPECT_EQ(tuples(notes), expected);
    for (const auto& note : notes)
    {
        // A freshly generated note keeps every field outside the tuple at its default: no
        // ratchets, no swing, full probability, no ids and unlocked.
        EXPECT_EQ(note.ratchets, 1);
        EXPECT_EQ(note.swingOffset, 0);
        EXPECT_EQ(note.probability, 1.0f);
        EXPECT_EQ(note.variationSeed, 0u);
        EXPECT_TRUE(note.id.empty() && note.regionId.empty());
        EXPECT_FALSE(note.locked);
    }
}

TEST(DrumLoopGenerator, TrapWorkedExampleMatchesNoteForNote)
{
    const auto notes = generateLoop(cMajor(), drums(DrumLoopStyle::trap), nullptr);
    const std::vector<NoteTuple> expected {
        { 0, 120, 36, 111 },    { 0, 80, 42, 80 },    { 240, 80, 42, 66 },  { 480, 80, 42, 86 },
        { 720, 80, 42, 64 },    { 960, 80, 42, 78 },  { 1440, 80, 42, 82 }, { 1680, 80, 42, 66 },
        { 1920, 120, 38, 107 }, { 1920, 80, 42, 78 }, { 2160, 80, 42, 61 }, { 2400, 120, 36, 96 },
        { 2400, 80, 42, 78 },   { 2640, 80, 42, 65 }, { 2880, 80, 42, 78 }, { 3120, 80, 42, 68 },
        { 3360, 120, 36, 92 },  { 3360, 80, 42, 82 }, { 3600, 80, 42, 64 },
    };
    EXPECT_EQ(tuples(notes), expected);
    for (const auto& note : notes)
        EXPECT_EQ(note.ratchets, 1);

    // No style counts as Trap for kind Drums.
    auto unstyled = drums(DrumLoopStyle::trap);
    // Setting -1 directly bypasses the drums helper, which only takes valid enum values.
    unstyled.drumStyle = -1;
    EXPECT_EQ(generateLoop(cMajor(), unstyled, nullptr), notes);
}

TEST(DrumLoopGenerator, HalfSwingMovesEveryOddEighthBy240)
{
    // Generates the same request twice, once straight and once with swing 0.5, so each swung note
    // can be matched to its straight twin.
    auto options = drums(DrumLoopStyle::house);
    const auto straight = generateLoop(cMajor(), options, nullptr);
    options.swing = 0.5;
    const auto swung = generateLoop(cMajor(), options, nullptr);
    ASSERT_EQ(swung.size(), straight.size());

    // Keyed by grid position, which is start minus swingOffset, and pitch. A multimap is used and
    // each match is erased, so every straight note consumes exactly one swung note.
    std::multimap<std::tuple<std::int64_t, std::int32_t>, const Note*> byGrid;
    for (const auto& note : swung)
        byGrid.emplace(std::tuple { note.start - note.swingOffset, note.pitch }, &note);
    for (const auto& note : straight)
    {
        const auto found = byGrid.find({ note.start, note.pitch });
        ASSERT_NE(found, byGrid.end()) << note.start << " " << note.pitch;
        const auto& moved = *found->second;
        // Odd eighths sit at 480 within each 960-tick beat; half swing moves them by half an
        // eighth, 480 × 0.5 = 240.
        const bool oddEighth = note.start % 960 == 480;
        EXPECT_EQ(moved.swingOffset, oddEighth ? 240 : 0) << note.start << " " << note.pitch;
        EXPECT_EQ(moved.start, note.start + (oddEighth ? 240 : 0));
        // Swing only shifts time; velocity is untouched.
        EXPECT_EQ(moved.velocity, note.velocity);
        byGrid.erase(found);
    }
    // The open hats, all on odd eighths, moved with the rest.
    for (const auto* hat : withPitch(swung, 46))
        EXPECT_EQ(hat->swingOffset, 240);
    // After swing the output is re-sorted by start, then by pitch, which the 808 duplicate check
    // further down also relies on.
    EXPECT_TRUE(std::is_sorted(swung.begin(), swung.end(),
                               [](const Note& a, const Note& b)
                               { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; }));
}

TEST(DrumLoopGenerator, FullSwingIsCutAtTheLoopEndAndRecordsTheShiftItGot)
{
    auto options = drums(DrumLoopStyle::house);
    // Full swing moves an odd eighth by a whole eighth, 480 ticks, so an off-beat lands on the
    // next beat.
    options.swing = 1.0;
    const auto notes = generateLoop(cMajor(), options, nullptr);
    const auto hats = withPitch(notes, 46);
    ASSERT_EQ(hats.size(), 4u);
    // The first open hat, at 480, moves to 960 and records the full 480.
    EXPECT_EQ(hats[0]->start, 960);
    EXPECT_EQ(hats[0]->swingOffset, 480);
    // The last open hat, at 3360, would move to 3840: it stops one tick before the end, records
    // the 479 ticks it moved and so keeps 3360 as its grid position, and is one tick long.
    EXPECT_EQ(hats[3]->start, 3839);
    EXPECT_EQ(hats[3]->swingOffset, 479);
    EXPECT_EQ(hats[3]->start - hats[3]->swingOffset, 3360);
    EXPECT_EQ(hats[3]->length, 1);
    // Kicks on the beat do not move.
    for (const auto* kickNote : withPitch(notes, 36))
        EXPECT_EQ(kickNote->swingOffset, 0);
}

TEST(DrumLoopGenerator, HouseWithoutDensityOrVariationKeepsOnlyTheFixedParts)
{
    auto options = drums(DrumLoopStyle::house);
    // With density and variation at zero, only the parts that never depend on a draw are
    // guaranteed.
    options.density = 0.0;
    options.variation = 0.0;
    const auto notes = generateLoop(cMajor(), options, nullptr);
    std::vector<std::int64_t> kicks, claps, openHats, closedHats;
    for (const auto* n : withPitch(notes, 36))
        kicks.push_back(n->start);
    for (const auto* n : withPitch(notes, 39))
        claps.push_back(n->start);
    for (const auto* n : withPitch(notes, 46))
        openHats.push_back(n->start);
    for (const auto* n : withPitch(notes, 42))
        closedHats.push_back(n->start);
    // Kicks fall on every beat, claps on beats two and four, and open hats on every off-beat.
    EXPECT_EQ(kicks, (std::vector<std::int64_t> { 0, 960, 1920, 2880 }));
    EXPECT_EQ(claps, (std::vector<std::int64_t> { 960, 2880 }));
    EXPECT_EQ(openHats, (std::vector<std::int64_t> { 480, 1440, 2400, 3360 }));
    // Closed hats always play on the beats; the off-beat ones depend on draws from the default
    // seed.
    for (const std::int64_t even : { 0, 960, 1920, 2880 })
        EXPECT_NE(std::find(closedHats.begin(), closedHats.end(), even), closedHats.end()) << even;
    EXPECT_LT(closedHats.size(), 8u) << "odd eighths play only when their draw is at most 0.2";
}

TEST(DrumLoopGenerator, StylesShapeTheGroove)
{
    // Trap with a high variation: claps under the snare in odd bars only, rolls only on steps 12
    // to 15 of odd bars, and a three-ratchet fill in the last bar.
    auto trap = drums(DrumLoopStyle::trap, 8);
    // Variation and density at maximum so that every optional trap part has a chance to appear in
    // eight bars.
    trap.variation = 1.0;
    trap.density = 1.0;
    const auto trapNotes = generateLoop(cMajor(), trap, nullptr);
    const auto claps = withPitch(trapNotes, 39);
    EXPECT_EQ(claps.size(), 4u);
    for (const auto* clapNote : claps)
        EXPECT_EQ(clapNote->start % 7680, 3840 + 1920);
    std::size_t rolls = 0;
    for (const auto* hat : withPitch(trapNotes, 42))
    {
        if (hat->ratchets == 1)
        {
            // A plain closed hat lasts 80 ticks; a roll lasts 240 ticks, one sixteenth, and is
            // played as three ratchets.
            EXPECT_EQ(hat->length, 80);
            continue;
        }
        ++rolls;
        EXPECT_EQ(hat->ratchets, 3);
        EXPECT_EQ(hat->length, 240);
        // Bars count from zero, so this checks for an odd bar. 12 × 240 is the start of the
        // thirteenth sixteenth.
        EXPECT_EQ((hat->start / 3840) % 2, 1);
        EXPECT_GE(hat->start % 3840, 12 * 240);
    }
    EXPECT_GT(rolls, 0u);
    const auto fill = std::find_if(trapNotes.begin(), trapNotes.end(),
                                   [](const Note& n) { return n.pitch == 38 && n.length == 480; });
    ASSERT_NE(fill, trapNotes.end());
    // The last bar is index 7, and 3360 is its final eighth, so the 480-tick fill runs to the loop
    // end.
    EXPECT_EQ(fill->start, 7 * 3840 + 3360);
    EXPECT_EQ(fill->ratchets, 3);

    // Boom-bap: an extra kick at 720 in odd bars, side sticks and ghost snares, a two-ratchet fill.
    auto boomBap = drums(DrumLoopStyle::boomBap, 2);
    boomBap.variation = 0.7;
    const auto boomBapNotes = generateLoop(cMajor(), boomBap, nullptr);
    std::vector<std::int64_t> kickStarts;
    for (const auto* n : withPitch(boomBapNotes, 36))
        kickStarts.push_back(n->start);
    // The extra kick appears at 720 in bar one, the second bar, and not in bar zero.
    EXPECT_NE(std::find(kickStarts.begin(), kickStarts.end(), 3840 + 720), kickStarts.end());
    EXPECT_EQ(std::find(kickStarts.begin(), kickStarts.end(), 720), kickStarts.end());
    EXPECT_EQ(withPitch(boomBapNotes, 37).size(), 2u);
    std::vector<std::int64_t> snareStarts;
    for (const auto* n : withPitch(boomBapNotes, 38))
        snareStarts.push_back(n->start);
    // Backbeats at 960 and 2880 in both bars, plus two more at 7200 and 7440 near the end of the
    // second bar.
    EXPECT_EQ(snareStarts, (std::vector<std::int64_t> { 960, 2880, 4800, 6720, 7200, 7440 }));
    // The fifth snare, at 7200, is the fill with two ratchets.
    EXPECT_EQ(withPitch(boomBapNotes, 38)[4]->ratchets, 2);

    // Lo-fi: softer kick and hats.
    const auto loFi = generateLoop(cMajor(), drums(DrumLoopStyle::loFi), nullptr);
    // The first kick drops to 92, where the house example's first kick has 103.
    EXPECT_EQ(withPitch(loFi, 36).front()->velocity, 92);
    for (const auto* hat : withPitch(loFi, 42))
        EXPECT_LE(hat->velocity, 78 + 8 - 12);

    // Techno: sixteenth hats, quieter open hats and high toms on the chosen sixteenths.
    auto techno = drums(DrumLoopStyle::techno, 4);
    techno.density = 1.0;
    const auto technoNotes = generateLoop(cMajor(), techno, nullptr);
    // At density 1, every sixteenth of four bars has a closed hat: 16 × 4 = 64.
    EXPECT_EQ(withPitch(technoNotes, 42).size(), 64u);
    EXPECT_EQ(withPitch(technoNotes, 46).front()->velocity, 62);
    const auto toms = withPitch(technoNotes, 50);
    // Four toms per bar over four bars; in bar zero the first falls at 720 and the fourth at 3360.
    ASSERT_EQ(toms.size(), 16u);
    EXPECT_EQ(toms[0]->start, 720);
    EXPECT_EQ(toms[3]->start, 3360);

    // Changing only the style changes the random choices.
    auto hipHop = drums(DrumLoopStyle::hipHop, 8);
    auto boomBapEight = drums(DrumLoopStyle::boomBap, 8);
    std::vector<std::int32_t> hipHopHats, boomBapHats;
    for (const auto* n : withPitch(generateLoop(cMajor(), hipHop, nullptr), 42))
        hipHopHats.push_back(n->velocity);
    for (const auto* n : withPitch(generateLoop(cMajor(), boomBapEight, nullptr), 42))
        boomBapHats.push_back(n->velocity);
    // Same seed, bars and kind, with only the style changed, yet the hat velocities differ; so the
    // style must enter the random state.
    EXPECT_NE(hipHopHats, boomBapHats);
}

TEST(DrumLoopGenerator, MelodicPartsGetTheStylesFinish)
{
    const auto settings = cMajor();

    // Techno bass: root, except the fourth eighth of each half bar, which takes the fifth; at
    // most 240 ticks long.
    LoopGeneratorOptions technoBass;
    technoBass.kind = LoopPartKind::bass;
    technoBass.octave = 2;
    technoBass.density = 1.0;
    technoBass.drumStyle = static_cast<std::int32_t>(DrumLoopStyle::techno);
    const auto technoNotes = generateLoop(settings, technoBass, nullptr);
    // Density 1 fills every eighth of the default four bars: 4 × 8 = 32 notes.
    ASSERT_EQ(technoNotes.size(), 32u);
    for (const auto& note : technoNotes)
    {
        // (start / 480) % 4 == 3 picks eighths 3 and 7 of each bar. There the fifth, G at 43,
        // replaces the root, C at 36, in octave 2.
        EXPECT_EQ(note.pitch, (note.start / 480) % 4 == 3 ? 43 : 36) << note.start;
        EXPECT_EQ(note.length, 240);
    }

    // House chord stabs are at most 320 ticks; lo-fi chords are softer and 120 ticks longer.
    LoopGeneratorOptions chords;
    chords.drumStyle = static_cast<std::int32_t>(DrumLoopStyle::house);
    // Default chord options with only the style set. The plain chord length is 3532, as the worked
    // example in the loop generator tests shows.
    for (const auto& note : generateLoop(settings, chords, nullptr))
        EXPECT_EQ(note.length, 320);
    chords.drumStyle = static_cast<std::int32_t>(DrumLoopStyle::loFi);
    for (const auto& note : generateLoop(settings, chords, nullptr))
    {
        // 3532 + 120 = 3652; velocities stay between 59 and 75.
        EXPECT_EQ(note.length, 3532 + 120);
        EXPECT_LE(note.velocity, 94 - 19);
        EXPECT_GE(note.velocity, 59);
    }

    // A style reseeds the part: a Trap-styled melody differs from the plain one.
    LoopGeneratorOptions melody;
    melody.kind = LoopPartKind::melody;
    melody.bars = 8;
    auto trapMelody = melody;
    trapMelody.drumStyle = static_cast<std::int32_t>(DrumLoopStyle::trap);
    // Compared as tuples so that only start, length, pitch and velocity matter.
    EXPECT_NE(tuples(generateLoop(settings, melody, nullptr)),
              tuples(generateLoop(settings, trapMelody, nullptr)));
}

TEST(DrumLoopGenerator, EightOhEightHoldsNotesUntilTheNextOfItsPitch)
{
    LoopGeneratorOptions options;
    options.kind = LoopPartKind::eightOhEight;
    options.octave = 1;
    options.bars = 8;
    const auto notes = generateLoop(cMajor(), options, nullptr);
    ASSERT_FALSE(notes.empty());
    // Walks the notes backwards, so for each pitch this map holds the start of the next note of
    // that pitch. With none left, the next start is the eight-bar loop end, 30720.
    std::map<std::int32_t, std::int64_t> nextStart;
    for (auto note = notes.rbegin(); note != notes.rend(); ++note)
    {
        const auto next = nextStart.count(note->pitch) ? nextStart[note->pitch] : 8 * 3840;
        EXPECT_GT(note->length, 0);
        EXPECT_LE(note->start + note->length, next);
        // At least 480 ticks unless the next note of the pitch or the loop end comes sooner.
        EXPECT_EQ(note->length,
                  std::min<std::int64_t>(std::max<std::int64_t>(480, 2 * 384), next - note->start))
            << note->start;
        nextStart[note->pitch] = note->start;
    }

    // Two notes of one pitch at one start: only the later-sorted one stays.
    options.variation = 0.0;
    options.density = 1.0;
    options.bars = 1;
    // Full swing pushes off-beats onto the following beat, where they collide with the notes
    // already there.
    options.swing = 1.0;
    const auto swung = generateLoop(cMajor(), options, nullptr);
    for (std::size_t i = 1; i < swung.size(); ++i)
        EXPECT_FALSE(swung[i].start == swung[i - 1].start && swung[i].pitch == swung[i - 1].pitch);
    // Each swung off-beat lands on the next beat; the notes it collides with leave one per beat.
    EXPECT_EQ(swung.size(), 5u);
}

TEST(DrumLoopGenerator, AddDrumNoteKeepsNotesInsideTheLoop)
{
    std::vector<Note> notes;
    // Arguments are loop length, start, pitch, velocity and length, with an optional ratchet
    // count. A start of -1 is dropped.
    addDrumNote(notes, 3840, -1, 36, 100, 120);
    // A start equal to the loop length is outside the loop and is dropped.
    addDrumNote(notes, 3840, 3840, 36, 100, 120);
    // Kept, but cut to 3840 − 3800 = 40 ticks, with velocity 200 clamped to 127 and the two
    // ratchets kept.
    addDrumNote(notes, 3840, 3800, 38, 200, 120, 2);
    // Velocity −5 clamps up to 1, so a kept note is never silent.
    addDrumNote(notes, 3840, 0, 42, -5, 80);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].length, 40);
    EXPECT_EQ(notes[0].velocity, 127);
    EXPECT_EQ(notes[0].ratchets, 2);
    EXPECT_EQ(notes[1].velocity, 1);
}

TEST(DrumLoopGenerator, RefusesWithTheUsersText)
{
    const auto settings = cMajor();
    struct Case
    {
        std::function<void(LoopGeneratorOptions&)> change;
        std::string text;
    };
    const std::vector<Case> cases {
        { [](auto& o) { o.drumStyle = 6; }, "Choose Trap, Hip-Hop, Boom-Bap, Lo-Fi, House or Techno." },
        { [](auto& o) { o.drumStyle = -2; }, "Choose Trap, Hip-Hop, Boom-Bap, Lo-Fi, House or Techno." },
        { [](auto& o) { o.bars = 3; }, "Choose a 1, 2, 4 or 8-bar loop." },
        { [](auto& o) { o.swing = 1.01; }, "Swing must be between zero and one." },
        { [](auto& o) { o.swing = -0.1; }, "Swing must be between zero and one." },
        { [](auto& o) { o.swing = std::numeric_limits<double>::infinity(); },
          "Swing must be between zero and one." },
        { [](auto& o)
          {
              // Style and bar count are both bad, and generateDrumLoop reports the style.
              o.drumStyle = 6;
              o.bars = 3;
          },
          "Choose Trap, Hip-Hop, Boom-Bap, Lo-Fi, House or Techno." },
    };
    for (const auto& c : cases)
    {
        auto options = drums(DrumLoopStyle::house);
        c.change(options);
        // The cast discards the returned notes; only the refusal text is compared.
        EXPECT_EQ(refusalOf([&] { (void)generateDrumLoop(settings, options, nullptr); }), c.text);
    }

    // Through the loop generator its own checks come first.
    auto options = drums(DrumLoopStyle::house);
    options.drumStyle = 6;
    options.bars = 3;
    // generateLoop checks the bar count before it hands over to the drum generator, so the same
    // bad pair yields the bar refusal here.
    EXPECT_EQ(refusalOf([&] { (void)generateLoop(settings, options, nullptr); }),
              "Choose a 1, 2, 4 or 8-bar loop.");
    options.bars = 1;
    EXPECT_EQ(refusalOf([&] { (void)generateLoop(settings, options, nullptr); }),
              "Choose Trap, Hip-Hop, Boom-Bap, Lo-Fi, House or Techno.");
    // A melodic part delegated back carries the loop generator's refusals.
    LoopGeneratorOptions melody;
    melody.kind = LoopPartKind::melody;
    melody.drumStyle = 0;
    // Octave 12 is outside −1 to 8. A melodic part passed to generateDrumLoop is checked by the
    // loop generator.
    melody.octave = 12;
    EXPECT_EQ(refusalOf([&] { (void)generateDrumLoop(settings, melody, nullptr); }),
              "Choose an instrument register from octave -1 to 8.");
    // Style 5 is accepted, so no refusal is raised and the text comes back empty.
    EXPECT_EQ(refusalOf([] { requireDrumLoopStyle(5); }), "");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
