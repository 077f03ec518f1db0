// The menu behind a track's Monitor button: monitoring, MIDI source and channel for a MIDI
// track; monitoring, interface channels and the live monitoring state for an audio track.

#include "workspace/recording/TrackInputMenu.h"

#include "workspace/core/Workspace.h"
#include "workspace/panels/SidePanelLayout.h"
#include "workspace/recording/TrackInputs.h"

#include "document/session/StaleEdit.h"
#include "recording/inputs/TrackAudioInputs.h"
#include "recording/inputs/TrackMidiInputs.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using MidiDeviceList = std::vector<std::pair<std::string, std::string>>; // name, identifier

// Caps the channels listed per interface; 128 channels give 128 mono and 127 stereo items.
constexpr int maxMenuChannels = 128;

// Matches on the identifier, the second element of each pair, not on the display name.
bool listsDevice(const MidiDeviceList& devices, const std::string& identifier)
{
    return std::any_of(devices.begin(), devices.end(),
                       [&](const auto& device) { return device.second == identifier; });
}

// Runs a chosen item's action when the menu's Workspace and document are still there.
void whenCurrent(const juce::Component::SafePointer<Workspace>& workspace, std::uint64_t identity, int itemId,
                 const std::function<void(Workspace&)>& action)
{
    // Item id 0 means the menu was dismissed. A null SafePointer means the Workspace is gone, and
    // a different identity means another document is now open.
    if (itemId == 0 || workspace == nullptr || !workspace->editingAllowed() ||
        workspace->documentSession.identity() != identity)
        return;
    Workspace& owner = *workspace;
    owner.attempt([&] { action(owner); });
}

// Item ids: 1 to 3 set monitoring to id minus 1; 10 and 11 pick the default input or keyboard-only
// source; 200 to 216 set the channel, where 200 means all channels; 1000 and up index the device
// list as it was shown, so 1002 is the third device listed. Any other id does nothing.
void chooseMidi(Workspace& workspace, std::uint64_t identity, const std::string& trackId,
                const TrackMidiInput& opened, const MidiDeviceList& shownDevices, int itemId)
{
    // Any change to this track's input since the menu opened refuses the choice, rather than
    // applying it over settings the user did not see.
    if (workspace.trackMidiInputs.inputFor(trackId) != opened)
        throw StaleEdit("The input settings changed. Open this menu again.");
    TrackMidiInput next = opened;
    const int deviceIndex = itemId - 1000;
    if (itemId >= 1 && itemId <= 3)
        next.monitor = itemId - 1;
    else if (itemId == 10 || itemId == 11)
    {
        next.source = static_cast<std::int32_t>(itemId == 10 ? MidiInputSource::defaultInput
                                                             : MidiInputSource::keyboardOnly);
        next.device.clear();
    }
    else if (itemId >= 200 && itemId <= 216)
        next.channel = itemId - 200;
    else if (deviceIndex >= 0 && deviceIndex < static_cast<int>(shownDevices.size()))
    {
        next.source = static_cast<std::int32_t>(MidiInputSource::device);
        next.device = shownDevices[static_cast<std::size_t>(deviceIndex)].second;
        // The list is refreshed so that a device unplugged while the menu was open is refused
        // instead of stored.
        workspace.refreshMidiInputChoices(false);
        if (!listsDevice(workspace.midiInputs, next.device))
            throw StaleEdit("This MIDI device disconnected while the menu was open. Reconnect it or choose "
                            "another input.");
    }
    else
        return;

    // Listening needs a track that can play MIDI; turning monitoring off never does.
    if (itemId == 1 || itemId == 2)
    {
        const Track* track = workspace.documentSession.song().findTrack(trackId);
        if (track == nullptr)
            throw StaleEdit("This MIDI track no longer exists.");
        if (const std::string refusal = midiInputEligibility(workspace.documentSession.song(), *track);
            !refusal.empty())
            throw std::runtime_error(refusal);
    }
    // The stored settings are copied before the change and put back on failure, so they never
    // disagree with the routes the engines actually run.
    workspace.prepareTransport();
    const TrackMidiInputs kept = workspace.trackMidiInputs;
    try
    {
        workspace.trackMidiInputs.set(workspace.documentSession.song(), identity, trackId, next);
        workspace.applyTrackInputs(false, false);
    }
    catch (...)
    {
        workspace.trackMidiInputs = kept;
        throw;
    }
    workspace.refresh();
}

