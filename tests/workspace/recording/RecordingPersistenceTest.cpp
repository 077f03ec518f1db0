/*
 * Tests the recording persistence of a headless Workspace, with TMPDIR pointed at a scratch folder
 * so that the recovery copy and its Project History folder are written there. After
 * initializeRecordingPersistence, each scheduleRecordingRecovery leaves at most one
 * pendingHistoryContext, for the latest revision. The recovery file is written in the background,
 * so the tests pump the JUCE message loop and then call waitUntilIdle before reading the results.
 * checkpointRecordingHistory turns the pending state into one stamped history entry.
 * closeRecordingPersistence writes the last checkpoint and stops any further service from being
 * made. A free test checks the failure texts and the stamp format.
 */
#include "workspace/recording/RecordingPersistence.h"

#include "project/packages/ProjectPackageReader.h"
#include "workspace/core/Workspace.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// A headless Workspace with its recovery service, whose recording folder (the self-checks'
// per-process folder below the temporary folder) lies in this test's own scratch folder.
class RecordingPersistenceTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    // This is declared after scratch so that the scratch folder exists before its path is placed
    // in TMPDIR.
    tests::ScopedEnvironmentVariable temporaryVariable { "TMPDIR", scratch.path().string() };

    // Commits a renamed copy of the current song as one "Rename" edit, which raises the document
    // revision. Because this is a void helper, a failed ASSERT returns only from the helper.
    static void edit(Workspace& workspace, const std::string& title)
    {
        Song song = workspace.documentSession.song();
        song.title = title;
        ASSERT_TRUE(workspace.documentSession.commitEdit(
            song, workspace.documentSession.captureEditContext({}, false), "Rename"));
    }

    // Pumps the message loop in 10 ms slices until `done` or 20 s have passed.
    static bool pumpUntil(const std::function<bool()>& done)
    {
        // 2,000 slices of 10 ms give the 20 s limit. done() is checked once more after the loop,
        // so a condition met during the last slice still counts.
        for (int slice = 0; slice < 2000 && !done(); ++slice)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return done();
    }

    static std::vector<std::string> historyEntries(const Workspace& workspace)
    {
        std::vector<std::string> names;
        const fs::path folder = workspace.recoveryPath.parent_path() / "Project History";
        std::error_code error;
        // This is the error_code overload, so a folder that does not exist yet gives an empty list
        // instead of throwing. Early polls depend on that.
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (!entry.path().filename().string().starts_with("."))
                names.push_back(entry.path().filename().string());
        return names;
    }

    // One checkpoint may hold the recovery copy and the project under one stamp.
    static std::set<std::string> historyStamps(const Workspace& workspace)
    {
        std::set<std::string> stamps;
        for (const std::string& name : historyEntries(workspace))
            stamps.insert(name.substr(0, 56));
        return stamps;
    }
};

// Matches a stamped name that ends in either "-project" or "-recovery", followed by ".plv" or
// ".plvp".
const std::regex stampedEntry(R"(^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d [0-9a-f-]{36}-(project|recovery)\.plvp?$)");

TEST_F(RecordingPersistenceTest, QuickEditsMakeOneRecoveryOfTheLastStateAndTheStarterNone)
{
    Workspace workspace(true);
    EXPECT_EQ(workspace.persistence, nullptr) << "a headless Workspace makes its service only when asked";
    workspace.initializeRecordingPersistence();
    ASSERT_NE(workspace.persistence, nullptr);
    EXPECT_EQ(workspace.recoveryPath.filename(), "Recovery.plvp");

    workspace.scheduleRecordingRecovery();
    // Scheduling before any edit leaves nothing pending.
    EXPECT_FALSE(workspace.pendingHistoryContext) << "the untouched starter document needs no recovery";

    for (const char* title : { "First", "Second", "Third" })
    {
        edit(workspace, title);
        workspace.scheduleRecordingRecovery();
    }
    // Three edits scheduled one after another still leave a single pending context, and it holds
    // the latest revision.
    ASSERT_TRUE(workspace.pendingHistoryContext);
    EXPECT_EQ(workspace.pendingHistoryContext->revision, workspace.documentSession.revision());

    ASSERT_TRUE(pumpUntil([&] { return fs::exists(workspace.recoveryPath); }));
    // The file can appear before the write has finished; waiting for idle makes sure the title
    // read below is the final one.
    workspace.persistence->waitUntilIdle(false);
    EXPECT_EQ(readProject(workspace.recoveryPath).title, "Third");
    EXPECT_TRUE(workspace.persistenceMessage.empty()) << workspace.persistenceMessage;
}

