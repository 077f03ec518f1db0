#pragma once

#include "document/model/AudioClip.h"
#include "document/model/PluginState.h"
#include "document/model/SamplerState.h"
#include "document/model/Song.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

namespace quillvane
{

// The complete, ordered check that a Song can be represented in the project format: the gate in
// front of every project write (and so of every edit commit, through the size check) and behind
// every read. Besides its own rules it runs, in a fixed order, the validators the document and
// the higher libraries own (patterns, shared kits, step rows, samplers, mixer routing,
// automation, frozen pairs, audio clips, markers), so that one call covers the whole song. It
// changes nothing; the first broken rule throws (std::runtime_error with the user's text for
// its own rules, the delegated validators' own exceptions otherwise).
//
// `forMidiExport` or not `fullCheck` lightens it for callers that do not write the embedded
// data: plug-in slots are checked up to their kind, and the embedded-data budget is skipped.
void validateProjectSong(const Song& song, bool forMidiExport = false, bool fullCheck = true);

inline constexpr std::uint64_t projectEmbeddedDataLimit = 134'217'728; // 128 MiB

// One plug-in slot of an owner (a track, the master, one bus or return): texts, a nonempty slot
// id unique within `ownerSlotIds`, name, format and identifier present, the slot kind; unless
// `light`, the description, the state's canonical Base64 and the running plug-in data total.
void validatePluginState(const PluginState& plugin, bool instrumentSlot, std::set<std::string>& ownerSlotIds,
                         std::uint64_t& pluginBytes, bool light);

// The tempo anchors and warp markers of a whole song, against the project's metadata limits.
struct AudioMetadataBudget
{
    std::uint64_t tempoAnchors = 0;
    std::uint64_t warpMarkers = 0;
};

// Texts, the absolute position and the tempo-follow metadata of a placed clip or of a source
// snapshot of its processing history.
void validateAudioClipMetadata(const AudioClip& clip, AudioMetadataBudget& budget);
void validateSourceSnapshotMetadata(const AudioSourceClip& clip, AudioMetadataBudget& budget);

// The texts of one sampler zone: its output name and its source's id and name.
void checkSamplerZoneTexts(const SamplerZone& zone);

[[nodiscard]] inline bool isUnitInterval(double value) noexcept
{
    return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

} // namespace quillvane
