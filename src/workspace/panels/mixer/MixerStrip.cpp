/*
 * One channel strip holds labels, fader, pan, mute and solo, record arm and monitor on track
 * strips, an instrument button, and one button with a bypass toggle per insert. The inserts are
 * read from the song when the strip is made and stay fixed until the Mixer recreates it. Fader and
 * pan drags run as gestures. beginGesture stores a snapshot of the channel state and an edit
 * context. preview sends values only to the engine. finishGesture commits one edit and restores
 * the engine from the document, and cancelGesture restores it without committing. Clicks edit
 * through the Workspace and re-sync behind a SafePointer, because an edit can rebuild the Mixer
 * and destroy the strip.
 */
#include "workspace/panels/mixer/Mixer.h"

#include "workspace/commands/SoundSettings.h"
#include "workspace/panels/SidePanelLayout.h"
#include "workspace/panels/mixer/MixerRules.h"

#include "document/mixer/MixerValues.h"
#include "document/model/Song.h"
#include "instruments/DisplayNames.h"
#include "shell/Appearance.h"
#include "shell/PaletteColours.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>
#include <utility>

namespace quillvane::desktop
{
namespace
{
} // namespace

Workspace::Mixer::Strip::Strip(Mixer& owner, std::string channel, int position, bool master)
    : mixer(owner)
    , workspace(owner.workspace)
    , channelId(std::move(channel))
    , index(position)
    , isMaster(master)
{
    nameLabel.setFont(juce::Font(13.0f, juce::Font::bold));
    kindLabel.setFont(juce::Font(10.0f));
    levelLabel.setJustificationType(juce::Justification::centredRight);
    for (juce::Label* label : { &nameLabel, &kindLabel, &levelLabel })
        setThemedColour(*label, juce::Label::textColourId, palette::text);
    emptyInsertsLabel.setText("Add effects with + Effect", juce::dontSendNotification);
    emptyInsertsLabel.setFont(juce::Font(11.0f));
    setThemedColour(emptyInsertsLabel, juce::Label::textColourId, palette::secondaryText);
    emptyInsertsLabel.setTooltip(
        "Click + Effect to add an insert. Click a loaded insert for its editor, bypass or removal.");
    soloStatusLabel.setComponentID("mixer.solo-status");
    soloStatusLabel.setName("Solo audition active. Temporary listening only; not saved or exported.");
    soloStatusLabel.setText("Solo audition active\nNot saved or exported", juce::dontSendNotification);
    soloStatusLabel.setFont(juce::Font(11.0f));
    setThemedColour(soloStatusLabel, juce::Label::textColourId, 12);
    addEffectButton.setComponentID("mixer.add-effect." + toJuceString(channelId));
    instrumentSwitch.setClickingTogglesState(false);

    fader.setSliderStyle(juce::Slider::LinearVertical);
    fader.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // The master fader reaches gain 2, other faders gain 1, in steps of 0.001.
    fader.setRange(0.0, isMaster ? 2.0 : 1.0, 0.001);
    pan.setSliderStyle(juce::Slider::LinearHorizontal);
    pan.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    pan.setRange(-1.0, 1.0, 0.01);
    pan.setDoubleClickReturnValue(true, 0.0);

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &nameLabel, &kindLabel, &levelLabel, &instrumentButton, &instrumentSwitch, &addEffectButton,
             &outputButton, &recordArm, &monitorButton, &fader, &pan, &muteButton, &soloButton,
             &insertsView })
        addAndMakeVisible(child);
    // The solo notice is added hidden, and resized gives it the instrument button's bounds.
    addChildComponent(soloStatusLabel);
    // Only a track strip arms and picks its input.
    const bool isTrack = !isMaster && findTrack(workspace.documentSession.song(), channelId) != nullptr;
    // Routing nodes and the master get no arm or monitor. neededHeight reads the arm's visibility,
    // so this choice also sets the strip's height.
    recordArm.setVisible(isTrack);
    monitorButton.setVisible(isTrack);
    insertsView.setViewedComponent(&insertsContent, false);
    insertsView.setScrollBarsShown(true, false);
    insertsContent.addChildComponent(emptyInsertsLabel);

    // A drag runs beginGesture at its start, preview at every value change and finishGesture at
    // its end. A value change without a drag reaches preview alone and becomes an ordinary edit
    // there.
    fader.onDragStart = [this] { beginGesture(MixParameter::gain); };
    fader.onValueChange = [this] { preview(MixParameter::gain, fader.getValue()); };
    fader.onDragEnd = [this] { finishGesture(); };
    pan.onDragStart = [this] { beginGesture(MixParameter::pan); };
    pan.onValueChange = [this] { preview(MixParameter::pan, pan.getValue()); };
    pan.onDragEnd = [this] { finishGesture(); };

    // The id is copied and a SafePointer taken because changeMix can lead to a rebuild that
    // destroys this strip; sync runs only if the strip survived.
    muteButton.onClick = [this]
    {
        const double value = muteButton.getToggleState() ? 1.0 : 0.0;
        const std::string id = channelId;
        juce::Component::SafePointer<Strip> self(this);
        workspace.changeMix(id, MixParameter::mute, value);
        if (self != nullptr)
            sync();
    };
    outputButton.onClick = [this] { workspace.setEditorPanel(7); };
    addEffectButton.onClick = [this] { workspace.chooseOwnerEffect(channelId, &addEffectButton); };
    instrumentButton.onClick = [this] { openInstrument(); };
    // Toggles the bypass of the track's instrument and bumps the track's revision. It does nothing
    // on a track without an instrument or when editing is not allowed.
    instrumentSwitch.onClick = [this]
    {
        if (!workspace.editingAllowed())
            return;
        const std::string id = channelId;
        juce::Component::SafePointer<Strip> self(this);
        workspace.edit(
            [&id](Song& song)
            {
                for (Track& track : song.tracks)
                    if (track.id == id && track.instrument.has_value())
                    {
                        track.instrument->bypassed = !track.instrument->bypassed;
                        ++track.revision;
                        return;
                    }
            });
        if (self != nullptr)
            sync();
    };

    // The song is copied here. Each insert's button captures its position, matching insertSlotIds,
    // and its toggle captures the slot id.
    const Song song = workspace.documentSession.song();
    if (const std::vector<PluginState>* effects = channelEffects(song, channelId))
        for (const PluginState& plugin : *effects)
        {
            const std::size_t insert = insertButtons.size();
            auto button = std::make_unique<juce::TextButton>(toJuceString(plugin.name));
            button->onClick = [this, insert] { showInsertMenu(insert); };
            auto toggle = std::make_unique<ModelStateButton>("On", "Enabled", "Bypassed");
            toggle->setClickingTogglesState(false);
            const std::string slotId = plugin.id;
            toggle->onClick = [this, slotId]
            {
                juce::Component::SafePointer<Strip> self(this);
                flipInsertBypass(slotId);
                if (self != nullptr)
                    sync();
            };
            insertsContent.addAndMakeVisible(*button);
            insertsContent.addAndMakeVisible(*toggle);
            insertButtons.push_back(std::move(button));
            insertSwitches.push_back(std::move(toggle));
            insertSlotIds.push_back(plugin.id);
        }
    sync();
}

