/*
 * Seals each track's five shared lists and each pattern's two, so copies made afterwards share
 * them instead of copying.
 */
#include "document/model/Song.h"

namespace quillvane
{

void sealSharedLists(Song& song) noexcept
{
    for (auto& track : song.tracks)
    {
        track.notes.seal();
        track.controllers.seal();
        track.phrases.seal();
        track.audioClips.seal();
        track.midiClips.seal();
    }
    for (auto& pattern : song.patterns)
    {
        pattern.notes.seal();
        pattern.controllers.seal();
    }
}

} // namespace quillvane
