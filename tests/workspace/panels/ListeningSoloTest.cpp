// The listening Solo of buses and returns on a headless Workspace: the engine's list follows the
// toggles with their status texts, a vanished node and a running job change nothing, the song
// and its saved text never carry it, and the Routing panel's row menu drives the same toggle.

#include "workspace/panels/mixer/Mixer.h"
#include "workspace/panels/routing/RoutingEditor.h"

#include "workspace/support/MenuEntries.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/mixer/RoutingEdits.h"
#include "document/model/Song.h"
#include "project/serialization/ProjectSerialization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using ListeningSoloTest = tests::WorkspaceTest;

// Sets up a song with two extra routing nodes, whose ids the tests toggle, on a Workspace that has
// audio output, so the engine's solo list exists.
struct SoloFixture
{
    SoloFixture()
    {
        workspace.edit(
            [this](Song& song)
            {
                // The ids are captured from inside the edit, because addRoutingNode creates them
                // there.
                busId = addRoutingNode(song, 0, "Drum bus");
                returnId = addRoutingNode(song, 1, "Plate");
            });
        workspace.ensureAudioOutput();
    }

    // Reads the status line, which is where each toggle reports its outcome.
    std::string status() const { return workspace.statusLine.getText().toStdString(); }
    // The engine's own list of soloed ids, not the Workspace's view of it, so the tests check what
    // is actually heard.
    std::vector<std::string> soloed() const { return workspace.engine.soloAudition(); }

    Workspace workspace { true };
    std::string busId;
    std::string returnId;
};

TEST_F(ListeningSoloTest, TogglesFollowTheEngineListAndNeverReachTheSongOrItsSavedText)
{
    SoloFixture f;
    // The song, its full saved text and the undo count are all captured before any toggle, so the
    // test can show afterwards that soloing changed none of them.
    const Song before = f.workspace.documentSession.song();
    const std::string savedBefore = fullProjectText(before);
    const std::size_t steps = f.workspace.documentSession.undoStepCount();
    const std::string listening =
        "Bus/return Solo is for listening only; it is not saved or included in exports.";

    f.workspace.toggleRoutingSolo(f.busId);
    f.workspace.toggleRoutingSolo(f.returnId);
    std::vector<std::string> both { f.busId, f.returnId };
    // The engine's list is compared sorted, so the order of the two toggles does not matter.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(f.soloed(), both);
    EXPECT_EQ(f.status(), listening);
    EXPECT_TRUE(f.workspace.isRoutingSoloed(f.busId));
    // The routing editor shows a banner for as long as at least one node is soloed. It is hidden
    // again once the last solo is cleared further down.
    EXPECT_TRUE(f.workspace.routingEditor->soloBanner().isVisible());

    // Ids compare exactly.
    std::string shouted = f.busId;
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Guards against ids with no letters, where upper-casing would change nothing and the check
    // below would prove nothing.
    ASSERT_NE(shouted, f.busId);
    EXPECT_FALSE(f.workspace.isRoutingSoloed(shouted));

    EXPECT_EQ(f.workspace.documentSession.song(), before);
    EXPECT_EQ(fullProjectText(f.workspace.documentSession.song()), savedBefore);
    // Toggling a solo adds no undo step, because it never goes through a song edit.
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps);

    f.workspace.toggleRoutingSolo(f.busId);
    // Clearing one solo leaves the other in place. The status keeps the listening text until the
    // list is empty.
    EXPECT_EQ(f.soloed(), std::vector<std::string> { f.returnId });
    EXPECT_EQ(f.status(), listening);
    f.workspace.toggleRoutingSolo(f.returnId);
    EXPECT_TRUE(f.soloed().empty());
    EXPECT_EQ(f.status(), "Bus/return listening Solo cleared.");
    EXPECT_FALSE(f.workspace.routingEditor->soloBanner().isVisible());
}

TEST_F(ListeningSoloTest, AVanishedNodeIsRefusedAndARunningJobLeavesEverythingAlone)
{
    SoloFixture f;
    f.workspace.toggleRoutingSolo(f.returnId);
    const std::string gone = f.busId;
    // The return stays soloed while the bus is removed from the song, so the refusal below can be
    // shown to leave the existing solo alone.
    f.workspace.edit([&](Song& song) { removeRoutingNode(song, gone); });

    f.workspace.toggleRoutingSolo(gone);
    EXPECT_EQ(f.status(), "That bus or return is no longer in this project.");
    EXPECT_EQ(f.soloed(), std::vector<std::string> { f.returnId });

    f.workspace.setStatusText("before");
    // While a job runs, a toggle is ignored entirely: the status text set just before survives and
    // the return stays soloed.
    f.workspace.jobRunning = true;
    f.workspace.toggleRoutingSolo(f.returnId);
    f.workspace.jobRunning = false;
    EXPECT_EQ(f.status(), "before");
    EXPECT_EQ(f.soloed(), std::vector<std::string> { f.returnId });

    // Another project starts without any listening solo.
    f.workspace.openStarterProject();
    f.workspace.refresh();
    EXPECT_TRUE(f.soloed().empty());
}

TEST_F(ListeningSoloTest, TheRoutingRowMenuListensAndClears)
{
    SoloFixture f;
    Workspace::RoutingEditor& editor = *f.workspace.routingEditor;
    int row = 0;
    // Searches for the row showing the return. The limit of 64 ends the loop if no row matches,
    // instead of reading rows forever.
    while (row < 64 && routingRow(f.workspace.documentSession.song(), row).channelId != f.returnId)
        ++row;
    // Builds the row menu fresh each time and picks the entry whose text matches. It returns false
    // when the menu does not offer that text, which is how the test sees which entries are on
    // offer.
    const auto choose = [&](const std::string& text)
    {
        std::vector<RoutingAction> actions;
        for (const auto& entry : tests::menuEntries(editor.rowMenu(row, actions)))
            if (entry.text == text)
            {
                // The action is passed the current document identity, as a real menu choice would
                // be, so it applies to this project.
                Workspace::RoutingEditor::chooseRowAction(&f.workspace, f.returnId, actions,
                                                          f.workspace.documentSession.identity(), entry.id);
                return true;
            }
        return false;
    };
    ASSERT_TRUE(choose("Listen Solo (not saved/exported)"));
    EXPECT_EQ(f.soloed(), std::vector<std::string> { f.returnId });
    // Once the return is soloed, the menu offers only the clear entry. Choosing listen again finds
    // nothing.
    EXPECT_FALSE(choose("Listen Solo (not saved/exported)"));
    ASSERT_TRUE(choose("Clear listening Solo (not saved/exported)"));
    EXPECT_TRUE(f.soloed().empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
