/*
 * Tests ArrangementEngine::showPluginEditor and the live editor windows it opens on the desktop.
 * The tests cover one window per slot, false for slots that do not play, the master chain reached
 * by an empty owner id, a linked limiter input gain saved and discarded as its own slot, drum pad
 * auditions, heap use over repeated open and close, and processor callbacks made from another
 * thread. Each test loads a song into a render-only engine (loadSong with false). It then finds
 * windows by scanning desktop components with openLiveWindows, and child controls by component ID
 * with findById. testPluginInstance hands out the live processor so a test can change parameters
 * directly, and it refuses a device-backed graph.
 */
#include "engine/ArrangementEngineTestAccess.h"
#include "engine/EngineTestSongs.h"
#include "engine/device/FakeAudioDevice.h"
#include "engine/editors/LivePluginEditorWindow.h"
#include "engine/graph/LimiterInputGain.h"
#include "support/AllocationProbe.h"
#include "support/InstalledSongRulesScope.h"
#include "support/RealtimeUse.h"
#include "support/Refusal.h"
#include "support/ui/UiTesting.h"

#include "instruments/BuiltinInstrumentProcessor.h"
#include "instruments/BuiltinSoundStates.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using arrangement_detail::LivePluginEditorWindow;

// The live editor windows on the desktop.
std::vector<LivePluginEditorWindow*> openLiveWindows()
{
    std::vector<LivePluginEditorWindow*> windows;
    // Takes every LivePluginEditorWindow among the desktop's top-level components, in desktop
    // order, with no check of visibility or content.
    for (int index = 0; index < juce::Desktop::getInstance().getNumComponents(); ++index)
        if (auto* window =
                dynamic_cast<LivePluginEditorWindow*>(juce::Desktop::getInstance().getComponent(index)))
            windows.push_back(window);
    return windows;
}

// Depth-first search that checks the parent itself before its children and returns the first
// match, or nullptr.
juce::Component* findById(juce::Component& parent, const juce::String& id)
{
    if (parent.getComponentID() == id)
        return &parent;
    for (auto* child : parent.getChildren())
        if (auto* found = findById(*child, id))
            return found;
    return nullptr;
}

class ShowPluginEditorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }

    // A track "lead" whose chain is [EQ, limiter input gain, limiter], loaded without a device.
    void loadLimiterSong(bool linked = true)
    {
        Song song = tests::leadTrackSong();
        Track& track = song.tracks.front();
        // The limiter keeps the id makeStockEffectState gave it, so tests can open its window by
        // limiter.id.
        track.trackKind = 1;
        limiter = makeStockEffectState("limiter");
        track.effects = { makeStockEffectState("eq"), limiter };
        // addLimiterInputGain inserts the gain slot into the chain and returns its id. Unlinked
        // songs leave gainId empty.
        if (linked)
            gainId = addLimiterInputGain(track.effects, limiter.id);
        // false loads without a device, which testPluginInstance requires; 48000 is the sample
        // rate.
        engine->loadSong(song, false, 48000.0);
    }

    tests::InstalledSongRulesScope rules;
    // Declared after rules, so the engine is destroyed while the installed song rules are still in
    // place.
    std::unique_ptr<ArrangementEngine> engine = std::make_unique<ArrangementEngine>();
    PluginState limiter;
    std::string gainId;
    std::vector<PluginState> commits;
};

