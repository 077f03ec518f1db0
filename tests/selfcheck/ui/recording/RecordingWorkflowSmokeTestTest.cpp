#include "selfcheck/harness/SelfChecks.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The archive paths pass in a temporary folder of the test's own, which is left empty; the
// check then builds its main Workspace and stops at the first part that is still missing,
// naming it.
using RecordingWorkflowSmokeTest = tests::WorkspaceTest;

TEST_F(RecordingWorkflowSmokeTest, TheArchivePathsPassAndTheMissingPartIsNamed)
{
    ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable temporary { "TMPDIR", scratch.path().string() };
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
    EXPECT_EQ(printed, "Recording workflow: portable archive paths\n"
                       "Recording workflow: mixed inputs, count-in and cancelled publication\n");
    EXPECT_EQ(failure, "The recording workflow self-check is not built yet.");
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "the archive root is removed";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
