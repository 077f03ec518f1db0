/*
 * Checks how importMidiBytes turns a file's tempo and meter events into tempo points, meter points
 * and summary messages. Each test builds the file bytes with the shared byte helpers and imports
 * them. It then compares either the points, flattened to text by tempoText and meterText, or the
 * message list, through hasMessage. The locale test swaps the global C++ and C numeric locales
 * around one import and restores both before any expectation runs.
 */
#include "MidiFileBytes.h"
#include "MidiImportTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace test;

// A 960-tick note on channel 1 at pitch 60, added so each file has something to import; a file
// without notes or controllers is refused.
const std::string aNote = noteOn(0, 0, 60) + noteOff(960, 0, 60);

std::string meter(std::uint32_t delta, int numerator, int exponent)
{
    // Time-signature meta event 0x58; the second data byte is the power of two of the denominator,
    // so meter(0, 6, 3) reads as 6/8.
    return meta(delta, 0x58, bytes({ numerator, exponent, 24, 8 }));
}

std::string tempoText(const ImportedMidi& imported)
{
    std::ostringstream text;
    // A new stream takes the global locale, which may use a comma decimal point; the classic
    // locale keeps the BPM text comparable.
    text.imbue(std::locale::classic());
    for (const auto& point : imported.tempoPoints)
        text << point.tick << "@" << point.bpm << " ";
    return text.str();
}

std::string meterText(const ImportedMidi& imported)
{
    std::string text;
    for (const auto& point : imported.meterPoints)
        text += std::to_string(point.tick) + "@" + std::to_string(point.numerator) + "/" +
                std::to_string(point.denominator) + " ";
    return text;
}

const std::string conflictMessage = "Tempo events sharing an internal tick retain the final chronological "
                                    "value; the first/conductor track takes "
                                    "priority for simultaneous cross-track conflicts.";

