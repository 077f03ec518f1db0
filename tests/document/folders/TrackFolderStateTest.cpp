/*
 * Checks the folder state rules: the lowercase UUID rule for folder ids, structure validation
 * against a song, row flattening with collapsed folders, reconciling a state after tracks are
 * added or deleted, and locate. Fixtures come from folderUuid and nestedFolders. Validation
 * outcomes go through refusalOf, which turns the first TrackFolderError message into a string.
 * Case tables give a valid state one change each and expect a single message naming the rule that
 * broke.
 */
#include "document/folders/TrackFolderState.h"

#include "document/support/SessionTestSongs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::songWithTracks;

constexpr auto trackItem = TrackFolderChildKind::track;
constexpr auto folderItem = TrackFolderChildKind::folder;

// Writes the decimal number over the end of a fixed UUID template, so 7 gives an id ending in
// 000000000007 and 129 one ending in 000000000129.
std::string folderUuid(int number)
{
    std::string id = "00000000-0000-4000-8000-000000000000";
    const auto digits = std::to_string(number);
    id.replace(id.size() - digits.size(), digits.size(), digits);
    return id;
}

// Folders 1 ... depth nested inside each other, the innermost holding every track.
TrackFolderState nestedFolders(int depth, const Song& song)
{
    // Only folder 1 sits at the top level, each folder lists the next one, and the deepest folder
    // lists every song track. Depth 8 is accepted and depth 9 is refused.
    TrackFolderState state;
    state.roots.push_back({ folderItem, folderUuid(1) });
    for (int level = 1; level <= depth; ++level)
    {
        TrackFolder folder { folderUuid(level), "Level " + std::to_string(level), {} };
        if (level < depth)
            folder.children.push_back({ folderItem, folderUuid(level + 1) });
        else
            for (const auto& track : song.tracks)
                folder.children.push_back({ trackItem, track.id });
        state.folders.push_back(folder);
    }
    return state;
}

// A null song skips matching the listed track ids against song tracks.
std::string refusalOf(const TrackFolderState& state, const Song* song)
{
    try
    {
        validateTrackFolderStructure(state, song);
    }
    catch (const TrackFolderError& error)
    {
        return error.what();
    }
    return "accepted";
}

TEST(TrackFolderState, FolderIdentityFollowsTheLowerCaseUuidRule)
{
    struct Case
    {
        std::string id;
        std::string expected;
    };
    // The accepted ids show that the version digit is not checked. Ids that are one character too
    // short or too long get the lowercase message, while a wrong character at the right length,
    // such as uppercase, 'g' or a non-dash separator, gets the invalid-UUID message.
    const Case cases[] = {
        { "0f1e2d3c-4b5a-6978-8a9b-acbdcedfe0f1", "accepted" },
        { "00000000-0000-0000-0000-000000000001", "accepted" },
        { "0F1E2D3C-4B5A-6978-8A9B-ACBDCEDFE0F1", "Invalid folder UUID." },
        { "0f1e2d3c-4b5a-6978-8a9b-acbdcedfe0f", "Folder identity must be a lowercase UUID." },
        { "0f1e2d3c-4b5a-6978-8a9b-acbdcedfe0f1a", "Folder identity must be a lowercase UUID." },
        { "0f1e2d3c04b5a-6978-8a9b-acbdcedfe0f1", "Invalid folder UUID." },
        { "0f1e2d3c-4b5a-6978-8a9b-acbdcedfe0g1", "Invalid folder UUID." },
        { "00000000-0000-0000-0000-000000000000", "Folder UUID cannot be zero." },
    };
    for (const auto& c : cases)
    {
        std::string result = "accepted";
        try
        {
            requireTrackFolderId(c.id);
        }
        catch (const TrackFolderError& error)
        {
            result = error.what();
        }
        EXPECT_EQ(result, c.expected) << c.id;
    }
}

