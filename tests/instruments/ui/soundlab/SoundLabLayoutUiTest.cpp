// The Vuzuz Odi editor as it opens and as the user moves between modes and pages: its size,
// where its widgets sit, what the grid shows and what each mode remembers.

#include "SoundLabEditorUiTesting.h"

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using LayoutUiTest = SoundLabUiTest;

juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

TEST_F(LayoutUiTest, OpensAtTheSizeOfTheDisplaysUserArea)
{
    OpenSoundLab opened;
    juce::AudioProcessorEditor& editor = opened.editor();
    // Xvfb without a window manager: the user area is the whole 1920 x 1080 screen.
    EXPECT_EQ(editor.getWidth(), 1100);
    EXPECT_EQ(editor.getHeight(), 760);
    ASSERT_NE(editor.getConstrainer(), nullptr);
    EXPECT_EQ(editor.getConstrainer()->getMinimumWidth(), 920);
    EXPECT_EQ(editor.getConstrainer()->getMinimumHeight(), 680);
    EXPECT_EQ(editor.getConstrainer()->getMaximumWidth(), 1440);
    EXPECT_EQ(editor.getConstrainer()->getMaximumHeight(), 1200);
}

// A new instrument plays "Midnight Sub", an 808: no pads, the quick controls in four columns
// (three below a width of 1050), and the pitch of its audition root.
TEST_F(LayoutUiTest, ANewInstrumentShowsItsQuickControls)
{
    OpenSoundLab opened;
    EXPECT_EQ(opened.widget<juce::ComboBox>("mode").getText(), "808");
    EXPECT_EQ(opened.widget<juce::ComboBox>("factory-sound").getTextWhenNothingSelected(), "Midnight Sub");
    EXPECT_FALSE(opened.pad(0).isVisible());
    EXPECT_EQ(opened.widget<juce::ComboBox>("group").getText(), "Quick controls");
    EXPECT_EQ(opened.controlIds(),
              (std::vector<juce::String> { "root", "fine", "output", "cutoff", "attack", "decay", "sustain",
                                           "release", "drive", "glide", "tone" }));
    EXPECT_EQ(opened.control("fine").getBounds(), juce::Rectangle<int>(263, 0, 255, 86));
    EXPECT_EQ(opened.control("tone").getBounds(), juce::Rectangle<int>(526, 184, 255, 86));
    EXPECT_EQ(opened.widget<juce::Viewport>("live-parameters").getBounds(),
              juce::Rectangle<int>(15, 210, 1070, 478));
    EXPECT_EQ(
        opened.text("pitch"),
        utf8("Audition root F1 +0.0 cents \xc2\xb7 43.65 Hz \xc2\xb7 MIDI notes determine musical key"));
    EXPECT_EQ(opened.text("section-caption"), utf8("LIVE CONTROLS \xc2\xb7 Quick controls"));

    opened.editor().setSize(1049, 760);
    EXPECT_EQ(opened.control("fine").getBounds(), juce::Rectangle<int>(333, 0, 325, 86));
    EXPECT_EQ(opened.control("output").getBounds(), juce::Rectangle<int>(666, 0, 325, 86));
    EXPECT_EQ(opened.control("cutoff").getBounds(), juce::Rectangle<int>(0, 92, 325, 86));
    const auto& content = *opened.widget<juce::Viewport>("live-parameters").getViewedComponent();
    EXPECT_EQ(content.getHeight(), 4 * 92);
}

