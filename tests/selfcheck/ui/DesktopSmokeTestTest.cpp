#include "selfcheck/harness/SelfCheckMode.h"
#include "selfcheck/harness/SelfChecks.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The desktop driver runs every one of its checks in order and ends with its pass line: no check
// is skipped on the way. On a virtual display, since the checks show windows.
class DesktopSmokeDriverTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };
};

TEST_F(DesktopSmokeDriverTest, RunsEveryCheckInOrderToItsPassLine)
{
    SelfCheckTable table;
    table.entries["--smoke-test"] = [](const juce::StringArray&) { runDesktopSmokeTest(); };
    std::ostringstream out;
    std::ostringstream err;
    juce::StringArray tokens;
    tokens.add("--smoke-test");
    EXPECT_EQ(runSelfCheckMode(tokens, out, err, table), 0);
    EXPECT_EQ(err.str(), "");
    // Pass lines with measurements are compared up to their colon.
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(lines, (std::vector<std::string> {
                         "Starting Quillvane desktop smoke test.",
                         "Checking timeline/mixer Record arm controls and accessibility.",
                         "Checking Piano actions and floating dialogs.",
                         "Checking keyboard, copying and monitoring.",
                         "Checking timeline gestures and duplication.",
                         "Checking compact automation and project headings.",
                         "Checking linked recording, retained takes and paired Undo.",
                         "Checking audio delivery options and MP3 presets.",
                         "Steps producer workflow passed",
                         "Checking Home, workspace layout and project operations.",
                         "Quillvane desktop smoke test passed.",
                     }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
