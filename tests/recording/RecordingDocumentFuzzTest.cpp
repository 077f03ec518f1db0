#include "recording/RecordingDocumentFuzzInput.h"
#include "recording/RecordingStateFixture.h"
#include "support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

std::vector<std::string> seedCorpus()
{
    RecordingState withAnchor = testing::validRecordingState();
    withAnchor.groups[0].absoluteStart = RecordingAbsoluteTime { 1, 3 };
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
    std::uniform_int_distribution<int> operation(0, 5);
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step)
    {
        const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (operation(random))
        {
            case 0:
                if (at < input.size())
                    input[at] = static_cast<char>(random());
                break;
            case 1:
                input.insert(at, 1, static_cast<char>(random()));
                break;
            case 2:
                input.erase(at, random() % 16);
                break;
            case 3:
                input.insert(at, tokens[random() % std::size(tokens)]);
                break;
            case 4:
            {
                const std::size_t from = input.empty() ? 0 : random() % input.size();
                input.insert(at, input.substr(from, random() % 64));
                break;
            }
            default:
                input.resize(at);
                break;
        }
    }
    return input;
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
        try
        {
            (void)parseRecordingState(input);
            ++accepted;
        }
        catch (const RecordingStateError&)
        {
        }
    }
    for (const auto& seed : corpus)
        testing::fuzzRecordingDocuments(seed);
    // Some mutations (inside texts and whitespace) must still be valid states, or the run
    // never exercised the writer.
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(tests::largestAllocation(), std::size_t { 1 } << 20);
}

} // namespace
} // namespace quillvane
