// The Piano roll panel and the live keyboard panel: their controls, what each does, and where
// each goes. The piano panel's arrangement is the pure pianoPanelLayout; this file hands its
// rectangles to the controls and hides those it gave no room.

#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/KeyboardPanelLayout.h"
#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/pianoroll/PianoPanelLayout.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/pianoroll/VelocityLane.h"

#include "document/generators/MusicalScales.h"
#include "document/mixer/MixerValues.h"
#include "document/model/MidiPattern.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/ToolTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>

namespace quillvane::desktop
{
namespace
{

// This is the radio group id shared by the six tool buttons, so when one of them turns on, JUCE
// turns the others off.
constexpr int pianoToolGroup = 92;
// A bar is 3840 ticks and a beat is 960 ticks, so there are four beats to a bar.
constexpr std::int64_t ticksPerBar = 3840;
constexpr std::int64_t ticksPerBeat = 960;

// Index i is key i, with 0 = C. keyChooser uses i + 1 as the item id, because JUCE uses id 0 for
// no selection.
const std::array<const char*, 12> keyNames {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"
};

juce::String toolTooltip(const PianoToolInfo& tool)
{
    // Builds the tool name, its key text in brackets, a dash and then the help text.
    return juce::String(tool.name) + " (" + juce::String(pianoToolKeyText(tool)) + ") " +
           juce::String::fromUTF8("\xe2\x80\x94 ") + tool.help;
}

// View sliders step in whole numbers and show no text box. Their start value is set without
// notification, so setting them up changes neither zoom nor height.
void setUpViewSlider(juce::Slider& slider, double low, double high, double value, const char* tooltip)
{
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange(low, high, 1.0);
    slider.setValue(value, juce::dontSendNotification);
    slider.setTooltip(tooltip);
}

// Mix sliders show their value in a text box on the right.
void setUpMixSlider(juce::Slider& slider, double low, double high, double step)
{
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 55, 24);
    slider.setRange(low, high, step);
}

// The six tool buttons in tool order.
std::array<juce::TextButton*, 6> pianoToolButtons(Workspace& workspace)
{
    // The order must match pianoTools, because index i of both is paired in initialisePianoPanel,
    // layoutPianoPanel and setPianoTool.
    return { &workspace.pianoSelectButton, &workspace.pianoDrawButton,     &workspace.pianoEraseButton,
             &workspace.pianoLengthButton, &workspace.pianoVelocityButton, &workspace.paintToolButton };
}

} // namespace

