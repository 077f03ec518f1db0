#pragma once

#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowRender.h"
#include "document/model/Song.h"

#include <type_traits>
#include <utility>

namespace quillvane
{

// Runs a processing edit on up-to-date tempo renders. When any are stale, the song is copied,
// the copy refreshed (without cancellation) and the edit run once on the copy; the copy is
// committed only when the edit succeeds, so the refreshed renders and the processing land
// together or not at all. `edit` takes a Song& and commits into it itself.
template <typename Edit>
decltype(auto) editWithCurrentTempoRenders(Song& song, Edit&& edit)
{
    if (!tempoAudioClipsNeedRefresh(song))
        return edit(song);
    Song copy = song;
    refreshTempoAudioClips(copy, {});
    if constexpr (std::is_void_v<decltype(edit(copy))>)
    {
        edit(copy);
        song = std::move(copy);
    }
    else
    {
        auto result = edit(copy);
        song = std::move(copy);
        return result;
    }
}

} // namespace quillvane
