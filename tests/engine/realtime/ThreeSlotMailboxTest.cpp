#include "engine/realtime/ThreeSlotMailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using Mailbox = ThreeSlotMailbox<std::uint64_t>;

int post(Mailbox& mailbox, std::uint64_t& counter, std::uint64_t value)
{
    const int slot = mailbox.claim();
    if (slot >= 0)
    {
        mailbox.payload(slot) = value;
        mailbox.publish(slot, ++counter);
    }
    return slot;
}

TEST(ThreeSlotMailbox, ASecondPostBeforeTheReaderRunsSupersedesTheFirstInItsSlot)
{
    Mailbox mailbox;
    std::uint64_t counter = 0;
    EXPECT_EQ(post(mailbox, counter, 10), 0);
    EXPECT_EQ(post(mailbox, counter, 20), 0);

    const int taken = mailbox.takeNewest(0);
    ASSERT_EQ(taken, 0);
    EXPECT_EQ(mailbox.payload(taken), 20U);
    EXPECT_EQ(mailbox.sequence(taken), 2U);
    mailbox.release(taken);
    EXPECT_EQ(mailbox.takeNewest(2), -1);
}

TEST(ThreeSlotMailbox, APostWhileTheReaderHoldsASlotGoesToTheNextAndAllBusyIsRefused)
{
    Mailbox mailbox;
    std::uint64_t counter = 0;
    post(mailbox, counter, 1);
    const int held = mailbox.takeNewest(0);
    ASSERT_EQ(held, 0);

    EXPECT_EQ(post(mailbox, counter, 2), 1);
    const int next = mailbox.takeNewest(1);
    ASSERT_EQ(next, 1);
    EXPECT_EQ(mailbox.payload(next), 2U);

    // Slots 0 and 1 taken, slot 2 being written: nothing left to claim.
    const int writing = mailbox.claim();
    EXPECT_EQ(writing, 2);
    EXPECT_EQ(mailbox.claim(), -1);
    EXPECT_EQ(mailbox.state(0), Mailbox::taken);
}

TEST(ThreeSlotMailbox, TheReaderTakesTheNewestAndNeverGoesBack)
{
    Mailbox mailbox;
    std::uint64_t counter = 0;
    const int heldSlot = post(mailbox, counter, 1);
    ASSERT_EQ(mailbox.takeNewest(0), heldSlot);
    post(mailbox, counter, 2);            // slot 1
    post(mailbox, counter, 3);            // slot 1 again
    EXPECT_EQ(mailbox.takeNewest(3), -1); // nothing newer than what was applied

    const int newest = mailbox.takeNewest(1);
    ASSERT_GE(newest, 0);
    EXPECT_EQ(mailbox.payload(newest), 3U);
}

// Stress: the writer posts as fast as it can while the reader takes; the reader must see every
// payload whole (it equals its sequence) and sequences only growing. Also built under
// ThreadSanitizer.
TEST(ThreeSlotMailbox, ConcurrentPostsArriveWholeAndInOrder)
{
    struct Payload
    {
        std::uint64_t values[64] {};
    };
    ThreeSlotMailbox<Payload> mailbox;
    constexpr std::uint64_t posts = 200000;
    std::atomic<bool> done { false };
    std::uint64_t refused = 0;

    std::thread writer(
        [&]
        {
            for (std::uint64_t sequence = 1; sequence <= posts; ++sequence)
            {
                const int slot = mailbox.claim();
                if (slot < 0)
                {
                    ++refused;
                    continue;
                }
                for (auto& value : mailbox.payload(slot).values)
                    value = sequence;
                mailbox.publish(slot, sequence);
            }
            done.store(true);
        });

    std::uint64_t applied = 0;
    std::uint64_t takes = 0;
    bool torn = false;
    bool backwards = false;
    for (;;)
    {
        // Read before the take: once the writer is done, a take that finds nothing is final.
        const bool finished = done.load();
        const int slot = mailbox.takeNewest(applied);
        if (slot < 0)
        {
            if (finished)
                break;
            continue;
        }
        const std::uint64_t sequence = mailbox.sequence(slot);
        for (const auto value : mailbox.payload(slot).values)
            torn = torn || value != sequence;
        backwards = backwards || sequence <= applied;
        applied = sequence;
        ++takes;
        mailbox.release(slot);
    }
    writer.join();

    EXPECT_FALSE(torn);
    EXPECT_FALSE(backwards);
    EXPECT_GT(takes, 0U);
    EXPECT_EQ(refused, 0U); // one reader holds at most one slot, so a writer always finds one
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
