// The one clip selection every editor and command shares: the selected track, the selected ids
// on it with one primary clip, and a stored list of clips that may span tracks. The operations
// here keep the three in agreement; the refresh re-derives them after every change of the song.

#include "workspace/core/Workspace.h"

#include "delivery/bounce/BounceRequest.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

struct ClipStart
{
    std::string id;
    std::int64_t start = 0;
};

// The clips of the track's own kind (audio clips of an audio track, MIDI clips otherwise) in
// the track's clip order.
std::vector<ClipStart> ownKindClips(const Track& track)
{
    std::vector<ClipStart> clips;
    if (track.trackKind == 1)
        for (const auto& clip : track.audioClips)
            clips.push_back({ clip.id, clip.start });
    else
        for (const auto& clip : track.midiClips)
            clips.push_back({ clip.id, clip.start });
    return clips;
}

void sortByStart(std::vector<ClipStart>& clips)
{
    std::stable_sort(clips.begin(), clips.end(),
                     [](const ClipStart& a, const ClipStart& b) { return a.start < b.start; });
}

bool listsId(const std::vector<std::string>& ids, const std::string& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

int trackIndexOf(const Song& song, const std::string& trackId)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == trackId)
            return static_cast<int>(i);
    return -1;
}

} // namespace

void Workspace::setTimelineClipSelection(std::vector<TimelineClipRef> refs, TimelineClipRef primary)
{
    if (!editingAllowed())
        return;
    const Song& song = documentSession.song();
    std::set<std::pair<std::string, std::string>> valid;
    for (const auto& track : song.tracks)
        for (const auto& clip : ownKindClips(track))
            valid.emplace(track.id, clip.id);

    std::vector<TimelineClipRef> kept;
    std::set<std::pair<std::string, std::string>> seen;
    for (auto& ref : refs)
        if (valid.contains({ ref.trackId, ref.clipId }) && seen.emplace(ref.trackId, ref.clipId).second)
            kept.push_back(std::move(ref));

    if (!kept.empty())
    {
        if (std::find(kept.begin(), kept.end(), primary) == kept.end())
            primary = kept.back();
        if (const int index = trackIndexOf(song, primary.trackId); index >= 0 && index != selectedTrackIndex)
            selectTrack(index);
    }

    timelineClipSelection = kept;
    selectedClipIds.clear();
    if (const Track* track = selectedTrack())
        for (const auto& ref : kept)
            if (ref.trackId == track->id)
                selectedClipIds.push_back(ref.clipId);
    selectedClipId = selectedClipIds.empty() ? std::string() : primary.clipId;

    // The auditioned pattern follows the selected clip.
    if (patternPlayback)
        attempt([this] { updateEngine(); });
    refresh();
}

void Workspace::selectTimelineClip(int trackIndex, const std::string& clipId, bool toggle)
{
    const auto& tracks = documentSession.song().tracks;
    if (!editingAllowed() || trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= tracks.size())
        return;
    std::vector<TimelineClipRef> refs = toggle ? selectedTimelineClips() : std::vector<TimelineClipRef> {};
    const TimelineClipRef clicked { tracks[static_cast<std::size_t>(trackIndex)].id, clipId };
    if (!clipId.empty())
    {
        if (const auto found = std::find(refs.begin(), refs.end(), clicked); toggle && found != refs.end())
            refs.erase(found);
        else
            refs.push_back(clicked);
    }
    if (refs.empty())
        selectTrack(trackIndex);
    setTimelineClipSelection(std::move(refs), clicked);
}

void Workspace::selectAllTimelineClips()
{
    std::vector<TimelineClipRef> refs;
    for (const auto& track : documentSession.song().tracks)
    {
        for (const auto& clip : track.midiClips)
            refs.push_back({ track.id, clip.id });
        for (const auto& clip : track.audioClips)
            refs.push_back({ track.id, clip.id });
    }
    setTimelineClipSelection(std::move(refs), {});
}

void Workspace::selectAllClipsOnTrack()
{
    const Track* track = selectedTrack();
    if (!editingAllowed() || track == nullptr)
        return;
    timelineClipSelection.clear();
    selectedClipIds.clear();
    for (auto& clip : ownKindClips(*track))
        selectedClipIds.push_back(std::move(clip.id));
    selectedClipId = selectedClipIds.empty() ? std::string() : selectedClipIds.front();
    refresh();
}

bool Workspace::requireSingleTrackClipSelection()
{
    if (!clipSelectionSpansTracks())
        return true;
    statusLine.setText("This edit works on clips within one track. Use Bounce / combine selected clips for a "
                       "selection across tracks.",
                       juce::dontSendNotification);
    return false;
}

std::vector<std::string> Workspace::selectedTrackClipIds() const
{
    const Track* track = selectedTrack();
    if (track == nullptr)
        return {};
    std::vector<std::string> wanted = selectedClipIds;
    if (!selectedClipId.empty() && !listsId(wanted, selectedClipId))
        wanted = { selectedClipId };

    std::vector<ClipStart> kept;
    for (auto& clip : ownKindClips(*track))
        if (listsId(wanted, clip.id))
            kept.push_back(std::move(clip));
    sortByStart(kept);

    std::vector<std::string> ids;
    ids.reserve(kept.size());
    for (auto& clip : kept)
        ids.push_back(std::move(clip.id));
    return ids;
}

std::vector<Workspace::TimelineClipRef> Workspace::selectedTimelineClips() const
{
    auto ids = selectedTrackClipIds();
    if (ids.empty())
        return {};
    const Track& selected = *selectedTrack();

    // The stored list counts only while its part on the selected track holds exactly the
    // selected ids; other code may have replaced those ids without touching the list.
    std::vector<std::string> stored;
    for (const auto& ref : timelineClipSelection)
        if (ref.trackId == selected.id)
            stored.push_back(ref.clipId);
    std::sort(stored.begin(), stored.end());
    auto sortedIds = ids;
    std::sort(sortedIds.begin(), sortedIds.end());

    std::set<std::pair<std::string, std::string>> wanted;
    if (stored == sortedIds)
        for (const auto& ref : timelineClipSelection)
            wanted.emplace(ref.trackId, ref.clipId);
    else
        for (const auto& id : ids)
            wanted.emplace(selected.id, id);

    std::vector<TimelineClipRef> refs;
    for (const auto& track : documentSession.song().tracks)
    {
        auto clips = ownKindClips(track);
        std::erase_if(clips, [&](const ClipStart& clip) { return !wanted.contains({ track.id, clip.id }); });
        sortByStart(clips);
        for (auto& clip : clips)
            refs.push_back({ track.id, std::move(clip.id) });
    }
    return refs;
}

bool Workspace::clipSelectionSpansTracks() const
{
    const auto refs = selectedTimelineClips();
    return std::any_of(refs.begin(), refs.end(),
                       [&](const TimelineClipRef& ref) { return ref.trackId != refs.front().trackId; });
}

MidiBounceSelection Workspace::selectedClipsForBounce() const
{
    MidiBounceSelection selection;
    const auto& tracks = documentSession.song().tracks;
    for (const auto& ref : selectedTimelineClips())
    {
        const auto track = std::find_if(tracks.begin(), tracks.end(),
                                        [&](const Track& candidate) { return candidate.id == ref.trackId; });
        if (track == tracks.end())
            continue;
        (track->trackKind == 1 ? selection.audioClips : selection.midiClips)
            .push_back({ ref.trackId, ref.clipId });
    }
    return selection;
}

} // namespace quillvane::desktop
