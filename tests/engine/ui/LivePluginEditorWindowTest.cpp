/*
 * Tests the live plug-in editor window: its title, size and info label; its choice between the
 * plug-in's own editor, generic parameter controls and compatibility controls; and its timed
 * autosave. Each test builds a LiveWindowFixture, which hands the window counting save, close and
 * discard actions plus a clock function reading a shared counter. Changing the test processor's
 * gain marks the window unsaved. advance() then moves the counter and runs the content's timer
 * step by hand, so save timings can be checked to the millisecond. The later tests check that a
 * failed save stays pending, and that closing or discarding runs the close action once.
 */
#include "engine/editors/LivePluginEditorWindow.h"

#include "engine/graph/TestProcessor.h"
#include "support/ui/UiTesting.h"

#include "instruments/BuiltinSoundStates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using arrangement_detail::LiveEditorActions;
using arrangement_detail::LivePluginEditorContent;
using arrangement_detail::LivePluginEditorWindow;

// Fake time in milliseconds, read by every window through liveEditorTestClock. Each fixture resets
// it to 100000, so a test does not inherit time from an earlier one.
std::atomic<std::uint32_t> liveEditorTestNow { 100'000 };

// A free noexcept function, so its address can be handed to the window as the time source.
std::uint32_t liveEditorTestClock() noexcept
{
    return liveEditorTestNow.load();
}

// An editor of a fixed size, as a plug-in's own interface.
class FixedSizeEditor final : public juce::AudioProcessorEditor
{
public:
    FixedSizeEditor(juce::AudioProcessor& owner, int width, int height)
        : juce::AudioProcessorEditor(owner)
    {
        // A fixed size here is what the window sizes its content from; see the 3000 by 2000 case
        // below.
        setSize(width, height);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkslategrey); }
};

// A test plug-in with a "gain" parameter, its own name and version, and optionally its own
// editor of a given size.
class LiveTestProcessor final : public tests::TestProcessor
{
public:
    // name and version only reach the host through fillInPluginDescription. An editorWidth of zero
    // or less means the plug-in has no editor of its own.
    LiveTestProcessor(juce::String pluginName, juce::String pluginVersion, int editorWidth, int editorHeight)
        : tests::TestProcessor(tests::TestProcessorSettings {})
        , name(std::move(pluginName))
        , version(std::move(pluginVersion))
        , width(editorWidth)
        , height(editorHeight)
    {
        // The single parameter is at index 0, which changeGain, beginGesture and endGesture all
        // use.
        addTestParameters({ "gain" });
    }
    // The window builds its title and info label from these fields. isInstrument false yields the
    // EFFECT prefix, and the manufacturer appears in the label.
    void fillInPluginDescription(juce::PluginDescription& description) const override
    {
        description.name = name;
        description.version = version;
        description.pluginFormatName = "VST3";
        description.manufacturerName = "Quillvane Tests";
        description.isInstrument = false;
    }
    // Counting calls lets a test see whether the window asked for the plug-in's editor at all.
    // nullptr when width is zero keeps this consistent with hasEditor.
    juce::AudioProcessorEditor* createEditor() override
    {
        ++editorsCreated;
        return width > 0 ? new FixedSizeEditor(*this, width, height) : nullptr;
    }
    bool hasEditor() const override { return width > 0; }

    // setValueNotifyingHost notifies the processor's listeners, which is how the window learns of
    // a change.
    void changeGain(float value) { getParameters()[0]->setValueNotifyingHost(value); }
    void beginGesture() { getParameters()[0]->beginChangeGesture(); }
    void endGesture() { getParameters()[0]->endChangeGesture(); }

    int editorsCreated = 0;

private:
    juce::String name;
    juce::String version;
    int width = 0;
    int height = 0;
};

// The id matches the "slot-1" slot id the fixture passes to the window.
PluginState liveTestState(const std::string& name)
{
    PluginState state;
    state.id = "slot-1";
    state.name = name;
    state.format = "VST3";
    state.identifier = "/plugins/test.vst3";
    return state;
}

// A window over a test processor with counting actions, stepped on the injected clock.
struct LiveWindowFixture
{
    explicit LiveWindowFixture(int editorWidth = 200, int editorHeight = 100,
                               juce::String name = "Quillvane Test Effect", juce::String version = "1.0.0")
        : processor(std::move(name), std::move(version), editorWidth, editorHeight)
    {
        // Reset before the window exists, so the window's first reading of the clock is 100000.
        liveEditorTestNow = 100'000;
        LiveEditorActions actions;
        // Counts the attempt first, then runs failure, which may throw to simulate a failing save.
        actions.saveMain = [this]
        {
            ++saves;
            if (failure)
                failure();
        };
        actions.canSave = [this] { return allowed; };
        actions.closeAction = [this] { ++closes; };
        // Records each discard's two flags in order, so a test can check both what was discarded
        // and how often.
        actions.discardAction = [this](bool main, bool linked) { discards.push_back({ main, linked }); };
        window = std::make_unique<LivePluginEditorWindow>("track-1", "slot-1", processor,
                                                          liveTestState("Quillvane Test Effect"), nullptr,
                                                          std::move(actions), &liveEditorTestClock);
    }

