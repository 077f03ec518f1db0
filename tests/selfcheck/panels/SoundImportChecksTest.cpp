#include "selfcheck/harness/SelfChecks.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class SoundImportChecksTest : public tests::WorkspaceTest
{
protected:
    // What the run left in the temporary folder, one name a line, apart from the process's own
    // media folder (it lives as long as the process; a mode's run folder takes it away).
    [[nodiscard]] std::string leftovers() const
    {
        std::string found;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            if (entry.path().filename().string().rfind("quillvane-media-", 0) != 0)
                found += entry.path().filename().string() + "\n";
        return found;
    }

    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };
};

TEST_F(SoundImportChecksTest, PassesAndTakesItsAudioFixtureAway)
{
    EXPECT_NO_THROW(runSoundImportChecks());
    EXPECT_EQ(leftovers(), "");
}

TEST_F(SoundImportChecksTest, ATemporaryFolderThatIsAFileStopsItBeforeAnyWorkspace)
{
    const auto file = scratch.path() / "not-a-folder";
    std::ofstream(file) << "x";
    const tests::ScopedEnvironmentVariable blocked { "TMPDIR", file.string() };
    try
    {
        runSoundImportChecks();
        FAIL() << "the check ran without its fixture";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Could not create the Sound import audio fixture.");
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