TEST(TrackFolderState, StructureRefusalsNameTheFirstBrokenRule)
{
    const Song song = songWithTracks(3);
    // The fields are roots (Drums then t3), folders (Drums holding t1 and t2) and the collapsed
    // set (Drums).
    const TrackFolderState valid {
        { { folderItem, folderUuid(1) }, { trackItem, "t3" } },
        { { folderUuid(1), "Drums", { { trackItem, "t1" }, { trackItem, "t2" } } } },
        { folderUuid(1) },
    };
    ASSERT_EQ(refusalOf(valid, &song), "accepted");

    struct Case
    {
        const char* what;
        void (*change)(TrackFolderState&);
        std::string expected;
    };
    const Case cases[] = {
        { "empty name", [](TrackFolderState& s) { s.folders[0].name.clear(); },
          "Invalid folder identity or name." },
        { "name with NUL", [](TrackFolderState& s) { s.folders[0].name = std::string("a\0b", 3); },
          "Invalid folder identity or name." },
        { "name not UTF-8", [](TrackFolderState& s) { s.folders[0].name = "\xC0\xAF"; },
          "Invalid folder identity or name." },
        { "name of 1025 bytes", [](TrackFolderState& s) { s.folders[0].name.assign(1025, 'n'); },
          "Invalid folder identity or name." },
        { "duplicate folder", [](TrackFolderState& s) { s.folders.push_back(s.folders[0]); },
          "Duplicate folder identity." },
        { "track twice",
          [](TrackFolderState& s) {
              // t1 is now both at the top level and inside Drums.
              s.roots.push_back({ trackItem, "t1" });
          },
          "A track belongs to more than one folder." },
        { "unknown track", [](TrackFolderState& s) { s.roots[1].id = "t9"; },
          "Folder references a missing musical track." },
        { "missing folder", [](TrackFolderState& s) { s.roots[0].id = folderUuid(7); },
          "Folder references a missing folder." },
        { "folder listed twice",
          [](TrackFolderState& s) {
              // Drums listed twice at the top level counts as duplicated membership, not as a
              // duplicate folder.
              s.roots.push_back({ folderItem, folderUuid(1) });
          },
          "Folder membership is duplicated or cyclic." },
        { "unknown kind", [](TrackFolderState& s) { s.roots[1].kind = static_cast<TrackFolderChildKind>(2); },
          "Unknown folder child kind." },
        { "empty item id", [](TrackFolderState& s) { s.roots[1].id.clear(); },
          "Invalid folder identity or name." },
        { "track left out", [](TrackFolderState& s) { s.roots.pop_back(); },
          "Folder organization does not cover every musical track." },
        { "unreachable folder",
          [](TrackFolderState& s) {
              // A folder that only lists itself is reached from no root.
              s.folders.push_back({ folderUuid(2), "Loose", { { folderItem, folderUuid(2) } } });
          },
          "Folder contains unreachable or cyclic children." },
        { "stale collapsed id", [](TrackFolderState& s) { s.collapsed.insert(folderUuid(5)); },
          "Collapsed folder no longer exists." },
        { "257 root items",
          [](TrackFolderState& s) {
              // Filling the roots with the unknown id "x" still reports the count, so the size
              // limit is checked before the track ids are.
              s.roots.resize(257, { trackItem, "x" });
          },
          "Too many track folders." },
        { "129 folders",
          [](TrackFolderState& s)
          {
              // 128 more folders make 129 in all, one over the limit, and the count is reported
              // before their unreachability.
              for (int i = 2; i <= 129; ++i)
                  s.folders.push_back({ folderUuid(i), "F", {} });
          },
          "Too many track folders." },
        { "257 children",
          [](TrackFolderState& s) {
              // Drums gets 257 children, one over the limit on children per folder.
              s.folders[0].children.resize(257, { trackItem, "x" });
          },
          "Too many folder children." },
    };
    for (const auto& c : cases)
    {
        // Each case changes its own copy, so the cases do not affect each other.
        TrackFolderState state = valid;
        c.change(state);
        EXPECT_EQ(refusalOf(state, &song), c.expected) << c.what;
    }
}

TEST(TrackFolderState, SongTrackIdsMustBeUniqueAndAtMost64TracksFit)
{
    Song duplicated = songWithTracks(2);
    duplicated.tracks[1].id = "t1";
    // A duplicate id in the song itself is refused before the folder layout is considered.
    EXPECT_EQ(refusalOf(flatTrackFolderState(duplicated), &duplicated), "Duplicate musical track identity.");

    const Song tooMany = songWithTracks(65);
    // 64 tracks fit and 65 do not.
    EXPECT_EQ(refusalOf(flatTrackFolderState(tooMany), &tooMany),
              "Folder track count exceeds the project limit.");
    const Song full = songWithTracks(64);
    EXPECT_EQ(refusalOf(flatTrackFolderState(full), &full), "accepted");
}

TEST(TrackFolderState, NestingStopsAtEightLevels)
{
    const Song song = songWithTracks(2);
    EXPECT_EQ(refusalOf(nestedFolders(8, song), &song), "accepted");
    EXPECT_EQ(refusalOf(nestedFolders(9, song), &song), "Track folders exceed eight nested levels.");
}

TEST(TrackFolderState, EmptyStateFitsOnlyASongWithoutTracks)
{
    const TrackFolderState empty;
    const Song none = songWithTracks(0);
    const Song two = songWithTracks(2);
    EXPECT_EQ(refusalOf(empty, &none), "accepted");
    EXPECT_EQ(refusalOf(empty, &two), "Folder organization does not cover every musical track.");
    // With a null song, the empty state is accepted and so is a state naming an unknown track.
    EXPECT_EQ(refusalOf(empty, nullptr), "accepted");
    // Without a song the track ids are not matched against anything.
    const TrackFolderState loose { { { trackItem, "anything" } }, {}, {} };
    EXPECT_EQ(refusalOf(loose, nullptr), "accepted");
}

