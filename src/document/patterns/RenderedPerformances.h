#pragma once

#include "document/model/MidiEvents.h"
#include "document/model/SharedVector.h"

#include <optional>

namespace quillvane
{

struct Song;
struct Track;

// A track's rendered performance.
struct RenderedPerformance
{
    SharedVector<Note> notes;
    SharedVector<ControllerEvent> controllers;
    SharedVector<Phrase> phrases;
};

// Renderings remembered by the lists they were rendered from, so that rendering a song again
// after an edit renders only the tracks whose clips or patterns changed.
//
// A rendering is a function of the track's clips and of the patterns they place (resolved by
// id as Song::findPattern does: notes, controller events, length, name). Each remembered
// rendering keeps those lists and its result alive, so a buffer identity it holds can never be
// reused by another list, and a shared buffer is never changed: the same identities mean the
// same inputs, and the remembered result is what rendering them gives. A rendering whose clip
// list no song holds any more is dropped, so the table keeps alive little beyond what songs
// hold anyway; at most a few hundred renderings are kept (the least recently used go first).
// Safe to use from any thread (one lock around the table, held only to look up and store); not
// for realtime code.

// The remembered rendering of the track's clips in `song`, if the clips and every pattern they
// place are the very lists it was rendered from.
[[nodiscard]] std::optional<RenderedPerformance> findRenderedPerformance(const Song& song,
                                                                         const Track& track);

// Remembers what the track's clips rendered in `song`. The rendered lists are sealed: nothing
// may change them through references taken while rendering.
void rememberRenderedPerformance(const Song& song, const Track& track, RenderedPerformance& rendered);

} // namespace quillvane
