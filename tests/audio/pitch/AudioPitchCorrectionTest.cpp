/*
 * Exercises pitch checking, rendering, previewing and clip correction on synthetic sine
 * recordings. Each test builds a 220 Hz sine asset and analyses it to a single detected region.
 * `shifted` then rewrites that region's span and target before the result goes to checkPitchNotes,
 * renderAudioPitch, previewAudioPitch or correctAudioClipPitch. Results are judged by the message
 * `refusal` captures and by comparing samples read back from the assets. Render tests open a
 * ScopedMediaFolder so they can count the media files an operation leaves behind.
 */
#include "audio/pitch/AudioClipPitchCorrection.h"

#include "audio/RenderTestMedia.h"
#include "audio/TempoFollowTestClips.h"
#include "audio/pitch/PitchNoteChecks.h"
#include "project/media/AudioMediaBudgets.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Default-constructed callbacks, passed wherever a test wants neither progress reports nor a
// cancel query.
const AudioCleanupCallbacks none;
// Sample rate of every synthetic asset here, so 48'000 frames is one second and frame counts below
// read directly as time.
constexpr std::uint32_t rate = 48'000;

// Builds a sine at amplitude 0.25 lasting `seconds`, so sine(1.0, 220.0) has 48,000 frames. A
// stereo asset copies the left signal to the right, scaled by rightScale. The name is set so
// render output can be checked for its derived name.
std::shared_ptr<AudioAsset> sine(double seconds, double hz, std::uint32_t channels = 1,
                                 float rightScale = 1.0f)
{
    auto asset =
        shapedAsset("sine", static_cast<std::uint64_t>(seconds * rate), channels, rate,
                    [=](std::uint32_t c, std::uint64_t t)
                    {
                        // s = 0.25·sin(2π·hz·t/rate); at 220 Hz one cycle spans 48,000 / 220 ≈
                        // 218.2 frames.
                        const auto s = static_cast<float>(
                            0.25 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(t) / rate));
                        // Only channel 1 is scaled, giving the stereo test a fixed right-to-left
                        // ratio to check after processing.
                        return c == 1 ? s * rightScale : s;
                    });
    asset->name = "Lead vocal";
    return asset;
}

// Analyses the whole asset with default settings and expects a steady sine to yield exactly one
// region. The analysis is returned even if that expectation fails, so callers may still index
// notes.front().
AudioPitchAnalysis analyse(const std::shared_ptr<const AudioAsset>& asset)
{
    auto analysis = analyzeAudioPitch({ asset, 0, asset->frameCount() }, {}, none);
    EXPECT_EQ(analysis.notes.size(), 1u);
    return analysis;
}

// The one region moved up exactly `semitones` over [start, start + frames).
std::vector<AudioPitchNote> shifted(const AudioPitchAnalysis& analysis, double semitones, std::uint64_t start,
                                    std::uint64_t frames)
{
    // Works on a copy because checks compare the edited notes against the untouched analysis.
    auto notes = analysis.notes;
    auto& note = notes.front();
    note.enabled = true;
    note.startFrame = start;
    note.frameCount = frames;
    // The target is the rounded sum and cents hold the remainder in hundredths of a semitone. For
    // example, 57.02 + 3 gives target 60 with cents 2.
    note.targetNote = static_cast<int>(std::lround(note.detectedPitch + semitones));
    note.cents = (note.detectedPitch + semitones - note.targetNote) * 100.0;
    return notes;
}

