/*
 * Replaces the open document with the starter song and answers which track is selected. newProject
 * hands the replacement and a refresh to confirmReplace as one callback, and openStarterProject
 * stops both engines, opens the song with no file path, and clears the selections and the view.
 */
#include "workspace/core/Workspace.h"

#include "workspace/core/StarterSong.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace quillvane::desktop
{

const Track* Workspace::selectedTrack() const
{
    const auto& tracks = documentSession.song().tracks;
    // A negative or past-the-end index gives null, so callers need not range-check
    // selectedTrackIndex themselves.
    if (selectedTrackIndex < 0 || static_cast<std::size_t>(selectedTrackIndex) >= tracks.size())
        return nullptr;
    return &tracks[static_cast<std::size_t>(selectedTrackIndex)];
}

void Workspace::newProject()
{
    confirmReplace(
        [this]
        {
            openStarterProject();
            refresh();
        });
}

void Workspace::openStarterProject()
{
    // Built before anything is touched: a refusal leaves the open project open and playing.
    Song song = starterSong();
    liveEngine.disable();
    engine.unload();
    documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
    knownFileVersion.reset();
    selectedTrackIndex = 0;
    selectedClipId.clear();
    selectedClipIds.clear();
    timelineClipSelection.clear();
    resetView();
}

} // namespace quillvane::desktop
