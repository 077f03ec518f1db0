/*
 * Tests how project audio media is loaded from three sources: a file in a package's Media folder,
 * embedded Base64 text, and raw bytes held in memory. A package file is reached only through a
 * reference of 64 lowercase hex characters plus ".pcm", and must match its declared size and its
 * name's digest. Media above 8 MiB is not read into the asset's sample vectors; instead the asset
 * gets a disk source, either on the package's own file or on a private temporary file. Each path
 * refuses partial frames and, for float data, non-finite samples. The helpers build packages,
 * empty assets and PCM fixtures for the tests.
 */
#include "project/packages/ProjectMediaLoading.h"

#include "project/packages/ProjectMediaInventory.h"
#include "project/support/MediaTestSupport.h"
#include "project/support/ProjectMediaTestSupport.h"
#include "support/Eventually.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The resident limit in bytes (8,388,608). Fixtures are sized exactly at it or one frame past it.
constexpr std::uint64_t eightMiB = 8 * 1024 * 1024;

// A package whose Media folder holds `pcm` under its digest name; returns the name.
std::string addPackageMedia(const std::filesystem::path& package, std::string_view pcm)
{
    std::filesystem::create_directories(package / "Media");
    // The file is named after its content, so the loader can check the bytes against the name. The
    // tests later compare an asset's checksum with the first 64 characters of this name.
    const std::string name = tests::mediaNameOf(pcm);
    tests::writeTestFile(package / "Media" / name, pcm);
    return name;
}

// Only channels and sample rate are set; the loader must fill either the sample vectors or a disk
// source. The channel count sets the frame size used in the whole-frame checks.
std::shared_ptr<AudioAsset> emptyAsset(std::uint32_t channels)
{
    auto asset = makeAudioAsset();
    asset->channels = channels;
    asset->sampleRate = 48000;
    return asset;
}

std::string base64Of(std::string_view pcm)
{
    // The project writer's encoder, through a resident 16-bit asset holding the same bytes.
    auto asset = makeAudioAsset();
    // Two bytes per 16-bit sample. Float bytes pass through unchanged, so the encoder sees the
    // exact bytes whatever format they stand for.
    asset->samples.resize(pcm.size() / 2);
    std::memcpy(asset->samples.data(), pcm.data(), pcm.size());
    return io_detail::encodeEmbeddedMedia(*asset);
}

std::string floatRampPcm(std::size_t samples)
{
    std::vector<float> values(samples);
    for (std::size_t i = 0; i < samples; ++i)
        values[i] = static_cast<float>(i % 4000) / 4000.0f - 0.5f;
    return tests::floatPcm(values);
}

TEST(ProjectMediaLoading, MediaReferencesAreCheckedBeforeAnyPathIsBuilt)
{
    const tests::TemporaryDirectory package;
    const std::string valid = std::string(64, 'a') + ".pcm";
    struct Case
    {
        std::string reference;
        std::string outcome;
    };
    std::string upperDigit = valid;
    // An uppercase hex digit is refused even though the length and extension are right.
    upperDigit[10] = 'A';
    const std::vector<Case> cases {
        { valid, "" },
        { std::string(64, '0') + ".pcm", "" },
        { std::string(64, 'a') + ".PCM", "Invalid project media reference." },
        { upperDigit, "Invalid project media reference." },
        { std::string(65, 'a') + ".pcm", "Invalid project media reference." },
        { std::string(63, 'a') + ".pcm", "Invalid project media reference." },
        { std::string(63, 'a') + "g.pcm", "Invalid project media reference." },
        { "../" + std::string(61, 'a') + ".pcm", "Invalid project media reference." },
    };
    for (const Case& test : cases)
    {
        // Accepted references resolve directly under the package's Media folder. The "../" case
        // has the right total length, so the refusal rests on the characters and not only on the
        // count.
        if (test.outcome.empty())
            EXPECT_EQ(packageMediaPath(package.path(), test.reference), package / "Media" / test.reference);
        else
            EXPECT_EQ(tests::failureOf<std::runtime_error>(
                          [&] { (void)packageMediaPath(package.path(), test.reference); }),
                      test.outcome)
                << test.reference;
    }
    // An empty package path is refused before the reference is looked at.
    EXPECT_EQ(tests::failureOf<std::runtime_error>([&] { (void)packageMediaPath({}, valid); }),
              "Open the containing .plvp project package instead of its internal Project.plv file.");
}

