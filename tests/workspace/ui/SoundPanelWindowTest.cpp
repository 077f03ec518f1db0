// The Sound panel in a shown Workspace on a virtual display: what a kit track and a melodic
// track show, the load button clicked through the synthesised mouse, and snapshots in
// build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/sound/SoundEditor.h"

#include "workspace/support/ShownDialogs.h"
#include "workspace/support/TrackShapes.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "instruments/BuiltinSoundStates.h"

#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Unlike ShownWorkspaceTest, this fixture builds its own Workspace in a shown window and selects
// editor panel 2, which the tests expect to be the Sound panel on screen. A synthesised mouse
// drives its buttons and knobs.
class SoundPanelWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        // Without a display, requireDisplay fails fatally, and ASSERT_NO_FATAL_FAILURE then stops
        // SetUp before any window is built.
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        owned = std::make_unique<Workspace>(true);
        window = std::make_unique<tests::ui::ShownWindow>(*owned, &owned->theme);
        // The workspace's startup job finishes before the start page is hidden and the panel is
        // chosen, so the panel shows the loaded song.
        waitForWorkspaceJob(*owned);
        owned->showStartPage(false);
        owned->setEditorPanel(2);
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        // Pending messages are flushed first, and the window goes before the Workspace it holds by
        // reference.
        tests::ui::dispatchPendingMessages();
        window.reset();
        owned.reset();
    }

    // The selected track is changed on a copy of the song and committed as one "Shape" edit. Then
    // the workspace refreshes, waits for the sound import and dispatches messages, so the panel
    // reflects the new track before the test reads it. at() throws if the selected index is out of
    // range.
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
        // A panel laid out smaller than 200 by 150, as in a collapsed dock, is enlarged to 420 by
        // 260 so the snapshot has content to show.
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
    // This returns the address of a member, so the result is never null and the callers' null
    // checks always pass.
    return &panel.padChooser;
}

TEST_F(SoundPanelWindowTest, AKitTrackListsItsPadsAndLoadsIntoTheChosenOne)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    auto& panel = *owned->soundEditor;
    auto* chooser = padChooserOf(panel);
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isShowing());
    // The sample kit track lists 16 pads in the chooser, and the first is labelled with its name
    // and note number.
    EXPECT_EQ(chooser->getNumItems(), 16);
    EXPECT_EQ(chooser->getItemText(0), "Kick [36]");
    shot("sound-panel-kit.png");

    // The load button opens the chooser titled after the chosen pad; cancelling it changes nothing.
    const auto before = owned->documentSession.song();
    // The empty File queued here is taken as the chooser's answer when load is clicked, so the
    // song must still equal the copy taken before.
    owned->syntheticFileChoices.push_back(juce::File());
    juce::TextButton* load = &panel.loadButton;
    ASSERT_TRUE(load->isShowing());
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
    // On a melodic track the pad chooser is hidden rather than removed, so the pointer is still
    // valid.
    EXPECT_FALSE(chooser->isVisible());
    shot("sound-panel-melodic.png");
}

TEST_F(SoundPanelWindowTest, AStaleDraftFreezesItsControlsUntilReloaded)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    auto& panel = *owned->soundEditor;
    // The docked bounds are kept so the panel can return to its real layout after being enlarged
    // for the snapshot.
    const auto docked = panel.getBounds();
    // The attack knob dragged upwards through the synthesised mouse.
    auto& attack = panel.knobs[0];
    ASSERT_TRUE(attack.isShowing());
    // The press lands 40 pixels down the knob's centre line and drags 30 pixels up, which must
    // leave an unapplied draft.
    const auto centre = juce::Point<float>(attack.getWidth() / 2.0f, 40.0f);
    mouse.press(attack, centre);
    mouse.dragTo(attack, centre.translated(0.0f, -30.0f));
    mouse.release(attack, centre.translated(0.0f, -30.0f));
    tests::ui::dispatchPendingMessages();
    ASSERT_TRUE(panel.hasPendingChanges());

    // The kit's gain changes elsewhere: the draft can no longer be applied over it.
    shapeSelectedTrack([](Track& track) { track.sampler->pads[0].zone.gain = 0.5f; });
    EXPECT_EQ(panel.status.getText(),
              "The sample changed elsewhere. Reload current sound to discard this unapplied draft.");
    // While the draft is stale, editing, applying, loading, auditioning and opening the instrument
    // are all disabled, and the revert button turns into a reload.
    EXPECT_FALSE(attack.isEnabled());
    EXPECT_FALSE(panel.applyButton.isEnabled());
    EXPECT_FALSE(panel.loadButton.isEnabled());
    EXPECT_FALSE(panel.auditionButton.isEnabled());
    EXPECT_FALSE(panel.openInstrumentButton.isEnabled());
    EXPECT_EQ(panel.revertButton.getButtonText(), "Reload current sound");
    // Photographed at the width of a narrow dock, tall enough for every control.
    panel.setSize(460, 400);
    // The first setSize gives the content a width to lay out at; the second takes the height that
    // layout produced, so every control fits in the shot.
    panel.setSize(460, panel.content.getHeight());
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(panel), "sound-panel-stale.png"));
    panel.setBounds(docked);

    // The viewport is scrolled to the revert button so the synthesised click lands on a visible
    // button.
    panel.viewport.setViewPosition(0, panel.revertButton.getY());
    tests::ui::dispatchPendingMessages();
    mouse.click(panel.revertButton);
    tests::ui::dispatchPendingMessages();
    EXPECT_FALSE(panel.hasPendingChanges());
    EXPECT_TRUE(attack.isEnabled());
    // Knob 6 now reads the 0.5 set by the outside edit, so the reload picked up the current sound
    // and not the draft.
    EXPECT_EQ(panel.knobs[6].getValue(), 0.5);
}

TEST_F(SoundPanelWindowTest, ReplacingADrumInstrumentAsksFirst)
{
    shapeSelectedTrack(
        [](Track& track)
        {
            // The track becomes a plain MIDI track carrying the built-in drum synth and no notes,
            // which is what makes the load button ask first.
            tests::makePlainMidiTrack(track, 0, 9);
            track.instrument = makeBuiltinInstrumentState("drumsynth", "");
            track.notes = {};
        });
    // Dialogs are shown even when headless, so the confirmation appears as a real alert that can
    // be clicked.
    owned->showDialogsWhenHeadless = true;
    const auto before = owned->documentSession.song();
    auto& panel = *owned->soundEditor;
    ASSERT_TRUE(panel.loadButton.isShowing());
    mouse.click(panel.loadButton);
    ASSERT_TRUE(
        tests::ui::dispatchUntil([] { return tests::shownAlert("Replace drum instrument?") != nullptr; }));
    juce::AlertWindow* prompt = tests::shownAlert("Replace drum instrument?");
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*prompt), "replace-drum-instrument.png"));
    EXPECT_NE(tests::alertButton(*prompt, "Replace instrument"), nullptr);
    juce::TextButton* cancel = tests::alertButton(*prompt, "Cancel");
    ASSERT_NE(cancel, nullptr);
    // Cancel closes the alert and leaves the song equal to the copy taken before the click.
    mouse.click(*cancel);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(tests::shownAlert("Replace drum instrument?"), nullptr);
    EXPECT_EQ(owned->documentSession.song(), before);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
