/*
 * Tests DocumentHistory, which keeps song snapshots, recording states, folder states and labels in
 * parallel columns that must stay the same length. The tests check that fromColumns refuses
 * mismatched columns and that a 257th push drops the oldest step from every column. They also
 * check that historyFootprint counts an object shared by several steps, or by both histories, only
 * once. The last tests fix the order in which enforceMemoryBudget drops steps from the other
 * history and from the receiving one.
 */
#include "document/session/DocumentHistory.h"

#include "document/session/SongFootprint.h"
#include "document/support/DocumentSessionServicesDouble.h"
#include "document/support/RecordingFixtures.h"
#include "document/support/SessionTestSongs.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// A song whose title reserves the given bytes without touching them, held outside any snapshot
// so the history measures it on the spot.
std::shared_ptr<const Song> songOfSize(std::uint64_t bytes)
{
    auto song = std::make_shared<Song>();
    // reserve raises capacity without writing characters, so the song's measured size grows by
    // about `bytes` while its title stays empty.
    song->title.reserve(bytes);
    return song;
}

// The footprint bounds below are written in these 2^20-byte units.
constexpr std::uint64_t mebibyte = 1'048'576;

class DocumentHistoryTest : public ::testing::Test
{
protected:
    test::DocumentSessionServicesDouble services;

    static void pushSong(DocumentHistory& history, std::shared_ptr<const Song> song,
                         std::string label = "Step")
    {
        // The step carries no recording or folder state, so only the song and the label add to its
        // footprint.
        history.push(std::move(song), nullptr, nullptr, std::move(label));
    }
};

TEST_F(DocumentHistoryTest, ColumnsOfDifferentLengthsAreRefused)
{
    // The second column is empty while the other three hold one entry, so fromColumns must throw
    // before it returns.
    try
    {
        (void)DocumentHistory::fromColumns({ nullptr }, {}, { nullptr }, { nullptr });
        ADD_FAILURE() << "inconsistent columns accepted";
    }
    catch (const std::logic_error& error)
    {
        EXPECT_STREQ(error.what(), "Document history snapshots are inconsistent.");
    }
}

TEST_F(DocumentHistoryTest, The257thPushDropsTheOldestStep)
{
    DocumentHistory history;
    // One shared song with no reserved capacity keeps the footprint tiny, so only the step limit
    // can drop steps here.
    const auto song = songOfSize(0);
    for (int step = 1; step <= 257; ++step)
        pushSong(history, song, "Step " + std::to_string(step));
    // 257 pushes against a limit of 256 leave 256 steps, and "Step 1" is the step that goes.
    EXPECT_EQ(history.size(), 256u);
    EXPECT_EQ(history.labels.front(), "Step 2");
    EXPECT_EQ(history.labels.back(), "Step 257");
    // The recording and folder columns are trimmed together with the labels, so the columns stay
    // aligned.
    EXPECT_EQ(history.recordings.size(), 256u);
    EXPECT_EQ(history.folders.size(), 256u);
}

TEST_F(DocumentHistoryTest, SharedObjectsCountOnce)
{
    const auto big = songOfSize(10 * mebibyte);
    DocumentHistory once;
    pushSong(once, big);
    // The copy shares `big` with `once`, and the next push adds a second step that points at the
    // same object.
    DocumentHistory twice = once;
    pushSong(twice, big);
    DocumentHistory copies;
    pushSong(copies, big);
    // A second, separate 10 MiB song, so `copies` holds two distinct objects of about 20 MiB in
    // total.
    pushSong(copies, songOfSize(10 * mebibyte));

    const DocumentHistory none;
    const auto single = historyFootprint(once, none, services);
    EXPECT_GE(single, 10 * mebibyte);
    // The 4096-byte slack allows for per-step overhead but is far below another 10 MiB.
    EXPECT_LT(historyFootprint(twice, none, services), single + 4096)
        << "a second step of the same song is cheap";
    EXPECT_GE(historyFootprint(copies, none, services), 20 * mebibyte);
    EXPECT_LT(historyFootprint(twice, once, services), single + 8192) << "also across the two directions";
}

TEST_F(DocumentHistoryTest, SnapshotsRememberTheirFootprint)
{
    Song song;
    song.title.reserve(5 * mebibyte);
    // The size is measured before the move, because makeSongSnapshot takes ownership of the song.
    const auto expected = songFootprint(song);
    const auto snapshot = makeSongSnapshot(std::move(song));
    DocumentHistory history;
    pushSong(history, snapshot);
    const auto total = historyFootprint(history, DocumentHistory {}, services);
    EXPECT_GE(total, expected);
    EXPECT_LT(total, expected + 4096);
}

