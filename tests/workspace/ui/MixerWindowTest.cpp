// The Mixer panel in a shown window: its layout at the compact threshold, the sends area, the
// live refresh that skips strips scrolled out of view, and snapshots in build/ui-shots/.

#include "workspace/panels/mixer/Mixer.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/mixer/RoutingEdits.h"
#include "document/model/Song.h"
#include "instruments/FactorySoundStates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Index of the Keys track in `song.tracks`. The tests also use it as an index into `stripList()`,
// so track strips are taken to come first and in track order.
constexpr int keysTrack = 2;

// The fixture edits the song, detaches the workspace's Mixer from its parent and shows it on its
// own in a 1180 by 560 window. Each test starts from the same two buses, two sends and two effect
// slots.
class MixerWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace.ensureAudioOutput();
        // The Keys track gets two sends, two effect slots, gain 0.8 and pan -0.3, and track 0 is
        // muted. The sends test checks this setup.
        workspace.edit(
            [](Song& song)
            {
                const std::string keys = song.tracks[keysTrack].id;
                // `addRoutingNode` returns the new node's id, which becomes a send target below.
                // The bus is created first, at index 0.
                const std::string bus = addRoutingNode(song, 0, "Drum bus");
                const std::string verb = addRoutingNode(song, 1, "Plate reverb");
                // The fifth argument marks a send as pre-fader. This send shows as "Plate reverb ·
                // Post" and the bus send as "Drum bus · Pre".
                addSend(song, keys, verb, 0.25f, false, false);
                addSend(song, keys, bus, 0.7f, true, false);
                for (const char* name : { "Warm EQ", "Glue compressor" })
                {
                    PluginState effect = stockEffectPluginState("eq", {});
                    // Each slot gets its own id, "slot-Warm EQ" and "slot-Glue compressor", so the
                    // two slots stay distinct although both are stock EQs.
                    effect.id = std::string("slot-") + name;
                    effect.name = name;
                    song.tracks[keysTrack].effects.push_back(effect);
                }
                song.tracks[keysTrack].gain = 0.8f;
                song.tracks[keysTrack].pan = -0.3f;
                song.tracks[0].mute = true;
            });
        workspace.selectTrack(keysTrack);
        // Removed from the workspace layout so that the shown window holds only the Mixer, at the
        // size set next.
        mixer().getParentComponent()->removeChildComponent(&mixer());
        mixer().setSize(1180, 560);
        window = std::make_unique<tests::ui::ShownWindow>(mixer(), &workspace.theme);
        // Rebuilt once it is in the window, so that the strips reflect the edited song and the
        // selected track.
        mixer().rebuild();
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        tests::ui::dispatchPendingMessages();
        window.reset();
    }

    Workspace::Mixer& mixer() { return *workspace.mixer; }

    // Sizes the panel so that the strip row has `available` pixels above its scroll bar.
    void setAvailableHeight(int available)
    {
        // The panel's height is 29 pixels plus the wanted strip-row height plus the scroll bar.
        // With `available` 179 and a 12-pixel bar, that is 29 + 179 + 12 = 220.
        const int thickness = mixer().stripViewport().getScrollBarThickness();
        mixer().setSize(mixer().getWidth(), 29 + available + thickness);
    }

    // Declared before `window`, so it is destroyed after it. `TearDown` also releases the window
    // first.
    Workspace workspace { true };
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(MixerWindowTest, StripsSitInTheirColumnsAndTurnCompactBelow180Pixels)
{
    ASSERT_TRUE(window->isShowing());
    const auto& strips = mixer().stripList();
    ASSERT_GE(strips.size(), 3u);
    for (const auto& strip : strips)
    {
        // Columns are 174 pixels apart with 168-pixel strips, which leaves a 6-pixel gap. Position
        // 2, for example, sits at 3 + 348 = 351.
        EXPECT_EQ(strip->getX(), 3 + 174 * strip->position());
        EXPECT_EQ(strip->getWidth(), 168);
        EXPECT_FALSE(strip->isCompact());
    }
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(mixer()), "mixer-normal.png"));

    // At 179 pixels the strips switch to compact: a horizontal fader and a hidden kind label. The
    // meter becomes a bar 11 pixels tall.
    setAvailableHeight(179);
    for (const auto& strip : strips)
    {
        EXPECT_TRUE(strip->isCompact());
        EXPECT_EQ(strip->fader.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_FALSE(strip->kindLabel.isVisible());
        EXPECT_EQ(strip->meter(), juce::Rectangle<int>(8, 89, 152, 11));
    }
    EXPECT_TRUE(mixer().master()->isCompact());
    // At exactly 180 pixels they are full again, so 180 is the first height that keeps the
    // vertical layout.
    setAvailableHeight(180);
    for (const auto& strip : strips)
    {
        EXPECT_FALSE(strip->isCompact());
        EXPECT_EQ(strip->fader.getSliderStyle(), juce::Slider::LinearVertical);
        EXPECT_EQ(strip->meter(), juce::Rectangle<int>(141, 84, 15, 84));
    }
}

