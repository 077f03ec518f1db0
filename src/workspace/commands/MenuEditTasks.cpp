/*
 * Applies document edits chosen from the main menus directly to a Song: quantizing a track's
 * notes, lengthening the arrangement by 16 bars, and per-clip commands chosen by menu command id.
 * Clip commands look up the clip on the given track first and do nothing when the index or id has
 * no match.
 */
#include "workspace/commands/MenuEditTasks.h"

#include "workspace/commands/MainMenuCommands.h"

#include "audio/clips/AudioClipSettingEdits.h"
#include "audio/clips/AudioClipWindowEdits.h"
#include "audio/tempo/TempoFollowRender.h"
#include "document/edits/ClipEdits.h"
#include "document/edits/NoteEdits.h"
#include "document/model/Song.h"
#include "document/patterns/PatternEdits.h"
#include "document/patterns/PerformanceSync.h"

#include <algorithm>
#include <cstddef>

namespace quillvane::desktop
{

void quantizeTrackTask(Song& song, int trackIndex)
{
    // A copy taken before quantizing lets syncPatternsFromPerformance compare the old and new
    // notes.
    const Song before = song;
    quantizeNoteStarts(song, trackIndex, 0, arrangementEndTick(song), 240);
    syncPatternsFromPerformance(song, before);
}

void extendArrangementTask(Song& song)
{
    // For a 32-bar arrangement this sets 48 bars and pins the explicit end tick to tickAtBar(48).
    const std::int32_t bars = song.arrangementBarCount() + 16;
    song.arrangementBars = bars;
    song.explicitEndTick = song.tickAtBar(bars);
}

void clipCommandTask(Song& song, int trackIndex, const std::string& clipId, int commandId, std::int64_t tick)
{
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size())
        return;
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    // On an audio track only split, reverse and follow-tempo act; every other command id is
    // ignored.
    if (track.trackKind == 1)
    {
        const auto clip = std::find_if(track.audioClips.begin(), track.audioClips.end(),
                                       [&](const auto& candidate) { return candidate.id == clipId; });
        if (clip == track.audioClips.end())
            return;
        const std::int64_t clipStart = clip->start;
        switch (commandId)
        {
            case command::splitClip:
                (void)splitAudioClip(song, trackIndex, clipId, tick);
                break;
            case command::reverseAudio:
                toggleAudioClipReverse(song, trackIndex, clipId);
                break;
            case command::followTempo:
                // The clip's source BPM becomes the project tempo at the clip's start, read before
                // any change, and tempo-following audio clips are then refreshed.
                setAudioClipSourceBpm(song, trackIndex, clipId, song.bpmAtTick(clipStart));
                refreshTempoAudioClips(song, {});
                break;
            default:
                break;
        }
        return;
    }
    // MIDI clips only take split and make-unique; their results are discarded, and other ids do
    // nothing.
    const ClipRef ref { track.id, clipId };
    if (song.findMidiClip(ref) == nullptr)
        return;
    if (commandId == command::splitClip)
        (void)splitMidiClip(song, ref, tick);
    else if (commandId == command::makePatternUnique)
        (void)makePatternVariation(song, ref);
}

} // namespace quillvane::desktop
