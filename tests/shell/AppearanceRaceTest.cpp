// Writers on many threads change the appearance while readers look at it. Built once more under
// ThreadSanitizer (this file and the appearance sources need no JUCE).

#include "shell/Appearance.h"
#include "shell/Palette.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr int writerThreads = 8;
constexpr int changesPerThread = 10'000;

// Every change a writer reports is counted once in the generation: no two writers both win the
// same swap, and no change is lost.
TEST(AppearanceRace, EveryReportedChangeIsOneGeneration)
{
    AppearanceState state;
    std::atomic<bool> go { false };
    std::atomic<std::int64_t> changes { 0 };
    std::vector<std::thread> writers;
    for (int t = 0; t < writerThreads; ++t)
        writers.emplace_back(
            [&, t]
            {
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                std::int64_t mine = 0;
                for (int i = 0; i < changesPerThread; ++i)
                    if (state.setMode((i + t) % 2 == 0 ? appearanceLight : appearanceDark))
                        ++mine;
                changes.fetch_add(mine);
            });
    go.store(true, std::memory_order_release);
    for (std::thread& writer : writers)
        writer.join();

    EXPECT_GT(changes.load(), 0);
    EXPECT_EQ(AppearanceState::generationOf(state.word()), static_cast<std::uint64_t>(changes.load()));
}

// Mode writers and system writers race on the same word; each thread's last write is the same,
// so whatever the interleaving, the word must end with both: a writer that stored a stale copy of
// the other's bits would leave a wrong mode or contrast behind. Readers meanwhile never see a
// mode of 3 or a generation going backwards, and read the palette without tearing.
TEST(AppearanceRace, ModeAndSystemWritersDoNotLoseEachOthersBits)
{
    AppearanceState state;
    std::atomic<bool> go { false };
    std::atomic<bool> writing { true };
    std::atomic<std::int64_t> changes { 0 };
    std::atomic<int> badReads { 0 };

    std::vector<std::thread> threads;
    for (int t = 0; t < writerThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                std::int64_t mine = 0;
                for (int i = 0; i < changesPerThread / 4; ++i)
                {
                    const bool last = i == changesPerThread / 4 - 1;
                    if (t % 2 == 0)
                        mine += state.setMode(last ? appearanceLight : (i % 3)) ? 1 : 0;
                    else
                        mine +=
                            state.setSystem(last ? false : (i % 2 == 0), last ? true : (i % 3 == 0)) ? 1 : 0;
                }
                changes.fetch_add(mine);
            });
    std::thread reader(
        [&]
        {
            std::uint64_t lastGeneration = 0;
            while (writing.load(std::memory_order_acquire))
            {
                const std::uint64_t word = state.word();
                const std::uint32_t background = paletteColourFor(word, 0);
                if (AppearanceState::modeOf(word) == 3 ||
                    AppearanceState::generationOf(word) < lastGeneration ||
                    (background != 0xECE9E2 && background != 0x151618))
                    badReads.fetch_add(1);
                lastGeneration = AppearanceState::generationOf(word);
            }
        });
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads)
        thread.join();
    writing.store(false, std::memory_order_release);
    reader.join();

    const std::uint64_t word = state.word();
    EXPECT_EQ(AppearanceState::modeOf(word), appearanceLight);
    EXPECT_EQ(word & AppearanceState::systemDarkBit, 0u);
    EXPECT_NE(word & AppearanceState::increasedContrastBit, 0u);
    EXPECT_EQ(AppearanceState::generationOf(word), static_cast<std::uint64_t>(changes.load()));
    EXPECT_EQ(badReads.load(), 0);
}

// The same through the process-wide functions that the program calls.
TEST(AppearanceRace, ProcessWordCountsEveryChange)
{
    const std::uint64_t before = appearanceGeneration();
    std::atomic<std::int64_t> changes { 0 };
    std::vector<std::thread> writers;
    for (int t = 0; t < writerThreads; ++t)
        writers.emplace_back(
            [&, t]
            {
                std::int64_t mine = 0;
                for (int i = 0; i < changesPerThread / 10; ++i)
                {
                    const bool on = (i + t) % 2 == 0;
                    mine += (t % 2 == 0 ? setAppearanceMode(on ? appearanceLight : appearanceDark)
                                        : setSystemAppearance(on, false))
                                ? 1
                                : 0;
                    (void)paletteColour(i % paletteRoleCount);
                }
                changes.fetch_add(mine);
            });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(appearanceGeneration() - before, static_cast<std::uint64_t>(changes.load()));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