Workspace::Mixer::Strip::~Strip()
{
    // A strip destroyed mid-gesture gives the engine back the document's mix instead of the last
    // previewed value.
    cancelGesture();
}

bool Workspace::Mixer::Strip::isHeld() const
{
    // The mouse button alone counts, so a press on the fader holds off rebuilds even before a drag
    // starts.
    return dragging || snapshot.has_value() || fader.isMouseButtonDown() || pan.isMouseButtonDown();
}

bool Workspace::Mixer::Strip::recordArmShown() const
{
    return recordArm.isVisible();
}

int Workspace::Mixer::Strip::neededHeight() const
{
    return stripNeededHeight(compact, recordArmShown());
}

void Workspace::Mixer::Strip::beginGesture(MixParameter p)
{
    // dragging is set before the checks. When no gesture may start, the drag's value changes skip
    // both branches of preview and change nothing.
    dragging = true;
    if (!workspace.editingAllowed())
        return;
    workspace.attempt(
        [this, p]
        {
            const Song& song = workspace.documentSession.song();
            MixerChannelState state = mixerChannelState(song, channelId);
            // Lane target 1 is pan, 0 is volume. A locked channel, any locked section, or a lane
            // reading automation for the dragged value leaves no snapshot, so the drag only moves
            // the control.
            const std::int32_t target = p == MixParameter::pan ? 1 : 0;
            if (state.locked || anySectionLocked(song) || laneReadDrives(state, target))
                return;
            snapshot = std::move(state);
            // The edit context records the document state the gesture began on; preview,
            // cancelStaleGesture and commit compare it with the session.
            context = workspace.documentSession.captureEditContext({}, false);
            parameter = p;
        });
}