TEST_F(RecordingPersistenceTest, ASaveTurnsThePendingStateIntoOneStampedHistoryEntry)
{
    Workspace workspace(true);
    workspace.initializeRecordingPersistence();
    edit(workspace, "Unsaved work");
    workspace.scheduleRecordingRecovery();
    ASSERT_TRUE(workspace.pendingHistoryContext);

    workspace.checkpointRecordingHistory(); // what a completed save does
    // The checkpoint uses up the pending state.
    EXPECT_FALSE(workspace.pendingHistoryContext);
    ASSERT_TRUE(pumpUntil([&] { return !historyEntries(workspace).empty(); }));
    workspace.persistence->waitUntilIdle(false);
    for (const std::string& entry : historyEntries(workspace))
        EXPECT_TRUE(std::regex_match(entry, stampedEntry)) << entry;
    EXPECT_EQ(historyStamps(workspace).size(), 1u);

    // With no edit since the last checkpoint, this adds no new stamp.
    workspace.checkpointRecordingHistory(); // a second save without edits
    workspace.persistence->waitUntilIdle(false);
    EXPECT_EQ(historyStamps(workspace).size(), 1u);
}

TEST_F(RecordingPersistenceTest, ClosingWritesTheLastCheckpointOnceAndNeverReopens)
{
    Workspace workspace(true);
    workspace.initializeRecordingPersistence();
    edit(workspace, "Closing with unsaved work");
    workspace.scheduleRecordingRecovery();

    // No message loop is pumped before the count below, so the close itself must have finished
    // writing the final checkpoint.
    workspace.closeRecordingPersistence();
    EXPECT_EQ(workspace.persistence, nullptr);
    EXPECT_TRUE(workspace.persistenceClosed);
    EXPECT_FALSE(workspace.pendingHistoryContext);
    EXPECT_EQ(historyStamps(workspace).size(), 1u) << "the final checkpoint is waited for";

    // A second close has no effect, and initializing again after a close makes no service.
    workspace.closeRecordingPersistence();
    workspace.initializeRecordingPersistence();
    EXPECT_EQ(workspace.persistence, nullptr) << "a closed Workspace never makes a second service";
    edit(workspace, "After closing");
    workspace.scheduleRecordingRecovery();
    EXPECT_FALSE(workspace.pendingHistoryContext);
}

// As traced here, the suffix is added only when a recording result exists, projectPublished or
// recordingPublished is set, and confirmed is false. An empty message falls back to the default
// sentence.
TEST(RecordingPersistenceTexts, AFailureSaysWhenARecordingSaveWasPartlyPublished)
{
    const std::string suffix =
        " Some data was published; inspect the recovery copy before retrying. Rollback has not been assumed.";
    PersistenceService::Result result;
    EXPECT_EQ(persistenceFailureText(result), "The complete recovery copy could not be confirmed.");
    result.message = "Disk full.";
    EXPECT_EQ(persistenceFailureText(result), "Disk full.");
    result.recording.emplace();
    EXPECT_EQ(persistenceFailureText(result), "Disk full.") << "nothing was published";
    result.recording->main.projectPublished = true;
    EXPECT_EQ(persistenceFailureText(result), "Disk full." + suffix);
    result.message.clear();
    result.recording->main.projectPublished = false;
    result.recording->main.recordingPublished = true;
    EXPECT_EQ("Project history: " + persistenceFailureText(result),
              "Project history: The complete recovery copy could not be confirmed." + suffix);
    result.recording->main.confirmed = true;
    EXPECT_EQ(persistenceFailureText(result), "The complete recovery copy could not be confirmed.");

    // The stamp is a date and time followed by a version-4 style id, with nothing after it.
    EXPECT_TRUE(
        std::regex_match(historyCheckpointStamp(),
                         std::regex(R"(^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-)"
                                    R"([89ab][0-9a-f]{3}-[0-9a-f]{12}$)")));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
