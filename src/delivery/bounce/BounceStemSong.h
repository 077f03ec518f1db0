#pragma once

#include "document/model/Song.h"
#include "engine/ArrangementEngine.h"

#include <cstdint>

namespace quillvane
{

struct AudioRenderControl;
struct MidiBouncePlan;

// What one stem of a bounce sounds like, as a private song for the offline render: the stem's
// sources and everything on their signal path, whatever drives a sidechain detector on that path
// (kept, but marked to feed only detectors), and nothing else; MIDI trimmed to the selection and
// the range, with every controller that could hold a note released at the end. A node stem
// captures its buses/returns in place of the master. The song may hold engine-only routing (the
// kit mix), so it is never saved.
struct MidiBounceStemSong
{
    Song song;
    ArrangementEngine::OfflineRoutingOptions routing;
};

// Builds the song of stem `stemIndex` of a valid plan. With `renderDetectorAudio` the audio tracks
// of a source-local plan are moved into pattern time (the only step that reads `control`'s
// cancel query). Refusals are std::runtime_error with the user's text; those of the plan check,
// the kit mix, the routing rules and the source-local helpers pass through. The plan and its
// songs are only read.
[[nodiscard]] MidiBounceStemSong buildBounceStemSong(const MidiBouncePlan& plan, std::uint64_t stemIndex,
                                                     const AudioRenderControl& control,
                                                     bool renderDetectorAudio);

} // namespace quillvane
