// Listening through the editor: the pads and "Hold: Audition" ask the processor for a note while
// they are held, and nothing the editor does leaves a note asked for after its button let go, a
// patch change, a preset load or the editor itself. And the drum-mode lock of a shared kit.

#include "SoundLabEditorUiTesting.h"

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using AuditionUiTest = SoundLabUiTest;

TEST_F(AuditionUiTest, APadSelectsItselfAndSoundsWhileHeld)
{
    OpenSoundLab opened;
    opened.pick("mode", 1);
    ui::SyntheticMouse mouse;
    mouse.press(opened.pad(2));
    EXPECT_EQ(auditionRequests(opened.processor()), std::vector<int> { 38 });
    EXPECT_EQ(opened.text("section-caption"),
              juce::String::fromUTF8("Snare / LIVE CONTROLS \xc2\xb7 Quick controls"));
    EXPECT_EQ(opened.controlIds()[1], "pad2.type");
    EXPECT_EQ(opened.choice("pad2.type").getText(), "Snare");
    EXPECT_TRUE(static_cast<bool>(opened.pad(2).getProperties()["quillvane.selected"]));
    mouse.release(opened.pad(2));
    EXPECT_TRUE(auditionRequests(opened.processor()).empty());

    // "Hold: Audition" in Drums sounds the selected pad.
    mouse.press(opened.widget<juce::TextButton>("audition"));
    EXPECT_EQ(auditionRequests(opened.processor()), std::vector<int> { 38 });
    mouse.release(opened.widget<juce::TextButton>("audition"));
    EXPECT_TRUE(auditionRequests(opened.processor()).empty());
}

TEST_F(AuditionUiTest, HoldAuditionSoundsTheRootUntilReleased)
{
    OpenSoundLab opened;
    auto& audition = opened.widget<juce::TextButton>("audition");
    ui::SyntheticMouse mouse;
    mouse.press(audition);
    EXPECT_EQ(auditionRequests(opened.processor()), std::vector<int> { 29 });
    mouse.release(audition);
    EXPECT_TRUE(auditionRequests(opened.processor()).empty());
}

// A patch change, a preset load, a mode the host changed and closing the editor each end what a
// held button sounds, and the button's later release asks for nothing.
TEST_F(AuditionUiTest, NoAuditionOutlivesAPatchChangeOrTheEditor)
{
    const juce::File folder = juce::File::createTempFile("soundlab-audition");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File preset = folder.getChildFile("kit.plvpreset");
    {
        AISynthProcessor kit;
        kit.applyPatch(makeSoundLabFactoryPatch(1));
        const juce::MemoryBlock state = stateOf(kit);
        ASSERT_TRUE(preset.replaceWithData(state.getData(), state.getSize()));
    }
    AnsweringDialogs dialogs;

    struct Step
    {
        const char* name;
        std::function<void(OpenSoundLab&)> change;
    };
    const Step steps[] {
        { "mode", [](OpenSoundLab& opened) { opened.pick("mode", 3); } },
        { "factory sound", [](OpenSoundLab& opened) { opened.pick("factory-sound", 4); } },
        { "preset load",
          [&](OpenSoundLab& opened)
          {
              opened.widget<juce::TextButton>("load-preset").triggerClick();
              ui::dispatchPendingMessages();
              dialogs.answer(preset);
          } },
        { "mode from the host",
          [](OpenSoundLab& opened)
          {
              setSoundLabValue(opened.processor(), "mode", 0.0f);
              opened.timerPass();
          } },
        { "closing", [](OpenSoundLab& opened) { opened.close(); } },
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        AISynthProcessor synth;
        OpenSoundLab opened(synth);
        auto& audition = opened.widget<juce::TextButton>("audition");
        ui::SyntheticMouse mouse;
        mouse.press(audition);
        ASSERT_EQ(auditionRequests(synth), std::vector<int> { 29 });
        step.change(opened);
        EXPECT_TRUE(auditionRequests(synth).empty());
        if (opened.isOpen())
        {
            mouse.release(audition);
            EXPECT_TRUE(auditionRequests(synth).empty());
        }
    }
    // A pad held while the editor closes.
    {
        AISynthProcessor synth;
        OpenSoundLab opened(synth);
        opened.pick("mode", 1);
        ui::SyntheticMouse mouse;
        mouse.press(opened.pad(5));
        ASSERT_EQ(auditionRequests(synth), std::vector<int> { 41 });
        opened.close();
        EXPECT_TRUE(auditionRequests(synth).empty());
    }
    folder.deleteRecursively();
}

// While a shared kit feeds separate pad tracks it stays a drum kit: the mode box is disabled and
// the melodic factory sounds are refused.
TEST_F(AuditionUiTest, TheDrumModeLockRefusesMelodicSounds)
{
    AISynthProcessor synth;
    synth.applyPatch(makeSoundLabFactoryPatch(0));
    OpenSoundLab opened(synth);
    auto& mode = opened.widget<juce::ComboBox>("mode");
    auto& factory = opened.widget<juce::ComboBox>("factory-sound");
    EXPECT_TRUE(mode.isEnabled());
    EXPECT_EQ(mode.getTooltip(), "Choose Drums, 808, Bass or Synth.");

    synth.setFeedsSeparatePads(true);
    opened.timerPass();
    EXPECT_FALSE(mode.isEnabled());
    EXPECT_EQ(mode.getTooltip(), "Drum mode is locked while this shared kit feeds separate pad tracks.");
    EXPECT_TRUE(factory.isItemEnabled(1));
    EXPECT_TRUE(factory.isItemEnabled(2));
    for (int id = 3; id <= 8; ++id)
        EXPECT_FALSE(factory.isItemEnabled(id)) << id;

    opened.pick("factory-sound", 5);
    EXPECT_EQ(factory.getSelectedId(), 0);
    EXPECT_EQ(opened.text("status"), "Choose a drum kit preset while separate pad tracks are connected.");
    EXPECT_EQ(synth.currentPatch().name, "Trap Blueprint Kit");
    opened.pick("mode", 2);
    EXPECT_EQ(mode.getSelectedId(), 1);
    EXPECT_EQ(opened.text("status"),
              "This shared kit stays in Drum mode while its pad tracks are connected.");
    EXPECT_EQ(synth.currentPatch().name, "Trap Blueprint Kit");
    opened.pick("factory-sound", 2);
    EXPECT_EQ(synth.currentPatch().name, "Dust Circuit Kit");

    synth.setFeedsSeparatePads(false);
    opened.timerPass();
    EXPECT_TRUE(mode.isEnabled());
    EXPECT_TRUE(factory.isItemEnabled(5));
    EXPECT_EQ(mode.getTooltip(), "Choose Drums, 808, Bass or Synth.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
