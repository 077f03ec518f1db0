#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;
struct AudioInputEndpointSummary;
struct AudioInputRequest;
enum class MonitorMode : std::int32_t;

// Which physical inputs an audio track records from and how it monitors them. This belongs to
// the open document's working state, not to the Song: it names hardware of this machine.
struct TrackAudioInput
{
    bool armed = false;      // armed for the main Record button
    int monitoring = 0;      // 0 Off, 1 On, 2 Auto; Off until asked, so an armed input is never heard unasked
    std::string interfaceId; // the input endpoint's identity (never its name); empty when none is chosen
    int firstChannel = -1;   // physical input channel 0-127, or -1
    int secondChannel = -1;  // a second, different channel 0-127 for stereo, or -1 for mono

    // Throws unless the chosen interface is among `endpoints` with the chosen channels:
    // std::runtime_error without an interface, StaleEdit for one that went or lost channels.
    void requireAvailable(const std::vector<AudioInputEndpointSummary>& endpoints) const;

    bool operator==(const TrackAudioInput&) const = default;
};

// The mode a stored audio monitoring number means; anything other than 1 and 2 reads as Off.
[[nodiscard]] MonitorMode audioMonitorMode(int monitoring) noexcept;
// The stored audio monitoring number of a mode.
[[nodiscard]] int audioMonitoring(MonitorMode mode) noexcept;

// The audio input settings of every track of one open document, with the document's identity
// and a revision that menus remember, so that a choice made in a menu opened before another
// change is refused rather than applied to settings it never saw. Tracks without an entry use
// the default TrackAudioInput. Every refusal leaves the settings and the revision unchanged.
// Message thread only.
class TrackAudioInputs
{
public:
    TrackAudioInputs() = default;
    // Settings whose revision count continues from `revision` (no document bound, no entries).
    explicit TrackAudioInputs(std::uint64_t revision)
        : changeCount(revision)
    {
    }

    // The document the settings belong to (DocumentSession::identity); 0 until one is bound.
    [[nodiscard]] std::uint64_t documentIdentity() const noexcept { return boundIdentity; }
    // Grows by one with every change and every reset.
    [[nodiscard]] std::uint64_t revision() const noexcept { return changeCount; }

    // The track's setting, or the default when it has none.
    [[nodiscard]] TrackAudioInput inputFor(const std::string& trackId) const;

    // Validates and stores the track's setting; true when it changed, false when it equals the
    // current one. Refusals, in this order: std::invalid_argument for a caller's document identity
    // that is 0 or not the bound one, a monitoring mode other than 0-2, channels that do not make
    // one mono input or two distinct channels of a chosen interface, a track that is not an audio
    // track of `song`, and (when the change arms the track or makes it listen) the track's own
    // reason not to take interface input, such as a lock or a freeze; std::runtime_error when the
    // revision cannot grow. Disarming, or returning an unarmed track to Auto, is never refused
    // for the track's lock or freeze.
    bool set(const Song& song, std::uint64_t callerIdentity, const std::string& trackId,
             const TrackAudioInput& input);

    // Binds the settings to another document (its identity) with no entries; std::runtime_error
    // when the revision cannot grow, changing nothing.
    void reset(std::uint64_t newDocumentIdentity);

    // One request per track of `song`, in track order, against the endpoints now connected;
    // std::invalid_argument for a caller's identity that is 0 or not the bound one.
    [[nodiscard]] std::vector<AudioInputRequest>
    requests(const Song& song, std::uint64_t callerIdentity,
             const std::vector<AudioInputEndpointSummary>& endpoints) const;

    bool operator==(const TrackAudioInputs&) const = default;

private:
    std::uint64_t boundIdentity = 0;
    std::uint64_t changeCount = 0;
    std::map<std::string, TrackAudioInput, std::less<>> inputs;
};

} // namespace quillvane
