#include "project/packages/WholeFileIo.h"

#include "support/ChildProgress.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Each generation has its own length and fill, so a torn file (old bytes under a new header,
// a short file, a mix of two fills) can never pass for a whole one.
std::string generationContent(unsigned generation)
{
    const std::size_t length = 4096 + (generation * 7919u) % 200000u;
    const char fill = static_cast<char>('a' + generation % 26);
    std::string header =
        "generation " + std::to_string(generation) + " length " + std::to_string(length) + "\n";
    std::string content = header + std::string(length - header.size(), fill);
    return content;
}

// The generation the file holds whole, or -1 when it is not exactly one generation's content.
long wholeGeneration(const std::string& content)
{
    unsigned generation = 0;
    if (std::sscanf(content.c_str(), "generation %u", &generation) != 1)
        return -1;
    return content == generationContent(generation) ? static_cast<long>(generation) : -1;
}

// Rewrites the target until killed, reporting each write as it begins.
[[noreturn]] void rewriteForever(const std::filesystem::path& target, unsigned firstGeneration)
{
    try
    {
        for (unsigned generation = firstGeneration;; ++generation)
        {
            tests::reportProgress("write");
            writeFileAtomically(target, generationContent(generation), 1024 * 1024);
        }
    }
    catch (...)
    {
        ::_exit(3);
    }
}

TEST(AtomicWriteCrash, KilledWriterLeavesTheOldOrTheNewFileWhole)
{
    tests::TemporaryDirectory temporary;
    const std::filesystem::path target = temporary / "song.plv";
    writeFileAtomically(target, generationContent(0), 1024 * 1024);

    // Each kill lands at a random point of a write the child reported. The kills go on until
    // both outcomes, the old file kept and a new one in its place, were seen often enough: at
    // least 150, at most 1,000 whatever the machine's load.
    std::mt19937 random(12345);
    tests::StepDurations durations;
    tests::KillTally tally({ "write" });
    long previous = 0;
    int kept = 0;
    int replaced = 0;
    int iteration = 1;
    for (; iteration <= 1000 && (iteration <= 150 || kept < 20 || replaced < 20); ++iteration)
    {
        const unsigned firstGeneration = static_cast<unsigned>(iteration) * 100000u;
        tests::ChildProgress progress;
        ASSERT_TRUE(progress.valid());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            progress.becomeChild();
            rewriteForever(target, firstGeneration);
        }
        progress.becomeParent();
        const tests::KilledChild killed = progress.killAt(child, tally.choose(random), durations);
        ASSERT_TRUE(killed.killed) << killed.problem << " at iteration " << iteration;

        const long generation = wholeGeneration(tests::readTestFile(target));
        ASSERT_GE(generation, 0) << "torn file after iteration " << iteration;
        ASSERT_TRUE(generation == previous || generation >= static_cast<long>(firstGeneration))
            << "generation " << generation << " after iteration " << iteration;
        (generation == previous ? kept : replaced) += 1;
        previous = generation;

        // Only the killed writer's private siblings may be left beside the target.
        const std::string siblingPrefix = "song.plv.tmp-" + std::to_string(child) + "-";
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
        {
            const std::string name = entry.path().filename().string();
            if (name == "song.plv")
                continue;
            ASSERT_EQ(name.rfind(siblingPrefix, 0), 0u) << name;
            std::filesystem::remove(entry.path());
        }
    }
    // Kills landed both before and after replacements, so both outcomes were checked.
    std::printf("%d kills: the old file kept %d times, replaced %d times\n", iteration - 1, kept, replaced);
    EXPECT_GE(kept, 20);
    EXPECT_GE(replaced, 20);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
