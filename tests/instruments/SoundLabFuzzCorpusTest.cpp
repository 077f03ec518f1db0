#include "instruments/SoundLabFuzzInput.h"

#include "support/FuzzCorpus.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The seed corpus of the Vuzuz Odi state fuzz target (fuzz/instruments), replayed on every
// build with a bounded, deterministic run of mutations around it, so the readers' guarantees
// (refuse, never crash or run past the data) are checked in CI without a fuzzing compiler.
std::vector<std::string> seedCorpus()
{
    return tests::readFuzzCorpus("soundlab-state");
}

TEST(SoundLabFuzzCorpusTest, EverySeedParsesOrIsRefused)
{
    const auto seeds = seedCorpus();
    ASSERT_GE(seeds.size(), 5U);
    std::size_t parsed = 0;
    for (const auto& seed : seeds)
        parsed += test::exerciseSoundLabState(seed) ? 1 : 0;
    EXPECT_EQ(parsed, seeds.size() - 1) << "every seed but the short blob is a valid slot";
}

TEST(SoundLabFuzzCorpusTest, MutationsAreRefusedOrParsedNeverAnythingElse)
{
    const auto seeds = seedCorpus();
    std::mt19937 random(20261213);
    const std::string interesting = "<>/=\"' \0?!PARAMQUILLVANEaisynth-0123456789.e+-=AZaz/";
    for (int round = 0; round < 20000; ++round)
    {
        std::string input = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !input.empty(); ++e)
        {
            const std::size_t at = random() % input.size();
            switch (random() % 4)
            {
                case 0:
                    input[at] = interesting[random() % interesting.size()];
                    break;
                case 1:
                    input.erase(at, 1 + random() % 8);
                    break;
                case 2:
                    input.insert(at, 1, interesting[random() % interesting.size()]);
                    break;
                default:
                    input.resize(at);
                    break;
            }
        }
        (void)test::exerciseSoundLabState(input);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
