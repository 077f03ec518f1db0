// The "Audio / MIDI" menu, the MIDI keyboard choice (explicit, or the one connected keyboard
// picked automatically) and the MIDI status texts of the Workspace.

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/core/AudioMidiSettings.h"
#include "workspace/core/PopupPlacement.h"
#include "workspace/core/Workspace.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "engine/live/PlayableMidiInput.h"
#include "workspace/panels/SidePanelLayout.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

} // namespace

// Takes one snapshot of every list the menu offers, so that an item id picked later is resolved
// against the same lists the menu was built from.
AudioMidiMenuState Workspace::audioMidiMenuState()
{
    AudioMidiMenuState state;
    state.midiInputs = liveEngine.availableMidiInputs();
    state.selectedMidiInput = liveEngine.midiInputDeviceId();
    state.recordingInputs = audioRecorder.availableInputs();
    state.recordingInput = audioRecorder.input();
    state.outputs = engine.audioEndpoints();
    state.device = engine.audioDeviceSettings();
    return state;
}

void Workspace::showAudioSettings(juce::Component* opener)
{
    if (!editingAllowed())
        return;
    attempt(
        [this, opener]
        {
            // This is shared and const because the asynchronous callback keeps its own copy;
            // devices that appear or vanish while the menu is open cannot shift the meaning of a
            // chosen id.
            auto shown = std::make_shared<const AudioMidiMenuState>(audioMidiMenuState());
            juce::PopupMenu menu = audioMidiMenu(*shown);
            // With no dialogs while headless, the menu is still built but never shown.
            if (headless && !showDialogsWhenHeadless)
                return;
            menu.setLookAndFeel(&theme);
            // The SafePointer turns the callback into a no-op if the Workspace is destroyed before
            // the menu closes. A result of 0 means the menu was dismissed, and editing is checked
            // again because it may have been locked while the menu was open.
            juce::Component::SafePointer<Workspace> self(this);
            menu.showMenuAsync(popupAt(opener),
                               [self, shown](int result)
                               {
                                   if (self != nullptr && result != 0 && self->editingAllowed())
                                       self->applyAudioSettingsChoice(result, *shown);
                               });
        });
}

void Workspace::applyAudioSettingsChoice(int itemId, const AudioMidiMenuState& shown)
{
    if (!editingAllowed())
        return;
    // MIDI input items are handled first and leave straight away; chooseMidiInput runs its own
    // attempt calls.
    if (const auto midi = chosenMidiInput(itemId, shown))
    {
        chooseMidiInput(midi->identifier, midi->name);
        return;
    }
    attempt(
        [&]
        {
            switch (itemId)
            {
                case audioMidiItem::scanPlugins:
                {
                    pluginCatalog.startScan(PluginScanMode::scanChanges);
                    // A non-empty status message right after the scan starts is thrown, so the
                    // failure leaves through attempt.
                    if (const std::string message = pluginCatalog.status().message; !message.empty())
                        throw std::runtime_error(message);
                    return;
                }
                case audioMidiItem::addPluginFolder:
                    performMainMenuCommand(command::addPluginFolder);
                    return;
                case audioMidiItem::cancelScan:
                    (void)pluginCatalog.cancelScan();
                    return;
                case audioMidiItem::reconnectAudio:
                    reconnectAudio();
                    return;
                case audioMidiItem::userGuide:
                    performMainMenuCommand(command::userGuide);
                    return;
                default:
                    break;
            }
            // An id that is not one of the fixed items is tried first as a device setting and then
            // as a recording input. An id that matches neither does nothing.
            if (const auto settings = chosenDeviceSettings(itemId, shown))
            {
                engine.setAudioDeviceSettings(*settings);
                // The transport is prepared again after the audio device settings change.
                prepareTransport();
                return;
            }
            if (const auto input = chosenRecordingInput(itemId, shown))
            {
                audioRecorder.setInput(*input);
                // The mono and stereo items only switch the channel mode, so they post no status;
                // the system default item gets a fixed text.
                if (itemId == audioMidiItem::systemDefaultInput)
                    showStatus("Recording input: System default");
                else if (itemId != audioMidiItem::monoRecording && itemId != audioMidiItem::stereoRecording)
                    showStatus("Recording input: " + toJuceString(input->deviceName));
            }
        });
}

