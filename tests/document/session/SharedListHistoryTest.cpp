// A long history of small edits to a large song: steps share the lists an edit did not touch,
// so the history keeps every step within its memory budget, and each step still restores its
// song exactly.
#include "document/model/Song.h"
#include "document/session/DocumentHistory.h"
#include "document/session/DocumentSession.h"
#include "document/session/SongFootprint.h"
#include "document/support/DocumentSessionServicesDouble.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr std::uint64_t mebibyte = 1'048'576;
constexpr int trackCount = 256;
constexpr int notesPerTrack = 2'500;

// 640,000 notes with identities and clip identities over 256 tracks: about 100 MiB by the
// estimate. A step of one-note edit costs the song's track records (about 0.2 MiB) and the one
// list it detached (about 0.4 MiB), so 256 steps fit beside the song in the budget.
Song largeSong()
{
    Song song;
    song.arrangementBars = 200;
    for (int t = 0; t < trackCount; ++t)
    {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = track.id;
        track.notes.reserve(notesPerTrack);
        for (int n = 0; n < notesPerTrack; ++n)
        {
            Note note;
            note.start = static_cast<std::int64_t>(n) * 240;
            note.length = 200;
            note.pitch = 36 + (n + t) % 48;
            note.regionId = "clip-of-track-" + std::to_string(t);
            note.id = "note-" + std::to_string(t) + "-" + std::to_string(n);
            track.notes.push_back(std::move(note));
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

// A copy that shares no list buffer with its source, so comparing it compares every item.
Song deepCopy(const Song& song)
{
    Song copy = song;
    for (auto& track : copy.tracks)
    {
        track.notes = std::vector<Note>(track.notes.asVector());
        track.controllers = std::vector<ControllerEvent>(track.controllers.asVector());
    }
    return copy;
}

TEST(SharedListHistory, TwoHundredFiftySixOneNoteEditsOfALargeSongKeepEveryStep)
{
    const Song original = largeSong();
    const auto footprint = songFootprint(original);
    ASSERT_GT(footprint, 85 * mebibyte);
    ASSERT_LT(footprint, DocumentHistory::memoryBudget / 2) << "the budget holds two full copies";
    const Song kept = deepCopy(original);

    DocumentSession session(std::make_shared<test::DocumentSessionServicesDouble>(), original, std::nullopt,
                            false);
    for (int step = 0; step < 256; ++step)
    {
        Song edited = session.song();
        auto& track = edited.tracks[static_cast<std::size_t>(step % trackCount)];
        track.notes[static_cast<std::size_t>(step * 37 % notesPerTrack)].velocity =
            1 + step % 64; // never the default 90
        ASSERT_TRUE(session.commitEdit(std::move(edited), session.captureEditContext({}, true), "Edit note"));
    }
    EXPECT_EQ(session.undoStepCount(), 256u);
    EXPECT_EQ(session.droppedSteps(), 0u);

    // Every step restores its own song: the first edit's note is back after 255 undos, the
    // original after all of them.
    for (int step = 0; step < 255; ++step)
        ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.song().tracks[0].notes[0].velocity, 1);
    EXPECT_NE(session.song(), kept);
    ASSERT_TRUE(session.undo());
    EXPECT_FALSE(session.undo());
    EXPECT_EQ(session.song(), kept);
    EXPECT_EQ(session.redoStepCount(), 256u);
}

TEST(SharedListHistory, ASharedBufferCountsOnceInAHistoryAndWithinASong)
{
    const Song original = largeSong();
    const auto single = songFootprint(original);

    // A song holding a duplicate of a track shares its notes: the duplicate costs its track
    // record, not a second copy of the notes.
    Song duplicated = original;
    duplicated.tracks.push_back(duplicated.tracks.front());
    EXPECT_LT(songFootprint(duplicated), single + single / trackCount / 2)
        << "a copy of the notes would add a whole track";

    // Two snapshots differing in one note cost one song plus one track's notes.
    const auto first = makeSongSnapshot(original);
    Song edited = *first;
    edited.tracks[3].notes[5].pitch = 100;
    const auto second = makeSongSnapshot(std::move(edited), first);
    DocumentHistory history;
    history.push(first, nullptr, nullptr, "One");
    history.push(second, nullptr, nullptr, "Two");
    test::DocumentSessionServicesDouble services;
    const auto both = historyFootprint(history, DocumentHistory {}, services);
    EXPECT_GT(both, single + single / trackCount / 2);
    EXPECT_LT(both, single + 2 * (single / trackCount));

    // The measures the second snapshot borrowed from the first are the ones a fresh walk of the
    // same song finds (a pointer without the snapshot's deleter is walked on the spot).
    DocumentHistory remembered;
    remembered.push(second, nullptr, nullptr, "Two");
    DocumentHistory walked;
    walked.push(std::shared_ptr<const Song>(second.get(), [](const Song*) {}), nullptr, nullptr, "Two");
    EXPECT_EQ(historyFootprint(remembered, DocumentHistory {}, services),
              historyFootprint(walked, DocumentHistory {}, services));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