// Each case applies one edit to a fresh copy of the analysed notes and expects either acceptance
// or one specific refusal message from checkPitchNotes.
TEST(PitchNoteChecks, EditedRegionsMustStillBelongToTheAnalysis)
{
    const auto analysis = analyse(sine(1.0, 220.0));
    struct Case
    {
        std::function<void(std::vector<AudioPitchNote>&)> edit;
        const char* result;
    };
    // Covers changing the region count, touching the detected reference (even by 1e-9 or to NaN),
    // spans that are empty or run past the 48,000-frame recording, and out-of-range note, cents or
    // strength. It also covers the ±12 semitone shift limit.
    const Case cases[] = {
        { [](auto&) {}, "accepted" },
        { [](auto& n) { n.push_back(n.front()); },
          "Reanalyze before adding or removing detected pitch regions." },
        { [](auto& n) { n.clear(); }, "Reanalyze before adding or removing detected pitch regions." },
        { [](auto& n) { n[0].detectedPitch += 1e-9; },
          "The detected pitch reference changed; reanalyze the source." },
        { [](auto& n) { n[0].level = std::nan(""); },
          "The detected pitch reference changed; reanalyze the source." },
        { [](auto& n) { n[0].frameCount = 0; },
          "Pitch regions must be ordered, nonoverlapping and inside the recording." },
        { [](auto& n) { n[0].frameCount = 48'001; },
          "Pitch regions must be ordered, nonoverlapping and inside the recording." },
        { [](auto& n) { n[0].targetNote = 128; },
          "Choose MIDI note 0\u2013127, -100 to 100 cents and 0\u2013100% strength." },
        { [](auto& n) { n[0].cents = 100.5; },
          "Choose MIDI note 0\u2013127, -100 to 100 cents and 0\u2013100% strength." },
        { [](auto& n) { n[0].strength = 1.01; },
          "Choose MIDI note 0\u2013127, -100 to 100 cents and 0\u2013100% strength." },
        { [](auto& n)
          {
              // One semitone above the octave from floor(detected), with cents set so the total
              // move is detected + 12.01, just past the limit.
              n[0].targetNote = static_cast<int>(std::floor(n[0].detectedPitch)) + 13;
              n[0].cents = (n[0].detectedPitch + 12.01 - n[0].targetNote) * 100.0;
          },
          "Pitch correction is limited to +/-12 semitones per operation." },
        { [](auto& n)
          {
              // A 24-semitone target at strength 0.5 is expected to pass; at half strength the
              // move works out to 12 semitones, the limit itself.
              n[0].targetNote = static_cast<int>(std::lround(n[0].detectedPitch)) + 24;
              n[0].cents = (n[0].detectedPitch + 24.0 - n[0].targetNote) * 100.0;
              n[0].strength = 0.5;
          },
          "accepted" },
        { [](auto& n)
          {
              n[0].targetNote = 127;
              n[0].enabled = false; // a disabled region moves nothing
          },
          "accepted" },
    };
    // Each case restarts from analysis.notes so edits never accumulate across cases.
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        auto notes = analysis.notes;
        cases[i].edit(notes);
        // `refusal` yields the thrown message, or "accepted" when the call returns normally; the
        // case index is streamed out to identify a failing row.
        EXPECT_EQ(refusal([&] { checkPitchNotes(analysis, notes); }), cases[i].result) << "case " << i;
    }

    // Two default regions covering [10, 20) and [30, 35). The probes show ends are exclusive: 19
    // and 34 hit, 20 and 35 miss, and 9 falls before the first region.
    std::vector<AudioPitchNote> two(2);
    two[0].startFrame = 10;
    two[0].frameCount = 10;
    two[1].startFrame = 30;
    two[1].frameCount = 5;
    EXPECT_EQ(findPitchNoteAt(two, 9), nullptr);
    EXPECT_EQ(findPitchNoteAt(two, 10), &two[0]);
    EXPECT_EQ(findPitchNoteAt(two, 19), &two[0]);
    EXPECT_EQ(findPitchNoteAt(two, 20), nullptr);
    EXPECT_EQ(findPitchNoteAt(two, 34), &two[1]);
    EXPECT_EQ(findPitchNoteAt(two, 35), nullptr);
}

