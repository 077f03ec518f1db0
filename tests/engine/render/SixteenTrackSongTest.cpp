#include "engine/render/SixteenTrackSong.h"
#include "engine/render/RenderFixture.h"

#include "engine/InstalledSongRules.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioAssetSample.h"
#include "project/support/MediaTestSupport.h"
#include "support/AllocationProbe.h"
#include "support/LockProbe.h"
#include "support/TemporaryDirectory.h"

#include <array>
#include <functional>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

namespace song16 = sixteen_track_song;

// The realistic song with the engine's own processors: built-in instruments, stock effects,
// the sampler and the role voices, no test doubles.
class SixteenTrackSong : public RenderFixture
{
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        impl->processorFactory = nullptr;
        previousRules = installSongRules(std::make_shared<InstalledSongRules>());
        streamed = song16::streamedChord(folder.path(), 4.0);
        warmStreamedClip();
    }

    void TearDown() override { installSongRules(previousRules); }

    // The disk clip's blocks in the media store's cache before playback, so that what the render
    // reads from it does not depend on how quickly the fill worker serves the first requests:
    // a prefetch fills them here, on this thread.
    void warmStreamedClip()
    {
        const auto& source = streamed->diskSource;
        const std::uint64_t frames = source->frameCount();
        prefetchAudioAsset(*streamed, 0, frames);
        for (std::uint64_t frame = 0; frame < frames; frame += 65'536)
            ASSERT_TRUE(isCached(source, frame / 65'536)) << frame;
    }

    // The transport moves of the minute: a loop from 20 s to 28 s, with seeks every ten seconds.
    static constexpr std::int64_t loopStart = 960'000;
    static constexpr std::int64_t loopEnd = 1'344'000;
    static std::int64_t seekAt(int block) { return block % 1000 == 500 ? block * 4'800 % 1'500'000 : -1; }

    TemporaryDirectory folder;
    std::shared_ptr<AudioAsset> streamed;
    std::shared_ptr<const SongRules> previousRules;
};

TEST_F(SixteenTrackSong, AMinuteThroughTheCallbackAllocatesNothingAndTakesNoLock)
{
    const Song s = song16::make(streamed);
    load(s);
    ASSERT_EQ(impl->nodes.size(), 16U + 2U + 1U + 1U) << "tracks, buses, kit mix and master";
    // The stock delays ring on through their feedback; that is the only thing the load notes.
    for (const auto& notice : engine->streamingNotices())
        EXPECT_TRUE(notice.ends_with(": the combined plug-in tail is capped at 10 seconds.")) << notice;
    double counter = 1.0;
    impl->counterSeconds = [&counter] { return counter; };

    std::vector<float> l(480);
    std::vector<float> r(480);
    std::array<float*, 2> outputs { l.data(), r.data() };
    const juce::AudioIODeviceCallbackContext context {};
    std::size_t allocations = 0;
    std::size_t deletes = 0;
    std::size_t locks = 0;
    float loudest = 0.0f;
    float streamedLoudest = 0.0f; // the output meters of the track playing the disk clip
    const auto& streamedMeters = node("chords").render.meters;
    post(0, true, true, true, loopStart, loopEnd);
    for (int block = 0; block < 6000; ++block) // 60 s of 480-frame blocks
    {
        if (const std::int64_t to = seekAt(block); to >= 0)
            post(to, true, true, true, loopStart, loopEnd);
        counter += 0.01;
        {
            AllocationCounter allocationCounter;
            LockCounter lockCounter;
            if (block % 2 == 0)
                impl->audioDeviceIOCallbackWithContext(nullptr, 0, outputs.data(), 2, 480, context);
            else
                engine->processTestAudioBlock(l.data(), r.data(), 480);
            allocations += allocationCounter.allocations();
            deletes += allocationCounter.deletes();
            locks += lockCounter.locks();
        }
        for (std::size_t i = 0; i < 480; ++i)
            loudest = std::max({ loudest, std::abs(l[i]), std::abs(r[i]) });
        streamedLoudest = std::max({ streamedLoudest, streamedMeters[2], streamedMeters[3] });
    }
    EXPECT_EQ(engine->failureMessage(), "");
    EXPECT_EQ(allocations, 0U);
    EXPECT_EQ(deletes, 0U);
    EXPECT_EQ(locks, 0U);
    EXPECT_EQ(impl->renderCallbacks.load(), 6000U);
    EXPECT_GT(loudest, 0.05f) << "the song sounds";
    EXPECT_GT(streamedLoudest, 0.05f) << "the disk clip sounds";
}

TEST_F(SixteenTrackSong, TwoRendersOfTheMinuteAreBitIdentical)
{
    const Song s = song16::make(streamed);
    load(s);
    ArrangementEngine other;
    auto& otherImpl = ArrangementEngineTestAccess::impl(other);
    other.loadSong(s, false, rate);

    const auto move = [&](std::int64_t position)
    {
        post(position, true, true, true, loopStart, loopEnd);
        auto& state = otherImpl.editTransportState(TransportOperation::play);
        state.position = position;
        state.running = true;
        state.loopEnabled = true;
        state.loopStart = loopStart;
        state.loopEnd = loopEnd;
        ++state.seekGeneration;
        ++state.runGeneration;
        otherImpl.evaluateNodeStates(state.statesAtPosition, state.position);
        otherImpl.evaluateNodeStates(state.statesAtLoopStart, state.loopStart);
        otherImpl.postTransportState();
    };

    std::vector<float> firstLeft(480);
    std::vector<float> firstRight(480);
    std::vector<float> secondLeft(480);
    std::vector<float> secondRight(480);
    bool sounded = false;
    move(0);
    for (int block = 0; block < 6000; ++block)
    {
        if (const std::int64_t to = seekAt(block); to >= 0)
            move(to);
        engine->processDeterministic(firstLeft.data(), firstRight.data(), 480);
        other.processDeterministic(secondLeft.data(), secondRight.data(), 480);
        ASSERT_EQ(firstLeft, secondLeft) << block;
        ASSERT_EQ(firstRight, secondRight) << block;
        sounded = sounded || firstLeft != std::vector<float>(480, 0.0f);
    }
    EXPECT_TRUE(sounded);
    EXPECT_EQ(engine->failureMessage(), "");
    EXPECT_EQ(other.failureMessage(), "");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
