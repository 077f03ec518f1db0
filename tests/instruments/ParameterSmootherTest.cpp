/*
 * Drives ParameterSmoother through update, advance, value and restart, using real JUCE float
 * parameters. A change seen by update starts a linear ramp from the current value to the new
 * target over 12 ms of samples; the value moves only on advance and lands exactly on the target.
 * The first update after construction or restart jumps straight to the targets, and the index
 * passed as update's third argument jumps on every change.
 */
#include "instruments/ParameterSmoother.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Two parameters, 0 to 10: index 1 plays the role of `character`.
struct SmootherFixture : ::testing::Test
{
    std::vector<std::unique_ptr<juce::AudioParameterFloat>> owned;
    std::vector<juce::AudioParameterFloat*> parameters;
    ParameterSmoother smoother;
    static constexpr double rate = 48'000.0;
    // 576 samples is 12 ms at 48 kHz.
    static constexpr int ramp = 576;

    SmootherFixture()
    {
        for (const char* id : { "gain", "character" })
        {
            owned.push_back(std::make_unique<juce::AudioParameterFloat>(
                juce::ParameterID { id, 1 }, id, juce::NormalisableRange<float>(0.0f, 10.0f), 2.0f));
            parameters.push_back(owned.back().get());
        }
    }

    void set(std::size_t index, float plain) { *parameters[index] = plain; }
    // The third argument is the index that jumps instead of ramping; here that is 1, and the
    // standalone test below passes -1 so that no index jumps.
    void update() { smoother.update(parameters, rate, 1); }
};

TEST_F(SmootherFixture, FirstUpdateJumpsThenChangesRampLinearlyAndLandExactly)
{
    set(0, 4.0f);
    update();
    EXPECT_EQ(smoother.value(0), 4.0);

    set(0, 8.0f);
    update();
    // update alone does not move the value; the first advance takes one 1/576 step. After 575
    // advances the value is still short of 8, and the 576th lands exactly on it.
    EXPECT_EQ(smoother.value(0), 4.0);
    for (int sample = 1; sample < ramp; ++sample)
    {
        smoother.advance();
        EXPECT_NEAR(smoother.value(0), 4.0 + 4.0 * sample / ramp, 1e-9) << sample;
        EXPECT_NE(smoother.value(0), 8.0) << sample;
    }
    smoother.advance();
    EXPECT_EQ(smoother.value(0), 8.0);
    smoother.advance();
    EXPECT_EQ(smoother.value(0), 8.0);
}

TEST_F(SmootherFixture, AnUnchangedTargetLeavesTheRampRunningAndANewOneStartsFromTheCurrentValue)
{
    update();
    set(0, 8.0f);
    update();
    for (int sample = 0; sample < 100; ++sample)
        smoother.advance();
    update();
    smoother.advance();
    // The repeated update with an unchanged target does not restart the ramp, so 101 steps from
    // 2.0 toward 8.0 give 2 + 6·101/576, about 3.052.
    EXPECT_NEAR(smoother.value(0), 2.0 + 6.0 * 101 / ramp, 1e-9);

    const double reached = smoother.value(0);
    set(0, 0.0f);
    update();
    smoother.advance();
    // The new ramp starts from the value reached, not from the old start or target, so one step
    // toward 0 removes reached/576.
    EXPECT_NEAR(smoother.value(0), reached - reached / ramp, 1e-9);
}

TEST_F(SmootherFixture, CharacterJumpsAndRestartJumpsEverything)
{
    update();
    set(1, 7.0f);
    set(0, 9.0f);
    update();
    EXPECT_EQ(smoother.value(1), 7.0);
    // Index 0 has only started its ramp and no advance has run, so it still reads its old 2.0.
    EXPECT_EQ(smoother.value(0), 2.0);

    smoother.restart();
    // After restart, the next update behaves like a first update, so index 0 jumps to 9 without a
    // ramp.
    update();
    EXPECT_EQ(smoother.value(0), 9.0);
}

TEST(ParameterSmoother, RampLengthIsTwelveMillisecondsAndAtLeastOneSample)
{
    // The lengths are 12 ms of samples: 529.2 becomes 529 at 44.1 kHz, and 96 at 8 kHz. At 50 Hz
    // the 0.6 sample becomes a one-sample ramp, reaching the target on the first advance.
    for (const auto& [rate, length] :
         std::vector<std::pair<double, int>> { { 44'100.0, 529 }, { 8'000.0, 96 }, { 50.0, 1 } })
    {
        juce::AudioParameterFloat parameter(juce::ParameterID { "p", 1 }, "p",
                                            juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f);
        std::vector<juce::AudioParameterFloat*> list { &parameter };
        ParameterSmoother smoother;
        smoother.update(list, rate, -1);
        parameter = 1.0f;
        smoother.update(list, rate, -1);
        for (int sample = 1; sample < length; ++sample)
            smoother.advance();
        EXPECT_LT(smoother.value(0), 1.0) << rate;
        smoother.advance();
        EXPECT_EQ(smoother.value(0), 1.0) << rate;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
