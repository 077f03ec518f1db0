#include "project/support/ProjectTextFuzzInput.h"

#include "support/FuzzCorpus.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The seed corpus of the project text fuzz target (fuzz/), replayed here on every build, and a
// bounded deterministic run of mutations around it, so the reader's crash, hang and allocation
// guarantees are checked in CI even where no fuzzing compiler is installed.

std::vector<std::string> seedCorpus()
{
    return tests::readFuzzCorpus("project-text");
}

TEST(ProjectTextFuzzCorpus, EverySeedIsReadOrRefusedCleanly)
{
    const auto seeds = seedCorpus();
    ASSERT_GE(seeds.size(), 10u);
    for (const auto& seed : seeds)
        test::exerciseProjectTextReader(seed);
    // The section seeds are whole, valid sections: the fuzzer starts from texts that read.
    for (const char* name : { "header-and-end", "routing-section", "sampler-tracks", "frozen-tracks",
                              "audio-clips", "audio-assets", "whole-document" })
        EXPECT_TRUE(test::exerciseProjectTextReader(
            tests::readTestFile(tests::fuzzCorpusFolder("project-text") / name)))
            << name;
}

std::string mutated(const std::string& seed, const std::vector<std::string>& seeds, std::mt19937& random)
{
    auto text = seed;
    const auto mutations = 1 + random() % 4;
    for (unsigned count = 0; count < mutations; ++count)
    {
        const auto at = text.empty() ? 0 : random() % text.size();
        switch (random() % 6)
        {
            case 0: // flip a byte
                if (!text.empty())
                    text[at] = static_cast<char>(random());
                break;
            case 1: // insert one of the tokens the format cares about
            {
                static const char* const tokens[] = {
                    " ",
                    "\n",
                    "\r\n",
                    "\"",
                    "\\",
                    "-",
                    "+",
                    ".",
                    "0",
                    "1",
                    "2",
                    "e",
                    "e-45",
                    "17",
                    "33",
                    "999999",
                    "1000000",
                    "1024",
                    "4096",
                    "65536",
                    "2147483648",
                    "18446744073709551616",
                    "\xEF\xBB\xBF",
                    "\xC0\x80",
                    "\xED\xA0\x80",
                    "\xFF",
                    "==",
                    "END",
                    "\"\"",
                };
                text.insert(at, tokens[random() % std::size(tokens)]);
                break;
            }
            case 2: // cut the text short
                text.resize(at);
                break;
            case 3: // drop a range
                text.erase(at, random() % 16);
                break;
            case 4: // repeat a range
                text.insert(at, text.substr(at, random() % 64));
                break;
            default: // splice in part of another seed
            {
                const auto& other = seeds[random() % seeds.size()];
                const auto from = other.empty() ? 0 : random() % other.size();
                text.insert(at, other.substr(from, random() % 128));
                break;
            }
        }
    }
    return text;
}

TEST(ProjectTextFuzzCorpus, BoundedMutationRunFindsNothing)
{
    const auto seeds = seedCorpus();
    std::mt19937 random(20261213);
    for (int run = 0; run < 200'000; ++run)
        test::exerciseProjectTextReader(
            mutated(seeds[static_cast<std::size_t>(run) % seeds.size()], seeds, random));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
