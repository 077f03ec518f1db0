/*
 * Builds and runs one track's header in the track list: its name, mute, solo, automation, record
 * arm, monitoring and take controls, and its volume and pan faders. sync reads the track at an
 * index, captures a fresh edit context and updates every control from the song, from the mixer
 * state and, for automated controls, from the engine. A fader drag goes through `drag`:
 * beginMixPreview starts it, previewMix sends uncommitted values to the engine, and
 * finishMixPreview commits and then resets the engine to the stored mix. A drag that sync, a stale
 * document or the row's destruction cuts short also puts the engine back. Presses on the row's
 * bottom edge resize the shared row height through the Workspace, and the free functions here
 * decide whether a track may be armed.
 */
#include "workspace/timeline/TrackRow.h"

#include "workspace/panels/SidePanelLayout.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/timeline/TrackHeaderRules.h"

#include "document/mixer/MixerValues.h"
#include "document/model/Song.h"
#include "engine/ArrangementEngine.h"
#include "instruments/DisplayNames.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/TextEntry.h"
#include "shell/ThemeProperties.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <tuple>

namespace quillvane::desktop
{
namespace
{

// The eight track colours; a track takes entry (index mod 8).
constexpr juce::uint32 trackColours[] = { 0xFFD8A164, 0xFFD57F72, 0xFFB6A16B, 0xFFB390D5,
                                          0xFF6F91D5, 0xFF72BAA9, 0xFFD382A0, 0xFF83B5C4 };

// Returns nullptr for a negative or too-large index, so callers can use a stale index without
// checking it first.
const Track* trackAt(const Song& song, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < song.tracks.size()
               ? &song.tracks[static_cast<std::size_t>(index)]
               : nullptr;
}

// Whether a Read lane with points drives the control (0 volume, 1 pan) of the channel.
bool followsAutomation(const MixerChannelState& channel, int target)
{
    // A Read lane without points does not count, so an empty Read lane leaves the slider
    // adjustable.
    return std::any_of(channel.lanes.begin(), channel.lanes.end(),
                       [&](const MixerLaneState& lane)
                       { return lane.target == target && lane.readMode == 0 && lane.hasPoints; });
}

} // namespace

bool isTrackFrozen(const Song& song, const std::string& trackId)
{
    // A track counts as frozen if it is either side of a freeze link: the source track or the
    // audio track made from it.
    return std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(),
                       [&](const auto& link)
                       { return link.sourceTrackId == trackId || link.audioTrackId == trackId; });
}

bool isTrackArmable(const Song& song, const Track& track)
{
    // Locked, frozen, kit-mix-routed and auxiliary-owned tracks cannot be armed, nor can a track
    // of kind 0 on a shared kit.
    return !track.locked && !isTrackFrozen(song, track.id) && !track.kitMixRouted && !track.auxiliaryOwner &&
           !(track.trackKind == 0 && track.sharedKit);
}

TrackArmState trackArmState(const Song& song, const Track& track, bool armed, bool editingAllowed)
{
    const bool armable = isTrackArmable(song, track);
    TrackArmState state;
    // An armed track keeps its button enabled even when it is no longer armable, so it can still
    // be disarmed; with editing disallowed the button is always off.
    state.enabled = editingAllowed && (armed || armable);
    // The tooltip checks are ordered: a track that is both frozen and locked is told to unfreeze
    // first.
    if (armed || armable)
        state.tooltip =
            "Arm this track for the main Record button. Other armed tracks stay armed; arming alone "
            "does not record.";
    else if (isTrackFrozen(song, track.id))
        state.tooltip = "Unfreeze this track before recording.";
    else if (track.locked)
        state.tooltip = "Unlock this track before recording.";
    else
        state.tooltip = "Record on a named drum part or an editable instrument/audio track.";
    return state;
}

