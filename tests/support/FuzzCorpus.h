#pragma once

#include "support/TestFiles.h"

#include <algorithm>
#include <filesystem>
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

} // namespace quillvane::tests
