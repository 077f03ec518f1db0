/*
 * Exercises storing an asset's PCM in a package's Media folder under a digest-derived name, and
 * the per-process cache behind it. storeProjectMedia writes through a staging file. It checks a
 * file already present by comparing the ProjectMediaIdentity from inspectProjectMedia with the
 * remembered one, and digests the file again when they differ. lookupStoredMedia and
 * rememberStoredMedia expose that cache, keyed by asset object, so tests can seed it or observe
 * what a store left behind. Linked folders and files, altered content and failed writes are
 * refused with fixed messages.
 */
#include "project/packages/ProjectMediaFiles.h"

#include "project/packages/StoredMediaCache.h"
#include "project/support/MediaTestSupport.h"
#include "project/support/ProjectMediaTestSupport.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using io_detail::inspectProjectMedia;
using io_detail::ProjectMediaIdentity;
using io_detail::storeProjectMedia;

// The message every refused store of altered media must give, whether or not the asset was stored
// before.
constexpr std::string_view changedMessage =
    "A project media file was changed. Save to a new project package.";

// Sorting makes comparisons independent of the order in which the directory lists its entries.
std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the runtime_error message a store throws, for tests that expect a refusal.
std::string storeFailure(const std::shared_ptr<const AudioAsset>& asset, const std::filesystem::path& package)
{
    return tests::failureOf<std::runtime_error>([&] { (void)storeProjectMedia(asset, package); });
}