void Workspace::Mixer::Strip::preview(MixParameter p, double value)
{
    if (snapshot.has_value())
    {
        // If editing became forbidden or the document moved on, the gesture is cancelled, and the
        // else branch asks for a refresh to show the document's values again.
        if (context.has_value() &&
            (!workspace.editingAllowed() || !workspace.documentSession.isCurrent(*context)))
            cancelGesture();
        if (snapshot.has_value())
        {
            const MixerChannelState& held = *snapshot;
            workspace.attempt(
                [&]
                {
                    // Only the dragged value is live; the other of gain and pan, and mute and
                    // solo, come from the snapshot. A fader drag at 0.8 with a held pan of -0.5
                    // sends gain 0.8, pan -0.5.
                    const bool isGain = p != MixParameter::pan;
                    workspace.engine.setTrackMix(channelId, isGain ? static_cast<float>(value) : held.gain,
                                                 isGain ? held.pan : static_cast<float>(value), held.mute,
                                                 held.solo);
                });
            levelLabel.setText(toJuceString(gainDecibelText(fader.getValue())), juce::dontSendNotification);
        }
        else
            mixer.requestRefresh();
        return;
    }
    if (!dragging && workspace.editingAllowed())
    {
        // A value change outside a drag (an arrow key on the focused slider) is an ordinary edit.
        const std::string id = channelId;
        juce::Component::SafePointer<Strip> self(this);
        workspace.changeMix(id, p, value);
        if (self != nullptr)
            levelLabel.setText(toJuceString(gainDecibelText(fader.getValue())), juce::dontSendNotification);
    }
}

void Workspace::Mixer::Strip::finishGesture()
{
    dragging = false;
    if (snapshot.has_value() && context.has_value())
    {
        // Snapshot and context are moved out and reset before the commit, so whatever the commit
        // triggers sees no gesture held. restoreLiveMix then sets the engine from the document,
        // whether or not the commit went through.
        const MixerChannelState held = std::move(*snapshot);
        const EditContext editContext = std::move(*context);
        const MixParameter p = parameter;
        const double value = p == MixParameter::pan ? pan.getValue() : fader.getValue();
        snapshot.reset();
        context.reset();
        workspace.attempt([&] { commit(editContext, held, p, value); });
        restoreLiveMix();
    }
    // Asked for after every drag, so a refresh held back during the drag is requested again.
    mixer.requestRefresh();
}

void Workspace::Mixer::Strip::commit(const EditContext& editContext, const MixerChannelState& state,
                                     MixParameter p, double value)
{
    DocumentSession& session = workspace.documentSession;
    // The check runs again after savePluginEditorChanges, because that call comes between the
    // first check and the copy of the song. A failed save throws out through workspace.attempt in
    // finishGesture.
    if (!workspace.editingAllowed() || !session.isCurrent(editContext))
        return;
    if (!workspace.engine.savePluginEditorChanges())
        throw std::runtime_error("Apply plug-in edits before changing the mix.");
    if (!session.isCurrent(editContext))
        return;
    Song copy = session.song();
    // The engine is updated only when applyMixValue returns true and commitEdit accepts the copy
    // for the gesture's context.
    if (applyMixValue(copy, state, p, value) && session.commitEdit(std::move(copy), editContext, {}))
        workspace.updateEngine();
}

void Workspace::Mixer::Strip::cancelGesture()
{
    // The engine is reset only when a snapshot shows that preview may have changed it; the context
    // is dropped in both cases.
    if (snapshot.has_value())
    {
        restoreLiveMix();
        snapshot.reset();
    }
    context.reset();
}

