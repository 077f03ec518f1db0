#pragma once

#include "audio/groove/GrooveTemplate.h"
#include "document/model/AudioClip.h"
#include "document/model/MidiEvents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// Extracting a groove from note starts and velocities or from an audio clip's confirmed beat
// markers, and applying one to notes or markers. Every function takes values and returns a new
// one; a refusal (std::invalid_argument) leaves the caller's data as it was.

struct GrooveEvent
{
    std::int64_t tick = 0;
    std::int32_t velocity = 90;
};

struct GrooveApplyOptions
{
    double timingStrength = 1.0; // 0-1
    double accentStrength = 0.0; // 0-1
    std::int64_t downbeat = 0;
};

[[nodiscard]] GrooveTemplate buildGrooveFromEvents(const std::vector<GrooveEvent>& events,
                                                   std::int64_t downbeat, std::int64_t cycleTicks,
                                                   std::int64_t gridTicks, const std::string& name,
                                                   bool withVelocity);

[[nodiscard]] GrooveTemplate extractMidiGroove(const std::vector<Note>& notes, std::int64_t downbeat,
                                               std::int64_t cycleTicks, std::int64_t gridTicks,
                                               const std::string& name);

[[nodiscard]] GrooveTemplate extractAudioGroove(const AudioClipTempoFollow& block, std::int64_t cycleTicks,
                                                std::int64_t gridTicks, const std::string& name,
                                                bool reversed);

[[nodiscard]] std::vector<Note> applyMidiGroove(std::vector<Note> notes, std::int64_t sourceLength,
                                                const GrooveTemplate& groove,
                                                const GrooveApplyOptions& options);

// The new confirmed marker list; pinned markers, the endpoints and markers outside the clip's
// musical window never move.
[[nodiscard]] std::vector<AudioWarpMarker> applyAudioGroove(const AudioClipTempoFollow& block,
                                                            const GrooveTemplate& groove,
                                                            double timingStrength, bool reversed);

} // namespace quillvane