// Moves a file's modification time one second back, as a later touch or copy would change it.
void shiftModificationTime(const std::filesystem::path& path)
{
    struct stat status
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The access time is kept as it was. Only the modification time moves, by one whole second,
    // with its nanoseconds unchanged.
    const timespec times[2] = { status.st_atim, { status.st_mtim.tv_sec - 1, status.st_mtim.tv_nsec } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ProjectMediaFiles, StoresTheLittleEndianPcmUnderItsDigestAndLeavesNoStagingFile)
{
    const tests::TemporaryDirectory package;
    // One 16-bit and one float asset, so both sample formats go through the same naming and
    // writing path.
    for (const auto& asset : { tests::int16Asset("shorts", tests::ramp(1000)),
                               tests::floatAssetOf("floats", { 0.5f, -0.25f, 1.0f }, 1) })
    {
        const std::string pcm = tests::pcmBytesOf(*asset);
        const std::string name = storeProjectMedia(asset, package.path());
        EXPECT_EQ(name, tests::mediaNameOf(pcm));
        // Both names have the same length of 68 characters, whatever the content.
        EXPECT_EQ(name.size(), 68u);
        EXPECT_EQ(tests::readTestFile(package / "Media" / name), pcm);
    }
    EXPECT_EQ(namesIn(package / "Media").size(), 2u); // no ".pcm-" staging file is left
}

TEST(ProjectMediaFiles, ASecondStoreOfTheSameAssetReadsNothing)
{
    const tests::TemporaryDirectory package;
    const auto asset = tests::int16Asset("take", tests::ramp(4096));
    const std::string name = storeProjectMedia(asset, package.path());
    // The identity is taken now so the test can show later that the second store left the file
    // untouched.
    const auto identity = inspectProjectMedia(package / "Media" / name);

    // Were the asset read again, its new content would give another name and a second file.
    asset->samples[0] ^= 0x5555;
    EXPECT_EQ(storeProjectMedia(asset, package.path()), name);
    EXPECT_EQ(namesIn(package / "Media"), std::vector<std::string> { name });
    // An unchanged identity shows the file was not rewritten either.
    EXPECT_EQ(inspectProjectMedia(package / "Media" / name), identity);
}

TEST(ProjectMediaFiles, AnotherPackageReusesTheKnownNameButWritesAndVerifiesItsOwnFile)
{
    const tests::TemporaryDirectory first;
    const tests::TemporaryDirectory second;
    const auto asset = tests::int16Asset("take", tests::ramp(512));
    const std::string pcm = tests::pcmBytesOf(*asset);
    const std::string name = storeProjectMedia(asset, first.path());
    // The name comes from the cache, but the second package still receives its own file holding
    // the full PCM.
    EXPECT_EQ(storeProjectMedia(asset, second.path()), name);
    EXPECT_EQ(tests::readTestFile(second / "Media" / name), pcm);
}

TEST(ProjectMediaFiles, AFileOfAnEarlierRunIsVerifiedAndKept)
{
    const tests::TemporaryDirectory package;
    const auto asset = tests::int16Asset("take", tests::ramp(300));
    const std::string pcm = tests::pcmBytesOf(*asset);
    // The file is written as an earlier run would have left it, without this process having stored
    // the asset.
    const std::string name = tests::mediaNameOf(pcm);
    std::filesystem::create_directories(package / "Media");
    tests::writeTestFile(package / "Media" / name, pcm);
    const auto before = inspectProjectMedia(package / "Media" / name);

    EXPECT_EQ(storeProjectMedia(asset, package.path()), name);
    EXPECT_EQ(inspectProjectMedia(package / "Media" / name), before); // not rewritten
}

TEST(ProjectMediaFiles, AChangedMediaFileIsRefusedAndLeftAsItIs)
{
    const tests::TemporaryDirectory package;
    const auto asset = tests::int16Asset("take", tests::ramp(300));
    const std::string name = storeProjectMedia(asset, package.path());
    const auto path = package / "Media" / name;

    // Same size, one byte changed: the identity no longer matches, so the file is digested.
    std::string altered = tests::readTestFile(path);
    altered[17] ^= 1;
    tests::writeTestFile(path, altered);
    EXPECT_EQ(storeFailure(asset, package.path()), changedMessage);
    // The refused file keeps the altered bytes. The store neither repairs nor removes it.
    EXPECT_EQ(tests::readTestFile(path), altered);

    // The same for an asset this process never stored, and for a file of another size.
    const auto fresh = tests::int16Asset("take", tests::ramp(300));
    EXPECT_EQ(storeFailure(fresh, package.path()), changedMessage);
    // One extra byte changes the size, another way the identity stops matching.
    tests::writeTestFile(path, tests::pcmBytesOf(*asset) + "x");
    EXPECT_EQ(storeFailure(asset, package.path()), changedMessage);
}

TEST(ProjectMediaFiles, ATouchedFileIsVerifiedAgainRatherThanReused)
{
    const tests::TemporaryDirectory package;
    const auto asset = tests::int16Asset("take", tests::ramp(300));
    const std::string name = storeProjectMedia(asset, package.path());
    const auto path = package / "Media" / name;
    // Only the modification time changes, so the remembered identity goes stale while the content
    // stays correct.
    shiftModificationTime(path);
    const auto touched = inspectProjectMedia(path);
    // The same name comes back because the content still verifies.
    EXPECT_EQ(storeProjectMedia(asset, package.path()), name);

    // The verified identity is the one remembered now.
    const auto known = io_detail::lookupStoredMedia(asset);
    // A single cached entry means the stale identity for this folder was replaced, not kept beside
    // the new one.
    ASSERT_EQ(known.count, 1u);
    EXPECT_EQ(known.identities[0], *touched);
}

TEST(ProjectMediaFiles, RefusesLinksForTheFolderAndTheFile)
{
    const tests::TemporaryDirectory elsewhere;
    const tests::TemporaryDirectory package;
    // The Media folder itself is a link to another directory, so the store must refuse before
    // writing anything there.
    std::filesystem::create_symlink(elsewhere.path(), package / "Media");
    const auto asset = tests::int16Asset("take", tests::ramp(64));
    EXPECT_EQ(storeFailure(asset, package.path()), "Project media folder cannot be a symbolic link.");
    // Nothing reached the link's target.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));

    const tests::TemporaryDirectory other;
    const std::string pcm = tests::pcmBytesOf(*asset);
    tests::writeTestFile(elsewhere / "real.pcm", pcm);
    std::filesystem::create_directories(other / "Media");
    // This time the folder is real, but the file under the expected name is a link, even though it
    // points at correct content.
    std::filesystem::create_symlink(elsewhere / "real.pcm", other / "Media" / tests::mediaNameOf(pcm));
    EXPECT_EQ(storeFailure(asset, other.path()),
              "Project media must be a regular file and cannot be a symbolic link.");
    // A null asset is refused with a message of its own.
    EXPECT_EQ(storeFailure(nullptr, other.path()), "Cannot save an empty project media asset.");
}

TEST(ProjectMediaFiles, InspectionReportsNothingForAMissingFileAndRefusesOtherKinds)
{
    const tests::TemporaryDirectory folder;
    // A missing path is not an error: inspection returns nullopt.
    EXPECT_EQ(inspectProjectMedia(folder / "missing.pcm"), std::nullopt);
    EXPECT_EQ(tests::failureOf<std::runtime_error>([&] { (void)inspectProjectMedia(folder.path()); }),
              "Project media must be a regular file and cannot be a symbolic link.");
    tests::writeTestFile(folder / "file", "abc");
    // A path that runs through a regular file fails with ENOTDIR. That error comes back as a
    // system_error whose message carries the inspection prefix.
    EXPECT_EQ(
        tests::failureOf<std::system_error>([&] { (void)inspectProjectMedia(folder / "file" / "below"); }),
        std::string("Inspect project media: ") + std::generic_category().message(ENOTDIR));
    const auto identity = inspectProjectMedia(folder / "file");
    ASSERT_TRUE(identity.has_value());
    // The size is the file's byte count, 3 for "abc".
    EXPECT_EQ(identity->size, 3);
}

TEST(ProjectMediaFiles, AFailedWriteLeavesNoStagingFileAndRemembersNothing)
{
    const tests::TemporaryDirectory package;
    // A known name but media that cannot be read: the write fails after staging began.
    const auto unreadable = tests::describedAsset("take", 4096);
    const std::string name = tests::mediaNameOf("not this content");
    // The seeded entry supplies a known name for another folder, so this package's file must still
    // be written.
    io_detail::rememberStoredMedia(unreadable, "/elsewhere/Media", name, ProjectMediaIdentity {});
    // The store fails with logic_error, passed through as it was thrown.
    EXPECT_THROW((void)storeProjectMedia(unreadable, package.path()), std::logic_error);
    EXPECT_TRUE(namesIn(package / "Media").empty());
    // The seeded entry stays the only one: the failed write added nothing to the cache.
    EXPECT_EQ(io_detail::lookupStoredMedia(unreadable).count, 1u);

    // A described size of 2^62 bytes is reported as a lack of disk space, and again no staging
    // file remains.
    const auto huge = tests::describedAsset("huge", std::uint64_t { 1 } << 62);
    io_detail::rememberStoredMedia(huge, "/elsewhere/Media", name, ProjectMediaIdentity {});
    EXPECT_EQ(storeFailure(huge, package.path()), "Not enough disk space to save project media.");
    EXPECT_TRUE(namesIn(package / "Media").empty());
}

TEST(ProjectMediaFiles, ConcurrentWritersOfOneContentPublishOneFile)
{
    const tests::TemporaryDirectory package;
    constexpr int writers = 6;
    std::vector<std::shared_ptr<AudioAsset>> assets;
    for (int i = 0; i < writers; ++i)
        assets.push_back(tests::int16Asset("take", tests::ramp(300'000))); // equal content, separate objects
    std::vector<std::string> names(writers);
    std::vector<std::thread> threads;
    // All threads store into one package at the same time. Each must return the same name, and
    // exactly one file may remain.
    for (int i = 0; i < writers; ++i)
        threads.emplace_back([&, i] { names[i] = storeProjectMedia(assets[i], package.path()); });
    for (auto& thread : threads)
        thread.join();
    const std::string expected = tests::mediaNameOf(tests::pcmBytesOf(*assets[0]));
    for (const auto& name : names)
        EXPECT_EQ(name, expected);
    EXPECT_EQ(namesIn(package / "Media"), std::vector<std::string> { expected });
}

TEST(StoredMediaCache, KeepsEightFoldersPerAssetDroppingTheOneThatSortsFirst)
{
    const auto asset = tests::int16Asset("take", { 1 });
    // Nine folders for one asset, one more than is kept. Identity fileIndex i marks folder i, so
    // survivors can be told apart.
    for (int i = 0; i < 9; ++i)
        io_detail::rememberStoredMedia(
            asset, "/packages/" + std::to_string(i) + "/Media", "name.pcm",
            ProjectMediaIdentity { 1, static_cast<std::uint64_t>(i), 2, 0, 0, 0, 0 });
    const auto known = io_detail::lookupStoredMedia(asset);
    EXPECT_EQ(known.fileName, "name.pcm");
    ASSERT_EQ(known.count, 8u);
    for (std::size_t i = 0; i < known.count; ++i)
        EXPECT_EQ(known.identities[i].fileIndex, i + 1); // folder 0 went; the others in key order

    // Remembering a known folder again overwrites it and evicts nothing.
    io_detail::rememberStoredMedia(asset, "/packages/1/Media", "name.pcm",
                                   ProjectMediaIdentity { 9, 9, 9, 9, 9, 9, 9 });
    const auto again = io_detail::lookupStoredMedia(asset);
    ASSERT_EQ(again.count, 8u);
    // "/packages/1/Media" now sorts first among the survivors, so its overwritten identity appears
    // at index 0.
    EXPECT_EQ(again.identities[0], (ProjectMediaIdentity { 9, 9, 9, 9, 9, 9, 9 }));
}

TEST(StoredMediaCache, KeepsTheMostRecentlyUsedOfAtMost256LiveAssets)
{
    std::vector<std::shared_ptr<AudioAsset>> assets;
    // 257 assets, one more than the cache keeps.
    for (int i = 0; i < 257; ++i)
        assets.push_back(tests::int16Asset("asset", { static_cast<std::int16_t>(i) }));
    for (int i = 0; i < 256; ++i)
        io_detail::rememberStoredMedia(assets[i], "/p/Media", std::to_string(i), {});
    EXPECT_EQ(io_detail::lookupStoredMedia(assets[0]).fileName, "0"); // asset 1 is now the least recent

    // Storing a 257th asset evicts exactly the least recently used one, asset 1. Asset 0 survives
    // because of the lookup just before.
    io_detail::rememberStoredMedia(assets[256], "/p/Media", "256", {});
    // An evicted or unknown asset reports an empty file name.
    EXPECT_EQ(io_detail::lookupStoredMedia(assets[1]).fileName, "");
    EXPECT_EQ(io_detail::lookupStoredMedia(assets[0]).fileName, "0");
    EXPECT_EQ(io_detail::lookupStoredMedia(assets[256]).fileName, "256");

    // An asset that is gone drops out; an equal but different object was never stored.
    const std::weak_ptr<AudioAsset> gone = assets[2];
    assets[2].reset();
    // The cache holds no owning reference: once the test drops its pointer, the asset is
    // destroyed.
    EXPECT_TRUE(gone.expired());
    // Lookup is by object, not by content or id: an equal new asset finds nothing, while the
    // stored object still does.
    EXPECT_EQ(io_detail::lookupStoredMedia(tests::int16Asset("asset", { 3 })).fileName, "");
    EXPECT_EQ(io_detail::lookupStoredMedia(assets[3]).fileName, "3");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
