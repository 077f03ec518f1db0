// Opening and closing editors: what they leave behind in the processor and on the heap.

#include "StudioEditorUiTesting.h"
#include "support/AllocationProbe.h"

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using LifecycleUiTest = StudioEditorUiTest;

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

// An editor opened and closed a hundred times leaves nothing behind: the processor has no active
// editor, and the heap holds as many blocks as after the first ten cycles (which fill JUCE's
// caches of fonts and the like). The editors are not put on the display here: painting fills the
// renderer's glyph cache and the window's back buffer on the renderer's own schedule, which would
// hide a leak of a few blocks; every other part of an editor's life runs, its timer and
// asynchronous updates included. The shown editors of the other tests open and close the same
// way.
TEST_F(LifecycleUiTest, HundredOpenCloseCyclesLeakNothing)
{
    for (const std::string_view kind : studioKinds)
    {
        SCOPED_TRACE(std::string(kind));
        const auto processor = makeStudioProcessor(kind);
        std::ptrdiff_t afterTenCycles = 0;
        for (int cycle = 1; cycle <= 100; ++cycle)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
            ASSERT_NE(editor, nullptr);
            dynamic_cast<StudioEditor&>(*editor).timerCallback();
            ui::dispatchPendingMessages();
            editor.reset();
            ui::dispatchPendingMessages();
            if (cycle == 10)
                afterTenCycles = liveAllocations();
        }
        EXPECT_EQ(processor->getActiveEditor(), nullptr);
        EXPECT_EQ(liveAllocations(), afterTenCycles);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