TEST(TrackFolderState, RowsFlattenTheTreeAndHideCollapsedContents)
{
    const Song song = songWithTracks(3);
    TrackFolderState state {
        { { trackItem, "t3" }, { folderItem, folderUuid(1) } },
        { { folderUuid(1), "Outer", { { trackItem, "t1" }, { folderItem, folderUuid(2) } } },
          { folderUuid(2), "Inner", { { trackItem, "t2" } } } },
        { folderUuid(2) },
    };
    // Each row holds kind, id, depth and a number. For tracks the number is the track's position
    // in song.tracks (t3 is 2), and for folders it is -1. Inner is collapsed, so t2 is hidden when
    // the third argument is false.
    const std::vector<TrackFolderRow> collapsed {
        { trackItem, "t3", 0, 2 },
        { folderItem, folderUuid(1), 0, -1 },
        { trackItem, "t1", 1, 0 },
        { folderItem, folderUuid(2), 1, -1 },
    };
    EXPECT_EQ(trackFolderRows(state, song, false), collapsed);

    auto expanded = collapsed;
    expanded.push_back({ trackItem, "t2", 2, 1 });
    EXPECT_EQ(trackFolderRows(state, song, true), expanded);

    // Taking Outer out of the roots leaves t1 and t2 uncovered, so building rows validates first
    // and throws.
    state.roots.pop_back();
    EXPECT_THROW((void)trackFolderRows(state, song, true), TrackFolderError);
}

TEST(TrackFolderState, ReconcileDropsDeletedTracksAndAppendsNewOnes)
{
    const Song song = songWithTracks(3);
    const auto state = std::make_shared<const TrackFolderState>(TrackFolderState {
        { { folderItem, folderUuid(1) }, { trackItem, "t3" } },
        { { folderUuid(1), "Group", { { trackItem, "t1" }, { trackItem, "t2" } } } },
        {},
    });

    // When the song's tracks match the state, the same shared object is returned, not a copy.
    EXPECT_EQ(reconcileTrackFolders(state, song), state) << "unchanged tracks keep the same object";
    EXPECT_EQ(reconcileTrackFolders(nullptr, song), nullptr);

    Song edited = song;
    edited.tracks.erase(edited.tracks.begin()); // t1, inside the folder
    Track added;
    added.id = "t5";
    edited.tracks.push_back(added);
    added.id = "t4";
    edited.tracks.push_back(added);
    // t1 is removed from inside the folder, and the new tracks are appended at the top level in
    // song order (t5 before t4), not sorted.
    const auto reconciled = reconcileTrackFolders(state, edited);
    ASSERT_NE(reconciled, state);
    const TrackFolderState expected {
        { { folderItem, folderUuid(1) }, { trackItem, "t3" }, { trackItem, "t5" }, { trackItem, "t4" } },
        { { folderUuid(1), "Group", { { trackItem, "t2" } } } },
        {},
    };
    EXPECT_EQ(*reconciled, expected);
    EXPECT_EQ(*state, (TrackFolderState {
                          { { folderItem, folderUuid(1) }, { trackItem, "t3" } },
                          { { folderUuid(1), "Group", { { trackItem, "t1" }, { trackItem, "t2" } } } },
                          {} }))
        << "the given state is not changed";
}

TEST(TrackFolderState, LocateFindsAnItemsParentAndPlaceTopLevelFirst)
{
    TrackFolderState state;
    state.roots = { { trackItem, "a" }, { folderItem, folderUuid(1) }, { trackItem, "d" } };
    state.folders = { { folderUuid(1), "Outer", { { trackItem, "b" }, { folderItem, folderUuid(2) } } },
                      { folderUuid(2), "Inner", { { trackItem, "c" } } },
                      // A damaged state naming "a" twice still answers with the top level.
                      { folderUuid(3), "Stray", { { trackItem, "a" } } } };
    struct Case
    {
        TrackFolderChild item;
        std::optional<TrackFolderLocation> place;
    };
    // A location holds the parent folder id (empty for the top level), the index among siblings
    // and the sibling count. A folder child named "c" is not found, so both kind and id must
    // match.
    const Case cases[] {
        { { trackItem, "a" }, TrackFolderLocation { "", 0, 3 } },
        { { folderItem, folderUuid(1) }, TrackFolderLocation { "", 1, 3 } },
        { { trackItem, "d" }, TrackFolderLocation { "", 2, 3 } },
        { { trackItem, "b" }, TrackFolderLocation { folderUuid(1), 0, 2 } },
        { { folderItem, folderUuid(2) }, TrackFolderLocation { folderUuid(1), 1, 2 } },
        { { trackItem, "c" }, TrackFolderLocation { folderUuid(2), 0, 1 } },
        { { folderItem, "c" }, std::nullopt },
        { { trackItem, "missing" }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(state.locate(c.item), c.place) << c.item.id;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
