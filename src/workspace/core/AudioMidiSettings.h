#pragma once

#include "engine/device/AudioDeviceSettings.h"
#include "engine/live/LiveMidiInputRoute.h"
#include "engine/take/AudioRecorder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The rules of the "Audio / MIDI" menu, the MIDI input chooser and the MIDI status texts, kept
// free of the Workspace and its engines: the Workspace reads the devices, hands the lists in and
// carries out what comes back.

// What the "Audio / MIDI" menu was built from. Its choices refer to these copies, so a device
// that comes or goes while the menu is open cannot change what an item means.
struct AudioMidiMenuState
{
    std::vector<MidiInputDevice> midiInputs;
    std::string selectedMidiInput;                                    // identifier; empty: none
    std::vector<std::pair<std::string, std::string>> recordingInputs; // device type, device name
    AudioRecorderInput recordingInput;
    std::vector<AudioOutputEndpoint> outputs;
    AudioDeviceSettings device;
};

// The item ids of the menu.
namespace audioMidiItem
{
inline constexpr int scanPlugins = 1;
inline constexpr int addPluginFolder = 2;
inline constexpr int cancelScan = 3;
inline constexpr int reconnectAudio = 4;
inline constexpr int userGuide = 5;
inline constexpr int computerKeyboardOnly = 100;
inline constexpr int firstMidiInput = 101;
inline constexpr int firstOutput = 1000;
inline constexpr int firstBuffer = 2000;
inline constexpr int bufferCount = 5; // 128 to 2048 samples
inline constexpr int systemDefaultInput = 3000;
inline constexpr int firstRecordingInput = 3001;
inline constexpr int monoRecording = 4001;
inline constexpr int stereoRecording = 4002;
inline constexpr int deviceDefaultRate = 5000;
inline constexpr int lastRate = 5003; // 44100, 48000, 96000 Hz before it
} // namespace audioMidiItem

// The menu: MIDI input, recording input and channels, output, buffer and rate submenus with the
// current choices ticked, then the plug-in scan, reconnect and guide items.
[[nodiscard]] juce::PopupMenu audioMidiMenu(const AudioMidiMenuState& state);

// The device settings an output, buffer or rate item asks for: a new output goes back to the
// device's own rate. Empty for any other id and for an index past the shown outputs.
[[nodiscard]] std::optional<AudioDeviceSettings> chosenDeviceSettings(int itemId,
                                                                      const AudioMidiMenuState& state);

// The recorder input a recording input or channels item asks for; empty otherwise, and for an
// index past the shown inputs.
[[nodiscard]] std::optional<AudioRecorderInput> chosenRecordingInput(int itemId,
                                                                     const AudioMidiMenuState& state);

// The MIDI input an item names (an empty device for "Computer keyboard only"); empty for any
// other id and an index past the shown inputs.
[[nodiscard]] std::optional<MidiInputDevice> chosenMidiInput(int itemId, const AudioMidiMenuState& state);

// The MIDI input chooser of the live keyboard: id 1 "Computer keyboard only", id 2 + i the
// inputs, and for a selected input that is not connected one more item "Disconnected: " with its
// remembered name (its identifier when no name is remembered), selected.
struct MidiInputChoices
{
    std::vector<std::pair<int, std::string>> items; // id, text
    int selectedId = 1;
    std::optional<std::string> connectedName; // the selected input's name, when it is listed
};
[[nodiscard]] MidiInputChoices midiInputChoices(const std::vector<MidiInputDevice>& inputs,
                                                const std::string& selectedIdentifier,
                                                const std::string& rememberedName);

// How often a track's live MIDI input has played, and when (milliseconds) that count last moved.
struct MidiActivity
{
    std::uint64_t events = 0;
    double changedAt = 0.0;
};

// A track counts as receiving for this long after its input last delivered an event.
inline constexpr double midiReceivingWindowMs = 800.0;

// What the MIDI status shows: the status text, and the tracks receiving now (for the key hint).
struct MidiStatusTexts
{
    std::string status;
    std::vector<std::string> receiving;
};

// Works out the status texts from the live routes and their activity at `now`, updating the
// per-track counters in `seen`. Records of tracks the song does not hold are passed over.
[[nodiscard]] MidiStatusTexts midiStatusTexts(const Song& song,
                                              const std::vector<MidiInputActivity>& activity,
                                              const std::vector<LiveMidiInputRoute>& routes,
                                              const std::vector<std::pair<std::string, std::string>>& inputs,
                                              std::map<std::string, MidiActivity>& seen, double now);

// The toolbar's key hint: the receiving tracks while any receive, else the layout keys.
[[nodiscard]] std::string midiKeyHintText(const std::vector<std::string>& receiving);

} // namespace quillvane::desktop