TEST(MidiImportTiming, BuildsTempoPointsFromTheFile)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> chunks;
        const char* tempos;
        bool conflict;
    };
    // Expected BPM is 60,000,000 divided by microseconds per quarter: 600,000 gives 100, 400,000
    // gives 150, 428,571 about 140 and 1,000,000 gives 60. In the cross-track case the second
    // track's faster tempo loses to the first track's 100.
    const Case cases[] = {
        { "no tempo gives 120 BPM", { track({ aNote }) }, "0@120 ", false },
        { "a tick-0 tempo replaces the default",
          { track({ tempo(0, 500'000 * 6 / 5), aNote }) },
          "0@100 ",
          false },
        { "a later tempo follows the default",
          { track({ tempo(480, 400'000), aNote }) },
          "0@120 480@150 ",
          false },
        { "the first track wins a simultaneous conflict",
          { track({ tempo(0, 600'000) }), track({ tempo(0, 428'571), aNote }) },
          "0@100 ",
          true },
        { "within one track the last wins",
          { track({ tempo(0, 500'000), tempo(0, 1'000'000), aNote }) },
          "0@60 ",
          true },
        { "equal simultaneous tempos are no conflict",
          { track({ tempo(0, 600'000) }), track({ tempo(0, 600'000), aNote }) },
          "0@100 ",
          false },
    };
    for (const auto& item : cases)
    {
        const auto imported = importMidiBytes(midiFile(item.chunks));
        EXPECT_EQ(tempoText(imported), item.tempos) << item.name;
        EXPECT_EQ(hasMessage(imported, conflictMessage), item.conflict) << item.name;
        for (const auto& point : imported.tempoPoints)
        {
            EXPECT_EQ(point.curve, TempoCurve::step) << item.name;
            EXPECT_FALSE(point.hasRamp) << item.name;
        }
    }
}

TEST(MidiImportTiming, TheSlowestFileTempoImportsWithoutAMessage)
{
    // 16,777,215 is the largest 24-bit tempo value: 60,000,000 / 16,777,215 ≈ 3.576 BPM, which the
    // summary prints with six decimals. The summary counts one meter although the file has none,
    // matching the single default meter point a file without meter events gets.
    const auto imported = importMidiBytes(midiFile({ track({ tempo(0, 16'777'215), aNote }) }));
    ASSERT_EQ(imported.tempoPoints.size(), 1u);
    EXPECT_NEAR(imported.tempoPoints[0].bpm, 3.58, 0.005);
    EXPECT_TRUE(hasMessage(imported,
                           "Source MIDI starts at 3.576279 BPM; 1 tempo and 1 meter events. Project "
                           "timing is kept unless Use file tempo and meter is selected."));
}

TEST(MidiImportTiming, BuildsMeterPointsFromTheFile)
{
    const auto imported =
        importMidiBytes(midiFile({ track({ meter(0, 6, 3), meter(1920, 3, 2), meter(0, 5, 2) }),
                                   track({ meter(1920, 7, 3), aNote }) }));
    // At 1920 the second track's 7/8 sorts first and the first track's later 5/4 wins.
    EXPECT_EQ(meterText(imported), "0@6/8 1920@5/4 ");
    EXPECT_EQ(importMidiBytes(midiFile({ track({ aNote }) })).meterPoints.size(), 1u);
}

TEST(MidiImportTiming, SummarisesTheSourceTimingInTheClassicLocale)
{
    // A comma decimal separator in the C++ and, where installed, the C locale must not reach
    // the text.
    struct Comma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    // std::locale::global returns the locale it replaces, kept for restoring; the new locale owns
    // the Comma facet.
    const auto previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // Copied into a std::string because the pointer setlocale returns may be overwritten by the
    // next setlocale call.
    const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
    // Tries comma-decimal locales until one is installed; if none is, only the C++ global locale
    // carries the comma.
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8" })
    {
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
            break;
    }
    const auto imported = importMidiBytes(midiFile({ track({ aNote }) }));
    // Both locales are restored before the expectations, so later tests run in the usual locale
    // whatever the outcome.
    std::setlocale(LC_NUMERIC, previousC.c_str());
    std::locale::global(previous);

    EXPECT_TRUE(hasMessage(imported,
                           "Source MIDI starts at 120.000000 BPM; 1 tempo and 1 meter events. Project "
                           "timing is kept unless Use file tempo and meter is selected."));
    EXPECT_TRUE(
        hasMessage(imported, "The MIDI file has no tempo events; its source tempo defaults to 120 BPM."));
}

TEST(MidiImportTiming, MessagesComeOutOnceEachInByteOrder)
{
    // The file holds a program change at tick 10, two note-offs without a note-on, two markers and
    // a 480 PPQ division; the pairs still give one message each.
    const auto imported =
        importMidiBytes(midiFile({ track({ event(10, { 0xC0, 3 }), noteOff(0, 0, 1), noteOff(0, 0, 2), aNote,
                                           meta(0, 0x06, "A"), meta(0, 0x06, "B") }) },
                                 480));
    const std::vector<std::string> expected = {
        "A nonzero-time program change was applied as the track's initial program.",
        "Imported tracks and notes are locked. Harmony and musical roles are not inferred; assign them "
        "explicitly "
        "before composing around the import.",
        "MIDI port/channel combinations are imported as independent tracks. Source channels are retained; "
        "export may "
        "assign separate ports/channels to keep internal instruments independent.",
        "Source MIDI starts at 120.000000 BPM; 1 tempo and 1 meter events. Project timing is kept unless Use "
        "file "
        "tempo and meter is selected.",
        "Source section markers are not imported into the arrangement.",
        "Source timing was rounded from 480 PPQ to 960 PPQ.",
        "The MIDI file has no tempo events; its source tempo defaults to 120 BPM.",
        "Unmatched note-off messages were omitted.",
    };
    // Comparing whole vectors checks that each message appears once and that the list is sorted by
    // byte value, not by the order of the events that raised them.
    EXPECT_EQ(imported.messages, expected);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