void Workspace::initialisePianoPanel()
{
    const auto tools = pianoToolButtons(*this);
    // Every control is added here and made visible. layoutPianoPanel later hides those the layout
    // gives no room, and it hides the mix controls.
    for (juce::Component* child : std::initializer_list<juce::Component*> { &pianoViewport,
                                                                            pianoKeys.get(),
                                                                            velocityLane.get(),
                                                                            &duplicateNotesButton,
                                                                            tools[0],
                                                                            tools[1],
                                                                            tools[2],
                                                                            tools[3],
                                                                            tools[4],
                                                                            tools[5],
                                                                            &pianoSnapChooser,
                                                                            &noteLengthChooser,
                                                                            &pianoToolsButton,
                                                                            &keyChooser,
                                                                            &scaleChooser,
                                                                            &highlightKeyToggle,
                                                                            &quantizeButton,
                                                                            &instrumentButton,
                                                                            &addEffectButton,
                                                                            &effectsButton,
                                                                            &newNoteVelocitySlider,
                                                                            &levelSlider,
                                                                            &panSlider,
                                                                            &levelLabel,
                                                                            &panLabel,
                                                                            &muteToggle,
                                                                            &soloToggle,
                                                                            &pianoZoomSlider,
                                                                            &noteHeightSlider,
                                                                            &pianoSoundCaptionLabel,
                                                                            &pianoViewCaptionLabel,
                                                                            &snapToScaleButton,
                                                                            &randomVelocityButton,
                                                                            &pianoHintLabel })
        pianoPanel.addAndMakeVisible(child);
    pianoHintLabel.setFont(juce::Font(11.0f));
    pianoHintLabel.setJustificationType(juce::Justification::centredLeft);
    pianoHintLabel.setText("Select notes to edit", juce::dontSendNotification);

    duplicateNotesButton.setTooltip("Duplicate selected notes after their end (Ctrl+B or Ctrl+D)");
    duplicateNotesButton.onClick = [this]
    {
        // Points the edit command at the piano roll instead of the timeline before running it.
        editTargetIsTimeline = false;
        performEditCommand(2010);
        // Focus goes back to the roll only when it is on screen.
        if (pianoRoll->isShowing())
            pianoRoll->grabKeyboardFocus();
    };

    // The six tools: one radio group drawn as one segmented control.
    for (std::size_t i = 0; i < tools.size(); ++i)
    {
        juce::TextButton& button = *tools[i];
        const PianoToolInfo& tool = pianoTools[i];
        button.setButtonText(tool.name);
        button.setRadioGroupId(pianoToolGroup, juce::dontSendNotification);
        // Clicking toggles the button, and the radio group keeps just one tool down.
        button.setClickingTogglesState(true);
        // The buttons never take keyboard focus, so clicking a tool does not pull focus away from
        // where it is.
        button.setMouseClickGrabsKeyboardFocus(false);
        button.setWantsKeyboardFocus(false);
        button.setTooltip(toolTooltip(tool));
        // Connected edges join the buttons into one strip: the first is joined on its right, the
        // last on its left, and the four in the middle on both sides.
        int edges = 0;
        if (i > 0)
            edges |= juce::Button::ConnectedOnLeft;
        if (i + 1 < tools.size())
            edges |= juce::Button::ConnectedOnRight;
        button.setConnectedEdges(edges);
        // The button that matches the current pianoTool starts down, without a click notification.
        button.setToggleState(tool.id == pianoTool, juce::dontSendNotification);
        // Each click goes through setPianoTool with this tool's id.
        button.onClick = [this, id = tool.id] { setPianoTool(id); };
    }

    int id = 1;
    for (const char* snap : { "1/4 snap", "1/8 snap", "1/16 snap", "1/32 snap" })
        pianoSnapChooser.addItem(snap, id++);
    pianoSnapChooser.onChange = [this]
    {
        // Id 0 means nothing is chosen and is ignored. Any other id is forwarded unchanged to the
        // timeline's snap chooser.
        if (const int chosen = pianoSnapChooser.getSelectedId(); chosen > 0)
            timelineSnapChooser.setSelectedId(chosen, juce::sendNotificationAsync);
    };
    // The default is 1/16 snap. The async notification lets onChange run later and pass the choice
    // to the timeline chooser.
    pianoSnapChooser.setSelectedId(3, juce::sendNotificationAsync);

    id = 1;
    for (const char* length :
         { "Length 1/1", "Length 1/2", "Length 1/4", "Length 1/8", "Length 1/16", "Length 1/32" })
        noteLengthChooser.addItem(length, id++);
    noteLengthChooser.onChange = [this]
    {
        // Each id step halves a bar: id 1 gives 3840 ticks, and id 5 gives 3840 >> 4 = 240 ticks.
        if (const int chosen = noteLengthChooser.getSelectedId(); chosen >= 1 && chosen <= 6)
            noteLengthTicks = ticksPerBar >> (chosen - 1);
    };
    // New notes start one sixteenth long.
    noteLengthChooser.setSelectedId(5, juce::sendNotificationAsync);

    pianoToolsButton.setButtonText("Tools");

    keyChooser.clear(juce::dontSendNotification);
    for (std::size_t i = 0; i < keyNames.size(); ++i)
        keyChooser.addItem(keyNames[i], static_cast<int>(i) + 1);
    keyChooser.onChange = [this]
    {
        const int chosen = keyChooser.getSelectedId();
        // Ids outside 1 to 12 are ignored, and so is a key the song already has, so choosing the
        // current key makes no edit.
        if (chosen < 1 || chosen > 12 || documentSession.song().settings.key == chosen - 1)
            return;
        edit([chosen](Song& song) { song.settings.key = chosen - 1; });
    };
    scaleChooser.clear(juce::dontSendNotification);
    const auto scaleTable = builtinScales();
    // Item id i + 1 is table position i. The stored value is looked up again from the table on
    // change.
    for (std::size_t i = 0; i < scaleTable.size(); ++i)
        scaleChooser.addItem(juce::String(std::string(scaleTable[i].displayName)), static_cast<int>(i) + 1);
    scaleChooser.onChange = [this]
    {
        const int chosen = scaleChooser.getSelectedId();
        const auto scales = builtinScales();
        if (chosen < 1 || chosen > static_cast<int>(scales.size()))
            return;
        // Chooser ids are table positions, while what gets stored is the scale's own id from the
        // table.
        const std::int32_t scaleId = scales[static_cast<std::size_t>(chosen - 1)].id;
        // The edit is skipped only when both the effective scale and the stored scaleId already
        // equal the choice. If only the effective scale matches, setScale still runs.
        if (effectiveScaleId(documentSession.song().settings) == scaleId &&
            documentSession.song().settings.scaleId == scaleId)
            return;
        edit([scaleId](Song& song) { setScale(song.settings, scaleId); });
    };

    instrumentButton.onClick = [this] { showInstruments(&instrumentButton); };
    addEffectButton.onClick = [this] { showEffects(true, &addEffectButton); };
    effectsButton.onClick = [this] { showEffects(false, &effectsButton); };
    // A mixer switch of the selected track as one edit; the views then show what the document
    // holds, also when the edit was refused or not allowed.
    const auto mixSwitch = [this](juce::ToggleButton& toggle, MixParameter parameter)
    {
        // The toggle is read when the click runs, after JUCE has flipped it, so 1.0 means the
        // switch has just been turned on.
        return [this, &toggle, parameter]
        {
            if (const Track* track = selectedTrack())
                changeMix(track->id, parameter, toggle.getToggleState() ? 1.0 : 0.0);
            attempt([this] { refresh(); });
        };
    };
    muteToggle.onClick = mixSwitch(muteToggle, MixParameter::mute);
    soloToggle.onClick = mixSwitch(soloToggle, MixParameter::solo);

    // The scale guide starts on. A click repaints only the roll, and the key strip, which also
    // reads this toggle, shows the change on its next repaint.
    highlightKeyToggle.setToggleState(true, juce::dontSendNotification);
    highlightKeyToggle.onClick = [this] { pianoRoll->repaint(); };
    quantizeButton.onClick = [this] { quantizeFocusedPattern(); };
    snapToScaleButton.setTooltip(
        "Move selected unlocked notes to the current scale. Timing and expression stay the same.");
    snapToScaleButton.onClick = [this] { snapSelectedNotesToScale(); };
    randomVelocityButton.setTooltip(
        juce::String::fromUTF8("Vary the velocity of selected unlocked notes by 0\xe2\x80\x93"
                               "32."));
    randomVelocityButton.onClick = [this] { showRandomVelocity(); };

    newNoteVelocitySlider.setSliderStyle(juce::Slider::LinearHorizontal);
    newNoteVelocitySlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 40, 22);
    newNoteVelocitySlider.setRange(1.0, 127.0, 1.0);
    newNoteVelocitySlider.setTooltip("Velocity of new notes and drum hits");
    newNoteVelocitySlider.onValueChange = [this]
    { newNoteVelocity = static_cast<int>(std::lround(newNoteVelocitySlider.getValue())); };
    // The async notification sets newNoteVelocity to 100 once the message loop runs onValueChange.
    newNoteVelocitySlider.setValue(100.0, juce::sendNotificationAsync);

    setUpMixSlider(levelSlider, 0.0, 1.0, 0.001);
    setUpMixSlider(panSlider, -1.0, 1.0, 0.01);
    levelLabel.setText("Level", juce::dontSendNotification);
    panLabel.setText("Pan", juce::dontSendNotification);
    // A slider drag is one gesture: the drag start captures state, each value change previews, and
    // the drag end commits through finishMix. Parameter 0 is level and 1 is pan.
    const auto wireMix = [this](juce::Slider& slider, int parameter)
    {
        slider.onDragStart = [this, parameter] { beginMixGesture(parameter); };
        slider.onValueChange = [this, parameter] { previewMixGesture(parameter); };
        slider.onDragEnd = [this] { finishMix(); };
    };
    wireMix(levelSlider, 0);
    wireMix(panSlider, 1);

    setUpViewSlider(pianoZoomSlider, 0.0, 5.0, 2.0, "Piano time zoom: 1 to 32 bars");
    pianoZoomSlider.onValueChange = [this]
    {
        // Keeps the same tick at the left edge by scaling x by new over old pixels per tick.
        // Example: x 400 at 0.1 is tick 4000, and at 0.05 the new x is 200.
        const int x = pianoViewport.getViewPositionX();
        const float before = pianoRoll->pixelsPerTick;
        const auto steps = static_cast<int>(std::lround(pianoZoomSlider.getValue()));
        // 3840 << steps: step 0 gives one bar, and step 5 gives 122880 ticks, which is 32 bars.
        pianoViewTicks = ticksPerBar << std::clamp(steps, 0, 5);
        layoutPianoPanel();
        const float after = pianoRoll->pixelsPerTick;
        // An old scale of zero cannot be divided by, so the view goes back to the left edge.
        const int newX =
            before > 0.0f ? static_cast<int>(std::lround(static_cast<double>(x) / before * after)) : 0;
        pianoViewport.setViewPosition(newX, pianoViewport.getViewPositionY());
    };
    setUpViewSlider(noteHeightSlider, 4.0, 24.0, pianoRowHeight, "Piano note height");
    noteHeightSlider.onValueChange = [this]
    {
        // Keeps the same top row: y divided by the old height gives the row, which is then
        // multiplied by the new height. Example: y 95 at height 10 is row 9, so at height 12 the
        // new y is 108, and the partial row is dropped.
        const int y = pianoViewport.getViewPositionY();
        const int before = std::max(pianoRoll->rowHeight(), 1);
        pianoRowHeight = static_cast<int>(std::lround(noteHeightSlider.getValue()));
        layoutPianoPanel();
        pianoViewport.setViewPosition(pianoViewport.getViewPositionX(), y / before * pianoRoll->rowHeight());
    };
    for (juce::Label* caption : { &pianoSoundCaptionLabel, &pianoViewCaptionLabel })
    {
        caption->setFont(juce::Font(12.0f));
        caption->setJustificationType(juce::Justification::centredRight);
    }

    pianoPanel.onResized = [this] { layoutPianoPanel(); };
    pianoPanel.onPaint = [this](juce::Graphics& g) { paintPianoRuler(g); };
    // The keys, velocity lane and ruler read the viewport position when they paint, so scrolling
    // the grid repaints each of them, the ruler only in its area.
    pianoViewport.onVisibleAreaChanged = [this](const juce::Rectangle<int>&)
    {
        pianoKeys->repaint();
        velocityLane->repaint();
        pianoPanel.repaint(pianoRulerArea);
    };

    // The live keyboard's window: the keys, the MIDI input and what it says about it.
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &keyboardComponent, &midiInputChooser, &refreshMidiButton, &midiHintLabel })
        keyboardPanel.addAndMakeVisible(child);
    midiHintLabel.setFont(juce::Font(12.0f));
    midiInputChooser.setTooltip("Choose the keyboard's MIDI port. Launchkey DAW / MIDIIN2 ports are for "
                                "control-surface integration.");
    midiInputChooser.onChange = [this]
    {
        const int chosen = midiInputChooser.getSelectedId();
        // Id 1 passes empty values to chooseMidiInput. Ids from 2 upward select entries of
        // midiInputs and pass the entry's second part and then its first part. Ids out of range
        // are ignored.
        if (chosen == 1)
            attempt([this] { chooseMidiInput({}, {}); });
        else if (chosen >= 2 && static_cast<std::size_t>(chosen - 2) < midiInputs.size())
            attempt([this, input = midiInputs[static_cast<std::size_t>(chosen - 2)]]
                    { chooseMidiInput(input.second, input.first); });
    };
    refreshMidiButton.onClick = [this]
    {
        attempt(
            [this]
            {
                refreshMidiInputChoices(true);
                // After the port list is refreshed, a selected track with trackKind 0 also gets
                // prepareTransport, as the key strip does before an audition.
                if (const Track* track = selectedTrack(); track != nullptr && track->trackKind == 0)
                    prepareTransport();
            });
    };
    keyboardPanel.onResized = [this] { layoutKeyboardPanel(); };
    // Key presses in the keyboard window go to the Workspace's keyPressed, and its result says
    // whether the key was used.
    keyboardPanel.onKey = [this](const juce::KeyPress& key) { return keyPressed(key); };
}

