#pragma once

#include "engine/live/RecentMidiHistory.h"
#include "recording/capture/CapturedMidiPass.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// What one route's track received during the recovered window.
struct RetrospectiveMidiTake
{
    CapturedMidiPass take;
    HistoryRoute route;
    std::uint32_t usedChannels = 0; // bit n: source channel n was seen in the window or its seed
};

// A recovered window of one history section: the section's fields with the window's ticks and
// duration, the song it was played against, one take per route that played, and how the section
// was chosen.
struct RetrospectiveMidiRecovery : RetrospectiveMidiSegment
{
    std::shared_ptr<const Song> song;
    std::vector<RetrospectiveMidiTake> takes;
    std::string selection;
};

// std::invalid_argument unless the duration is finite, above 0 and at most 120 seconds.
void checkRetrospectiveDuration(double duration);

// Rebuilds the last `duration` seconds of a section (0 = the newest section worth recovering)
// as takes, starting from the notes still held and the controller state in force at the
// window's start. The history is only read; every refusal is an exception with the user's text.
[[nodiscard]] RetrospectiveMidiRecovery recoverRecentMidi(const RetrospectiveHistory& history,
                                                          std::uint64_t sectionId, double duration);

} // namespace quillvane
