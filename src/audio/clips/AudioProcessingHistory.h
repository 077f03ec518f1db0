#pragma once

#include "document/model/AudioClip.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// A clip's processing history keeps, for each of its last 8 processing steps, the clip values
// from before the step, with shared pointers to the audio they played: "Revert processing" can
// take a step back at any time, independently of undo. Processing edits record a step and check
// the media budget through these functions, in this order: budget, render, snapshot the clips,
// append the step, replace the media, validate, commit.

using AudioProcessingStep = AudioSourceHistoryEntry;

// Every value of the clip except its own history; the sources are shared, not copied.
[[nodiscard]] AudioSourceClip makeAudioSourceClip(const AudioClip& clip);

// Appends the step and drops the oldest one beyond 8. The label and the number of sources are
// checked by the song rules when the edit validates.
void appendProcessingStep(AudioClip& clip, std::string label, std::vector<AudioSourceClip> sources);

// Refuses (std::invalid_argument) processed float audio of `frames` x `channels` that would not
// fit one source, or that would not fit the project's audio budget next to every source the song
// already retains (clips, tempo originals and histories, each counted once).
void requireProcessedAudioBudget(const Song& song, std::uint64_t frames, std::uint32_t channels);

// Puts the clips of the newest step back in place of the processed clip and returns their ids in
// order: the first under the reverted clip's id, the others under their old ids where still free.
// A single restored clip takes the older steps along.
std::vector<std::string> revertAudioClipProcessing(Song& song, int trackIndex, const std::string& clipId);

} // namespace quillvane