    // Dereferences without a check, so it is only valid while the window still holds its content;
    // after closing, window->content() is null.
    LivePluginEditorContent& content() { return *window->content(); }
    // Moves the clock on in timer periods, running the timer step at each.
    void advance(std::uint32_t milliseconds)
    {
        // Runs the timer once per whole period and rounds up: a span that is not a multiple of
        // timerPeriodMs still gets a final step.
        for (std::uint32_t passed = 0; passed < milliseconds;
             passed += LivePluginEditorContent::timerPeriodMs)
        {
            liveEditorTestNow += LivePluginEditorContent::timerPeriodMs;
            content().timerCallback();
        }
    }

    // Declared before window so it is destroyed after it; the window refers to this processor for
    // its whole life.
    LiveTestProcessor processor;
    std::unique_ptr<LivePluginEditorWindow> window;
    int saves = 0;
    int closes = 0;
    bool allowed = true;
    // Left empty unless a test sets it, in which case saveMain's attempt fails.
    std::function<void()> failure;
    std::vector<std::pair<bool, bool>> discards;
};

class LivePluginEditorWindowTest : public ::testing::Test
{
protected:
    // Every test here opens real windows; without a display the fatal failure stops the test
    // before the fixture is built.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
};

const juce::String liveStatus =
    juce::String::fromUTF8("LIVE \xC2\xB7 Changes sound immediately and are saved to this track.");

TEST_F(LivePluginEditorWindowTest, ShowsTheSlotWithItsIdentityAndSizesItselfToTheEditor)
{
    LiveWindowFixture small;
    EXPECT_TRUE(small.window->isShowing());
    EXPECT_EQ(small.window->getName(), juce::String::fromUTF8("Quillvane Test Effect \xC2\xB7 Live track"));
    EXPECT_EQ(small.window->getProperties()["quillvane.pluginEditorMode"].toString(),
              "Live editor - changes saved to track");
    EXPECT_EQ(small.window->getProperties()["quillvane.pluginEditorName"].toString(),
              "Quillvane Test Effect");
    // A 200 by 100 editor still yields 480 by 290 content, so small editors are padded up to that
    // size.
    EXPECT_EQ(small.content().getWidth(), 480);
    EXPECT_EQ(small.content().getHeight(), 290);
    EXPECT_EQ(small.content().statusText(), liveStatus);
    EXPECT_EQ(
        small.content().surface().infoLabel().getText(),
        juce::String::fromUTF8("EFFECT \xC2\xB7 VST3 \xC2\xB7 Quillvane Tests \xC2\xB7 Plug-in interface"));

    // Limited by the display's user area (1920 x 1080 under the test display) less 64 x 100.
    LiveWindowFixture large(3000, 2000);
    EXPECT_EQ(large.content().getWidth(), 1856);
    EXPECT_EQ(large.content().getHeight(), 980);

    // Without an editor of its own, generic parameter controls.
    LiveWindowFixture generic(0, 0);
    // Width 0 makes hasEditor false, so the window hosts JUCE's generic editor.
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(generic.content().surface().hostedEditor()),
              nullptr);
    EXPECT_TRUE(generic.content().surface().infoLabel().getText().endsWith("Parameter controls"));
    // Pending messages must run before the snapshot so layout and painting have happened.
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*generic.window), "live-generic.png"));
}

TEST_F(LivePluginEditorWindowTest, AnOldHeronSynthGetsCompatibilityControls)
{
    // Version 17.0.0 of this plug-in name never has its editor created (editorsCreated stays 0);
    // 17.0.1 gets its own editor.
    LiveWindowFixture old(200, 100, "Quillvane Heron Synth", "17.0.0");
    EXPECT_EQ(old.processor.editorsCreated, 0);
    EXPECT_TRUE(old.content().surface().infoLabel().getText().endsWith("Compatibility controls"));

    LiveWindowFixture newer(200, 100, "Quillvane Heron Synth", "17.0.1");
    EXPECT_EQ(newer.processor.editorsCreated, 1);
    EXPECT_TRUE(newer.content().surface().infoLabel().getText().endsWith("Plug-in interface"));
}