TEST(ProjectMediaLoading, MediaCannotRedirectOutsideThePackage)
{
    const tests::TemporaryDirectory elsewhere;
    const std::string pcm = tests::int16Pcm(tests::ramp(16));
    const std::string name = addPackageMedia(elsewhere.path(), pcm);

    const tests::TemporaryDirectory linkedFolder;
    // Two redirections: here the whole Media folder is a link, and below only the media file is.
    // In both cases the content behind the link matches the name and size, yet both are refused.
    std::filesystem::create_symlink(elsewhere / "Media", linkedFolder / "Media");
    const tests::TemporaryDirectory linkedFile;
    std::filesystem::create_directories(linkedFile / "Media");
    std::filesystem::create_symlink(elsewhere / "Media" / name, linkedFile / "Media" / name);

    for (const auto* package : { &linkedFolder, &linkedFile })
    {
        auto asset = emptyAsset(1);
        EXPECT_EQ(tests::failureOf<std::runtime_error>(
                      [&] { loadPackageMedia(*asset, package->path(), name, pcm.size(), false); }),
                  "Project media cannot redirect outside the package.");
    }
}

TEST(ProjectMediaLoading, PackageMediaMustExistWithItsSizeAndDigest)
{
    const tests::TemporaryDirectory package;
    const std::string pcm = tests::int16Pcm(tests::ramp(100));
    const std::string name = addPackageMedia(package.path(), pcm);
    // A well-formed name for content that was never written, so no such file exists.
    const std::string absent = tests::mediaNameOf("other");

    const auto failure = [&](const std::string& reference, std::uint64_t size)
    {
        auto asset = emptyAsset(1);
        return tests::failureOf<std::runtime_error>(
            [&] { loadPackageMedia(*asset, package.path(), reference, size, false); });
    };
    EXPECT_EQ(failure(absent, 2), "Project media is missing, truncated or oversized: " + absent);
    // A declared size one byte short of the file gets the same message as an absent file. The
    // declared size must equal the file size exactly.
    EXPECT_EQ(failure(name, pcm.size() - 1), "Project media is missing, truncated or oversized: " + name);

    std::string altered = pcm;
    // Flipping one bit keeps the size unchanged, so only the digest check can catch the change.
    altered[3] ^= 0x10;
    tests::writeTestFile(package / "Media" / name, altered);
    EXPECT_EQ(failure(name, pcm.size()), "Project media is modified: " + name);

    tests::writeTestFile(package / "Media" / name, pcm + "zz");
    EXPECT_EQ(failure(name, pcm.size()), "Project media is missing, truncated or oversized: " + name);

    tests::writeTestFile(package / "Media" / name, pcm);
    auto asset = emptyAsset(1);
    loadPackageMedia(*asset, package.path(), name, pcm.size(), false);
    // The checksum is the name without ".pcm". Small media becomes resident and gets no disk
    // source.
    EXPECT_EQ(asset->checksum, name.substr(0, 64));
    EXPECT_EQ(asset->diskSource, nullptr);
    EXPECT_EQ(asset->samples, tests::ramp(100));
}

TEST(ProjectMediaLoading, PackageMediaAbove8MiBStaysOnDiskInThePackage)
{
    const tests::TemporaryDirectory package;

    // Exactly 8 MiB of float mono: resident.
    const std::string atLimit = floatRampPcm(eightMiB / 4);
    const std::string residentName = addPackageMedia(package.path(), atLimit);
    auto resident = emptyAsset(1);
    loadPackageMedia(*resident, package.path(), residentName, atLimit.size(), true);
    EXPECT_EQ(resident->diskSource, nullptr);
    EXPECT_EQ(resident->floatSamples.size(), eightMiB / 4);

    // One frame more: a disk source on the package's own file, which it never deletes.
    const std::string above = floatRampPcm(eightMiB / 4 + 1);
    const std::string diskName = addPackageMedia(package.path(), above);
    {
        auto disk = emptyAsset(1);
        loadPackageMedia(*disk, package.path(), diskName, above.size(), true);
        ASSERT_NE(disk->diskSource, nullptr);
        EXPECT_TRUE(disk->floatSamples.empty());
        EXPECT_EQ(disk->frameCount(), eightMiB / 4 + 1);
        EXPECT_EQ(disk->checksum, diskName.substr(0, 64));
        EXPECT_EQ(tests::pcmBytesOf(*disk), above);
    }
    EXPECT_TRUE(std::filesystem::exists(package / "Media" / diskName));

    // Stereo 16-bit media of an odd number of samples is not whole frames.
    const std::string odd = tests::int16Pcm(tests::ramp(eightMiB / 2 + 1));
    const std::string oddName = addPackageMedia(package.path(), odd);
    auto stereo = emptyAsset(2);
    EXPECT_EQ(tests::failureOf<std::runtime_error>(
                  [&] { loadPackageMedia(*stereo, package.path(), oddName, odd.size(), false); }),
              "Incomplete project media frames.");
}

