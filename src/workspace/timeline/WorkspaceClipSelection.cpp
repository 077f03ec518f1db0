// The one clip selection every editor and command shares: the selected track, the selected ids
// on it with one primary clip, and a stored list of clips that may span tracks. The operations
// here keep the three in agreement; the refresh re-derives them after every change of the song.

#include "workspace/core/Workspace.h"

#include "delivery/bounce/BounceRequest.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

struct ClipStart
{
    const std::string* id = nullptr; // the clip's own id, in the song
    std::int64_t start = 0;
};

using IdSet = std::unordered_set<std::string_view>;

// The clips of the track's own kind (audio clips of an audio track, MIDI clips otherwise) in
// the track's clip order.
std::vector<ClipStart> ownKindClips(const Track& track)
{
    std::vector<ClipStart> clips;
    if (track.trackKind == 1)
    {
        clips.reserve(track.audioClips.size());
        for (const auto& clip : track.audioClips)
            clips.push_back({ &clip.id, clip.start });
    }
    else
    {
        clips.reserve(track.midiClips.size());
        for (const auto& clip : track.midiClips)
            clips.push_back({ &clip.id, clip.start });
    }
    return clips;
}

// Clips by start, equal starts in clip-list order. Clip lists are mostly kept in start order
// already, which is checked first.
void sortByStart(std::vector<ClipStart>& clips)
{
    const auto earlier = [](const ClipStart& a, const ClipStart& b) { return a.start < b.start; };
    if (!std::is_sorted(clips.begin(), clips.end(), earlier))
        std::stable_sort(clips.begin(), clips.end(), earlier);
}

// The track's clips of its own kind whose ids are in the set, by start, equal starts in clip-list
// order.
std::vector<ClipStart> selectedByStart(const Track& track, const IdSet& ids)
{
    auto clips = ownKindClips(track);
    std::erase_if(clips, [&](const ClipStart& clip) { return !ids.contains(*clip.id); });
    sortByStart(clips);
    return clips;
}

// The same for ids given as a sorted list.
std::vector<ClipStart> selectedByStart(const Track& track, const std::vector<std::string_view>& sortedIds)
{
    auto clips = ownKindClips(track);
    std::erase_if(
        clips, [&](const ClipStart& clip)
        { return !std::binary_search(sortedIds.begin(), sortedIds.end(), std::string_view(*clip.id)); });
    sortByStart(clips);
    return clips;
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
    // Each track's clips of its own kind sorted by id, each marked once a ref has named it. A
    // rectangle over a crowded arrangement hands in thousands of refs: looking them up in sorted
    // lists allocates nothing per ref, and the refs are moved, not copied.
    struct KnownClip
    {
        std::string_view id;
        bool taken = false;
    };
    std::unordered_map<std::string_view, std::vector<KnownClip>> valid;
    valid.reserve(song.tracks.size());
    for (const auto& track : song.tracks)
    {
        auto& known = valid[track.id];
        for (const ClipStart& clip : ownKindClips(track))
            known.push_back({ *clip.id });
        std::stable_sort(known.begin(), known.end(),
                         [](const KnownClip& a, const KnownClip& b) { return a.id < b.id; });
    }

    std::vector<TimelineClipRef> kept;
    kept.reserve(refs.size());
    std::vector<KnownClip>* known = nullptr;
    std::string_view knownTrack;
    for (auto& ref : refs)
    {
        if (known == nullptr || knownTrack != ref.trackId)
        {
            const auto track = valid.find(ref.trackId);
            known = track != valid.end() ? &track->second : nullptr;
            knownTrack = track != valid.end() ? track->first : std::string_view();
            if (known == nullptr)
                continue;
        }
        const std::string_view id = ref.clipId;
        const auto found =
            std::lower_bound(known->begin(), known->end(), id,
                             [](const KnownClip& clip, std::string_view wanted) { return clip.id < wanted; });
        if (found == known->end() || found->id != id || found->taken)
            continue;
        found->taken = true;
        kept.push_back(std::move(ref));
    }

    if (!kept.empty())
    {
        if (std::find(kept.begin(), kept.end(), primary) == kept.end())
            primary = kept.back();
        if (const int index = trackIndexOf(song, primary.trackId); index >= 0 && index != selectedTrackIndex)
            selectTrack(index);
    }

    selectedClipIds.clear();
    if (const Track* track = selectedTrack())
        for (const auto& ref : kept)
            if (ref.trackId == track->id)
                selectedClipIds.push_back(ref.clipId);
    selectedClipId = selectedClipIds.empty() ? std::string() : primary.clipId;
    timelineClipSelection = std::move(kept);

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
    for (const ClipStart& clip : ownKindClips(*track))
        selectedClipIds.push_back(*clip.id);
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
    IdSet wanted(selectedClipIds.begin(), selectedClipIds.end());
    if (!selectedClipId.empty() && !wanted.contains(selectedClipId))
        wanted = { selectedClipId };

    std::vector<std::string> ids;
    for (const ClipStart& clip : selectedByStart(*track, wanted))
        ids.push_back(*clip.id);
    return ids;
}

std::vector<Workspace::TimelineClipRef> Workspace::selectedTimelineClips() const
{
    const auto ids = selectedTrackClipIds();
    if (ids.empty())
        return {};
    const Track& selected = *selectedTrack();

    // The stored list counts only while its part on the selected track holds exactly the
    // selected ids; other code may have replaced those ids without touching the list.
    std::vector<std::string_view> stored;
    for (const auto& ref : timelineClipSelection)
        if (ref.trackId == selected.id)
            stored.emplace_back(ref.clipId);
    std::sort(stored.begin(), stored.end());
    std::vector<std::string_view> sortedIds(ids.begin(), ids.end());
    std::sort(sortedIds.begin(), sortedIds.end());

    // Each track's wanted ids as a sorted list: a rectangle over a crowded arrangement stores
    // thousands of refs, and sorted lists cost no allocation per ref.
    std::unordered_map<std::string_view, std::vector<std::string_view>> wanted;
    if (stored == sortedIds)
    {
        for (const auto& ref : timelineClipSelection)
            wanted[ref.trackId].emplace_back(ref.clipId);
        for (auto& [track, trackIds] : wanted)
            std::sort(trackIds.begin(), trackIds.end());
    }
    else
        wanted[selected.id] = std::move(sortedIds);

    std::vector<TimelineClipRef> refs;
    refs.reserve(std::max(timelineClipSelection.size(), ids.size()));
    for (const auto& track : documentSession.song().tracks)
        if (const auto found = wanted.find(track.id); found != wanted.end())
            for (const ClipStart& clip : selectedByStart(track, found->second))
                refs.push_back({ track.id, *clip.id });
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
