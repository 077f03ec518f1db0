#pragma once

#include "document/model/Song.h"

#include <istream>
#include <ostream>

namespace quillvane
{

// The "frozenTracks" section: the links between each frozen MIDI instrument track and the audio
// track that plays in its place, with what unfreezing must restore. Per link, a "frozenTrack"
// line (id, source and audio track ids, the source's mute, lock and solo flags from before the
// freeze, the release-tail frame count) and four count lines that carry their items inline:
// "clonedAutomation" (lane ids), "frozenSendTargets" (owner, send and target ids),
// "frozenSendLinks" and "frozenAutomationLinks" (pairs of ids).

void writeFrozenTrackSection(std::ostream& out, const Song& song);

// Replaces the song's links with those read, then holds the song to Song::validateFrozenTracks:
// a link that reads as text but does not fit the tracks fails the read with that check's text.
void readFrozenTrackSection(std::istream& in, Song& song);

} // namespace quillvane