Workspace::TrackRow::TrackRow(Workspace& workspace)
    : owner(workspace)
{
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &nameButton, &muteButton, &soloButton, &automationButton, &recordArmButton, &monitorButton,
             &volumeSlider, &panSlider, &takesButton })
        addAndMakeVisible(child);

    nameButton.getProperties().set(theme::flat, true);
    nameButton.getProperties().set(theme::leftAligned, true);
    muteButton.getProperties().set(theme::onRole, 12);
    recordArmButton.getProperties().set(theme::recordArmIndicator, true);
    // Marks this row as a track header, so focusInTrackHeader sees focus inside it as focus on the
    // track.
    getProperties().set(trackHeaderProperty, true);
    setWantsKeyboardFocus(true);
    // Mouse events on the name also reach this row, so a right-click on the name selects the track
    // and opens the track menu. Its events never start a height drag, because onBottomEdge
    // requires the row itself.
    nameButton.addMouseListener(this, false);
    for (juce::Button* button : std::initializer_list<juce::Button*> {
             &muteButton, &soloButton, &automationButton, &monitorButton, &takesButton })
        button->setWantsKeyboardFocus(false);
    // The takes button's lit state comes from the timeline's expanded set in sync, not from
    // clicks.
    takesButton.setClickingTogglesState(false);

    recordArmButton.setName("Record arm");
    monitorButton.setName("Track input and monitoring");
    volumeSlider.setTooltip("Track volume");
    panSlider.setTooltip("Track pan");
    muteButton.setTooltip("Mute track");
    soloButton.setTooltip("Solo track");
    automationButton.setTooltip(
        "Show or hide automation on this track. Click the lane heading for its editor.");

    // Volume runs 0 to 1 in steps of 0.001; pan runs -1 to 1 in steps of 0.01, so pan values snap
    // to hundredths.
    for (auto [slider, title, low, high, step] :
         { std::tuple { &volumeSlider, "Track volume", 0.0, 1.0, 0.001 },
           std::tuple { &panSlider, "Track pan", -1.0, 1.0, 0.01 } })
    {
        slider->setSliderStyle(juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider->setRange(low, high, step);
        slider->setName(title);
        slider->setTitle(title);
    }
    volumeSlider.onDragStart = [this] { beginMixPreview(0); };
    panSlider.onDragStart = [this] { beginMixPreview(1); };
    // The value also changes without a drag, for example from the keyboard; previewMix ignores
    // those because no drag is active. sync sets values without notification, so it never triggers
    // a preview.
    volumeSlider.onValueChange = [this] { previewMix(); };
    panSlider.onValueChange = [this] { previewMix(); };
    volumeSlider.onDragEnd = [this] { finishMixPreview(); };
    panSlider.onDragEnd = [this] { finishMixPreview(); };

    // The track's current position is looked up by its id rather than by the stored index, and
    // nothing happens if the track has gone.
    nameButton.onClick = [this]
    {
        if (!contextCurrent())
            return;
        const Song& song = owner.documentSession.song();
        const auto found = std::find_if(song.tracks.begin(), song.tracks.end(),
                                        [&](const Track& track) { return track.id == id; });
        if (found == song.tracks.end())
            return;
        owner.selectTrack(static_cast<int>(found - song.tracks.begin()));
        owner.editTargetIsTimeline = true;
        if (isShowing())
            grabKeyboardFocus();
    };
    // Sends 1 to mute an unmuted track and 0 to unmute it; a track missing from the song is
    // ignored.
    muteButton.onClick = [this]
    {
        if (const Track* track = owner.documentSession.song().findTrack(id))
            owner.changeMix(id, MixParameter::mute, track->mute ? 0.0 : 1.0);
    };
    soloButton.onClick = [this]
    {
        if (const Track* track = owner.documentSession.song().findTrack(id))
            owner.changeMix(id, MixParameter::solo, track->solo ? 0.0 : 1.0);
    };
    automationButton.onClick = [this] { owner.timeline->toggleAutomation(index); };
    takesButton.onClick = [this]
    {
        if (gestureContext.has_value())
            owner.timeline->toggleTakesCollapsed(id, *gestureContext);
    };
    recordArmButton.onClick = [this]
    {
        // Requires only that the document identity captured at the last sync still matches.
        if (gestureContext.has_value() && owner.documentSession.identity() == gestureContext->identity)
            owner.attempt([this] { owner.toggleTrackArm(id); });
    };
    monitorButton.onClick = [this]
    {
        if (gestureContext.has_value() && owner.documentSession.identity() == gestureContext->identity)
            owner.attempt([this] { owner.showTrackInputMenu(id, monitorButton); });
    };
}

Workspace::TrackRow::~TrackRow()
{
    // A drag cut short by the row going puts the document's mix back, unless the whole
    // Workspace is going with it.
    if (drag.cancel() && !owner.closing)
        restoreEngineMix();
}

bool Workspace::TrackRow::contextCurrent() const
{
    return gestureContext.has_value() && owner.documentSession.isCurrent(*gestureContext);
}

