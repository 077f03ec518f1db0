#include "workspace/panels/sound/SoundEditor.h"

#include "document/model/Track.h"
#include "instruments/DisplayNames.h"
#include "shell/Palette.h"
#include "shell/controls/ThemedControls.h"
#include "workspace/panels/SidePanelLayout.h"

#include <algorithm>
#include <initializer_list>

namespace quillvane::desktop
{
namespace
{

bool isDrumRack(const Track& track)
{
    return track.sampler.has_value() && track.sampler->type == 1;
}

// The separator of the summary's parts, a middle dot (UTF-8).
juce::String separator()
{
    return juce::String::fromUTF8(" \xc2\xb7 ");
}

// One line on what the track plays now.
juce::String soundSummary(const Track* track)
{
    if (track == nullptr)
        return "Select a MIDI track to see and replace its sound.";
    if (track->trackKind != 0)
        return "Audio track: its clips play the sound. Select a MIDI track to load a sample.";
    if (track->sampler.has_value())
    {
        const auto& sampler = *track->sampler;
        if (sampler.type == 1)
            return "Sample drum kit" + separator() + juce::String(static_cast<int>(sampler.pads.size())) +
                   (sampler.pads.size() == 1 ? " pad" : " pads");
        const auto& source = sampler.zone.source;
        return "Melodic sampler" + separator() +
               (source != nullptr ? juce::String::fromUTF8(source->name.c_str())
                                  : juce::String("no sample")) +
               separator() + "root MIDI " + juce::String(sampler.zone.rootKey);
    }
    if (track->instrument.has_value())
        return "Instrument" + separator() +
               juce::String::fromUTF8(pluginDisplayName(*track->instrument).c_str());
    return "No instrument" + separator() + "load a sample to play this track.";
}

} // namespace

Workspace::SoundEditor::SoundEditor(Workspace& owner)
    : workspace(owner)
{
    heading.setText("SOUND", juce::dontSendNotification);
    heading.setFont(juce::Font(12.0f, juce::Font::bold));
    setThemedColour(heading, juce::Label::textColourId, palette::secondaryText);
    summary.setFont(juce::Font(15.0f));
    setThemedColour(summary, juce::Label::textColourId, palette::text);
    padCaption.setText("DRUM PAD", juce::dontSendNotification);
    padCaption.setFont(juce::Font(12.0f, juce::Font::bold));
    setThemedColour(padCaption, juce::Label::textColourId, palette::secondaryText);
    hint.setFont(juce::Font(12.0f));
    hint.setJustificationType(juce::Justification::topLeft);
    setThemedColour(hint, juce::Label::textColourId, palette::secondaryText);

    padChooser.setTooltip("The drum pad a loaded sample replaces");
    padChooser.onChange = [this]
    {
        if (padChooser.getSelectedItemIndex() < 0)
            return;
        chosenPadIndex = padChooser.getSelectedItemIndex();
        chosenNote = chosenPadNote();
    };
    keepRootToggle.setTooltip("Keep the replaced sample's root key and tuning");
    loadButton.setTooltip("Load one audio file into this track's sampler or the chosen drum pad");
    loadButton.onClick = [this] { workspace.attempt([this] { chooseSample(false); }); };

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &heading, &summary, &padCaption, &padChooser, &keepRootToggle, &loadButton, &hint })
        addAndMakeVisible(child);
    padCaption.setVisible(false);
    padChooser.setVisible(false);
}

Workspace::SoundEditor::~SoundEditor()
{
    alive->store(false);
}

void Workspace::SoundEditor::sync()
{
    ++syncs;
    const Track* track = workspace.selectedTrack();
    summary.setText(soundSummary(track), juce::dontSendNotification);

    const bool midi = track != nullptr && track->trackKind == 0;
    const bool rack = midi && isDrumRack(*track);
    const bool editable = midi && !track->locked && track->sharedKitOwnerID.empty();

    // The pad list: the chosen pad stays chosen by note while it exists, else the choice is
    // clamped into the list.
    padChooser.clear(juce::dontSendNotification);
    if (rack)
    {
        const auto& pads = track->sampler->pads;
        int index = std::clamp(chosenPadIndex, 0, std::max(0, static_cast<int>(pads.size()) - 1));
        for (std::size_t i = 0; i < pads.size(); ++i)
        {
            padChooser.addItem(juce::String::fromUTF8(pads[i].name.c_str()) + " [" +
                                   juce::String(pads[i].note) + "]",
                               static_cast<int>(i) + 1);
            if (pads[i].note == chosenNote)
                index = static_cast<int>(i);
        }
        chosenPadIndex = index;
        if (!pads.empty())
        {
            chosenNote = pads[static_cast<std::size_t>(index)].note;
            padChooser.setSelectedItemIndex(index, juce::dontSendNotification);
        }
    }
    padCaption.setVisible(rack);
    padChooser.setVisible(rack);
    padChooser.setEnabled(rack && editable);
    keepRootToggle.setEnabled(editable);
    loadButton.setEnabled(editable && workspace.editingAllowed());

    juce::String help;
    if (track != nullptr && midi && track->locked)
        help = "Unlock this track to replace its sound.";
    else if (track != nullptr && midi && !track->sharedKitOwnerID.empty())
        help = "This part shares a drum kit. Select the kit owner to replace its samples.";
    else if (rack)
        help = "The loaded file replaces the chosen pad's sample at its original pitch. Drop a file onto a "
               "drum row "
               "in Steps to load it there.";
    else if (midi)
        help =
            "The loaded file plays across the keyboard from its root key. Undo restores the previous sound.";
    hint.setText(help, juce::dontSendNotification);
    resized();
}

int Workspace::SoundEditor::chosenPadNote() const
{
    const Track* track = workspace.selectedTrack();
    if (track == nullptr || track->trackKind != 0 || !isDrumRack(*track))
        return -1;
    const auto& pads = track->sampler->pads;
    if (chosenPadIndex < 0 || chosenPadIndex >= static_cast<int>(pads.size()))
        return -1;
    return pads[static_cast<std::size_t>(chosenPadIndex)].note;
}

void Workspace::SoundEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(paletteColour(palette::panel)).withAlpha(1.0f));
    g.setColour(juce::Colour(paletteColour(palette::subtleLine)).withAlpha(1.0f));
    g.drawHorizontalLine(heading.getBottom() + 40, 12.0f, static_cast<float>(getWidth() - 12));
}

void Workspace::SoundEditor::resized()
{
    const int width = std::max(0, getWidth() - 24);
    heading.setBounds(12, 10, width, 18);
    summary.setBounds(12, 30, width, 24);
    int top = 78;
    if (padChooser.isVisible())
    {
        padCaption.setBounds(12, top, width, 16);
        padChooser.setBounds(12, top + 18, std::min(width, 260), 28);
        top += 56;
    }
    const int bottom =
        layoutWrappedRow({ { &loadButton, 180 }, { &keepRootToggle, 240 } }, 12, top, width, 28);
    hint.setBounds(12, bottom + 10, width, 40);
}

} // namespace quillvane::desktop