void chooseAudio(Workspace& workspace, std::uint64_t identity, const std::string& trackId,
                 const TrackAudioInput& opened, std::uint64_t openedGeneration,
                 const std::map<int, TrackAudioInput>& items, int itemId)
{
    const TrackAudioInputs& inputs = workspace.trackAudioInputs;
    // The revision changes with any stored audio input, so a choice made from an outdated menu is
    // refused; identity 0 is always refused.
    if (identity == 0 || inputs.documentIdentity() != identity || inputs.revision() != openedGeneration)
        throw StaleEdit("The audio input settings changed. Open this menu again.");
    TrackAudioInput next = opened;
    // Ids 1 to 3 change only monitoring; ids from 100 come from the map built when the menu
    // opened, carrying that snapshot's other settings.
    if (itemId >= 1 && itemId <= 3)
        next.monitoring = audioMonitoring(static_cast<MonitorMode>(itemId - 1));
    else if (itemId == 4)
        next = TrackAudioInput {}; // "No input" also disarms
    else if (const auto item = items.find(itemId); item != items.end())
        next = item->second;
    else
        return;

    const MonitorMode mode = audioMonitorMode(next.monitoring);
    // Availability is checked only when the input will be opened: for a channel choice, for
    // monitoring on, or for automatic monitoring while armed. Turning monitoring off or choosing
    // no input never fails on a missing device.
    if (itemId >= 100 || mode == MonitorMode::on || (mode == MonitorMode::automatic && next.armed))
    {
        // Headless runs keep the stored endpoint list instead of querying the engine.
        if (!workspace.headless)
            workspace.inputEndpoints = workspace.engine.audioInputEndpoints();
        next.requireAvailable(summarizeEndpoints(workspace.inputEndpoints));
    }
    workspace.prepareTransport();
    const TrackAudioInputs kept = workspace.trackAudioInputs;
    try
    {
        workspace.trackAudioInputs.set(workspace.documentSession.song(), identity, trackId, next);
        workspace.applyTrackInputs(true, false);
    }
    catch (...)
    {
        workspace.trackAudioInputs = kept;
        throw;
    }
    workspace.refresh();
}

TrackInputMenu midiMenu(Workspace& workspace, const Track& track)
{
    // Headless runs use the device list as stored.
    if (!workspace.headless)
        workspace.refreshMidiInputChoices(true);
    const TrackMidiInput input = workspace.trackMidiInputs.inputFor(track.id);
    // The list is copied into the menu's action, so each device id indexes exactly what was shown
    // even if the device list changes later.
    const MidiDeviceList devices = workspace.midiInputs;
    const MonitorMode mode = midiMonitorMode(input.monitor);
    const bool deviceSource = input.source == static_cast<std::int32_t>(MidiInputSource::device);

    TrackInputMenu shown;
    juce::PopupMenu& menu = shown.menu;
    menu.addSectionHeader(toJuceString(track.name) + " - MIDI input");
    menu.addItem(1, "Monitor: Auto (armed, or selected when none armed)", true,
                 mode == MonitorMode::automatic);
    menu.addItem(2, "Monitor: On", true, mode == MonitorMode::on);
    menu.addItem(3, "Monitor: Off (armed capture still works)", true, mode == MonitorMode::off);
    menu.addSeparator();
    menu.addItem(10, "Default MIDI input", true,
                 input.source == static_cast<std::int32_t>(MidiInputSource::defaultInput));
    menu.addItem(11, "Computer / on-screen keyboard only", true,
                 input.source == static_cast<std::int32_t>(MidiInputSource::keyboardOnly));
    for (std::size_t i = 0; i < devices.size(); ++i)
        menu.addItem(1000 + static_cast<int>(i), toJuceString(devices[i].first), true,
                     deviceSource && devices[i].second == input.device);
    // Disabled item that shows a stored device missing from the list.
    if (deviceSource && !listsDevice(devices, input.device))
        menu.addItem(50, "Selected MIDI device is disconnected", false, false);
    juce::PopupMenu channels;
    channels.addItem(200, "All channels", true, input.channel == 0);
    for (int channel = 1; channel <= 16; ++channel)
        channels.addItem(200 + channel, "Channel " + juce::String(channel), true, input.channel == channel);
    menu.addSubMenu("Hardware channel", channels, true);

    // The action holds only a SafePointer and copies, so it stays valid if the menu outlives the
    // Workspace or the track.
    shown.choose = [workspace = juce::Component::SafePointer<Workspace>(&workspace),
                    identity = workspace.documentSession.identity(), trackId = track.id, input,
                    devices](int itemId)
    {
        whenCurrent(workspace, identity, itemId,
                    [&](Workspace& owner) { chooseMidi(owner, identity, trackId, input, devices, itemId); });
    };
    return shown;
}

