#pragma once

#include "support/TestFiles.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::tests
{

// The folder of a fuzz target's seed corpus under tests/fixtures/fuzz.
inline std::filesystem::path fuzzCorpusFolder(std::string_view name)
{
    return std::filesystem::path(QUILLVANE_FIXTURES_DIR) / "fuzz" / name;
}

// Every seed of that corpus, in file-name order, so a replay in CI is the same on every machine.
inline std::vector<std::string> readFuzzCorpus(std::string_view name)
{
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(fuzzCorpusFolder(name)))
        paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> seeds;
    for (const auto& path : paths)
        seeds.push_back(readTestFile(path));
    return seeds;
}

// One to four byte-level mutations of a seed: overwrite, insert or erase bytes, splice in one of
// the tokens that matter to the reader under test, repeat a piece of the input, or cut it short.
inline std::string mutateFuzzInput(std::string input, std::mt19937_64& random,
                                   std::span<const char* const> tokens)
{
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
                input.insert(at, tokens[random() % tokens.size()]);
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

} // namespace quillvane::tests
