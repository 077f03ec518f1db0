#include "project/media/AudioMediaStore.h"

#include "document/model/AudioPCMSource.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioAssetSample.h"

#include "project/support/MediaTestSupport.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Shutting the workers down is for good, so it runs in a child process of its own.
TEST(AudioMediaStore, ShutdownStopsBothWorkersAndSourcesStayUsable)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // std::exit skips destructors: everything that cleans up lives in the lambda.
            const bool stopped = []
            {
                AudioMediaStore::instance().shutdown();
                AudioMediaStore::instance().shutdown(); // a second call finds nothing to stop

                tests::TemporaryDirectory folder;
                tests::writeTestFile(folder / "a.pcm", tests::int16Pcm({ 100, 200 }));
                auto asset = makeAudioAsset();
                asset->channels = 1;
                asset->diskSource = openAudioPCMSource(folder / "a.pcm", 1, false, 2, 44100, false);

                const bool missed = audioAssetSample(*asset, 1, 0) == 0.0f;
                // A chance for a worker that survived the shutdown to serve the miss (many of its
                // 3 ms passes on a quiet machine). Nothing waits for an event here: a busy machine
                // can only make the check weaker, never fail it.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const bool unserved = tests::pendingRequest(asset->diskSource, 0) == 1 &&
                                      audioAssetSample(*asset, 1, 0) == 0.0f;
                const bool unbuilt = tests::stateOf(asset->diskSource).peakState.load() == 0;
                prefetchAudioAsset(*asset, 0, 2);
                const bool readable = audioAssetSample(*asset, 1, 0) == 200.0f / 32768.0f;
                return missed && unserved && unbuilt && readable;
            }();
            std::exit(stopped ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AudioMediaStore, MediaIdsCountUpFromOneAndAreNeverReused)
{
    const std::uint64_t first = takeMediaId();
    const std::uint64_t second = takeMediaId();
    EXPECT_GE(first, 1u);
    EXPECT_EQ(second, first + 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