TEST_F(ShowPluginEditorTest, OneWindowPerSlotAndFalseForSlotsThatDoNotPlay)
{
    loadLimiterSong();
    const auto commit = [this](const PluginState& state) { commits.push_back(state); };
    EXPECT_TRUE(engine->showPluginEditor("lead", limiter.id, commit, [] {}, {}));
    // A second request for the same slot still returns true but reuses the window, as
    // editorWindows shows.
    EXPECT_TRUE(engine->showPluginEditor("lead", limiter.id, commit, [] {}, {}));
    EXPECT_EQ(ArrangementEngineTestAccess::impl(*engine).editorWindows.size(), 1u);
    const auto windows = openLiveWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->nodeId(), "lead");
    EXPECT_TRUE(windows[0]->getName().endsWith(juce::String::fromUTF8("\xC2\xB7 Live track")));

    // The limiter behind its insert edits the insert's gain in place of offering to add one.
    tests::ui::dispatchPendingMessages();
    // The input gain placed before the limiter shows up as a control inside the limiter's window.
    EXPECT_NE(findById(*windows[0], "linked-limiter-input-gain"), nullptr);
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*windows[0]), "live-limiter-linked.png"));

    // An unknown slot and an unknown track both yield false and open nothing.
    EXPECT_FALSE(engine->showPluginEditor("lead", "missing", commit, {}, {}));
    EXPECT_FALSE(engine->showPluginEditor("nobody", limiter.id, commit, {}, {}));

    // Closing saves nothing unchanged, and the next opening makes a new window and deletes the
    // closed one.
    const juce::Component::SafePointer<LivePluginEditorWindow> closed(windows[0]);
    // Closing only hides the window; the SafePointer shows it still exists until the next
    // showPluginEditor deletes it.
    windows[0]->closeButtonPressed();
    EXPECT_TRUE(commits.empty());
    EXPECT_NE(closed.getComponent(), nullptr);
    EXPECT_TRUE(engine->showPluginEditor("lead", limiter.id, commit, [] {}, {}));
    EXPECT_EQ(closed.getComponent(), nullptr) << "the closed window outlived the reopening";
    EXPECT_EQ(ArrangementEngineTestAccess::impl(*engine).editorWindows.size(), 1u);
    EXPECT_EQ(openLiveWindows().size(), 1u);
}

