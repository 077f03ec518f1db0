// Opening and closing editors: what they leave behind in the processor and on the heap.

#include "StudioEditorUiTesting.h"
#include "support/AllocationProbe.h"

#include <algorithm>

namespace quillvane::tests
{
namespace
{

using LifecycleUiTest = StudioEditorUiTest;

juce::MemoryBlock stateOf(juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

TEST_F(LifecycleUiTest, OpeningAndClosingChangesNoStateByte)
{
    for (const std::string_view kind : studioKinds)
    {
        SCOPED_TRACE(std::string(kind));
        const auto processor = makeStudioProcessor(kind);
        setPlainValue(*processor, "character", 0.0f);
        const juce::MemoryBlock before = stateOf(*processor);
        {
            OpenEditor opened(*processor);
            // Let the status pass and the appearance run a few times.
            const double until = juce::Time::getMillisecondCounterHiRes() + 150.0;
            ASSERT_TRUE(
                ui::dispatchUntil([until] { return juce::Time::getMillisecondCounterHiRes() > until; }));
        }
        EXPECT_EQ(stateOf(*processor), before);
        EXPECT_EQ(processor->getActiveEditor(), nullptr);
    }
}

TEST_F(LifecycleUiTest, AnEditSurvivesStateIntoANewProcessorAndEditor)
{
    juce::MemoryBlock state;
    {
        OpenEditor synth("polysynth");
        synth.control("cutoff").setValueFromEditor(1'234.0f);
        synth.widget<juce::TextButton>("section.2").triggerClick();
        ui::dispatchPendingMessages();
        synth.control("glide").setValueFromEditor(0.5f);
        state = stateOf(synth.plugin());
    }
    BuiltinInstrumentProcessor restored("polysynth");
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    OpenEditor reopened(restored);
    EXPECT_EQ(reopened.knobText("cutoff"), "1.23 kHz");
    EXPECT_EQ(reopened.editor().getSelectedSection(), 0);
    reopened.widget<juce::TextButton>("section.2").triggerClick();
    ui::dispatchPendingMessages();
    EXPECT_EQ(reopened.knobText("glide"), "500.0 ms");
    EXPECT_EQ(reopened.widget<juce::Label>("preset-status").getText(), "Current preset / saved state");
}

// Live heap blocks once the message loop is idle. Messages in flight (a timer's tick posted by
// JUCE's timer thread) hold a block each for a moment, so this takes the lowest of several counts
// with the loop run in between.
std::ptrdiff_t settledAllocations()
{
    std::ptrdiff_t lowest = liveAllocations();
    for (int sample = 0; sample < 20; ++sample)
    {
        ui::dispatchPendingMessages();
        juce::Thread::sleep(1);
        lowest = std::min(lowest, liveAllocations());
    }
    return lowest;
}

// An editor opened in a window and closed a hundred times leaves nothing behind: the processor has
// no active editor, and the heap holds as many blocks as after the first ten cycles (which fill
// JUCE's caches of fonts, glyphs and the like).
TEST_F(LifecycleUiTest, HundredOpenCloseCyclesLeakNothing)
{
    for (const std::string_view kind : studioKinds)
    {
        SCOPED_TRACE(std::string(kind));
        const auto processor = makeStudioProcessor(kind);
        juce::DocumentWindow window("Quillvane", juce::Colours::black, 0);
        window.setUsingNativeTitleBar(true);
        window.setVisible(true);
        std::ptrdiff_t warmedUp = 0;
        for (int cycle = 1; cycle <= 100; ++cycle)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
            ASSERT_NE(editor, nullptr);
            window.setContentNonOwned(editor.get(), true);
            ui::dispatchPendingMessages();
            window.clearContentComponent();
            editor.reset();
            if (cycle == 10)
                warmedUp = settledAllocations();
        }
        EXPECT_EQ(processor->getActiveEditor(), nullptr);
        EXPECT_EQ(settledAllocations(), warmedUp);
    }
}

} // namespace
} // namespace quillvane::tests
