/*
 * Tests fingerprintRecoveryStorage, whose text is an FNV-1a 64 hash of one "relative
 * path:identity" line per entry in path element order, and whose bytes total the file sizes. With
 * the root digest, the root line uses shortIdentity plus, for a file, the SHA-256 of its content;
 * without it, longIdentity. Further tests show that links, special files and missing paths are
 * refused, and that recoveryEntryStatus reports entries without following links.
 */
#include "persistence/RecoveryStorageFingerprint.h"

#include "PersistenceTestSupport.h"

#include <sys/stat.h>

#include <cstdint>
#include <vector>

namespace quillvane::recovery_storage
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using RecoveryStorageFingerprintTest = testing::PersistenceTest;

// FNV-1a 64 of the concatenated lines, as the fingerprint must hash them.
std::string fnv1a(const std::vector<std::string>& lines)
{
    // The standard FNV-1a 64-bit offset basis.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const std::string& line : lines)
    {
        // Lines are hashed back to back with no separator, so the result equals hashing their
        // concatenation.
        for (const char c : line)
        {
            hash ^= static_cast<unsigned char>(c);
            // The standard FNV-1a 64-bit prime; each byte is XORed in before the multiply, which
            // wraps modulo 2^64.
            hash *= 1099511628211ULL;
        }
    }
    // Decimal text, as the fingerprint's text is compared.
    return std::to_string(hash);
}

