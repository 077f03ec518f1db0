#include "audio/preview/LoopPreviewInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(LoopPreviewInput, FoldsEveryPositionIntoTheLoopAndWrapsTheLastFrameOntoTheFirst)
{
    // Stereo, 8 frames: left = frame index + 1, right = -(frame index + 1).
    std::vector<float> stereo;
    for (int i = 0; i < 8; ++i)
    {
        stereo.push_back(static_cast<float>(i + 1));
        stereo.push_back(-static_cast<float>(i + 1));
    }
    struct Case
    {
        double position;
        int channel;
        float expected;
    };
    const Case cases[] = {
        { 0.0, 0, 1.0f },
        { 3.0, 1, -4.0f },
        { 2.25, 0, 3.25f },
        { 8.0 * 1000.0 + 5.0, 0, 6.0f }, // many loop lengths later
        { 8.0 * 1e9 + 2.0, 1, -3.0f },   // hours later
        { -3.0 * 8.0 + 1.0, 0, 2.0f },   // before the first pass
        { 7.5, 0, 4.5f },                // the last frame interpolates towards the first
        { -0.5, 1, -4.5f },              // the same place reached from below
        { -1e-300, 0, 1.0f },            // rounds up to the frame count: frame 0, no fraction
        { std::nan(""), 0, 1.0f },       // not a position: frame 0
        { std::numeric_limits<double>::infinity(), 1, -1.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(loopPreviewSample(stereo.data(), 2, 8, 48'000.0, 48'000.0, c.channel, c.position),
                        c.expected)
            << "position " << c.position << " channel " << c.channel;
}

TEST(LoopPreviewInput, ResamplesToTheOutputRateAndFeedsAMonoLoopToBothChannels)
{
    const std::vector<float> mono { 0.0f, 1.0f, 2.0f, 3.0f };
    // Output at twice the source rate: output position 3 is source frame 1.5.
    EXPECT_FLOAT_EQ(loopPreviewSample(mono.data(), 1, 4, 24'000.0, 48'000.0, 0, 3.0), 1.5f);
    EXPECT_FLOAT_EQ(loopPreviewSample(mono.data(), 1, 4, 24'000.0, 48'000.0, 1, 3.0), 1.5f);
    // Source frame 3.5 interpolates back towards frame 0.
    EXPECT_FLOAT_EQ(loopPreviewSample(mono.data(), 1, 4, 24'000.0, 48'000.0, 1, 7.0), 1.5f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
