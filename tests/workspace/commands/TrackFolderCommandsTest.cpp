// The "Track folders" menu and the folder toggle on a headless Workspace: what the menu offers for
// the selection or a folder, what each command does to the organisation and the undo step it
// makes, and that a stale menu, dialog or row changes nothing.

#include "workspace/commands/TrackFolderMenu.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/MenuEntries.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/folders/TrackFolderEdits.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Fixed ids in the same shape as generated ones (the character at index 14 is 4), so tests can
// name folders without reading them back from the state.
const std::string folderA = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string folderB = "bbbbbbbb-0000-4000-8000-000000000002";

// Builds a folder or root child that refers to a track by id.
TrackFolderChild trackItem(const std::string& id)
{
    return { TrackFolderChildKind::track, id };
}

// Builds a child that refers to a nested folder by id.
TrackFolderChild folderItem(const std::string& id)
{
    return { TrackFolderChildKind::folder, id };
}

class TrackFolderCommandsTest : public tests::WorkspaceTest
{
protected:
    // These accessors read the live session on every call, so they see each commit made since the
    // last call.
    [[nodiscard]] const Song& song() const { return workspace.documentSession.song(); }
    [[nodiscard]] std::string trackId(std::size_t index) const { return song().tracks[index].id; }
    // The number of undo steps. Tests compare it before and after a command to prove it added
    // exactly one step, or none.
    [[nodiscard]] std::size_t steps() const { return workspace.documentSession.undoStepCount(); }

    // The organisation as the session holds it now (flat when it holds none).
    [[nodiscard]] TrackFolderState folders() const
    {
        // The session exposes its organisation through an edit context; its folders pointer is
        // null when no organisation has been committed.
        const auto context = workspace.documentSession.captureEditContext({}, false);
        return context.folders != nullptr ? *context.folders : flatTrackFolderState(song());
    }

    // Commits an organisation built by `build` from the current one, as a step of its own.
    void organise(const std::function<void(TrackFolderState&)>& build)
    {
        // Copies the current organisation, lets build change it, and commits the result labelled
        // "Set up". An ASSERT failing here returns only from this helper, not from the calling
        // test.
        TrackFolderState state = folders();
        build(state);
        ASSERT_TRUE(workspace.documentSession.commitFolderEdit(
            std::move(state), workspace.documentSession.captureEditContext({}, false), "Set up"));
    }

    // Folder A holding tracks 1 and 2, in their place at the top level.
    void groupTracksOneAndTwo()
    {
        organise(
            [&](TrackFolderState& state)
            {
                groupTrackFolderItems(state, song(), folderA, "Drums and bass",
                                      { trackItem(trackId(1)), trackItem(trackId(2)) });
            });
    }

    [[nodiscard]] std::vector<tests::MenuEntry> menu(const std::string& folderId)
    {
        // This uses EXPECT rather than ASSERT so a missing menu yields an empty list, and the
        // caller's own checks then fail.
        auto prepared = workspace.prepareTrackFolderMenu(folderId);
        EXPECT_TRUE(prepared.has_value());
        return prepared ? tests::menuEntries(prepared->menu) : std::vector<tests::MenuEntry> {};
    }

    // Chooses a menu item as the user does: the menu built now, answered at once.
    void choose(const std::string& folderId, int item)
    {
        // The menu is prepared and answered with nothing in between, so its plan always matches
        // the current document. This is unlike the held menus in the stale-menu test.
        auto prepared = workspace.prepareTrackFolderMenu(folderId);
        ASSERT_TRUE(prepared.has_value());
        prepared->answer(item);
    }

    // The name dialog of items 1-3 answered with `name`, for a menu opened now.
    void name(const std::string& folderId, int item, const juce::String& text)
    {
        // Skips the dialog. It builds the plan the menu would build from the current folders, the
        // song, the folder id and the selected track's id (empty when no track is selected), then
        // feeds the text straight to trackFolderNameEntered with the context captured beforehand.
        const auto context = workspace.documentSession.captureEditContext({}, false);
        const Track* track = workspace.selectedTrack();
        auto plan =
            planTrackFolderMenu(context.folders.get(), song(), folderId, track != nullptr ? track->id : "");
        ASSERT_TRUE(plan.has_value());
        workspace.trackFolderNameEntered(std::make_shared<const TrackFolderMenuPlan>(std::move(*plan)),
                                         context, item, 1, text);
    }

    // Every test here constructs the Workspace with true.
    Workspace workspace { true };
};

