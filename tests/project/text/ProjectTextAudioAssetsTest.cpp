/*
 * Tests the audio asset section of the project text: writing an inventory, reading it back per
 * document version, measuring its length, and the per-version limits and shared memory budget.
 * Text is written with writtenBy and read with projectTextInput, so both sides use prepared
 * streams. measuredLength instead writes into a CountingBuffer with measuring set, and its count
 * must equal the real text's length. recordText builds single records whose final checks fail on
 * purpose, so each expected message reveals which check stopped the read.
 */
#include "project/text/ProjectTextAudioAssets.h"

#include "project/packages/ProjectMediaDigests.h"
#include "project/support/MediaTestSupport.h"
#include "project/support/ProjectMediaTestSupport.h"
#include "project/support/ProjectTextTestSupport.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <streambuf>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::projectTextInput;
using test::writtenBy;

using AssetPointer = std::shared_ptr<const AudioAsset>;

constexpr std::uint64_t mib = 1024 * 1024;

// What the size check writes into: counts every byte and every forward seek, stores nothing.
class CountingBuffer final : public std::streambuf
{
public:
    [[nodiscard]] std::int64_t count() const noexcept { return written; }

protected:
    // A single byte counts unless it is eof. Returning not_eof reports success, so the stream
    // stays good.
    int_type overflow(int_type byte) override
    {
        if (!traits_type::eq_int_type(byte, traits_type::eof()))
            ++written;
        return traits_type::not_eof(byte);
    }
    // Bulk writes are counted in full without being stored, so measuring megabytes of Base64
    // allocates nothing.
    std::streamsize xsputn(const char*, std::streamsize size) override
    {
        written += size;
        return size;
    }
    // Only forward seeks from the current position are accepted, and they add the skipped bytes to
    // the count. Any other seek reports failure with position -1.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override
    {
        if (direction != std::ios_base::cur || offset < 0)
            return pos_type(off_type(-1));
        written += offset;
        return pos_type(written);
    }

private:
    std::int64_t written = 0;
};

// options is taken by value, so setting measuring leaves the caller's options untouched.
// out.good() confirms that no write or seek failed.
std::int64_t measuredLength(const io_detail::ProjectMediaInventory& inventory, AudioAssetWriteOptions options)
{
    CountingBuffer buffer;
    std::ostream out(&buffer);
    prepareProjectTextOutput(out);
    options.measuring = true;
    writeAudioAssetSection(out, inventory, options);
    EXPECT_TRUE(out.good());
    return buffer.count();
}

io_detail::ProjectMediaInventory inventoryOf(std::initializer_list<AssetPointer> assets)
{
    io_detail::ProjectMediaInventory inventory;
    for (const auto& asset : assets)
        inventory.emplace(asset->id, asset);
    return inventory;
}

std::string sectionText(const io_detail::ProjectMediaInventory& inventory,
                        const AudioAssetWriteOptions& options = {})
{
    return writtenBy([&](std::ostream& out) { writeAudioAssetSection(out, inventory, options); });
}

ProjectAssetMap readSection(const std::string& text, std::int32_t version,
                            const AudioAssetReadOptions& options = {})
{
    auto in = projectTextInput(text);
    return readAudioAssetSection(in, version, options);
}

std::string readFailure(const std::string& text, std::int32_t version,
                        const AudioAssetReadOptions& options = {})
{
    return test::failureOf([&] { (void)readSection(text, version, options); });
}

// One record with an empty media field; what fails after the limits shows they passed.
std::string recordText(std::string_view id, std::uint32_t rate, std::uint32_t channels, std::uint64_t frames,
                       std::string_view formatAndStorage, std::string_view media = "\"\"")
{
    return "audioAssets 1\naudioAsset \"" + std::string(id) + "\" \"n\" " + std::to_string(rate) + " " +
           std::to_string(channels) + " " + std::to_string(frames) + " " + std::string(formatAndStorage) +
           " " + std::string(media) + "\n";
}

