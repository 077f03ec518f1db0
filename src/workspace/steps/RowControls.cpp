// A sound row's header: the row's name and sounding note, and its audition, mute, solo and tools
// buttons. A press selects the row; a right-click opens its tools, a double-click renames it.

#include "workspace/steps/ChannelRack.h"

#include "document/patterns/StepRows.h"
#include "shell/PaletteColours.h"

namespace quillvane::desktop
{

Workspace::ChannelRack::RowControls::RowControls(ChannelRack& editor)
    : owner(editor)
{
    auditionButton.setTooltip("Audition this sound");
    muteButton.setTooltip("Mute this sound across this track's patterns");
    soloButton.setTooltip("Solo this sound within this instrument");
    toolsButton.setTooltip("Sound settings, fill or clear this row, rename, and Piano roll");
    auditionButton.onClick = [this]
    {
        selectRow();
        owner.audition(pitch);
    };
    // Mute and solo pass the row's pitch to rowMix with their own mode value.
    muteButton.onClick = [this] { owner.rowMix(pitch, 0); };
    soloButton.onClick = [this] { owner.rowMix(pitch, 1); };
    toolsButton.onClick = [this]
    {
        selectRow();
        owner.showRowTools(pitch);
    };
    for (juce::Button* button :
         { static_cast<juce::Button*>(&auditionButton), static_cast<juce::Button*>(&muteButton),
           static_cast<juce::Button*>(&soloButton), static_cast<juce::Button*>(&toolsButton) })
        addAndMakeVisible(button);
    // Clicks do not flip these buttons' toggle state; a click only calls rowMix.
    muteButton.setClickingTogglesState(false);
    soloButton.setClickingTogglesState(false);
}

void Workspace::ChannelRack::RowControls::selectRow()
{
    // The draft is dropped first, because the selection and rebuild that follow would act on the
    // old gesture.
    owner.cancelDraft();
    owner.selectedRow = pitch;
    owner.selectedStep = -1;
    owner.rebuild();
    // Keyboard focus is taken only while the rack is on screen.
    if (owner.isShowing())
        owner.grabKeyboardFocus();
}

void Workspace::ChannelRack::RowControls::mouseDown(const juce::MouseEvent& event)
{
    // Every press selects the row; a popup-menu click then also opens its tools.
    selectRow();
    if (event.mods.isPopupMenu())
        owner.showRowTools(pitch);
}

void Workspace::ChannelRack::RowControls::mouseDoubleClick(const juce::MouseEvent&)
{
    selectRow();
    owner.renameRow();
}

void Workspace::ChannelRack::RowControls::resized()
{
    // rowHeaderButtons returns four rectangles, in this order: audition, mute, solo, tools.
    const auto buttons = rowHeaderButtons(getWidth(), getHeight());
    auditionButton.setBounds(buttons[0]);
    muteButton.setBounds(buttons[1]);
    soloButton.setBounds(buttons[2]);
    toolsButton.setBounds(buttons[3]);
}

void Workspace::ChannelRack::RowControls::paint(juce::Graphics& g)
{
    // The drop-target row is highlighted like the selected one, so a drag shows where a sound
    // would land.
    const bool highlighted = pitch == owner.selectedRow || pitch == owner.dropTargetRow;
    g.fillAll(opaquePaletteColour(highlighted ? palette::selection : palette::panel));
    if (highlighted)
    {
        g.setColour(opaquePaletteColour(palette::accent));
        g.fillRect(0, 0, 3, getHeight());
    }
    // The text column leaves 108 pixels at the right of the header.
    const int textWidth = getWidth() - 108;
    g.setColour(opaquePaletteColour(palette::text));
    g.setFont(11.5f);
    g.drawText(name, juce::Rectangle<int>(7, 1, textWidth, 16), juce::Justification::centredLeft, true);
    // The second line shows the sounding pitch. On a shared drum part that is the pad note: row 34
    // on a pad-36 track reads 36.
    const int sounding = owner.rowPitchFor(pitch);
    g.setColour(opaquePaletteColour(palette::secondaryText));
    g.setFont(9.0f);
    g.drawText(juce::String::fromUTF8(stepRowNoteName(sounding).c_str()) + " / " + juce::String(sounding),
               juce::Rectangle<int>(7, 15, textWidth, 13), juce::Justification::centredLeft, true);
}

} // namespace quillvane::desktop