TEST_F(LivePluginEditorWindowTest, SavesOnceAfterAQuietPauseAndSpacesAttempts)
{
    LiveWindowFixture f;
    f.processor.changeGain(0.5f);
    EXPECT_TRUE(f.window->hasUnsavedChanges());
    // 600 + 150 = 750 ms of quiet triggers exactly one save, and 3000 ms more adds none while
    // nothing has changed.
    f.advance(600);
    EXPECT_EQ(f.saves, 0) << "saved before 750 ms of quiet";
    f.advance(150);
    EXPECT_EQ(f.saves, 1);
    EXPECT_FALSE(f.window->hasUnsavedChanges());
    f.advance(3000);
    EXPECT_EQ(f.saves, 1);

    f.processor.changeGain(0.6f);
    f.advance(600);
    EXPECT_EQ(f.saves, 1);
    f.advance(150);
    EXPECT_EQ(f.saves, 2);
    // A change right after an attempt waits until 2000 ms after that attempt.
    f.processor.changeGain(0.7f);
    // Save 2 happened 750 ms after the change. 1800 ms falls short of 2000 ms after that attempt;
    // 1800 + 300 = 2100 passes it.
    f.advance(1800);
    EXPECT_EQ(f.saves, 2);
    f.advance(300);
    EXPECT_EQ(f.saves, 3);

    // A drag of three seconds saves 750 ms after it ends.
    f.advance(3000);
    f.processor.beginGesture();
    // 20 steps of 150 ms make the 3000 ms drag. An open gesture holds the save, and its end starts
    // the 750 ms quiet period.
    for (int step = 0; step < 20; ++step)
    {
        f.processor.changeGain(0.01f * static_cast<float>(step));
        f.advance(150);
    }
    EXPECT_EQ(f.saves, 3);
    f.processor.endGesture();
    f.advance(600);
    EXPECT_EQ(f.saves, 3);
    f.advance(150);
    EXPECT_EQ(f.saves, 4);
}

TEST_F(LivePluginEditorWindowTest, WaitsWhileSavingIsNotAllowed)
{
    LiveWindowFixture f;
    f.allowed = false;
    f.processor.changeGain(0.5f);
    // The refused attempt is at 750 ms, and the window reads 900 ms. The retry waits until 750 +
    // 2000 = 2750. 900 + 1650 = 2550 is still early; adding 300 reaches 2850.
    f.advance(900);
    EXPECT_EQ(f.saves, 0);
    EXPECT_EQ(f.content().statusText(),
              "Changes are live. Quillvane will save them when recording or processing finishes.");
    EXPECT_TRUE(f.window->hasUnsavedChanges());
    f.allowed = true;
    f.advance(1650);
    EXPECT_EQ(f.saves, 0) << "retried before 2000 ms after the refused attempt";
    f.advance(300);
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.content().statusText(), liveStatus);
}

TEST_F(LivePluginEditorWindowTest, AFailedSaveStaysPendingVisibleAndDiscardable)
{
    const juce::String unknown =
        "The plug-in reported an unknown error while saving. Its last saved settings "
        "are kept. Choose File > Save for recovery choices.";
    struct Case
    {
        std::function<void()> failure;
        juce::String status;
    };
    // A std::exception shows its what() text; any other thrown value shows the fixed unknown-error
    // text.
    const std::vector<Case> cases { { [] { throw std::runtime_error("x"); }, "x" },
                                    { [] { throw 42; }, unknown } };
    for (const Case& c : cases)
    {
        LiveWindowFixture f;
        f.failure = c.failure;
        f.processor.changeGain(0.5f);
        f.advance(900);
        EXPECT_EQ(f.saves, 1);
        EXPECT_EQ(f.content().statusText(), c.status);
        EXPECT_TRUE(f.window->hasUnsavedChanges());
        // Paused until the user starts a gesture.
        f.advance(5000);
        EXPECT_EQ(f.saves, 1);
        f.processor.beginGesture();
        f.processor.endGesture();
        f.advance(2100);
        EXPECT_EQ(f.saves, 2);

        // The close button with a failing save hides the window and keeps the change.
        f.window->closeButtonPressed();
        EXPECT_FALSE(f.window->isVisible());
        EXPECT_NE(f.window->content(), nullptr);
        EXPECT_TRUE(f.window->hasUnsavedChanges());
        EXPECT_EQ(f.closes, 0);

        f.window->discardLiveChanges();
        EXPECT_EQ(f.window->content(), nullptr);
        EXPECT_FALSE(f.window->hasUnsavedChanges());
        EXPECT_EQ(f.closes, 1);
        ASSERT_EQ(f.discards.size(), 1u);
        // The pair is (main, linked); this window has no linked slot, so only main is discarded.
        EXPECT_EQ(f.discards[0], std::make_pair(true, false));
        f.window.reset();
        EXPECT_EQ(f.closes, 1) << "the close action ran twice";
    }
}

TEST_F(LivePluginEditorWindowTest, ClosingSavesThenDropsTheContentOnce)
{
    LiveWindowFixture f;
    f.processor.changeGain(0.5f);
    // A pending change is saved at once on close, with no wait for the timer, then the content is
    // dropped.
    f.window->closeButtonPressed();
    EXPECT_EQ(f.saves, 1);
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(f.window->content(), nullptr);
    EXPECT_EQ(f.closes, 1);
    EXPECT_TRUE(f.discards.empty());
    // No listener is left on the processor.
    f.processor.changeGain(0.2f);
    f.window.reset();
    EXPECT_EQ(f.closes, 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