TEST_F(ShowPluginEditorTest, TestAccessReachesTheLiveInstanceOfARenderOnlyEngine)
{
    loadLimiterSong();
    juce::AudioPluginInstance& gain = engine->testPluginInstance("lead", gainId);
    // Each slot has its own instance; a missing slot is refused with a message rather than
    // answered with some other instance.
    EXPECT_NE(&gain, &engine->testPluginInstance("lead", limiter.id));
    EXPECT_EQ(tests::refusal([&] { (void)engine->testPluginInstance("lead", "missing"); }),
              "The requested test plug-in is not present in this graph.");

    // A graph that plays on a device is never handed out, not even a slot that exists.
    ArrangementEngine hardware;
    auto device = std::make_shared<quillvane_test::FakeAudioDeviceState>();
    hardware.installSyntheticDeviceType(std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
    Song song = tests::leadTrackSong();
    const PluginState reverb = makeStockEffectState("reverb");
    song.tracks.front().effects = { reverb };
    hardware.loadSong(song, true, 44100.0);
    // Confirms the graph really is device-backed, so the refusal below is for that reason and not
    // a missing slot.
    ASSERT_TRUE(ArrangementEngineTestAccess::impl(hardware).deviceBacked);
    EXPECT_EQ(tests::failure([&] { (void)hardware.testPluginInstance("lead", reverb.id); }),
              "Plugin test access cannot run on a hardware graph.");
    // The refusal is thrown as std::logic_error.
    EXPECT_THROW((void)hardware.testPluginInstance("lead", reverb.id), std::logic_error);
}

// Checks only parameters that carry an ID, in order, and returns the first whose paramID matches,
// or nullptr.
juce::AudioProcessorParameter* parameterWithId(juce::AudioPluginInstance& instance, const juce::String& id)
{
    for (auto* parameter : instance.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
            withId != nullptr && withId->paramID == id)
            return parameter;
    return nullptr;
}

TEST_F(ShowPluginEditorTest, TheLinkedInsertIsSavedAndDiscardedAsItsOwnSlot)
{
    loadLimiterSong();
    ASSERT_TRUE(engine->showPluginEditor(
        "lead", limiter.id, [this](const PluginState& state) { commits.push_back(state); }, [] {}, {}));
    LivePluginEditorWindow* window = openLiveWindows().at(0);
    juce::AudioProcessorParameter* makeup =
        parameterWithId(engine->testPluginInstance("lead", gainId), "makeup");
    ASSERT_NE(makeup, nullptr);

    // The change is made on the gain slot's instance, yet the limiter's window reports it as
    // unsaved.
    makeup->setValueNotifyingHost(0.5f);
    EXPECT_TRUE(window->hasUnsavedChanges());
    EXPECT_TRUE(window->saveLiveChanges());
    ASSERT_EQ(commits.size(), 1u);
    // The commit carries the gain slot's id, not the limiter's, so the linked slot is saved as
    // itself.
    EXPECT_EQ(commits[0].id, gainId) << "the linked change was saved with the limiter";

    makeup->setValueNotifyingHost(0.9f);
    // Returns the number of windows discarded (here 1). It restores 0.5, the last committed value
    // rather than the 0.9 edit, commits nothing, and closes the windows.
    EXPECT_EQ(engine->discardPluginEditorChanges(), 1u);
    EXPECT_NEAR(makeup->getValue(), 0.5f, 1e-4f);
    EXPECT_EQ(commits.size(), 1u);
    EXPECT_TRUE(ArrangementEngineTestAccess::impl(*engine).editorWindows.empty());
}

TEST_F(ShowPluginEditorTest, AnEmptyOwnerIsTheMasterAndBypassedSlotsHaveNoEditor)
{
    Song song = tests::leadTrackSong();
    PluginState reverb = makeStockEffectState("reverb");
    PluginState bypassed = makeStockEffectState("eq");
    bypassed.bypassed = true;
    song.masterEffects = { reverb, bypassed };
    engine->loadSong(song, false, 48000.0);

    // An empty owner id means the master chain. A bypassed master slot gets no editor, and a
    // master slot is not found under a track's id.
    EXPECT_TRUE(engine->showPluginEditor("", reverb.id, {}, {}, {}));
    EXPECT_FALSE(engine->showPluginEditor("", bypassed.id, {}, {}, {}));
    EXPECT_FALSE(engine->showPluginEditor("lead", reverb.id, {}, {}, {}));
    ASSERT_EQ(openLiveWindows().size(), 1u);
    EXPECT_TRUE(openLiveWindows()[0]->getName().contains("Reverb"));
}

// The auditions sounding on the engine, as (pitch, velocity) pairs.
std::vector<std::pair<int, int>> soundingAuditions(ArrangementEngine& engine)
{
    std::vector<std::pair<int, int>> sounding;
    // Reads the engine's audition slots directly; a zero word marks an empty slot and is skipped.
    const auto& auditions = ArrangementEngineTestAccess::impl(engine).midiMonitor->auditions;
    for (std::size_t slot = 0; slot < NoteAuditionSlots::slotCount; ++slot)
        if (const std::uint64_t word = auditions.wordAt(slot); word != 0)
            sounding.emplace_back(static_cast<int>((word >> 6) & 0x7F),
                                  static_cast<int>((word >> 13) & 0x7F));
    return sounding;
}

TEST_F(ShowPluginEditorTest, DrumSynthPadsAuditionTheirNotes)
{
    Song song = tests::leadTrackSong();
    const PluginState drums = makeBuiltinInstrumentState("drumsynth", "");
    song.tracks.front().instrument = drums;
    engine->loadSong(song, false, 48000.0);
    ASSERT_TRUE(engine->showPluginEditor("lead", drums.id, {}, {}, {}));
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*openLiveWindows().at(0)), "live-drumsynth.png"));

    auto* instrument =
        dynamic_cast<BuiltinInstrumentProcessor*>(&engine->testPluginInstance("lead", drums.id));
    ASSERT_NE(instrument, nullptr);
    const auto pad = instrument->padAuditionCallback();
    // Pressing pad 36 twice yields one audition at velocity 100, not two.
    pad(36, true);
    pad(36, true);
    EXPECT_EQ(soundingAuditions(*engine), (std::vector<std::pair<int, int>> { { 36, 100 } }));
    pad(52, true);
    // 52 and 35 add no audition, while 51 adds a second; releasing 36 and 51 leaves none.
    pad(35, true);
    EXPECT_EQ(soundingAuditions(*engine).size(), 1u);
    pad(51, true);
    EXPECT_EQ(soundingAuditions(*engine).size(), 2u);
    pad(36, false);
    pad(51, false);
    EXPECT_TRUE(soundingAuditions(*engine).empty());
}

