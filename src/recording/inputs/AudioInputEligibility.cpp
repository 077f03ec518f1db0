/*
 * Applies the audio-input rules to one track in a fixed order and returns the first refusal's
 * message, or empty text when none applies.
 */
#include "recording/inputs/AudioInputEligibility.h"

#include "document/model/FrozenTrackLink.h"
#include "document/model/Song.h"
#include "document/model/Track.h"

#include <algorithm>

namespace quillvane
{

std::string audioInputEligibility(const Song& song, const Track& track)
{
    // Kind 1 is what this code treats as audio; kit-mix channels and tracks with an auxiliary
    // owner are refused before any lock or freeze check.
    if (track.trackKind != 1 || track.kitMixRouted || track.auxiliaryOwner)
        return "Choose an audio track for interface input.";
    if (track.locked)
        return "Unlock this audio track before enabling its input.";
    // A track counts as frozen from either end of a link, its source or its rendered audio track.
    const bool frozen =
        std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(),
                    [&](const FrozenTrackLink& link)
                    { return link.sourceTrackId == track.id || link.audioTrackId == track.id; });
    if (frozen)
        return "Unfreeze this track before enabling audio input.";
    return {};
}

} // namespace quillvane
