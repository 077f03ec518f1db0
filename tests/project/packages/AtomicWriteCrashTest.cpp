#include "project/packages/WholeFileIo.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

namespace quillvane
{
namespace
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

// Rewrites the target until killed, telling the parent through `written` after each whole write.
[[noreturn]] void rewriteForever(const std::filesystem::path& target, unsigned firstGeneration, int written)
{
    try
    {
        for (unsigned generation = firstGeneration;; ++generation)
        {
            writeFileAtomically(target, generationContent(generation), 1024 * 1024);
            const char done = 1;
            if (::write(written, &done, 1) != 1)
                ::_exit(4);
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

    // Half of the kills wait for a first replacement, so both outcomes are checked whatever the
    // load on the machine; the other half land at any point from the start of the first write.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMicroseconds(0, 4000);
    long previous = 0;
    int replacedWhileKilled = 0;
    constexpr int iterations = 300;
    for (int iteration = 1; iteration <= iterations; ++iteration)
    {
        const unsigned firstGeneration = static_cast<unsigned>(iteration) * 100000u;
        int written[2];
        ASSERT_EQ(::pipe(written), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(written[0]);
            rewriteForever(target, firstGeneration, written[1]);
        }
        ::close(written[1]);

        const bool afterFirstReplacement = iteration % 2 == 0;
        if (afterFirstReplacement)
        {
            char done = 0;
            ASSERT_EQ(::read(written[0], &done, 1), 1) << "the writer failed on its own";
        }
        const int delay = iteration % 4 == 1 ? 0 : delayMicroseconds(random);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        ::close(written[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed on its own";

        const long generation = wholeGeneration(tests::readTestFile(target));
        ASSERT_GE(generation, 0) << "torn file after iteration " << iteration;
        ASSERT_TRUE(generation == previous || generation >= static_cast<long>(firstGeneration))
            << "generation " << generation << " after iteration " << iteration;
        if (afterFirstReplacement)
        {
            ASSERT_GE(generation, static_cast<long>(firstGeneration));
        }
        if (generation != previous)
            ++replacedWhileKilled;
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
    EXPECT_GT(replacedWhileKilled, 0);
    EXPECT_LT(replacedWhileKilled, iterations);
}

} // namespace
} // namespace quillvane
