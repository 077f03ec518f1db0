#pragma once

#include "document/model/Song.h"
#include "document/session/DocumentSession.h"

#include <cstddef>
#include <cstdint>

namespace quillvane::bench
{

// One edit as an editor makes it: copy the session's song, change one note's velocity, commit.
// `step` picks the track and the note, so successive edits touch different lists.
inline void commitOneNoteEdit(DocumentSession& session, std::size_t step)
{
    Song edited = session.song();
    auto& track = edited.tracks[step % edited.tracks.size()];
    auto& note = track.notes[(step * 7'919) % track.notes.size()];
    note.velocity = note.velocity == 100 ? 101 : 100;
    session.commitEdit(std::move(edited), session.captureEditContext({}, true), "Edit note");
}

} // namespace quillvane::bench
