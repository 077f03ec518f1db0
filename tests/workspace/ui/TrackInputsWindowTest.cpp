// Track rows in a window, armed and set to listen with the mouse: the Record arm button arms
// the track and its Monitor button opens the input menu, whose choice the row shows.

#include "workspace/core/Workspace.h"
#include "workspace/timeline/TrackRow.h"

#include "workspace/support/DisplayShots.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr int keysRow = 2;

// Two track rows, one above the other, as the track list shows them.
struct TwoRows : juce::Component
{
    TwoRows(Workspace& workspace, int first, int second)
        : top(workspace)
        , bottom(workspace)
    {
        for (auto* row : { &top, &bottom })
            addAndMakeVisible(row);
        setSize(300, 152);
        top.setBounds(0, 0, 300, 76);
        bottom.setBounds(0, 76, 300, 76);
        top.sync(first);
        bottom.sync(second);
    }
    void paint(juce::Graphics& g) override
    {
        g.fillAll(findColour(juce::ResizableWindow::backgroundColourId));
    }

    Workspace::TrackRow top;
    Workspace::TrackRow bottom;
};

class TrackInputsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        Song song = workspace.documentSession.song();
        Track vocal;
        vocal.id = "vocal";
        vocal.name = "Vocal";
        vocal.trackKind = 1;
        song.tracks.push_back(vocal);
        workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
        workspace.refresh();
        AudioInputEndpoint desk;
        desk.name = "Desk";
        desk.id = "alsa:desk";
        desk.channelNames = inputChannelNames(2);
        workspace.inputEndpoints = { desk };
        // An engine that never had a device reports a buffer of 0, which it would refuse back.
        AudioDeviceSettings device = workspace.engine.audioDeviceSettings();
        device.bufferSize = 512;
        workspace.engine.setAudioDeviceSettings(device);
        workspace.ensureAudioOutput();
        ASSERT_TRUE(workspace.engine.isLoaded());
        vocalRow = static_cast<int>(workspace.documentSession.song().tracks.size()) - 1;
    }

    tests::InstalledSongRulesScope rules;
    Workspace workspace { true };
    tests::ui::SyntheticMouse mouse;
    int vocalRow = 0;
};

TEST_F(TrackInputsWindowTest, TheRowsArmAndChooseTheirInputWithTheMouse)
{
    TwoRows rows(workspace, keysRow, vocalRow);
    tests::ui::ShownWindow window(rows, &workspace.theme);
    ASSERT_TRUE(window.isShowing());
    const std::string keys = workspace.documentSession.song().tracks[keysRow].id;
    EXPECT_EQ(rows.top.monitorButton.getButtonText(), "Auto");
    EXPECT_EQ(rows.bottom.monitorButton.getButtonText(), "No input");

    mouse.click(rows.top.recordArmButton);
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return workspace.isTrackArmed(keys); }, 10000));
    rows.top.sync(keysRow);
    EXPECT_TRUE(rows.top.recordArmButton.getToggleState());

    // The audio row's Monitor menu opens on a click and a dismissal changes nothing.
    TrackAudioInput chosen;
    chosen.interfaceId = "alsa:desk";
    chosen.firstChannel = 0;
    chosen.monitoring = 0; // Off: armed, it records dry and leaves the device's input as it is
    ASSERT_TRUE(workspace.trackAudioInputs.set(workspace.documentSession.song(),
                                               workspace.documentSession.identity(), "vocal", chosen));
    rows.bottom.sync(vocalRow);
    mouse.click(rows.bottom.monitorButton);
    ASSERT_TRUE(tests::ui::dispatchUntil([] { return tests::popupShowing(); }));
    tests::settleDisplay();
    EXPECT_TRUE(tests::photographDisplay("track-input-menu.png"));
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(tests::ui::dispatchUntil([] { return !tests::popupShowing(); }));
    EXPECT_EQ(workspace.trackAudioInputs.inputFor("vocal"), chosen) << "dismissing changes nothing";

    rows.bottom.sync(vocalRow);
    mouse.click(rows.bottom.recordArmButton);
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return workspace.isTrackArmed("vocal"); }, 10000));
    rows.bottom.sync(vocalRow);
    EXPECT_TRUE(rows.bottom.recordArmButton.getToggleState());
    EXPECT_EQ(rows.bottom.monitorButton.getButtonText(), "Off");
    EXPECT_TRUE(workspace.engine.audioDeviceSettings().inputEndpointId.empty());
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(rows), "track-inputs-rows.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