void Workspace::TrackRow::sync(int trackIndex)
{
    const Song& song = owner.documentSession.song();
    const Track* track = trackAt(song, trackIndex);
    if (track == nullptr)
        return;
    // A drag of another track, or one the document moved on from, is over: its commit would be
    // refused anyway, and the engine goes back to the stored mix now.
    if (track->id != id || drag.stale(owner.documentSession))
        cancelMixPreview();
    // Recaptured on every sync; the clicks and gestures above check against this context.
    gestureContext = owner.documentSession.captureEditContext({}, false);
    index = trackIndex;
    id = track->id;
    const bool editing = owner.editingAllowed();
    const juce::String name = toJuceString(track->name);

    nameButton.setButtonText(name);
    nameButton.setTooltip(name + " | " + toJuceString(describeTrackContent(song, *track)) +
                          " - right-click to add, import, rename, or delete a track");

    // The takes button shows only when the track has take lanes; resized, called at the end of
    // sync, moves the name right to make room for it.
    const bool hasTakes = owner.timeline != nullptr && owner.timeline->hasTakeLanes(id);
    const bool expanded = owner.timeline != nullptr && owner.timeline->expandedTakeTracks.contains(id);
    takesButton.setVisible(hasTakes);
    takesButton.setToggleState(expanded, juce::dontSendNotification);
    takesButton.setButtonText(expanded ? "-" : "+");
    takesButton.setName((expanded ? "Collapse takes: " : "Expand takes: ") + name);
    takesButton.setTooltip(
        "Show recorded takes beneath their original track. Audition or use each retained pass.");

    const bool armed = owner.isTrackArmed(id);
    const TrackArmState arm = trackArmState(song, *track, armed, editing);
    recordArmButton.setToggleState(armed, juce::dontSendNotification);
    recordArmButton.setEnabled(arm.enabled);
    recordArmButton.setName("Record arm: " + name);
    recordArmButton.setDescription(armed ? "Armed for the main Record button" : "Not armed");
    recordArmButton.setTooltip(toJuceString(arm.tooltip));

    monitorButton.setButtonText(owner.trackMonitorLabel(id));
    monitorButton.setName("Input and monitoring: " + name);
    monitorButton.setEnabled(editing);
    monitorButton.setTooltip(
        track->trackKind == 1 ? "Choose an interface and physical input channels. Auto monitors when armed; "
                                "On monitors through "
                                "track effects; Off still allows dry recording."
                              : juce::String::fromUTF8(
                                    "Choose Auto, On or Off, a MIDI device and All or 1\xe2\x80\x93"
                                    "16 incoming channels. Hardware MIDI works with the Live keyboard window "
                                    "closed."));

    muteButton.setToggleState(track->mute, juce::dontSendNotification);
    soloButton.setToggleState(track->solo, juce::dontSendNotification);

    // If the mixer state cannot be built, the track's own gain, pan and lock are used. That
    // fallback has no lanes, so neither fader counts as automated.
    MixerChannelState channel;
    try
    {
        channel = mixerChannelState(song, id);
    }
    catch (const std::exception&)
    {
        channel.gain = track->gain;
        channel.pan = track->pan;
        channel.locked = track->locked;
    }
    muteButton.setEnabled(!channel.locked);
    soloButton.setEnabled(!channel.locked);
    const bool volumeAutomated = followsAutomation(channel, 0);
    const bool panAutomated = followsAutomation(channel, 1);
    volumeSlider.setEnabled(!channel.locked && !volumeAutomated);
    panSlider.setEnabled(!channel.locked && !panAutomated);
    volumeSlider.setTooltip(volumeAutomated
                                ? "Volume follows Read automation. Turn the lane off to adjust it manually."
                                : "Track volume");
    panSlider.setTooltip(
        panAutomated ? "Pan follows Read automation. Turn the lane off to adjust it manually." : "Track pan");
    // A fader under an active drag keeps the user's value. Otherwise an automated control shows
    // the engine's current value when the engine knows the track, and the stored value when it
    // does not.
    if (!drag.active())
    {
        double gain = track->gain;
        double pan = track->pan;
        if (volumeAutomated || panAutomated)
        {
            const TrackMixState engineMix = owner.engine.trackMixState(id);
            if (engineMix.present)
            {
                if (volumeAutomated)
                    gain = engineMix.gain;
                if (panAutomated)
                    pan = engineMix.pan;
            }
        }
        volumeSlider.setValue(gain, juce::dontSendNotification);
        panSlider.setValue(pan, juce::dontSendNotification);
    }

    // The name button takes the row's background, selection included, with text colour adjusted to
    // stay legible on it.
    const juce::Colour background =
        opaquePaletteColour(owner.selectedTrackIndex == index ? palette::selection : palette::panel);
    nameButton.setColour(juce::TextButton::buttonColourId, background);
    nameButton.setColour(juce::TextButton::textColourOffId,
                         legibleTextColour(opaquePaletteColour(palette::secondaryText), background));
    resized();
    repaint();
}

