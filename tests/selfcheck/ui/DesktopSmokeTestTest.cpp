#include "selfcheck/harness/SelfCheckMode.h"
#include "selfcheck/harness/SelfChecks.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Until every focused check is built the desktop driver stops at the first one that is not, having
// run every check before it: no check of the driver is skipped on the way to its pass line. On a
// virtual display, since the checks before it show windows.
class DesktopSmokeDriverTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };
};

TEST_F(DesktopSmokeDriverTest, StopsAtItsFirstCheckNotBuilt)
{
    SelfCheckTable table;
    table.entries["--smoke-test"] = [](const juce::StringArray&) { runDesktopSmokeTest(); };
    std::ostringstream out;
    std::ostringstream err;
    juce::StringArray tokens;
    tokens.add("--smoke-test");
    EXPECT_EQ(runSelfCheckMode(tokens, out, err, table), 1);
    EXPECT_EQ(out.str(), "Starting Quillvane desktop smoke test.\n"
                         "Checking timeline/mixer Record arm controls and accessibility.\n"
                         "Checking Piano actions and floating dialogs.\n"
                         "Checking keyboard, copying and monitoring.\n"
                         "Checking timeline gestures and duplication.\n"
                         "Checking compact automation and project headings.\n"
                         "Checking linked recording, retained takes and paired Undo.\n");
    EXPECT_EQ(err.str(), "The recording workflow self-check is not built yet.\n");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
