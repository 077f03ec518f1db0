/*
 * Runs the shared catalog fuzz routine over mutations of a small seed corpus, and checks that a
 * catalog file at the size limit is read without oversized allocations. seedCorpus supplies
 * catalog, descriptor and path texts, and mutate passes each seed to the shared mutator together
 * with tokens the readers care about. The first test loops a fixed number of times, counting the
 * inputs the catalog reader accepts and bounding the largest single allocation. The allocation
 * probe is reset just before each measured stretch, so only the work after the reset counts.
 */
#include "plugins/PluginCatalogFuzzInput.h"
#include "plugins/PluginTestSupport.h"
#include "support/AllocationProbe.h"
#include "support/FuzzCorpus.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Each seed aims at a different reader: a written catalog, a malformed catalog with single quotes,
// escaped surrogates and a very large number, a descriptor with an unquoted angle bracket in an
// attribute, and three path forms with dot segments or prefixes.
std::vector<std::string> seedCorpus()
{
    // Only a name and an identifier are assigned, so the written catalog holds a sparse entry next
    // to the fully filled one.
    PluginCatalogEntry plain;
    plain.name = "A";
    plain.identifier = "/a.vst3";
    return {
        pluginCatalogJsonText(writePluginCatalogDocument({ tests::fullCatalogEntry(), plain })),
        R"({"schema":1,"plugins":[{"name":'x]',"identifier":"\ud83c\udfb9","kind":"2","lastUsed":1e300}]})",
        "<?xml version=\"1.0\"?><PLUGIN name='a<b'/>",
        R"(\\?\UNC\server\share\x\..\y)",
        "C:/Plugins/./Synth.vst3",
        "../../a//b/./c.vst3",
    };
}

// Byte-level mutations plus splices of the tokens that matter to the readers.
std::string mutate(std::string input, std::mt19937_64& random)
{
    // The array is static, so the token list is built once and reused for all 20000 calls.
    static const char* const tokens[] = { "{",
                                          "}",
                                          "[",
                                          "]",
                                          ",",
                                          ":",
                                          "\"",
                                          "'",
                                          "\\",
                                          "\\u",
                                          "\\ud83c",
                                          "\\udfb9",
                                          "<",
                                          ">",
                                          "<!",
                                          "/",
                                          "\\\\?\\",
                                          "..",
                                          ".",
                                          "null",
                                          "true",
                                          "-1",
                                          "1e999",
                                          "9223372036854775808",
                                          "\xC0",
                                          "\xED\xA0\x80",
                                          "\"schema\":1",
                                          "\"kind\":",
                                          "\"plugins\":[]" };
    return tests::mutateFuzzInput(std::move(input), random, tokens);
}

TEST(PluginCatalogFuzz, MutatedCorpusIsRefusedCleanlyOrRoundTrips)
{
    const auto corpus = seedCorpus();
    // With a fixed seed every run produces the same mutations, so the input index reported on
    // failure can be reproduced.
    std::mt19937_64 random(0x9107);
    tests::resetLargestAllocation();
    std::size_t accepted = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // Seeds are used in turn: input i mutates seed i mod 6, so input 7 mutates seed 1.
        const std::string input = mutate(corpus[static_cast<std::size_t>(i) % corpus.size()], random);
        // The shared routine swallows only the readers' own exception types, so any other
        // exception escapes here and fails with the input's index; a round-trip mismatch aborts
        // the process instead.
        ASSERT_NO_THROW(testing::fuzzPluginCatalogReaders(input)) << "input " << i;
        // The catalog parse is repeated on its own purely to count acceptances for the check
        // below.
        try
        {
            (void)readPluginCatalogDocument(parseGuardedJsonText(input));
            ++accepted;
        }
        catch (const std::runtime_error&)
        {
        }
    }
    // The unmutated seeds also go through the routine once, so a bad seed shows up even if every
    // mutation breaks it.
    for (const auto& seed : corpus)
        testing::fuzzPluginCatalogReaders(seed);
    // Some mutations must still be valid catalogs, or the run never exercised the writer.
    EXPECT_GT(accepted, 0u);
    // The probe was reset only once, before the loop, so no single allocation across all inputs
    // may reach 1 MiB.
    EXPECT_LT(tests::largestAllocation(), std::size_t { 1 } << 20);
}

TEST(PluginCatalogFuzz, LargestCatalogStaysWithinItsOwnSize)
{
    // A catalog file of the full 16 MiB allocates no single block much beyond the file's size.
    tests::TemporaryDirectory folder;
    std::string input = R"({"schema":1,"plugins":[{"name":"A","identifier":"/a"}]})";
    // The padding is spaces after the closing brace, so the file stays a valid one-entry catalog
    // of exactly the byte limit.
    input.resize(pluginCatalogByteLimit, ' ');
    tests::writeTestFile(folder / "PluginCatalog.json", input);
    input.clear();
    // Resetting after the file is written keeps the test's own buffer and the write out of the
    // measurement; only the read counts.
    tests::resetLargestAllocation();
    EXPECT_EQ(
        readPluginCatalogDocument(readGuardedJsonFile(juce::File((folder / "PluginCatalog.json").string())))
            .size(),
        1u);
    // The 64-byte margin allows one block about the file's size but nothing larger.
    EXPECT_LE(tests::largestAllocation(), pluginCatalogByteLimit + 64);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
