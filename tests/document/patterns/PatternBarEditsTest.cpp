/*
 * Checks the bar-level pattern edits. copyPatternBar lifts one bar into a PatternBarCopy with
 * bar-relative ticks and a meter at tick 0. clearPatternBar and replacePatternBar empty or
 * overwrite a bar, duplicatePatternBar appends a copy, and resizePattern changes the length. A
 * note belongs to the bar holding its unswung start, a controller at the pattern's very end
 * belongs to the last bar, and locked notes block any edit that would remove or trim them. A 4/4
 * bar is 3,840 ticks and a 3/4 bar 2,880.
 */
#include "document/patterns/PatternBarEdits.h"
#include "document/time/MeterMap.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::refusal;

// The defaults give a 240-tick note at pitch 36 with no id, so most cases only set the start.
Note note(std::int64_t start, std::int64_t length = 240, std::int32_t pitch = 36, std::string id = {})
{
    Note n;
    n.start = start;
    n.length = length;
    n.pitch = pitch;
    n.id = std::move(id);
    return n;
}

ControllerEvent cc(std::int64_t tick, std::int32_t number, std::int32_t value, std::string id = {})
{
    return ControllerEvent { tick, number, value, {}, std::move(id) };
}

// Fixed id, name and revision 4, so tests can check that these survive an edit.
MidiPattern pattern(std::int64_t length, std::vector<Note> notes = {},
                    std::vector<ControllerEvent> controllers = {}, std::vector<MeterPoint> meters = {})
{
    MidiPattern p;
    p.id = "p";
    p.name = "Groove";
    p.revision = 4;
    p.length = length;
    p.notes = std::move(notes);
    p.controllers = std::move(controllers);
    p.meters = std::move(meters);
    return p;
}

// Note starts in list order, so positions can be compared in one expectation.
std::vector<std::int64_t> starts(const MidiPattern& p)
{
    std::vector<std::int64_t> result;
    for (const auto& n : p.notes)
        result.push_back(n.start);
    return result;
}

TEST(PatternBarEdits, CopyingTakesTheBarsEventsWithBarRelativeTiming)
{
    auto swungNote = note(7680 + 300, 100, 38, "swung");
    swungNote.swingOffset = 60; // unswung 7,920
    auto ringing = note(3000, 2000, 40, "ringing");
    // At length 8,680, bar 0 starts at 0, bar 1 at 3,840, and from 7,680 a 3/4 bar that the length
    // cuts to 1,000 ticks. The ringing note starts in bar 0, so bar 1 does not copy it.
    const auto p = pattern(7680 + 1000, { ringing, note(3840, 240, 36, "first"), swungNote },
                           { cc(3840, 64, 127), cc(7680, 1, 5), cc(8680, 64, 0, "end") },
                           { MeterPoint { 7680, 3, 4, {} } });

    const auto middle = copyPatternBar(p, 1);
    EXPECT_EQ(middle.length, 3840);
    ASSERT_EQ(middle.notes.size(), 1u);
    // The note at 3,840 starts bar 1, so it lands at 0.
    EXPECT_EQ(middle.notes[0].start, 0);
    EXPECT_EQ(middle.notes[0].id, "first");
    ASSERT_EQ(middle.controllers.size(), 1u); // the controller at 7,680 starts the next bar
    EXPECT_EQ(middle.controllers[0].tick, 0);

    // The last bar is cut to 1,000 ticks by the length and takes the controller at the very end.
    const auto last = copyPatternBar(p, 2);
    EXPECT_EQ(last.length, 1000);
    EXPECT_EQ(last.meter, (MeterPoint { 0, 3, 4, {} }));
    ASSERT_EQ(last.notes.size(), 1u);
    // The swung note's unswung start 7,920 lies in bar 2. Its stored start 7,980 becomes 300 and
    // the swing offset is kept separately, not folded in.
    EXPECT_EQ(last.notes[0].start, 300);
    EXPECT_EQ(last.notes[0].swingOffset, 60);
    EXPECT_EQ(last.notes[0].id, "swung");
    ASSERT_EQ(last.controllers.size(), 2u);
    EXPECT_EQ(last.controllers[0].tick, 0);
    EXPECT_EQ(last.controllers[1].tick, 1000);
    EXPECT_EQ(last.controllers[1].id, "end");

    // The pattern has only bars 0 to 2.
    EXPECT_EQ(refusal([&] { (void)copyPatternBar(p, 3); }), "Choose an existing pattern bar.");
}

