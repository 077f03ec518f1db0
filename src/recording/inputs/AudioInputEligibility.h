#pragma once

#include <string>

namespace quillvane
{

struct Song;
struct Track;

// Why `track` cannot take input from an audio interface, or the empty text when it can. The
// first rule that applies answers: not a plain audio track (a MIDI track, a kit-mix channel or a
// track another one owns), then a locked track, then a track on either side of a freeze. Storing
// a track's audio input, routing and arming all ask this one rule, so a track that plays back a
// freeze's render can never start listening to the interface.
[[nodiscard]] std::string audioInputEligibility(const Song& song, const Track& track);

} // namespace quillvane