void Workspace::layoutPianoPanel()
{
    // pianoPanelLayout computes every rectangle from the panel bounds alone, and this method only
    // applies them.
    const PianoPanelLayout layout = pianoPanelLayout(pianoPanel.getLocalBounds());
    using Slot = PianoPanelLayout::Slot;
    const auto tools = pianoToolButtons(*this);
    for (std::size_t i = 0; i < tools.size(); ++i)
    {
        // Tool slots follow one another from selectTool, in the same order as pianoToolButtons.
        const auto& area = layout.slots[Slot::selectTool + i];
        const PianoToolInfo& tool = pianoTools[i];
        // Wide layouts put the tool's digit and a space before its name, and narrow layouts show
        // the name alone.
        tools[i]->setButtonText(layout.wide ? juce::String::charToString(tool.digit) + " " + tool.name
                                            : juce::String(tool.name));
        // A tool whose slot has no width or no height is hidden.
        tools[i]->setVisible(area.getWidth() > 0 && area.getHeight() > 0);
        tools[i]->setBounds(area);
    }

    // Each control is hidden when its slot is empty and otherwise shown in that slot.
    const auto place = [&](juce::Component& control, Slot slot)
    {
        const auto& area = layout.slots[slot];
        control.setVisible(!area.isEmpty());
        control.setBounds(area);
    };
    place(pianoToolsButton, Slot::toolsMenu);
    place(duplicateNotesButton, Slot::duplicate);
    place(pianoSnapChooser, Slot::snap);
    place(noteLengthChooser, Slot::noteLength);
    place(keyChooser, Slot::key);
    place(scaleChooser, Slot::scale);
    place(quantizeButton, Slot::quantize);
    place(highlightKeyToggle, Slot::scaleGuide);
    place(instrumentButton, Slot::instrument);
    place(addEffectButton, Slot::addEffect);
    place(effectsButton, Slot::effects);
    place(snapToScaleButton, Slot::snapToScale);
    place(randomVelocityButton, Slot::randomVelocity);
    place(pianoHintLabel, Slot::information);
    quantizeButton.setButtonText("Quantize");
    highlightKeyToggle.setButtonText("Scale guide");

    // The selected track's mix lives in the mixer and the track rows; the panel keeps its
    // sliders for the keys and menus that reach them, out of sight.
    for (juce::Component* hidden : std::initializer_list<juce::Component*> {
             &levelSlider, &panSlider, &levelLabel, &panLabel, &muteToggle, &soloToggle })
        hidden->setVisible(false);
    muteToggle.setButtonText("Mute");
    soloToggle.setButtonText("Solo");

    place(noteHeightSlider, Slot::noteHeight);
    place(pianoSoundCaptionLabel, Slot::noteHeightCaption);
    place(pianoZoomSlider, Slot::zoom);
    place(pianoViewCaptionLabel, Slot::zoomCaption);
    place(newNoteVelocitySlider, Slot::newNoteVelocity);
    pianoSoundCaptionLabel.setText("Height", juce::dontSendNotification);
    // The caption is made from pianoViewTicks. The zoom slider calls this layout, so the caption
    // follows the zoom.
    pianoViewCaptionLabel.setText(pianoBarsCaption(pianoViewTicks), juce::dontSendNotification);

    // The ruler area is kept for paintPianoRuler and for the partial repaint when the view
    // scrolls.
    pianoRulerArea = layout.slots[Slot::ruler];
    velocityLane->setBounds(layout.slots[Slot::velocityLane]);
    pianoKeys->setBounds(layout.slots[Slot::keys]);
    pianoViewport.setBounds(layout.slots[Slot::grid]);
    // Content sizes are updated after the new bounds are set, so the roll and lane are sized to
    // the new viewport.
    updateContentSizes();
    pianoPanel.repaint();
}

