/*
 * Checks how one bounce stem of a MIDI track is rendered and then checked.
 * renderMidiBounceStemWithControl keeps stems of up to 1,048,576 frames in memory and renders
 * longer ones into a disk asset. Both paths go through the offline engine, which this suite
 * replaces with a double that counts calls and injects faults. checkBounceAudio refuses bad rates,
 * bad lengths and nonfinite samples. verifyRenderedStem compares a finished result against the
 * plan's selection, rate and length. SetUp clears the double before each test, so its counters and
 * faults never carry over.
 */
#include "delivery/audio/BounceStemRender.h"

#include "delivery/audio/AudioDeliveryFixtures.h"
#include "delivery/audio/OfflineRenderDouble.h"
#include "delivery/audio/OfflineStemRenderer.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;
using tests::offlineRenderDouble;

class BounceStemRenderTest : public ::testing::Test
{
protected:
    void SetUp() override { offlineRenderDouble() = {}; }

    // One stem of the "midi" track, `frames` long at 48 kHz, in a 16-bar (32-second) song.
    static MidiBouncePlan plan(std::uint64_t frames)
    {
        return tests::shortPlan(tests::bounceTestSong(16), { "midi" }, frames);
    }

    tests::SongRulesScope rules;
};

TEST_F(BounceStemRenderTest, ShortStemsRenderIntoMemoryAndLongOnesToDisk)
{
    // Exactly 2^20 frames is the largest stem kept in memory. It takes one range render that fills
    // left and right, and no asset is made.
    const auto inMemory = renderMidiBounceStemWithControl(plan(1'048'576), 0, {});
    EXPECT_EQ(offlineRenderDouble().rangeRenders, 1);
    EXPECT_EQ(offlineRenderDouble().assetRenders, 0);
    EXPECT_FALSE(inMemory.asset);
    EXPECT_EQ(inMemory.audio.left.size(), 1'048'576U);
    EXPECT_EQ(inMemory.audio.sampleRate, 48000.0);
    EXPECT_EQ(inMemory.name, "Stem midi");
    EXPECT_EQ(inMemory.trackIds, std::vector<std::string> { "midi" });

    // Reset so that the second render's counters start from zero.
    offlineRenderDouble() = {};
    // One frame over the limit is rendered into an asset, and the in-memory channels stay empty.
    const auto onDisk = renderMidiBounceStemWithControl(plan(1'048'577), 0, {});
    EXPECT_EQ(offlineRenderDouble().assetRenders, 1);
    ASSERT_TRUE(onDisk.asset);
    EXPECT_TRUE(onDisk.audio.left.empty());
    EXPECT_EQ(onDisk.asset->frameCount(), 1'048'577U);
    // Verification also accepts a result whose audio exists only in the asset.
    EXPECT_NO_THROW(verifyRenderedStem(plan(1'048'577), 0, onDisk));
}