TEST(PatternBarEdits, ClearingGoesByUnswungStartAndRefusesLockedNotes)
{
    auto lockedRinging = note(3000, 2000, 40);
    lockedRinging.locked = true;
    const auto p =
        pattern(7680, { lockedRinging, note(3840), note(5000) }, { cc(3840, 1, 1), cc(7680, 64, 0) });

    // The locked note starts in bar 0 and only rings into bar 1.
    const auto cleared = clearPatternBar(p, 1);
    // The notes at 3,840 and 5,000 start in bar 1 and are removed; the locked one at 3,000 stays.
    EXPECT_EQ(starts(cleared), (std::vector<std::int64_t> { 3000 }));
    EXPECT_TRUE(cleared.controllers.empty()); // including the controller at the pattern's end
    // Clearing leaves the revision unchanged.
    EXPECT_EQ(cleared.revision, p.revision);

    // Bar 0 holds the locked note's start, so clearing it is refused.
    EXPECT_EQ(refusal([&] { (void)clearPatternBar(p, 0); }),
              "Unlock the notes in this bar before replacing or clearing it.");
}

TEST(PatternBarEdits, PasteKeepsLockAndSwingButGivesFreshIds)
{
    auto source = note(240, 240, 36, "n1");
    source.locked = true;
    source.swingOffset = 0;
    auto swungNote = note(600, 100, 38, "n2");
    swungNote.swingOffset = 120;
    swungNote.regionId = "clip-9";
    const auto copy = copyPatternBar(pattern(3840, { source, swungNote }, { cc(0, 7, 100, "c1") }), 0);

    // Pasting bar 0's notes at 240 and 600 into bar 1 shifts them by 3,840 to 4,080 and 4,440. The
    // second paste, into bar 0, adds them at 240 and 600.
    const auto once = replacePatternBar(pattern(7680), 1, copy);
    const auto twice = replacePatternBar(once, 0, copy);
    EXPECT_EQ(starts(twice), (std::vector<std::int64_t> { 240, 600, 4080, 4440 }));
    for (const auto& n : twice.notes)
    {
        // Pasted notes lose their id and their region id.
        EXPECT_TRUE(n.id.empty());
        EXPECT_TRUE(n.regionId.empty());
    }
    EXPECT_TRUE(twice.notes[0].locked);
    EXPECT_EQ(twice.notes[1].swingOffset, 120);
    ASSERT_EQ(twice.controllers.size(), 2u);
    EXPECT_TRUE(twice.controllers[0].id.empty());
    // The clipboard itself keeps its ids for the next paste.
    EXPECT_EQ(copy.notes[0].id, "n1");
}

TEST(PatternBarEdits, PastedEndControllersYieldToTheNextBarsOwn)
{
    // The next bar presses the sustain at its first tick; the copied bar releases at its end.
    const auto copy = copyPatternBar(pattern(3840, { note(0) }, { cc(0, 64, 127), cc(3840, 64, 0) }), 0);
    const auto destination = pattern(11520, {}, { cc(3840, 64, 127), cc(7680, 64, 127) });

    // The pasted press at 3,840 replaces bar 1's own. The pasted release at the bar's end, 7,680,
    // is placed before bar 2's own press at that tick, so the press is the last event there.
    const auto pasted = replacePatternBar(destination, 1, copy);
    EXPECT_EQ(pasted.controllers,
              (std::vector<ControllerEvent> { cc(3840, 64, 127), cc(7680, 64, 0), cc(7680, 64, 127) }));

    // Without a controller of its own at that tick the release simply lands there.
    const auto last = replacePatternBar(pattern(7680), 1, copy);
    EXPECT_EQ(last.controllers, (std::vector<ControllerEvent> { cc(3840, 64, 127), cc(7680, 64, 0) }));
}

TEST(PatternBarEdits, PasteChecksThatTheCopyFits)
{
    // A note that rings 480 ticks past its bar.
    const auto copy = copyPatternBar(pattern(7680, { note(3600, 720) }), 0);
    // In bar 1 the note would end at 8,160, beyond the pattern's 7,680.
    EXPECT_EQ(refusal([&] { (void)replacePatternBar(pattern(7680), 1, copy); }),
              "The copied note tails do not fit. Extend the pattern before pasting this bar.");
    const auto intoEarlier = replacePatternBar(pattern(7680), 0, copy);
    // In bar 0 it ends at 3,600 + 720 = 4,320, inside the pattern.
    EXPECT_EQ(intoEarlier.notes.at(0).start + intoEarlier.notes.at(0).length, 4320);

    const auto fourFour = copyPatternBar(pattern(3840), 0);
    // Bar 0 is 4/4, and the 3/4 meter at 3,840 makes bar 1 only 2,880 ticks, too short for the
    // 3,840-tick copy.
    const auto threeFour = pattern(6720, {}, {}, { MeterPoint { 3840, 3, 4, {} } });
    EXPECT_EQ(refusal([&] { (void)replacePatternBar(threeFour, 1, fourFour); }),
              "The copied bar is longer than the destination. Choose a bar that can hold it.");
    // A default-constructed copy is refused with the same text.
    EXPECT_EQ(refusal([&] { (void)replacePatternBar(threeFour, 0, PatternBarCopy {}); }),
              "The copied bar is longer than the destination. Choose a bar that can hold it.");

    auto relative = fourFour;
    relative.meter.tick = 10;
    // The copy's meter must sit at tick 0.
    EXPECT_EQ(refusal([&] { (void)replacePatternBar(threeFour, 0, relative); }),
              "The copied bar must use relative meter timing.");
    auto badNote = fourFour;
    badNote.notes.push_back(note(3840)); // unswung start at the copy's end
    EXPECT_EQ(refusal([&] { (void)replacePatternBar(threeFour, 0, badNote); }),
              "The copied bar contains an invalid step.");
    auto badController = fourFour;
    // 3,841 lies one tick past the copy's 3,840-tick end, where a controller at exactly 3,840 is
    // still accepted.
    badController.controllers.push_back(cc(3841, 1, 1));
    EXPECT_EQ(refusal([&] { (void)replacePatternBar(threeFour, 0, badController); }),
              "The copied bar contains an invalid controller.");
}

