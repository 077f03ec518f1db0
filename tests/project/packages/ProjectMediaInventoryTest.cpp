/*
 * Checks how the media a song references is gathered into an inventory keyed by asset id, and how
 * that media becomes embedded bytes and base64 text. collectProjectMedia finds assets in clips,
 * tempo-follow originals, source history, and sampler zones and pads. It then enforces one content
 * per id, a limit on distinct assets, a resident-memory limit, and a total budget that depends on
 * arrangementBars. embeddedMediaBytes and encodeEmbeddedMedia produce the little-endian PCM and
 * its padded base64 form, and embeddedMediaTextLength predicts the text's length.
 */
#include "project/packages/ProjectMediaInventory.h"

#include "project/support/MediaTestSupport.h"
#include "project/support/ProjectMediaTestSupport.h"
#include "project/text/Base64Checks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using io_detail::collectProjectMedia;
using io_detail::embeddedMediaBytes;
using io_detail::encodeEmbeddedMedia;

using AssetPointer = std::shared_ptr<const AudioAsset>;

// Wraps an asset, which may be null, in a clip with a fixed id.
AudioClip clipOf(AssetPointer asset)
{
    AudioClip clip;
    clip.id = "clip";
    clip.asset = std::move(asset);
    return clip;
}

// Builds a one-track song of audio clips. arrangementBars chooses the budget the memory-limit
// cases test, which differs between 0 and 1.
Song songWithClipAssets(const std::vector<AssetPointer>& assets, std::int32_t arrangementBars = 0)
{
    Song song;
    song.arrangementBars = arrangementBars;
    Track track;
    track.trackKind = 1;
    for (const auto& asset : assets)
        track.audioClips.push_back(clipOf(asset));
    song.tracks.push_back(std::move(track));
    return song;
}

// Ids in the inventory's iteration order, which the tests expect to be sorted.
std::vector<std::string> idsOf(const io_detail::ProjectMediaInventory& inventory)
{
    std::vector<std::string> ids;
    for (const auto& [id, asset] : inventory)
        ids.push_back(id);
    return ids;
}

std::string collectFailure(const Song& song)
{
    return tests::failureOf<std::runtime_error>([&] { (void)collectProjectMedia(song); });
}

TEST(ProjectMediaInventory, HoldsEveryReferencedAssetOnceInIdOrder)
{
    const AssetPointer shared = tests::int16Asset("b-shared", tests::ramp(4));
    const AssetPointer original = tests::int16Asset("c-original", tests::ramp(4, 1));
    const AssetPointer snapshot = tests::int16Asset("a-snapshot", tests::ramp(4, 2));
    // An upper-case id shows that ordering is by byte value: "B-upper" sorts before every
    // lower-case id.
    const AssetPointer snapshotOriginal = tests::int16Asset("B-upper", tests::ramp(4, 3));
    const AssetPointer zone = tests::int16Asset("z-zone", tests::ramp(4, 4));
    const AssetPointer pad = tests::int16Asset("p-pad", tests::ramp(4, 5));

    Song song;
    Track audio;
    audio.trackKind = 1;
    AudioClip first = clipOf(shared);
    first.tempoFollow.emplace();
    first.tempoFollow->originalSource = original;
    AudioSourceClip source;
    source.asset = snapshot;
    source.tempoFollow.emplace();
    source.tempoFollow->originalSource = snapshotOriginal;
    // A source-history entry nests a snapshot asset and its own original, and both must be found.
    first.sourceHistory.push_back({ "Normalize", { source } });
    // The second clip repeats the shared asset, which must still appear only once.
    audio.audioClips = { first, clipOf(shared) };
    Track instrument;
    instrument.sampler.emplace();
    instrument.sampler->zone.source = zone;
    instrument.sampler->pads.resize(3);
    instrument.sampler->pads[1].zone.source = pad; // the others are empty slots
    song.tracks = { audio, instrument };

    const auto inventory = collectProjectMedia(song);
    EXPECT_EQ(idsOf(inventory), (std::vector<std::string> { "B-upper", "a-snapshot", "b-shared", "c-original",
                                                            "p-pad", "z-zone" }));
    EXPECT_EQ(inventory.at("b-shared"), shared);
    EXPECT_EQ(inventory.at("p-pad"), pad);
}