TrackInputMenu audioMenu(Workspace& workspace, const Track& track)
{
    if (!workspace.headless)
        workspace.inputEndpoints = workspace.engine.audioInputEndpoints();
    const TrackAudioInput input = workspace.trackAudioInputs.inputFor(track.id);
    // Captured with the snapshot so chooseAudio can refuse a choice made after any audio input
    // change.
    const std::uint64_t generation = workspace.trackAudioInputs.revision();
    const MonitorMode mode = audioMonitorMode(input.monitoring);

    TrackInputMenu shown;
    juce::PopupMenu& menu = shown.menu;
    menu.addSectionHeader(toJuceString(track.name) + " - audio input");
    menu.addItem(1, "Monitor: Auto (while armed)", true, mode == MonitorMode::automatic);
    menu.addItem(2, "Monitor: On", true, mode == MonitorMode::on);
    menu.addItem(3, "Monitor: Off (dry capture still works)", true, mode == MonitorMode::off);
    menu.addItem(4, "No input", true, input.interfaceId.empty());
    menu.addSeparator();

    // Maps each channel item id to the full input it selects. Ids start at 100 and run across all
    // interfaces; for two channels named 1 and 2, 100 is mono 1, 101 is stereo 1/2 and 102 is mono
    // 2.
    std::map<int, TrackAudioInput> items;
    int nextId = 100;
    bool interfaceConnected = false;
    for (const AudioInputEndpoint& endpoint : workspace.inputEndpoints)
    {
        // Endpoints without an id are left out, matching summarizeEndpoints.
        if (endpoint.id.empty())
            continue;
        interfaceConnected = interfaceConnected || endpoint.id == input.interfaceId;
        const int count = std::min(static_cast<int>(endpoint.channelNames.size()), maxMenuChannels);
        const bool thisInterface = endpoint.id == input.interfaceId;
        juce::PopupMenu channels;
        for (int j = 0; j < count; ++j)
        {
            const juce::String name = toJuceString(endpoint.channelNames[static_cast<std::size_t>(j)]);
            // Each item copies the current input, so choosing a channel keeps the track's
            // monitoring and arming.
            TrackAudioInput mono = input;
            mono.interfaceId = endpoint.id;
            mono.firstChannel = j;
            mono.secondChannel = -1;
            channels.addItem(nextId, "Mono: " + name, true,
                             thisInterface && input.firstChannel == j && input.secondChannel < 0);
            items.emplace(nextId++, mono);
            if (j + 1 < count)
            {
                TrackAudioInput stereo = mono;
                stereo.secondChannel = j + 1;
                channels.addItem(nextId,
                                 "Stereo: " + name + " / " +
                                     toJuceString(endpoint.channelNames[static_cast<std::size_t>(j + 1)]),
                                 true,
                                 thisInterface && input.firstChannel == j && input.secondChannel == j + 1);
                items.emplace(nextId++, stereo);
            }
        }
        menu.addSubMenu(toJuceString(endpoint.name), channels, true);
    }
    // An interface with no channels still gets its empty submenu, but with no channel items
    // anywhere this disabled note is shown.
    if (items.empty())
        menu.addItem(50, "No supported input interface found", false, false);
    if (!input.interfaceId.empty() && !interfaceConnected)
        menu.addItem(51, "Selected audio interface is disconnected", false, false);
    // Only the first route status for this track is shown, as disabled informational items.
    if (workspace.engine.isLoaded())
        for (const AudioInputRouteStatus& status : workspace.engine.audioInputRouteStatus())
            if (status.trackId == track.id)
            {
                if (status.monitoring)
                {
                    menu.addItem(52, "Software monitoring active", false, false);
                    menu.addItem(53, monitoringLatencyText(workspace.engine.recordingLatencySeconds()), false,
                                 false);
                }
                else
                    menu.addItem(52, toJuceString(status.statusText), false, false);
                break;
            }
    menu.addItem(54, "Use interface direct monitoring OR software monitoring to avoid doubling", false,
                 false);

    shown.choose = [workspace = juce::Component::SafePointer<Workspace>(&workspace),
                    identity = workspace.documentSession.identity(), trackId = track.id, input, generation,
                    items = std::move(items)](int itemId)
    {
        whenCurrent(workspace, identity, itemId,
                    [&](Workspace& owner)
                    { chooseAudio(owner, identity, trackId, input, generation, items, itemId); });
    };
    return shown;
}

} // namespace

// For example, 0.0123 seconds gives "Estimated monitoring latency: 12.3 ms".
juce::String monitoringLatencyText(double seconds)
{
    return "Estimated monitoring latency: " + juce::String(seconds * 1000.0, 1) + " ms";
}

std::optional<TrackInputMenu> buildTrackInputMenu(Workspace& workspace, const std::string& trackId)
{
    if (!workspace.editingAllowed())
        return std::nullopt;
    const Track* track = trackId.empty() ? nullptr : workspace.documentSession.song().findTrack(trackId);
    if (track == nullptr)
        return std::nullopt;
    // The song may change while the menu is built (the MIDI list refresh may update the engine).
    const Track copy = *track;
    // Kind 0 gets the MIDI menu; any other kind gets the audio menu.
    TrackInputMenu shown = copy.trackKind == 0 ? midiMenu(workspace, copy) : audioMenu(workspace, copy);
    shown.menu.setLookAndFeel(&workspace.theme);
    return shown;
}

void Workspace::showTrackInputMenu(const std::string& trackId, juce::Component& anchor)
{
    std::optional<TrackInputMenu> shown = buildTrackInputMenu(*this, trackId);
    if (!shown.has_value())
        return;
    // The choice runs later, after the menu closes, which is why every action rechecks the
    // document, the settings and the devices.
    shown->menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&anchor),
                              std::move(shown->choose));
}

} // namespace quillvane::desktop