// These are the messages an otherwise valid record reaches. An empty embedded media field cannot
// match the declared PCM size, and a package reference fails when the read has no package path.
constexpr std::string_view acceptedEmbedded =
    "Audio PCM size does not match its declared frames and channels.";
constexpr std::string_view acceptedPackage =
    "Open the containing .plvp project package instead of its internal Project.plv file.";
constexpr std::string_view overLimit = "Audio asset exceeds its duration or media size limit.";

// Records come out in id order, so a-floats comes first. 600 int16 samples over 2 channels give
// 300 frames. Format is 1 for float and 0 for int16, and storage 0 is embedded. The 47-character
// prefix covers the leading newline, the count, and the first id and name.
TEST(ProjectTextAudioAssets, EmbeddedAssetsRoundTripInIdOrder)
{
    const AssetPointer shorts = tests::int16Asset("b-shorts", tests::ramp(600), 2);
    const AssetPointer floats = tests::floatAssetOf("a-floats", { 0.5f, -0.25f, 0.125f }, 1);
    const std::string text = sectionText(inventoryOf({ shorts, floats }));
    EXPECT_EQ(text.substr(0, 47), "\naudioAssets 2\naudioAsset \"a-floats\" \"a-floats\"");
    EXPECT_NE(text.find("\"a-floats\" \"a-floats\" 48000 1 3 1 0 \"" +
                        io_detail::encodeEmbeddedMedia(*floats) + "\""),
              std::string::npos);
    EXPECT_NE(text.find("\"b-shorts\" \"b-shorts\" 48000 2 300 0 0 \""), std::string::npos);

    const ProjectAssetMap read = readSection(text, 14);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(*read.at("a-floats"), *floats);
    EXPECT_EQ(*read.at("b-shorts"), *shorts);
}