void Workspace::Mixer::Strip::cancelStaleGesture()
{
    // Rebuild calls this before checking isInteracting, so a gesture begun on an older document or
    // under revoked editing stops blocking it.
    if (context.has_value() &&
        (!workspace.editingAllowed() || !workspace.documentSession.isCurrent(*context)))
        cancelGesture();
}

void Workspace::Mixer::Strip::restoreLiveMix()
{
    try
    {
        const MixerChannelState state = mixerChannelState(workspace.documentSession.song(), channelId);
        workspace.engine.setTrackMix(channelId, state.gain, state.pan, state.mute, state.solo);
    }
    catch (...)
    {
        // The document stays the truth; the next refresh shows it.
    }
}

void Workspace::Mixer::Strip::visibilityChanged()
{
    // A strip hidden mid-drag may never get the drag's end. The gesture is therefore cancelled,
    // dragging cleared and a refresh asked for here.
    if (isShowing())
        return;
    if (!dragging && !snapshot.has_value())
        return;
    cancelGesture();
    dragging = false;
    mixer.requestRefresh();
}

// Searches the channel's current effects for the slot; an insert removed since the strip was built
// is left alone.
void Workspace::Mixer::Strip::flipInsertBypass(const std::string& slotId)
{
    if (!workspace.editingAllowed())
        return;
    const std::string id = channelId;
    workspace.edit(
        [&](Song& song)
        {
            if (std::vector<PluginState>* effects = channelEffects(song, id))
                for (PluginState& plugin : *effects)
                    if (plugin.id == slotId)
                    {
                        plugin.bypassed = !plugin.bypassed;
                        return;
                    }
        });
}

void Workspace::Mixer::Strip::showInsertMenu(std::size_t insert)
{
    if (insert >= insertSlotIds.size())
        return;
    juce::PopupMenu menu;
    menu.setLookAndFeel(&workspace.getLookAndFeel());
    menu.addItem(1, "Open editor");
    menu.addItem(2, "Toggle bypass");
    menu.addItem(3, "Remove insert");
    const std::string id = channelId;
    const std::string slotId = insertSlotIds[insert];
    // The result handler gets copies of the ids, the document identity and a SafePointer to the
    // Workspace, because the menu closes later and the strip may be gone by then.
    // applyInsertChoice is static and never touches the strip.
    const std::uint64_t identity = workspace.documentSession.identity();
    juce::Component::SafePointer<Workspace> owner(&workspace);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(insertButtons[insert].get()),
                       [owner, id, slotId, identity](int result)
                       { applyInsertChoice(owner, id, slotId, identity, result); });
}

void Workspace::Mixer::Strip::applyInsertChoice(juce::Component::SafePointer<Workspace> owner,
                                                const std::string& id, const std::string& slotId,
                                                std::uint64_t identity, int result)
{
    // A dismissed menu gives result 0, which returns here along with any other value outside 1 to
    // 3.
    if (owner == nullptr || result < 1 || result > 3)
        return;
    Workspace& ws = *owner;
    if (!ws.editingAllowed() || ws.documentSession.identity() != identity)
        return;
    const std::vector<PluginState>* effects = channelEffects(ws.documentSession.song(), id);
    // The slot is checked here and found again inside the edit, since the insert may be gone by
    // the time the menu answers.
    if (effects == nullptr ||
        std::none_of(effects->begin(), effects->end(), [&](const PluginState& e) { return e.id == slotId; }))
        return;
    if (result == 1)
    {
        ws.attempt([&] { ws.showOwnerPlugin(id, slotId); });
        return;
    }
    ws.edit(
        [&](Song& song)
        {
            std::vector<PluginState>* list = channelEffects(song, id);
            if (list == nullptr)
                return;
            const auto it = std::find_if(list->begin(), list->end(),
                                         [&](const PluginState& e) { return e.id == slotId; });
            if (it == list->end())
                return;
            // Item 2 flips bypass and item 3 removes the insert; item 1 returned above.
            if (result == 2)
                it->bypassed = !it->bypassed;
            else
                list->erase(it);
        });
}