TEST_F(MixerWindowTest, TrackStripsArmAndPickInputsWhileABusSolosForListening)
{
    const auto& strips = mixer().stripList();
    Workspace::Mixer::Strip* bus = nullptr;
    for (const auto& strip : strips)
        if (strip->nameLabel.getText() == "Drum bus")
            bus = strip.get();
    ASSERT_NE(bus, nullptr);
    Workspace::Mixer::Strip& keys = *strips[keysTrack];
    EXPECT_TRUE(keys.recordArm.isShowing());
    EXPECT_TRUE(keys.monitorButton.isShowing());
    EXPECT_EQ(keys.monitorButton.getName(), "Input and monitoring: " + keys.nameLabel.getText());
    EXPECT_FALSE(bus->recordArm.isVisible());
    // `neededHeight()` includes the record-arm row that only track strips show. A bus strip hides
    // `recordArm`.
    EXPECT_GE(keys.getHeight(), keys.neededHeight()) << "the arm row fits inside the strip";

    // The buses follow the tracks: scroll them into view before clicking.
    mixer().stripViewport().setViewPosition(std::max(0, bus->getX() - 3 - 2 * 174), 0);
    // Lets the scroll settle so that `isShowing` and the click below see the solo button inside
    // the viewport.
    tests::ui::dispatchPendingMessages();
    ASSERT_TRUE(bus->soloButton.isShowing());
    mouse.click(bus->soloButton);
    tests::ui::dispatchPendingMessages();
    // Bus solo is workspace state: the status line says it is for listening and is not saved or
    // exported.
    EXPECT_TRUE(workspace.isRoutingSoloed(bus->channelId));
    EXPECT_TRUE(bus->soloButton.getToggleState());
    EXPECT_EQ(bus->soloButton.getButtonText(), "Solo");
    EXPECT_TRUE(mixer().master()->soloStatusLabel.isShowing());
    EXPECT_EQ(workspace.statusLine.getText(),
              "Bus/return Solo is for listening only; it is not saved or included in exports.");
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(mixer()), "mixer-strips.png"));

    // A second click toggles solo off, which hides the master's solo status and changes the status
    // line.
    mouse.click(bus->soloButton);
    tests::ui::dispatchPendingMessages();
    EXPECT_FALSE(workspace.isRoutingSoloed(bus->channelId));
    EXPECT_FALSE(mixer().master()->soloStatusLabel.isVisible());
    EXPECT_EQ(workspace.statusLine.getText(), "Bus/return listening Solo cleared.");
}

