/*
 * Drives the shared fuzz entry point with 20,000 mutated inputs built from a small seed corpus.
 * Seeds are taken in turn, so input i starts from seed i mod 5, and the fixed generator seed makes
 * every run replay the same inputs. The run then checks that some mutations still parse as
 * Recording States and that no single allocation reached 1 MiB.
 */
#include "recording/RecordingDocumentFuzzInput.h"
#include "recording/RecordingStateFixture.h"
#include "support/AllocationProbe.h"
#include "support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

std::vector<std::string> seedCorpus()
{
    // The second state seed differs from the first only by a set absolute start on its first
    // group, so mutations also begin from a document that carries one.
    RecordingState withAnchor = testing::validRecordingState();
    withAnchor.groups[0].absoluteStart = RecordingAbsoluteTime { 1, 3 };
    // The last two seeds are not recording documents: one holds every JSON value kind and several
    // escape forms, the other is a deeply nested array, so the generic reader is fuzzed directly.
    return {
        serializeRecordingState(testing::validRecordingState()),
        serializeRecordingState(withAnchor),
        serializeRecordingIndex(testing::validRecordingIndex()),
        "{\"a\":[1,true,false,null,\"\\ud83d\\ude00\\u0000\\n\"],\"b\":{}}",
        "[[[[[[[[[[[[[[[[0]]]]]]]]]]]]]]]]",
    };
}

// Byte-level mutations plus splices of the tokens that matter to the dialect.
std::string mutate(std::string input, std::mt19937_64& random)
{
    // The tokens add the dialect's punctuation, partial and surrogate escapes, literals, integer
    // tokens the reader refuses, whitespace, raw high bytes and a kind member. Splices of these
    // reach refusal paths that random byte flips seldom hit.
    static const char* const tokens[] = { "{",
                                          "}",
                                          "[",
                                          "]",
                                          ",",
                                          ":",
                                          "\"",
                                          "\\",
                                          "\\u",
                                          "\\ud83d",
                                          "\\udc00",
                                          "null",
                                          "true",
                                          "false",
                                          "0",
                                          "00",
                                          "1e3",
                                          "-1",
                                          "9007199254740992",
                                          " ",
                                          "\t",
                                          "\xC0",
                                          "\xF4\x90\x80\x80",
                                          "\"kind\":\"midi\"",
                                          "[]",
                                          "{}" };
    return tests::mutateFuzzInput(std::move(input), random, tokens);
}

TEST(RecordingDocumentFuzz, MutatedCorpusIsRefusedCleanlyOrRoundTrips)
{
    const auto corpus = seedCorpus();
    std::mt19937_64 random(0x5eed);
    tests::resetLargestAllocation();
    std::size_t accepted = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const std::string input = mutate(corpus[static_cast<std::size_t>(i) % corpus.size()], random);
        ASSERT_NO_THROW(testing::fuzzRecordingDocuments(input)) << "input " << i;
        // The entry point swallows every refusal and reports nothing, so a separate parse counts
        // the inputs accepted as Recording States.
        try
        {
            (void)parseRecordingState(input);
            ++accepted;
        }
        catch (const RecordingStateError&)
        {
        }
    }
    // The unmutated seeds run once more without ASSERT_NO_THROW, so an escaping non-refusal
    // exception from any seed still fails the test.
    for (const auto& seed : corpus)
        testing::fuzzRecordingDocuments(seed);
    // Some mutations (inside texts and whitespace) must still be valid states, or the run
    // never exercised the writer.
    EXPECT_GT(accepted, 0u);
    // Bounds the largest single allocation seen since the reset at 1 << 20 bytes, across all
    // 20,000 inputs.
    EXPECT_LT(tests::largestAllocation(), std::size_t { 1 } << 20);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