TEST(ProjectMediaLoading, ANonFiniteSampleFailsLargeFloatMediaButIsJustASampleIn16BitMedia)
{
    const tests::TemporaryDirectory package;
    std::string pcm = floatRampPcm(10 * 1024 * 1024 / 4);
    const std::string nan = tests::floatPcm({ std::numeric_limits<float>::quiet_NaN() });
    // The NaN is written at byte 7 MiB, a multiple of 4, so it is one whole float inside
    // disk-backed media.
    pcm.replace(7 * 1024 * 1024, 4, nan);
    const std::string name = addPackageMedia(package.path(), pcm);

    auto floats = emptyAsset(1);
    // This message differs from the resident one further down, so large float media is scanned on
    // its own path.
    EXPECT_EQ(tests::failureOf<std::runtime_error>(
                  [&] { loadPackageMedia(*floats, package.path(), name, pcm.size(), true); }),
              "Audio media contains nonfinite PCM.");

    auto shorts = emptyAsset(2);
    loadPackageMedia(*shorts, package.path(), name, pcm.size(), false);
    ASSERT_NE(shorts->diskSource, nullptr);
    // Read as 16-bit stereo, the same 10 MiB make 2,621,440 frames of 4 bytes; the NaN bits are
    // just two ordinary samples.
    EXPECT_EQ(shorts->frameCount(), pcm.size() / 4);

    // Small media is checked as it becomes resident.
    const std::string small = tests::floatPcm({ 0.0f, std::numeric_limits<float>::infinity() });
    const std::string smallName = addPackageMedia(package.path(), small);
    auto smallAsset = emptyAsset(1);
    EXPECT_EQ(tests::failureOf<std::runtime_error>(
                  [&] { loadPackageMedia(*smallAsset, package.path(), smallName, small.size(), true); }),
              "Media contains nonfinite audio.");
}

TEST(ProjectMediaLoading, EmbeddedMediaUpTo8MiBIsDecodedInMemory)
{
    // Watches the temporary folder, so the tests can see whether staging files appear or remain.
    const tests::ScopedTemporaryFolder temporary;
    // Exactly 8 MiB of stereo 16-bit data: it divides into whole 4-byte frames and is decoded in
    // memory.
    const std::string pcm = tests::int16Pcm(tests::ramp(eightMiB / 2));
    auto asset = emptyAsset(2);
    loadEmbeddedMedia(*asset, base64Of(pcm), pcm.size(), false);
    EXPECT_EQ(asset->diskSource, nullptr);
    EXPECT_EQ(asset->samples, tests::ramp(eightMiB / 2));
    // Embedded media that stays resident gets no checksum and no temporary file.
    EXPECT_TRUE(asset->checksum.empty());
    EXPECT_TRUE(temporary.files().empty());

    auto floats = emptyAsset(1);
    loadEmbeddedMedia(*floats, base64Of(tests::floatPcm({ 0.5f, -0.75f })), 8, true);
    EXPECT_EQ(floats->floatSamples, (std::vector<float> { 0.5f, -0.75f }));
}

