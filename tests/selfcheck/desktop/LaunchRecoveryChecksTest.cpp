// The launch recovery check in-process, in a TMPDIR of its own: it passes and removes its fixture
// folder, steps past a stale folder or a planted link at its name without touching either, and
// fails with its sentence when the fixture folder cannot be made.

#include "selfcheck/harness/SelfChecks.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class LaunchRecoveryChecksTest : public ::testing::Test
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };

    static std::string run()
    {
        try
        {
            runLaunchRecoveryChecks();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return {};
    }

    [[nodiscard]] std::size_t entries() const
    {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            ++count;
        return count;
    }
};

TEST_F(LaunchRecoveryChecksTest, PassesAndRemovesItsFixture)
{
    EXPECT_EQ(run(), "");
    EXPECT_EQ(entries(), 0U);
}

// A stale folder from an earlier failed run and a link planted at the next name are both left
// exactly as they were; the check works in the first free name.
TEST_F(LaunchRecoveryChecksTest, SkipsAStaleFolderAndAPlantedLink)
{
    const auto stale = scratch.path() / "Quillvane-launch-recovery";
    std::filesystem::create_directory(stale);
    std::ofstream(stale / "Session.json") << "stale";
    const auto target = scratch.path() / "target";
    std::filesystem::create_directory(target);
    std::ofstream(target / "keep.txt") << "keep";
    std::filesystem::create_directory_symlink(target, scratch.path() / "Quillvane-launch-recovery2");

    EXPECT_EQ(run(), "");
    EXPECT_EQ(entries(), 3U);
    EXPECT_EQ(std::filesystem::directory_iterator(stale)->path().filename(), "Session.json");
    std::ifstream in(stale / "Session.json");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "stale");
    EXPECT_TRUE(std::filesystem::is_symlink(scratch.path() / "Quillvane-launch-recovery2"));
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(target), std::filesystem::directory_iterator()), 1);
}

TEST_F(LaunchRecoveryChecksTest, ATemporaryFolderBelowAFileIsRefused)
{
    const auto file = scratch.path() / "file";
    std::ofstream(file) << "x";
    const tests::ScopedEnvironmentVariable below { "TMPDIR", (file / "tmp").string() };
    EXPECT_EQ(run(), "Could not create the launch recovery fixture.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