// Moves frames [12,000, 36,000) up 12 semitones and checks three things: everything outside is
// sample-identical, the middle reads an octave up, and a disabled region returns the source asset
// itself.
TEST(AudioPitchRender, AnOctaveUpReadsAnOctaveUpAndTheRestStaysBitForBit)
{
    ScopedMediaFolder media;
    const auto asset = sine(1.0, 220.0);
    const auto analysis = analyse(asset);
    const auto notes = shifted(analysis, 12.0, 12'000, 24'000);
    AudioPitchRenderOptions options;
    // Setting 1.9 ms inside the lambda proves the transition bound is enforced at render time; 10
    // ms is then used for the real render.
    EXPECT_EQ(refusal(
                  [&]
                  {
                      options.transitionMs = 1.9;
                      (void)renderAudioPitch(analysis, notes, options, none);
                  }),
              "Pitch boundary transition must be 2\u201330 milliseconds.");
    options.transitionMs = 10.0;
    const auto result = renderAudioPitch(analysis, notes, options, none);
    ASSERT_TRUE(result.changed);
    EXPECT_EQ(result.correctedNotes, 1u);
    EXPECT_EQ(result.audio->name, "Lead vocal pitch corrected");
    const auto in = samplesOf(*asset);
    const auto out = samplesOf(*result.audio);
    ASSERT_EQ(out.size(), in.size());
    // Frames up to 12,000 and from 35,999 onward must match exactly, so even the region's first
    // and last frames stay dry.
    for (std::size_t t = 0; t < out.size(); ++t)
        if (t <= 12'000 || t >= 35'999)
        {
            ASSERT_EQ(out[t], in[t]) << t << ": outside the region, and its first and last frames, are dry";
        }

    // Re-analyses 12,000 output frames starting at 18,000, well inside the region. A 220 Hz source
    // moved up an octave reads 440 Hz, MIDI 69.
    const auto middle = analyzeAudioPitch({ result.audio, 18'000, 12'000 }, {}, none);
    int voiced = 0;
    // Frames within 1,440 (30 ms) of either end of the re-analysed window are skipped, so only its
    // interior is judged.
    for (const auto& frame : middle.frames)
        if (frame.voicing == AudioPitchVoicing::voiced && frame.frame >= 1'440 &&
            frame.frame + 1'440 <= 12'000)
        {
            ++voiced;
            EXPECT_LT(std::abs(frame.pitch - 69.0), 0.05) << frame.frame;
        }
    // Requiring more than ten voiced frames keeps the pitch assertions from passing vacuously.
    EXPECT_GT(voiced, 10);

    // With the only region disabled, the render reports no change and hands back the same asset
    // pointer rather than a new one.
    auto disabled = notes;
    disabled.front().enabled = false;
    const auto same = renderAudioPitch(analysis, disabled, options, none);
    EXPECT_FALSE(same.changed);
    EXPECT_EQ(same.audio, asset);
    EXPECT_EQ(same.correctedNotes, 0u);
}

