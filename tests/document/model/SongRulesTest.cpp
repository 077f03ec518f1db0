/*
 * Checks the process-wide song rules: songRules() throws logic_error while none are installed, and
 * validateProjectSerialization goes to whichever check is installed.
 */
#include "document/model/SongRules.h"
#include "document/model/Song.h"
#include "document/support/ProjectSerializationDouble.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(SongRules, NothingIsAcceptedWhileNoRulesAreInstalled)
{
    auto previous = installSongRules(nullptr);
    EXPECT_THROW((void)songRules(), std::logic_error);
    // The previous rules are put back so later code still finds them.
    installSongRules(previous);

    tests::ProjectSerializationDouble refusing("Project must contain 1–64 tracks.");
    try
    {
        songRules()->validateProjectSerialization(Song {});
        FAIL() << "the installed check was not used";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "Project must contain 1–64 tracks.");
    }
    EXPECT_EQ(refusing.calls(), 1u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
