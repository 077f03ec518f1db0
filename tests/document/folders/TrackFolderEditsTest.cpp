/*
 * Checks the folder editing functions (group, move, rename, collapse, remove and the relative
 * moves) against a flat starting state built from a test song. Every test starts from
 * flatTrackFolderState, applies edits in sequence and compares the resulting roots, folders and
 * collapsed set with literal expectations. Refusals go through refusalOf, which checks that a
 * throwing edit leaves the state exactly as it was and turns the outcome into the message text.
 * Accepted edits change the state in place, so the order of calls within a test matters.
 */
#include "document/folders/TrackFolderEdits.h"

#include "document/support/SessionTestSongs.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::songWithTracks;

// Short aliases for the child kinds keep the case tables below readable.
constexpr auto trackItem = TrackFolderChildKind::track;
constexpr auto folderItem = TrackFolderChildKind::folder;

// Two valid lowercase UUIDs that differ only in their last digit, used as ids for the folders the
// tests create.
const std::string newFolder = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
const std::string otherFolder = "3f2504e0-4f89-41d3-9a0c-0305e82c3302";

// Builds a top-level or folder child entry for a track id, so expected vectors can be written
// inline.
TrackFolderChild track(const char* id)
{
    return { trackItem, id };
}

TrackFolderChild folder(const std::string& id)
{
    return { folderItem, id };
}

// Runs one edit on the given state and returns the TrackFolderError message, or "accepted" when
// nothing throws. Any other exception type propagates and fails the test. An accepted edit stays
// applied to the caller's state, so later calls see its result.
template <typename Edit>
std::string refusalOf(TrackFolderState& state, Edit edit)
{
    // Copied before the edit so the refusal branch can prove the edit was all-or-nothing.
    const TrackFolderState before = state;
    try
    {
        edit(state);
    }
    catch (const TrackFolderError& error)
    {
        EXPECT_EQ(state, before) << "a refused edit leaves the state untouched";
        return error.what();
    }
    return "accepted";
}

TEST(TrackFolderEdits, GroupTakesThePlaceOfTheFirstGivenItemAndKeepsTheParentOrder)
{
    const Song song = songWithTracks(5);
    struct Case
    {
        std::vector<TrackFolderChild> given;
        std::vector<TrackFolderChild> roots;
    };
    // t2,t4 leaves the folder at t2's old index 1. For t4,t2, the folder goes where t4 was: index
    // 3, which becomes 2 once t2 ahead of it is taken out, giving t1,t3,F,t5.
    const Case cases[] = {
        { { track("t2"), track("t4") }, { track("t1"), folder(newFolder), track("t3"), track("t5") } },
        { { track("t4"), track("t2") }, { track("t1"), track("t3"), folder(newFolder), track("t5") } },
    };
    for (const auto& c : cases)
    {
        TrackFolderState state = flatTrackFolderState(song);
        groupTrackFolderItems(state, song, newFolder, "Pair", c.given);
        EXPECT_EQ(state.roots, c.roots);
        ASSERT_EQ(state.folders.size(), 1u);
        // The folder's children follow their order in the parent, not the order in which they were
        // given.
        EXPECT_EQ(state.folders[0], (TrackFolder { newFolder, "Pair", { track("t2"), track("t4") } }));
    }
}

TEST(TrackFolderEdits, GroupingNothingAppendsAnEmptyFolder)
{
    const Song song = songWithTracks(2);
    TrackFolderState state = flatTrackFolderState(song);
    groupTrackFolderItems(state, song, newFolder, "First", { track("t1") });
    // With no items there is no place to take over, so the folder is added at the end of the top
    // level.
    groupTrackFolderItems(state, song, otherFolder, "Empty", {});
    EXPECT_EQ(state.roots, (std::vector { folder(newFolder), track("t2"), folder(otherFolder) }));
    ASSERT_EQ(state.folders.size(), 2u);
    EXPECT_EQ(state.folders[1], (TrackFolder { otherFolder, "Empty", {} }));
}