TEST(PatternBarEdits, AShorterCopyClearsTheWholeBarAndTheBarKeepsItsMeter)
{
    const auto threeFour =
        copyPatternBar(pattern(2880, { note(0), note(2000) }, {}, { MeterPoint { 0, 3, 4, {} } }), 0);
    EXPECT_EQ(threeFour.length, 2880);
    const auto pasted = replacePatternBar(pattern(7680, { note(3840), note(7000) }), 1, threeFour);
    // All of the 3,840-tick bar 1 is cleared, including the note at 7,000 beyond the copy's
    // length, and the pasted notes land at 3,840 and 5,840.
    EXPECT_EQ(starts(pasted), (std::vector<std::int64_t> { 3840, 5840 }));
    EXPECT_TRUE(pasted.meters.empty());
    // No meter point is added, so bar 1 stays 4/4.
    EXPECT_EQ(patternBars(pasted).at(1).meter.numerator, 4);
}

TEST(PatternBarEdits, DuplicatingCompletesAShortLastBarAndAppendsTheCopy)
{
    const auto p = pattern(5000, { note(0, 240, 36, "a") }, { cc(100, 1, 64) });
    // 5,000 ticks end in a partial second bar of 1,160 ticks. That bar is completed to 7,680 and
    // the copy of bar 0 is appended after it, giving 11,520.
    const auto duplicated = duplicatePatternBar(p, 0);
    EXPECT_EQ(duplicated.length, 11520);
    EXPECT_EQ(starts(duplicated), (std::vector<std::int64_t> { 0, 7680 }));
    EXPECT_EQ(duplicated.notes[1].id, "");
    ASSERT_EQ(duplicated.meters.size(), 1u);
    // A meter point at the appended bar's start gives it the copied bar's meter.
    EXPECT_EQ(duplicated.meters[0], (MeterPoint { 7680, 4, 4, {} }));
    ASSERT_EQ(duplicated.controllers.size(), 2u);
    // The controller at 100 is copied to 7,680 + 100.
    EXPECT_EQ(duplicated.controllers[1].tick, 7780);

    // A 3/4 bar with a note ringing 480 ticks past it.
    const auto waltz = pattern(5760, { note(2400, 960) }, {}, { MeterPoint { 0, 3, 4, { 1, 2 } } });
    const auto longer = duplicatePatternBar(waltz, 0);
    // Two 3/4 bars make 5,760 ticks. The note at 2,400 lasting 960 ends 480 past bar 0, so its
    // copy at 8,160 ends at 9,120 and the length grows to 5,760 + 2,880 + 480.
    EXPECT_EQ(longer.length, 5760 + 2880 + 480);
    EXPECT_EQ(starts(longer), (std::vector<std::int64_t> { 2400, 5760 + 2400 }));
    EXPECT_EQ(patternBars(longer).at(2).meter, (MeterPoint { 5760, 3, 4, { 1, 2 } }));

    const auto huge = pattern(115'200'000 - 3839);
    // The limit of 120,000 quarter notes is 115,200,000 ticks, exactly 30,000 4/4 bars. Completing
    // the one-tick last bar already reaches that limit, so appending another bar would pass it.
    EXPECT_EQ(refusal([&] { (void)duplicatePatternBar(huge, 0); }),
              "Duplicating this bar would exceed the maximum pattern length.");
}