void Workspace::Mixer::Strip::openInstrument()
{
    if (!workspace.editingAllowed() || isMaster)
        return;
    workspace.attempt(
        [this]
        {
            const Song& song = workspace.documentSession.song();
            int found = -1;
            for (std::size_t i = 0; i < song.tracks.size(); ++i)
                if (song.tracks[i].id == channelId)
                    found = static_cast<int>(i);
            if (found < 0)
                return;
            Workspace& ws = workspace; // the selection may rebuild this strip
            // The chooser opens at the button while the strip still stands, else at the mouse.
            const juce::Component::SafePointer<juce::Component> opener(&instrumentButton);
            // After this call only ws, selected and opener are used, never the strip's own
            // members.
            ws.selectTrack(found);
            const Track* selected = ws.selectedTrack();
            // A drum part opens the sound of its pad; a track with an instrument, its editor.
            if (selected != nullptr && !selected->sharedKitOwnerID.empty())
            {
                showSoundSettings(ws, selected->padNote, opener.getComponent());
                return;
            }
            if (selected != nullptr && selected->instrument.has_value())
            {
                ws.showSelectedTrackPlugin(selected->instrument->id);
                return;
            }
            ws.setEditorPanel(selected != nullptr && selected->trackKind == 1 ? 4 : 2);
        });
}

void Workspace::Mixer::Strip::setCompact(bool isCompact)
{
    // Returns early when unchanged, sparing a relayout. Compact puts the fader horizontal and
    // hides the kind label.
    if (compact == isCompact)
        return;
    compact = isCompact;
    fader.setSliderStyle(compact ? juce::Slider::LinearHorizontal : juce::Slider::LinearVertical);
    kindLabel.setVisible(!compact);
    resized();
}

void Workspace::Mixer::Strip::resized()
{
    const int w = getWidth();
    const int b = std::max(0, w - 16);
    nameLabel.setBounds(8, 6, b, 23);
    // Compact stacks fader and level on one row, pan with mute and solo on the next, then a
    // horizontal meter 11 pixels tall. The full layout has a vertical fader at the left and a
    // vertical meter 15 wide at the right.
    if (compact)
    {
        fader.setBounds(8, 30, std::max(0, b - 62), 23);
        levelLabel.setBounds(w - 68, 30, 60, 23);
        pan.setBounds(8, 58, std::max(0, b - 78), 23);
        muteButton.setBounds(w - 82, 57, 36, 25);
        soloButton.setBounds(w - 46, 57, 38, 25);
        meterArea = { 8, 89, b, 11 };
        recordArm.setBounds(8, 108, 28, 24);
        monitorButton.setBounds(40, 108, std::max(0, b - 32), 24);
    }
    else
    {
        kindLabel.setBounds(8, 30, b, 18);
        fader.setBounds(8, 54, 44, 116);
        levelLabel.setBounds(54, 53, std::max(0, b - 46), 23);
        pan.setBounds(54, 83, std::max(0, b - 72), 25);
        // Mute and solo split the width right of the fader in halves: a 168-wide strip has b 152,
        // so each is 40 wide.
        const int t = std::max(0, b - 72) / 2;
        muteButton.setBounds(54, 114, t, 26);
        soloButton.setBounds(54 + t, 114, t, 26);
        meterArea = { w - 27, 84, 15, 84 };
        recordArm.setBounds(8, 184, 28, 24);
        monitorButton.setBounds(40, 184, std::max(0, b - 32), 24);
    }
    // h is where the lower section starts, 104 compact and 180 full, and a adds 30 when the arm
    // row shows. A full strip without arm puts the instrument at 186, the inserts title at 233 and
    // the inserts view at 253.
    const int h = compact ? 104 : 180;
    const bool arm = recordArm.isVisible();
    const int a = arm ? 36 : 6;
    const juce::Rectangle<int> instrumentArea(8, h + a,
                                              instrumentSwitch.isVisible() ? std::max(0, b - 36) : b, 40);
    instrumentButton.setBounds(instrumentArea);
    soloStatusLabel.setBounds(instrumentArea);
    instrumentSwitch.setBounds(w - 40, h + a, 32, 40);
    insertsHeaderArea = { 12, h + (arm ? 83 : 53), std::max(0, w - 24), 18 };
    const int y = h + (arm ? 103 : 73);
    // The view leaves 73 pixels below it for the add-effect and output buttons and never drops
    // under 40. A 366-tall full strip without arm gives 366 - 253 - 73 = 40.
    insertsView.setBounds(8, y, b, std::max(40, getHeight() - y - 73));
    layOutInserts();
    addEffectButton.setBounds(8, insertsView.getBottom() + 5, b, 27);
    outputButton.setBounds(8, addEffectButton.getBottom() + 6, b, 27);
}

