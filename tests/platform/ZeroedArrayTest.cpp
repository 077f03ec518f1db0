// Zero-started memory for realtime buffers: it reads as zeros, keeps what was written while more
// of it is made writable (also while another thread writes), and what was made writable is
// resident, so the thread that writes it takes no page fault.

#include "platform/ZeroedArray.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

// How many of the pages holding the first `bytes` of `start` are resident.
std::size_t residentPages(const void* start, std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = (bytes + page - 1) / page;
    std::vector<unsigned char> flags(pages);
    if (::mincore(const_cast<void*>(start), pages * page, flags.data()) != 0)
        return 0;
    std::size_t resident = 0;
    for (const unsigned char flag : flags)
        resident += flag & 1u;
    return resident;
}

struct Record
{
    std::uint64_t id = 7;
    double value = 1.5;
    bool flag = true;
};

TEST(ZeroedArrayTest, StartsAsZerosAndOnlyWhatIsMadeWritableIsResident)
{
    constexpr std::size_t count = 8 * 1024 * 1024; // 32 MiB of floats
    ZeroedArray<float> block(count);
    ASSERT_EQ(block.size(), count);
    EXPECT_EQ(residentPages(block.data(), 1 << 20), 0u);

    block.makeWritable(100'000);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t writablePages = (100'000 * sizeof(float) + page - 1) / page;
    EXPECT_EQ(residentPages(block.data(), 100'000 * sizeof(float)), writablePages);
    // Far beyond it nothing was mapped.
    EXPECT_EQ(residentPages(block.data() + count / 2, 1 << 20), 0u);

    for (const std::size_t index : { std::size_t { 0 }, std::size_t { 99'999 }, count / 2, count - 1 })
        EXPECT_EQ(block[index], 0.0f) << index;

    // Records come as all-zero bytes, not as their defaults: their slots are written before use.
    ZeroedArray<Record> records(1'000);
    EXPECT_EQ(records[999].id, 0u);
    EXPECT_FALSE(records[999].flag);
}

TEST(ZeroedArrayTest, MakingMoreWritableKeepsWhatAnotherThreadKeepsWriting)
{
    constexpr std::size_t count = 4 * 1024 * 1024;
    ZeroedArray<float> block(count);
    block.makeWritable(1'024);
    std::atomic<bool> stop { false };
    std::thread writer(
        [&]
        {
            float value = 1.0f;
            while (!stop.load())
            {
                for (std::size_t i = 0; i < 1'024; ++i)
                    block[i] = value;
                value += 1.0f;
            }
            for (std::size_t i = 0; i < 1'024; ++i)
                block[i] = -1.0f;
        });
    for (std::size_t first = 2'048; first <= count; first *= 2)
        block.makeWritable(first);
    stop = true;
    writer.join();
    for (std::size_t i = 0; i < 1'024; ++i)
        ASSERT_EQ(block[i], -1.0f) << i;
    EXPECT_EQ(block[count - 1], 0.0f);

    // Moved, the block keeps its contents and the source is empty.
    ZeroedArray<float> moved(std::move(block));
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(moved[5], -1.0f);
    block = std::move(moved);
    EXPECT_EQ(block[5], -1.0f);
    EXPECT_TRUE(moved.empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
