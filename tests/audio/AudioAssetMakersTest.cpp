/*
 * Checks the audio asset makers on float and 16-bit PCM. Each call takes ownership of the buffer
 * and gets a new id. Float data up to 8 MiB stays in memory and anything larger moves to a media
 * file that reads back exactly. 16-bit data stays in memory up to 64 MiB. Invalid sources are
 * refused with the source-rule messages.
 */
#include "audio/clips/AudioAssetMakers.h"

#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaBudgets.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(AudioAssetMakers, SmallFloatPcmStaysResidentUnderAFreshId)
{
    std::vector<float> pcm { 0.5f, -0.5f, 0.25f, -0.25f };
    const auto asset = makeAudioAssetFromPcm("Take 1", 48'000, 2, std::move(pcm));
    // The buffer is moved into the asset, leaving the caller's vector empty.
    EXPECT_TRUE(pcm.empty());
    EXPECT_TRUE(std::regex_match(asset->id, std::regex("^audio-[0-9a-f]{32}$"))) << asset->id;
    EXPECT_EQ(asset->name, "Take 1");
    EXPECT_EQ(asset->sampleRate, 48'000u);
    EXPECT_EQ(asset->channels, 2u);
    EXPECT_TRUE(asset->isResident());
    EXPECT_EQ(asset->floatSamples, (std::vector<float> { 0.5f, -0.5f, 0.25f, -0.25f }));
    // Ids are freshly generated, never derived from the name or the samples.
    EXPECT_NE(makeAudioAssetFromPcm("Take 1", 48'000, 2, { 0.0f, 0.0f })->id, asset->id);
}

TEST(AudioAssetMakers, FloatPcmAbove8MiBMovesToDiskMediaUnchanged)
{
    // Exactly 8 MiB stays resident; one more sample goes to a private media file.
    const auto atLimit = makeAudioAssetFromPcm("a", 48'000, 1, std::vector<float>(2'097'152, 0.125f));
    // 2,097,152 floats at 4 bytes each is 8,388,608 bytes, exactly 8 MiB.
    EXPECT_TRUE(atLimit->isResident());

    std::vector<float> pcm(2'097'153);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<float>(i % 1'000) / 1'000.0f;
    const auto expected = pcm;
    const auto spilled = makeAudioAssetFromPcm("b", 48'000, 1, std::move(pcm));
    EXPECT_FALSE(spilled->isResident());
    EXPECT_TRUE(spilled->floatSamples.empty());
    EXPECT_EQ(spilled->frameCount(), 2'097'153u);
    EXPECT_EQ(spilled->sampleDataBytes(), 2'097'153u * 4);
    std::vector<float> back(expected.size());
    readAudioAssetFrames(*spilled, 0, back.size(), back.data());
    EXPECT_EQ(back, expected);
}

// The 16-bit limit of 64 MiB is 33,554,432 samples, far above this 4,194,305-sample asset.
TEST(AudioAssetMakers, Pcm16StaysResidentUpTo64MiB)
{
    const auto asset =
        makeAudioAssetFromPcm16("drums", 44'100, 1, std::vector<std::int16_t>(4'194'305, 1'000));
    EXPECT_TRUE(asset->isResident()); // 8 MiB + 2 bytes: above the float threshold, not the 16-bit one
    EXPECT_EQ(asset->samples.size(), 4'194'305u);
}

TEST(AudioAssetMakers, InvalidPcmIsRefusedByTheSourceRules)
{
    // Three samples in stereo leave one frame incomplete, which counts as invalid as an empty
    // buffer does.
    EXPECT_EQ(refusal(
                  [] {
                      (void)makeAudioAssetFromPcm("x", 48'000, 2, { 0.0f, 0.0f, 0.0f });
                  }),
              "Audio source PCM is empty, ambiguous or has incomplete frames.");
    EXPECT_EQ(refusal([] { (void)makeAudioAssetFromPcm("x", 48'000, 1, {}); }),
              "Audio source PCM is empty, ambiguous or has incomplete frames.");
    EXPECT_EQ(refusal([] { (void)makeAudioAssetFromPcm("x", 4'000, 1, { 0.0f }); }),
              "Audio source sample rate must be between 8,000 and 192,000 Hz.");
    EXPECT_EQ(
        refusal([]
                { (void)makeAudioAssetFromPcm("x", 48'000, 1, { std::numeric_limits<float>::infinity() }); }),
        "Audio source contains nonfinite samples.");
    EXPECT_EQ(refusal(
                  [] {
                      (void)makeAudioAssetFromPcm16("x", 48'000, 3, { 1, 2, 3 });
                  }),
              "Audio clips support mono or stereo sources.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
