#pragma once

#include "engine/device/AudioDeviceSettings.h"
#include "engine/input/AudioInputRoute.h"
#include "engine/live/LiveMidiInputRoute.h"
#include "recording/inputs/AudioInputRequests.h"
#include "recording/inputs/TrackMidiInputs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane::desktop
{

// The engine calls that applying the track inputs makes, in the order it makes them. The
// Workspace's own reach the engines; a check's may record them or refuse one, to see that the
// previous state comes back in the same order.
class TrackInputEngines
{
public:
    virtual ~TrackInputEngines() = default;
    virtual void setAudioDeviceSettings(const AudioDeviceSettings& settings) = 0;
    virtual void setAudioInputRoutes(const std::vector<AudioInputRoute>& routes) = 0;
    virtual void setMidiInputRoutes(const std::vector<LiveMidiInputRoute>& routes) = 0;
    virtual void publishRecentMidiSource() = 0;
};

// One summary per endpoint that has an identity, in list order.
[[nodiscard]] std::vector<AudioInputEndpointSummary>
summarizeEndpoints(const std::vector<AudioInputEndpoint>& endpoints);

// The live engine's MIDI routes: every active or armed track in track order, and the selected
// eligible track in front as the target of the computer and on-screen keyboard.
[[nodiscard]] std::vector<LiveMidiInputRoute>
buildLiveMidiRoutes(const std::vector<MidiInputRequest>& requests, const std::string& selectedTrackId);

// The one interface and the channels (ascending, once each) that the heard tracks, and in
// strict mode the armed ones, need. Throws std::runtime_error for such a track that is not
// usable (strict mode only) and for two interfaces.
struct AudioInputPlan
{
    std::string interfaceId;
    std::vector<std::int32_t> channels;
};
[[nodiscard]] AudioInputPlan planAudioInput(const std::vector<AudioInputRequest>& requests, bool strict);

// The arrangement's audio input routes for the device's current input: only tracks that fit it
// are routed. Throws std::runtime_error for more than 64.
[[nodiscard]] std::vector<AudioInputRoute>
buildAudioInputRoutes(const std::vector<AudioInputRequest>& requests, bool strict,
                      const AudioDeviceSettings& device);

} // namespace quillvane::desktop
