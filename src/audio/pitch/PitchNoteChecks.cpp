/*
 * Validates edited pitch regions against their analysis and looks up clips and regions.
 * checkPitchNotes pairs each edited region with the detected one at the same index and enforces
 * the ordering that findPitchNoteAt's binary search relies on. checkPitchSourceCurrent first
 * requires the clip to still resolve to the analysed span.
 */
#include "audio/pitch/PitchNoteChecks.h"

#include "audio/cleanup/AudioClipCleanup.h"
#include "audio/clips/AudioEditFrame.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{

double pitchCorrection(const AudioPitchNote& note) noexcept
{
    if (!note.enabled)
        return 0.0;
    // Semitones to move: target 60, 0 cents, detected 59.7 and strength 0.5 give 0.15.
    return (static_cast<double>(note.targetNote) + note.cents / 100.0 - note.detectedPitch) * note.strength;
}

void checkPitchNotes(const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& notes)
{
    checkPitchSource(analysis.source);
    // Edited and detected regions correspond by index, so their counts must match.
    require(notes.size() == analysis.notes.size(),
            "Reanalyze before adding or removing detected pitch regions.");
    const auto spanFrames = analysis.source.frameCount;
    std::uint64_t previousEnd = 0;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto& e = notes[i];
        const auto& d = analysis.notes[i];
        // Measurements are compared exactly; only position, target, cents, strength and enabled
        // may differ.
        require(e.detectedPitch == d.detectedPitch && e.confidence == d.confidence && e.level == d.level,
                "The detected pitch reference changed; reanalyze the source.");
        // Regions must be nonempty, start at or after the previous one's end and fit the span; the
        // end is tested by subtraction, so startFrame + frameCount cannot wrap.
        require(e.frameCount > 0 && e.startFrame >= previousEnd && e.startFrame < spanFrames &&
                    spanFrames - e.startFrame >= e.frameCount,
                "Pitch regions must be ordered, nonoverlapping and inside the recording.");
        require(e.targetNote >= 0 && e.targetNote <= 127 && std::isfinite(e.cents) && e.cents >= -100.0 &&
                    e.cents <= 100.0 && std::isfinite(e.strength) && e.strength >= 0.0 && e.strength <= 1.0,
                "Choose MIDI note 0\u2013127, -100 to 100 cents and 0\u2013100% strength.");
        // A nonfinite detectedPitch or a correction beyond ±12 semitones is refused here, after
        // the range checks above.
        require(std::isfinite(e.detectedPitch) && std::abs(pitchCorrection(e)) <= 12.0,
                "Pitch correction is limited to +/-12 semitones per operation.");
        previousEnd = e.startFrame + e.frameCount;
    }
}

void checkPitchSourceCurrent(const Song& song, int trackIndex, const std::string& clipId,
                             const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& notes)
{
    const auto current = cleanupSourceForClip(song, trackIndex, clipId);
    // The audio is compared by pointer identity, and the window must be the analysed one.
    require(current.audio == analysis.source.audio && current.startFrame == analysis.source.startFrame &&
                current.frameCount == analysis.source.frameCount,
            "The recording source changed. Analyze the current clip again.");
    checkPitchNotes(analysis, notes);
}

const AudioClip& findPitchClip(const Song& song, int trackIndex, const std::string& clipId)
{
    require(trackIndex >= 0 && static_cast<std::size_t>(trackIndex) < song.tracks.size(),
            "Select an existing audio track.");
    const auto& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    require(track.trackKind == 1, "Choose an audio recording for pitch editing.");
    const auto clip = std::find_if(track.audioClips.begin(), track.audioClips.end(),
                                   [&](const AudioClip& candidate) { return candidate.id == clipId; });
    require(clip != track.audioClips.end(), "The source recording no longer exists.");
    checkAudioClipLocks(song, track, *clip);
    // The returned reference points into the track's clip vector.
    return *clip;
}

const AudioPitchNote* findPitchNoteAt(const std::vector<AudioPitchNote>& notes, std::uint64_t frame) noexcept
{
    // Requires regions ordered by startFrame. upper_bound finds the first region starting after
    // frame, so the one before it is the only candidate. With regions 100–150 and 200–260, frame
    // 170 finds the first, past its end, so null; frame 0 has no candidate.
    const auto after =
        std::upper_bound(notes.begin(), notes.end(), frame,
                         [](std::uint64_t f, const AudioPitchNote& n) { return f < n.startFrame; });
    if (after == notes.begin())
        return nullptr;
    const auto& note = *(after - 1);
    return frame < note.startFrame + note.frameCount ? &note : nullptr;
}

} // namespace quillvane