// The slider of each kind of value: range, step, decimals, where its travel puts the middle,
// and the default a double-click returns to.
TEST_F(LayoutUiTest, SlidersTakeTheirParametersRangesAndDecimals)
{
    OpenSoundLab opened;
    opened.pick("group", 7);
    struct Case
    {
        const char* id;
        double minimum;
        double maximum;
        double middle;
        int decimals;
    };
    const Case cases[] {
        { "cutoff", 25.0, 20'000.0, 1'000.0, 0 }, { "filterEnv", 0.0, 16'000.0, 2'000.0, 0 },
        { "attack", 0.0005, 3.0, 0.05, 3 },       { "release", 0.005, 8.0, 0.4, 3 },
        { "decay", 0.01, 6.0, 0.5, 3 },           { "filterDecay", 0.01, 5.0, 2.505, 3 },
        { "pitchDecay", 0.001, 1.0, 0.5005, 3 },  { "fine", -100.0, 100.0, 0.0, 1 },
        { "drive", 0.0, 18.0, 9.0, 1 },           { "root", 0.0, 127.0, 63.5, 0 },
        { "resonance", 0.0, 0.85, 0.425, 3 },
    };
    for (const Case& expected : cases)
    {
        SCOPED_TRACE(expected.id);
        juce::Slider& slider = opened.slider(expected.id);
        EXPECT_EQ(slider.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_NEAR(slider.getMinimum(), expected.minimum, 1e-6);
        EXPECT_NEAR(slider.getMaximum(), expected.maximum, 1e-6);
        EXPECT_NEAR(slider.proportionOfLengthToValue(0.5), expected.middle, expected.middle * 1e-3 + 1e-3);
        EXPECT_EQ(slider.getNumDecimalPlacesToDisplay(), expected.decimals);
        EXPECT_EQ(slider.getTextBoxWidth(), 86);
    }
    EXPECT_EQ(opened.slider("root").getInterval(), 1.0);
    EXPECT_FLOAT_EQ(static_cast<float>(opened.slider("cutoff").getDoubleClickReturnValue()), 2'400.0f);
    const juce::ComboBox& mono = opened.choice("mono");
    EXPECT_EQ(mono.getNumItems(), 2);
    EXPECT_EQ(mono.getItemText(1), "Mono / Legato");
    EXPECT_EQ(opened.choice("wave2").getItemText(2), "Square");
}

// Choosing Drums loads the mode's first kit and lays out the pads; the grid edits the selected
// pad's rows under their short names.
TEST_F(LayoutUiTest, DrumsShowsPadsAndTheSelectedPadsRows)
{
    OpenSoundLab opened;
    opened.pick("mode", 1);
    EXPECT_EQ(opened.widget<juce::ComboBox>("factory-sound").getTextWhenNothingSelected(),
              "Trap Blueprint Kit");
    EXPECT_EQ(opened.widget<juce::ComboBox>("factory-sound").getSelectedId(), 0);
    EXPECT_EQ(opened.text("status"),
              "Mode ready. Shape the sound with the live controls or choose a preset.");
    EXPECT_TRUE(opened.pad(15).isVisible());
    EXPECT_EQ(opened.pad(9).getButtonText(), "Rim 2");
    EXPECT_EQ(opened.pad(9).getBounds(), juce::Rectangle<int>(151, 209, 128, 30));
    EXPECT_EQ(opened.pad(9).getName(), utf8("Rim 2 \xc2\xb7 MIDI 45"));
    EXPECT_TRUE(static_cast<bool>(opened.pad(0).getProperties()["quillvane.selected"]));
    EXPECT_FALSE(static_cast<bool>(opened.pad(1).getProperties()["quillvane.selected"]));
    EXPECT_EQ(opened.text("section-caption"), utf8("Kick / LIVE CONTROLS \xc2\xb7 Quick controls"));
    EXPECT_EQ(opened.controlIds(),
              (std::vector<juce::String> { "output", "pad0.type", "pad0.root", "pad0.fine", "pad0.decay",
                                           "pad0.tone", "pad0.transient", "pad0.drive", "pad0.gain" }));
    EXPECT_EQ(opened.nameLabel("pad0.root").getText(), "body note");
    EXPECT_EQ(opened.choice("pad0.type").getText(), "Kick");
    EXPECT_EQ(opened.widget<juce::Viewport>("live-parameters").getY(), 286);
    const juce::ComboBox& group = opened.widget<juce::ComboBox>("group");
    EXPECT_EQ(group.getItemText(3), "Tone / noise / drive");
    EXPECT_EQ(group.getItemText(5), "Mix / choke");

    opened.pick("group", 6);
    EXPECT_EQ(opened.controlIds(),
              (std::vector<juce::String> { "output", "pad0.gain", "pad0.pan", "pad0.choke" }));
    opened.pick("mode", 4);
    EXPECT_EQ(group.getItemText(3), "Filter / drive");
    EXPECT_EQ(opened.controlIds(), (std::vector<juce::String> { "output", "width", "lfoRate", "lfoDepth" }));
}

// Every page of a melodic mode, and "All parameters" with every global row but the mode.
TEST_F(LayoutUiTest, PagesOfAMelodicMode)
{
    OpenSoundLab opened;
    opened.pick("mode", 4);
    EXPECT_EQ(opened.widget<juce::ComboBox>("factory-sound").getTextWhenNothingSelected(), "Velvet Poly");
    const std::vector<std::vector<juce::String>> pages {
        { "root", "fine", "output", "cutoff", "attack", "decay", "sustain", "release", "drive", "glide",
          "tone" },
        { "wave1", "wave2", "blend", "detune", "sub", "noise", "tone" },
        { "root", "fine", "mono", "glide", "pitchDrop", "pitchDecay" },
        { "cutoff", "resonance", "filterEnv", "filterDecay", "drive" },
        { "attack", "decay", "sustain", "release" },
        { "output", "width", "lfoRate", "lfoDepth" },
    };
    for (int group = 1; group <= 6; ++group)
    {
        SCOPED_TRACE(group);
        opened.pick("group", group);
        EXPECT_EQ(opened.controlIds(), pages[static_cast<std::size_t>(group - 1)]);
    }
    opened.pick("group", 7);
    EXPECT_EQ(opened.controlIds().size(), 26U);
    EXPECT_EQ(opened.text("section-caption"), utf8("LIVE CONTROLS \xc2\xb7 All parameters"));
}

// Each mode keeps the sound it had when the user left it, edits included, while the editor is open.
TEST_F(LayoutUiTest, EachModeRemembersItsSound)
{
    OpenSoundLab opened;
    opened.pick("mode", 1);
    setSoundLabValue(opened.processor(), "pad0.decay", 1.25f);
    opened.pick("mode", 2);
    EXPECT_EQ(opened.processor().currentPatch().name, "Midnight Sub");
    EXPECT_FALSE(opened.pad(0).isVisible());
    opened.pick("mode", 1);
    const SoundLabPatch kit = opened.processor().currentPatch();
    EXPECT_EQ(kit.name, "Trap Blueprint Kit");
    EXPECT_FLOAT_EQ(kit.values.at("pad0.decay"), 1.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(opened.slider("pad0.decay").getValue()), 1.25f);
    // A factory sound leaves the memory alone.
    opened.pick("factory-sound", 2);
    EXPECT_EQ(opened.processor().currentPatch().name, "Dust Circuit Kit");
    EXPECT_EQ(opened.text("status"), "Factory patch loaded. All parameters remain editable.");
    opened.pick("factory-sound", 8);
    EXPECT_EQ(opened.widget<juce::ComboBox>("mode").getText(), "Synth");
    EXPECT_EQ(opened.controlIds().size(), 11U);
}

// Automation that changes the mode shows on the next timer pass.
TEST_F(LayoutUiTest, TheTimerFollowsAModeTheHostChanged)
{
    OpenSoundLab opened;
    setSoundLabValue(opened.processor(), "mode", 0.0f);
    setSoundLabValue(opened.processor(), "root", 40.0f);
    opened.timerPass();
    EXPECT_TRUE(opened.pad(0).isVisible());
    EXPECT_EQ(opened.widget<juce::ComboBox>("mode").getSelectedId(), 1);
    EXPECT_EQ(opened.controlIds().front(), "output");
    setSoundLabValue(opened.processor(), "mode", 1.0f);
    opened.timerPass();
    EXPECT_EQ(opened.slider("root").getValue(), 40.0);
    EXPECT_EQ(opened.text("pitch").substring(0, 18), "Audition root E2 +");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
