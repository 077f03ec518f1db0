#pragma once

#include "recording/capture/CapturedMidiPass.h"
#include "recording/capture/RecordedAudioPass.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quillvane
{

// A track recording captures one take per armed destination for every pass of its loop. Before
// the takes are retained they are grouped by pass and checked (each pass known, each take's
// destination armed, no destination twice in a pass), and the latest pass that holds a take for
// every destination is looked up: the one a common comp can be made of. Pure computation over
// the capture's values; the publication job runs it.

inline constexpr std::size_t maximumRecordingTakes = 16'384; // 256 passes x 64 destinations
inline constexpr std::uint32_t recordingPassLimit = 256;     // pass indexes 0 to 255

// Pass index (ascending) to that pass's takes in the order of their destinations in the
// destination list. The pointers point into the caller's take vector, which must outlive the map
// and stay unchanged while the map is used.
template <typename Take>
using RecordingPassMap = std::map<std::uint32_t, std::vector<const Take*>>;

// The latest pass that a take of every destination covers; `length` is the shortest take of it
// (source frames for audio, ticks for MIDI), the range all destinations share.
struct RecordingCommonPass
{
    std::uint32_t passIndex = 0;
    bool found = false;
    std::uint64_t length = 0;
    bool complete = false;

    bool operator==(const RecordingCommonPass&) const = default;
};

// Group the takes by pass, refusing with RecordingStateError: "Too many retained recording
// lanes." for more than 16,384 takes (before any take is read), "A take has an unknown
// destination or pass index." for a pass index of 256 or more (a negative MIDI index counts as
// one) or a destination missing from the list, "A recording pass repeats a destination." for a
// second take of one destination in one pass. The first failing take, in capture order, decides.
// A MIDI take without events passes the checks but is not listed.
[[nodiscard]] RecordingPassMap<RecordedAudioPass>
groupAudioTakesByPass(const std::vector<RecordedAudioPass>& takes,
                      const std::vector<std::string>& destinations);
[[nodiscard]] RecordingPassMap<CapturedMidiPass>
groupMidiTakesByPass(const std::vector<CapturedMidiPass>& takes,
                     const std::vector<std::string>& destinations);

// The latest pass whose takes are all complete and equally long, else the latest pass holding
// one take per destination (partial); never a pass that lacks a destination or holds a take of
// length 0 (a take that ends before it starts counts as 0). Not found when no pass qualifies.
[[nodiscard]] RecordingCommonPass findLatestCommonAudioPass(const RecordingPassMap<RecordedAudioPass>& passes,
                                                            std::size_t destinationCount);
[[nodiscard]] RecordingCommonPass findLatestCommonMidiPass(const RecordingPassMap<CapturedMidiPass>& passes,
                                                           std::size_t destinationCount);

} // namespace quillvane
