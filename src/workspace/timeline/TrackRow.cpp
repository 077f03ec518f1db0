#include "workspace/timeline/TrackRow.h"

#include "workspace/timeline/Timeline.h"

#include "document/model/Song.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/TextEntry.h"
#include "shell/ThemeProperties.h"

#include <exception>
#include <initializer_list>
#include <tuple>

namespace quillvane::desktop
{

Workspace::TrackRow::TrackRow(Workspace& workspace)
    : owner(workspace)
{
    nameButton.getProperties().set(theme::leftAligned, true);
    nameButton.getProperties().set(theme::flat, true);
    muteButton.setTooltip("Mute track");
    soloButton.setTooltip("Solo track");
    automationButton.setTooltip(
        "Show or hide automation on this track. Click the lane heading for its editor.");
    armButton.setTooltip("Record arm");
    armButton.setTitle("Record arm");
    armButton.getProperties().set(theme::recordArmIndicator, true);
    inputButton.setTooltip("Track input and monitoring");

    for (auto [slider, title, low, high] : { std::tuple { &volumeSlider, "Track volume", 0.0, 2.0 },
                                             std::tuple { &panSlider, "Track pan", -1.0, 1.0 } })
    {
        slider->setSliderStyle(juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider->setRange(low, high);
        slider->setName(title);
        slider->setTitle(title);
        slider->setTooltip(title);
    }
    volumeSlider.setDoubleClickReturnValue(true, 1.0);
    panSlider.setDoubleClickReturnValue(true, 0.0);
    volumeSlider.onDragStart = [this] { beginMixPreview(0); };
    panSlider.onDragStart = [this] { beginMixPreview(1); };
    volumeSlider.onValueChange = [this] { previewMix(); };
    panSlider.onValueChange = [this] { previewMix(); };
    volumeSlider.onDragEnd = [this] { finishMixPreview(); };
    panSlider.onDragEnd = [this] { finishMixPreview(); };

    nameButton.onClick = [this]
    {
        owner.selectTrack(index);
        owner.editTargetIsTimeline = true;
        if (isShowing())
            grabKeyboardFocus();
    };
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
        if (syncedContext.has_value())
            owner.timeline->toggleTakesCollapsed(id, *syncedContext);
    };
    armButton.onClick = [this]
    {
        if (owner.documentSession.identity() == syncedIdentity)
            owner.attempt([this] { owner.toggleTrackArm(id); });
    };
    inputButton.onClick = [this]
    {
        if (owner.documentSession.identity() == syncedIdentity)
            owner.showTrackInputMenu(id, inputButton);
    };

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &nameButton, &muteButton, &soloButton, &automationButton, &armButton, &volumeSlider, &panSlider,
             &inputButton, &takesButton })
        addAndMakeVisible(child);
    setWantsKeyboardFocus(true);
}

Workspace::TrackRow::~TrackRow()
{
    // A drag cut short by the row going puts the document's mix back, unless the whole
    // Workspace is going with it.
    if (drag.cancel() && !owner.closing)
        restoreEngineMix();
}

void Workspace::TrackRow::sync(int trackIndex, const Track& track)
{
    if (track.id != id)
        cancelMixPreview();
    id = track.id;
    index = trackIndex;
    trackColour = juce::Colour(static_cast<juce::uint32>(0xff000000u | (track.color & 0xffffffu)));
    syncedContext = owner.documentSession.captureEditContext({}, false);
    syncedIdentity = owner.documentSession.identity();

    const juce::String name = juce::String::fromUTF8(track.name.c_str());
    nameButton.setButtonText(name);
    nameButton.setTooltip(name);
    muteButton.setToggleState(track.mute, juce::dontSendNotification);
    soloButton.setToggleState(track.solo, juce::dontSendNotification);
    // The document's values, except on the slider being dragged, which shows the user's hand.
    if (!(drag.active() && mixPreviewControl == 0))
        volumeSlider.setValue(track.gain, juce::dontSendNotification);
    if (!(drag.active() && mixPreviewControl == 1))
        panSlider.setValue(track.pan, juce::dontSendNotification);
    repaint();
}

bool Workspace::TrackRow::hasDraft() const
{
    return drag.active() || isTextEntryActive(*this);
}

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
            drag.begin(owner.documentSession, id, control == 1 ? MixParameter::pan : MixParameter::gain);
            mixPreviewControl = control;
        });
}

void Workspace::TrackRow::previewMix()
{
    if (!drag.active())
        return;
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
    owner.attempt(
        [&]
        {
            if (drag.finish(owner.documentSession, value))
                owner.updateEngine();
        });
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
    g.fillAll(
        opaquePaletteColour(owner.selectedTrackIndex == index ? palette::selection : palette::raisedSurface));
    g.setColour(trackColour);
    g.fillRect(0, 0, 4, getHeight());
    g.setColour(opaquePaletteColour(palette::subtleLine));
    g.fillRect(0, getHeight() - 1, getWidth(), 1);
}

void Workspace::TrackRow::resized()
{
    auto area = getLocalBounds().withTrimmedLeft(8).reduced(4, 3);
    auto top = area.removeFromTop(20);
    armButton.setBounds(top.removeFromLeft(22));
    top.removeFromLeft(4);
    for (auto* button : { &automationButton, &soloButton, &muteButton })
    {
        button->setBounds(top.removeFromRight(22));
        top.removeFromRight(2);
    }
    nameButton.setBounds(top);

    area.removeFromTop(3);
    auto middle = area.removeFromTop(18);
    panSlider.setBounds(middle.removeFromRight(juce::jmax(40, middle.getWidth() / 3)));
    middle.removeFromRight(6);
    volumeSlider.setBounds(middle);

    // Input and takes show on rows tall enough for a third line.
    area.removeFromTop(3);
    auto bottom = area.getHeight() >= 18 ? area.removeFromTop(18) : juce::Rectangle<int>();
    takesButton.setBounds(bottom.removeFromRight(bottom.getWidth() / 2));
    bottom.removeFromRight(bottom.isEmpty() ? 0 : 4);
    inputButton.setBounds(bottom);
    for (auto* button : { &takesButton, &inputButton })
        button->setVisible(!button->getBounds().isEmpty());
}

} // namespace quillvane::desktop
