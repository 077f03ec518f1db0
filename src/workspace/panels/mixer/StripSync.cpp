// What the mixer's strips and send controls show: the committed song, the channel's mixer state
// and the live values of the playing graph turned into texts, values, ranges, enabled states and
// click handlers. Nothing here edits the song; a value under the user's hand is never replaced.

#include "workspace/panels/mixer/Mixer.h"

#include "workspace/panels/SidePanelLayout.h"
#include "workspace/panels/mixer/MixerRules.h"
#include "workspace/timeline/TrackHeaderRules.h"

#include "document/mixer/MixerValues.h"
#include "document/model/Song.h"
#include "instruments/DisplayNames.h"

#include <string>

namespace quillvane::desktop
{
namespace
{
// Returns the first routing node with this id by a linear scan, or nullptr when none matches.
const RoutingNode* findNode(const Song& song, const std::string& id)
{
    for (const RoutingNode& node : song.routingNodes)
        if (node.id == id)
            return &node;
    return nullptr;
}
} // namespace

void Workspace::Mixer::Strip::sync()
{
    // Counts every call, including those that return early below.
    ++syncs;
    cancelStaleGesture();
    const Song& song = workspace.documentSession.song();
    // A channel is the master, a track or a routing node. The node is looked up only when the
    // channel is neither of the first two.
    const Track* track = isMaster ? nullptr : findTrack(song, channelId);
    const RoutingNode* node = isMaster || track != nullptr ? nullptr : findNode(song, channelId);
    // The id matches nothing in the song, so every control is disabled and the texts and values
    // keep what an earlier sync set.
    if (!isMaster && track == nullptr && node == nullptr)
    {
        for (juce::Component* control : std::initializer_list<juce::Component*> {
                 &fader, &pan, &muteButton, &soloButton, &instrumentButton, &instrumentSwitch,
                 &addEffectButton, &outputButton, &recordArm, &monitorButton })
            control->setEnabled(false);
        for (auto& button : insertButtons)
            button->setEnabled(false);
        for (auto& toggle : insertSwitches)
            toggle->setEnabled(false);
        return;
    }

    const MixerChannelState state = mixerChannelState(song, channelId);
    const std::string refusal = addEffectRefusal(song, channelId);
    const bool allowed = workspace.editingAllowed();
    // The refusal text doubles as the tooltip, so a disabled button explains itself. An empty
    // refusal means the effect may be added.
    addEffectButton.setEnabled(allowed && refusal.empty());
    addEffectButton.setTooltip(refusal.empty()
                                   ? "Choose an effect for this channel. Up to eight inserts per channel."
                                   : toJuceString(refusal));

    // Lane 0 drives the fader and lane 1 the pan, as their uses below show. A driven control is
    // disabled rather than left editable.
    const bool volumeRead = laneReadDrives(state, 0);
    const bool panRead = laneReadDrives(state, 1);
    const bool controlsEnabled = allowed && !state.locked && !anySectionLocked(song);
    const TrackMixState live = workspace.engine.trackMixState(channelId);
    // A value under the user's drag is never overwritten. Enabled states and tooltips are still
    // refreshed.
    if (!dragging)
    {
        // The fader tops out at 2.0 when read automation drives volume or the channel's kind is
        // not 0, and at 1.0 otherwise. For example, a kind-0 track without a read lane gets 0 to
        // 1. The range is reset only when it differs, so an unchanged top leaves the slider alone.
        const double top = volumeRead || state.kind != 0 ? 2.0 : 1.0;
        if (fader.getMaximum() != top)
            fader.setRange(0.0, top, 0.001);
        // The engine's live gain is shown only when read automation drives volume and the engine
        // reports the gain as automated. Otherwise the committed mixer state is shown.
        const double gain = volumeRead && top == 2.0 && live.gainAutomated ? live.gain : state.gain;
        fader.setValue(gain, juce::dontSendNotification);
        pan.setValue(panRead && live.panAutomated ? live.pan : state.pan, juce::dontSendNotification);
    }
    fader.setEnabled(controlsEnabled && !volumeRead);
    pan.setEnabled(controlsEnabled && !panRead);
    fader.setTooltip(volumeRead ? "Read automation controls volume. Edit the lane or turn its Read mode off."
                                : "Drag to hear the level; release to keep one Undo step.");
    pan.setTooltip(panRead ? "Read automation controls pan. Edit the lane or turn its Read mode off."
                           : "Drag to hear pan; release to keep one Undo step.");

    muteButton.setToggleState(state.mute, juce::dontSendNotification);
    muteButton.setEnabled(controlsEnabled);

    // These are the master's texts; a track or routing node overwrites them below.
    juce::String name = "MASTER";
    juce::String kind = "STEREO OUTPUT";
    juce::String instrument = "Master inserts";
    if (track != nullptr)
    {
        name = toJuceString(track->name);
        // Track kind 1 is shown as audio; any other kind shows its MIDI channel counted from one,
        // so midiChannel 9 reads "MIDI CHANNEL 10".
        kind = track->trackKind == 1 ? juce::String("AUDIO TRACK")
                                     : "MIDI CHANNEL " + juce::String(track->midiChannel + 1);
        instrument = toJuceString(describeTrackContent(song, *track));
    }
    else if (node != nullptr)
    {
        name = toJuceString(node->name);
        // Node type 1 is a return; every other type is a bus.
        kind = node->type == 1 ? "RETURN" : "BUS";
        instrument = "Bus inserts";
    }

    // A bus or return solos for listening only: the engine holds it, the song never does.
    const bool listening = node != nullptr;
    const bool busy = workspace.jobRunning.load();
    const juce::String soloHelp =
        listening ? "Solo this bus or return for listening. Temporary: not saved or included in exports."
                  : "Solo track";
    soloButton.setButtonText(listening ? "Solo" : "S");
    soloButton.setToggleState(listening ? workspace.isRoutingSoloed(channelId) : state.solo,
                              juce::dontSendNotification);
    // A bus or return solo is blocked only while a job runs. A track solo needs editable controls,
    // kind 0 and a real track. The master matches neither case, so its solo stays disabled.
    soloButton.setEnabled(listening ? !busy : controlsEnabled && state.kind == 0 && track != nullptr);
    soloButton.setTooltip(soloHelp);
    soloButton.setName((listening ? "Solo audition: " : "Solo track: ") + name);
    soloButton.setDescription(soloHelp);
    // The handler captures the document identity and a SafePointer. A click after the strip is
    // deleted or another document is loaded does nothing.
    const std::uint64_t identity = workspace.documentSession.identity();
    juce::Component::SafePointer<Strip> self(this);
    soloButton.onClick = [self, identity]
    {
        if (self == nullptr || self->workspace.documentSession.identity() != identity || self->isMaster)
            return;
        Workspace& ws = self->workspace;
        const std::string id = self->channelId;
        // Tracks solo through the song using the button's toggle state at click time; other
        // channels toggle the engine-only routing solo.
        if (findTrack(ws.documentSession.song(), id) != nullptr)
            ws.changeMix(id, MixParameter::solo, self->soloButton.getToggleState() ? 1.0 : 0.0);
        else
            ws.toggleRoutingSolo(id);
        // The change may rebuild the mixer and delete this strip, so the pointer is checked again
        // before resyncing.
        if (self != nullptr)
            self->sync();
    };

    // This reads the fader after the update above, so during a drag it shows the dragged value.
    levelLabel.setText(toJuceString(gainDecibelText(fader.getValue())), juce::dontSendNotification);

    // While the engine auditions a solo, the master strip swaps its instrument button for the solo
    // status label.
    const bool auditioning = isMaster && !workspace.engine.soloAudition().empty();
    soloStatusLabel.setVisible(auditioning);
    instrumentButton.setVisible(!auditioning);
    instrumentButton.setEnabled(track != nullptr);
    nameLabel.setText(name, juce::dontSendNotification);
    kindLabel.setText(kind, juce::dontSendNotification);
    instrumentButton.setButtonText(instrument);
    instrumentButton.setTooltip(instrument + " · Open sound settings");
    instrumentButton.setName(name + ": " + instrument);
    instrumentButton.setDescription(instrument + " · Open sound settings");
    addEffectButton.setName("Add effect to " + name);
    outputButton.setEnabled(!isMaster);
    outputButton.setTooltip("Edit this channel's output and sends in Routing");

    const bool hasInstrument = track != nullptr && track->instrument.has_value();
    const bool switchWasVisible = instrumentSwitch.isVisible();
    // The switch appears only for a track with an instrument. The layout is redone only when that
    // visibility flips.
    instrumentSwitch.setVisible(hasInstrument);
    if (hasInstrument)
    {
        const bool on = !track->instrument->bypassed;
        instrumentSwitch.setEnabled(controlsEnabled);
        instrumentSwitch.setToggleState(on, juce::dontSendNotification);
        instrumentSwitch.setButtonText(on ? "On" : "Off");
        instrumentSwitch.setName("Instrument enabled: " + toJuceString(track->instrument->name) + " on " +
                                 name);
        instrumentSwitch.setTooltip(on ? "Bypass this instrument" : "Enable this instrument");
    }
    if (switchWasVisible != hasInstrument)
        resized();

    // Only the first min(effects, insert buttons) slots are filled. Without an effect list the
    // buttons keep their previous state.
    if (const std::vector<PluginState>* effects = channelEffects(song, channelId))
        for (std::size_t i = 0; i < effects->size() && i < insertButtons.size(); ++i)
        {
            const PluginState& plugin = (*effects)[i];
            const juce::String effectName = toJuceString(plugin.name);
            juce::TextButton& button = *insertButtons[i];
            button.setButtonText(effectName);
            button.setName(effectName + " on " + name);
            const juce::String help =
                effectName + " on " + name + ". Click for Open editor, Toggle bypass, or Remove insert.";
            button.setTooltip(help);
            button.setDescription(help);
            button.setEnabled(controlsEnabled);
            ModelStateButton& toggle = *insertSwitches[i];
            const bool on = !plugin.bypassed;
            toggle.setToggleState(on, juce::dontSendNotification);
            toggle.setButtonText(on ? "On" : "Off");
            toggle.setName("Effect enabled: " + effectName + " on " + name);
            toggle.setTooltip(on ? "Bypass " + effectName : "Enable " + effectName);
            toggle.setEnabled(controlsEnabled);
        }
    // This label follows the number of insert buttons, not the song's effect list.
    emptyInsertsLabel.setVisible(insertButtons.empty());
    syncArmAndInput(song, track, name, allowed);
}

void Workspace::Mixer::Strip::syncArmAndInput(const Song& song, const Track* track, const juce::String& name,
                                              bool allowed)
{
    const bool shown = track != nullptr;
    // The arm and monitor buttons exist only for tracks. Showing or hiding them changes the
    // strip's height, so both the strip and the mixer lay out again.
    if (recordArm.isVisible() != shown || monitorButton.isVisible() != shown)
    {
        recordArm.setVisible(shown);
        monitorButton.setVisible(shown);
        resized();
        mixer.resized();
    }
    if (!shown)
        return;

    const std::uint64_t identity = workspace.documentSession.identity();
    juce::Component::SafePointer<Strip> self(this);
    const std::string id = channelId;
    // Both handlers are rebuilt on every sync with the current identity, under the same
    // stale-click guard as the solo button.
    recordArm.onClick = [self, id, identity]
    {
        if (self == nullptr || self->workspace.documentSession.identity() != identity)
            return;
        Workspace& ws = self->workspace;
        ws.attempt(
            [&]
            {
                ws.toggleTrackArm(id);
                // The toggle may rebuild the mixer, so the strip is re-checked before it shows the
                // engine's armed state.
                if (self != nullptr)
                    self->recordArm.setToggleState(ws.isTrackArmed(id), juce::dontSendNotification);
            });
    };
    monitorButton.onClick = [self, id, identity]
    {
        if (self == nullptr || self->workspace.documentSession.identity() != identity)
            return;
        Workspace& ws = self->workspace;
        ws.attempt([&] { ws.showTrackInputMenu(id, self->monitorButton); });
    };

    const bool armed = workspace.isTrackArmed(channelId);
    const bool armable = isTrackArmable(song, *track);
    recordArm.setToggleState(armed, juce::dontSendNotification);
    // An armed track stays enabled even when it is no longer armable, so it can still be disarmed.
    recordArm.setEnabled(allowed && (armed || armable));
    recordArm.setName("Record arm: " + name);
    recordArm.setDescription(armed ? "Armed for the main Record button" : "Not armed");
    // The tooltip names the first blocking reason in order: frozen, then locked, then the general
    // rule.
    if (armed || armable)
        recordArm.setTooltip("Arm this track for the main Record button. Other armed tracks remain armed.");
    else if (isTrackFrozen(song, channelId))
        recordArm.setTooltip("Unfreeze this track before recording.");
    else if (track->locked)
        recordArm.setTooltip("Unlock this track before recording.");
    else
        recordArm.setTooltip("Record on a named drum part or an editable instrument/audio track.");

    monitorButton.setButtonText(workspace.trackMonitorLabel(channelId));
    monitorButton.setName("Input and monitoring: " + name);
    monitorButton.setEnabled(allowed);
    // Track kind 1 gets the audio-interface help; every other kind gets the MIDI-input help.
    monitorButton.setTooltip(
        track->trackKind == 1
            ? "Choose an interface and physical mono/stereo channels. Auto monitors armed input; On monitors "
              "through track effects; Off keeps dry capture available."
            : "Choose a MIDI input device, incoming channel and Auto / On / Off monitoring. Hardware routes "
              "work "
              "with the Live keyboard closed.");
}

void Workspace::Mixer::SendControl::sync()
{
    // A gesture the song no longer matches is dropped before anything is read, so the value shown
    // below is the document's.
    if (snapshot.has_value() && !gestureIsValid())
        cancelGesture();
    const Song& song = workspace.documentSession.song();
    const Send* send = findTrackSend(song, ownerId, sendId);
    // A send that has disappeared leaves only a disabled slider; the label keeps its last text.
    if (send == nullptr)
    {
        slider.setEnabled(false);
        return;
    }
    const bool readLocked = sendHasReadAutomation(song, ownerId, sendId);
    if (!snapshot.has_value() && !dragging)
    {
        const SendControlState live = workspace.engine.sendState(ownerId, sendId);
        // With a read lane on this send and the engine reading it, the slider shows the live
        // automated gain instead of the stored level.
        slider.setValue(readLocked && live.read ? live.gain : send->level, juce::dontSendNotification);
    }
    slider.setEnabled(canEdit());
    slider.setTooltip(readLocked
                          ? "Read automation controls this send. Turn the lane Off or edit its points before "
                            "changing the level."
                          : "Drag to hear the send level; release to keep one Undo step. Bypassed sends "
                            "retain their level.");
    juce::String destination = "Master";
    // An empty target means the master. Otherwise a track with the id overrides a routing node's
    // name, and "Missing destination" stays when neither exists.
    if (!send->targetId.empty())
    {
        destination = "Missing destination";
        for (const RoutingNode& node : song.routingNodes)
            if (node.id == send->targetId)
            {
                destination = juce::String::fromUTF8(node.name.c_str());
                break;
            }
        if (const Track* track = findTrack(song, send->targetId))
            destination = juce::String::fromUTF8(track->name.c_str());
    }
    // A disabled sidechain pre-fader send under read automation reads "SC: Bus A · Pre · Off ·
    // Read".
    juce::String text = send->sidechain ? "SC: " : "";
    text << destination << (send->preFader ? " · Pre" : " · Post");
    if (!send->enabled)
        text << " · Off";
    if (readLocked)
        text << " · Read";
    label.setText(text, juce::dontSendNotification);
    label.setTooltip(text);
    slider.setTitle("Send to " + destination);
}

} // namespace quillvane::desktop