void Workspace::paintPianoRuler(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::windowBackground));
    g.setColour(opaquePaletteColour(palette::panel));
    g.fillRect(pianoRulerArea);
    const MidiPattern* pattern = pianoRoll->focusedPattern();
    // With no focused pattern or no ruler room, only the background is drawn.
    if (pattern == nullptr || pianoRulerArea.isEmpty())
        return;
    g.setColour(opaquePaletteColour(palette::text).withAlpha(0.8f));
    g.setFont(juce::Font(10.0f));
    const float scale = pianoRoll->pixelsPerTick;
    const int viewX = pianoViewport.getViewPositionX();
    // Labels start a beat before the left edge, so a long pattern costs only what shows.
    const double leftTick = scale > 0.0f ? static_cast<double>(viewX) / static_cast<double>(scale) : 0.0;
    const std::int64_t firstBeat =
        std::max<std::int64_t>(static_cast<std::int64_t>(leftTick) / ticksPerBeat - 1, 0);
    // Labels step one beat at a time up to the pattern length. The loop stops at the first beat
    // right of the ruler and skips beats left of it.
    for (std::int64_t tick = firstBeat * ticksPerBeat; tick < pattern->length; tick += ticksPerBeat)
    {
        const float x = static_cast<float>(pianoRulerArea.getX()) + static_cast<float>(tick) * scale -
                        static_cast<float>(viewX);
        if (x >= static_cast<float>(pianoRulerArea.getRight()))
            break;
        if (x < static_cast<float>(pianoRulerArea.getX()))
            continue;
        g.drawText(pianoRulerLabel(tick),
                   juce::Rectangle<float>(x + 3.0f, static_cast<float>(pianoRulerArea.getY()), 40.0f, 18.0f),
                   juce::Justification::centredLeft, true);
    }
}

