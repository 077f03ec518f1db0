#pragma once

#include "document/model/AudioAsset.h"
#include "document/recordings/RecordingState.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

// Rendering an audio comp: for every destination track of the comp's group, one new disk-backed
// asset exactly as long as the group, holding the chosen passes of that track's take lanes, cut
// and crossfaded. Audio moves in blocks of at most 65,536 frames through three fixed buffers
// counted in the memory-render budget, so a two-hour comp is never held in memory. The state,
// the comp and the take audio are only read; a refusal or a cancel leaves no media behind.

// What a cancel query that answered true throws.
class RecordingCompRenderCancelled : public std::runtime_error
{
public:
    RecordingCompRenderCancelled()
        : std::runtime_error("Take comp preparation cancelled.")
    {
    }
};

// Either member may be empty. The progress report gets (frames done, frames in total), the total
// being destinations x group length.
struct RecordingCompRenderControl
{
    std::function<bool()> cancelQuery; // true means stop
    std::function<void(std::uint64_t, std::uint64_t)> progress;
};

// Retained audio source identity -> the asset holding its PCM; an entry may hold none.
using RecordingTakeAudio = std::map<std::string, std::shared_ptr<const AudioAsset>, std::less<>>;

// The source frame played at group frame t is t + offset. No asset means silence.
struct CompTakeSource
{
    std::shared_ptr<const AudioAsset> asset;
    std::int64_t offset = 0;
};

// Group frames [start, end): the first source alone, or a crossfade from the first to the second.
struct CompRenderPiece
{
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    CompTakeSource first;
    CompTakeSource second;
    bool crossfade = false;
    RecordingCrossfadeCurve curve = RecordingCrossfadeCurve::linear;
};

struct CompDestinationPlan
{
    std::string trackId;
    std::uint32_t channels = 0; // 1 or 2 once known
    std::vector<CompRenderPiece> pieces;
};

struct RenderedCompAudio
{
    std::string trackId;
    std::shared_ptr<const AudioAsset> asset;
};

// Renders the comp of the state whose identity is `comp.id`; one result per destination, in the
// group's destination order. Refusals are RecordingStateError (the validation's, "Choose an
// audio comp for audio rendering.", "A silent comp needs a retained channel layout for each
// destination.", "The selected pass is incomplete for a linked destination.", "The selected audio
// take is unavailable.", "An original take source is unavailable. The current comp is
// unchanged.", "An original take source does not match its verified description.", "A
// destination's take channels differ. Choose recordings with the same channel layout.", "A comp
// crossfade has no right-hand segment.", "Comp render pieces do not cover the group exactly.",
// "A comp transition extends beyond the original take source.", "Comp render does not end at
// the group boundary."); the media store's errors pass through; RecordingCompRenderCancelled.
[[nodiscard]] std::vector<RenderedCompAudio> renderRecordingComp(const RecordingState& state,
                                                                 const RecordingComp& comp,
                                                                 const RecordingTakeAudio& takeAudio,
                                                                 const RecordingCompRenderControl& control);

// "The take comp references a missing entity." when there is none.
[[nodiscard]] const RecordingComp& findRecordingComp(const RecordingState& state, std::string_view compId);
[[nodiscard]] const RecordingGroup& findRecordingGroupOfComp(const RecordingState& state,
                                                             const RecordingComp& comp);

void throwIfCompRenderCancelled(const RecordingCompRenderControl& control);

} // namespace quillvane
