#pragma once

#include "document/model/AudioAsset.h"
#include "document/model/AutomationLane.h"
#include "document/model/ClipRef.h"

#include <memory>
#include <string>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The edits the built-in self-checks hand to the Workspace's edit runners (each receives the
// runner's private copy of the song). The ids and assets they use were captured by the check
// beforehand. A function that makes a clip, lane or send returns its id; a check that wants the
// new clip selected sets Workspace::selectedClipId only after the runner committed the edit.
// Refusals are the exceptions of the edit operations they call.

// The title a cancelled worker edit must never publish: "Must not publish".
void setTitleThatMustNotPublish(Song& song);

// A copy of the captured MIDI clip on its own track at tick 15,360 (bar 5); the copy's id.
std::string copyClipToBarFive(Song& song, const ClipRef& clip);

// Replaces the points of the captured lane, expected at revision 0, by one point: tick 0,
// value 0.5.
void setLaneToOnePoint(Song& song, const std::string& laneId);

// A send from the first track to the first routing node at level 0.25; the send's id.
std::string sendFirstTrackToFirstNode(Song& song);

// The second track loses its instrument plug-in and plays a melodic sampler of the asset rooted
// on key 60.
void useMelodicSamplerOnSecondTrack(Song& song, std::shared_ptr<const AudioAsset> asset);

// An audio clip of the asset on track 6: at tick 0 from source frame 12,000 for 4,800 frames; and
// at tick 15,360 from frame 11,025 for 44,101 frames. The new clip's id.
std::string addAudioClipAtStart(Song& song, std::shared_ptr<const AudioAsset> asset);
std::string addAudioClipAtBarFive(Song& song, std::shared_ptr<const AudioAsset> asset);

// A volume lane on the first track (controller number 1) with the points (960, 0.5, smooth) and
// (2,880, 1.5, hold), switched to `mode` (reading unless told otherwise); the lane's id.
std::string addPresentationAutomationLane(Song& song, AutomationReadMode mode = AutomationReadMode::read);

// An edit that makes every context captured before it stale: the title "Intervening edit".
void setInterveningTitle(Song& song);

// Key C (pitch class 0) and scale 0 (Major).
void setKeyOfCMajor(Song& song);

} // namespace quillvane::desktop
