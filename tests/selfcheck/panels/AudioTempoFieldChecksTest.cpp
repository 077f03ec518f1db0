/*
 * Runs the audio panel's tempo-field self-check inside a workspace test fixture and passes only
 * when that check throws nothing.
 */
#include "selfcheck/harness/SelfChecks.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class AudioTempoFieldChecksTest : public tests::WorkspaceTest
{
};

TEST_F(AudioTempoFieldChecksTest, PassesOnTheRealAudioPanel)
{
    EXPECT_NO_THROW(runAudioTempoFieldChecks());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
