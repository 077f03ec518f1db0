#pragma once

#include <string>

namespace quillvane
{

struct Song;

// Edits of one audio clip's settings: direction, fades, gain, lock and source tempo. Each works
// on a copy of the caller's Song and commits it by one move assignment at the very end, and
// only when the copy differs (or, where noted, when the request differs from the current value),
// so an edit that changes nothing leaves the document untouched. A refusal
// (std::invalid_argument) leaves the Song exactly as it was.

void toggleAudioClipReverse(Song& song, int trackIndex, const std::string& clipId);

// Fade lengths in seconds. Unchanged lengths commit nothing, even on an otherwise invalid Song.
void setAudioClipFades(Song& song, int trackIndex, const std::string& clipId, double fadeInSeconds,
                       double fadeOutSeconds);

// Curves: 0 linear, 1 equal power, 2 slow, 3 fast.
void setAudioClipFadeCurves(Song& song, int trackIndex, const std::string& clipId, int fadeInCurve,
                            int fadeOutCurve);

void setAudioClipGain(Song& song, int trackIndex, const std::string& clipId, float gain);

// A locked clip may always be unlocked; a locked track or a locked section under the clip still
// block the edit.
void setAudioClipLocked(Song& song, int trackIndex, const std::string& clipId, bool locked);

// Makes the clip follow tempo with the musical length its source has at `bpm` (4 to 1000).
void setAudioClipSourceBpm(Song& song, int trackIndex, const std::string& clipId, double bpm);

} // namespace quillvane
