#pragma once

#include "document/model/Song.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

struct LoopMakerOptions
{
    bool demo = false;     // fill the patterns with generated material
    std::string title;     // empty gives "Untitled loop"
    std::int32_t bars = 4; // 4 or 8
    bool drums = false;    // add the sixth track "Drums"
};

// The Loop Maker workspace: keys, melody, countermelody, bass and texture tracks (and drums on
// request) with two shared returns, every pattern `bars` long. Every id, including instrument
// and effect slots and generated notes, is a fixed text, so two builds with the same options are
// equal. A template without the Loop Maker flag gives songFromTemplate(id, demo, title) instead.
// Throws std::invalid_argument for an unknown template, "Choose a four- or eight-bar Loop Maker
// workspace." for other bar counts, or the refusal of a step; the result has passed the
// installed project check. Message thread.
[[nodiscard]] Song makeLoopMakerSong(std::string_view templateId, const LoopMakerOptions& options);

// Writes generated notes into the Loop Maker pattern of track `trackIndex`, naming them after the
// pattern ("<pattern id>-note-1", "-2", ... in list order).
void setLoopPatternContent(Song& song, std::size_t trackIndex, std::vector<Note> notes);

} // namespace quillvane