void Workspace::Mixer::Strip::layOutInserts()
{
    // The content width leaves out the vertical scroll bar. Rows are 42 apart and 40 tall, with
    // the button at the left and a 32-wide toggle at the right. The content is at least 40 tall so
    // the empty-inserts label always fits.
    const int k = std::max(0, insertsView.getWidth() - insertsView.getScrollBarThickness());
    insertsContent.setSize(k, std::max(40, 42 * static_cast<int>(insertButtons.size())));
    for (std::size_t i = 0; i < insertButtons.size(); ++i)
    {
        const int top = 42 * static_cast<int>(i);
        insertButtons[i]->setBounds(0, top, std::max(0, k - 36), 40);
        insertSwitches[i]->setBounds(std::max(0, k - 32), top, 32, 40);
    }
    emptyInsertsLabel.setBounds(4, 0, std::max(0, k - 8), 40);
}

void Workspace::Mixer::Strip::paint(juce::Graphics& g)
{
    const juce::Rectangle<float> body(0.5f, 0.5f, std::max(0.0f, static_cast<float>(getWidth()) - 1.0f),
                                      std::max(0.0f, static_cast<float>(getHeight()) - 1.0f));
    g.setColour(opaquePaletteColour(isMaster ? palette::raisedSurface : palette::panel));
    g.fillRoundedRectangle(body, 7.0f);
    // Focus on the strip or any child gives a 2-pixel border.
    const bool focused = hasKeyboardFocus(true);
    g.setColour(opaquePaletteColour(focused ? 11 : (isIncreasedContrast() ? 4 : 20)));
    g.drawRoundedRectangle(body, 7.0f, focused ? 2.0f : 1.0f);

    g.setColour(opaquePaletteColour(palette::windowBackground));
    g.fillRoundedRectangle(insertsView.getBounds().toFloat(), 4.0f);

    g.setColour(isMaster ? opaquePaletteColour(8) : juce::Colour(stripBarColour(index)));
    g.fillRect(
        juce::Rectangle<float>(4.0f, 0.5f, std::max(0.0f, static_cast<float>(getWidth()) - 8.0f), 3.0f));

    drawPanelText(g, "INSERTS | " + juce::String(static_cast<int>(insertButtons.size())) + " / 8",
                  insertsHeaderArea, 10.0f);

    // The master reads the engine's output peaks; other strips read their channel's meter.
    float peaks[2] = { 0.0f, 0.0f };
    if (isMaster)
    {
        const auto [left, right] = workspace.engine.outputPeaks();
        peaks[0] = left;
        peaks[1] = right;
    }
    else
    {
        const TrackMeter meter = workspace.engine.trackMeter(channelId);
        peaks[0] = meter.outputLeft;
        peaks[1] = meter.outputRight;
    }
    const juce::Colour dark = opaquePaletteColour(isIncreasedContrast() ? 4 : 20).withAlpha(0.65f);
    for (int c = 0; c < 2; ++c)
    {
        // Compact bars run left to right, 4 pixels tall, the second 7 pixels below the first. Full
        // bars rise from the meter's bottom in 6-pixel columns 9 apart. In an 84-tall meter at y
        // 84, a segment at offset 10, length 4.25, spans y 153.75 to 158.
        const int length = compact ? meterArea.getWidth() : meterArea.getHeight();
        for (const MeterSegment& segment : meterSegments(peaks[c], length))
        {
            juce::Rectangle<float> box;
            if (compact)
                box = { static_cast<float>(meterArea.getX()) + segment.offset,
                        static_cast<float>(meterArea.getY() + 7 * c), segment.length, 4.0f };
            else
                box = { static_cast<float>(meterArea.getX() + 9 * c),
                        static_cast<float>(meterArea.getBottom()) - segment.offset - segment.length, 6.0f,
                        segment.length };
            g.setColour(segment.lit ? opaquePaletteColour(segment.role) : dark);
            g.fillRoundedRectangle(box, 1.0f);
        }
    }
}

} // namespace quillvane::desktop
