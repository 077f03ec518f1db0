/*
 * Checks how liveNoteVelocity turns a key's velocity into a MIDI velocity, clamped to 0–127 with
 * NaN as 0.
 */
#include "workspace/core/LiveKeyboard.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(LiveKeyboardTest, KeyVelocityBecomesAMidiVelocity)
{
    EXPECT_EQ(liveNoteVelocity(1.0f), 127);
    // 0.5 × 127 = 63.5 gives 63 and 0.004 × 127 = 0.508 gives 0, both consistent with dropping the
    // fraction.
    EXPECT_EQ(liveNoteVelocity(0.5f), 63);
    EXPECT_EQ(liveNoteVelocity(0.004f), 0) << "plays as a note-off";
    EXPECT_EQ(liveNoteVelocity(1.5f), 127);
    EXPECT_EQ(liveNoteVelocity(-0.2f), 0);
    EXPECT_EQ(liveNoteVelocity(std::numeric_limits<float>::quiet_NaN()), 0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
