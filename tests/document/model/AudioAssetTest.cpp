/*
 * Checks AudioAsset's frame and byte accounting and its equality rules for audio held in memory,
 * as 16-bit or float samples, or read through a disk-backed PCM source. residentFloat and
 * diskBacked build stereo assets of each kind, and digestA and digestB are two distinct
 * 64-character checksum strings. Equality is expected to compare resident samples one by one and
 * to identify stored audio by shared source or digest. It uses a checksum only when both sides
 * carry one.
 */
#include "document/model/AudioAsset.h"
#include "document/support/FakePCMSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

AudioAsset residentFloat(std::vector<float> samples)
{
    AudioAsset asset;
    asset.id = "audio-1";
    asset.name = "Take";
    asset.channels = 2;
    asset.floatSamples = std::move(samples);
    return asset;
}

AudioAsset diskBacked(std::shared_ptr<AudioPCMSource> source, std::string checksum = {})
{
    AudioAsset asset;
    asset.id = "audio-disk-1";
    asset.name = "Take";
    asset.channels = 2;
    asset.diskSource = std::move(source);
    asset.checksum = std::move(checksum);
    return asset;
}

const std::string digestA(64, 'a');
const std::string digestB(64, 'b');

TEST(AudioAsset, FrameCountAndSizeFollowWhereTheAudioLives)
{
    AudioAsset asset;
    EXPECT_EQ(asset.sampleRate, 44100u);
    EXPECT_EQ(asset.channels, 2u);
    EXPECT_EQ(asset.frameCount(), 0u);

    // Ten 16-bit samples in stereo make 5 frames and 20 bytes; the six floats below make 3 frames
    // and 24 bytes.
    asset.samples.assign(10, 0);
    EXPECT_EQ(asset.frameCount(), 5u);
    EXPECT_EQ(asset.sampleDataBytes(), 20u);
    EXPECT_FALSE(asset.isFloat());

    asset.floatSamples.assign(6, 0.0f); // float samples take precedence
    EXPECT_EQ(asset.frameCount(), 3u);
    EXPECT_EQ(asset.sampleDataBytes(), 24u);
    EXPECT_TRUE(asset.isFloat());

    // Zero channels gives 0 frames rather than dividing by zero.
    asset.channels = 0;
    EXPECT_EQ(asset.frameCount(), 0u);

    // A disk source overrides the resident samples and the zero channel count. Frames and bytes
    // come from the source, and the asset no longer reads as float.
    asset.diskSource = std::make_shared<test::FakePCMSource>(1000, 1, false);
    EXPECT_EQ(asset.frameCount(), 1000u);
    EXPECT_EQ(asset.sampleDataBytes(), 2000u);
    EXPECT_FALSE(asset.isFloat());
}

TEST(AudioAsset, ResidentAssetsCompareSampleBySample)
{
    EXPECT_EQ(residentFloat({ 0.5f, -0.5f }), residentFloat({ 0.5f, -0.5f }));
    EXPECT_NE(residentFloat({ 0.5f, -0.5f }), residentFloat({ 0.5f, -0.25f }));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto withNan = residentFloat({ nan, 0.0f });
    // NaN never compares equal, so an asset holding one is unequal even to itself.
    EXPECT_NE(withNan, withNan);

    auto renamed = residentFloat({ 0.5f, -0.5f });
    renamed.name = "Other";
    EXPECT_NE(renamed, residentFloat({ 0.5f, -0.5f }));

    auto withChecksum = residentFloat({ 0.5f, -0.5f });
    withChecksum.checksum = digestA;
    EXPECT_EQ(withChecksum, residentFloat({ 0.5f, -0.5f })) << "a checksum only counts when both carry one";
    auto otherChecksum = withChecksum;
    otherChecksum.checksum = digestB;
    EXPECT_NE(withChecksum, otherChecksum);
}

TEST(AudioAsset, StoredAudioComparesByContentIdentity)
{
    auto sourceA = std::make_shared<test::FakePCMSource>(100, 2, true, digestA);
    auto sameContent = std::make_shared<test::FakePCMSource>(100, 2, true, digestA);
    auto otherContent = std::make_shared<test::FakePCMSource>(100, 2, true, digestB);
    auto unknownA = std::make_shared<test::FakePCMSource>(100, 2, true);
    auto unknownB = std::make_shared<test::FakePCMSource>(100, 2, true);

    EXPECT_EQ(diskBacked(sourceA), diskBacked(sourceA));
    EXPECT_EQ(diskBacked(sourceA), diskBacked(sameContent));
    EXPECT_NE(diskBacked(sourceA), diskBacked(otherContent));
    EXPECT_EQ(diskBacked(unknownA), diskBacked(unknownA)) << "one shared source is one content";
    EXPECT_NE(diskBacked(unknownA), diskBacked(unknownB)) << "unknown content is never assumed equal";
    EXPECT_EQ(diskBacked(unknownA, digestA), diskBacked(unknownB, digestA))
        << "the asset's own digest names it";

    // A resident asset moved into the store keeps its digest and stays equal to the original.
    auto resident = residentFloat(std::vector<float>(200, 0.25f));
    resident.id = "audio-disk-1";
    resident.checksum = digestA;
    // 200 floats are 100 stereo frames, like sourceA, and with the shared digest the two compare
    // equal; once the digest is cleared they do not.
    EXPECT_EQ(resident, diskBacked(sourceA));
    resident.checksum.clear();
    EXPECT_NE(resident, diskBacked(sourceA));
}

TEST(AudioAsset, SharedReferencesCompareByObjectThenValue)
{
    const auto a = std::make_shared<const AudioAsset>(residentFloat({ 1.0f, 1.0f }));
    const auto twin = std::make_shared<const AudioAsset>(residentFloat({ 1.0f, 1.0f }));
    const auto other = std::make_shared<const AudioAsset>(residentFloat({ 1.0f, 0.0f }));
    const std::shared_ptr<const AudioAsset> none;
    // Pointers are compared first, then values; two nulls are equal, and null against an asset is
    // not.
    EXPECT_TRUE(equalAudioAssets(a, a));
    EXPECT_TRUE(equalAudioAssets(a, twin));
    EXPECT_FALSE(equalAudioAssets(a, other));
    EXPECT_TRUE(equalAudioAssets(none, none));
    EXPECT_FALSE(equalAudioAssets(a, none));
    EXPECT_FALSE(equalAudioAssets(none, a));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
