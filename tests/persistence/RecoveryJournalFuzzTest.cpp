/*
 * Drives the shared journal fuzz check as a test. Each of three seed texts must be read and
 * round-trip as written. Then fifty thousand mutated copies of the seeds go through the same
 * check, which aborts the program if an accepted text fails to round-trip. The random generator is
 * seeded with a fixed value, so every run feeds the same inputs.
 */
#include "persistence/RecoveryJournalFuzzInput.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Three seeds: a full journal whose held name needs escaping and whose held size is the largest
// unsigned 64-bit value, a default journal with only a kind set, and a hand-written text with
// unquoted words that the test still expects the reader to accept.
std::vector<std::string> seedCorpus()
{
    recovery_storage::RecoveryJournal journal;
    journal.volume = 2049;
    journal.fileIndex = 131077;
    journal.workKind = "recovery";
    journal.referenceName = "Song.plvp";
    journal.heldName = "Song \"x\" \\.plvp";
    journal.workState = "ready";
    journal.heldFingerprint = "1469598103934665603";
    journal.heldBytes = 18446744073709551615ULL;
    journal.referenceFingerprint = "7";
    journal.referenceBytes = 1;
    recovery_storage::RecoveryJournal empty;
    empty.workKind = "checkpoint";
    return { composeRecoveryJournal(journal), composeRecoveryJournal(empty),
             "QUILLVANE_RECOVERY_WORK 1\n1 2 bare words here\nstate\n\"\" 0 \"\" 0" };
}

// Byte-level mutations plus splices of the tokens the reader treats specially.
std::string mutate(std::string input, std::mt19937_64& random)
{
    static const char* const tokens[] = { "\"",
                                          "\\",
                                          "\\\"",
                                          " ",
                                          "\n",
                                          "\r",
                                          "\t",
                                          "0",
                                          "-",
                                          "+",
                                          "18446744073709551616",
                                          "99999999999999999999",
                                          "\"\"",
                                          "\0" };
    // One to four edits per input keep each mutant close to a seed, so it still reaches later
    // parts of the reader.
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step)
    {
        // The position runs from 0 to size inclusive, so inserts may append at the end, and an
        // empty input is only ever edited at position 0.
        const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (random() % 5)
        {
            case 0:
                // Overwriting needs an existing byte, so when at equals size this step leaves the
                // input unchanged.
                if (at < input.size())
                    input[at] = static_cast<char>(random());
                break;
            case 1:
                input.insert(at, 1, static_cast<char>(random()));
                break;
            case 2:
                // Erases up to seven bytes; erase stops at the end of the string, so a count past
                // it only truncates.
                input.erase(at, random() % 8);
                break;
            case 3:
                input.insert(at, tokens[random() % std::size(tokens)]);
                break;
            default:
                // Cutting at a random position can end the text mid-line or inside an open quote.
                input.resize(at);
                break;
        }
    }
    return input;
}

TEST(RecoveryJournalFuzz, MutatedJournalsAreRefusedOrRoundTrip)
{
    const auto corpus = seedCorpus();
    for (const auto& seed : corpus)
        EXPECT_TRUE(testing::fuzzRecoveryJournal(seed)) << seed;

    std::mt19937_64 random(0x10a5);
    std::size_t accepted = 0;
    for (int i = 0; i < 50000; ++i)
    {
        // The seeds are used in turn: i % 3 picks seed 0, 1, 2, 0 and so on.
        const std::string input = mutate(corpus[static_cast<std::size_t>(i) % corpus.size()], random);
        // A refused text returns false and adds nothing. An accepted text that failed to
        // round-trip has already aborted inside the check.
        accepted += testing::fuzzRecoveryJournal(input) ? 1 : 0;
    }
    // Mutations inside texts and white space still read, so the writer was exercised too.
    EXPECT_GT(accepted, 0u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
