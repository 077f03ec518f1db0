/*
 * Checks that `framesAtSeconds` converts seconds to a frame count at 48 kHz, clamped to 0 through
 * 192,000. A value within a tiny distance of a whole frame snaps to it whichever way it rounds,
 * and any other value rounds down or up as asked. Negative values and NaN give 0, and values past
 * the ceiling or infinity give the ceiling.
 */
#include "recording/capture/PunchFrames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(PunchFrames, NearlyWholeFramesCountAsWholeAndOthersRound)
{
    const struct
    {
        double frames;
        bool roundUp;
        std::uint64_t expected;
    } cases[] = {
        { 47'999.99999995, false, 48'000 },
        { 48'000.00000005, true, 48'000 },
        { 47'999.9999, false, 47'999 },
        { 47'999.9999, true, 48'000 },
        { 48'000.5, false, 48'000 },
        { 48'000.5, true, 48'001 },
        { -10.0, true, 0 },
        { 500'000.0, false, 192'000 },
    };
    for (const auto& example : cases)
        EXPECT_EQ(framesAtSeconds(example.frames / 48'000.0, 48'000, 192'000, example.roundUp),
                  example.expected)
            << example.frames << (example.roundUp ? " up" : " down");
    EXPECT_EQ(framesAtSeconds(std::numeric_limits<double>::quiet_NaN(), 48'000, 192'000, true), 0u);
    EXPECT_EQ(framesAtSeconds(std::numeric_limits<double>::infinity(), 48'000, 192'000, true), 192'000u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
