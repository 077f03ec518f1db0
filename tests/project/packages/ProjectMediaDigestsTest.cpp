/*
 * Checks the media digest helpers against platform::sha256Hex of the same bytes, given as
 * lowercase hex. mediaDigest pulls bytes through a reader callback in bounded, consecutive pieces.
 * textDigest hashes a string. fileDigest hashes a given-length prefix of a file. audioMediaDigest
 * hashes an asset's little-endian PCM. Each helper's empty-input case must produce the same empty
 * digest.
 */
#include "project/packages/ProjectMediaDigests.h"

#include "project/support/MediaTestSupport.h"
#include "project/support/ProjectMediaTestSupport.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using io_detail::audioMediaDigest;
using io_detail::fileDigest;
using io_detail::mediaDigest;
using io_detail::textDigest;

// Digest of zero bytes. textDigest("") must equal it, and the zero-length cases of all four
// helpers compare against it.
constexpr std::string_view emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Builds size bytes that change from one position to the next, so a digest over pieces read in the
// wrong order or twice would differ. For example, i = 2 gives 262 & 0xFF = 6.
std::string patterned(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return bytes;
}

TEST(ProjectMediaDigests, MediaDigestAsksForConsecutivePiecesOfAtMostOneMebibyte)
{
    // Two whole mebibytes plus five bytes, so the reader must be asked for two full pieces and
    // then a five-byte tail.
    const std::string data = patterned(2 * 1024 * 1024 + 5);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    const std::string digest = mediaDigest(
        [&](std::uint64_t offset, std::uint64_t count, unsigned char* buffer)
        {
            calls.emplace_back(offset, count);
            std::memcpy(buffer, data.data() + offset, count);
        },
        data.size());
    EXPECT_EQ(digest, platform::sha256Hex(data));
    // Offsets 0, 1048576 and 2097152 show that the pieces follow each other without gaps or
    // overlap, and that only the last piece is short.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected { { 0, 1048576 },
                                                                          { 1048576, 1048576 },
                                                                          { 2097152, 5 } };
    EXPECT_EQ(calls, expected);

    // With a length of zero the reader must never be called, yet the empty digest is still
    // returned.
    bool called = false;
    EXPECT_EQ(mediaDigest([&](std::uint64_t, std::uint64_t, unsigned char*) { called = true; }, 0),
              emptyDigest);
    EXPECT_FALSE(called);
}

TEST(ProjectMediaDigests, ReaderFailuresPropagateUnchanged)
{
    // The exception thrown by the reader reaches the caller with its type and message as they
    // were.
    EXPECT_EQ(tests::failureOf<std::out_of_range>(
                  []
                  {
                      (void)mediaDigest([](std::uint64_t, std::uint64_t, unsigned char*)
                                        { throw std::out_of_range("Audio byte read exceeds source."); },
                                        10);
                  }),
              "Audio byte read exceeds source.");
}

TEST(ProjectMediaDigests, TextDigestIsTheLowerCaseSha256)
{
    EXPECT_EQ(textDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(textDigest(""), emptyDigest);
}

TEST(ProjectMediaDigests, FileDigestReadsOnlyTheGivenLength)
{
    const tests::TemporaryDirectory folder;
    const std::string data = patterned(1024 * 1024 + 100);
    tests::writeTestFile(folder / "media", data);

    EXPECT_EQ(fileDigest(folder / "media", data.size()), platform::sha256Hex(data));
    // A length of 7 hashes only the first seven bytes. A length one past the end fails rather than
    // hashing short data.
    EXPECT_EQ(fileDigest(folder / "media", 7), platform::sha256Hex(std::string_view(data).substr(0, 7)));
    EXPECT_EQ(fileDigest(folder / "media", 0), emptyDigest);
    EXPECT_EQ(
        tests::failureOf<std::runtime_error>([&] { (void)fileDigest(folder / "media", data.size() + 1); }),
        "Project media ended unexpectedly.");
    EXPECT_EQ(tests::failureOf<std::runtime_error>([&] { (void)fileDigest(folder / "missing", 1); }),
              "Cannot open project media.");

    // A symbolic link to a valid file is refused with the same message as a missing file.
    std::filesystem::create_symlink(folder / "media", folder / "link");
    EXPECT_EQ(tests::failureOf<std::runtime_error>([&] { (void)fileDigest(folder / "link", 1); }),
              "Cannot open project media.");
}

TEST(ProjectMediaDigests, AssetDigestCoversItsLittleEndianPcm)
{
    // The samples include a negative value and one with distinct high and low bytes, so the byte
    // order of the digested PCM matters to the result.
    const auto shorts = tests::int16Asset("a", { 1, -2, 0x1234 });
    EXPECT_EQ(audioMediaDigest(*shorts), platform::sha256Hex(tests::int16Pcm({ 1, -2, 0x1234 })));

    const auto floats = tests::floatAssetOf("b", { 0.5f, -1.0f });
    EXPECT_EQ(audioMediaDigest(*floats), platform::sha256Hex(tests::floatPcm({ 0.5f, -1.0f })));

    // An asset with no samples hashes like empty input.
    const auto empty = tests::int16Asset("c", {});
    EXPECT_EQ(audioMediaDigest(*empty), emptyDigest);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