void Workspace::layoutKeyboardPanel()
{
    const KeyboardPanelLayout layout = keyboardPanelLayout(keyboardPanel.getLocalBounds());
    refreshMidiButton.setBounds(layout.refresh);
    midiInputChooser.setBounds(layout.input);
    // Only the input chooser is hidden when it has no room, and the other three take whatever
    // rectangle the layout gives.
    midiInputChooser.setVisible(!layout.input.isEmpty());
    midiHintLabel.setBounds(layout.hint);
    keyboardComponent.setBounds(layout.keys);
}

void Workspace::setPianoTool(int tool)
{
    const auto info = std::find_if(pianoTools.begin(), pianoTools.end(),
                                   [tool](const PianoToolInfo& row) { return row.id == tool; });
    // An unknown id is ignored, and the tool and buttons stay as they were.
    if (info == pianoTools.end())
        return;
    // A drag or box selection in progress is cancelled first, so it does not finish under the new
    // tool.
    if (pianoRoll->gestureActive || pianoRoll->boxSelecting)
        pianoRoll->cancelGesture();
    pianoTool = tool;
    const auto tools = pianoToolButtons(*this);
    for (std::size_t i = 0; i < tools.size(); ++i)
        tools[i]->setToggleState(pianoTools[i].id == tool, juce::dontSendNotification);
    statusLine.setText(juce::String("Piano ") + info->name + juce::String::fromUTF8(" \xe2\x80\x94 ") +
                           info->help,
                       juce::dontSendNotification);
    // Unless a gesture is still running, the cursor changes to the new tool's cursor at the
    // pointer.
    if (!pianoRoll->gestureActive && !pianoRoll->boxSelecting)
        pianoRoll->setMouseCursor(pianoRoll->cursorAt(pianoRoll->getMouseXYRelative().toFloat()));
}

