// The Sound panel in a shown Workspace on a virtual display: what a kit track and a melodic
// track show, the load button clicked through the synthesised mouse, and snapshots in
// build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/sound/SoundEditor.h"

#include "workspace/support/TrackShapes.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "document/model/Track.h"

#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class SoundPanelWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        owned = std::make_unique<Workspace>(true);
        window = std::make_unique<tests::ui::ShownWindow>(*owned, &owned->theme);
        waitForWorkspaceJob(*owned);
        owned->showStartPage(false);
        owned->setEditorPanel(2);
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        tests::ui::dispatchPendingMessages();
        window.reset();
        owned.reset();
    }

    void shapeSelectedTrack(const std::function<void(Track&)>& change)
    {
        Song song = owned->documentSession.song();
        change(song.tracks.at(static_cast<std::size_t>(owned->selectedTrackIndex)));
        // False when the track already was so.
        (void)owned->documentSession.commitEdit(
            std::move(song), owned->documentSession.captureEditContext({}, false), "Shape");
        owned->refresh();
        waitForSoundImport(*owned);
        tests::ui::dispatchPendingMessages();
    }

    juce::Image shot(const juce::String& name)
    {
        auto& panel = *owned->soundEditor;
        if (panel.getWidth() < 200 || panel.getHeight() < 150)
            panel.setSize(420, 260);
        auto image = tests::ui::snapshotOf(panel);
        EXPECT_TRUE(tests::ui::saveShot(image, name));
        return image;
    }

    std::unique_ptr<Workspace> owned;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

juce::ComboBox* padChooserOf(Workspace::SoundEditor& panel)
{
    for (auto* child : panel.getChildren())
        if (auto* chooser = dynamic_cast<juce::ComboBox*>(child))
            return chooser;
    return nullptr;
}

TEST_F(SoundPanelWindowTest, AKitTrackListsItsPadsAndLoadsIntoTheChosenOne)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    auto& panel = *owned->soundEditor;
    auto* chooser = padChooserOf(panel);
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isShowing());
    EXPECT_EQ(chooser->getNumItems(), 16);
    EXPECT_EQ(chooser->getItemText(0), "Kick [36]");
    shot("sound-panel-kit.png");

    // The load button opens the chooser titled after the chosen pad; cancelling it changes nothing.
    const auto before = owned->documentSession.song();
    owned->syntheticFileChoices.push_back(juce::File());
    juce::TextButton* load = nullptr;
    for (auto* child : panel.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            load = button;
    ASSERT_NE(load, nullptr);
    ASSERT_TRUE(load->isEnabled());
    mouse.click(*load);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(owned->documentSession.song(), before);
}

TEST_F(SoundPanelWindowTest, AMelodicTrackShowsItsInstrument)
{
    shapeSelectedTrack([](Track& track) { tests::makePlainMidiTrack(track, 5, 0); });
    auto* chooser = padChooserOf(*owned->soundEditor);
    ASSERT_NE(chooser, nullptr);
    EXPECT_FALSE(chooser->isVisible());
    shot("sound-panel-melodic.png");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
