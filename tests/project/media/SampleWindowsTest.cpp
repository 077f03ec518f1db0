/*
 * Checks sampleWindowAsset, which copies a frame range of an audio asset into a new in-memory
 * float asset. Callers asking for the same source, start and count get the same asset back while
 * any of them still holds it, from a list that keeps only weak references and at most 512 entries.
 * The tests check the copied samples and metadata, that sharing and its limit, windows of
 * disk-backed audio, and refusals of empty, out-of-range or oversized windows and of windows when
 * the resident budget is full.
 */
#include "project/media/SampleWindows.h"

#include "document/model/AudioPCMSource.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaBudgets.h"

#include "project/support/MediaTestSupport.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

std::shared_ptr<const AudioAsset> stereoSource(std::uint64_t frames)
{
    auto asset = makeAudioAsset();
    asset->id = "clip-a";
    asset->name = "Kick";
    asset->sampleRate = 48000;
    // Each interleaved 16-bit value equals its index, so sample i of any window is expected to
    // read as i / 32768.
    asset->samples.resize(frames * 2);
    for (std::uint64_t i = 0; i < frames * 2; ++i)
        asset->samples[i] = static_cast<std::int16_t>(i);
    return asset;
}

TEST(SampleWindows, CallersOfTheSameWindowShareOneResidentAsset)
{
    const auto source = stereoSource(1000);
    // Start 10 in stereo is interleaved index 20, and 100 frames end at index 20 + 199 = 219.
    const auto window = sampleWindowAsset(source, 10, 100);
    // The id is made of the source id, start and count.
    EXPECT_EQ(window->id, "clip-a-sampler-10-100");
    EXPECT_EQ(window->name, "Kick");
    EXPECT_EQ(window->sampleRate, 48000u);
    EXPECT_EQ(window->channels, 2u);
    EXPECT_TRUE(window->checksum.empty());
    ASSERT_EQ(window->frameCount(), 100u);
    EXPECT_TRUE(window->isFloat());
    EXPECT_EQ(window->floatSamples[0], 20.0f / 32768.0f);
    EXPECT_EQ(window->floatSamples[199], 219.0f / 32768.0f);
    {
        const std::scoped_lock lock(residentAudioMutex());
        // 100 frames x 2 channels x 4 bytes means at least 800 bytes in the resident budget.
        EXPECT_GE(residentAudioBytes(), 800u);
    }

    // The same source and range give the same asset; another count or another source with equal
    // content gives a new one.
    EXPECT_EQ(sampleWindowAsset(source, 10, 100), window);
    EXPECT_NE(sampleWindowAsset(source, 10, 101), window);
    EXPECT_NE(sampleWindowAsset(stereoSource(1000), 10, 100), window) << "another source";
}

TEST(SampleWindows, AFreshWindowIsMadeOnceEveryHolderLetGo)
{
    const auto source = stereoSource(10);
    auto first = sampleWindowAsset(source, 0, 5);
    // A weak watcher shows whether anything besides the caller keeps the window alive.
    const std::weak_ptr<const AudioAsset> watch = first;
    first.reset();
    EXPECT_TRUE(watch.expired()) << "the list never keeps a window alive";
    // The next call builds a fresh window.
    EXPECT_EQ(sampleWindowAsset(source, 0, 5)->frameCount(), 5u);
}

TEST(SampleWindows, RemembersAtMost512Windows)
{
    const auto source = stereoSource(600);
    std::vector<std::shared_ptr<const AudioAsset>> held;
    // 512 windows of one frame, each with its own start, fill the list.
    for (std::uint64_t start = 0; start < 512; ++start)
        held.push_back(sampleWindowAsset(source, start, 1));
    EXPECT_EQ(sampleWindowAsset(source, 0, 1), held[0]);

    // Adding a window beyond the 512 drops the oldest entry, the one for start 0.
    held.push_back(sampleWindowAsset(source, 512, 1)); // the 513th drops the oldest entry
    const auto again = sampleWindowAsset(source, 0, 1);
    EXPECT_NE(again, held[0]);
    EXPECT_EQ(held[0]->floatSamples, again->floatSamples) << "the dropped window stays valid for its holders";
    // Windows added after the dropped ones are still shared.
    EXPECT_EQ(sampleWindowAsset(source, 2, 1), held[2]);
}

TEST(SampleWindows, WindowsOfDiskAudioAreReadIntoMemory)
{
    tests::TemporaryDirectory folder;
    tests::writeTestFile(folder / "a.pcm", tests::floatPcm({ 0.1f, 0.2f, 0.3f, 0.4f }));
    auto asset = makeAudioAsset();
    asset->id = "disk";
    asset->channels = 1;
    // Four mono float frames read from disk.
    asset->diskSource = openAudioPCMSource(folder / "a.pcm", 1, true, 4, 44100, false);
    const auto window = sampleWindowAsset(asset, 1, 2);
    // The window is copied into memory even though its source lives on disk.
    EXPECT_EQ(window->diskSource, nullptr);
    EXPECT_EQ(window->floatSamples, (std::vector<float> { 0.2f, 0.3f }));
}

TEST(SampleWindows, RefusesInvalidWindowsAndWindowsThatDoNotFit)
{
    const auto source = stereoSource(100);
    const std::string invalid = "Select a valid sample window no larger than 64 MiB.";
    struct Case
    {
        std::uint64_t start;
        std::uint64_t count;
    };
    // Zero frames, a start past the end, a range ending at frame 101 of 100, and a start at the
    // end are all refused.
    for (const Case c : { Case { 0, 0 }, Case { 101, 0 }, Case { 50, 51 }, Case { 100, 1 } })
        EXPECT_EQ(tests::failureOf<std::invalid_argument>(
                      [&] { (void)sampleWindowAsset(source, c.start, c.count); }),
                  invalid)
            << c.start << "+" << c.count;
    EXPECT_EQ(tests::failureOf<std::invalid_argument>([&] { (void)sampleWindowAsset(nullptr, 0, 1); }),
              invalid);

    // 64 MiB of stereo floats is 8,388,608 frames; one more is too large.
    auto huge = makeAudioAsset();
    huge->channels = 2;
    // The source is long enough for 8,388,609 frames, so only the size limit can refuse the
    // window.
    huge->samples.resize(2 * (8'388'608 + 1));
    const std::shared_ptr<const AudioAsset> hugeSource = huge;
    EXPECT_EQ(
        tests::failureOf<std::invalid_argument>([&] { (void)sampleWindowAsset(hugeSource, 0, 8'388'609); }),
        invalid);

    const auto hog = makeAudioAsset();
    // 100 bytes left, while 100 stereo frames need 800.
    ASSERT_TRUE(tryReserveResidentAudio(hog, residentAudioLimit - 100));
    EXPECT_EQ(tests::failureOf<std::runtime_error>([&] { (void)sampleWindowAsset(source, 0, 100); }),
              sampleMemoryFullMessage);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
