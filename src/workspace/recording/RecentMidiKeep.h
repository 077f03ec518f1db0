#pragma once

#include "recording/capture/CapturedMidiPass.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillvane
{
struct RetrospectiveMidiRecovery;
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// A recent performance from the live engine's history is kept in the open project or saved
// apart as a portable project; both write that portable copy first, so a refusal later never
// loses what was played. These are the pure pieces the Workspace's job is made of.

// The performance's song, within the musical limits and stretched to its end: std::
// invalid_argument "The original recent performance is unavailable.", "Recent MIDI exceeds the
// musical tick ceiling.", "Recent MIDI exceeds the two-hour arrangement limit.".
[[nodiscard]] Song prepareRecentMidiSong(const RetrospectiveMidiRecovery& recovery);

// Copies of the takes, each still on the track it was played through and over the performance's
// ticks; else std::invalid_argument "The recent performance no longer matches its original
// destination or clock.".
[[nodiscard]] std::vector<CapturedMidiPass> recentMidiTakes(const RetrospectiveMidiRecovery& recovery);

// Which performance: the document it was played against, its history section and its first
// take's capture range. Ordered value by value.
using RecentMidiKey = std::array<std::uint64_t, 4>;
[[nodiscard]] RecentMidiKey recentMidiKey(const RetrospectiveMidiRecovery& recovery);

// The document identity a performance carries, as the value the DocumentSession publishes.
[[nodiscard]] std::uint64_t recentMidiDocumentIdentity(const RetrospectiveMidiRecovery& recovery);

inline constexpr std::size_t keptRecentMidiLimit = 256;

// Records a Keep: the key joins the set, its clips are appended to its list, and the smallest
// keys are forgotten while more than 256 are held.
void rememberKeptRecentMidi(std::set<RecentMidiKey>& kept,
                            std::map<RecentMidiKey, std::vector<std::string>>& clips,
                            const RecentMidiKey& key, const std::vector<std::string>& clipIds);

} // namespace quillvane::desktop