TEST(ProjectMediaInventory, RefusesMissingSourcesAndDifferentContentUnderOneId)
{
    EXPECT_EQ(collectFailure(songWithClipAssets({ nullptr })), "An audio source is missing.");

    Song missingOriginal = songWithClipAssets({ tests::int16Asset("a", tests::ramp(2)) });
    missingOriginal.tracks[0].audioClips[0].tempoFollow.emplace();
    // A tempo-follow with no original source counts as a missing source too.
    EXPECT_EQ(collectFailure(missingOriginal), "An audio source is missing.");

    const AssetPointer first = tests::int16Asset("same", tests::ramp(8));
    // Same id with different samples is refused, even though each asset alone is valid.
    EXPECT_EQ(collectFailure(songWithClipAssets({ first, tests::int16Asset("same", tests::ramp(8, 1)) })),
              "Different media shares the same asset identity.");

    // An equal copy under the same id is the same media: the first one found is kept.
    const auto inventory =
        collectProjectMedia(songWithClipAssets({ first, tests::int16Asset("same", tests::ramp(8)) }));
    ASSERT_EQ(inventory.size(), 1u);
    EXPECT_EQ(inventory.at("same"), first);
}

TEST(ProjectMediaInventory, TheTwoHundredFiftySeventhDistinctAssetIsRefused)
{
    std::vector<AssetPointer> assets;
    for (int i = 0; i < 256; ++i)
        assets.push_back(tests::int16Asset("asset-" + std::to_string(i), { static_cast<std::int16_t>(i) }));
    assets.push_back(assets.front()); // a repeat adds nothing
    // 256 distinct assets are accepted, and the repeated pointer is not counted again.
    EXPECT_EQ(collectProjectMedia(songWithClipAssets(assets)).size(), 256u);

    // One more distinct id raises the count to 257, which fails.
    assets.push_back(tests::int16Asset("asset-256", { 1 }));
    EXPECT_EQ(collectFailure(songWithClipAssets(assets)), "Too many media assets.");
}

TEST(ProjectMediaInventory, ResidentAudioIsLimitedTo128MiBCountedOncePerAsset)
{
    constexpr std::size_t halfLimitSamples = 32 * 1024 * 1024; // 64 MiB of 16-bit samples
    const AssetPointer a = tests::int16Asset("a", std::vector<std::int16_t>(halfLimitSamples));
    const AssetPointer b = tests::int16Asset("b", std::vector<std::int16_t>(halfLimitSamples));
    // 32 Mi samples of 2 bytes make 64 MiB each, so the two fill 128 MiB exactly. Each is
    // referenced twice, and repeats add nothing.
    EXPECT_EQ(collectProjectMedia(songWithClipAssets({ a, b, a, b }, 1)).size(), 2u);

    // Disk-backed media does not count as resident.
    EXPECT_EQ(
        collectProjectMedia(songWithClipAssets({ a, b, tests::describedAsset("disk", 1024) }, 1)).size(), 3u);

    // One more two-byte sample goes just past 128 MiB.
    EXPECT_EQ(collectFailure(songWithClipAssets({ a, b, tests::int16Asset("c", { 0 }) }, 1)),
              "Resident audio exceeds128MiB. Use disk-backed media for long sources.");
}

