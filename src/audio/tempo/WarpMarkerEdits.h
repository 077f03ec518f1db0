#pragma once

#include "document/model/AudioClip.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// Edits of a tempo-following clip's confirmed warp markers. An edit of one stem of a linked
// timing group is carried to every other member, with the marker frames moved by the difference
// of the retained windows, so linked stems stay in time with each other. Every edit forgets the
// renders it touches; none renders. A refusal (std::invalid_argument) leaves the Song unchanged.

// The shared frame: `edit` changes the clip's block in place, then the markers are checked and
// spread to the linked members.
void editAudioWarpMarkers(Song& song, int trackIndex, const std::string& clipId,
                          const std::function<void(AudioClipTempoFollow&)>& edit);

// Adds one marker (to the default endpoints when the list is empty) and returns its new id.
std::string addAudioWarpMarker(Song& song, int trackIndex, const std::string& clipId,
                               std::uint64_t sourceFrame, std::int64_t tick, bool pinned);

// Replaces the confirmed list as given; it is not sorted for the caller. Empty restores the
// linear map.
void setAudioWarpMarkers(Song& song, int trackIndex, const std::string& clipId,
                         std::vector<AudioWarpMarker> markers);

} // namespace quillvane
