/*
 * Stress-tests the playhead publisher across two threads. A writer thread publishes 200000
 * numbered snapshots with status bits while the main thread keeps reading. Each snapshot read is
 * rebuilt from its graphIdentity and compared field by field, so a copy mixed from two writes
 * counts as torn, and identities must never go backwards.
 */
#include "engine/render/PlayheadPublisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Every field of snapshot k is derived from k, so a torn copy shows as a mismatch.
PlayheadSnapshot snapshotNumber(std::uint64_t k)
{
    PlayheadSnapshot values;
    values.graphIdentity = k;
    values.scheduleGeneration = k + 1;
    values.transportSequence = k + 2;
    values.deviceSampleClock = k * 480;
    values.deviceTime = static_cast<double>(k) * 0.01;
    values.sampleRate = 48000.0;
    values.positionSeconds = static_cast<double>(k);
    values.positionQuarters = static_cast<double>(k) * 2.0;
    // Tempo cycles with k % 7, so neighbouring snapshots also differ in tempo.
    values.tempo = 120.0 + static_cast<double>(k % 7);
    values.outputLatencySeconds = 0.005;
    values.lastBlockSeconds = 0.01;
    return values;
}

TEST(PlayheadPublisher, AReaderGetsWholeSnapshotsWhileTheDeviceThreadPublishes)
{
    PlayheadPublisher publisher;
    // Before any publish, a read gives the default tempo of 120 and no streaming flag.
    EXPECT_DOUBLE_EQ(publisher.read(true).tempo, 120.0);
    EXPECT_FALSE(publisher.read(true).streaming);

    std::atomic<bool> done { false };
    std::thread writer(
        [&]
        {
            // Even k also sets the playing bit, which the reader checks against the parity of the
            // identity it got.
            for (std::uint64_t k = 1; k <= 200000; ++k)
                publisher.publish(snapshotNumber(k), PlayheadPublisher::streamingBit |
                                                         (k % 2 == 0 ? PlayheadPublisher::playingBit : 0U));
            done = true;
        });
    std::uint64_t torn = 0;
    std::uint64_t last = 0;
    std::uint64_t wentBack = 0;
    while (!done)
    {
        const PlayheadSnapshot seen = publisher.read(true);
        if (!seen.streaming)
            continue; // unread, or eight attempts met a write
        const std::uint64_t k = seen.graphIdentity;
        const PlayheadSnapshot expected = snapshotNumber(k);
        if (seen.scheduleGeneration != expected.scheduleGeneration ||
            seen.deviceSampleClock != expected.deviceSampleClock ||
            seen.positionQuarters != expected.positionQuarters || seen.tempo != expected.tempo ||
            seen.playing != (k % 2 == 0))
            ++torn;
        if (k < last)
            ++wentBack;
        last = k;
    }
    writer.join();
    EXPECT_EQ(torn, 0U);
    EXPECT_EQ(wentBack, 0U);
    // After the writer ends, read(false) still returns the last identity, 200000, but with
    // streaming cleared.
    EXPECT_EQ(publisher.read(false).graphIdentity, 200000U);
    EXPECT_FALSE(publisher.read(false).streaming);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
