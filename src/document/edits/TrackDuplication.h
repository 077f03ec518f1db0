#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace quillvane
{

struct AudioClip;
struct AudioSourceClip;
struct Song;
struct Track;

// "Duplicate Track" makes an independent copy of one track directly below it: instrument and
// effects, sends, MIDI clips with private copies of the patterns they place, audio clips, notes,
// controllers, phrases and the automation lanes that drive the track. Every id inside the copy is
// fresh, so nothing in it shares an id with anything else in the song, while the references
// inside the copy (a clip and the notes rendered from it, a plug-in slot and the lane that drives
// one of its parameters, two audio clips of one linked-timing group) keep pointing at each other.
// Copied clips keep the seed origin of their source, so the copy's notes make the same chance
// decisions as the source track's. Song::requireDuplicableTrack holds the refusals.

// Every id of a song that a fresh id must avoid; fresh ids join it as they are made.
using UsedIdSet = std::set<std::string, std::less<>>;

// Old id -> new id within one id family while a track is duplicated.
using DuplicateIdMap = std::map<std::string, std::string, std::less<>>;

// The maps of the audio id families, shared by all clips of a track so that clips that shared a
// group keep sharing the new one.
struct AudioIdMaps
{
    DuplicateIdMap clips;
    DuplicateIdMap groups;
    DuplicateIdMap timingGroups;
    DuplicateIdMap warpMarkers;
};

// Inserts a copy of the track after it and returns the copy's id. The song changes only when the
// whole duplication succeeds. Throws std::invalid_argument with the user's text, or what the
// project save check throws.
std::string duplicateTrack(Song& song, std::string_view trackId);

// The source's name (or "Track") with " copy", then " copy 2", " copy 3" ... until no track of
// the song has that name.
[[nodiscard]] std::string duplicateTrackName(const Song& song, const Track& track);

[[nodiscard]] UsedIdSet collectSongIds(const Song& song);

// "duplicate-<word>-<steady clock ns>-<counter>", not in `used`, added to it.
[[nodiscard]] std::string makeDuplicateId(UsedIdSet& used, std::string_view word);

// The new id of `oldId` in its family, made on first use; an empty id stays empty.
[[nodiscard]] std::string mapDuplicateId(UsedIdSet& used, DuplicateIdMap& map, const std::string& oldId,
                                         std::string_view word);

// New clip, group, linked-timing group and warp marker ids for a clip (its processing history
// included), and for one source snapshot of a processing history.
void remapAudioClipIds(AudioClip& clip, AudioIdMaps& maps, UsedIdSet& used);
void remapSourceClipIds(AudioSourceClip& clip, AudioIdMaps& maps, UsedIdSet& used);

} // namespace quillvane
