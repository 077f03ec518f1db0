/*
 * Runs the full recording workflow check in-process with stdout captured, boils the printed output
 * down to a list of lines, and compares that list with the expected order of progress and pass
 * lines.
 */
#include "selfcheck/harness/SelfChecks.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The whole recording workflow check in-process, in a temporary folder of the test's own: every
// sub-check's progress line in order, the take action and legacy editor pass lines where the
// two-pass run reaches them, the three summary lines, nothing thrown, and the archive fixture's
// root removed.
using RecordingWorkflowSmokeTest = tests::WorkspaceTest;

TEST_F(RecordingWorkflowSmokeTest, EverySubCheckPassesInOrder)
{
    ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
    tests::TemporaryDirectory scratch;
    // Points temporary files at the scratch folder, so any archive root the check makes can only
    // land where the final loop looks for it.
    tests::ScopedEnvironmentVariable temporary { "TMPDIR", scratch.path().string() };
    // Capture starts before the run and is read back even when the run throws; that is why the
    // exception is caught here rather than left to end the test.
    testing::internal::CaptureStdout();
    std::string failure;
    try
    {
        runRecordingWorkflowSmokeTest();
    }
    catch (const std::exception& error)
    {
        failure = error.what();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failure, "");
    const std::string progress = "Recording workflow: ";
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.rfind(progress, 0) == 0 ? line : line.substr(0, line.find(':')));
    EXPECT_EQ(lines, (std::vector<std::string> {
                         progress + "portable archive paths",
                         progress + "mixed inputs, count-in and cancelled publication",
                         progress + "completed count-in graph loss and exact retained MIDI prefix",
                         progress + "clean comp refresh and preserved stale draft",
                         progress + "failed recovery save, retry and restored MIDI routing",
                         progress + "empty failed take and restored MIDI routing",
                         progress + "single punch",
                         progress + "two linked loop passes with punch",
                         "Windows take action checks passed",
                         "Windows legacy take editor checks passed",
                         progress + "three full audio loop passes and comp selection",
                         "Windows recording coordinator passed",
                         "Windows punch/loop and comp workflow passed",
                         "Windows recovery and comp regressions passed",
                     }));
    // rfind with position 0 returns 0 only when the name starts with the prefix, so each entry
    // must not start with it.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_NE(entry.path().filename().string().rfind("quillvane-recording-archive-", 0), 0U)
            << "the archive root is removed: " << entry.path();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
