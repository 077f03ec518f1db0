// The copy, move, destruction and comparison of the song's large records, compiled once here.
// Written inline (implicitly) they were most of the code generated for a typical edit file: a
// Song copy reaches every list of the document, and every file that copies or compares a song,
// track or clip emitted its own copy of those members.
#include "document/model/Song.h"

namespace quillvane
{

// Each defaulted member here is generated once, in this file. A defaulted == compares members in
// declaration order and stops at the first difference.
bool Song::operator==(const Song&) const = default;
Song::Song() = default;
Song::Song(const Song&) = default;
// The noexcept moves let std::vector move these records rather than copy them when it grows; the
// same holds for every move pair below.
Song::Song(Song&&) noexcept = default;
Song& Song::operator=(const Song&) = default;
Song& Song::operator=(Song&&) noexcept = default;
Song::~Song() = default;

bool Track::operator==(const Track&) const = default;
Track::Track() = default;
Track::Track(const Track&) = default;
Track::Track(Track&&) noexcept = default;
Track& Track::operator=(const Track&) = default;
Track& Track::operator=(Track&&) noexcept = default;
Track::~Track() = default;

AudioClip::AudioClip() = default;
AudioClip::AudioClip(const AudioClip&) = default;
AudioClip::AudioClip(AudioClip&&) noexcept = default;
AudioClip& AudioClip::operator=(const AudioClip&) = default;
AudioClip& AudioClip::operator=(AudioClip&&) noexcept = default;
AudioClip::~AudioClip() = default;

AudioSourceClip::AudioSourceClip() = default;
AudioSourceClip::AudioSourceClip(const AudioSourceClip&) = default;
AudioSourceClip::AudioSourceClip(AudioSourceClip&&) noexcept = default;
AudioSourceClip& AudioSourceClip::operator=(const AudioSourceClip&) = default;
AudioSourceClip& AudioSourceClip::operator=(AudioSourceClip&&) noexcept = default;
AudioSourceClip::~AudioSourceClip() = default;

// Pattern equality reaches SharedVector's ==, which returns true at once when two patterns still
// share one notes or controllers buffer. Otherwise it compares the items one by one.
bool MidiPattern::operator==(const MidiPattern&) const = default;
MidiPattern::MidiPattern() = default;
// Copying a pattern shares its notes and controllers by a reference-count step. If the source
// handle is open, the items themselves are copied instead.
MidiPattern::MidiPattern(const MidiPattern&) = default;
// A moved-from pattern is left with empty notes and controllers, because SharedVector's move
// leaves the source with no buffer.
MidiPattern::MidiPattern(MidiPattern&&) noexcept = default;
MidiPattern& MidiPattern::operator=(const MidiPattern&) = default;
MidiPattern& MidiPattern::operator=(MidiPattern&&) noexcept = default;
// Destruction releases the pattern's buffer references; the last holder of a buffer deletes it.
MidiPattern::~MidiPattern() = default;

// Clip equality includes the name, the origin ids, mute and lock. Two placements of the same
// pattern at the same spot therefore differ when any of those does.
bool MidiClip::operator==(const MidiClip&) const = default;
MidiClip::MidiClip() = default;
MidiClip::MidiClip(const MidiClip&) = default;
MidiClip::MidiClip(MidiClip&&) noexcept = default;
MidiClip& MidiClip::operator=(const MidiClip&) = default;
MidiClip& MidiClip::operator=(MidiClip&&) noexcept = default;
MidiClip::~MidiClip() = default;

// Node equality also compares the engine-only kitMix flags and each effect's saved state string.
bool RoutingNode::operator==(const RoutingNode&) const = default;
RoutingNode::RoutingNode() = default;
RoutingNode::RoutingNode(const RoutingNode&) = default;
RoutingNode::RoutingNode(RoutingNode&&) noexcept = default;
RoutingNode& RoutingNode::operator=(const RoutingNode&) = default;
RoutingNode& RoutingNode::operator=(RoutingNode&&) noexcept = default;
RoutingNode::~RoutingNode() = default;

// Sampler equality compares zones through SamplerZone's own ==, both for the main zone and inside
// each pad.
bool SamplerState::operator==(const SamplerState&) const = default;
SamplerState::SamplerState() = default;
SamplerState::SamplerState(const SamplerState&) = default;
SamplerState::SamplerState(SamplerState&&) noexcept = default;
SamplerState& SamplerState::operator=(const SamplerState&) = default;
SamplerState& SamplerState::operator=(SamplerState&&) noexcept = default;
SamplerState::~SamplerState() = default;

// SamplerZone's equality is the inline friend in its header, which compares sources through
// equalAudioAssets. Destroying a zone drops its shared_ptr hold on the sample.
SamplerZone::SamplerZone() = default;
SamplerZone::SamplerZone(const SamplerZone&) = default;
SamplerZone::SamplerZone(SamplerZone&&) noexcept = default;
SamplerZone& SamplerZone::operator=(const SamplerZone&) = default;
SamplerZone& SamplerZone::operator=(SamplerZone&&) noexcept = default;
SamplerZone::~SamplerZone() = default;

// Link equality compares each list in order, so the same links in another order count as
// different.
bool FrozenTrackLink::operator==(const FrozenTrackLink&) const = default;
FrozenTrackLink::FrozenTrackLink() = default;
FrozenTrackLink::FrozenTrackLink(const FrozenTrackLink&) = default;
FrozenTrackLink::FrozenTrackLink(FrozenTrackLink&&) noexcept = default;
FrozenTrackLink& FrozenTrackLink::operator=(const FrozenTrackLink&) = default;
FrozenTrackLink& FrozenTrackLink::operator=(FrozenTrackLink&&) noexcept = default;
FrozenTrackLink::~FrozenTrackLink() = default;

bool AutomationLane::operator==(const AutomationLane&) const = default;
AutomationLane::AutomationLane() = default;
AutomationLane::AutomationLane(const AutomationLane&) = default;
AutomationLane::AutomationLane(AutomationLane&&) noexcept = default;
AutomationLane& AutomationLane::operator=(const AutomationLane&) = default;
AutomationLane& AutomationLane::operator=(AutomationLane&&) noexcept = default;
AutomationLane::~AutomationLane() = default;

// Settings equality includes settingsFlag and compares the float controls exactly.
bool ProjectSettings::operator==(const ProjectSettings&) const = default;
ProjectSettings::ProjectSettings() = default;
ProjectSettings::ProjectSettings(const ProjectSettings&) = default;
ProjectSettings::ProjectSettings(ProjectSettings&&) noexcept = default;
ProjectSettings& ProjectSettings::operator=(const ProjectSettings&) = default;
ProjectSettings& ProjectSettings::operator=(ProjectSettings&&) noexcept = default;
ProjectSettings::~ProjectSettings() = default;

} // namespace quillvane