TEST_F(BounceStemRenderTest, TheEnginesOwnRenderDeliversThePlannedStemInMemoryAndOnDisk)
{
    // The suite renders through its double; this test puts the engine back for its own renders.
    const juce::ScopedJuceInitialiser_GUI gui;
    // The suite's scripted renderer is saved, and the global is emptied so these renders reach the
    // engine. Restore's destructor puts the saved renderer back even when an ASSERT ends the test
    // early, so later tests keep the double.
    const OfflineStemRenderer scripted = offlineStemRenderer();
    offlineStemRenderer() = {};
    struct Restore
    {
        OfflineStemRenderer kept;
        ~Restore() { offlineStemRenderer() = kept; }
    } restore { scripted };

    const auto inMemory = renderMidiBounceStemWithControl(plan(48'000), 0, {});
    EXPECT_EQ(inMemory.audio.left.size(), 48'000U);
    EXPECT_EQ(inMemory.audio.sampleRate, 48000.0);
    EXPECT_NO_THROW(verifyRenderedStem(plan(48'000), 0, inMemory));

    const auto onDisk = renderMidiBounceStemWithControl(plan(1'048'577), 0, {});
    ASSERT_TRUE(onDisk.asset);
    EXPECT_EQ(onDisk.asset->frameCount(), 1'048'577U);
    EXPECT_NO_THROW(verifyRenderedStem(plan(1'048'577), 0, onDisk));
    // Zero calls on the double show that both renders went through the engine itself.
    EXPECT_EQ(offlineRenderDouble().rangeRenders + offlineRenderDouble().assetRenders, 0);
}

TEST_F(BounceStemRenderTest, PassesThePlansRangeAndExactEndToTheEngine)
{
    auto exact = plan(4800);
    exact.exactSeconds = true;
    // At 48 kHz the 0.5-second tail adds 24,000 frames to the 4,800 planned, so the engine is
    // asked for 28,800. exactSeconds reaches the engine as its rounded-end flag.
    exact.tailSeconds = 0.5;
    tests::computeBounceFrames(exact);
    const auto result = renderMidiBounceStemWithControl(exact, 0, {});
    EXPECT_EQ(offlineRenderDouble().lastTotalFrames, 4800U + 24000U);
    EXPECT_TRUE(offlineRenderDouble().lastRoundedEnd);
    EXPECT_EQ(result.audio.left.size(), exact.totalFrames);
}

TEST_F(BounceStemRenderTest, RefusesWhatTheEngineGotWrongAndPassesCancellationOn)
{
    // A nonzero frameError makes the length the double returns disagree with the plan.
    offlineRenderDouble().frameError = -1;
    EXPECT_EQ(failure([] { (void)renderMidiBounceStemWithControl(plan(1000), 0, {}); }),
              "The offline renderer returned a mismatched stem length.");
    offlineRenderDouble() = {};
    // A NaN in the right channel at frame 700 of 1,000 is caught by the finite-sample check, not
    // just one at the start.
    offlineRenderDouble().nanRightAtFrame = 700;
    EXPECT_EQ(failure([] { (void)renderMidiBounceStemWithControl(plan(1000), 0, {}); }),
              "Bounce audio contains a nonfinite sample.");

    offlineRenderDouble() = {};
    AudioRenderControl cancelled;
    // A cancel query that always answers yes ends the render with the render's own text, which
    // differs from the file writer's "Audio export cancelled.".
    cancelled.cancel = [] { return true; };
    EXPECT_EQ(failure([&] { (void)renderMidiBounceStemWithControl(plan(1000), 0, cancelled); }),
              "Audio render cancelled.");
}

TEST(BounceAudioCheck, RefusesBadRatesLengthsAndSamples)
{
    // Builds stereo audio with separate channel lengths, left filled with 0.5 and right with -0.5,
    // so each case changes one property only.
    const auto audio = [](double rate, std::size_t left, std::size_t right)
    {
        RenderedAudio result;
        result.sampleRate = rate;
        result.left.assign(left, 0.5f);
        result.right.assign(right, -0.5f);
        return result;
    };
    const std::string rateText = "Bounce sample rate must be an integer from 8,000 to 192,000 Hz.";
    const std::string lengthText = "Bounce stereo buffers must have matching, bounded, nonempty lengths.";
    // failure yields "accepted" when the call returns normally.
    EXPECT_EQ(failure([&] { checkBounceAudio(audio(48000.0, 4, 4)); }), "accepted");
    // 7,999 Hz is one below the range, 44,100.5 Hz is not a whole number, and a NaN rate is
    // refused as well.
    EXPECT_EQ(failure([&] { checkBounceAudio(audio(7999.0, 4, 4)); }), rateText);
    EXPECT_EQ(failure([&] { checkBounceAudio(audio(44100.5, 4, 4)); }), rateText);
    EXPECT_EQ(failure([&] { checkBounceAudio(audio(std::nan(""), 4, 4)); }), rateText);
    // Empty channels and a 4-against-3 mismatch share the same length text.
    EXPECT_EQ(failure([&] { checkBounceAudio(audio(48000.0, 0, 0)); }), lengthText);
    EXPECT_EQ(failure([&] { checkBounceAudio(audio(48000.0, 4, 3)); }), lengthText);

    auto infinite = audio(48000.0, 4, 4);
    // A single infinite sample in the last left frame is enough to refuse the whole buffer.
    infinite.left[3] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(failure([&] { checkBounceAudio(infinite); }), "Bounce audio contains a nonfinite sample.");
}

// The first five changes alter what was selected and expect the selection text. The last three
// alter the rate or a channel's length and expect the length text.
TEST_F(BounceStemRenderTest, VerificationRefusesAnotherStemRangeRateOrLength)
{
    const MidiBouncePlan planned = plan(1000);
    const std::string selectionText = "The rendered bounce does not match this selection.";
    const std::string lengthText = "The rendered bounce has a different sample rate or length.";
    const struct
    {
        const char* what;
        std::function<void(MidiBounceResult&)> change;
        std::string expected;
    } cases[] = {
        { "as planned", [](MidiBounceResult&) {}, "accepted" },
        { "renamed", [](MidiBounceResult& r) { r.name = "Renamed"; }, selectionText },
        { "other track", [](MidiBounceResult& r) { r.trackIds = { "audio" }; }, selectionText },
        { "a node too", [](MidiBounceResult& r) { r.nodeIds = { "bus" }; }, selectionText },
        { "other start", [](MidiBounceResult& r) { r.startTick = 1; }, selectionText },
        { "other rate", [](MidiBounceResult& r) { r.audio.sampleRate = 44100.0; }, lengthText },
        { "short right", [](MidiBounceResult& r) { r.audio.right.pop_back(); }, lengthText },
        { "long left", [](MidiBounceResult& r) { r.audio.left.push_back(0.0f); }, lengthText },
    };
    for (const auto& each : cases)
    {
        MidiBounceResult result = tests::constantStem(planned, 0);
        each.change(result);
        EXPECT_EQ(tests::refusal([&] { verifyRenderedStem(planned, 0, result); }), each.expected)
            << each.what;
    }
    // Verifying stem 0 of a one-stem plan as stem index 1 is also a selection mismatch.
    EXPECT_EQ(tests::refusal([&] { verifyRenderedStem(planned, 1, tests::constantStem(planned, 0)); }),
              selectionText);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
