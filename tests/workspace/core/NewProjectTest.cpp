/*
 * Checks the "New project" path, openStarterProject, against a saved project that has been edited.
 * The helpers give the Workspace an open project with undo and redo history, a known file version,
 * a clip and track selection and a loaded engine. The first test expects all of that replaced by a
 * fresh, unsaved starter project with cleared selection and an unloaded engine. The second
 * installs rules that throw while the starter drum kit is built and expects the old project, its
 * revision, path and engine to be left exactly as they were.
 */
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "engine/InstalledSongRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using NewProjectTest = tests::WorkspaceTest;

// Commits an edited copy of the song as one edit. ASSERT_TRUE in a void helper only returns from
// the helper, so the calling test carries on after a failed commit.
void retitle(Workspace& workspace, const std::string& title)
{
    Song edited = workspace.documentSession.song();
    edited.title = title;
    ASSERT_TRUE(workspace.documentSession.commitEdit(
        std::move(edited), workspace.documentSession.captureEditContext({}, false), ""));
}

// A saved project with history both ways, a remembered file version, a selection and the song
// loaded in the engine.
void editSavedProject(Workspace& workspace, const std::filesystem::path& path)
{
    // Opening the current song at a path gives the session a project path, which the tests later
    // expect to be cleared or kept.
    workspace.documentSession.open(workspace.documentSession.song(), path, true, nullptr, nullptr);
    retitle(workspace, "First edit");
    retitle(workspace, "Second edit");
    // Undoing the second edit leaves one undo step and one redo step, with the title back at
    // "First edit".
    ASSERT_TRUE(workspace.documentSession.undo());
    // Even a default FileVersion makes the optional hold a value, so has_value() is true here.
    workspace.knownFileVersion = PersistenceService::FileVersion {};
    workspace.selectedTrackIndex = 3;
    workspace.selectedClipId = "clip-1";
    workspace.selectedClipIds = { "clip-1" };
    workspace.timelineClipSelection = { { "drum-kit", "clip-1" } };
    workspace.engine.loadSong(workspace.documentSession.song(), false, 44'100.0);
    ASSERT_TRUE(workspace.engine.isLoaded());
}

TEST_F(NewProjectTest, ReplacesAnEditedProjectByAFreshUnsavedStarterProject)
{
    Workspace workspace(true);
    editSavedProject(workspace, home / "Song.plv");
    // Captured so the test can tell that the session now holds a different document.
    const auto identity = workspace.documentSession.identity();

    workspace.openStarterProject(); // what "New project" runs once the replace prompt lets it

    const auto& session = workspace.documentSession;
    EXPECT_NE(session.identity(), identity);
    EXPECT_EQ(session.undoStepCount(), 0u);
    EXPECT_EQ(session.redoStepCount(), 0u);
    EXPECT_FALSE(session.projectPath().has_value());
    EXPECT_TRUE(session.hasUnsavedChanges());
    EXPECT_EQ(session.song().title, "Untitled project");
    // The starter song has 8 tracks and 2 routing nodes.
    EXPECT_EQ(session.song().tracks.size(), 8u);
    EXPECT_EQ(session.song().routingNodes.size(), 2u);
    EXPECT_FALSE(workspace.knownFileVersion.has_value());
    EXPECT_EQ(workspace.selectedTrackIndex, 0);
    EXPECT_TRUE(workspace.selectedClipId.empty());
    EXPECT_TRUE(workspace.selectedClipIds.empty());
    EXPECT_TRUE(workspace.timelineClipSelection.empty());
    EXPECT_FALSE(workspace.engine.isLoaded());
    EXPECT_FALSE(workspace.liveEngine.isLiveActive());
    EXPECT_FALSE(workspace.loopEnabled) << "the starter's loop range is there, looping is not on";
}

// The real rules, except that once armed the starter drum kit cannot be made, so the starter
// song cannot be built.
class RefusingRules final : public InstalledSongRules
{
public:
    // Throws only while refusing is set; otherwise it defers to the installed rules, so the
    // project can be set up normally first.
    [[nodiscard]] SamplerState starterDrumKit() const override
    {
        if (refusing)
            throw std::invalid_argument("The starter drum kit is unavailable.");
        return InstalledSongRules::starterDrumKit();
    }

    bool refusing = false;
};

TEST_F(NewProjectTest, ARefusedStarterSongLeavesTheOpenProjectOpenAndPlaying)
{
    const auto refusingRules = std::make_shared<RefusingRules>();
    // The inner block ends the Workspace while the refusing rules are still installed.
    const tests::ScopedSongRules installed(refusingRules);
    {
        Workspace workspace(true);
        editSavedProject(workspace, home / "Song.plv");
        const auto identity = workspace.documentSession.identity();
        const auto revision = workspace.documentSession.revision();

        // Refusal is switched on only around the call under test and off again right after.
        refusingRules->refusing = true;
        EXPECT_THROW(workspace.openStarterProject(), std::invalid_argument);
        refusingRules->refusing = false;

        EXPECT_EQ(workspace.documentSession.identity(), identity);
        // An unchanged identity and revision show that the failed build committed nothing and
        // replaced nothing.
        EXPECT_EQ(workspace.documentSession.revision(), revision);
        EXPECT_EQ(workspace.documentSession.song().title, "First edit");
        EXPECT_EQ(workspace.documentSession.projectPath(), home / "Song.plv");
        EXPECT_TRUE(workspace.knownFileVersion.has_value());
        EXPECT_TRUE(workspace.engine.isLoaded());
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
