/*
 * Replays the groove seed corpus through exerciseGrooveTemplate, then 20,000 mutated inputs built
 * from those seeds by a fixed-seed generator, so every run tests the same inputs. Seeds must
 * parse. Mutants may be refused, but any other exception fails the test. The largest single
 * allocation made while reading the mutants is then bounded.
 */
#include "audio/groove/GrooveFuzzInput.h"

#include "support/AllocationProbe.h"
#include "support/FuzzCorpus.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The seed corpus of the groove file fuzz target (fuzz/audio), replayed with a bounded,
// deterministic run of mutations so CI checks the reader without a fuzzing compiler.
std::vector<std::string> seedCorpus()
{
    return tests::readFuzzCorpus("groove");
}

TEST(GrooveFuzzCorpusTest, SeedsParseAndMutationsNeverEscapeOrAllocateWithoutBound)
{
    const auto seeds = seedCorpus();
    // Fewer than three seeds would leave little for the mutations to work from.
    ASSERT_GE(seeds.size(), 3U);
    for (const auto& seed : seeds)
        EXPECT_TRUE(test::exerciseGrooveTemplate(seed)) << seed.substr(0, 40);

    // Fixed seed 9 makes each run repeat the same mutation sequence.
    std::mt19937 random(9);
    const std::string interesting = " \t\r\n\"\\-+.e0123456789QUILLVANE_GROOVE\0";
    // Clears the record after the seeds, so the bound covers only the mutation rounds.
    tests::resetLargestAllocation();
    for (int round = 0; round < 20000; ++round)
    {
        std::string input = seeds[random() % seeds.size()];
        // One to four edits per round, stopping early once the text is empty, because random() % 0
        // is undefined.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !input.empty(); ++e)
        {
            const std::size_t at = random() % input.size();
            // Five edit kinds: overwrite a byte, erase 1–6 bytes, insert one byte, insert decimal
            // digits, or truncate at the chosen position.
            switch (random() % 5)
            {
                case 0:
                    input[at] = interesting[random() % interesting.size()];
                    break;
                case 1:
                    input.erase(at, 1 + random() % 6);
                    break;
                case 2:
                    input.insert(at, 1, interesting[random() % interesting.size()]);
                    break;
                case 3:
                    input.insert(at, std::to_string(random()));
                    break;
                default:
                    input.resize(at);
                    break;
            }
        }
        (void)test::exerciseGrooveTemplate(input);
    }
    EXPECT_LE(tests::largestAllocation(), 256U * 1024U) << "a file of at most 64 KiB never needs more";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
