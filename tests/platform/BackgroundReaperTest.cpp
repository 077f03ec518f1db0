#include "platform/BackgroundReaper.h"

#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

struct CountedItem
{
    CountedItem* link = nullptr;
};

std::atomic<int> disposedItems { 0 };
std::atomic<std::thread::id> lastDisposer {};

void disposeCounted(CountedItem* item) noexcept
{
    lastDisposer.store(std::this_thread::get_id());
    disposedItems.fetch_add(1);
    delete item;
}

// The reaper's thread disposes of items on its own, with nothing to wait on but the count.
bool waitFor(int expected)
{
    return tests::eventually([expected] { return disposedItems.load() == expected; });
}

// Both cases in one test: a reaper is never destroyed, so each one made leaks its thread.
TEST(BackgroundReaper, DisposesOfEveryReleaseOnItsThreadThenInlineOnceDrained)
{
    auto* reaper = new BackgroundReaper<CountedItem>(&disposeCounted);
    disposedItems = 0;

    constexpr int threads = 4;
    constexpr int perThread = 2000;
    std::vector<std::thread> releasers;
    for (int t = 0; t < threads; ++t)
        releasers.emplace_back(
            [&]
            {
                for (int i = 0; i < perThread; ++i)
                    reaper->release(new CountedItem);
            });
    for (auto& releaser : releasers)
        releaser.join();
    ASSERT_TRUE(waitFor(threads * perThread)) << disposedItems.load();
    EXPECT_NE(lastDisposer.load(), std::this_thread::get_id());

    reaper->drain();
    reaper->release(new CountedItem);
    EXPECT_EQ(disposedItems.load(), threads * perThread + 1);
    EXPECT_EQ(lastDisposer.load(), std::this_thread::get_id());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
