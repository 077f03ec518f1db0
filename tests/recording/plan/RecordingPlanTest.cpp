// The recording plan that Recording Setup shows and Record starts from: settings resolved against
// the song, the typed positions and pass limit, and the two-hour rule in frames.

#include "recording/plan/RecordingPlan.h"
#include "recording/plan/RecordingFrameCount.h"
#include "recording/plan/RecordingSettings.h"

#include "document/model/ArrangementRecords.h"
#include "document/model/Song.h"
#include "document/time/BarBeatTickText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Identity given to adoptProject and expected by resolveRecordingPlan; a settings object bound to
// another value is refused.
constexpr std::uint64_t project = 8;

// The tests read a 4/4 bar as 3,840 ticks, so an 8-bar song ends at tick 30,720.
Song barsSong(std::int32_t bars)
{
    Song song;
    song.arrangementBars = bars;
    return song;
}

// Only std::invalid_argument is caught, so any other exception fails the test; "accepted" means
// the action returned.
std::string refusal(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
    return "accepted";
}

RecordingSettings settingsFor(const Song& song)
{
    RecordingSettings settings;
    settings.adoptProject(song, project);
    return settings;
}

TEST(RecordingPlanTest, TypedPositionsFollowTheMetersAndStopAtTheArrangementEnd)
{
    const Song song = barsSong(8);
    // Blanks around the parts are allowed; at 960 ticks a beat and 3,840 a bar, 5.2.10 is 4×3,840
    // + 960 + 10 = 16,330.
    EXPECT_EQ(parseBarBeatTick(song, " 5 . 2 . 10 "), 16'330);
    // 1.4.959 is 3×960 + 959 = 3,839, the last tick of bar 1.
    EXPECT_EQ(parseBarBeatTick(song, "1.4.959"), 3'839);
    // A bare bar number means its first tick; bar 9 starts at 30,720, the arrangement's end, which
    // is still accepted.
    EXPECT_EQ(parseBarBeatTick(song, "9"), 30'720);
    const auto parse = [&song](const char* text)
    { return refusal([&] { (void)parseBarBeatTick(song, text); }); };
    // Beat 1 tick 1 of bar 9 lies past that end.
    EXPECT_EQ(parse("9.1.1"), "Choose a recording position inside the arrangement, including its end.");
    EXPECT_EQ(parse("5..2"), "Enter a numeric recording position.");
    EXPECT_EQ(parse("1.2.3."), "Enter a recording position as bar.beat.tick.");
    EXPECT_EQ(parse("1.1.-1"), "Bars and beats start at one; ticks start at zero.");
    // Tick 960 would already be the next beat, so ticks must stay below 960.
    EXPECT_EQ(parse("1.1.960"), "That beat or tick is outside the selected bar.");

    // A 3/4 meter from tick 3,900 cuts bar 2 short after 60 ticks.
    Song cut = barsSong(8);
    // Bar 2 starts at 3,840 and the 3/4 meter at 3,900, so bar 2 holds only ticks 3,840 to 3,899.
    cut.meters = { MeterPoint { 0, 4, 4, {} }, MeterPoint { 3'900, 3, 4, {} } };
    EXPECT_EQ(parseBarBeatTick(cut, "2.1.59"), 3'899);
    EXPECT_EQ(refusal([&] { (void)parseBarBeatTick(cut, "2.1.60"); }),
              "Choose a recording position inside the arrangement, including its end.");
}

TEST(RecordingPlanTest, PassLimitIsOneTo256DecimalDigitsBetweenBlanks)
{
    EXPECT_EQ(parseMaximumPasses(" 7\t"), 7u);
    EXPECT_EQ(parseMaximumPasses("256"), 256u);
    EXPECT_EQ(parseMaximumPasses("001"), 1u);
    // Signs, inner blanks, exponents, zero, empty text and any value above 256, however long, get
    // the same refusal.
    for (const char* text : { "257", "0", "", " ", "+3", "-1", "3 4", "1e2", "4294967297", "99999999999" })
        EXPECT_EQ(refusal([text] { (void)parseMaximumPasses(text); }),
                  "Choose between 1 and 256 recording passes.")
            << '"' << text << '"';
}

TEST(RecordingPlanTest, AdoptingAProjectResetsToItsDefaultsOnce)
{
    // Bound to another project with arbitrary values, so adopting must replace every field.
    RecordingSettings settings { 3, true, true, 100, 200, 12 };
    EXPECT_TRUE(settings.adoptProject(barsSong(8), project));
    // Defaults: both flags off, a punch range of one 4/4 bar from 0 to 3,840, and 256 passes.
    EXPECT_EQ(settings, (RecordingSettings { project, false, false, 0, 3'840, 256 }));
    settings.maximumPasses = 5;
    // Adopting the same project again reports false and keeps the edited pass limit.
    EXPECT_FALSE(settings.adoptProject(barsSong(8), project));
    EXPECT_EQ(settings.maximumPasses, 5u);

    // A song shorter than one bar punches out at its end.
    Song shortSong = barsSong(8);
    shortSong.explicitEndTick = 1'000;
    RecordingSettings fresh;
    EXPECT_TRUE(fresh.adoptProject(shortSong, project));
    // The default punch-out is cut from a full bar to the explicit end at 1,000 ticks.
    EXPECT_EQ(fresh.punchOut, 1'000);
}

TEST(RecordingPlanTest, ResolvesStartRangeAndFlagsFromSettingsPlayheadAndLoop)
{
    const Song song = barsSong(8);
    RecordingSettings settings = settingsFor(song);
    const TimelineLoopRange loop { 3'840, 15'360 };

    RecordingPlan plain = resolveRecordingPlan(song, settings, project, 5'000, loop);
    // Without loop or punch, recording starts at the playhead and runs from it to the arrangement
    // end.
    EXPECT_EQ(plain, (RecordingPlan { false, false, 0, 0, 0, 0, 256, false, 5'000, 5'000, 30'720 }));
    // At or after the end the recording starts from the top.
    EXPECT_EQ(resolveRecordingPlan(song, settings, project, 30'720, loop).start, 0);

    settings.loop = true;
    settings.maximumPasses = 3;
    // With loop on, start and range become the loop whatever the playhead is, and the pass limit
    // is carried over.
    EXPECT_EQ(resolveRecordingPlan(song, settings, project, 20'000, loop),
              (RecordingPlan { false, true, 0, 0, 3'840, 15'360, 3, false, 3'840, 3'840, 15'360 }));

    settings.punch = true;
    settings.punchIn = 7'680;
    settings.punchOut = 11'520;
    // Punch inside the loop: recording still starts at the loop start, but the range narrows to
    // the punch.
    EXPECT_EQ(resolveRecordingPlan(song, settings, project, 0, loop),
              (RecordingPlan { true, true, 7'680, 11'520, 3'840, 15'360, 3, false, 3'840, 7'680, 11'520 }));

    // Punch without loop starts at the playhead when it lies before the punch-in.
    settings.loop = false;
    const RecordingPlan punched = resolveRecordingPlan(song, settings, project, 9'000, loop);
    // A playhead at 9,000 lies after punch-in, so the start falls back to punch-in; one at 2,000
    // lies before it and is kept.
    EXPECT_EQ(punched.start, 7'680);
    EXPECT_EQ(resolveRecordingPlan(song, settings, project, 2'000, loop).start, 2'000);
}

TEST(RecordingPlanTest, RefusesInTheOrderRecordWouldWithItsWords)
{
    const Song song = barsSong(8);
    const TimelineLoopRange loop { 3'840, 15'360 };
    const auto resolve = [&song](RecordingSettings settings, std::int64_t playhead, TimelineLoopRange range)
    { return refusal([&] { (void)resolveRecordingPlan(song, settings, project, playhead, range); }); };

    RecordingSettings other = settingsFor(song);
    other.projectIdentity = 7;
    other.maximumPasses = 0; // the project is refused before the passes
    EXPECT_EQ(resolve(other, 0, loop),
              "The recording setup belongs to a different project. Open Recording Setup again.");

    RecordingSettings settings = settingsFor(song);
    settings.maximumPasses = 257;
    EXPECT_EQ(resolve(settings, 0, loop), "Choose between 1 and 256 recording passes.");
    settings.maximumPasses = 4;
    // A playhead of -1 lies before the arrangement.
    EXPECT_EQ(resolve(settings, -1, loop), "Choose a recording start inside the arrangement.");

    settings.loop = true;
    const std::string badLoop =
        "Choose a nonempty timeline loop inside the arrangement before recording loop takes.";
    // An empty loop, one starting below zero and one ending a tick past the 30,720 end are refused
    // alike.
    for (const TimelineLoopRange range :
         { TimelineLoopRange { 100, 100 }, TimelineLoopRange { -1, 100 }, TimelineLoopRange { 0, 30'721 } })
        EXPECT_EQ(resolve(settings, 0, range), badLoop);

    settings.punch = true;
    settings.punchIn = 0;
    settings.punchOut = 7'680;
    // Against the loop 3,840 to 15,360, punch-in 0 starts before it and punch-out 16,000 ends
    // after it.
    EXPECT_EQ(resolve(settings, 0, loop), "The punch range must fit inside the recording loop.");
    settings.punchIn = 7'680;
    settings.punchOut = 16'000;
    EXPECT_EQ(resolve(settings, 0, loop), "The punch range must fit inside the recording loop.");

    const std::string badPunch = "Choose punch-in before punch-out, inside the arrangement.";
    settings.loop = false;
    // Without loop, the punch range alone must be nonempty, ordered and inside 0 to 30,720.
    for (const auto& [in, out] : std::vector<std::pair<std::int64_t, std::int64_t>> {
             { 100, 100 }, { 200, 100 }, { -1, 100 }, { 0, 30'721 } })
    {
        settings.punchIn = in;
        settings.punchOut = out;
        EXPECT_EQ(resolve(settings, 0, loop), badPunch) << in << ".." << out;
    }
}

TEST(RecordingPlanTest, TwoHourRuleCountsEveryPassInFramesAtTheRate)
{
    const Song song = barsSong(8);
    RecordingSettings settings = settingsFor(song);
    settings.loop = true;
    // 15 bars at 120 BPM: 30 seconds, 1,440,000 frames at 48 kHz.
    const Song longSong = barsSong(64);
    // 57,600 ticks is 15 bars of 3,840; at 120 BPM that is 30 seconds.
    const TimelineLoopRange loop { 0, 57'600 };
    const auto framesFor = [&longSong, &loop, &settings](std::uint32_t passes, double rate)
    {
        // Each call copies the settings, so the pass limit changes only that plan.
        RecordingSettings s = settings;
        s.maximumPasses = passes;
        const RecordingPlan plan = resolveRecordingPlan(longSong, s, project, 0, loop);
        return recordingFrameCount(longSong, plan, rate);
    };
    const std::string tooManyPasses =
        "These passes exceed two hours. Reduce the pass limit or shorten the loop in Recording Setup.";
    EXPECT_EQ(refusal([&] { (void)framesFor(256, 48'000.0); }), tooManyPasses);
    // 240 passes of 30 seconds is exactly 7,200 seconds, 240 × 1,440,000 = 345,600,000 frames, so
    // the limit is inclusive and 241 passes exceed it.
    EXPECT_EQ(framesFor(240, 48'000.0), 345'600'000u);
    EXPECT_EQ(refusal([&] { (void)framesFor(241, 48'000.0); }), tooManyPasses);
    EXPECT_EQ(framesFor(1, 48'000.0), 1'440'000u);

    // 3,600 bars at 120 BPM last exactly two hours.
    const Song twoHours = barsSong(3'600);
    RecordingSettings whole = settingsFor(twoHours);
    // adoptProject left loop off, so the range {0, 1} goes unused and the plan covers the whole
    // arrangement.
    const RecordingPlan plan = resolveRecordingPlan(twoHours, whole, project, 0, TimelineLoopRange { 0, 1 });
    // 3,600 bars of 2 seconds is 7,200 seconds, and 7,200 × 44,100 = 317,520,000 frames; a rate
    // 0.0001 Hz higher already goes over.
    EXPECT_EQ(recordingFrameCount(twoHours, plan, 44'100.0), 317'520'000u);
    EXPECT_EQ(refusal([&] { (void)recordingFrameCount(twoHours, plan, 44'100.0001); }),
              "The recording exceeds the two-hour session limit.");

    // Zero, negative, NaN and infinite rates are each refused.
    for (const double rate : { 0.0, -48'000.0, std::nan(""), HUGE_VAL })
        EXPECT_EQ(refusal([&] { (void)recordingFrameCount(twoHours, plan, rate); }),
                  "A recording sample rate is required.");

    // An empty range, and a loop without a frame, are refused.
    RecordingPlan tiny = plan;
    tiny.rangeStart = 0;
    tiny.rangeEnd = 0;
    EXPECT_EQ(refusal([&] { (void)recordingFrameCount(twoHours, tiny, 48'000.0); }),
              "The recording range must contain at least one audio frame.");
    RecordingPlan tinyLoop = plan;
    tinyLoop.loop = true;
    tinyLoop.loopStart = 0;
    tinyLoop.loopEnd = 0;
    tinyLoop.rangeEnd = 10;
    // A zero-tick loop with a nonempty range is refused with the pass-limit text, not the
    // empty-range text.
    EXPECT_EQ(refusal([&] { (void)recordingFrameCount(twoHours, tinyLoop, 48'000.0); }), tooManyPasses);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
