/*
 * Checks what writeBounceMetadata writes into a bounce folder: a Bounce.txt summary and a
 * source-arrangement.json beside it. The summary holds fixed header lines, a format line for each
 * output, optional capture and clock lines, and a list naming each stem's sources. The fixture
 * builds a two-stem, 4-second plan and reads back what one call writes. Numbers in the text must
 * not follow the global locale, and a failed write is reported with one message.
 */
#include "delivery/audio/BounceMetadata.h"

#include "delivery/audio/AudioDeliveryFixtures.h"
#include "platform/NewFileMode.h"
#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Binary mode keeps every byte, so a carriage return would show in the text.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The header for twoStems: 192000 frames at 48000 Hz is 4 seconds, which this 120 bpm song places
// at tick 7680.
const std::string fixedLines =
    "Quillvane audio bounce\n"
    "All audio files begin at the same source position and contain the same number of "
    "frames.\n"
    "Source start tick: 0\n"
    "Source end tick: 7680\n"
    "Sample rate: 48000\n"
    "Frames per file: 192000\n"
    "Tail seconds: 0\n"
    "Format: stereo 24-bit PCM WAV\n"
    "Processing: wet\n"
    "Shared returns: 1\n"
    "Sidechain detectors: 1\n"
    "Honor source Mute/Solo: 0\n"
    "Include Master inserts and automation: 1\n"
    "Bus captures: post-fader, before downstream routing/master; upstream returns are "
    "retained.\n";

// A German-style number format for every stream that does not choose its own.
struct CommaDecimals : std::numpunct<char>
{
    // A comma for decimals and a dot between groups of three digits, so 48000 would print as
    // 48.000 and 2.5 as 2,5.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

class BounceMetadataTest : public ::testing::Test
{
protected:
    // Two stems of a plain 4-second range, WAV 24-bit at 48 kHz, no tail.
    MidiBouncePlan twoStems() const
    {
        // pad goes to the verb routing node; kick goes straight out.
        const Song song = tests::mixSong({ tests::mixTrack("pad", "verb"), tests::mixTrack("kick") },
                                         { tests::routingNode("verb") });
        MidiBouncePlan plan = tests::shortPlan(song, { "pad", "kick" }, 192000);
        // The first stem is fed by track pad and the second only by routing node verb, so both
        // kinds of source appear.
        plan.stems[0] = { "Pads", { "pad" }, {} };
        plan.stems[1] = { "Verb", {}, { "verb" } };
        return plan;
    }

    std::string written(const MidiBouncePlan& plan) const
    {
        writeBounceMetadata(plan, scratch.path());
        return fileText(scratch / "Bounce.txt");
    }

    tests::SongRulesScope rules;
    tests::TemporaryDirectory scratch;
};

TEST_F(BounceMetadataTest, APlainRangeGivesTheFixedLinesThenEachStemWithItsSources)
{
    const MidiBouncePlan plan = twoStems();
    const std::string expected = fixedLines + "Stem: Pads\n  Track: pad\nStem: Verb\n  Routing node: verb\n";
    EXPECT_EQ(written(plan), expected);

    // std::locale takes ownership of the facet, and the previous global locale is kept so it can
    // be restored.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    auto tailed = plan;
    tailed.tailSeconds = 2.5;
    const std::string german = written(tailed);
    std::locale::global(previous);
    // The checks below show the metadata used neither the comma nor the grouping.
    EXPECT_NE(german.find("Tail seconds: 2.5\nFormat:"), std::string::npos);
    EXPECT_NE(german.find("Sample rate: 48000\nFrames per file: 192000\n"), std::string::npos);

    // The same call writes this file alongside Bounce.txt.
    ASSERT_TRUE(std::filesystem::is_regular_file(scratch / "source-arrangement.json"));
    EXPECT_NE(fileText(scratch / "source-arrangement.json").find('{'), std::string::npos);
    for (const char* name : { "Bounce.txt", "source-arrangement.json" })
    {
        struct stat info
        {
        };
        ASSERT_EQ(::stat((scratch / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, platform::newUserFileMode())
            << name << " is published as the user's file";
    }
}

TEST_F(BounceMetadataTest, TheFormatLineNamesEveryOutput)
{
    const struct
    {
        std::uint32_t format;
        WavEncoding encoding;
        std::string line;
    } cases[] = {
        { 2, WavEncoding::pcm24, "Format: stereo MP3 320 kbps CBR (lossy, gapless timing metadata)\n" },
        { 0, WavEncoding::float32, "Format: stereo 32-bit float WAV\n" },
        { 1, WavEncoding::pcm24, "Format: stereo 24-bit PCM AIFF\n" },
    };
    // The MP3 line names no bit depth even though pcm24 is set.
    for (const auto& each : cases)
    {
        auto plan = twoStems();
        plan.fileFormat = each.format;
        plan.encoding = each.encoding;
        EXPECT_NE(written(plan).find(each.line), std::string::npos) << each.line;
    }
}

TEST_F(BounceMetadataTest, CapturedCountsAndThePatternClockFollowTheFixedLines)
{
    auto plan = twoStems();
    plan.stems.resize(1);
    // Three selected note indices give "Captured source notes: 3".
    plan.selection.notes = MidiBounceNoteSelection { "pad", "beat", {}, { 0, 2, 5 }, false };
    // Setting an arrangement song switches the clock line to source-local pattern and adds the
    // origin line.
    plan.arrangementSong = plan.song;
    plan.placementOriginTick = 3840;
    plan.startTick = 960;
    const std::string counts = "Captured MIDI clips: 0\nCaptured audio clips: 0\nCaptured source notes: 3\n";
    const std::string clock = "Clock: source-local pattern\nReference arrangement origin: 3840\n";
    const std::string text = written(plan);
    // The counts and clock lines come right after the fixed lines and before the first stem. With
    // no arrangement start set, the insertion tick is the plan's start tick.
    EXPECT_NE(text.find("retained.\n" + counts + clock + "Mapped project insertion tick: 960\nStem: Pads\n"),
              std::string::npos)
        << text;

    // Once set, the arrangement start tick is the one reported, not startTick.
    plan.arrangementStartTick = 7680;
    EXPECT_NE(written(plan).find("Mapped project insertion tick: 7680\n"), std::string::npos);
    // Lines end in bare newlines.
    EXPECT_EQ(written(plan).find('\r'), std::string::npos);
}

TEST_F(BounceMetadataTest, AFailedWriteIsReported)
{
    // A directory where Bounce.txt belongs makes the write fail.
    std::filesystem::create_directory(scratch / "Bounce.txt");
    EXPECT_EQ(tests::failure([&] { writeBounceMetadata(twoStems(), scratch.path()); }),
              "Could not write bounce metadata.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
