/*
 * Builds the Audio / MIDI popup menu from a snapshot of device lists and current choices, and maps
 * a picked item id back to new device, recording or MIDI input settings. Both directions share the
 * id ranges of audioMidiItem and the index order of the snapshot's lists, so the chosen* functions
 * must get the same state the menu was built from. It also builds the live keyboard's MIDI input
 * chooser and the MIDI status and key hint texts. midiStatusTexts keeps per-track event counts in
 * a map that the caller holds between calls.
 */
#include "workspace/core/AudioMidiSettings.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "workspace/panels/SidePanelLayout.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace quillvane::desktop
{
namespace
{

// Rate items take ids deviceDefaultRate + 1 + i, so 44100, 48000 and 96000 Hz are 5001, 5002 and
// 5003.
constexpr std::array<double, 3> fixedRates { 44100.0, 48000.0, 96000.0 };

std::int32_t bufferAt(int index)
{
    // Doubles per index: 0 gives 128, 2 gives 512 and bufferCount - 1 = 4 gives 2048 samples.
    return 128 << index;
}

// The index an item id stands for inside [first, first + count), or empty.
std::optional<std::size_t> indexIn(int itemId, int first, std::size_t count)
{
    // Comparing with first before subtracting keeps a negative difference out of the unsigned
    // cast; for first 1000 and count 3, id 1002 gives 2, while 1003 and 999 give empty.
    if (itemId < first || static_cast<std::size_t>(itemId - first) >= count)
        return std::nullopt;
    return static_cast<std::size_t>(itemId - first);
}

// Separates names by a comma and a space; an empty list gives an empty string and a single name
// comes back unchanged.
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
    {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

} // namespace

juce::PopupMenu audioMidiMenu(const AudioMidiMenuState& state)
{
    using namespace audioMidiItem;
    juce::PopupMenu midi;
    // Ticked when no input is selected; the inputs below also require a non-empty selection, so an
    // input with an empty identifier never shares the tick.
    midi.addItem(computerKeyboardOnly, "Computer keyboard only", true, state.selectedMidiInput.empty());
    for (std::size_t i = 0; i < state.midiInputs.size(); ++i)
        midi.addItem(firstMidiInput + static_cast<int>(i), toJuceString(state.midiInputs[i].name), true,
                     !state.selectedMidiInput.empty() &&
                         state.midiInputs[i].identifier == state.selectedMidiInput);

    juce::PopupMenu recording;
    recording.addItem(systemDefaultInput, "System default input", true,
                      state.recordingInput.deviceType.empty());
    for (std::size_t i = 0; i < state.recordingInputs.size(); ++i)
    {
        const auto& [type, name] = state.recordingInputs[i];
        // Type and name must both match for the tick, so equal names under different device types
        // stay apart.
        recording.addItem(firstRecordingInput + static_cast<int>(i), toJuceString(name + " (" + type + ")"),
                          true,
                          type == state.recordingInput.deviceType && name == state.recordingInput.deviceName);
    }

    juce::PopupMenu channels;
    // A channel count other than 1 or 2 leaves neither item ticked.
    channels.addItem(monoRecording, juce::String::fromUTF8("Mono \xE2\x80\x94 first input channel"), true,
                     state.recordingInput.channels == 1);
    channels.addItem(stereoRecording, juce::String::fromUTF8("Stereo \xE2\x80\x94 first two input channels"),
                     true, state.recordingInput.channels == 2);

    juce::PopupMenu outputs;
    // Outputs have no default item and tick by name alone; a current name missing from the list
    // leaves the submenu unticked.
    for (std::size_t i = 0; i < state.outputs.size(); ++i)
        outputs.addItem(firstOutput + static_cast<int>(i), toJuceString(state.outputs[i].deviceName), true,
                        state.outputs[i].deviceName == state.device.outputDeviceName);

    juce::PopupMenu buffers;
    // Only an exact match ticks, so a current size outside 128 to 2048, or not a power of two,
    // ticks nothing.
    for (int i = 0; i < bufferCount; ++i)
        buffers.addItem(firstBuffer + i, juce::String(bufferAt(i)) + " samples", true,
                        bufferAt(i) == state.device.bufferSize);

    juce::PopupMenu rates;
    // A rate of 0.0 stands for the device's own rate; the fixed rates tick only on exact equality.
    rates.addItem(deviceDefaultRate, "Device default", true, state.device.sampleRate == 0.0);
    for (std::size_t i = 0; i < fixedRates.size(); ++i)
        rates.addItem(deviceDefaultRate + 1 + static_cast<int>(i),
                      juce::String(static_cast<int>(fixedRates[i])) + " Hz", true,
                      state.device.sampleRate == fixedRates[i]);

    juce::PopupMenu menu;
    menu.addSubMenu("MIDI input", midi);
    menu.addSubMenu("Recording input", recording);
    menu.addSubMenu("Recording channels", channels);
    menu.addSubMenu("Audio output", outputs);
    menu.addSubMenu("Playback buffer", buffers);
    menu.addSubMenu("Playback sample rate", rates);
    // The items after the separator are actions; ids 1 to 5 fall in no range the chosen* functions
    // decode, so each of them returns empty for these ids.
    menu.addSeparator();
    menu.addItem(scanPlugins, "Scan VST3 plug-ins");
    menu.addItem(addPluginFolder, "Add VST3 folder");
    menu.addItem(cancelScan, "Cancel scan");
    menu.addItem(reconnectAudio, "Reconnect audio");
    menu.addItem(userGuide, "Windows user guide");
    return menu;
}

namespace
{

// An engine that has not played yet has no buffer size, which the engine's setter refuses: a
// rate or output chosen before the first playback takes the output's first offered size.
void fillMissingBuffer(AudioDeviceSettings& settings, const std::vector<AudioOutputEndpoint>& outputs)
{
    if (settings.bufferSize != 0)
        return;
    // Takes the first listed output with the chosen name, or, with no name chosen, the first
    // output that offers any size; outputs that offer no sizes are passed over. With no name,
    // output A offering nothing and B offering 256 and 512, B gives 256.
    for (const AudioOutputEndpoint& output : outputs)
        if (output.deviceName == settings.outputDeviceName || settings.outputDeviceName.empty())
            if (!output.bufferSizes.empty())
            {
                settings.bufferSize = output.bufferSizes.front();
                return;
            }
    settings.bufferSize = 512;
}

std::optional<AudioDeviceSettings> chosenDeviceChange(int itemId, const AudioMidiMenuState& state)
{
    using namespace audioMidiItem;
    // Starts from the current settings, so only the field the item names changes.
    AudioDeviceSettings settings = state.device;
    if (const auto output = indexIn(itemId, firstOutput, state.outputs.size()))
    {
        settings.outputDeviceName = state.outputs[*output].deviceName;
        // A rate chosen for the old device need not exist on the new one.
        settings.sampleRate = 0.0;
        return settings;
    }
    // For example, id 2003 gives index 3 and a buffer of 1024 samples.
    if (const auto buffer = indexIn(itemId, firstBuffer, static_cast<std::size_t>(bufferCount)))
    {
        settings.bufferSize = bufferAt(static_cast<int>(*buffer));
        return settings;
    }
    if (itemId == deviceDefaultRate)
    {
        settings.sampleRate = 0.0;
        return settings;
    }
    // For example, id 5002 gives index 1 and 48000 Hz; 5004 lies past the three rates and falls
    // through to empty.
    if (const auto rate = indexIn(itemId, deviceDefaultRate + 1, fixedRates.size()))
    {
        settings.sampleRate = fixedRates[*rate];
        return settings;
    }
    return std::nullopt;
}

} // namespace

std::optional<AudioDeviceSettings> chosenDeviceSettings(int itemId, const AudioMidiMenuState& state)
{
    // The buffer is filled after the change, so a new output can supply its first offered size; a
    // buffer item has already set a non-zero size and is left as it is.
    std::optional<AudioDeviceSettings> chosen = chosenDeviceChange(itemId, state);
    if (chosen.has_value())
        fillMissingBuffer(*chosen, state.outputs);
    return chosen;
}

std::optional<AudioRecorderInput> chosenRecordingInput(int itemId, const AudioMidiMenuState& state)
{
    using namespace audioMidiItem;
    // Starting from the current input keeps the channel count when a device is picked, and keeps
    // the device when channels are picked.
    AudioRecorderInput input = state.recordingInput;
    if (itemId == systemDefaultInput)
    {
        input.deviceType.clear();
        input.deviceName.clear();
        return input;
    }
    if (const auto index = indexIn(itemId, firstRecordingInput, state.recordingInputs.size()))
    {
        input.deviceType = state.recordingInputs[*index].first;
        input.deviceName = state.recordingInputs[*index].second;
        return input;
    }
    if (itemId == monoRecording || itemId == stereoRecording)
    {
        input.channels = itemId == monoRecording ? 1 : 2;
        return input;
    }
    return std::nullopt;
}

std::optional<MidiInputDevice> chosenMidiInput(int itemId, const AudioMidiMenuState& state)
{
    if (itemId == audioMidiItem::computerKeyboardOnly)
        return MidiInputDevice {};
    if (const auto index = indexIn(itemId, audioMidiItem::firstMidiInput, state.midiInputs.size()))
        return state.midiInputs[*index];
    return std::nullopt;
}

MidiInputChoices midiInputChoices(const std::vector<MidiInputDevice>& inputs,
                                  const std::string& selectedIdentifier, const std::string& rememberedName)
{
    MidiInputChoices choices;
    choices.items.reserve(inputs.size() + 2);
    choices.items.emplace_back(1, "Computer keyboard only");
    bool listed = false;
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        // Ids are offset by 2 because id 1 is the keyboard item, so the third input gets id 4.
        const int id = static_cast<int>(i) + 2;
        choices.items.emplace_back(id, inputs[i].name);
        // The listed flag makes the first input with the selected identifier win when several
        // share it.
        if (!selectedIdentifier.empty() && !listed && inputs[i].identifier == selectedIdentifier)
        {
            listed = true;
            choices.selectedId = id;
            choices.connectedName = inputs[i].name;
        }
    }
    // A selected input that is not connected gets the id one past the last input: with three
    // inputs at ids 2 to 4 it is 5. connectedName stays empty.
    if (!selectedIdentifier.empty() && !listed)
    {
        choices.selectedId = static_cast<int>(inputs.size()) + 2;
        choices.items.emplace_back(choices.selectedId,
                                   "Disconnected: " +
                                       (rememberedName.empty() ? selectedIdentifier : rememberedName));
    }
    return choices;
}

MidiStatusTexts midiStatusTexts(const Song& song, const std::vector<MidiInputActivity>& activity,
                                const std::vector<LiveMidiInputRoute>& routes,
                                const std::vector<std::pair<std::string, std::string>>& inputs,
                                std::map<std::string, MidiActivity>& seen, double now)
{
    // Keys are views into the song's track ids, so the map is valid only while the song's tracks
    // are unchanged; it lives just for this call.
    std::unordered_map<std::string_view, const Track*> tracks;
    tracks.reserve(song.tracks.size());
    for (const Track& track : song.tracks)
        tracks.emplace(track.id, &track); // the first track with an id names it
    const auto trackNamed = [&](const std::string& id) -> const Track*
    {
        const auto it = tracks.find(id);
        return it != tracks.end() ? it->second : nullptr;
    };

    MidiStatusTexts texts;
    std::vector<std::string> destinations;
    std::vector<std::string> openTracks; // ids whose hardware input is open
    for (const MidiInputActivity& record : activity)
    {
        const Track* track = trackNamed(record.trackId);
        if (track == nullptr)
            continue;
        // operator[] adds a zeroed counter on first sight, so a first record with count 0 is not a
        // change. Entries stay in seen across calls and are never removed here.
        MidiActivity& known = seen[record.trackId];
        if (record.eventCount != known.events)
        {
            known.events = record.eventCount;
            known.changedAt = now;
        }
        // For example, a count seen changing at 5000 ms still shows as receiving at 5700, but not
        // at 5800, since 800 is not below the window.
        if (record.eventCount != 0 && now - known.changedAt < midiReceivingWindowMs)
            texts.receiving.push_back(track->name);
        // Only open devices name destinations; openTracks lets the route loop tell an open route
        // from one whose input failed to open.
        if (record.deviceOpen)
        {
            destinations.push_back(track->name);
            openTracks.push_back(record.trackId);
        }
    }

    std::vector<std::string> disconnected;
    std::vector<std::string> notOpen;
    for (const LiveMidiInputRoute& route : routes)
    {
        if (route.deviceId.empty())
            continue;
        const Track* track = trackNamed(route.trackId);
        if (track == nullptr)
            continue;
        // The route's device counts as connected when any input pair carries it as its second
        // element.
        const bool connected = std::any_of(inputs.begin(), inputs.end(),
                                           [&](const auto& input) { return input.second == route.deviceId; });
        if (!connected)
            disconnected.push_back(track->name);
        else if (std::find(openTracks.begin(), openTracks.end(), route.trackId) == openTracks.end())
            notOpen.push_back(track->name);
    }

    std::string& status = texts.status;
    status =
        destinations.empty()
            ? "Choose MIDI inputs on the track Monitor menus; computer keys play the selected instrument."
            : "Hardware MIDI destinations: " + joined(destinations);
    // The advice already ends its sentence; the lists that follow it start their own.
    const auto addSentence = [&status](const std::string& sentence)
    { status += (status.ends_with('.') ? " " : ". ") + sentence; };
    // For example, destination Bass with Lead disconnected gives "Hardware MIDI destinations:
    // Bass. Disconnected input: Lead".
    if (!disconnected.empty())
        addSentence("Disconnected input: " + joined(disconnected));
    if (!notOpen.empty())
        addSentence("MIDI input could not open for: " + joined(notOpen) +
                    ". Close other apps using that input, then use Refresh MIDI.");
    // The receiving tracks are put in front last, so they read first, ahead of the destinations
    // and problems.
    if (!texts.receiving.empty())
        status = "Receiving MIDI: " + joined(texts.receiving) + ". " + status;
    return texts;
}

std::string midiKeyHintText(const std::vector<std::string>& receiving)
{
    // With nothing receiving, the fixed layout keys are shown; otherwise the receiving track names
    // follow a fixed prefix.
    if (receiving.empty())
        return "F1 Shortcuts   F6 Timeline   F7 Editor   F8 Browser";
    return "MIDI input \xE2\x86\x92 " + joined(receiving);
}

} // namespace quillvane::desktop
