/*
 * Exercises segmentPitchNotes, which turns per-hop pitch frames into note regions. framesOf builds
 * one frame per hop: voiced at confidence 0.9 for a positive pitch, unclear for 0. shapeFor
 * describes a span exactly as long as those frames. The cases check splits on pitch steps and
 * three-hop gaps, dropping of short runs, widening of edges by 720 frames, overlaps meeting
 * halfway, clamping to the span and reduced confidence for a wobbling run.
 */
#include "audio/pitch/PitchNoteSegmentation.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// 480 frames is 10 ms at 48 kHz; frame i of every test sits at i · 480.
constexpr std::uint64_t hop = 480;

// Frames every hop from 0; pitch 0 marks an unvoiced (unclear) frame.
std::vector<AudioPitchFrame> framesOf(const std::vector<double>& pitches)
{
    std::vector<AudioPitchFrame> frames;
    for (std::size_t i = 0; i < pitches.size(); ++i)
    {
        AudioPitchFrame frame;
        frame.frame = i * hop;
        frame.level = 0.1;
        if (pitches[i] > 0.0)
        {
            frame.pitch = pitches[i];
            frame.confidence = 0.9;
            frame.voicing = AudioPitchVoicing::voiced;
        }
        else
        {
            frame.voicing = AudioPitchVoicing::unclear;
        }
        frames.push_back(frame);
    }
    return frames;
}

PitchSegmentationShape shapeFor(std::size_t frames)
{
    // The span length is frames × hop, so a note widened past the last frame is clamped to it.
    return { hop, frames * hop, 3'840, 720 }; // 80 ms at 48 kHz; N = 720 at D = 4
}

std::vector<double> repeat(double pitch, std::size_t count)
{
    return std::vector<double>(count, pitch);
}

std::vector<double> join(std::initializer_list<std::vector<double>> parts)
{
    std::vector<double> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(PitchNoteSegmentation, RunsSplitOnPitchJumpsAndGaps)
{
    struct Case
    {
        const char* what;
        std::vector<double> pitches;
        std::vector<std::uint64_t> starts; // first frame index of each note's run
    };
    // Starts are frame indices. In the gap case the second note begins at 20 + 20 + 3 = 43. In the
    // last case the 7-frame run is dropped and the 8-frame run at 20 + 7 + 20 = 47 survives.
    const Case cases[] = {
        { "a steady run", join({ repeat(0, 20), repeat(60, 20), repeat(0, 20) }), { 20 } },
        { "a step of more than 0.75 semitone",
          join({ repeat(0, 20), repeat(60, 20), repeat(60.8, 20), repeat(0, 20) }),
          { 20, 40 } },
        { "a step of 0.7 semitone stays",
          join({ repeat(0, 20), repeat(60, 20), repeat(60.7, 20), repeat(0, 20) }),
          { 20 } },
        { "an unvoiced gap of three hops ends a note",
          join({ repeat(0, 20), repeat(60, 20), repeat(0, 3), repeat(60, 20), repeat(0, 20) }),
          { 20, 43 } },
        { "a gap of two hops does not",
          join({ repeat(0, 20), repeat(60, 20), repeat(0, 2), repeat(60, 20), repeat(0, 20) }),
          { 20 } },
        { "a run shorter than the minimum note is dropped",
          join({ repeat(0, 20), repeat(60, 7), repeat(0, 20), repeat(62, 8), repeat(0, 20) }),
          { 47 } },
    };
    for (const auto& c : cases)
    {
        const auto frames = framesOf(c.pitches);
        const auto notes = segmentPitchNotes(frames, shapeFor(frames.size()));
        ASSERT_EQ(notes.size(), c.starts.size()) << c.what;
        // A later note may start anywhere from 720 frames before its run up to the run's start,
        // depending on whether widening met a neighbour.
        for (std::size_t i = 1; i < notes.size(); ++i)
        {
            // Widened by a quarter window, or moved to the middle of an overlap.
            EXPECT_GE(notes[i].startFrame, c.starts[i] * hop - 720) << c.what << " note " << i;
            EXPECT_LE(notes[i].startFrame, c.starts[i] * hop) << c.what << " note " << i;
        }
        // The first note is widened fully, e.g. a run at index 20 starts at 9,600 − 720 = 8,880.
        EXPECT_EQ(notes.front().startFrame, c.starts.front() * hop - 720) << c.what;
    }
}

TEST(PitchNoteSegmentation, EdgesAreWidenedAndOverlapsMeetHalfway)
{
    // Notes at frames 1..20 and 21..40 (a step), then one running to the end of the span.
    const auto frames =
        framesOf(join({ repeat(0, 1), repeat(60, 20), repeat(62, 20), repeat(0, 10), repeat(64, 20) }));
    const auto shape = shapeFor(frames.size());
    const auto notes = segmentPitchNotes(frames, shape);
    ASSERT_EQ(notes.size(), 3u);
    // The run starts at 480, and 480 − 720 would be negative, so the start clamps to 0.
    EXPECT_EQ(notes[0].startFrame, 0u) << "within a quarter window of the span start";
    // firstEnd = 9,600 + 240 + 720 = 10,560 and secondStart = 10,080 − 720 = 9,360. The shared
    // edge is their midpoint, 9,960.
    const std::uint64_t firstEnd = 20 * hop + hop / 2 + 720;
    const std::uint64_t secondStart = 21 * hop - 720;
    const auto mid = (firstEnd + secondStart) / 2;
    EXPECT_EQ(notes[0].frameCount, mid);
    EXPECT_EQ(notes[1].startFrame, mid);
    EXPECT_EQ(notes[1].startFrame + notes[1].frameCount, 40 * hop + hop / 2 + 720);
    // Widening would reach 70·480 + 240 + 720 = 34,560, past the 34,080-frame span, so the end
    // clamps to the span.
    EXPECT_EQ(notes[2].startFrame + notes[2].frameCount, shape.frameCount) << "never beyond the span";
    EXPECT_EQ(notes[1].targetNote, 62);
    EXPECT_EQ(notes[1].detectedPitch, 62.0);
    EXPECT_TRUE(notes[1].enabled);
}

TEST(PitchNoteSegmentation, AWobblyRunLosesConfidence)
{
    std::vector<double> pitches = repeat(0, 5);
    // The pitches cycle 60, 60.35, 60.7, so no step exceeds 0.75 but the run spans 0.7.
    for (int i = 0; i < 39; ++i)
        pitches.push_back(60.0 + 0.35 * (i % 3)); // spread 0.7 > 0.65 without any 0.75 step
    const auto frames = framesOf(pitches);
    const auto notes = segmentPitchNotes(frames, shapeFor(frames.size()));
    ASSERT_EQ(notes.size(), 1u);
    // Frame confidence 0.9 times 0.55 gives 0.495; such a note is left disabled, and its target
    // still rounds to 60.
    EXPECT_NEAR(notes[0].confidence, 0.9 * 0.55, 1e-12);
    EXPECT_FALSE(notes[0].enabled);
    EXPECT_EQ(notes[0].targetNote, 60);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
