#pragma once

#include "audio/cleanup/AudioCleanupCallbacks.h"
#include "audio/cleanup/AudioCleanupOptions.h"
#include "document/model/AudioAsset.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillvane
{

struct Song;

// The audio a clip job rendered for the span of its source: the new asset and the window of it
// that replaces the span.
struct AudioRenderedSpan
{
    std::shared_ptr<const AudioAsset> audio;
    std::uint64_t startFrame = 0;
    std::uint64_t frameCount = 0;
};

// How one kind of clip job tells its own refusals, copies and cancels apart.
struct AudioSpanSpliceLabels
{
    // std::invalid_argument text when the render changed the span's length, rate or channels.
    const char* mismatch;
    // Appended to the original asset's name for the full-length copy.
    const char* nameSuffix;
    // Throws the job's own cancel exception when the cancel query answers true.
    void (&pollCancel)(const AudioCleanupCallbacks&);
};

// A full-length copy of the source's asset with the span replaced by the rendered audio, or the
// rendered asset itself when the span is the whole asset. Progress runs from 0.8 to 0.9, the
// stage after the render's 0..0.8. A cancel throws through labels.pollCancel and deletes the
// unfinished copy.
[[nodiscard]] std::shared_ptr<const AudioAsset> spliceRenderedSpan(const AudioCleanupSource& source,
                                                                   const AudioRenderedSpan& rendered,
                                                                   const AudioSpanSpliceLabels& labels,
                                                                   const AudioCleanupCallbacks& callbacks);

// Callbacks for the render stage of a clip job: the same cancel query, progress scaled into
// 0..0.8 of the job's. They refer to `callbacks`, which must outlive them.
[[nodiscard]] AudioCleanupCallbacks renderStageCallbacks(const AudioCleanupCallbacks& callbacks);

// Points the clip with this id in `song` at `processed`, keeping its previous state as a
// processing step named `stepName`. A tempo-following clip gets `processed` as its original and
// is rendered again; that render's own cancel passes through.
void replaceClipSource(Song& song, int trackIndex, const std::string& clipId, const char* stepName,
                       std::shared_ptr<const AudioAsset> processed, const std::function<bool()>& cancel);

} // namespace quillvane
