#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;
struct Track;

// How a track's live input is heard. Auto listens while the track is armed (a MIDI track also
// while it is the selected track and no MIDI track is armed); On always; Off never, though an
// armed track still records. The numbers are the ones the Monitor menus and MIDI settings use.
enum class MonitorMode : std::int32_t
{
    automatic = 0,
    on = 1,
    off = 2,
};

// The mode a MIDI setting's monitor number means; anything outside 0-2 reads as Off.
[[nodiscard]] MonitorMode midiMonitorMode(std::int32_t monitor) noexcept;

// Where a MIDI track's live input comes from.
enum class MidiInputSource : std::int32_t
{
    defaultInput = 0, // whatever device the live engine has selected
    device = 1,       // a named device
    keyboardOnly = 2, // only the computer and on-screen keyboard
};

// One MIDI track's live input. A track without a stored value has this default.
struct TrackMidiInput
{
    bool armed = false;
    std::int32_t monitor = 0; // MonitorMode
    std::int32_t source = 0;  // MidiInputSource
    std::string device;       // identifier of the device for source 1; empty otherwise
    std::int32_t channel = 0; // 0 all channels, 1-16 that channel only

    bool operator==(const TrackMidiInput&) const = default;
};

// What one MIDI track asks of the live engine right now, rebuilt at every apply.
struct MidiInputRequest
{
    std::string trackId;
    bool armedEffective = false;      // armed, and nothing refuses arming it now
    bool active = false;              // receives live MIDI and plays it
    std::int32_t monitor = 0;         // MonitorMode
    std::int32_t effectiveSource = 2; // 1 a device is used, 2 keyboard only
    std::string device;               // identifier of the device used
    std::int32_t channel = 0;
    bool deviceAvailable = false;
    std::string eligibility; // empty when the track may take MIDI input

    bool operator==(const MidiInputRequest&) const = default;
};

// The MIDI input settings of every track of one open document. They name this machine's
// devices, so they live beside the song, are never saved, and are dropped when another document
// opens. Refusals (std::invalid_argument) leave the settings unchanged. Message thread only.
class TrackMidiInputs
{
public:
    // The document the settings belong to; 0 until one is bound.
    [[nodiscard]] std::uint64_t documentIdentity() const noexcept { return boundIdentity; }

    // The track's setting, or the default when it has none.
    [[nodiscard]] TrackMidiInput inputFor(const std::string& trackId) const;

    // Validates and stores the track's setting; false when it already equals the stored one.
    bool set(const Song& song, std::uint64_t callerIdentity, const std::string& trackId,
             const TrackMidiInput& input);

    // One request per track of `song`, in track order: what each receives from
    // `liveDeviceId` (the live engine's chosen device) or its own device, and whether it plays.
    [[nodiscard]] std::vector<MidiInputRequest>
    requests(const Song& song, std::uint64_t callerIdentity, const std::string& selectedTrackId,
             const std::string& liveDeviceId, const std::vector<std::string>& availableDeviceIds) const;

    // Binds the settings to another document with no entries.
    void reset(std::uint64_t newDocumentIdentity);

    bool operator==(const TrackMidiInputs&) const = default;

private:
    std::uint64_t boundIdentity = 0;
    std::map<std::string, TrackMidiInput, std::less<>> inputs;
};

// Whether a freeze link of `song` names the track as its source or its rendered audio.
[[nodiscard]] bool isFrozenTrack(const Song& song, const Track& track);

// Why `track` cannot take live MIDI input, or the empty text when it can: a MIDI instrument
// track that is not frozen, or a drum part of a split kit with a pad note.
[[nodiscard]] std::string midiInputEligibility(const Song& song, const Track& track);

// Why `track` cannot be armed for MIDI recording, or the empty text: its eligibility, then a
// lock on it or on its kit, then a split kit recorded as a whole.
[[nodiscard]] std::string midiArmRefusal(const Song& song, const Track& track);

} // namespace quillvane