TEST_F(TrackFolderCommandsTest, WithoutFoldersTheMenuGroupsAndMovesTheSelectedTrackAtTheTopLevel)
{
    workspace.selectTrack(0);
    // An empty folder id asks for the menu of the selected track rather than of a folder.
    auto entries = menu({});
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().text, "Track folders");
    const auto* group = tests::menuItem(entries, folderMenuItem::group);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text, "Group selected track...");
    EXPECT_TRUE(group->enabled);
    EXPECT_TRUE(tests::menuItem(entries, folderMenuItem::newFolder)->enabled);
    EXPECT_EQ(tests::menuItem(entries, folderMenuItem::rename), nullptr);
    EXPECT_FALSE(tests::menuItem(entries, folderMenuItem::moveUp)->enabled) << "the first track";
    EXPECT_TRUE(tests::menuItem(entries, folderMenuItem::moveDown)->enabled);
    EXPECT_FALSE(tests::menuItem(entries, folderMenuItem::expandAll)->enabled);
    EXPECT_FALSE(tests::menuItem(entries, folderMenuItem::collapseAll)->enabled);
    // Disabled entries are marked in their text, so one vector comparison checks both the offered
    // targets and whether each is enabled.
    std::vector<std::string> moveTo;
    for (const auto& entry : entries)
        if (entry.path == "Move to")
            moveTo.push_back(entry.text + (entry.enabled ? "" : " (disabled)"));
    EXPECT_EQ(moveTo, std::vector<std::string> { "Root level" });

    // Once the last track is selected, moving to the root is disabled, because the track is
    // already the last item at the top level.
    workspace.selectTrack(static_cast<int>(song().tracks.size()) - 1);
    entries = menu({});
    EXPECT_FALSE(tests::menuItem(entries, folderMenuItem::moveToRoot)->enabled) << "already the last item";
    EXPECT_FALSE(tests::menuItem(entries, folderMenuItem::moveDown)->enabled);
    EXPECT_TRUE(tests::menuItem(entries, folderMenuItem::moveUp)->enabled);
}

TEST_F(TrackFolderCommandsTest, WithNothingSelectedOnlyANewEmptyFolderIsOffered)
{
    // Assigned directly because selectTrack refuses -1.
    workspace.selectedTrackIndex = -1;
    const auto entries = menu({});
    std::vector<int> enabled;
    for (const auto& entry : entries)
    {
        EXPECT_NE(entry.text, "Move to");
        // Only entries with a positive id count as items that can be chosen.
        if (entry.id > 0 && entry.enabled)
            enabled.push_back(entry.id);
    }
    EXPECT_EQ(enabled, std::vector<int> { folderMenuItem::newFolder });
    EXPECT_EQ(tests::menuItem(entries, folderMenuItem::moveUp), nullptr);
}

TEST_F(TrackFolderCommandsTest, GroupingThroughTheDialogPutsANewFolderInTheTracksPlace)
{
    workspace.selectTrack(3);
    const std::string grouped = trackId(3);
    // Queues answer 1 for the name prompt the group command opens. The dispatch loop then runs for
    // 50 ms so the asynchronous answer is handled before the checks.
    workspace.syntheticPromptAnswers.push_back(1);
    const std::size_t before = steps();
    choose({}, folderMenuItem::group);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Create folder");
    const TrackFolderState state = folders();
    ASSERT_EQ(state.folders.size(), 1u);
    const TrackFolder& folder = state.folders.front();
    EXPECT_EQ(folder.name, "Folder");
    EXPECT_EQ(folder.children, std::vector<TrackFolderChild> { trackItem(grouped) });
    // The folder takes index 3 at the top level, the slot the grouped track held.
    EXPECT_EQ(state.roots[3], folderItem(folder.id));
    EXPECT_NO_THROW(requireTrackFolderId(folder.id));
    // In the 8-4-4-4-12 UUID form, index 14 holds the version digit.
    EXPECT_EQ(folder.id[14], '4') << "a version-4 UUID";

    // Answer 0 cancels the prompt, so no folder and no undo step follow.
    workspace.syntheticPromptAnswers.push_back(0);
    choose({}, folderMenuItem::newFolder);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(steps(), before + 1) << "a cancelled dialog creates nothing";
}

TEST_F(TrackFolderCommandsTest, ANameOfBlanksIsRefusedAndANewEmptyFolderGoesLastAtTheTopLevel)
{
    workspace.selectTrack(0);
    const std::size_t before = steps();
    // A name made only of blanks is refused with a status message and adds no step. The later name
    // is trimmed, so "  Vocals " is stored as "Vocals".
    name({}, folderMenuItem::newFolder, "   \t ");
    EXPECT_EQ(workspace.statusLine.getText(), "Invalid folder identity or name.");
    EXPECT_EQ(steps(), before);

    name({}, folderMenuItem::newFolder, "  Vocals ");
    ASSERT_EQ(steps(), before + 1);
    const TrackFolderState state = folders();
    ASSERT_EQ(state.folders.size(), 1u);
    EXPECT_EQ(state.folders.front().name, "Vocals");
    EXPECT_TRUE(state.folders.front().children.empty());
    // A new empty folder is appended as the last item of the top level.
    EXPECT_EQ(state.roots.back(), folderItem(state.folders.front().id));
}