// Shifts a stereo sine whose right channel is half the left by 5 semitones over [10,000, 30,000).
// The processed right channel must stay 0.5 × left within 1e-6, so both channels are moved
// identically.
TEST(AudioPitchRender, LinkedStereoStaysLinkedAndFormantsStayAudible)
{
    ScopedMediaFolder media;
    const auto asset = sine(1.0, 220.0, 2, 0.5f);
    const auto analysis = analyse(asset);
    const auto result = renderAudioPitch(analysis, shifted(analysis, 5.0, 10'000, 20'000), {}, none);
    const auto left = channelOf(*result.audio, 0);
    const auto right = channelOf(*result.audio, 1);
    for (std::size_t t = 10'000; t < 30'000; ++t)
        ASSERT_NEAR(right[t], 0.5f * left[t], 1e-6f) << t;

    // A region that starts in digital silence, with formants preserved.
    auto gap = sine(1.0, 220.0);
    // Zeroes the first 20,000 samples so the region begins in exact silence.
    std::fill(gap->floatSamples.begin(), gap->floatSamples.begin() + 20'000, 0.0f);
    const auto gapAnalysis = analyse(gap);
    AudioPitchRenderOptions formants;
    formants.preserveFormants = true;
    // Shifts the whole second down 7 semitones with formants preserved. Every output sample must
    // be finite and the peak over [25,000, 40,000) must exceed 0.1 of the 0.25 source.
    const auto kept = renderAudioPitch(gapAnalysis, shifted(gapAnalysis, -7.0, 0, 48'000), formants, none);
    const auto out = samplesOf(*kept.audio);
    for (float s : out)
        ASSERT_TRUE(std::isfinite(s));
    EXPECT_GT(peakOf(std::vector<float>(out.begin() + 25'000, out.begin() + 40'000)), 0.1f);
}

// The notes and asset stay the same and only the analysis's reservation changes. The larger one
// leaves no room to render or preview, while the smaller one does.
TEST(AudioPitchRender, ALongAnalysisLeavesNoRoomForTheRender)
{
    ScopedMediaFolder media;
    const auto asset = sine(0.5, 220.0);
    auto analysis = analyse(asset);
    const auto notes = shifted(analysis, 2.0, 0, 24'000);
    // The old reservation is released first, so only the new size is held against the budget.
    analysis.reservation.reset();
    analysis.reservation = reserveMemoryRender(51'234'304); // seventy minutes at 48 kHz
    EXPECT_EQ(refusal([&] { (void)renderAudioPitch(analysis, notes, {}, none); }),
              "This recording is too long to correct its pitch. Split the clip and correct a shorter part.");
    EXPECT_EQ(refusal([&] { (void)previewAudioPitch(analysis, notes, 0, 24'000, {}, none); }),
              "This recording is too long to correct its pitch. Split the clip and correct a shorter part.");
    // The refused render and preview wrote no media files.
    EXPECT_EQ(media.mediaFiles(), 0);
    analysis.reservation.reset();
    analysis.reservation = reserveMemoryRender(44'514'304); // sixty minutes
    EXPECT_TRUE(renderAudioPitch(analysis, notes, {}, none).changed);
}

// A 31-second recording with no notes; only the window bounds decide. Exactly 30 s is accepted,
// and 30 s plus one frame is refused. An empty window is refused, and so is one ending at 31·rate
// + 1, one frame past the end.
TEST(AudioPitchPreview, WindowsUpTo30SecondsInsideTheSpan)
{
    ScopedMediaFolder media;
    const auto asset = sine(31.0, 220.0);
    AudioPitchAnalysis analysis;
    analysis.source = { asset, 0, asset->frameCount() };
    const std::vector<AudioPitchNote> notes;
    const char* refused = "Choose a pitch preview inside the recording, up to 30 seconds.";
    EXPECT_EQ(refusal([&] { (void)previewAudioPitch(analysis, notes, 1, 30 * rate, {}, none); }), "accepted");
    EXPECT_EQ(refusal([&] { (void)previewAudioPitch(analysis, notes, 0, 30 * rate + 1, {}, none); }),
              refused);
    EXPECT_EQ(refusal([&] { (void)previewAudioPitch(analysis, notes, 0, 0, {}, none); }), refused);
    EXPECT_EQ(refusal([&] { (void)previewAudioPitch(analysis, notes, 31 * rate - 5, 6, {}, none); }),
              refused);
}

// One audio track holding the given clip in an 8-bar arrangement, so track index 0 and clip id "c"
// address it.
Song songWithClip(const AudioClip& clip)
{
    Song song;
    song.arrangementBars = 8;
    Track track;
    track.id = "audio-1";
    track.trackKind = 1;
    track.audioClips.push_back(clip);
    song.tracks.push_back(track);
    return song;
}

// A clip with id "c" that plays `frames` frames of the asset starting at source frame `first`.
AudioClip clipOn(std::shared_ptr<const AudioAsset> asset, std::uint64_t first, std::uint64_t frames)
{
    AudioClip clip;
    clip.id = "c";
    clip.name = "Clip";
    clip.asset = std::move(asset);
    clip.sourceStartFrame = first;
    clip.frameCount = frames;
    return clip;
}

// The clip plays 48,000 frames from source frame 12,000 of a 72,000-frame asset. The analysis
// covers that clip span, and the correction is spliced back into a new full-length asset.
TEST(AudioClipPitchCorrection, WritesTheCorrectionIntoTheClip)
{
    ScopedMediaFolder media;
    const auto asset = sine(1.5, 220.0);
    auto song = songWithClip(clipOn(asset, 12'000, 48'000));
    const auto source = pitchSourceForClip(song, 0, "c");
    const auto analysis = analyzeAudioPitch(source, {}, none);
    ASSERT_EQ(analysis.notes.size(), 1u);
    const auto notes = shifted(analysis, 3.0, 10'000, 20'000);

    {
        // A tempo-following stem of a linked timing group.
        auto linked = songWithAudioTrack();
        auto stem = followingClip("c", asset, 0, 2'880);
        stem.timingGroupId = "group";
        markRendered(linked, stem);
        linked.tracks[0].audioClips.push_back(stem);
        // A tempo-following stem in a timing group is refused even with its own fresh analysis.
        const auto stemAnalysis = analyzeAudioPitch(pitchSourceForClip(linked, 0, "c"), {}, none);
        EXPECT_EQ(
            refusal(
                [&]
                { (void)correctAudioClipPitch(linked, 0, "c", stemAnalysis, stemAnalysis.notes, {}, none); }),
            "Unlink this timing group before correcting one stem's pitch.");
    }
    auto replaced = song;
    // A fresh asset with identical samples still counts as a changed source, so the check depends
    // on which asset the clip holds, not on its samples.
    replaced.tracks[0].audioClips[0].asset = sine(1.5, 220.0);
    EXPECT_EQ(refusal([&] { (void)correctAudioClipPitch(replaced, 0, "c", analysis, notes, {}, none); }),
              "The recording source changed. Analyze the current clip again.");

    const auto before = song;
    AudioCleanupCallbacks cancelInSplice;
    bool splicing = false;
    // `splicing` turns true once progress passes 0.8 and stays true. The cancel query then reports
    // it, so the cancel arrives only late in the operation.
    cancelInSplice.progress = [&](double v) { splicing = splicing || v > 0.8; };
    cancelInSplice.cancel = [&] { return splicing; };
    EXPECT_THROW((void)correctAudioClipPitch(song, 0, "c", analysis, notes, {}, cancelInSplice),
                 AudioPitchCancelled);
    // The cancelled correction leaves the song equal to its copy and writes no media files.
    EXPECT_EQ(song, before);
    EXPECT_EQ(media.mediaFiles(), 0);

    // Successful correction: the clip keeps its offset and gains one "Pitch correction" history
    // entry. Its asset has the source's full length.
    const auto result = correctAudioClipPitch(song, 0, "c", analysis, notes, {}, none);
    const auto& clip = song.tracks[0].audioClips[0];
    EXPECT_EQ(clip.asset->name, "Lead vocal pitch corrected");
    EXPECT_EQ(clip.asset->frameCount(), asset->frameCount());
    EXPECT_EQ(clip.sourceStartFrame, 12'000u);
    ASSERT_EQ(clip.sourceHistory.size(), 1u);
    EXPECT_EQ(clip.sourceHistory[0].processing, "Pitch correction");
    const auto spliced = samplesOf(*clip.asset);
    const auto rendered = samplesOf(*result.audio);
    const auto original = samplesOf(*asset);
    // Inside [12,000, 60,000) the spliced asset equals the render, indexed from the clip start;
    // everywhere else it equals the original.
    for (std::size_t t = 0; t < spliced.size(); ++t)
        ASSERT_EQ(spliced[t], t >= 12'000 && t < 60'000 ? rendered[t - 12'000] : original[t]) << t;

    // When the clip covers the whole asset, the clip receives the rendered asset itself rather
    // than a spliced copy.
    auto whole = songWithClip(clipOn(asset, 0, asset->frameCount()));
    const auto wholeAnalysis = analyzeAudioPitch(pitchSourceForClip(whole, 0, "c"), {}, none);
    const auto wholeResult =
        correctAudioClipPitch(whole, 0, "c", wholeAnalysis, shifted(wholeAnalysis, 1.0, 0, 30'000), {}, none);
    EXPECT_EQ(whole.tracks[0].audioClips[0].asset, wholeResult.audio);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
