#pragma once

#include "audio/cleanup/AudioCleanupCallbacks.h"
#include "audio/cleanup/AudioCleanupOptions.h"
#include "audio/cleanup/AudioCleanupResult.h"
#include "audio/cleanup/AudioNoiseProfile.h"
#include "document/model/AudioClip.h"

#include <memory>
#include <string>

namespace quillvane
{

struct Song;

// The clip with this id on the audio track, after the lock checks (track, clip, locked
// sections). Refusals are std::invalid_argument.
[[nodiscard]] const AudioClip& findCleanupClip(const Song& song, int trackIndex, const std::string& clipId);

// The audio the clip plays: the window of its tempo-follow original, else its own source window.
[[nodiscard]] AudioCleanupSource cleanupSourceForClip(const Song& song, int trackIndex,
                                                      const std::string& clipId);

// A full-length copy of the source's asset (" cleaned") with the span replaced by the rendered
// audio, or the rendered asset itself when the span is the whole asset. A cancel throws
// AudioCleanupCancelled and deletes the unfinished copy.
[[nodiscard]] std::shared_ptr<const AudioAsset> spliceCleanedSource(const AudioCleanupSource& source,
                                                                    const AudioCleanupResult& rendered,
                                                                    const AudioCleanupCallbacks& callbacks);

// Cleans the audio one clip plays and points the clip at it, keeping the clip's previous state as
// a "Recording cleanup" processing step; a tempo-following clip gets a cleaned original and is
// rendered again. The song is replaced once, at the very end, by a validated copy: a refusal, a
// failure or a cancel leaves it unchanged and deletes the media written so far. A cancel throws
// AudioCleanupCancelled, except inside the tempo re-render, whose own cancel (std::runtime_error
// "Tempo-follow rendering cancelled." or "Audio processing cancelled.") passes through. Returns
// the rendered span, not the spliced asset now in the clip.
AudioCleanupResult cleanupAudioClip(Song& song, int trackIndex, const std::string& clipId,
                                    const AudioCleanupOptions& options, const AudioNoiseProfile* profile,
                                    const AudioCleanupCallbacks& callbacks);

} // namespace quillvane