TEST_F(TrackFolderCommandsTest, RemovingAFolderPutsItsTracksBackInOrderWhereItWas)
{
    // Captured before grouping. Grouping two tracks into one folder shortens the top level by one,
    // and removing the folder must restore exactly this order.
    const TrackFolderState flat = folders();
    groupTracksOneAndTwo();
    ASSERT_EQ(folders().roots.size(), flat.roots.size() - 1);
    choose(folderA, folderMenuItem::remove);
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Remove folder, keep tracks");
    EXPECT_EQ(folders().roots, flat.roots);
    EXPECT_TRUE(folders().folders.empty());
}

TEST_F(TrackFolderCommandsTest, AFolderCannotBeMovedIntoItselfOrItsOwnSubfolder)
{
    groupTracksOneAndTwo();
    organise([&](TrackFolderState& state)
             { groupTrackFolderItems(state, song(), folderB, "Inner", { trackItem(trackId(2)) }); });
    // Folder B now sits inside folder A and holds track 2, so folder A's menu must refuse both
    // itself and its descendant as targets.
    const auto entries = menu(folderA);
    ASSERT_EQ(entries.front().text, "Drums and bass");
    std::vector<std::string> moveTo;
    for (const auto& entry : entries)
        if (entry.path == "Move to")
            moveTo.push_back(entry.text + (entry.enabled ? "" : " (disabled)"));
    EXPECT_EQ(moveTo,
              (std::vector<std::string> { "Root level", "Drums and bass (disabled)", "Inner (disabled)" }));

    // The track inside the inner folder may go anywhere but where it is.
    workspace.selectTrack(2);
    // Move-to targets follow the listed folders in order, starting at firstMoveToFolder. The first
    // is Drums and bass, which is allowed; the second is Inner, where track 2 already is.
    const auto forTrack = menu({});
    EXPECT_TRUE(tests::menuItem(forTrack, folderMenuItem::moveToRoot)->enabled);
    EXPECT_TRUE(tests::menuItem(forTrack, folderMenuItem::firstMoveToFolder)->enabled);
    EXPECT_FALSE(tests::menuItem(forTrack, folderMenuItem::firstMoveToFolder + 1)->enabled);
}

TEST_F(TrackFolderCommandsTest, CollapsingAllEnablesExpandAllAndEveryFolderOffersToExpand)
{
    groupTracksOneAndTwo();
    auto entries = menu(folderA);
    // The toggle item's text follows the folder's collapsed state, and each all-folders item is
    // enabled only while some folder is in the other state.
    EXPECT_EQ(tests::menuItem(entries, folderMenuItem::toggle)->text, "Collapse folder");
    EXPECT_FALSE(tests::menuItem(entries, folderMenuItem::expandAll)->enabled);
    EXPECT_TRUE(tests::menuItem(entries, folderMenuItem::collapseAll)->enabled);

    choose(folderA, folderMenuItem::collapseAll);
    entries = menu(folderA);
    EXPECT_EQ(tests::menuItem(entries, folderMenuItem::toggle)->text, "Expand folder");
    EXPECT_TRUE(tests::menuItem(entries, folderMenuItem::expandAll)->enabled);
}

TEST_F(TrackFolderCommandsTest, EachCommandIsOneUndoStepWithItsOwnLabel)
{
    // Track 1 is inside folder A. The cases run in order on shared state, and each relies on the
    // one before it: expand all undoes the toggle's collapse, move up reverses move down, and
    // moving to the root takes the track out before the first move-to-folder target takes it back
    // in.
    groupTracksOneAndTwo();
    workspace.selectTrack(1);
    struct Case
    {
        const char* label;
        std::function<void()> run;
    };
    const std::vector<Case> cases {
        { "Create folder", [&] { name({}, folderMenuItem::newFolder, "New"); } },
        { "Rename folder", [&] { name(folderA, folderMenuItem::rename, "Rhythm"); } },
        { "Toggle folder visibility", [&] { choose(folderA, folderMenuItem::toggle); } },
        { "Expand all folders", [&] { choose(folderA, folderMenuItem::expandAll); } },
        { "Collapse all folders", [&] { choose(folderA, folderMenuItem::collapseAll); } },
        { "Reorder folder item", [&] { choose({}, folderMenuItem::moveDown); } },
        { "Reorder folder item", [&] { choose({}, folderMenuItem::moveUp); } },
        { "Move folder item", [&] { choose({}, folderMenuItem::moveToRoot); } },
        { "Move folder item", [&] { choose({}, folderMenuItem::firstMoveToFolder); } },
        { "Remove folder, keep tracks", [&] { choose(folderA, folderMenuItem::remove); } },
    };
    for (const auto& c : cases)
    {
        const std::size_t before = steps();
        c.run();
        EXPECT_EQ(steps(), before + 1) << c.label;
        EXPECT_EQ(workspace.documentSession.undoLabel(), c.label);
    }
    // After folder A is removed, the top level holds every track plus the folder created by the
    // first case.
    EXPECT_EQ(folders().roots.size(), song().tracks.size() + 1) << "the tracks and the folder \"New\"";

    // A command that changes nothing adds no step.
    choose({}, folderMenuItem::expandAll);
    // The expand all just before this one reaches a state in which a second expand all changes
    // nothing. Moving the first track up and choosing a folder index past the list are also
    // no-ops.
    const std::size_t before = steps();
    choose({}, folderMenuItem::expandAll);
    workspace.selectTrack(0);
    choose({}, folderMenuItem::moveUp);
    choose({}, folderMenuItem::firstMoveToFolder + 50); // past the folders the menu listed
    EXPECT_EQ(steps(), before);
}

