/*
 * Checks the SHA-256 helpers against published digests, both for one-shot sha256Hex and for
 * Sha256Context fed in chunks. The context must be opened before update and finish. finish closes
 * it, and open may be called again to restart. isLowerHexSha256 accepts exactly 64 lowercase hex
 * characters.
 */
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

struct Vector
{
    std::string input;
    std::string digest;
};

// FIPS 180-2 test vectors.
const Vector vectors[] = {
    { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
    { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
    { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
      "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
};

TEST(Sha256, WholeBufferMatchesPublishedVectors)
{
    for (const auto& v : vectors)
        EXPECT_EQ(sha256Hex(v.input), v.digest) << '"' << v.input << '"';
}

TEST(Sha256, IncrementalMillionAMatchesPublishedVector)
{
    // 1000 updates of 1000 bytes each make one million 'a' characters, the long published vector.
    const std::string chunk(1000, 'a');
    Sha256Context context;
    ASSERT_TRUE(context.open());
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(context.update(chunk.data(), chunk.size()));
    Sha256Digest digest {};
    ASSERT_TRUE(context.finish(digest));
    EXPECT_EQ(toLowerHex(digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, ContextRefusesUseWhenClosedAndCanBeReopened)
{
    Sha256Context context;
    Sha256Digest digest {};
    // A context that was never opened refuses both calls.
    EXPECT_FALSE(context.update("x", 1));
    EXPECT_FALSE(context.finish(digest));

    ASSERT_TRUE(context.open());
    ASSERT_TRUE(context.update("ab", 2));
    ASSERT_TRUE(context.open()); // restarting discards "ab"
    ASSERT_TRUE(context.update("abc", 3));
    ASSERT_TRUE(context.finish(digest));
    // finish closes the context, so another digest needs another open.
    EXPECT_FALSE(context.isOpen());
    EXPECT_EQ(toLowerHex(digest), vectors[1].digest);

    Sha256Context moved(std::move(context));
    // A closed context stays closed after it is moved.
    EXPECT_FALSE(moved.isOpen());
}

TEST(Sha256, LowerHexCheck)
{
    EXPECT_TRUE(isLowerHexSha256(vectors[0].digest));
    // The string must be exactly 64 characters, each from 0 to 9 or a to f. These three cases fail
    // on length, case and a non-hex letter.
    EXPECT_FALSE(isLowerHexSha256(std::string(63, 'a')));
    EXPECT_FALSE(isLowerHexSha256(std::string(64, 'A')));
    EXPECT_FALSE(isLowerHexSha256(std::string(63, 'a') + "g"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
