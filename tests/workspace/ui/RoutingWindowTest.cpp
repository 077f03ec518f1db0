// The Routing panel in a shown window: its rows and banner as drawn, a row click that opens the
// row's menu, and the send level dialog answered with the mouse and the keyboard; snapshots in
// build/ui-shots/.

#include "workspace/panels/routing/RoutingEditor.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/DisplayShots.h"
#include "workspace/support/ShownDialogs.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/mixer/RoutingEdits.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Index of the keys track in the workspace's song. SetUp and keysSend index song.tracks with it,
// and the click test also uses it as the channel list row, so the song needs at least three
// tracks.
constexpr int keysTrack = 2;

class RoutingWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace.showDialogsWhenHeadless = true;
        workspace.ensureAudioOutput();
        // Adds a bus and a return, sends keys to the return at 0.25, adds a keys-to-drums send and
        // disables it, routes the drums output into the bus, and sends the bus to the return at
        // 0.5.
        workspace.edit(
            [this](Song& song)
            {
                const std::string keys = song.tracks[keysTrack].id;
                const std::string drums = song.tracks[0].id;
                busId = addRoutingNode(song, 0, "Drum bus");
                returnId = addRoutingNode(song, 1, "Plate reverb");
                addSend(song, keys, returnId, 0.25f, false, false);
                // The send's id is kept only so the loop below can find it and switch it off by
                // id.
                const std::string sc = addSend(song, keys, drums, 1.0f, true, true);
                for (Send& send : song.tracks[keysTrack].sends)
                    if (send.id == sc)
                        send.enabled = false;
                setOutputTarget(song, drums, busId);
                addSend(song, busId, returnId, 0.5f, true, false);
            });
        // Detaches the editor from its place in the workspace so the shown window can take it as
        // content at a fixed 980 by 540.
        editor().getParentComponent()->removeChildComponent(&editor());
        editor().setSize(980, 540);
        window = std::make_unique<tests::ui::ShownWindow>(editor(), &workspace.theme);
        // Syncs after showing so the rows reflect the edit above, then runs the queued messages so
        // layout and painting happen before any test reads them.
        editor().sync();
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        // Closes any popup menu or alert a test left open, and lets their messages run before the
        // window hosting the editor is destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        tests::dismissAlerts();
        tests::ui::dispatchPendingMessages();
        window.reset();
    }

    Workspace::RoutingEditor& editor() { return *workspace.routingEditor; }
    const Song& song() const { return workspace.documentSession.song(); }
    // Assumes the first send on the keys track is the 0.25 send to the reverb return, as added
    // first in SetUp.
    const Send& keysSend() const { return song().tracks[keysTrack].sends.at(0); }

    // Opens the level dialog of the keys track's first send as its menu entry does.
    juce::AlertWindow* openLevelDialog()
    {
        // Builds the row's menu actions without showing the menu. The menu entry is the 1-based
        // position of the first editLevel action, so an editLevel action at index 3 gives entry 4;
        // entry stays 0 if there is none.
        std::vector<RoutingAction> actions;
        (void)editor().rowMenu(keysTrack, actions);
        int entry = 0;
        for (std::size_t i = 0; i < actions.size() && entry == 0; ++i)
            if (actions[i].kind == RoutingActionKind::editLevel)
                entry = static_cast<int>(i + 1);
        Workspace::RoutingEditor::chooseRowAction(&workspace, song().tracks[keysTrack].id, actions,
                                                  workspace.documentSession.identity(), entry);
        tests::ui::dispatchPendingMessages();
        return tests::shownAlert("Send level");
    }

    Workspace workspace { true };
    std::string busId;
    std::string returnId;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(RoutingWindowTest, RowsAndTheSoloBannerAsDrawn)
{
    // Auditioning the return in solo shows the banner, which pushes the channel list from y 48
    // down to 84.
    workspace.engine.setSoloAudition({ returnId });
    editor().sync();
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(editor().soloBanner().isShowing());
    EXPECT_EQ(editor().channelList().getY(), 84);
    // Each track and each routing node gets one row, including the two nodes added in SetUp.
    const int rows = static_cast<int>(song().tracks.size() + song().routingNodes.size());
    EXPECT_EQ(editor().channelList().getModel()->getNumRows(), rows);
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(editor()), "routing-editor.png"));
    workspace.engine.setSoloAudition({});
    editor().sync();
    EXPECT_EQ(editor().channelList().getY(), 48);
}

TEST_F(RoutingWindowTest, ClickingARowOpensItsMenu)
{
    juce::ListBox& list = editor().channelList();
    // The rectangle is relative to the list, so the click lands at the row's centre in the list's
    // own coordinates.
    const juce::Rectangle<int> row = list.getRowPosition(keysTrack, true);
    mouse.click(list, row.getCentre().toFloat());
    // The 10'000 wait only bounds a menu that never opens.
    ASSERT_TRUE(tests::ui::dispatchUntil([] { return tests::popupShowing(); }, 10'000));
    EXPECT_EQ(list.getSelectedRow(), keysTrack);
    juce::PopupMenu::dismissAllActiveMenus();
    tests::ui::dispatchPendingMessages();
    EXPECT_FALSE(tests::popupShowing());
}

TEST_F(RoutingWindowTest, TheLevelDialogAppliesTypedDecibels)
{
    juce::AlertWindow* dialog = openLevelDialog();
    ASSERT_NE(dialog, nullptr);
    juce::TextEditor* field = dialog->getTextEditor("gain");
    ASSERT_NE(field, nullptr);
    // The 0.25 send shows as 20·log10(0.25) ≈ -12.04 dB, rounded to one decimal.
    EXPECT_EQ(field->getText(), "-12.0");
    ASSERT_NE(tests::alertButton(*dialog, "Apply"), nullptr);
    ASSERT_NE(tests::alertButton(*dialog, "Cancel"), nullptr);
    tests::settleDisplay();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*dialog), "routing-send-level.png"));

    // Applying must add exactly one undo step on top of this count.
    const std::size_t steps = workspace.documentSession.undoStepCount();
    field->setText("-6");
    mouse.click(*tests::alertButton(*dialog, "Apply"));
    ASSERT_TRUE(tests::ui::dispatchUntil([] { return tests::shownAlert("Send level") == nullptr; }, 10'000));
    tests::ui::dispatchPendingMessages();
    // Typed -6 dB becomes 10^(-6/20) ≈ 0.501187 as a linear level.
    EXPECT_NEAR(keysSend().level, 0.501187f, 1e-6f);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);
}

TEST_F(RoutingWindowTest, ReturnDoesNothingAndEscapeCancelsTheLevelDialog)
{
    juce::AlertWindow* dialog = openLevelDialog();
    ASSERT_NE(dialog, nullptr);
    juce::TextEditor* field = dialog->getTextEditor("gain");
    ASSERT_NE(field, nullptr);
    field->grabKeyboardFocus();
    // "0" would give a level of 1.0 if applied, so the unchanged 0.25 checked at the end proves
    // that neither Return nor Escape applied it.
    field->setText("0");
    tests::ui::typeText(*dialog, "", juce::KeyPress::returnKey);
    EXPECT_NE(tests::shownAlert("Send level"), nullptr) << "Return does not apply";
    tests::ui::typeText(*dialog, "", juce::KeyPress::escapeKey);
    ASSERT_TRUE(tests::ui::dispatchUntil([] { return tests::shownAlert("Send level") == nullptr; }, 10'000));
    tests::ui::dispatchPendingMessages();
    EXPECT_FLOAT_EQ(keysSend().level, 0.25f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
