/*
 * Tests applyImportedMidiTiming, which lays an imported file's tempo and meter over a song
 * starting at a given import tick. One fixture file at 100 BPM in 6/8 is applied to a fixed 90 BPM
 * song. Its performance runs 1,920 ticks, so at import tick 3840 it covers 3840 to 5759. The song
 * must switch to a tempo map, carry the file's timing only inside that span and keep its own
 * timing outside it. Refused spans must throw and leave both the song and the message list
 * untouched. A span ending exactly at 115,200,000 ticks is accepted.
 */
#include "MidiFileBytes.h"
#include "MidiImportTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace test;

const std::string appliedMessage = "Source tempo and meter applied over the imported performance. Project "
                                   "timing outside that span was preserved.";

// A file of 100 BPM in 6/8 whose performance lasts 1,920 ticks.
ImportedMidi hundredBpmInSixEight()
{
    // Tempo 600,000 µs per quarter is 60,000,000 / 600,000 = 100 BPM; the 0x58 meter bytes 6, 3
    // mean 6 over 2³ = 8.
    return importMidiBytes(midiFile({ track({ tempo(0, 600'000), meta(0, 0x58, bytes({ 6, 3, 24, 8 })),
                                              noteOn(0, 0, 60), noteOff(1920, 0, 60) }) }));
}

Song fixedTempoSong()
{
    // Fixed tempo mode, so a successful apply shows as the switch to tempoMap.
    Song song;
    song.settings.tempo = 90.0;
    song.tempoMode = TempoMode::fixed;
    song.arrangementBars = 16;
    return song;
}

TEST(MidiImportApplyTiming, LaysTheFileTimingOverTheImportedSpan)
{
    const auto imported = hundredBpmInSixEight();
    ASSERT_EQ(imported.endTick, 1920);
    auto song = fixedTempoSong();
    std::vector<std::string> messages { "earlier" };
    EXPECT_TRUE(applyImportedMidiTiming(song, imported, 3840, messages));

    EXPECT_EQ(song.tempoMode, TempoMode::tempoMap);
    EXPECT_DOUBLE_EQ(song.bpmAtTick(0), 90.0);
    EXPECT_DOUBLE_EQ(song.bpmAtTick(3840), 100.0);
    EXPECT_DOUBLE_EQ(song.bpmAtTick(5759), 100.0);
    // 5760 = 3840 + 1920 is the first tick after the span, where the song's 90 BPM and 4/4 return.
    EXPECT_DOUBLE_EQ(song.bpmAtTick(5760), 90.0);
    const auto meters = song.meterMap();
    EXPECT_EQ(meters->pointAt(0).numerator, 4);
    EXPECT_EQ(meters->pointAt(3840).numerator, 6);
    EXPECT_EQ(meters->pointAt(3840).denominator, 8);
    EXPECT_EQ(meters->pointAt(5760).numerator, 4);
    // Earlier messages are kept and the applied message is appended after them.
    EXPECT_EQ(messages, (std::vector<std::string> { "earlier", appliedMessage }));
}

TEST(MidiImportApplyTiming, RefusesSpansOutsideTheTimelineAndLeavesTheSongAlone)
{
    const auto imported = hundredBpmInSixEight();
    auto empty = imported;
    empty.endTick = 0;
    // 16,777,215 µs per quarter, the largest 24-bit tempo, is about 3.58 BPM. The song's own tempo
    // rules reject it with invalid_argument.
    auto slow =
        importMidiBytes(midiFile({ track({ tempo(0, 16'777'215), noteOn(0, 0, 60), noteOff(960, 0, 60) }) }));
    struct Case
    {
        const char* name;
        const ImportedMidi* imported;
        std::int64_t importTick;
        const char* message;
    };
    // 115,200,001 - 1920 puts the span's end one tick past 115,200,000; INT64_MAX would overflow
    // when the span is added.
    const Case cases[] = {
        { "one tick past the limit", &imported, 115'200'001 - 1920,
          "Imported timing exceeds the timeline limit." },
        { "a negative import tick", &imported, -1, "Imported timing exceeds the timeline limit." },
        { "an import tick that would overflow", &imported, INT64_MAX,
          "Imported timing exceeds the timeline limit." },
        { "no performance", &empty, 0, "Imported timing exceeds the timeline limit." },
        { "a tempo the song refuses", &slow, 0, "" },
    };
    for (const auto& item : cases)
    {
        auto song = fixedTempoSong();
        // Every refusal must leave the song equal to this copy, with no partial change.
        const auto before = song;
        std::vector<std::string> messages;
        try
        {
            (void)applyImportedMidiTiming(song, *item.imported, item.importTick, messages);
            // Reaching this line means the call returned normally, which every case counts as a
            // failure.
            ADD_FAILURE() << item.name << " was accepted";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(std::string(error.what()), item.message) << item.name;
        }
        catch (const std::invalid_argument&)
        {
            // An empty expected message marks the one case refused as invalid_argument instead of
            // runtime_error.
            EXPECT_STREQ(item.message, "") << item.name; // the song's own tempo rules
        }
        EXPECT_TRUE(song == before) << item.name;
        EXPECT_TRUE(messages.empty()) << item.name;
    }
}

TEST(MidiImportApplyTiming, AcceptsASpanEndingAtTheTimelineLimit)
{
    auto song = fixedTempoSong();
    std::vector<std::string> messages;
    // 115,200,000 - 1920 makes the span end exactly at the limit.
    EXPECT_TRUE(applyImportedMidiTiming(song, hundredBpmInSixEight(), 115'200'000 - 1920, messages));
    EXPECT_EQ(song.tempoMode, TempoMode::tempoMap);
    const auto placed =
        std::find_if(song.tempos.begin(), song.tempos.end(),
                     [](const TempoPoint& point) { return point.tick == 115'200'000 - 1920; });
    ASSERT_NE(placed, song.tempos.end());
    EXPECT_DOUBLE_EQ(placed->bpm, 100.0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