// With a package path, the PCM goes to Media/<name> and storage becomes 1. The name's first 64
// characters come back as the asset's checksum when the record is read.
TEST(ProjectTextAudioAssets, PackageAssetsAreStoredAsMediaFilesAndReadBackVerified)
{
    const tests::TemporaryDirectory package;
    const AssetPointer asset = tests::int16Asset("take", tests::ramp(1000), 1);
    const std::string name = tests::mediaNameOf(tests::pcmBytesOf(*asset));
    AudioAssetWriteOptions options;
    options.packagePath = package.path();
    const std::string text = sectionText(inventoryOf({ asset }), options);
    EXPECT_NE(text.find("\"take\" \"take\" 48000 1 1000 0 1 \"" + name + "\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(package / "Media" / name));

    const ProjectAssetMap read = readSection(text, 14, { package.path(), nullptr });
    EXPECT_EQ(*read.at("take"), *asset);
    EXPECT_EQ(read.at("take")->checksum, name.substr(0, 64));
}

// The int16 and float assets give PCM lengths that together hit every remainder modulo 3, and the
// second id contains quotes. Embedded and package storage must both measure exactly the written
// length.
TEST(ProjectTextAudioAssets, MeasuringCountsExactlyWhatTheTextWouldHoldWithoutTouchingMedia)
{
    const tests::TemporaryDirectory package;
    for (const std::size_t samples : { 0u, 1u, 2u, 3u, 1001u })
    {
        const auto inventory =
            inventoryOf({ tests::int16Asset("a", tests::ramp(samples + 1)),
                          tests::floatAssetOf("b \"quoted\"", std::vector<float>(samples, 0.5f)) });
        EXPECT_EQ(measuredLength(inventory, {}), static_cast<std::int64_t>(sectionText(inventory).size()));
        AudioAssetWriteOptions stored;
        stored.packagePath = package.path();
        EXPECT_EQ(measuredLength(inventory, stored),
                  static_cast<std::int64_t>(sectionText(inventory, stored).size()));
    }

    // Media that cannot even be read is measured, not read.
    const auto unreadable = inventoryOf({ tests::describedAsset("x", 3 * mib) });
    // 3 MiB of int16 mono is 1,572,864 frames. Embedded, that counts as 4 MiB of Base64; as
    // package media, only the 68-byte name is counted, because the header already includes the
    // empty quotes.
    const std::int64_t header =
        static_cast<std::int64_t>(std::string_view("\naudioAssets 1\naudioAsset \"x\" \"\" "
                                                   "44100 1 1572864 0 0 \"\"")
                                      .size());
    EXPECT_EQ(measuredLength(unreadable, {}), header + 4 * mib);
    AudioAssetWriteOptions named;
    named.packagePath = package.path();
    EXPECT_EQ(measuredLength(unreadable, named), header + 68);
}

TEST(ProjectTextAudioAssets, TheTextMayNotPass128MiBAfterAnAsset)
{
    // 96 MiB of PCM encodes to exactly 128 MiB of Base64, and with the record text that passes the
    // limit. As package media, only a name is written, so no limit is reached and the unused path
    // is never touched.
    const auto large = inventoryOf({ tests::describedAsset("large", 96 * mib) }); // Base64: 128 MiB
    EXPECT_EQ(
        test::failureOf([&] { (void)measuredLength(large, {}); }),
        "Embedded audio and plug-in state exceed the 128 MiB project limit. Shorten source recordings or "
        "remove unused clips.");
    AudioAssetWriteOptions named;
    named.packagePath = "/unused";
    EXPECT_NO_THROW((void)measuredLength(large, named));
}

// With mediaNames set, storage is 1 and the name comes from the map. An asset missing from the map
// makes writing throw std::out_of_range.
TEST(ProjectTextAudioAssets, AMediaNameMapNamesEveryAsset)
{
    const AssetPointer asset = tests::int16Asset("take", tests::ramp(4), 1);
    const ProjectMediaNameMap names { { "take", std::string(64, 'c') + ".pcm" } };
    AudioAssetWriteOptions options;
    options.mediaNames = &names;
    EXPECT_NE(sectionText(inventoryOf({ asset }), options).find(" 0 1 \"" + names.at("take") + "\""),
              std::string::npos);
    const ProjectMediaNameMap none;
    options.mediaNames = &none;
    EXPECT_THROW((void)sectionText(inventoryOf({ asset }), options), std::out_of_range);
}

// Each case stops at the first check it breaks. At 48 kHz, 28,800,000 frames is 600 s, and
// 346,080,000 is 7,210 s. Stereo 16-bit at 16 Mi + 1 frames is 4 bytes over 64 MiB. Stereo float
// at 33,554,432 frames is exactly 256 MiB. A 65-character digest plus ".pcm" is 69 bytes, one over
// the 68-byte field.
TEST(ProjectTextAudioAssets, RecordsAreCheckedBeforeTheirMediaIsRead)
{
    struct Case
    {
        std::int32_t version;
        std::string text;
        std::string_view outcome;
    };
    const std::vector<Case> cases {
        { 14, recordText("", 48000, 1, 10, "0 0"), "Audio asset IDs must be unique and nonempty." },
        { 14, recordText("a", 7999, 1, 10, "0 0"), "Audio assets require 8–192 kHz mono or stereo PCM." },
        { 14, recordText("a", 192001, 1, 10, "0 0"), "Audio assets require 8–192 kHz mono or stereo PCM." },
        { 14, recordText("a", 8000, 1, 10, "0 0"), acceptedEmbedded },
        { 14, recordText("a", 192000, 2, 10, "0 0"), acceptedEmbedded },
        { 14, recordText("a", 48000, 0, 10, "0 0"), "Audio assets require 8–192 kHz mono or stereo PCM." },
        { 14, recordText("a", 48000, 3, 10, "0 0"), "Audio assets require 8–192 kHz mono or stereo PCM." },
        { 14, recordText("a", 48000, 1, 10, "0 2"), "Unknown audio storage format." },
        { 14, recordText("a", 48000, 1, 10, "2 0"), "Unknown audio storage format." },
        { 14, recordText("a", 48000, 1, 10, "-1 0"), "Unknown audio storage format." },
        { 14, recordText("a", 48000, 1, 0, "0 0"), overLimit },
        // Version 7 has no format or storage: 16-bit embedded audio, 600 s, 64 MiB.
        { 7, recordText("a", 48000, 1, 28'800'000, ""), acceptedEmbedded },
        { 7, recordText("a", 48000, 2, 16 * mib + 1, ""), overLimit },
        // Versions 8 to 12: 600 seconds, 256 MiB.
        { 12, recordText("a", 48000, 1, 28'800'000, "0 0"), acceptedEmbedded },
        { 12, recordText("a", 48000, 1, 28'800'001, "0 0"), overLimit },
        { 12, recordText("a", 48000, 1, 28'800'001, "0 1"), overLimit },
        // Versions 13 and 14: 7,210 seconds; 256 MiB embedded, 16 GiB as package media.
        { 13, recordText("a", 48000, 1, 346'080'000, "0 1"), acceptedPackage },
        { 13, recordText("a", 48000, 1, 346'080'001, "0 1"), overLimit },
        { 13, recordText("a", 48000, 2, 33'554'432, "1 0"), acceptedEmbedded },
        { 13, recordText("a", 48000, 2, 33'554'433, "1 0"), overLimit },
        { 13, recordText("a", 48000, 2, 33'554'433, "1 1"), acceptedPackage },
        { 13, recordText("a", 48000, 1, 10, "0 1", "\"" + std::string(65, 'a') + ".pcm\""),
          "Damaged project: quoted field exceeds its 68 byte limit." },
        { 14, recordText("a", 48000, 1, 10, "0 1", "\"" + std::string(64, 'A') + ".pcm\""), acceptedPackage },
        { 14, "audioAssets 257\n", "Damaged project: excessive or negative item count." },
        { 14,
          "audioAssets 2\naudioAsset \"a\" \"n\" 48000 1 1 0 0 \"AAA=\"\naudioAsset \"a\" \"n\" 48000 1 1 0 "
          "0 \"AAA=\"",
          "Audio asset IDs must be unique and nonempty." },
    };
    for (const Case& test : cases)
        EXPECT_EQ(readFailure(test.text, test.version), test.outcome) << test.text.substr(0, 80);
}

// Before version 3 there is no section, nothing is consumed, and the next keyword is still
// readable.
TEST(ProjectTextAudioAssets, DocumentsBeforeVersion3HaveNoAssets)
{
    auto in = projectTextInput("tracks 0");
    EXPECT_TRUE(readAudioAssetSection(in, 2, {}).empty());
    expectKeyword(in, "tracks");
}

// A sparse file of 2 × frames bytes, 600 s of 16-bit mono, is renamed to its digest the way
// package media is named. A version 12 record at exactly 28,800,000 frames is read with a disk
// source, and one frame more is over the limit.
TEST(ProjectTextAudioAssets, ALongVersion12AssetIsAcceptedUpToItsLimit)
{
    const tests::ScopedTemporaryFolder temporary;
    const tests::TemporaryDirectory package;
    constexpr std::uint64_t frames = 28'800'000; // 600 s at 48 kHz
    std::filesystem::create_directories(package / "Media");
    const auto staging = package / "Media" / "zeros";
    tests::writeSparseFile(staging, 2 * frames);
    const std::string name = io_detail::fileDigest(staging, 2 * frames) + ".pcm";
    std::filesystem::rename(staging, package / "Media" / name);

    const std::string media = "\"" + name + "\"";
    const ProjectAssetMap read =
        readSection(recordText("long", 48000, 1, frames, "0 1", media), 12, { package.path() });
    ASSERT_NE(read.at("long")->diskSource, nullptr);
    EXPECT_EQ(read.at("long")->frameCount(), frames);
    EXPECT_EQ(readFailure(recordText("long", 48000, 1, frames + 1, "0 1", media), 12, { package.path() }),
              overLimit);
}

// admit returns an asset's PCM bytes and adds them to the budget. 16 Mi stereo 16-bit frames is 64
// MiB, and 4 Mi more is 16 MiB, reaching 80 MiB, after which a single frame is refused. The final
// true selects 4-byte samples, so 1,000,000,000 stereo frames make 8,000,000,000 bytes.
TEST(ProjectTextAudioAssets, TheBudgetNeverWraps)
{
    const AudioAssetLimits old = audioAssetLimits(7, false);
    AudioAssetBudget budget;
    EXPECT_EQ(budget.admit(old, 48000, 2, 16 * mib, false), 64 * mib);
    EXPECT_EQ(budget.admit(old, 48000, 2, 4 * mib, false), 16 * mib); // exactly 80 MiB
    EXPECT_EQ(test::failureOf([&] { (void)budget.admit(old, 48000, 1, 1, false); }),
              "Project media exceeds its memory budget.");

    // Package media may pass the 1 GiB of embedded media; an embedded asset then has no room
    // left, however small.
    AudioAssetBudget mixed;
    (void)mixed.admit(audioAssetLimits(13, true), 192000, 2, 1'000'000'000, true); // 8 GB
    EXPECT_EQ(test::failureOf([&] { (void)mixed.admit(audioAssetLimits(13, false), 48000, 1, 1, false); }),
              "Project media exceeds its memory budget.");
    EXPECT_EQ(mixed.acceptedBytes(), 8'000'000'000u);
    EXPECT_NO_THROW((void)mixed.admit(audioAssetLimits(13, true), 48000, 1, 1, false));

    // 357,913,944 is 4 × ceil(256 MiB / 3) and 89,478,488 is 4 × ceil(64 MiB / 3), the Base64
    // lengths of those sizes. Version 14 package media stores only a 68-byte name.
    const AudioAssetLimits full = audioAssetLimits(14, true);
    EXPECT_EQ(full.largestAssetBytes, 16 * 1024 * mib);
    EXPECT_EQ(full.budgetBytes, 1024 * 1024 * mib);
    EXPECT_EQ(full.mediaFieldBytes, 68u);
    EXPECT_EQ(audioAssetLimits(12, true).mediaFieldBytes, 357'913'944u);
    EXPECT_EQ(audioAssetLimits(3, false).mediaFieldBytes, 89'478'488u);
}

// The full-state record names its media by the manifest's digest. Reading it with
// windowsStateMedia set returns the manifest's own shared pointer. An id absent from the manifest,
// a different name, a different display name, a different digest, or embedded PCM are each
// refused.
TEST(ProjectTextAudioAssets, AFullStateDocumentSharesTheManifestsMedia)
{
    const AssetPointer take = tests::int16Asset("take", tests::ramp(100), 1);
    const ProjectAssetMap manifest = readSection(sectionText(inventoryOf({ take })), 13);
    const std::string name = io_detail::audioMediaDigest(*take) + ".pcm";
    const ProjectMediaNameMap names { { "take", name } };
    AudioAssetWriteOptions options;
    options.mediaNames = &names;
    const std::string full = sectionText(inventoryOf({ take }), options);

    AudioAssetReadOptions windows;
    windows.windowsStateMedia = &manifest;
    const ProjectAssetMap read = readSection(full, 14, windows);
    EXPECT_EQ(read.at("take"), manifest.at("take")); // the very same asset: one copy of the audio

    const auto failure = [&](const std::string& text) { return readFailure(text, 14, windows); };
    EXPECT_EQ(failure(recordText("other", 48000, 1, 100, "0 1", "\"" + name + "\"")),
              "Windows state references absent project media.");
    EXPECT_EQ(failure(recordText("take", 48000, 1, 100, "0 1", "\"" + name + "\"")), // another name
              "Windows state no longer matches the project's media.");
    std::string renamed = full;
    renamed.replace(renamed.find("\"take\" \"take\""), 13, "\"take\" \"Take\"");
    EXPECT_EQ(failure(renamed), "Windows state no longer matches the project's media.");
    std::string otherMedia = full;
    otherMedia.replace(otherMedia.find(name), 64, std::string(64, 'e'));
    EXPECT_EQ(failure(otherMedia), "Windows state no longer matches the project's media.");
    EXPECT_EQ(failure(sectionText(inventoryOf({ take }))),
              "Windows state must reference existing media without duplicating PCM.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