bool Workspace::TrackRow::hasDraft() const
{
    return drag.active() || isTextEntryActive(*this);
}

// Control 1 is pan; any other value means volume.
juce::Slider& Workspace::TrackRow::sliderOf(int control) noexcept
{
    return control == 1 ? panSlider : volumeSlider;
}

void Workspace::TrackRow::beginMixPreview(int control)
{
    if (!owner.editingAllowed())
        return;
    owner.attempt(
        [&]
        {
            // mixPreviewControl records which fader started the drag, so previewMix and
            // finishMixPreview read that same fader.
            drag.begin(owner.documentSession, id, control == 1 ? MixParameter::pan : MixParameter::gain);
            mixPreviewControl = control;
        });
}

void Workspace::TrackRow::previewMix()
{
    if (!drag.active())
        return;
    // No mix back from the preview means the engine returns to the stored mix instead of keeping
    // the last preview.
    const auto mix =
        drag.preview(owner.documentSession, sliderOf(mixPreviewControl).getValue(), owner.editingAllowed());
    if (mix.has_value())
        owner.engine.setTrackMix(id, mix->gain, mix->pan, mix->mute, mix->solo);
    else
        restoreEngineMix();
}

void Workspace::TrackRow::finishMixPreview()
{
    if (!drag.active())
        return;
    // The track went while the mouse held its fader: nothing is left to commit to or complain
    // about, and the row is about to go too.
    if (owner.documentSession.song().findTrack(id) == nullptr)
    {
        drag.cancel();
        owner.refresh();
        return;
    }
    const double value = sliderOf(mixPreviewControl).getValue();
    // The engine is updated only if the commit is accepted.
    owner.attempt(
        [&]
        {
            if (drag.finish(owner.documentSession, value))
                owner.updateEngine();
        });
    // Runs whether or not the commit succeeded, so the engine ends on the stored mix: the new
    // values if they were committed, the old ones if not.
    restoreEngineMix();
    owner.refresh();
}

void Workspace::TrackRow::cancelMixPreview()
{
    if (drag.cancel())
        restoreEngineMix();
}

void Workspace::TrackRow::restoreEngineMix()
{
    try
    {
        // committedMix throws when the track is missing from the song; the catch below covers
        // that.
        const EngineMix mix = committedMix(owner.documentSession.song(), id);
        owner.engine.setTrackMix(id, mix.gain, mix.pan, mix.mute, mix.solo);
    }
    catch (const std::exception&)
    {
        // The track is gone; the engine drops it with the next song it is given.
    }
}

void Workspace::TrackRow::paint(juce::Graphics& g)
{
    const Track* track = trackAt(owner.documentSession.song(), index);
    if (track == nullptr)
        return;
    const bool selected = owner.selectedTrackIndex == index;
    const juce::Colour background = opaquePaletteColour(selected ? palette::selection : palette::panel);
    g.fillAll(background);
    // The colour stripe is 3 pixels wide and dimmed to 45% opacity while the track is muted.
    g.setColour(juce::Colour(trackColours[static_cast<std::size_t>(index % 8)])
                    .withAlpha(track->mute ? 0.45f : 1.0f));
    g.fillRect(0, 1, 3, std::max(getHeight() - 2, 0));
    if (selected)
    {
        g.setColour(opaquePaletteColour(palette::focus).withAlpha(0.55f));
        g.drawRect(3, 0, std::max(getWidth() - 3, 0), getHeight(), 1);
    }
    g.setFont(juce::Font(9.0f, juce::Font::bold));
    g.setColour(legibleTextColour(opaquePaletteColour(palette::secondaryText), background).withAlpha(0.8f));
    // Each caption is drawn in the 22 pixels to the left of its fader, on the faders' row at y 24.
    for (const auto& [slider, caption] :
         { std::pair { &volumeSlider, "VOL" }, std::pair { &panSlider, "PAN" } })
        g.drawText(caption, slider->getX() - 22, 24, 22, 16, juce::Justification::centredLeft, false);
    g.setColour(opaquePaletteColour(isIncreasedContrast() ? palette::outline : palette::subtleLine));
    g.fillRect(0, getHeight() - 1, getWidth(), 1);
}

