// The parameter controls in a shown editor: what they read, what typing sets, when they are
// inactive and what their hover help says, and the host notifications every kind of edit sends.

#include "StudioEditorUiTesting.h"

#include <cmath>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using ControlsUiTest = StudioEditorUiTest;

void typeIntoKnob(StudioParameterControl& control, const juce::String& text)
{
    typeIntoValueBox(control.getSlider(), text);
}

TEST_F(ControlsUiTest, KnobsWriteValuesInTheirUnitsAndReadTypedText)
{
    OpenEditor filter("filter");
    setPlainValue(filter.plugin(), "cutoff", 2'500.0f);
    filter.editor().refreshStatus();
    EXPECT_EQ(filter.knobText("cutoff"), "2.50 kHz");
    setPlainValue(filter.plugin(), "cutoff", 800.0f);
    filter.editor().refreshStatus();
    typeIntoKnob(filter.control("cutoff"), "2.5k");
    EXPECT_FLOAT_EQ(floatParameterOf(filter.plugin(), "cutoff").get(), 2'500.0f);
    EXPECT_EQ(filter.knobText("cutoff"), "2.50 kHz");
    filter.close();

    OpenEditor compressor("compressor");
    setPlainValue(compressor.plugin(), "sidechainHP", 0.5f);
    setPlainValue(compressor.plugin(), "ratio", 4.0f);
    setPlainValue(compressor.plugin(), "mix", 0.25f);
    compressor.editor().refreshStatus();
    EXPECT_EQ(compressor.knobText("sidechainHP"), "Off");
    EXPECT_EQ(compressor.knobText("ratio"), "4.00 : 1");
    EXPECT_EQ(compressor.knobText("mix"), "25.0 %");
    compressor.close();

    OpenEditor drums("drumsynth");
    typeIntoKnob(drums.control("pad0.gain"), "-inf");
    EXPECT_EQ(floatParameterOf(drums.plugin(), "pad0.gain").get(), 0.0f);
    EXPECT_EQ(drums.knobText("pad0.gain"), "-inf dB");
    // Beyond the range: clamped.
    typeIntoKnob(drums.control("pad0.tune"), "99");
    EXPECT_EQ(floatParameterOf(drums.plugin(), "pad0.tune").get(), 24.0f);
}

// Wide ranges put their geometric middle at the middle of the knob's travel; ranges from 0 never.
TEST_F(ControlsUiTest, WideRangesCentreTheirGeometricMean)
{
    OpenEditor filter("filter");
    EXPECT_NEAR(filter.control("cutoff").getSlider().proportionOfLengthToValue(0.5), 632.5, 0.5);
    filter.close();
    OpenEditor compressor("compressor");
    EXPECT_NEAR(compressor.control("sidechainHP").getSlider().proportionOfLengthToValue(0.5), 200.0, 1e-6);
    EXPECT_NEAR(compressor.control("release").getSlider().proportionOfLengthToValue(0.5), 100.0, 0.1);
}

// While the user types into a value box, the status pass leaves that knob alone; the others
// still follow their parameters.
TEST_F(ControlsUiTest, StatusPassLeavesAKnobBeingTypedInto)
{
    OpenEditor synth("polysynth");
    juce::Slider& cutoff = synth.control("cutoff").getSlider();
    juce::Label* box = ui::sliderValueBox(cutoff);
    ASSERT_NE(box, nullptr);
    ui::SyntheticMouse mouse;
    mouse.click(*box);
    ASSERT_TRUE(box->isBeingEdited());
    setPlainValue(synth.plugin(), "cutoff", 400.0f);
    setPlainValue(synth.plugin(), "resonance", 0.5f);
    synth.editor().refreshStatus();
    EXPECT_TRUE(box->isBeingEdited());
    EXPECT_FLOAT_EQ(static_cast<float>(cutoff.getValue()), 2'500.0f);
    EXPECT_EQ(synth.knobText("resonance"), "0.50");

    ui::typeText(*box, "", juce::KeyPress::escapeKey);
    EXPECT_FALSE(box->isBeingEdited());
    synth.editor().refreshStatus();
    EXPECT_EQ(synth.knobText("cutoff"), "400.0 Hz");
}

TEST_F(ControlsUiTest, CaptionsNamesAndChoiceLists)
{
    OpenEditor chorus("chorus");
    EXPECT_EQ(chorus.control("rate").getGroupLabel().getText(), "OSCILLATORS");
    EXPECT_EQ(chorus.control("mix").getGroupLabel().getText(), "BLEND");
    EXPECT_EQ(chorus.control("mix").getNameLabel().getText(), "Wet mix");
    chorus.close();

    OpenEditor drums("drumsynth");
    StudioParameterControl& engine = drums.control("pad0.engine");
    EXPECT_TRUE(engine.getChoiceBox().isVisible());
    EXPECT_FALSE(engine.getSlider().isVisible());
    EXPECT_EQ(engine.getChoiceBox().getNumItems(), 8);
    EXPECT_EQ(engine.getChoiceBox().getText(), "Kick");
    EXPECT_EQ(drums.control("pad0.decay").getNameLabel().getText(), "Decay");
    EXPECT_EQ(drums.control("pad0.decay").getGroupLabel().getText(), "AMPLITUDE");
}

// The Classic engine greys the Poly Synth's stereo spread (the reverb's stays usable); with the
// Studio engine, Mono greys it for another reason and its knob moves down to make room.
TEST_F(ControlsUiTest, InactiveControlsSayWhyAndMakeRoom)
{
    OpenEditor synth("polysynth");
    synth.widget<juce::TextButton>("section.2").triggerClick();
    ui::dispatchPendingMessages();
    StudioParameterControl& width = synth.control("width");
    EXPECT_EQ(width.getSlider().getY(), 47);
    EXPECT_TRUE(width.getSlider().isEnabled());

    setPlainValue(synth.plugin(), "character", 0.0f);
    synth.editor().refreshStatus();
    EXPECT_EQ(width.getReasonLabel().getText(), "Studio engine only");
    EXPECT_FALSE(width.getSlider().isEnabled());
    const HoverHelpText help = synth.editor().hoverHelpFor(width.getSlider());
    EXPECT_EQ(help.title, "Voice spread");
    EXPECT_TRUE(help.description.endsWith(
        "Currently inactive: Studio engine only. Its saved value is retained. Drag to adjust; double-click "
        "resets; type an exact value."))
        << help.description;
    EXPECT_EQ(help.valueText, "25.0 %");

    setPlainValue(synth.plugin(), "character", 1.0f);
    setPlainValue(synth.plugin(), "mono", 1.0f);
    synth.editor().refreshStatus();
    EXPECT_EQ(width.getReasonLabel().getText(), "Polyphonic voices only");
    EXPECT_EQ(width.getSlider().getY(), 70);
    setPlainValue(synth.plugin(), "mono", 0.0f);
    synth.editor().refreshStatus();
    EXPECT_EQ(width.getReasonLabel().getText(), "");
    EXPECT_EQ(width.getSlider().getY(), 47);
    EXPECT_TRUE(width.getSlider().isEnabled());
    synth.close();

    OpenEditor reverb("reverb");
    setPlainValue(reverb.plugin(), "character", 0.0f);
    reverb.editor().refreshStatus();
    EXPECT_TRUE(reverb.control("width").getSlider().isEnabled());
    EXPECT_EQ(reverb.control("width").getReasonLabel().getText(), "");
}

TEST_F(ControlsUiTest, HoverHelpNamesEachPartOfTheEditor)
{
    OpenEditor drums("drumsynth");
    StudioEditor& editor = drums.editor();
    HoverHelpText help = editor.hoverHelpFor(drums.widget<juce::TextButton>("pad.0"));
    EXPECT_EQ(help.title, "Kick");
    EXPECT_EQ(help.description,
              "Select and hold to audition this pad. The controls below edit only this pad; "
              "release stops the audition.");
    EXPECT_EQ(help.valueText, juce::String(juce::CharPointer_UTF8("MIDI 36 \xc2\xb7 Selected")));
    EXPECT_EQ(editor.hoverHelpFor(drums.widget<juce::TextButton>("pad.15")).valueText, "MIDI 51");
    EXPECT_TRUE(help.detail.isEmpty());
    EXPECT_EQ(help.identity, 0);
    EXPECT_EQ(help.revision, 0);

    setPlainValue(drums.plugin(), "character", 0.3f);
    editor.refreshStatus();
    EXPECT_EQ(editor.hoverHelpFor(drums.widget<juce::ComboBox>("sound-engine")).valueText, "Classic engine");
    help = editor.hoverHelpFor(drums.widget<juce::Slider>("output-level"));
    EXPECT_EQ(help.title, "Instrument output");
    EXPECT_EQ(help.valueText, "-2.5 dB");
    // A choice control names its value and asks for a pick.
    help = editor.hoverHelpFor(drums.control("pad0.choke").getChoiceBox());
    EXPECT_EQ(help.valueText, "Off");
    EXPECT_TRUE(help.description.endsWith(" Choose a named value."));
    EXPECT_EQ(editor.hoverHelpFor(drums.widget<juce::TextButton>("ab-compare")).valueText, "A active");
    EXPECT_EQ(editor.hoverHelpFor(drums.widget<juce::Label>("preset-status")).title, "Preset status");
    help = editor.hoverHelpFor(editor);
    EXPECT_EQ(help.title, "Quillvane Drum Synth");
    EXPECT_EQ(help.valueText, "Stock processor editor");
    drums.close();

    OpenEditor delay("delay");
    help = delay.editor().hoverHelpFor(delay.widget<juce::Label>("parameter-help"));
    EXPECT_EQ(help.title, "Parameter editing");
    EXPECT_EQ(help.description, "Drag to adjust  /  Double-click to reset  /  Type exact values");
}

// Every edit the user makes reaches the host inside one gesture of its own.
TEST_F(ControlsUiTest, EveryEditIsOneGestureWithItsChange)
{
    OpenEditor synth("polysynth");
    juce::AudioPluginInstance& plugin = synth.plugin();
    HostRecorder host(plugin);
    ui::SyntheticMouse mouse;

    // A knob dragged upwards by the mouse.
    juce::Slider& cutoff = synth.control("cutoff").getSlider();
    const float before = floatParameterOf(plugin, "cutoff").get();
    const juce::Point<float> grip(cutoff.getWidth() / 2.0f, 30.0f);
    mouse.press(cutoff, grip);
    mouse.dragTo(cutoff, grip.translated(0.0f, -10.0f));
    mouse.dragTo(cutoff, grip.translated(0.0f, -40.0f));
    EXPECT_EQ(host.trace(indexOf(plugin, "cutoff")), "BC");
    mouse.release(cutoff, grip.translated(0.0f, -40.0f));
    EXPECT_EQ(host.trace(indexOf(plugin, "cutoff")), "BCE");
    EXPECT_GT(floatParameterOf(plugin, "cutoff").get(), before);

    // A typed value, and the same value typed again, which notifies nothing.
    typeIntoKnob(synth.control("resonance"), "0.5");
    EXPECT_EQ(host.trace(indexOf(plugin, "resonance")), "BCE");
    typeIntoKnob(synth.control("resonance"), "0.5");
    EXPECT_EQ(host.trace(indexOf(plugin, "resonance")), "BCE");

    // A double-click back to the default.
    juce::Slider& sub = synth.control("sub").getSlider();
    setPlainValue(plugin, "sub", 0.9f);
    synth.editor().refreshStatus();
    host.events.clear();
    mouse.doubleClick(sub, { sub.getWidth() / 2.0f, 30.0f });
    EXPECT_EQ(host.tracedChanges(indexOf(plugin, "sub")), "BCE");
    EXPECT_FLOAT_EQ(floatParameterOf(plugin, "sub").get(), 0.15f);

    // A pick from a list (the pop-up menu selects the item as below, and JUCE reports it later);
    // a status pass before the report must not take the pick back.
    juce::ComboBox& wave = synth.control("wave1").getChoiceBox();
    wave.setSelectedId(4);
    synth.editor().refreshStatus();
    ASSERT_TRUE(ui::dispatchUntil([&] { return floatParameterOf(plugin, "wave1").get() == 3.0f; }));
    EXPECT_EQ(host.trace(indexOf(plugin, "wave1")), "BCE");

    // The engine box.
    juce::ComboBox& engine = synth.widget<juce::ComboBox>("sound-engine");
    engine.setSelectedId(1);
    synth.editor().refreshStatus();
    ASSERT_TRUE(ui::dispatchUntil([&] { return floatParameterOf(plugin, "character").get() == 0.0f; }));
    EXPECT_EQ(host.trace(indexOf(plugin, "character")), "BCE");
    EXPECT_EQ(synth.control("pulseWidth").getReasonLabel().getText(), "Studio engine only");

    // The output slider, typed.
    juce::Slider& output = synth.widget<juce::Slider>("output-level");
    juce::Label* outputBox = ui::sliderValueBox(output);
    ASSERT_NE(outputBox, nullptr);
    mouse.click(*outputBox);
    ui::typeText(*outputBox, "-6");
    EXPECT_NEAR(floatParameterOf(plugin, "master").get(), 0.501187f, 1e-5f);
    EXPECT_EQ(host.trace(indexOf(plugin, "master")), "BCE");
    EXPECT_EQ(outputBox->getText(), "-6.0 dB");

    // And dragged.
    host.events.clear();
    mouse.press(output, { 20.0f, 15.0f });
    mouse.dragTo(output, { 60.0f, 15.0f });
    mouse.release(output, { 60.0f, 15.0f });
    EXPECT_EQ(host.trace(indexOf(plugin, "master")), "BCE");

    EXPECT_TRUE(host.balanced());
}

// Closing the editor under a held knob or output slider ends the open gesture: the live window
// saves only once every gesture has ended.
TEST_F(ControlsUiTest, ClosingMidDragEndsTheGesture)
{
    for (const char* widget : { "parameter.cutoff", "output-level" })
    {
        SCOPED_TRACE(widget);
        OpenEditor synth("polysynth");
        juce::AudioPluginInstance& plugin = synth.plugin();
        HostRecorder host(plugin);
        juce::Slider* slider = nullptr;
        if (auto* control = ui::findWithId<StudioParameterControl>(synth.editor(), widget))
            slider = &control->getSlider();
        else
            slider = &synth.widget<juce::Slider>(widget);
        ui::SyntheticMouse mouse;
        mouse.press(*slider, { slider->getWidth() / 2.0f, 15.0f });
        mouse.dragTo(*slider, { slider->getWidth() / 2.0f + 30.0f, 0.0f });
        const int index = indexOf(plugin, std::string_view(widget) == "output-level" ? "master" : "cutoff");
        ASSERT_EQ(host.trace(index), "BC");
        synth.close();
        EXPECT_EQ(host.trace(index), "BCE");
        EXPECT_TRUE(host.balanced());
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
