// The preparation of a Browser file preview, on files made by other programs: what is accepted,
// what is refused before anything is decoded, what an Original preview plays and what a reviewed
// loop is made of.

#include "workspace/panels/browser/FilePreviewWork.h"

#include "support/InstalledSongRulesScope.h"
#include "support/ScopedTemporaryFolder.h"
#include "support/TemporaryDirectory.h"

#include "audio/preview/BrowserLoopPreview.h"
#include "document/model/AudioAsset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Tests prepareFilePreview and its timing helpers on audio files that sox, ffmpeg and lame write
// into a scratch folder. The prepared helper fills a PreviewWork request and runs the preparation
// synchronously, so every test reads the error, asset, song or loop right after the call. An
// Original request yields a one-track song. An unreviewed Sync request stops after decoding and
// analysing, and a reviewed one turns the already decoded asset into a loop. Header refusals, the
// decoded-size limit, cancellation and a file changing mid-decode each end with an error text and
// no song.
void runTool(const std::string& commandLine)
{
    const std::string quiet = commandLine + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(quiet.c_str()), 0) << "tool failed: " << commandLine;
}

// Single quotes keep spaces in scratch paths intact for the shell.
std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'"; // scratch paths of our own, without quotes in them
}

// The media and rules scopes stay alive for each test, so every preparation runs with a scratch
// media folder and installed song rules.
class FilePreviewWorkTest : public ::testing::Test
{
protected:
    // A sine of `frames` frames written by sox.
    std::filesystem::path soxFile(const std::string& name, int channels, const std::string& frames,
                                  int rate = 44'100)
    {
        const auto path = folder.path() / name;
        runTool("sox -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n -b 16 " +
                quoted(path) + " synth " + frames + "s sine 440 vol 0.5");
        return path;
    }

    // The defaults ask for an Original preview with no timing value and no review, which is what
    // most tests need.
    static std::unique_ptr<PreviewWork> prepared(const std::filesystem::path& path, int unit = originalTiming,
                                                 double value = 0.0, bool reviewed = false)
    {
        auto work = std::make_unique<PreviewWork>();
        work->request.key = "file:" + path.string();
        work->request.file = juce::File(path.string());
        work->request.timingUnit = unit;
        work->request.timingValue = value;
        work->request.reviewed = reviewed;
        // A fixed 48 kHz output rate differs from the 44.1 kHz files, so a reviewed loop must
        // carry the output rate and not the file's rate.
        work->outputSampleRate = 48'000.0;
        prepareFilePreview(*work);
        // The preparation is run inline, so it must be finished on return even when it ends with
        // an error.
        EXPECT_TRUE(work->finished.load());
        return work;
    }

    tests::TemporaryDirectory folder;
    tests::ScopedTemporaryFolder media;
    tests::InstalledSongRulesScope rules;
};

TEST_F(FilePreviewWorkTest, AThreeSecondFileOfAnotherProgramPlaysAsTwoBarsAtItsOwnSpeed)
{
    // 132,300 frames at 44,100 Hz are three seconds. The ffmpeg file is three seconds at 48 kHz in
    // mono, so the length is the same whatever the rate or channel count.
    const auto wav = soxFile("three.wav", 2, "132300");
    const auto aiff = folder.path() / "three.aiff";
    runTool("sox " + quoted(wav) + " " + quoted(aiff));
    const auto ffmpegWav = folder.path() / "three-ffmpeg.wav";
    runTool("ffmpeg -nostdin -y -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=3' -ac 1 " +
            quoted(ffmpegWav));
    const auto mp3 = folder.path() / "three.mp3";
    runTool("lame --quiet -b 192 " + quoted(wav) + " " + quoted(mp3));

    for (const auto& path : { wav, aiff, ffmpegWav, mp3 })
    {
        SCOPED_TRACE(path.filename().string());
        const auto work = prepared(path);
        ASSERT_EQ(work->error, "");
        ASSERT_TRUE(work->song.has_value());
        const Song& song = *work->song;
        ASSERT_EQ(song.tracks.size(), 1u);
        EXPECT_EQ(song.tracks[0].id, "browser-audio-preview");
        EXPECT_EQ(song.tracks[0].name, "Original audio");
        EXPECT_EQ(song.tracks[0].audioClips.size(), 1u);
        EXPECT_EQ(song.title, "Original audio audition");
        EXPECT_EQ(song.arrangementBars, 2);
        // MP3 encoding adds padding frames, so its end tick may drift from 5,760 by up to 200
        // ticks, while the lossless files must hit it exactly.
        if (path != mp3) // the encoder pads its frames
            EXPECT_EQ(song.explicitEndTick, 5'760);
        else
            EXPECT_NEAR(static_cast<double>(song.explicitEndTick), 5'760.0, 200.0);
    }
}

// Covers three channels, 63 frames, and WAV data under the .m4a and .wave extensions. All share
// one error text and leave both asset and song empty, showing that nothing was decoded.
TEST_F(FilePreviewWorkTest, WhatTheHeaderRefusesIsRefusedBeforeDecoding)
{
    const auto threeChannels = soxFile("three-channels.wav", 3, "4410");
    const auto short63 = soxFile("short.wav", 1, "63");
    const auto unreadable = folder.path() / "song.m4a";
    std::filesystem::copy_file(soxFile("renamed.wav", 2, "4410"), unreadable);
    const auto wave = folder.path() / "song.wave";
    std::filesystem::copy_file(soxFile("renamed2.wav", 2, "4410"), wave);
    for (const auto& path : { threeChannels, short63, unreadable, wave })
    {
        SCOPED_TRACE(path.filename().string());
        const auto work = prepared(path);
        EXPECT_EQ(work->error, previewTooLargeText);
        EXPECT_EQ(work->asset, nullptr);
        EXPECT_FALSE(work->song.has_value());
    }
    // 64 frames is the shortest length accepted, in both WAV mono and AIFF stereo.
    EXPECT_EQ(prepared(soxFile("shortest.wav", 1, "64"))->error, "");
    EXPECT_EQ(prepared(soxFile("shortest-stereo.aiff", 2, "64"))->error, "");
}

TEST_F(FilePreviewWorkTest, SixtyFourMebibytesOfDecodedStereoPassAndOneFrameMoreIsRefused)
{
    // 8,388,608 stereo frames at 4 bytes per sample come to exactly 64 MiB decoded, and the next
    // file adds a single frame beyond that.
    const auto largest = soxFile("largest.wav", 2, "8388608");
    const auto work = prepared(largest);
    EXPECT_EQ(work->error, "");
    ASSERT_NE(work->asset, nullptr);
    EXPECT_EQ(work->asset->frameCount(), 8'388'608u);

    const auto over = soxFile("over.wav", 2, "8388609");
    EXPECT_EQ(prepared(over)->error, previewTooLargeText);
}

TEST_F(FilePreviewWorkTest, ACancelledPreparationEndsAsCancelled)
{
    auto work = std::make_unique<PreviewWork>();
    work->request.file = juce::File(soxFile("loop.wav", 2, "44100").string());
    // The cancel flag is set before the call, so the preparation must check it and still mark
    // itself finished.
    work->cancelled = true;
    prepareFilePreview(*work);
    EXPECT_TRUE(work->finished.load());
    EXPECT_EQ(work->error, previewCancelledText);
}

// afterDecode runs between decoding and the final check on the file, so each case changes the file
// at the point where a stale decode could be played.
TEST_F(FilePreviewWorkTest, AFileRewrittenWhileItDecodesIsRefusedRatherThanPlayed)
{
    const auto path = soxFile("rewritten.wav", 2, "44100");
    const struct
    {
        const char* name;
        std::function<void()> rewrite;
        const char* error;
    } cases[] = {
        { "untouched", [] {}, "" },
        { "longer", [&] { runTool("sox -r 44100 -c 2 -n -b 16 " + quoted(path) + " synth 2 sine 220"); },
          previewFileChangedText },
        { "same size, newer time",
          [&]
          {
              const auto stamp = std::filesystem::last_write_time(path);
              std::filesystem::last_write_time(path, stamp + std::chrono::seconds(3));
          },
          previewFileChangedText },
        { "removed", [&] { std::filesystem::remove(path); }, previewFileChangedText },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The removed case deletes the file, so it is written again before any later case runs.
        if (!std::filesystem::exists(path))
            (void)soxFile("rewritten.wav", 2, "44100");
        PreviewWork work;
        work.request.file = juce::File(path.string());
        work.afterDecode = c.rewrite;
        prepareFilePreview(work);
        EXPECT_EQ(work.error, c.error);
        // A song exists exactly when the error text is empty.
        EXPECT_EQ(work.song.has_value(), std::string(c.error).empty());
    }
}

TEST_F(FilePreviewWorkTest, ASyncPreparationIsAnalysedFirstAndDecodedIntoALoopOnceReviewed)
{
    const auto loop = soxFile("loop.wav", 2, "88200");
    // 88,200 frames at 44.1 kHz are two seconds. Eight 4/4 bars are asked for, but without review
    // the preparation only decodes and analyses, leaving loop and song empty.
    const auto unreviewed = prepared(loop, fourFourBarTiming, 8.0, false);
    EXPECT_EQ(unreviewed->error, "");
    ASSERT_NE(unreviewed->asset, nullptr);
    EXPECT_EQ(unreviewed->loop, nullptr);
    EXPECT_FALSE(unreviewed->song.has_value());
    EXPECT_NE(unreviewed->analysis.status, AudioTimingStatus::cancelled);

    // The review reuses the decoded asset: the file itself is no longer needed.
    auto reviewed = std::make_unique<PreviewWork>();
    reviewed->request = unreviewed->request;
    reviewed->request.reviewed = true;
    // Handing over the decoded asset and then deleting the file proves that the reviewed step
    // never reopens it.
    reviewed->asset = unreviewed->asset;
    reviewed->outputSampleRate = 48'000.0;
    std::filesystem::remove(loop);
    prepareFilePreview(*reviewed);
    ASSERT_EQ(reviewed->error, "");
    ASSERT_NE(reviewed->loop, nullptr);
    // Eight bars of four beats give 32 beats.
    EXPECT_DOUBLE_EQ(reviewed->loop->beats(), 32.0);
    EXPECT_DOUBLE_EQ(reviewed->loop->sampleRate(), 48'000.0);
}

// The whole text must be one positive finite number. Surrounding spaces and an exponent pass, but
// units, a decimal comma, zero, negatives, inf and nan all yield 0.
TEST(FilePreviewTimingTest, TheTimingTextIsOneNumberInTheClassicLocale)
{
    const struct
    {
        const char* text;
        double value;
    } cases[] = {
        { "120", 120.0 },   { "  96.5 ", 96.5 }, { "1e3", 1'000.0 }, { "120bpm", 0.0 },
        { "120 bpm", 0.0 }, { "", 0.0 },         { "-4", 0.0 },      { "0", 0.0 },
        { "inf", 0.0 },     { "nan", 0.0 },      { "12,5", 0.0 },    { "bpm", 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseTimingText(juce::String(c.text)), c.value);
    }
}

// Beats are bpm × seconds / 60 for a source tempo, bars × 4 for 4/4 bars, and the value itself for
// quarter notes. So 1,000 BPM over 6 s gives 100 beats, and 30,000.25 bars give 120,001 beats, one
// beat over the limit.
TEST(FilePreviewTimingTest, AReviewedTimingNeedsASourceTempoOf4To1000AndAtMost120000Beats)
{
    const struct
    {
        int unit;
        double value;
        double seconds;
        double beats;
        bool valid;
    } cases[] = {
        { sourceBpmTiming, 4.0, 60.0, 4.0, true },
        { sourceBpmTiming, 1'000.0, 6.0, 100.0, true },
        { sourceBpmTiming, 3.9, 60.0, 3.9, false },
        { sourceBpmTiming, 1'000.1, 6.0, 100.01, false },
        { fourFourBarTiming, 8.0, 2.0, 32.0, true },
        { fourFourBarTiming, 30'000.0, 2.0, 120'000.0, true },
        { fourFourBarTiming, 30'000.25, 2.0, 120'001.0, false },
        { quarterNoteTiming, 7.5, 2.0, 7.5, true },
        { quarterNoteTiming, 0.0, 2.0, 0.0, false },
        { originalTiming, 8.0, 2.0, 8.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.unit) + " " + std::to_string(c.value));
        // Beats are computed for Original timing too, but isReviewedTimingValid refuses that unit
        // whatever its count.
        const double beats = reviewedBeats(c.unit, c.value, c.seconds);
        EXPECT_NEAR(beats, c.beats, 1e-9);
        EXPECT_EQ(isReviewedTimingValid(c.unit, c.value, beats), c.valid);
    }
}

// The status shows a suggested tempo to three decimals, while the entry pre-fills it to six. A
// 1,200 BPM detection falls outside 4 to 1,000, so neither suggests it. An uncertain analysis
// switches the unit to source BPM unless the request already has timing text of its own.
TEST(FilePreviewTimingTest, TheReviewOpensWithTheAnalysisVerdictAndTheTimingToConfirm)
{
    const auto analysis = [](AudioTimingStatus status, double bpm)
    {
        AudioTimingAnalysis result;
        result.status = status;
        result.bpm = bpm;
        return result;
    };
    const auto request = [](int unit, const char* text)
    {
        PendingPreview result;
        result.timingUnit = unit;
        result.timingText = text;
        return result;
    };
    const struct
    {
        AudioTimingAnalysis analysis;
        PendingPreview request;
        const char* status;
        int unit;
        const char* text;
    } cases[] = {
        { analysis(AudioTimingStatus::detected, 123.4567891), request(sourceBpmTiming, ""),
          "Detected tempo - review before auditioning\nSuggested source: 123.457 BPM", sourceBpmTiming,
          "123.456789" },
        { analysis(AudioTimingStatus::uncertain, 90.0), request(fourFourBarTiming, ""),
          "Ambiguous tempo - confirm BPM or musical length\nSuggested source: 90.000 BPM", sourceBpmTiming,
          "90.000000" },
        // The Browser's own timing text wins over the suggestion.
        { analysis(AudioTimingStatus::detected, 90.0), request(fourFourBarTiming, "8"),
          "Detected tempo - review before auditioning\nSuggested source: 90.000 BPM", fourFourBarTiming,
          "8" },
        { analysis(AudioTimingStatus::detected, 1'200.0), request(sourceBpmTiming, ""),
          "Detected tempo - review before auditioning", sourceBpmTiming, "" },
        { analysis(AudioTimingStatus::noPulse, 120.0), request(sourceBpmTiming, ""),
          "Tempo unknown - enter BPM or musical length", sourceBpmTiming, "" },
        { analysis(AudioTimingStatus::tooShort, 0.0), request(quarterNoteTiming, "16"),
          "Tempo unknown - enter BPM or musical length", quarterNoteTiming, "16" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(timingReviewStatus(c.analysis), c.status);
        const TimingReviewEntry entry = timingReviewEntry(c.request, c.analysis);
        EXPECT_EQ(entry.unit, c.unit);
        EXPECT_EQ(entry.text, c.text);
    }
    // The message puts the verdict first, then the file name with its length to three decimals,
    // then the fixed explanation of what Sync does.
    EXPECT_EQ(timingReviewMessage("Tempo unknown - enter BPM or musical length", "loop.wav", 2.0),
              "Tempo unknown - enter BPM or musical length\nloop.wav | 2.000 seconds\nSync repeats at the "
              "project tempo while preserving pitch. The first source sample is the downbeat. Preview does "
              "not change the file, project or Undo history.");
}

// Matching ignores case but needs a real extension: a bare "wav" and a trailing ".bak" are both
// refused.
TEST(FilePreviewTimingTest, OnlyTheListedAudioExtensionsArePreviewed)
{
    for (const char* name :
         { "a.wav", "a.WAVE", "a.aif", "a.Aiff", "a.flac", "a.ogg", "a.mp3", "a.m4a", "a.wma" })
        EXPECT_TRUE(isPreviewableAudioFile(juce::File("/tmp/" + juce::String(name)))) << name;
    for (const char* name : { "notes.txt", "a.mid", "wav", "a.wav.bak" })
        EXPECT_FALSE(isPreviewableAudioFile(juce::File("/tmp/" + juce::String(name)))) << name;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