TEST_F(MixerWindowTest, TheSendsButtonShowsTheSelectedTracksSendLevels)
{
    juce::TextButton& sends = mixer().sendsToggle();
    // The count is the selected Keys track's two sends from `SetUp`.
    EXPECT_EQ(sends.getButtonText(), "Sends (2)");
    EXPECT_EQ(sends.getName(), "Sends: Collapsed");
    EXPECT_FALSE(mixer().sendsViewport().isVisible());

    mouse.click(sends);
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(mixer().areSendsExpanded());
    EXPECT_EQ(sends.getName(), "Sends: Expanded");
    EXPECT_EQ(sends.getDescription(), "Expanded. Press to hide send levels.");
    EXPECT_TRUE(mixer().sendsViewport().isVisible());
    EXPECT_EQ(mixer().sendList()[0]->label.getText(), "Plate reverb \xc2\xb7 Post");
    EXPECT_EQ(mixer().sendList()[1]->label.getText(), "Drum bus \xc2\xb7 Pre");
    // 0.25 as amplitude is 20·log10(0.25) ≈ -12.04 dB, shown to one decimal as "-12.0 dB".
    EXPECT_EQ(mixer().sendList()[0]->slider.getTextFromValue(0.25), "-12.0 dB");
    // The expected 121 is the 125-pixel cap less 4.
    EXPECT_EQ(mixer().sendsAreaBounds().getHeight(), 125 - 4) << "a third of the body, at most 125";

    // Shrinking the panel with the sends area still open makes the strips compact, as the snapshot
    // records.
    mixer().setSize(980, 300);
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(mixer().stripList()[0]->isCompact());
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(mixer()), "mixer-compact-sends.png"));

    mouse.click(sends);
    tests::ui::dispatchPendingMessages();
    EXPECT_FALSE(mixer().areSendsExpanded());
    // Collapsing the sends leaves no area for them: the bounds are empty, not just hidden.
    EXPECT_TRUE(mixer().sendsAreaBounds().isEmpty());
}

TEST_F(MixerWindowTest, TheLiveRefreshSkipsStripsScrolledOutOfView)
{
    // At 900 pixels wide only about five 174-pixel columns fit, so the last strip lies outside the
    // viewport.
    mixer().setSize(900, 560);
    tests::ui::dispatchPendingMessages();
    const auto& strips = mixer().stripList();
    const int lastBefore = strips.back()->syncCount();
    const int firstBefore = strips.front()->syncCount();
    const int masterBefore = mixer().master()->syncCount();
    const int liveBefore = mixer().liveStripSyncCount();
    // One live tick: the master and each strip in view sync once, and a strip out of view is not
    // touched.
    mixer().refreshLiveValues();
    EXPECT_EQ(strips.front()->syncCount(), firstBefore + 1);
    EXPECT_EQ(strips.back()->syncCount(), lastBefore) << "scrolled out of view";
    EXPECT_EQ(mixer().master()->syncCount(), masterBefore + 1);
    // `liveStripSyncCount` counts strips synced, so it must be more than none and fewer than all.
    const int visible = mixer().liveStripSyncCount() - liveBefore;
    EXPECT_GT(visible, 0);
    EXPECT_LT(visible, static_cast<int>(strips.size()));

    // Scrolled to the end, the last strip catches up at the next tick.
    mixer().stripViewport().setViewPosition(100'000, 0);
    // After scrolling to the far end the last strip syncs. The first is now out of view, so its
    // count stays one above where it began.
    mixer().refreshLiveValues();
    EXPECT_EQ(strips.back()->syncCount(), lastBefore + 1);
    EXPECT_EQ(strips.front()->syncCount(), firstBefore + 1);
}

TEST_F(MixerWindowTest, AMouseDragOnAFaderCommitsOnceOnRelease)
{
    auto& strip = *mixer().stripList()[keysTrack];
    // The undo-step count before the drag; a fader drag must add exactly one step, and only at
    // release.
    const std::size_t steps = workspace.documentSession.undoStepCount();
    const std::string id = workspace.documentSession.song().tracks[keysTrack].id;
    juce::Slider& fader = strip.fader;
    const juce::Point<float> start = tests::ui::SyntheticMouse::centreOf(fader);
    mouse.press(fader, start);
    // Ten moves of 3 pixels each, 30 pixels down in all. On the vertical fader this lowers the
    // gain from 0.8.
    for (int i = 1; i <= 10; ++i)
        mouse.dragTo(fader, start.translated(0.0f, 3.0f * static_cast<float>(i)));
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps);
    // During the drag the engine already plays the fader's value, while the song keeps its gain
    // and the undo count is unchanged.
    EXPECT_FLOAT_EQ(workspace.engine.trackMixState(id).gain, static_cast<float>(fader.getValue()));
    const double released = fader.getValue();
    EXPECT_LT(released, 0.8);
    // The release point is the last drag point, so the committed gain equals the value recorded
    // just before.
    mouse.release(fader, start.translated(0.0f, 30.0f));
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);
    EXPECT_FLOAT_EQ(workspace.documentSession.song().tracks[keysTrack].gain, static_cast<float>(released));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
