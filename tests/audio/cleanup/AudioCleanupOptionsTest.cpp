/*
 * Tests validateCleanupOptions and validateCleanupSource, which throw a refusal message for the
 * first setting or source property out of range. Options start from the default object with every
 * stage off, showing ranges are enforced even for disabled stages, with boundary values tried on
 * both sides. Source cases are ordered so each later message only appears once earlier properties
 * pass, which pins the order of the checks.
 */
#include "audio/cleanup/AudioCleanupOptions.h"

#include "audio/cleanup/CleanupTestSignals.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(AudioCleanupOptions, EveryRangeIsCheckedInOrderWhateverTheStageFlags)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        std::function<void(AudioCleanupOptions&)> change;
        const char* result;
    };
    // Boundaries: click threshold 20 and 16 harmonics pass while 2, 0 and 17 fail; NaN and
    // infinity fail with the same message as plain out-of-range values.
    const Case cases[] = {
        { [](auto&) {}, "accepted" },
        { [](auto& o) { o.clickThreshold = 2.0; }, "Click threshold must be 3\u201320." },
        { [](auto& o) { o.clickThreshold = 20.0; }, "accepted" },
        { [](auto& o) { o.harmonics = 0; }, "Choose 1\u201316 hum harmonics." },
        { [](auto& o) { o.harmonics = 17; }, "Choose 1\u201316 hum harmonics." },
        { [](auto& o) { o.harmonics = 16; }, "accepted" },
        { [](auto& o) { o.mainsHz = 55; }, "Choose 50 Hz or 60 Hz mains hum." },
        { [](auto& o) { o.mainsHz = 50; }, "accepted" },
        { [](auto& o) { o.notchWidthHz = 0.2; }, "Hum notch width must be 0.25\u201310 Hz." },
        { [](auto& o) { o.humReductionDb = nan; }, "Hum reduction must be 0\u201360 dB." },
        { [](auto& o) { o.humReductionDb = 0.0; }, "accepted" },
        { [](auto& o) { o.maxClickWidthMs = 2.5; }, "Maximum click width must be 0.02\u20132 milliseconds." },
        { [](auto& o) { o.noiseReductionDb = 31.0; }, "Noise reduction must be 0\u201330 dB." },
        { [](auto& o) { o.noiseSensitivity = 0.4; }, "Noise sensitivity must be 0.5\u20133." },
        { [](auto& o) { o.noiseSensitivity = std::numeric_limits<double>::infinity(); },
          "Noise sensitivity must be 0.5\u20133." },
        // The first failure in control order wins.
        { [](auto& o)
          {
              // Three settings fail at once, yet only the mains message appears, so mains is
              // checked before click threshold and noise sensitivity.
              o.noiseSensitivity = 0.0;
              o.clickThreshold = 0.0;
              o.mainsHz = 0;
          },
          "Choose 50 Hz or 60 Hz mains hum." },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        AudioCleanupOptions options; // every stage off
        cases[i].change(options);
        EXPECT_EQ(refusal([&] { validateCleanupOptions(options); }), cases[i].result) << "case " << i;
    }
}

TEST(AudioCleanupOptions, SourcesAreRefusedInTableOrder)
{
    const auto stereo = floatAsset("s", 1'000, 2);
    auto mono8k = floatAsset("m", 1'000, 1, 8'000);
    auto surround = floatAsset("x", 1'000, 1);
    // Channels are forced to 3 after construction, a layout cleanup refuses.
    surround->channels = 3;
    // 7,999 Hz is one below the lowest accepted rate; mono8k sits exactly on 8,000 and passes.
    auto slow = floatAsset("slow", 1'000, 1, 7'999);
    struct Case
    {
        AudioCleanupSource source;
        const char* result;
    };
    // For a 1,000-frame asset, start 999 with one frame is the last range accepted, while start
    // 1,000 or start 999 with two frames runs past the end and a zero count is refused; surround
    // and slow also carry empty ranges, showing channels and rate are checked before the range.
    const Case cases[] = {
        { { nullptr, 5, 0 }, "Choose an existing audio source for cleanup." },
        { { surround, 0, 0 }, "Cleanup requires mono or stereo audio." },
        { { slow, 0, 0 }, "Cleanup supports sample rates from 8,000 to 192,000 Hz." },
        { { stereo, 0, 0 }, "Choose a nonempty cleanup range inside its source." },
        { { stereo, 1'000, 1 }, "Choose a nonempty cleanup range inside its source." },
        { { stereo, 999, 2 }, "Choose a nonempty cleanup range inside its source." },
        { { stereo, 999, 1 }, "accepted" },
        { { stereo, 0, 1'000 }, "accepted" },
        { { mono8k, 1, 999 }, "accepted" },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(refusal([&] { validateCleanupSource(cases[i].source); }), cases[i].result) << "case " << i;
}

TEST(AudioCleanupOptions, SpansLongerThanTheSourceLimitAreRefused)
{
    // 7,210 seconds at 8 kHz as 16-bit samples: the longest span a cleanup accepts.
    auto asset = pcm16Asset("long", 8'000ull * 7'211, 1, 8'000);
    // 8,000 × 7,210 = 57,680,000 frames are accepted; one frame more is refused.
    EXPECT_EQ(refusal([&] { validateCleanupSource({ asset, 0, 8'000ull * 7'210 }); }), "accepted");
    EXPECT_EQ(refusal(
                  [&] {
                      validateCleanupSource({ asset, 0, 8'000ull * 7'210 + 1 });
                  }),
              "Cleanup audio exceeds the supported source duration.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