// Returns the exception text or "accepted", so refusals compare as strings.
std::string errorText(const fs::path& path, bool rootDigest)
{
    try
    {
        (void)fingerprintRecoveryStorage(path, rootDigest);
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "accepted";
}

TEST_F(RecoveryStorageFingerprintTest, AFileIsNamedByItsIdentityAndWithTheRootDigestByItsContent)
{
    const fs::path file = root / "archive.plvp";
    tests::writeTestFile(file, "recorded bytes");

    const RecoveryFingerprint digested = fingerprintRecoveryStorage(file, true);
    EXPECT_EQ(digested.text,
              fnv1a({ ".:" + shortIdentity(file) + ":" + platform::sha256Hex("recorded bytes") }));
    // "recorded bytes" is 14 characters, and both modes count the same size.
    EXPECT_EQ(digested.bytes, 14u);

    const RecoveryFingerprint plain = fingerprintRecoveryStorage(file, false);
    EXPECT_EQ(plain.text, fnv1a({ ".:" + longIdentity(file) }));
    EXPECT_EQ(plain.bytes, 14u);
}

TEST_F(RecoveryStorageFingerprintTest, AFolderIsHashedInElementOrderWhateverOrderItWasBuiltIn)
{
    // Built in reverse; "a-b" sorts after "a/b" element by element although '-' < '/' as bytes.
    const fs::path tree = root / "tree";
    fs::create_directory(tree);
    tests::writeTestFile(tree / "z", "zz");
    tests::writeTestFile(tree / "a-b", "abc");
    fs::create_directory(tree / "a");
    tests::writeTestFile(tree / "a" / "b", "b");

    // Expected order: ".", "a", "a/b", "a-b", "z". Bytes are 2 + 3 + 1 = 6 from z, a-b and a/b.
    const RecoveryFingerprint print = fingerprintRecoveryStorage(tree, true);
    EXPECT_EQ(print.text, fnv1a({ ".:" + shortIdentity(tree), "a:" + longIdentity(tree / "a"),
                                  "a/b:" + longIdentity(tree / "a" / "b"),
                                  "a-b:" + longIdentity(tree / "a-b"), "z:" + longIdentity(tree / "z") }));
    EXPECT_EQ(print.bytes, 6u);
    EXPECT_TRUE(recoveryFingerprintMatches(tree, print.text, print.bytes));
    // A match needs both the text and the byte count.
    EXPECT_FALSE(recoveryFingerprintMatches(tree, print.text, print.bytes + 1));

    // New times on an inner file change the text, not the bytes.
    touch(tree / "a" / "b", 1'000'000'000);
    const RecoveryFingerprint touched = fingerprintRecoveryStorage(tree, true);
    EXPECT_NE(touched.text, print.text);
    EXPECT_EQ(touched.bytes, print.bytes);
    EXPECT_FALSE(recoveryFingerprintMatches(tree, print.text, print.bytes));

    // With the root digest the folder's own times do not count; its entries do.
    touch(tree, 1'000'000'000);
    // Unchanged text after touching the root shows that the root line's shortIdentity ignores the
    // folder's times.
    EXPECT_EQ(fingerprintRecoveryStorage(tree, true).text, touched.text);
    EXPECT_NE(fingerprintRecoveryStorage(tree, false).text, fingerprintRecoveryStorage(tree, true).text);
    tests::writeTestFile(tree / "new", "");
    // An empty new file adds no bytes but adds a line, so the text changes.
    EXPECT_NE(fingerprintRecoveryStorage(tree, true).text, touched.text);
}

TEST_F(RecoveryStorageFingerprintTest, LinksAndSpecialFilesAreNotManaged)
{
    tests::writeTestFile(root / "outside", "x");
    const fs::path withLink = root / "withLink";
    fs::create_directories(withLink / "inner");
    fs::create_symlink(root / "outside", withLink / "inner" / "link");
    const fs::path withFolderLink = root / "withFolderLink";
    fs::create_directory(withFolderLink);
    fs::create_directory_symlink(root, withFolderLink / "loop");
    const fs::path withPipe = root / "withPipe";
    fs::create_directory(withPipe);
    ASSERT_EQ(::mkfifo((withPipe / "pipe").c_str(), 0600), 0);
    fs::create_symlink(root / "outside", root / "rootLink");

    // Each case throws the same message: a file link nested in a folder, a folder link, a pipe, a
    // root that is a link, or a missing path.
    for (const char* name : { "withLink", "withFolderLink", "withPipe", "rootLink", "absent" })
        EXPECT_EQ(errorText(root / name, true), "Unmanaged recovery file type.") << name;
    // The match check returns false instead of throwing on an unmanaged tree.
    EXPECT_FALSE(recoveryFingerprintMatches(root / "withLink", "1", 1));
}

TEST_F(RecoveryStorageFingerprintTest, EntryStatusNeverFollowsALink)
{
    tests::writeTestFile(root / "file", "x");
    fs::create_symlink(root / "absent", root / "dangling");
    // Each case gives the expected type from a status that never follows links. It also gives
    // whether the entry counts as existing; a dangling link does.
    const struct
    {
        const char* name;
        fs::file_type type;
        bool exists;
    } cases[] = {
        { "file", fs::file_type::regular, true },
        { ".", fs::file_type::directory, true },
        { "dangling", fs::file_type::symlink, true },
        { "absent", fs::file_type::not_found, false },
    };
    for (const auto& item : cases)
    {
        const fs::file_status status = recoveryEntryStatus(root / item.name);
        EXPECT_EQ(status.type(), item.type) << item.name;
        // Permissions are never filled in, only the type.
        EXPECT_EQ(status.permissions(), fs::perms::unknown) << item.name;
        EXPECT_EQ(recoveryEntryExists(root / item.name), item.exists) << item.name;
    }
    // A path through a regular file is an error, not a missing entry.
    EXPECT_THROW((void)recoveryEntryStatus(root / "file" / "below"), std::system_error);
    EXPECT_FALSE(recoveryFingerprintMatches(root / "file", "", 1));
    EXPECT_EQ(recoveryRelativePath(root / "a" / "b", root), fs::path("a/b"));
    // The root relative to itself is ".", matching the "." line of a fingerprint.
    EXPECT_EQ(recoveryRelativePath(root, root), fs::path("."));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::recovery_storage