TEST(ProjectMediaInventory, AllMediaIsLimitedBySongKindWithoutWrapping)
{
    // The cases show a budget of 80 MiB when arrangementBars is 0 and 1 TiB when it is 1. Totals
    // equal to the budget pass, and two bytes more fail.
    constexpr std::uint64_t eightyMiB = 80ull * 1024 * 1024;
    constexpr std::uint64_t oneTiB = 1ull << 40;
    struct Case
    {
        std::int32_t arrangementBars;
        std::vector<std::uint64_t> sizes;
        bool accepted;
    };
    const std::vector<Case> cases {
        { 0, { eightyMiB }, true },
        { 0, { eightyMiB - 2, 2 }, true },
        { 0, { eightyMiB, 2 }, false },
        { 1, { eightyMiB, 2 }, true },
        { 1, { oneTiB - 2, 2 }, true },
        { 1, { oneTiB, 2 }, false },
        { 1, { oneTiB + 2 }, false },
        // A huge asset after a full budget must not wrap the rest around to "room".
        { 1, { oneTiB, std::uint64_t { 1 } << 62 }, false },
    };
    // Every size becomes a disk-backed asset, so only the total budget applies, not the resident
    // limit.
    for (const Case& test : cases)
    {
        std::vector<AssetPointer> assets;
        for (std::size_t i = 0; i < test.sizes.size(); ++i)
            assets.push_back(tests::describedAsset("disk-" + std::to_string(i), test.sizes[i]));
        const Song song = songWithClipAssets(assets, test.arrangementBars);
        if (test.accepted)
            EXPECT_NO_THROW((void)collectProjectMedia(song)) << test.arrangementBars;
        else
            EXPECT_EQ(collectFailure(song), "Project media exceeds its memory budget.")
                << test.arrangementBars;
    }
}

TEST(ProjectMediaInventory, EmbeddedMediaIsTheLittleEndianPcmUpTo64MiB)
{
    EXPECT_EQ(embeddedMediaBytes(*tests::int16Asset("a", { 1, -1, 0x0102 })),
              tests::int16Pcm({ 1, -1, 0x0102 }));
    EXPECT_EQ(embeddedMediaBytes(*tests::floatAssetOf("b", { 0.25f })), tests::floatPcm({ 0.25f }));
    // 64 MiB plus one two-byte sample is just too large to embed.
    EXPECT_EQ(tests::failureOf<std::runtime_error>(
                  [] { (void)embeddedMediaBytes(*tests::describedAsset("big", 64ull * 1024 * 1024 + 2)); }),
              "Large audio must be saved in a portable .plvp project.");
}

TEST(ProjectMediaInventory, EncodesCanonicalPaddedBase64OfExactLength)
{
    // "foobar" and its prefixes (RFC 4648 test vectors), as 16-bit little-endian samples.
    struct Case
    {
        std::vector<std::int16_t> samples;
        std::string text;
    };
    const std::vector<Case> cases {
        { {}, "" },
        { { 0x6f66 }, "Zm8=" },
        { { 0x6f66, 0x626f }, "Zm9vYg==" },
        { { 0x6f66, 0x626f, 0x7261 }, "Zm9vYmFy" },
    };
    for (const Case& test : cases)
        EXPECT_EQ(encodeEmbeddedMedia(*tests::int16Asset("a", test.samples)), test.text);

    // 3k bytes need no padding, 3k + 1 take "==", 3k + 2 take "=".
    const std::vector<std::pair<std::size_t, std::string_view>> sizes { { 1500, "" },
                                                                        { 1502, "==" },
                                                                        { 1501, "=" } };
    // 1500 samples make 3000 bytes, a multiple of 3. 1501 samples make 3002 bytes, or 3k + 2. 1502
    // samples make 3004 bytes, or 3k + 1.
    for (const auto& [samples, padding] : sizes)
    {
        const auto asset = tests::int16Asset("s", tests::ramp(samples));
        const std::string text = encodeEmbeddedMedia(*asset);
        const std::uint64_t size = asset->sampleDataBytes();
        // The predicted length must match the real one. For 3004 bytes, 4 * ((3004 + 2) / 3) = 4 *
        // 1002 = 4008.
        EXPECT_EQ(text.size(), io_detail::embeddedMediaTextLength(size));
        EXPECT_EQ(text.size(), 4 * ((size + 2) / 3));
        // Only the last two characters are searched. With "==" the first '=' sits at index 0, with
        // "=" at index 1, and with no padding find returns npos.
        EXPECT_EQ(text.substr(text.size() - 2).find('='),
                  padding.empty() ? std::string::npos : 2 - padding.size());
        // Checking the text against the expected byte count returns that same count, so the
        // encoding is accepted as canonical.
        EXPECT_EQ(canonicalBase64Size(text, size), size);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