// Lets the message loop run the messages and timers that are due.
void settle()
{
    // Runs the message loop for up to 50 ms, so posted messages and due timers are handled before
    // heap blocks are counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

TEST_F(ShowPluginEditorTest, RepeatedOpeningAndClosingLeavesNoWindowBehind)
{
    loadLimiterSong();
    std::ptrdiff_t blocksAfterTen = 0;
    for (int cycle = 1; cycle <= 100; ++cycle)
    {
        ASSERT_TRUE(engine->showPluginEditor("lead", limiter.id, {}, [] {}, {}));
        const auto windows = openLiveWindows();
        ASSERT_EQ(windows.size(), 1u);
        // Each close hides the window; the next showPluginEditor deletes it, so at most one window
        // exists across cycles.
        windows[0]->closeButtonPressed();
        tests::ui::dispatchPendingMessages();
        // The tenth cycle is the baseline: the framework fills its caches (fonts, images, the
        // desktop's lists) in the first ones. Messages the closing posted are handled first.
        if (cycle == 10)
        {
            settle();
            // Counts live heap blocks at the tenth cycle; the remaining 90 cycles must not raise
            // it.
            blocksAfterTen = tests::liveAllocations();
        }
    }
    // No more blocks than then (one transient block of the framework's may be gone by now).
    settle();
    EXPECT_LE(tests::liveAllocations(), blocksAfterTen) << "heap blocks leaked over 90 cycles";
    // The last closed window may still be kept until closePluginEditors deletes it.
    EXPECT_LE(ArrangementEngineTestAccess::impl(*engine).editorWindows.size(), 1u);
    engine->closePluginEditors();
    EXPECT_TRUE(ArrangementEngineTestAccess::impl(*engine).editorWindows.empty());
    EXPECT_TRUE(openLiveWindows().empty());
}

TEST_F(ShowPluginEditorTest, ALimiterWithoutItsInsertOffersToAddOneAfterTheClick)
{
    loadLimiterSong(false);
    int added = 0;
    // The fourth argument is the callback the add-input-gain button runs; the counter records its
    // calls.
    ASSERT_TRUE(engine->showPluginEditor("lead", limiter.id, {}, [&added] { ++added; }, {}));
    LivePluginEditorWindow* window = openLiveWindows().at(0);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(findById(*window, "linked-limiter-input-gain"), nullptr);
    juce::Component* add = findById(*window, "add-input-gain");
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->isShowing());
    tests::ui::SyntheticMouse mouse;
    // The click is delivered through the message loop, so dispatchUntil waits for the callback
    // rather than checking at once.
    mouse.click(*add);
    EXPECT_TRUE(tests::ui::dispatchUntil([&] { return added == 1; }));
    EXPECT_EQ(added, 1);
}

TEST_F(ShowPluginEditorTest, ProcessorCallbacksNeitherAllocateNorLockOnAnyThread)
{
    loadLimiterSong();
    ASSERT_TRUE(engine->showPluginEditor("lead", limiter.id, {}, [] {}, {}));
    LivePluginEditorWindow* window = openLiveWindows().at(0);
    // The processor's own notification takes its listener lock around the call; what is checked
    // here is the window's part, so the callbacks are called as the processor calls them. (The
    // content is a listener privately: a C-style cast reaches the base.)
    auto& listener = (juce::AudioProcessorListener&)*window->content();
    juce::AudioPluginInstance& main = engine->testPluginInstance("lead", limiter.id);
    juce::AudioPluginInstance& linked = engine->testPluginInstance("lead", gainId);
    // A change notice with parameter info changed, passed to audioProcessorChanged for both
    // processors.
    const auto details = juce::AudioProcessorListener::ChangeDetails {}.withParameterInfoChanged(true);
    std::string result;
    std::thread audio(
        [&]
        {
            // realtimeSafe reports any allocation or lock in the lambda. Its message is copied out
            // because the assertion result stays on this thread.
            const ::testing::AssertionResult safe = tests::realtimeSafe(
                [&]
                {
                    // Both the limiter and its linked gain are covered, since the window listens
                    // to each.
                    for (juce::AudioPluginInstance* processor : { &main, &linked })
                    {
                        listener.audioProcessorParameterChangeGestureBegin(processor, 0);
                        listener.audioProcessorParameterChanged(processor, 0, 0.25f);
                        listener.audioProcessorChanged(processor, details);
                        listener.audioProcessorParameterChangeGestureEnd(processor, 0);
                    }
                });
            result = safe ? "" : safe.message();
        });
    // Joining before reading result makes the thread's write visible here.
    audio.join();
    EXPECT_EQ(result, "");
    // Callbacks made from the other thread still mark the window unsaved.
    EXPECT_TRUE(window->hasUnsavedChanges());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