void Workspace::TrackRow::resized()
{
    const int w = getWidth();
    // h is the pixel width shared by the two faders. At width 220, h is 77: volume gets x 30,
    // width 53; pan gets x 107, width 53; monitoring sits at x 166, width 50. Arm, mute, solo and
    // automation sit at 138, 158, 178 and 198. The name starts at 26 when the takes button is
    // shown and is 108 wide.
    const int h = (w - 66) / 2;
    takesButton.setBounds(8, 4, 16, 16);
    automationButton.setBounds(w - 22, 4, 18, 16);
    soloButton.setBounds(w - 42, 4, 18, 16);
    muteButton.setBounds(w - 62, 4, 18, 16);
    recordArmButton.setBounds(w - 82, 4, 18, 16);
    const int nameX = takesButton.isVisible() ? 26 : 6;
    nameButton.setBounds(nameX, 3, std::max(w - 84 - nameX - 2, 20), 18);
    monitorButton.setBounds(w - 54, 24, 50, 16);
    // At h of 40 or less (width 146 or less), volume is fixed at 16 pixels wide; pan and name have
    // floors of 16 and 20.
    volumeSlider.setBounds(30, 24, h <= 40 ? 16 : h - 24, 16);
    panSlider.setBounds(h + 30, 24, std::max(w - h - 90, 16), 16);
}

bool Workspace::TrackRow::keyPressed(const juce::KeyPress& key)
{
    return owner.keyPressed(key);
}

bool Workspace::TrackRow::onBottomEdge(const juce::MouseEvent& event) const
{
    // The resize band is the lowest 5 pixels, and only for events on the row itself, not on its
    // children.
    return event.eventComponent == this && event.y >= getHeight() - 5;
}

void Workspace::TrackRow::mouseMove(const juce::MouseEvent& event)
{
    // The resize cursor appears only while editing is allowed.
    setMouseCursor(owner.editingAllowed() && onBottomEdge(event) ? juce::MouseCursor::UpDownResizeCursor
                                                                 : juce::MouseCursor::NormalCursor);
}

void Workspace::TrackRow::mouseExit(const juce::MouseEvent&)
{
    // During a height drag the resize cursor stays on even after the pointer leaves the row.
    if (!heightDragging)
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

void Workspace::TrackRow::mouseDown(const juce::MouseEvent& event)
{
    if (!owner.editingAllowed() || !contextCurrent())
        return;
    const bool right = event.mods.isRightButtonDown();
    // A left press on the bottom edge starts a height drag instead of selecting the track. The
    // list knows rows by the component that holds this one, hence the parent, and screen
    // coordinates are used because the row itself grows and moves during the drag.
    if (!right && onBottomEdge(event))
    {
        heightDragging = true;
        owner.beginTrackHeightDrag(owner.trackList.getRowNumberOfComponent(getParentComponent()),
                                   event.getScreenY());
        return;
    }
    // Any other press selects the track; a right press also opens the track menu.
    owner.selectTrack(index);
    if (right)
        owner.showTrackMenu();
}

void Workspace::TrackRow::mouseDrag(const juce::MouseEvent& event)
{
    if (heightDragging)
        owner.dragTrackHeight(event.getScreenY());
}

void Workspace::TrackRow::mouseUp(const juce::MouseEvent&)
{
    // Every release ends a height drag, whether or not one was running.
    heightDragging = false;
    owner.trackResizing = false;
}

void Workspace::TrackRow::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (!owner.editingAllowed() || !onBottomEdge(event))
        return;
    // A double-click on the bottom edge resets the height. A drag with start height 48, start y 0
    // and divisor 1, evaluated at pointer 0, has zero travel, so the height becomes 48 clamped
    // into the allowed range. trackResizing is set only for that single call.
    heightDragging = false;
    owner.trackResizing = true;
    owner.trackHeightDrag = { 48, 0, 1 };
    owner.dragTrackHeight(0);
    owner.trackResizing = false;
}

} // namespace quillvane::desktop