TEST_F(TrackFolderCommandsTest, AStaleOrBlockedMenuOrDialogDoesNothing)
{
    groupTracksOneAndTwo();
    // Held open while the organisation changes underneath it. Its later answer must be ignored.
    auto prepared = workspace.prepareTrackFolderMenu(folderA);
    ASSERT_TRUE(prepared.has_value());
    organise([&](TrackFolderState& state) { state.collapsed.insert(folderA); });
    const auto organised = folders();
    prepared->answer(folderMenuItem::remove);
    EXPECT_EQ(folders(), organised);

    // A song edit makes a folder menu stale too.
    prepared = workspace.prepareTrackFolderMenu(folderA);
    // Renaming a track changes only the song, yet the held folder menu must still count as stale.
    Song edited = song();
    edited.tracks.back().name += " (edited)";
    ASSERT_TRUE(workspace.documentSession.commitEdit(
        std::move(edited), workspace.documentSession.captureEditContext({}, false), ""));
    prepared->answer(folderMenuItem::remove);
    EXPECT_EQ(folders(), organised);

    // A dialog answered after the organisation changed.
    const auto context = workspace.documentSession.captureEditContext({}, false);
    // This plan is made before the organisation changes, so the rename that uses it arrives late.
    auto plan = planTrackFolderMenu(context.folders.get(), song(), folderA, "");
    organise([&](TrackFolderState& state) { state.collapsed.clear(); });
    // trackFolderNameEntered takes the plan as a shared pointer, so the plan is copied into one.
    workspace.trackFolderNameEntered(std::make_shared<const TrackFolderMenuPlan>(*plan), context,
                                     folderMenuItem::rename, 1, "Late");
    EXPECT_EQ(folders().findFolder(folderA)->name, "Drums and bass");

    // Nothing while editing is refused.
    prepared = workspace.prepareTrackFolderMenu(folderA);
    // While a job is running, both answering a held menu and showing a new one are refused.
    workspace.jobRunning = true;
    const std::size_t blocked = steps();
    prepared->answer(folderMenuItem::remove);
    workspace.showTrackFolderMenu(folderA);
    workspace.jobRunning = false;
    EXPECT_EQ(steps(), blocked);

    // A folder id the organisation does not hold yields no prepared menu at all.
    EXPECT_FALSE(workspace.prepareTrackFolderMenu("cccccccc-0000-4000-8000-000000000003").has_value())
        << "an unknown folder shows no menu";
}

TEST_F(TrackFolderCommandsTest, TheFolderRowToggleCollapsesAndExpandsWhileItsContextIsCurrent)
{
    auto context = workspace.documentSession.captureEditContext({}, false);
    const std::size_t flatSteps = steps();
    // With no organisation there is no folder A, so the toggle adds no step.
    workspace.toggleTrackFolder(folderA, context);
    EXPECT_EQ(steps(), flatSteps) << "without folders there is nothing to toggle";

    groupTracksOneAndTwo();
    context = workspace.documentSession.captureEditContext({}, false);
    workspace.toggleTrackFolder(folderA, context);
    EXPECT_EQ(folders().collapsed.count(folderA), 1u);
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Toggle folder visibility");

    const std::size_t before = steps();
    // The same context is reused after the toggle's own commit. It no longer matches the document,
    // so nothing changes.
    workspace.toggleTrackFolder(folderA, context);
    EXPECT_EQ(steps(), before) << "the row's context went stale with the toggle";
    EXPECT_EQ(folders().collapsed.count(folderA), 1u);

    // A freshly captured context makes the toggle work again, this time expanding the folder.
    workspace.toggleTrackFolder(folderA, workspace.documentSession.captureEditContext({}, false));
    EXPECT_EQ(folders().collapsed.count(folderA), 0u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
