/*
 * Turns per-frame pitch estimates into note regions in one pass. segmentPitchNotes collects the
 * indices of voiced frames into a run and hands the run to closePitchNote whenever it must end,
 * and once more after the loop. closePitchNote measures the run (median pitch, mean confidence
 * damped by pitch spread, RMS level), widens it, trims any overlap with the region before it and
 * appends it. Both functions share the run and notes vectors, and closePitchNote clears the run
 * whichever way it returns.
 */
#include "audio/pitch/PitchNoteSegmentation.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{
namespace
{

void closePitchNote(const std::vector<AudioPitchFrame>& frames, std::vector<std::size_t>& run,
                    const PitchSegmentationShape& shape, std::vector<AudioPitchNote>& notes)
{
    // An empty run adds nothing, which lets the caller close unconditionally after its loop.
    if (run.empty())
        return;
    const auto& first = frames[run.front()];
    const auto& last = frames[run.back()];
    // One hop is counted for the run's own last frame. With a hop of 256 and frames at 1000 and
    // 1512, the length is 768, so the run is dropped when minimumFrames is 1000.
    if (shape.hopFrames + last.frame - first.frame < shape.minimumFrames)
    {
        run.clear();
        return;
    }
    std::vector<double> pitches;
    pitches.reserve(run.size());
    double confidence = 0.0;
    double power = 0.0;
    for (auto i : run)
    {
        pitches.push_back(frames[i].pitch);
        confidence += frames[i].confidence;
        power += frames[i].level * frames[i].level;
    }
    const auto count = pitches.size();
    AudioPitchNote note;
    note.detectedPitch = pitchMedian(pitches);
    std::sort(pitches.begin(), pitches.end());
    // These are index-based percentiles of the sorted pitches. With ten pitches this is pitches[8]
    // minus pitches[2]; a single pitch gives a spread of 0.
    const double spread = pitches[4 * count / 5] - pitches[count / 5];
    // A spread above 0.65 semitone scales confidence by 0.55. A mean of 0.9 becomes 0.495, which
    // leaves the region disabled below.
    note.confidence = confidence / static_cast<double>(count) * (spread > 0.65 ? 0.55 : 1.0);
    note.level = std::sqrt(power / static_cast<double>(count));

    // The start saturates at 0 instead of wrapping the unsigned frame. The end gets half a hop
    // past the last frame plus the quarter window, clipped to the span.
    const auto start = first.frame > shape.quarterWindow ? first.frame - shape.quarterWindow : 0;
    const auto end = std::min(shape.frameCount, last.frame + shape.hopFrames / 2 + shape.quarterWindow);
    note.startFrame = start;
    note.frameCount = end - start;
    note.targetNote = static_cast<int>(std::lround(note.detectedPitch));
    note.cents = 0.0;
    note.strength = 1.0;
    note.enabled = note.confidence >= 0.8;
    if (!notes.empty())
    {
        auto& previous = notes.back();
        const auto previousEnd = previous.startFrame + previous.frameCount;
        // Overlapping neighbours meet at the midpoint. If the previous region ends at 5000 and
        // this one starts at 4600, both switch at 4800 and this region keeps its own end.
        if (previousEnd > start)
        {
            const auto mid = (previousEnd + start) / 2;
            previous.frameCount = mid - previous.startFrame;
            note.startFrame = mid;
            note.frameCount = end - mid;
        }
    }
    notes.push_back(note);
    run.clear();
}

} // namespace

std::vector<AudioPitchNote> segmentPitchNotes(const std::vector<AudioPitchFrame>& frames,
                                              const PitchSegmentationShape& shape)
{
    std::vector<AudioPitchNote> notes;
    notes.reserve(frames.size() / 3 + 1);
    std::vector<std::size_t> run;
    std::vector<double> recent;
    recent.reserve(9);
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        const auto& frame = frames[i];
        if (frame.voicing == AudioPitchVoicing::voiced)
        {
            if (!run.empty())
            {
                const auto gap = frame.frame - frames[run.back()].frame;
                // The gap is measured in source frames between this voiced frame and the run's
                // last one.
                bool close = gap > 3 * shape.hopFrames;
                if (!close)
                {
                    recent.clear();
                    // Only the newest nine pitches of the run count, so a slow glide can stay in
                    // one run while a step cannot.
                    const auto take = std::min<std::size_t>(9, run.size());
                    for (std::size_t r = run.size() - take; r < run.size(); ++r)
                        recent.push_back(frames[run[r]].pitch);
                    // With a recent median of 60.2, a frame at 61.0 differs by 0.8 and closes the
                    // run.
                    close = std::abs(frame.pitch - pitchMedian(recent)) > 0.75;
                }
                if (close)
                    closePitchNote(frames, run, shape, notes);
            }
            // The voiced frame always joins a run; after a close it becomes the first frame of the
            // next one.
            run.push_back(i);
        }
        else if (!run.empty() && frame.frame - frames[run.back()].frame > 2 * shape.hopFrames)
        {
            // Unvoiced frames within two hops of the last voiced frame leave the run open.
            closePitchNote(frames, run, shape, notes);
        }
    }
    closePitchNote(frames, run, shape, notes);
    return notes;
}

} // namespace quillvane
