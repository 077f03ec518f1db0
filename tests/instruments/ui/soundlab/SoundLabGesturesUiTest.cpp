// Edits through the editor, by synthesised mouse and keys: each user action reaches the host as
// exactly one change gesture (begin, changes, end), a page change tells the host nothing, and
// the timer never overwrites a slider the user is dragging or typing into.

#include "SoundLabEditorUiTesting.h"

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using GesturesUiTest = SoundLabUiTest;

// A point on a slider's track (left of its value box), a fraction of the way along it.
juce::Point<float> onTrack(const juce::Slider& slider, float fraction)
{
    const float track = static_cast<float>(slider.getWidth() - slider.getTextBoxWidth());
    return { track * fraction, static_cast<float>(slider.getHeight()) / 2.0f };
}

TEST_F(GesturesUiTest, EveryKindOfEditIsOneGesture)
{
    OpenSoundLab opened;
    AISynthProcessor& synth = opened.processor();
    opened.pick("group", 7);

    {
        SCOPED_TRACE("drag");
        HostRecorder host(synth);
        juce::Slider& slider = opened.slider("sub");
        ui::SyntheticMouse mouse;
        mouse.press(slider, onTrack(slider, 0.2f));
        for (float along = 0.25f; along <= 0.6f; along += 0.05f)
            mouse.dragTo(slider, onTrack(slider, along));
        mouse.release(slider, onTrack(slider, 0.6f));
        EXPECT_EQ(host.trace(indexOf(synth, "sub")), "BCE");
        EXPECT_GT(soundLabParameter(synth, "sub").get(), 0.2f);
        EXPECT_TRUE(host.balanced());
    }
    {
        SCOPED_TRACE("typed");
        HostRecorder host(synth);
        typeIntoValueBox(opened.slider("cutoff"), "640");
        EXPECT_EQ(host.trace(indexOf(synth, "cutoff")), "BCE");
        EXPECT_FLOAT_EQ(soundLabParameter(synth, "cutoff").get(), 640.0f);
        EXPECT_EQ(host.events.size(), 3U);
    }
    {
        SCOPED_TRACE("double-click");
        HostRecorder host(synth);
        juce::Slider& slider = opened.slider("cutoff");
        ui::SyntheticMouse mouse;
        mouse.doubleClick(slider, onTrack(slider, 0.5f));
        EXPECT_EQ(host.trace(indexOf(synth, "cutoff")), "BCE");
        EXPECT_FLOAT_EQ(soundLabParameter(synth, "cutoff").get(), 2'400.0f);
        EXPECT_EQ(host.events.size(), 3U);
    }
    {
        SCOPED_TRACE("a click that moves nothing");
        HostRecorder host(synth);
        juce::Slider& slider = opened.slider("blend");
        ui::SyntheticMouse mouse;
        mouse.click(slider, onTrack(slider, 0.5f));
        EXPECT_TRUE(host.events.empty());
    }
    {
        SCOPED_TRACE("choice");
        HostRecorder host(synth);
        juce::ComboBox& wave = opened.choice("wave1");
        wave.grabKeyboardFocus();
        ui::typeText(wave, "", juce::KeyPress::downKey);
        EXPECT_EQ(host.trace(indexOf(synth, "wave1")), "BCE");
        EXPECT_EQ(host.events.size(), 3U);
        EXPECT_FLOAT_EQ(soundLabParameter(synth, "wave1").get(), 1.0f);
        EXPECT_EQ(wave.getText(), "Saw");
    }
}

// Changing the page rebuilds the grid at its top and never touches a parameter.
TEST_F(GesturesUiTest, APageChangeScrollsUpAndNotifiesNothing)
{
    OpenSoundLab opened;
    opened.pick("mode", 4);
    opened.pick("group", 7);
    auto& viewport = opened.widget<juce::Viewport>("live-parameters");
    viewport.setViewPosition(0, 200);
    ASSERT_GT(viewport.getViewPositionY(), 0);
    const juce::MemoryBlock before = stateOf(opened.processor());
    HostRecorder host(opened.processor());
    opened.pick("group", 5);
    EXPECT_EQ(viewport.getViewPosition(), juce::Point<int>(0, 0));
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(stateOf(opened.processor()), before);
}

// The host moves a parameter while the user drags its slider or types into it: the timer leaves
// that slider alone and still follows the others.
TEST_F(GesturesUiTest, TheTimerLeavesASliderInUse)
{
    OpenSoundLab opened;
    AISynthProcessor& synth = opened.processor();
    juce::Slider& cutoff = opened.slider("cutoff");
    ui::SyntheticMouse mouse;
    mouse.press(cutoff, onTrack(cutoff, 0.3f));
    mouse.dragTo(cutoff, onTrack(cutoff, 0.4f));
    const double dragged = cutoff.getValue();
    setSoundLabValue(synth, "cutoff", 12'000.0f);
    setSoundLabValue(synth, "drive", 9.0f);
    opened.timerPass();
    EXPECT_EQ(cutoff.getValue(), dragged);
    EXPECT_EQ(opened.slider("drive").getValue(), 9.0);
    mouse.release(cutoff, onTrack(cutoff, 0.4f));
    // The slider keeps the keyboard focus after the drag; it follows once the focus moves on.
    opened.timerPass();
    EXPECT_EQ(cutoff.getValue(), dragged);
    juce::Component::unfocusAllComponents();
    opened.timerPass();
    EXPECT_FLOAT_EQ(static_cast<float>(cutoff.getValue()), 12'000.0f);

    juce::Slider& release = opened.slider("release");
    juce::Label* box = ui::sliderValueBox(release);
    ASSERT_NE(box, nullptr);
    mouse.click(*box);
    ASSERT_TRUE(box->isBeingEdited());
    const double typedInto = release.getValue();
    setSoundLabValue(synth, "release", 2.0f);
    opened.timerPass();
    EXPECT_TRUE(box->isBeingEdited());
    EXPECT_EQ(release.getValue(), typedInto);
    ui::typeText(*box, "", juce::KeyPress::escapeKey);
    opened.timerPass();
    EXPECT_FLOAT_EQ(static_cast<float>(release.getValue()), 2.0f);
}

// The timer rebuilds the grid under a drag when the host changes the mode; the dragged
// slider's gesture ends with it.
TEST_F(GesturesUiTest, AControlRebuiltMidDragEndsItsGesture)
{
    OpenSoundLab opened;
    AISynthProcessor& synth = opened.processor();
    HostRecorder host(synth);
    juce::Slider& tone = opened.slider("tone");
    ui::SyntheticMouse mouse;
    mouse.press(tone, onTrack(tone, 0.3f));
    mouse.dragTo(tone, onTrack(tone, 0.5f));
    EXPECT_EQ(host.trace(indexOf(synth, "tone")), "BC");
    setSoundLabValue(synth, "mode", 3.0f);
    opened.timerPass();
    EXPECT_EQ(host.trace(indexOf(synth, "tone")), "BCE");
    mouse.release(opened.editor(), { 500.0f, 400.0f });
    EXPECT_EQ(host.count('E', indexOf(synth, "tone")), 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