TEST_F(DocumentHistoryTest, RecordingsFoldersAndCapsulesAreCounted)
{
    DocumentHistory history;
    pushSong(history, songOfSize(0));
    const auto without = historyFootprint(history, DocumentHistory {}, services);

    auto recordings = std::make_shared<RecordingSessionState>(*test::recordingsForTracks(1));
    auto resources = std::make_shared<RecordingSessionResources>(*recordings->resources);
    auto capsule = std::make_shared<RecordingMidiCapsule>();
    capsule->footprint = 3 * mebibyte;
    capsule->song = songOfSize(2 * mebibyte);
    resources->midiCapsuleOwners["midi"] = capsule;
    resources->midiCapsuleOwners["midi-again"] = capsule;
    recordings->resources = resources;
    RetainedRecording detached;
    detached.capturedSong = songOfSize(4 * mebibyte);
    detached.explanation.assign(mebibyte, 'x');
    recordings->detached.push_back(detached);
    history.recordings.back() = recordings;

    auto folders = std::make_shared<TrackFolderState>();
    folders->folders.push_back({ "id", std::string(mebibyte, 'n'), {} });
    history.folders.back() = folders;

    const auto with = historyFootprint(history, DocumentHistory {}, services);
    // The additions are 3 MiB of capsule, 2 MiB of capsule song, 4 MiB of captured song, 1 MiB of
    // explanation and 1 MiB of folder name, which makes 11 MiB. Counting the capsule under both
    // owner keys would reach 16 MiB.
    EXPECT_GE(with - without, 11 * mebibyte);
    EXPECT_LT(with - without, 12 * mebibyte) << "the one capsule owner counts once";
}

TEST_F(DocumentHistoryTest, BudgetDropsTheOtherSideFirstAndKeepsTheNewestStep)
{
    const auto step = 100 * mebibyte;
    DocumentHistory receiving;
    pushSong(receiving, songOfSize(step), "R1");
    DocumentHistory other;
    pushSong(other, songOfSize(step), "O1");
    pushSong(other, songOfSize(step), "O2");
    pushSong(other, songOfSize(step), "O3");

    // The two sides hold four 100 MiB steps. O1 and O2, the other side's oldest steps, are
    // dropped, and dropping stops once O3 and R1 fit.
    EXPECT_EQ(receiving.enforceMemoryBudget(other, services), 2u);
    EXPECT_EQ(other.labels, (std::vector<std::string> { "O3" }));
    EXPECT_EQ(receiving.labels, (std::vector<std::string> { "R1" }));

    // Then the receiving side's older steps, then the other side's last step; never the
    // receiving side's newest step.
    pushSong(receiving, songOfSize(DocumentHistory::memoryBudget), "R2");
    // R1 goes first, then O3. R2 stays although it alone fills the whole budget.
    EXPECT_EQ(receiving.enforceMemoryBudget(other, services), 2u);
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(receiving.labels, (std::vector<std::string> { "R2" }));
    // Nothing remains that may be dropped, so a further call drops no step.
    EXPECT_EQ(receiving.enforceMemoryBudget(other, services), 0u);
}

TEST_F(DocumentHistoryTest, SaturatedEstimateStillCountsAsOverBudget)
{
    auto capsule = std::make_shared<RecordingMidiCapsule>();
    capsule->footprint = std::numeric_limits<std::uint64_t>::max();
    auto resources = std::make_shared<RecordingSessionResources>();
    resources->midiCapsuleOwners["midi"] = capsule;
    auto recordings = std::make_shared<RecordingSessionState>();
    recordings->resources = resources;

    DocumentHistory receiving;
    receiving.push(songOfSize(0), recordings, nullptr, "Huge");
    receiving.push(songOfSize(0), nullptr, nullptr, "Newest");
    DocumentHistory other;
    // A capsule at the maximum value makes the sum saturate at that maximum instead of wrapping
    // around to a small number.
    EXPECT_EQ(historyFootprint(receiving, other, services), std::numeric_limits<std::uint64_t>::max());
    // Only "Huge" can go, because the receiving side's newest step is always kept.
    EXPECT_EQ(receiving.enforceMemoryBudget(other, services), 1u);
    EXPECT_EQ(receiving.labels, (std::vector<std::string> { "Newest" }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
