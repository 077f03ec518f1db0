// The timeline clicks that edit the song at once: painting the selected pattern on an empty MIDI
// lane, and the Scissors and Erase tools on a clip. Each is one edit, one undo step; the edit
// operations refuse with their own texts.

#include "workspace/commands/TimelineTools.h"
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/Timeline.h"

#include "audio/clips/AudioClipPlacementEdits.h"
#include "audio/clips/AudioClipWindowEdits.h"
#include "document/edits/ClipEdits.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "document/patterns/PatternEdits.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quillvane::desktop
{
namespace
{

std::optional<std::int64_t> snappedTickAt(double x, float pixelsPerTick, std::int64_t grid)
{
    if (!(pixelsPerTick > 0.0f))
        return std::nullopt;
    return snapToGrid(x / static_cast<double>(pixelsPerTick), grid);
}

} // namespace

void Workspace::paintPatternAt(int trackIndex, double x)
{
    const MidiPattern* pattern = pianoRoll->focusedPattern();
    const auto tick = snappedTickAt(x, timeline->pixelsPerTick, snapTicks);
    if (pattern == nullptr || !tick)
        return;
    const std::int64_t length =
        paintedPatternLength(pattern->length, *tick, arrangementEndTick(documentSession.song()));
    if (length <= 0)
        return;
    const std::string patternId = pattern->id;
    ClipRef placed;
    edit([&](Song& song) { placed = placePattern(song, trackIndex, patternId, *tick, length, false); });
    // Selected only once it is in the document: a refused commit leaves the selection alone.
    const Track* track = documentSession.song().findTrack(placed.trackId);
    if (track == nullptr)
        return;
    for (const auto& clip : track->midiClips)
        if (clip.id == placed.clipId)
        {
            selectedClipId = placed.clipId;
            refresh();
            return;
        }
}

void Workspace::splitOrEraseClipAt(const TimelineClipRef& clip, double x)
{
    const auto tick = snappedTickAt(x, timeline->pixelsPerTick, snapTicks);
    if (!tick)
        return;
    const bool split = timelineTool == 4;
    edit(
        [&](Song& song)
        {
            int trackIndex = -1;
            for (std::size_t i = 0; i < song.tracks.size(); ++i)
                if (song.tracks[i].id == clip.trackId)
                    trackIndex = static_cast<int>(i);
            if (trackIndex < 0)
                return;
            const bool audio = song.tracks[static_cast<std::size_t>(trackIndex)].trackKind == 1;
            const ClipRef ref { clip.trackId, clip.clipId };
            if (split && audio)
                splitAudioClip(song, trackIndex, clip.clipId, *tick);
            else if (split)
                splitMidiClip(song, ref, *tick);
            else if (audio)
                deleteAudioClip(song, trackIndex, clip.clipId);
            else
                deleteMidiClip(song, ref);
        });
}

} // namespace quillvane::desktop
