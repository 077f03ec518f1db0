#include "recording/RecordingProjectLoad.h"
#include "recording/RecordingProjectSave.h"

#include "RecordingSessionFixture.h"
#include "RecordingStorageFixture.h"
#include "support/SelfChild.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

constexpr const char* childVariable = "QUILLVANE_PROJECT_SAVE_CHILD";

// The two (song, state, folders) triples that saves alternate between. They differ in every
// part, so a pair mixed from both can never pass for either.
struct SaveTriples
{
    testing::RecordingSessionParts parts;
    std::shared_ptr<const Song> songs[2];
    RecordingState states[2];
    std::shared_ptr<const TrackFolderState> folders[2];

    explicit SaveTriples(const fs::path& work)
        : parts(work)
    {
        Song extended = testing::recordingBaseSong();
        extended.tracks.push_back(testing::plainTrack("track-x", 0));
        songs[0] = std::make_shared<const Song>(testing::recordingBaseSong());
        songs[1] = std::make_shared<const Song>(std::move(extended));
        for (int n = 0; n < 2; ++n)
        {
            states[n] = parts.state;
            states[n].lanes[0].name = "Lane of triple " + std::to_string(n);
            folders[n] = std::make_shared<const TrackFolderState>(testing::groupedFolders(*songs[n], n == 1));
        }
    }

    // Which triple a loaded song is, by its extra track.
    [[nodiscard]] int tripleOf(const Song& song) const
    {
        return song.tracks.size() == songs[1]->tracks.size();
    }

    [[nodiscard]] RecordingSavePlan plan(int n, RecordingProjectTarget target) const
    {
        RecordingSavePlan made;
        made.song = songs[n];
        made.session = parts.session(states[n]);
        made.main = std::move(target);
        made.folders = folders[n];
        return made;
    }

    // The loaded generation with what each save assigns anew put back to the triple's values.
    [[nodiscard]] RecordingState comparable(RecordingState loaded, int n) const
    {
        loaded.generationId = states[n].generationId;
        loaded.serial = states[n].serial;
        loaded.baseSha256 = states[n].baseSha256;
        return loaded;
    }
};

// The child's work: save the other triple over the package, again and again, until the parent
// kills it. It exits only on a failure.
[[noreturn]] void saveUntilKilled(const fs::path& project)
{
    try
    {
        const testing::ScopedProjectCheckRules rules;
        const auto pid = static_cast<std::uint64_t>(::getpid());
        const fs::path own = project.parent_path() / ("child-" + std::to_string(pid));
        fs::create_directory(own);
        const SaveTriples triples(own);
        for (std::uint64_t round = 0;; ++round)
        {
            tests::reportProgress("load");
            const RecordingProjectLoadResult loaded = loadRecordingProject(project, own, {});
            if (loaded.recordingStatus != 1 || loaded.session == nullptr)
                throw std::runtime_error("the package does not open with its takes: " + loaded.message);
            const int next = 1 - triples.tripleOf(*loaded.song);
            tests::reportProgress("save");
            const RecordingSaveResult saved = saveRecordingProject(
                triples.plan(next, testing::targetAfterLoad(project, loaded, pid * 1'000'000 + round)), {});
            if (saved.status != 0)
                throw std::runtime_error("save failed: " + saved.message);
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "project save child failed: %s\n", error.what());
    }
    std::_Exit(3);
}

// Turns this test program into the child when it is started as one.
[[maybe_unused]] ::testing::Environment* const childRole =
    tests::runAsChildWhenSet(childVariable, [](const char* value) { saveUntilKilled(value); });

class RecordingProjectSaveKillTest : public testing::RecordingStorageTest
{
protected:
    const testing::ScopedProjectCheckRules rules;
};

TEST_F(RecordingProjectSaveKillTest, AKilledSaveAlwaysLeavesOneWholeTripleThatOpens)
{
    fs::create_directory(root / "work");
    fs::create_directory(root / "workspace");
    fs::create_directory(root / "projects");
    const SaveTriples triples(root / "work");
    const fs::path project = root / "projects" / "Song.plvp";
    const RecordingSaveResult first =
        saveRecordingProject(triples.plan(0, testing::newTarget(project, 50)), {});
    ASSERT_EQ(first.status, 0) << first.message;

    tests::SelfChildProgram children(
        childVariable, project.string(),
        "RecordingProjectSaveKillTest.AKilledSaveAlwaysLeavesOneWholeTripleThatOpens");

    // Each kill lands at a random point of a step the child reported, in its first or second
    // round. The kills go on until both steps were cut often enough and the kills left many
    // generations (so they landed while saves were under way, not only before the first one):
    // at most 1,000 kills, whatever the machine's load.
    std::mt19937 random(62);
    tests::StepDurations durations;
    tests::KillTally tally({ "load", "save" });
    std::set<std::string> generationsSeen;
    int kills = 0;
    for (; kills < 1000 && (!tally.everyStepAtLeast(40) || generationsSeen.size() <= 10); ++kills)
    {
        tests::ChildProgress progress;
        ASSERT_TRUE(progress.valid());
        const pid_t child = children.start(progress);
        ASSERT_GE(child, 0);
        const tests::KilledChild killed = progress.killAt(child, tally.choose(random), durations);
        ASSERT_TRUE(killed.killed) << killed.problem << " at kill " << kills;
        tally.add(killed.step);

        const RecordingProjectLoadResult loaded = loadRecordingProject(project, root / "workspace", {});
        ASSERT_EQ(loaded.recordingStatus, 1) << "after kill " << kills << ": " << loaded.message;
        const int n = triples.tripleOf(*loaded.song);
        EXPECT_EQ(*loaded.song, *triples.songs[n]) << "after kill " << kills;
        ASSERT_NE(loaded.session, nullptr);
        EXPECT_EQ(triples.comparable(*loaded.session->state, n), triples.states[n]) << "after kill " << kills;
        EXPECT_EQ(loaded.session->resources->audioOriginals.size(), triples.states[n].audioSources.size());
        ASSERT_EQ(loaded.folders.status, WorkspaceFoldersLoad::applied) << "after kill " << kills;
        EXPECT_EQ(*loaded.folders.folders, *triples.folders[n]) << "after kill " << kills;
        generationsSeen.insert(loaded.session->state->generationId);
    }
    // Not asserted, but shown for whoever reads the log.
    std::printf("%d kills, landed in: %s\n", kills, tally.summary().c_str());
    EXPECT_TRUE(tally.everyStepAtLeast(40)) << tally.summary();
    EXPECT_GT(generationsSeen.size(), 10u) << "after " << kills << " kills";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
