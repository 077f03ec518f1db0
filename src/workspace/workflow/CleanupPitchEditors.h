#pragma once

// The two workflow editors that rework a recorded audio clip's own source: the recording cleanup
// editor (mains hum, isolated clicks, steady noise) and the pitch editor (correct a melody's notes
// or make a MIDI track of it). Both open on one audio clip of a song snapshot and change the
// project only through the host's commit.

#include "audio/pitch/AudioPitchAnalysis.h"
#include "workspace/workflow/WorkflowPanel.h"

#include <functional>
#include <memory>
#include <string>

namespace quillvane::desktop
{

// The cleanup editor for the clip `clipId` on the audio track `trackId` of `source`, sized 780 x
// 620. Refuses (std::invalid_argument) a missing track or clip, a track that is not audio and a
// locked track, clip or section; no editor exists then.
[[nodiscard]] std::unique_ptr<workflow_detail::Panel> makeCleanupEditor(std::shared_ptr<const Song> source,
                                                                        std::string trackId,
                                                                        std::string clipId,
                                                                        WorkflowEditorCallbacks callbacks);

// The pitch editor for one monophonic audio clip, with the same refusals.
[[nodiscard]] std::unique_ptr<workflow_detail::Panel> makePitchEditor(std::shared_ptr<const Song> source,
                                                                      std::string trackId, std::string clipId,
                                                                      WorkflowEditorCallbacks callbacks);

namespace workflow_detail
{

// The melody analysis the pitch editor's job runs (analyzeAudioPitch unless replaced). Tests and
// benchmarks replace it to hand the editor a known analysis. Message thread only; the job calls
// the copy it took when it started.
using PitchAnalyzer = std::function<AudioPitchAnalysis(
    const AudioCleanupSource&, const AudioPitchAnalysisOptions&, const AudioCleanupCallbacks&)>;
[[nodiscard]] PitchAnalyzer& pitchAnalyzer();

} // namespace workflow_detail
} // namespace quillvane::desktop
