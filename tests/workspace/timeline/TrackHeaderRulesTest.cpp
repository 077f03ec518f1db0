/*
 * Tests three header rules as plain functions: the height a track header takes while its edge is
 * dragged, where a folder drop lands for a pointer inside a row, and whether a track's arm button
 * is enabled and which tooltip it shows. Each test walks a table of cases, and the text streamed
 * after each EXPECT_EQ prints that row's inputs so a failing case can be identified. The arm test
 * builds one Song with six tracks and a frozen-track link, because freezing is read from the song
 * rather than from a flag on the Track.
 */
#include "workspace/timeline/TrackHeaderRules.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The cases expect the pointer travel divided by the divisor, rounded half away from zero, added
// to the start height and clamped to 48..240. For example, 48 + 30/3 = 58, and 48 + 3/2 = 49.5,
// which rounds to 50.
TEST(TrackHeaderRules, TheDraggedHeightFollowsThePointerOverTheRowsAboveTheEdge)
{
    struct Case
    {
        int startHeight, divisor, travel, height;
    };
    const Case cases[] = {
        { 48, 3, 30, 58 },    // the third visible row's edge
        { 48, 1, 30, 78 },    // the first row's edge
        { 48, 2, 3, 50 },     // 1.5 rounds away from zero
        { 60, 2, -3, 58 },    // -1.5 too
        { 48, 3, -90, 48 },   // never below 48
        { 200, 1, 500, 240 }, // nor above 240
        { 48, 0, 10, 58 },    // a divisor below 1 counts as 1
    };
    // The drag always starts at y 100 and ends at 100 + travel, so only the travel affects the
    // expected height.
    for (const auto& c : cases)
        EXPECT_EQ(draggedTrackHeight(c.startHeight, 100, c.divisor, 100 + c.travel), c.height)
            << c.startHeight << " " << c.divisor << " " << c.travel;
}

// Rows 48 high from y 100 split at y 124: 100..123 is the upper half and gives before, and 124 and
// below gives after.
TEST(TrackHeaderRules, AFolderDropGoesIntoFoldersAndBesideTracksByTheRowHalf)
{
    struct Case
    {
        bool folderRow, trackRow, shift;
        int y;
        FolderDrop drop;
    };
    // The target row spans y 100-147.
    const Case cases[] = {
        { false, true, false, 100, FolderDrop::before }, { false, true, false, 123, FolderDrop::before },
        { false, true, false, 124, FolderDrop::after },  { false, true, true, 140, FolderDrop::after },
        { true, false, false, 105, FolderDrop::into },   { true, false, false, 140, FolderDrop::into },
        { true, false, true, 105, FolderDrop::before },  { true, false, true, 140, FolderDrop::after },
        { false, false, false, 110, FolderDrop::none },  { false, false, true, 140, FolderDrop::none },
    };
    // Folder rows take the drop into the folder unless Shift is held, and then they split by half
    // like track rows. Rows that are neither give none, with or without Shift.
    for (const auto& c : cases)
        EXPECT_EQ(folderDropAt(c.folderRow, c.trackRow, c.shift, 100, 48, c.y), c.drop)
            << c.folderRow << c.trackRow << c.shift << " " << c.y;
}

TEST(TrackHeaderRules, AnArmedTrackCanAlwaysBeDisarmedAndTheRefusalNamesTheReason)
{
    Song song;
    Track plain;
    plain.id = "plain";
    Track frozen;
    frozen.id = "frozen";
    Track locked;
    locked.id = "locked";
    locked.locked = true;
    Track part;
    part.id = "part";
    part.auxiliaryOwner = true;
    Track split;
    split.id = "split";
    split.sharedKit = true;
    // The copy keeps sharedKit set, so only trackKind separates it from split. The cases expect
    // the audio copy to be armable while the MIDI one is refused.
    Track splitAudio = split;
    splitAudio.id = "split-audio";
    splitAudio.trackKind = 1;
    song.tracks = { plain, frozen, locked, part, split, splitAudio };
    // No Track flag marks "frozen". The link's audioTrackId is what makes its arm refusal name
    // unfreezing.
    FrozenTrackLink link;
    link.id = "link";
    link.sourceTrackId = "frozen-source";
    link.audioTrackId = "frozen";
    song.frozenTracks.push_back(link);

    const std::string armable =
        "Arm this track for the main Record button. Other armed tracks stay armed; arming "
        "alone does not record.";
    const std::string other = "Record on a named drum part or an editable instrument/audio track.";
    struct Case
    {
        std::size_t track;
        bool armed, editing, enabled;
        std::string tooltip;
    };
    // An armed track stays enabled despite a freeze or lock only while editing is true. With
    // editing false, the cases expect a disabled button, even though the tooltip keeps the armable
    // text.
    const Case cases[] = {
        { 0, false, true, true, armable },
        { 0, false, false, false, armable },
        { 1, false, true, false, "Unfreeze this track before recording." },
        { 1, true, true, true, armable },
        { 2, false, true, false, "Unlock this track before recording." },
        { 2, true, true, true, armable },
        { 2, true, false, false, armable },
        { 3, false, true, false, other },
        { 4, false, true, false, other },
        { 5, false, true, true, armable },
    };
    for (const auto& c : cases)
    {
        const TrackArmState state = trackArmState(song, song.tracks[c.track], c.armed, c.editing);
        EXPECT_EQ(state.enabled, c.enabled) << song.tracks[c.track].id << c.armed << c.editing;
        EXPECT_EQ(state.tooltip, c.tooltip) << song.tracks[c.track].id << c.armed << c.editing;
    }
    // isTrackFrozen is asked about the link's source id, not about the audio track that the arm
    // refusal checked.
    EXPECT_TRUE(isTrackFrozen(song, "frozen-source"));
    EXPECT_FALSE(isTrackFrozen(song, "plain"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
