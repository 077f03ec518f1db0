// The recent-MIDI source: a private copy of the committed song that the live engine keeps as the
// context of what was played without recording, so that a performance can be kept afterwards
// against the song and tempo it was played to. The copy is replaced, never changed, because the
// live engine shares it; handing the same copy over again is a pointer compare in the engine,
// which keeps the re-apply of every tick cheap.

#include "workspace/core/Workspace.h"

#include "document/model/PluginState.h"
#include "document/model/Song.h"
#include "document/session/StaleEdit.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// The slot `slotId` of the channel `ownerId` (empty: the master's effects): on a track its
// instrument, then its effects; then the effects of a bus or return of that id. The last match
// counts, as the engine builds the channel in that order.
template <typename SongType>
auto findPluginSlot(SongType& song, const std::string& ownerId, const std::string& slotId)
    -> decltype(&song.masterEffects.front())
{
    decltype(&song.masterEffects.front()) found = nullptr;
    const auto scan = [&](auto& effects)
    {
        for (auto& plugin : effects)
            if (plugin.id == slotId)
                found = &plugin;
    };
    if (ownerId.empty())
    {
        scan(song.masterEffects);
        return found;
    }
    for (auto& track : song.tracks)
        if (track.id == ownerId)
        {
            if (track.instrument.has_value() && track.instrument->id == slotId)
                found = &*track.instrument;
            scan(track.effects);
        }
    for (auto& node : song.routingNodes)
        if (node.id == ownerId)
            scan(node.effects);
    return found;
}

// The same plug-in in the same slot: only its display name and state data may differ.
bool samePlugin(const PluginState& a, const PluginState& b)
{
    return a.id == b.id && a.format == b.format && a.identifier == b.identifier &&
           a.description == b.description && a.bypassed == b.bypassed && a.instrument == b.instrument;
}

// Pattern playback loops a pattern, and a take preview plays a song of its own: in neither is
// the committed song what is being played against.
bool excluded(const Workspace& workspace)
{
    return workspace.patternPlayback || workspace.isTakePreviewActive();
}

} // namespace

void Workspace::captureRecentMidiSource(const Song& song)
{
    if (excluded(*this))
    {
        recentMidiSource.reset();
        engine.setMidiHistoryQueue(0);
        return;
    }
    recentMidiSource = std::make_shared<const Song>(song);
    recentMidiSourceIdentity = documentSession.identity();
    recentMidiSourceRevision = documentSession.revision();
}

void Workspace::publishRecentMidiSource()
{
    if (recentMidiSource == nullptr || recentMidiSourceIdentity != documentSession.identity() ||
        excluded(*this))
    {
        engine.setMidiHistoryQueue(0);
        return;
    }
    try
    {
        // The identity is never 0 while a document is open, so the token is never null.
        const void* documentToken =
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(recentMidiSourceIdentity));
        liveEngine.retainSongContext(*recentMidiSource, documentToken, recentMidiSource.get());
        recentMidiError.clear();
    }
    catch (const std::exception& error)
    {
        engine.setMidiHistoryQueue(0);
        recentMidiError = error.what();
    }
}

bool Workspace::updateRecentMidiSourcePlugin(const std::string& ownerId, const std::string& slotId,
                                             const PluginState& state)
{
    if (recentMidiSource == nullptr || recentMidiSourceIdentity != documentSession.identity() ||
        excluded(*this))
        return false;
    try
    {
        const PluginState* committed = findPluginSlot(documentSession.song(), ownerId, slotId);
        if (committed == nullptr || !(*committed == state))
            throw StaleEdit("The captured plug-in state was not committed to this project.");
        auto copy = std::make_shared<Song>(*recentMidiSource);
        PluginState* prepared = findPluginSlot(*copy, ownerId, slotId);
        if (prepared == nullptr || !samePlugin(*prepared, state))
            throw StaleEdit("The captured plug-in no longer matches the prepared recent MIDI source.");
        *prepared = state;
        recentMidiSource = std::move(copy);
        recentMidiSourceRevision = documentSession.revision();
        publishRecentMidiSource();
        return recentMidiError.empty();
    }
    catch (const std::exception& error)
    {
        engine.setMidiHistoryQueue(0);
        recentMidiSource.reset();
        recentMidiError = error.what();
        return false;
    }
}

} // namespace quillvane::desktop
