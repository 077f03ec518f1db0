// Opening and closing the Vuzuz Odi editor: what it leaves in the processor and on the heap;
// and the editor as a musician sees it in each mode, saved to build/ui-shots/soundlab-*.png.

#include "SoundLabEditorUiTesting.h"
#include "shell/Appearance.h"
#include "shell/PaletteColours.h"
#include "support/AllocationProbe.h"

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using LifecycleUiTest = SoundLabUiTest;

juce::Colour role(PaletteRole paletteRole)
{
    return opaquePaletteColour(paletteRole);
}

TEST_F(LifecycleUiTest, OpeningAndClosingChangesNoStateByte)
{
    for (const int factory : { 0, 2, 6 })
    {
        SCOPED_TRACE(factory);
        AISynthProcessor synth;
        synth.applyPatch(makeSoundLabFactoryPatch(factory));
        const juce::MemoryBlock before = stateOf(synth);
        {
            OpenSoundLab opened(synth);
            // Let the timer and the appearance run a few times.
            const double until = juce::Time::getMillisecondCounterHiRes() + 350.0;
            ASSERT_TRUE(
                ui::dispatchUntil([until] { return juce::Time::getMillisecondCounterHiRes() > until; }));
        }
        EXPECT_EQ(stateOf(synth), before);
        EXPECT_EQ(synth.getActiveEditor(), nullptr);
    }
}

TEST_F(LifecycleUiTest, AnEditSurvivesStateIntoANewProcessorAndEditor)
{
    juce::MemoryBlock state;
    {
        OpenSoundLab opened;
        opened.pick("mode", 3);
        juce::Label* box = ui::sliderValueBox(opened.slider("cutoff"));
        ASSERT_NE(box, nullptr);
        ui::SyntheticMouse mouse;
        mouse.click(*box);
        ui::typeText(*box, "1234");
        state = stateOf(opened.processor());
    }
    AISynthProcessor restored;
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    OpenSoundLab reopened(restored);
    EXPECT_EQ(reopened.widget<juce::ComboBox>("mode").getText(), "Bass");
    EXPECT_EQ(reopened.widget<juce::ComboBox>("factory-sound").getTextWhenNothingSelected(),
              "Round Mono Bass");
    EXPECT_EQ(reopened.slider("cutoff").getValue(), 1'234.0);
}

// A hundred open/close cycles leave nothing behind: no active editor, no audition asked for, and
// as many heap blocks as after the first ten cycles (which fill JUCE's caches). The editors are
// not put on the display here, as in the StudioEditor's test of the same: painting fills the
// renderer's caches on its own schedule.
TEST_F(LifecycleUiTest, HundredOpenCloseCyclesLeakNothing)
{
    AISynthProcessor synth;
    synth.applyPatch(makeSoundLabFactoryPatch(0));
    std::ptrdiff_t afterTenCycles = 0;
    for (int cycle = 1; cycle <= 100; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(synth.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        dynamic_cast<juce::Timer&>(*editor).timerCallback();
        if (auto* pad = ui::findWithId<juce::TextButton>(*editor, "pad." + juce::String(cycle % 16)))
            pad->setState(juce::Button::buttonDown);
        ui::dispatchPendingMessages();
        editor.reset();
        ui::dispatchPendingMessages();
        if (cycle == 10)
            afterTenCycles = liveAllocations();
    }
    EXPECT_EQ(synth.getActiveEditor(), nullptr);
    EXPECT_TRUE(auditionRequests(synth).empty());
    EXPECT_EQ(liveAllocations(), afterTenCycles);
}

void expectBands(const juce::Image& image)
{
    const int h = image.getHeight();
    EXPECT_EQ(image.getPixelAt(600, 8), role(palette::raisedSurface));
    EXPECT_EQ(image.getPixelAt(20, 40), role(palette::accent));
    EXPECT_EQ(image.getPixelAt(900, 150), role(palette::panel));
    EXPECT_EQ(image.getPixelAt(4, 300), role(palette::windowBackground));
    EXPECT_EQ(image.getPixelAt(600, h - 3), role(palette::panel));
}

void shoot(OpenSoundLab& opened, const char* name)
{
    opened.timerPass();
    const juce::Image image = ui::snapshotOf(opened.editor());
    EXPECT_TRUE(ui::saveShot(image, juce::String("soundlab-") + name + ".png"));
    expectBands(image);
}

TEST_F(LifecycleUiTest, ShotsOfEachModeAndAppearance)
{
    setAppearanceMode(appearanceDark);
    {
        OpenSoundLab opened;
        shoot(opened, "808");
        opened.pick("mode", 1);
        opened.pick("factory-sound", 1);
        shoot(opened, "drums");
        opened.pick("mode", 4);
        opened.pick("group", 7);
        shoot(opened, "synth-all");
        opened.pick("mode", 3);
        shoot(opened, "bass");
    }
    {
        AISynthProcessor synth;
        synth.applyPatch(makeSoundLabFactoryPatch(1));
        synth.setFeedsSeparatePads(true);
        OpenSoundLab opened(synth);
        opened.pick("group", 6);
        shoot(opened, "locked");
    }
    setAppearanceMode(appearanceLight);
    {
        OpenSoundLab opened;
        opened.pick("mode", 1);
        shoot(opened, "light");
        EXPECT_EQ(static_cast<juce::int64>(opened.editor().getProperties()["quillvane.appearanceRevision"]),
                  static_cast<juce::int64>(appearanceGeneration()));
        EXPECT_EQ(opened.pad(0).findColour(juce::TextButton::buttonColourId), role(palette::accent));
        EXPECT_EQ(opened.widget<juce::Label>("title").findColour(juce::Label::textColourId),
                  role(palette::text));
    }
    setAppearanceMode(appearanceDark);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