TEST(ProjectMediaLoading, LargerEmbeddedMediaIsStagedPrivatelyWithItsChecksum)
{
    const tests::ScopedTemporaryFolder temporary;
    // 2,097,154 floats: 8 MiB plus 8 bytes, which is 1,048,577 stereo frames.
    const std::string pcm = floatRampPcm(eightMiB / 4 + 2); // one stereo frame more than 8 MiB
    {
        auto asset = emptyAsset(2);
        loadEmbeddedMedia(*asset, base64Of(pcm), pcm.size(), true);
        ASSERT_NE(asset->diskSource, nullptr);
        // For staged media the checksum is the SHA-256 of the raw PCM, not of the Base64 text.
        EXPECT_EQ(asset->checksum, platform::sha256Hex(pcm));
        EXPECT_EQ(asset->frameCount(), (eightMiB / 4 + 2) / 2);
        EXPECT_EQ(tests::pcmBytesOf(*asset), pcm);

        const auto files = temporary.files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files[0].filename().string().starts_with("quillvane-embedded-"));
        // The staged file allows owner read and write only.
        EXPECT_EQ(std::filesystem::status(files[0]).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // The source deletes its file with its last reference, which the media store's peak worker
    // may hold for a moment longer.
    EXPECT_TRUE(tests::eventually([&temporary] { return temporary.files().empty(); }));
}

TEST(ProjectMediaLoading, EmbeddedMediaFailuresLeaveNoFileBehind)
{
    const tests::ScopedTemporaryFolder temporary;
    const auto failure = [](std::string_view text, std::uint64_t size, bool isFloat, std::uint32_t channels)
    {
        auto asset = emptyAsset(channels);
        return tests::failureOf<std::runtime_error>([&] { loadEmbeddedMedia(*asset, text, size, isFloat); });
    };

    // A large float text whose very last word is +infinity.
    std::string pcm = floatRampPcm(eightMiB / 4 + 1);
    // The last 4 bytes become +infinity, so the non-finite check must cover large staged media to
    // its end.
    pcm.replace(pcm.size() - 4, 4, tests::floatPcm({ std::numeric_limits<float>::infinity() }));
    EXPECT_EQ(failure(base64Of(pcm), pcm.size(), true, 1), "Media contains nonfinite audio.");
    EXPECT_EQ(failure(base64Of(tests::floatPcm({ std::numeric_limits<float>::quiet_NaN() })), 4, true, 1),
              "Media contains nonfinite audio.");

    const std::string small = tests::int16Pcm(tests::ramp(6));
    // 12 decoded bytes against a declared 13 or 11: a size mismatch is caught before any frame
    // check.
    EXPECT_EQ(failure(base64Of(small), small.size() + 1, false, 1),
              "Audio PCM size does not match its declared frames and channels.");
    EXPECT_EQ(failure(base64Of(small), small.size() - 1, false, 1),
              "Audio PCM size does not match its declared frames and channels.");
    // Empty text declaring zero bytes is refused as having incomplete frames, so zero frames is
    // not accepted.
    EXPECT_EQ(failure("", 0, false, 1), "Incomplete embedded PCM frames.");
    // 12 bytes do not fill whole 8-byte float stereo frames.
    EXPECT_EQ(failure(base64Of(small), small.size(), true, 2),
              "Incomplete embedded PCM frames."); // 12 of 8-byte frames
    // Four unpadded Base64 characters carry 3 bytes, which is not a whole number of 2-byte mono
    // frames. The same message is given with zero channels.
    EXPECT_EQ(failure("Zm9v", 3, false, 1), "Incomplete embedded PCM frames.");
    EXPECT_EQ(failure("Zm9v", 3, false, 0), "Incomplete embedded PCM frames.");
    // Refused for its padding alone.
    EXPECT_EQ(failure("Zm9=", 2, false, 1), "Binary data has noncanonical Base64 padding.");
    // None of these failures leaves a staged file behind.
    EXPECT_TRUE(temporary.files().empty());
}

TEST(ProjectMediaLoading, ResidentPcmMustBeWholeFiniteSamples)
{
    auto asset = emptyAsset(1);
    loadResidentPcm(*asset, tests::int16Pcm({ 1, -2, 3 }), false);
    EXPECT_EQ(asset->samples, (std::vector<std::int16_t> { 1, -2, 3 }));
    // The same asset is reused, now loaded as float. Negative zero is finite and is kept as it is.
    loadResidentPcm(*asset, tests::floatPcm({ 0.25f, -0.0f }), true);
    EXPECT_EQ(asset->floatSamples, (std::vector<float> { 0.25f, -0.0f }));

    const auto failure = [](std::string_view bytes, bool isFloat)
    {
        auto target = emptyAsset(1);
        return tests::failureOf<std::runtime_error>([&] { loadResidentPcm(*target, bytes, isFloat); });
    };
    // 3 bytes are not whole 16-bit samples, and 5 bytes are not whole floats.
    EXPECT_EQ(failure("abc", false), "Incomplete PCM audio frames.");
    EXPECT_EQ(failure("abcde", true), "Incomplete float audio frames.");
    EXPECT_EQ(failure(tests::floatPcm({ 1.0f, -std::numeric_limits<float>::infinity() }), true),
              "Media contains nonfinite audio.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