TEST(TrackFolderEdits, GroupRefusals)
{
    const Song song = songWithTracks(3);
    TrackFolderState state = flatTrackFolderState(song);
    // After this call the roots are t1, t2 and Inner[t3], so t3 has a different parent from t1 and
    // the id otherFolder is already taken.
    groupTrackFolderItems(state, song, otherFolder, "Inner", { track("t3") });

    struct Case
    {
        std::string id;
        std::string name;
        std::vector<TrackFolderChild> items;
        std::string expected;
    };
    // An uppercase id gets the invalid-UUID message, while a 35-character id gets the
    // lowercase-UUID message, so the two rules report differently. Names of 0 or 1025 bytes are
    // refused.
    const Case cases[] = {
        { "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "A", { track("t1") }, "Invalid folder UUID." },
        { newFolder.substr(1), "A", { track("t1") }, "Folder identity must be a lowercase UUID." },
        { "00000000-0000-0000-0000-000000000000", "A", { track("t1") }, "Folder UUID cannot be zero." },
        { otherFolder, "A", { track("t1") }, "Folder identity already exists." },
        { newFolder, "", { track("t1") }, "Invalid folder identity or name." },
        { newFolder, std::string(1025, 'n'), { track("t1") }, "Invalid folder identity or name." },
        { newFolder, "A", { track("t9") }, "Folder item no longer exists." },
        { newFolder, "A", { track("t1"), track("t3") }, "Group items from the same parent folder." },
        { newFolder, "A", { track("t1"), track("t2"), track("t1") }, "Select each item once." },
    };
    for (const auto& c : cases)
    {
        // All of these cases are refusals, so the shared state stays the same from one case to the
        // next. The streamed id and name length show which case failed.
        EXPECT_EQ(refusalOf(state, [&](TrackFolderState& s)
                            { groupTrackFolderItems(s, song, c.id, c.name, c.items); }),
                  c.expected)
            << c.id << " / " << c.name.size();
    }
    // Kept after the loop because this accepted call really groups t1 and would change what the
    // refusal cases see. It shows that 1024 bytes is the largest name allowed.
    EXPECT_EQ(
        refusalOf(state, [&](TrackFolderState& s)
                  { groupTrackFolderItems(s, song, newFolder, std::string(1024, 'n'), { track("t1") }); }),
        "accepted");
}

TEST(TrackFolderEdits, GroupingInsideTheEighthLevelIsRefused)
{
    const Song song = songWithTracks(2);
    TrackFolderState state = flatTrackFolderState(song);
    // Seven folders, each wrapping the one before: the innermost holds both tracks at depth 7.
    for (int level = 1; level <= 7; ++level)
    {
        // Appending one digit (1 to 7) fills the last group to twelve hex digits, which keeps each
        // id a valid UUID.
        std::string id = "00000000-0000-4000-8000-00000000000" + std::to_string(level);
        groupTrackFolderItems(state, song, id, "Level", { state.roots.front() });
        // On the first pass folder 1 holds only t1, so t2 is moved in at index 1. After that, each
        // later level wraps the single root folder.
        if (level == 1)
            moveTrackFolderItem(state, song, track("t2"), id, 1);
    }
    // One more level around everything is the eighth level and still fine ...
    TrackFolderState eight = state;
    // Wraps the outermost folder, so the root becomes this folder and the chain is eight folders
    // deep.
    groupTrackFolderItems(eight, song, newFolder, "Eighth", { eight.roots.front() });
    // ... but a folder inside the innermost one would be the ninth.
    EXPECT_EQ(refusalOf(eight, [&](TrackFolderState& s)
                        { groupTrackFolderItems(s, song, otherFolder, "Ninth", { track("t1") }); }),
              "Track folders exceed eight nested levels.");
}

TEST(TrackFolderEdits, MoveCountsTheIndexAfterTakingTheItemOut)
{
    const Song song = songWithTracks(4);
    TrackFolderState state = flatTrackFolderState(song);
    // Taking t1 out leaves t2,t3,t4, and index 2 places it before t4. An empty destination means
    // the top level.
    moveTrackFolderItem(state, song, track("t1"), "", 2);
    EXPECT_EQ(state.roots, (std::vector { track("t2"), track("t3"), track("t1"), track("t4") }));
    // Taking t2 out leaves three items, so index 3 is the end.
    moveTrackFolderItem(state, song, track("t2"), "", 3);
    EXPECT_EQ(state.roots, (std::vector { track("t3"), track("t1"), track("t4"), track("t2") }));
    // Index 4 is refused because only three items remain after the move takes t2 out, so 3 is the
    // largest index allowed.
    EXPECT_EQ(
        refusalOf(state, [&](TrackFolderState& s) { moveTrackFolderItem(s, song, track("t2"), "", 4); }),
        "Folder insertion is outside its children.");

    groupTrackFolderItems(state, song, newFolder, "Box", { track("t4") });
    // Index 1 inside Box places t3 after t4, its only child.
    moveTrackFolderItem(state, song, track("t3"), newFolder, 1);
    EXPECT_EQ(state.findFolder(newFolder)->children, (std::vector { track("t4"), track("t3") }));
    EXPECT_EQ(refusalOf(state, [&](TrackFolderState& s)
                        { moveTrackFolderItem(s, song, track("t1"), otherFolder, 0); }),
              "Destination folder no longer exists.");
    EXPECT_EQ(
        refusalOf(state, [&](TrackFolderState& s) { moveTrackFolderItem(s, song, track("t9"), "", 0); }),
        "Folder item no longer exists.");
    // A folder made its own parent is caught by the structure check, not by a separate rule of the
    // move.
    EXPECT_EQ(refusalOf(state, [&](TrackFolderState& s)
                        { moveTrackFolderItem(s, song, folder(newFolder), newFolder, 0); }),
              "Folder contains unreachable or cyclic children.");
}

TEST(TrackFolderEdits, RenameCollapseAndRemove)
{
    const Song song = songWithTracks(3);
    TrackFolderState state = flatTrackFolderState(song);
    groupTrackFolderItems(state, song, newFolder, "Outer", { track("t2"), track("t3") });
    groupTrackFolderItems(state, song, otherFolder, "Inner", { track("t3") });

    renameTrackFolder(state, song, newFolder, "Renamed");
    EXPECT_EQ(state.findFolder(newFolder)->name, "Renamed");
    EXPECT_EQ(refusalOf(state, [&](TrackFolderState& s) { renameTrackFolder(s, song, newFolder, ""); }),
              "Invalid folder identity or name.");
    // A name that is not a UUID is reported as missing.
    EXPECT_EQ(refusalOf(state, [&](TrackFolderState& s) { renameTrackFolder(s, song, "gone", "X"); }),
              "Folder no longer exists.");

    // Collapsing twice keeps a single entry, and expanding an already expanded folder changes
    // nothing. Only Inner ends up in the set.
    setTrackFolderCollapsed(state, song, otherFolder, true);
    setTrackFolderCollapsed(state, song, otherFolder, true);
    setTrackFolderCollapsed(state, song, newFolder, true);
    setTrackFolderCollapsed(state, song, newFolder, false);
    setTrackFolderCollapsed(state, song, newFolder, false);
    EXPECT_EQ(state.collapsed, (std::set<std::string, std::less<>> { otherFolder }));

    // Removing the outer folder puts its contents in its place; the collapsed inner folder
    // stays collapsed.
    removeTrackFolder(state, song, newFolder);
    // Outer held t2 and Inner[t3], so t2 and Inner take Outer's place after t1.
    EXPECT_EQ(state.roots, (std::vector { track("t1"), track("t2"), folder(otherFolder) }));
    EXPECT_EQ(state.folders.size(), 1u);
    EXPECT_EQ(state.collapsed.count(otherFolder), 1u);

    removeTrackFolder(state, song, otherFolder);
    // After both removals the collapsed set is empty again, so the state equals a newly flattened
    // one.
    EXPECT_EQ(state, flatTrackFolderState(song)) << "removing a collapsed folder drops its id";
    EXPECT_EQ(refusalOf(state, [&](TrackFolderState& s) { removeTrackFolder(s, song, otherFolder); }),
              "Folder no longer exists.");
}

TEST(TrackFolderEdits, RelativeMovesPlaceBeforeOrAfterTheTarget)
{
    const Song song = songWithTracks(4);
    struct Case
    {
        const char* item;
        const char* target;
        bool after;
        std::vector<TrackFolderChild> roots;
    };
    // Each case starts from t1..t4. Positions count after the item is taken out. For example, t3
    // after t1: removing t3 leaves t1,t2,t4, and inserting after t1 gives t1,t3,t2,t4. An item
    // used as its own target stays where it is.
    const Case cases[] = {
        { "t1", "t3", true, { track("t2"), track("t3"), track("t1"), track("t4") } },
        { "t4", "t2", false, { track("t1"), track("t4"), track("t2"), track("t3") } },
        { "t1", "t3", false, { track("t2"), track("t1"), track("t3"), track("t4") } },
        { "t3", "t1", true, { track("t1"), track("t3"), track("t2"), track("t4") } },
        { "t1", "t1", true, { track("t1"), track("t2"), track("t3"), track("t4") } },
        { "t4", "t4", false, { track("t1"), track("t2"), track("t3"), track("t4") } },
    };
    for (const auto& c : cases)
    {
        TrackFolderState state = flatTrackFolderState(song);
        moveFolderItemRelative(state, song, track(c.item), track(c.target), c.after, false);
        EXPECT_EQ(state.roots, c.roots) << c.item << (c.after ? " after " : " before ") << c.target;
    }
}

TEST(TrackFolderEdits, RelativeMovesIntoAFolderOrBesideItAndAcrossParents)
{
    const Song song = songWithTracks(4);
    TrackFolderState state = flatTrackFolderState(song);
    groupTrackFolderItems(state, song, newFolder, "Box", { track("t2"), track("t3") });
    // roots: t1, Box [t2, t3], t4

    // Into a folder: at its end, whether or not `after` is set.
    TrackFolderState into = state;
    // The last argument asks to move into the folder target. t1 leaves the top level and is added
    // after t3.
    moveFolderItemRelative(into, song, track("t1"), folder(newFolder), false, true);
    EXPECT_EQ(into.roots, (std::vector { folder(newFolder), track("t4") }));
    EXPECT_EQ(into.findFolder(newFolder)->children, (std::vector { track("t2"), track("t3"), track("t1") }));

    // A child already inside goes to the end of its own folder.
    TrackFolderState last = state;
    // Moving a child into its own parent sends it to the end, even though it was already there.
    moveFolderItemInto(last, song, track("t2"), newFolder);
    EXPECT_EQ(last.findFolder(newFolder)->children, (std::vector { track("t3"), track("t2") }));

    // Without `into`, a folder target is a neighbour like any other.
    TrackFolderState beside = state;
    moveFolderItemRelative(beside, song, track("t4"), folder(newFolder), false, false);
    EXPECT_EQ(beside.roots, (std::vector { track("t1"), track("t4"), folder(newFolder) }));

    // A track inside the folder as the target: the item joins the folder's children.
    TrackFolderState across = state;
    // The target's parent becomes the destination, so t4 leaves the top level and lands right
    // after t2 inside Box.
    moveFolderItemRelative(across, song, track("t4"), track("t2"), true, false);
    EXPECT_EQ(across.roots, (std::vector { track("t1"), folder(newFolder) }));
    EXPECT_EQ(across.findFolder(newFolder)->children,
              (std::vector { track("t2"), track("t4"), track("t3") }));

    // Out to the top level's end.
    TrackFolderState out = state;
    // An empty folder id means the top level. t3 is appended after t4.
    moveFolderItemInto(out, song, track("t3"), "");
    EXPECT_EQ(out.roots, (std::vector { track("t1"), folder(newFolder), track("t4"), track("t3") }));
}

TEST(TrackFolderEdits, RelativeMovesRefuseGoneItemsAndFolders)
{
    const Song song = songWithTracks(3);
    TrackFolderState state = flatTrackFolderState(song);
    groupTrackFolderItems(state, song, newFolder, "Box", { track("t3") });
    // The relative moves report missing items and folders with their own messages, which differ
    // from the "no longer exists" wording of moveTrackFolderItem.
    const std::string gone = "The selected track or folder is no longer available.";
    EXPECT_EQ(refusalOf(state, [&](TrackFolderState& s)
                        { moveFolderItemRelative(s, song, track("t9"), track("t1"), false, false); }),
              gone);
    EXPECT_EQ(refusalOf(state, [&](TrackFolderState& s)
                        { moveFolderItemRelative(s, song, track("t1"), track("t9"), true, false); }),
              gone);
    EXPECT_EQ(refusalOf(state, [&](TrackFolderState& s)
                        { moveFolderItemRelative(s, song, track("t1"), folder(otherFolder), false, true); }),
              "The destination folder is no longer available.");
    EXPECT_EQ(
        refusalOf(state, [&](TrackFolderState& s) { moveFolderItemInto(s, song, track("t1"), otherFolder); }),
        "The destination folder is no longer available.");
    // A folder moved into itself is refused by the tree's own rules.
    EXPECT_EQ(refusalOf(state, [&](TrackFolderState& s)
                        { moveFolderItemInto(s, song, folder(newFolder), newFolder); }),
              "Folder contains unreachable or cyclic children.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
