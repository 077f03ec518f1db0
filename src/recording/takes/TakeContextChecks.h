#pragma once

#include "document/model/AutomationLane.h"

#include <set>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;
struct Track;

// A MIDI take was played against the song as it was when recording began. Before it may be
// merged into the current document, everything that shaped how it sounded and where it sits in
// time must still be identical: the arrangement length, tempo and meters, the armed track, every
// track, bus and return it sounds through (its sound path), the patterns those tracks play and
// the automation that drives them. Anything else may have changed meanwhile.

// Adds the ids the track's sound depends on: its kit owner, its output, the target of every
// send and the outputs its sampler and sampler pads name (empty ids are skipped).
void collectSoundPathTargets(const Track& track, std::set<std::string>& ids);

// The sound path of the armed track in `song`: the armed id, what it feeds, what those feed in
// turn, and every drum part of a kit on the path.
[[nodiscard]] std::set<std::string> takeSoundPath(const Song& song, const std::string& armedTrackId);

// Copies of the song's automation lanes whose target id is in `ids`, ordered by lane id
// (byte-wise; lanes with equal ids keep their song order).
[[nodiscard]] std::vector<AutomationLane> automationLanesTargeting(const std::set<std::string>& ids,
                                                                   const Song& song);

// Refuses, with std::invalid_argument and a text that says the take is retained, when the
// current song differs from the take-start song in anything that shaped the take. Reads only;
// any thread may call it.
void requireTakeContextUnchanged(const Song& current, const Song& takeStart, const std::string& armedTrackId);

} // namespace quillvane