TEST(PatternBarEdits, LengtheningChangesOnlyTheLength)
{
    const auto p = pattern(3840, { note(3600) }, { cc(3840, 64, 127) }, { MeterPoint { 1920, 2, 4, {} } });
    auto longer = resizePattern(p, 7680);
    EXPECT_EQ(longer.length, 7680);
    longer.length = p.length;
    // Restoring the length shows nothing else changed: the note at 3,600, the controller at 3,840
    // and the meter point stay as they were.
    EXPECT_EQ(longer, p);
}

TEST(PatternBarEdits, ShorteningCutsDropsAndRespectsLockedNotes)
{
    auto lockedNote = note(1000, 2840);
    lockedNote.locked = true; // ends at 3,840
    // Cutting to 3,840 trims the note from 3,000 lasting 2,000 to 840 ticks. The locked note ends
    // exactly at 3,840 and is kept, while the note starting at 3,840 is dropped. The controller at
    // 3,840 stays and the one at 3,841 goes, and so does the meter point at 6,720.
    const auto p =
        pattern(7680, { note(3000, 2000, 38), lockedNote, note(3840) }, { cc(3840, 1, 10), cc(3841, 1, 20) },
                { MeterPoint { 3839, 3, 4, {} }, MeterPoint { 3840 + 2880, 4, 4, {} } });

    const auto shorter = resizePattern(p, 3840);
    EXPECT_EQ(shorter.length, 3840);
    ASSERT_EQ(shorter.notes.size(), 2u);
    EXPECT_EQ(shorter.notes[0].start, 1000);
    EXPECT_EQ(shorter.notes[1].start, 3000);
    EXPECT_EQ(shorter.notes[1].length, 840);
    ASSERT_EQ(shorter.controllers.size(), 1u);
    EXPECT_EQ(shorter.controllers[0].tick, 3840);
    EXPECT_EQ(shorter.meters, (std::vector<MeterPoint> { MeterPoint { 3839, 3, 4, {} } }));

    // At 3,839 the locked note would lose its last tick.
    EXPECT_EQ(refusal([&] { (void)resizePattern(p, 3839); }),
              "The new pattern length would remove or trim a locked note.");
    EXPECT_EQ(refusal([&] { (void)resizePattern(p, 0); }),
              "Pattern length must be between one tick and 120,000 quarter notes.");
}

TEST(PatternBarEdits, ShorteningReleasesPedalsHeldAtTheNewEnd)
{
    struct Case
    {
        const char* what;
        std::vector<ControllerEvent> controllers;
        std::vector<ControllerEvent> expectedAtEnd;
    };
    // Each case shortens a 3,840-tick pattern to 1,920 and lists the controllers expected at the
    // new end. Values of 64 and above count as down and 63 as up. Of two events at one tick, the
    // later one decides. A release after 1,920 is cut and replaced by one at 1,920. Releases for
    // controllers 64, 66 and 69 come in that order, and controller 1 gets none.
    const std::vector<Case> cases {
        { "sustain down", { cc(0, 64, 127) }, { cc(1920, 64, 0) } },
        { "sustain released", { cc(0, 64, 127), cc(960, 64, 0) }, {} },
        { "released after the new end", { cc(0, 64, 127), cc(3000, 64, 0) }, { cc(1920, 64, 0) } },
        { "later of two at one tick wins", { cc(100, 64, 0), cc(100, 64, 100) }, { cc(1920, 64, 0) } },
        { "value 63 is up", { cc(0, 64, 63) }, {} },
        { "all three pedals in order",
          { cc(0, 69, 64), cc(0, 66, 127), cc(0, 64, 127), cc(0, 1, 127) },
          { cc(1920, 64, 0), cc(1920, 66, 0), cc(1920, 69, 0) } },
    };
    for (const auto& c : cases)
    {
        const auto shorter = resizePattern(pattern(3840, {}, c.controllers), 1920);
        std::vector<ControllerEvent> atEnd;
        for (const auto& controller : shorter.controllers)
            if (controller.tick == 1920)
                atEnd.push_back(controller);
        EXPECT_EQ(atEnd, c.expectedAtEnd) << c.what;
    }
}

TEST(PatternBarEdits, RemovingMeterPointsKeepsTheEarlierOnesInOrder)
{
    std::vector<MeterPoint> points { MeterPoint { 5000, 3, 4, {} }, MeterPoint { 0, 4, 4, {} },
                                     MeterPoint { 3840, 5, 4, {} }, MeterPoint { 3839, 7, 8, {} } };
    // The points at 5,000 and 3,840 are at or after the limit, so two are removed; the point at
    // 3,839 is one tick short and stays.
    EXPECT_EQ(removeMeterPointsFrom(points, 3840), 2u);
    // The two remaining points keep their original order, 0 before 3,839.
    EXPECT_EQ(points,
              (std::vector<MeterPoint> { MeterPoint { 0, 4, 4, {} }, MeterPoint { 3839, 7, 8, {} } }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
