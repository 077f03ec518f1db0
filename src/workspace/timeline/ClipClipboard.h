#pragma once

#include "document/model/AudioClip.h"
#include "document/model/ClipRef.h"
#include "document/model/MidiPattern.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// Copies of clips taken from one track, to be placed again on a track of the same kind, in the
// same document or in another. Once built it is shared read-only.
struct ClipClipboard
{
    struct MidiPlacementCopy
    {
        std::int64_t trackOffset = 0; // from the lowest copied track; 0 for one track
        MidiClip clip;
    };

    struct MidiSection
    {
        std::uint64_t sourceIdentity = 0; // the document the placements came from
        std::int64_t start = 0;
        std::int64_t length = 0;
        std::vector<MidiPlacementCopy> placements;
        // Every pattern a copied placement plays, so a paste elsewhere can recreate it.
        std::map<std::string, MidiPattern> patterns;
    };

    struct AudioEntry
    {
        AudioClip clip; // shares its audio asset
        std::int64_t tickOffset = 0;
        // For a clip fixed to absolute time: that time minus the seconds at its start tick.
        double anchorOffset = 0.0;
    };

    int kind = 0; // the copied track's kind: 0 MIDI, 1 audio
    MidiSection midi;
    std::vector<AudioEntry> audio;
    std::int64_t start = 0;
    std::int64_t length = 0;

    [[nodiscard]] bool empty() const noexcept { return midi.placements.empty() && audio.empty(); }
};

// The clip operations of the clipboard, on a Song. Each either completes or throws an exception
// whose text is for the user; those that take a Song reference work on a private copy and
// replace the argument only when everything succeeded (extendArrangementEnd aside, which only
// keeps that promise because it changes nothing before its own checks).

// The clips `clipIds` of the track at `trackIndex`, copied in the given order.
[[nodiscard]] ClipClipboard buildClipClipboard(const Song& song, int trackIndex,
                                               const std::vector<std::string>& clipIds,
                                               std::uint64_t documentIdentity);
[[nodiscard]] ClipClipboard::MidiSection
copyMidiPlacements(const Song& song, const std::vector<ClipRef>& refs, std::uint64_t documentIdentity);

// Places the clipboard on the track from `tick`, lengthening the arrangement when the clips need
// it; new audio clips take ids from `idPrefix`. Returns the new clips' ids in clipboard order.
std::vector<std::string> pasteClipClipboard(Song& song, const ClipClipboard& clipboard, int trackIndex,
                                            std::int64_t tick, std::uint64_t documentIdentity,
                                            const std::string& idPrefix);
std::vector<ClipRef> pasteMidiPlacements(Song& song, const ClipClipboard::MidiSection& section,
                                         int trackIndex, std::int64_t tick, std::uint64_t documentIdentity);

// Removes the clips from the track at `trackIndex`.
void deleteTrackClips(Song& song, int trackIndex, const std::vector<std::string>& clipIds);

// Song::extendArrangementTo: lengthens the arrangement to end at `endTick`.
void extendArrangementEnd(Song& song, std::int64_t endTick);

} // namespace quillvane::desktop