void Workspace::chooseMidiInput(const std::string& identifier, const std::string& name)
{
    if (!editingAllowed())
        return;
    attempt(
        [&]
        {
            // The transport is prepared first only when a real device is chosen (a non-empty
            // identifier) and the selected track has trackKind 0.
            if (const Track* track = selectedTrack();
                !identifier.empty() && track != nullptr && track->trackKind == 0)
                prepareTransport();
            liveEngine.setMidiInputDevice(identifier);
            // Track inputs are re-applied only while the engine is loaded.
            if (engine.isLoaded())
                applyTrackInputs(false, false);
            midiInputName = name;
            // Marking the choice as explicit stops refreshMidiInputChoices from auto-picking a
            // keyboard afterwards.
            midiInputExplicit = true;
            saveLayout();
        });
    // The refresh runs in its own attempt, so the chooser is rebuilt even if the choice above
    // failed.
    attempt([this] { refreshMidiInputChoices(false); });
}

void Workspace::refreshMidiInputChoices(bool autoSelect)
{
    // This skips the rebuild while headless, or while the chooser's popup is open, so its items
    // never change under an open list.
    if (headless || midiInputChooser.isPopupActive())
        return;
    const std::vector<MidiInputDevice> devices = liveEngine.availableMidiInputs();
    midiInputs.clear();
    midiInputs.reserve(devices.size());
    for (const MidiInputDevice& device : devices)
        midiInputs.emplace_back(device.name, device.identifier);

    // An automatic pick happens only when it is asked for, the user has made no explicit choice
    // and no device is set. An empty result from choosePlayableMidiInput leaves everything as it
    // is.
    if (autoSelect && !midiInputExplicit && liveEngine.midiInputDeviceId().empty())
        if (const std::string keyboard = choosePlayableMidiInput(devices); !keyboard.empty())
        {
            // With live monitoring (or its routes) in place the choice takes effect at once;
            // otherwise it is only recorded and opens when monitoring starts.
            if (liveEngine.isLiveActive() || liveEngine.hasArrangement())
                liveEngine.setMidiInputDevice(keyboard);
            else
                liveEngine.restoreMidiInputDevice(keyboard);
        }
    if (liveEngine.isLiveActive())
        (void)liveEngine.refreshMidiInputs();

    // A connected device's name replaces the stored name, so the label follows the device that is
    // actually present.
    const MidiInputChoices choices = midiInputChoices(devices, liveEngine.midiInputDeviceId(), midiInputName);
    if (choices.connectedName.has_value())
        midiInputName = *choices.connectedName;
    // Rebuilding the chooser without notifications keeps the rebuild from firing the chooser's own
    // selection handling.
    midiInputChooser.clear(juce::dontSendNotification);
    for (const auto& [id, text] : choices.items)
        midiInputChooser.addItem(toJuceString(text), id);
    midiInputChooser.setSelectedId(choices.selectedId, juce::dontSendNotification);
    updateMidiStatus();
}

void Workspace::updateMidiStatus()
{
    // Both labels show the same status text as their tooltip, while the key hint label shows only
    // the text made from the receiving part.
    const MidiStatusTexts texts =
        midiStatusTexts(documentSession.song(), liveEngine.midiInputActivity(), liveEngine.midiInputRoutes(),
                        midiInputs, midiActivity, millisecondClock());
    const juce::String status = toJuceString(texts.status);
    midiHintLabel.setText(status, juce::dontSendNotification);
    midiHintLabel.setTooltip(status);
    keyHintLabel.setText(toJuceString(midiKeyHintText(texts.receiving)), juce::dontSendNotification);
    keyHintLabel.setTooltip(status);
}

} // namespace quillvane::desktop