void Workspace::beginMixGesture(int parameter)
{
    const Track* track = selectedTrack();
    if (!editingAllowed() || track == nullptr)
        return;
    attempt(
        [&]
        {
            // Captures the channel's current mix and an edit context at drag start.
            // previewMixGesture uses them to send live values to the engine without editing the
            // document.
            mixGestureChannel = mixerChannelState(documentSession.song(), track->id);
            mixGestureContext = documentSession.captureEditContext({}, false);
            mixGestureControl = parameter;
        });
}

void Workspace::previewMixGesture(int parameter)
{
    const Track* track = selectedTrack();
    if (!editingAllowed() || track == nullptr)
        return;
    if (mixGestureContext.has_value() && mixGestureChannel.has_value())
    {
        // If the document has changed since the drag began, the gesture ends at once through
        // finishMix instead of previewing on stale state.
        if (!documentSession.isCurrent(*mixGestureContext))
        {
            finishMix();
            return;
        }
        const MixerChannelState& channel = *mixGestureChannel;
        attempt(
            [&]
            {
                // Both slider values go to the engine, with mute and solo as they were captured at
                // drag start.
                engine.setTrackMix(channel.channelId, static_cast<float>(levelSlider.getValue()),
                                   static_cast<float>(panSlider.getValue()), channel.mute, channel.solo);
            });
        return;
    }
    // When no drag start captured state, the value goes straight to the document as a gain or pan
    // change.
    const double value = parameter == 0 ? levelSlider.getValue() : panSlider.getValue();
    changeMix(track->id, parameter == 0 ? MixParameter::gain : MixParameter::pan, value);
}

} // namespace quillvane::desktop
