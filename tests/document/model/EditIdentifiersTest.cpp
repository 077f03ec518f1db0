/*
 * Checks the text ids handed out for edits, which join a word, a clock and a counter with hyphens.
 * A counter is owned either by an EditIdGenerator or, through makeUniqueId, by one of several
 * families. The tests pin counting from one, 32-bit wrap-around, the independence of families and
 * uniqueness across two threads. counterOf and clockOf read the last and second-to-last
 * hyphen-separated fields back out.
 */
#include "document/model/EditIdentifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

std::string counterOf(const std::string& id)
{
    return id.substr(id.rfind('-') + 1);
}

std::string clockOf(const std::string& id)
{
    const auto last = id.rfind('-');
    // Searching again from just before the last hyphen finds the one before it: for "clip-123-4"
    // these are positions 8 and 4, giving "123".
    const auto before = id.rfind('-', last - 1);
    return id.substr(before + 1, last - before - 1);
}

TEST(EditIdentifiers, AGeneratorCountsFromOneWhateverTheWord)
{
    // A new generator numbers its ids from one, whatever word is passed in.
    EditIdGenerator<std::uint64_t> generator;
    const auto first = generator.make("pattern");
    const auto second = generator.make("clip");
    EXPECT_EQ(counterOf(first), "1");
    EXPECT_EQ(counterOf(second), "2");
    EXPECT_EQ(first.rfind("pattern-", 0), 0u);
    EXPECT_EQ(std::count(first.begin(), first.end(), '-'), 2);
    EXPECT_EQ(second.rfind("clip-", 0), 0u);
    const auto clock = clockOf(first);
    EXPECT_TRUE(std::all_of(clock.begin(), clock.end(), [](char c) { return c >= '0' && c <= '9'; }));
    // A later id carries a clock no smaller than an earlier one.
    EXPECT_LE(std::stoll(clockOf(first)), std::stoll(clockOf(second))) << "the clock is monotonic";
}

TEST(EditIdentifiers, WordsWithTheirOwnHyphenGetNoSecondOne)
{
    // A word ending in a hyphen supplies the first separator itself, so "bus-" gives two hyphens
    // in all.
    const auto bus = makeUniqueId(EditIdFamily::busesAndSends, "bus-");
    EXPECT_EQ(bus.rfind("bus-", 0), 0u);
    EXPECT_EQ(bus.find("--"), std::string::npos);
    EXPECT_EQ(std::count(bus.begin(), bus.end(), '-'), 2);

    const auto controls = makeUniqueId(EditIdFamily::patternsAndClips, "kit-controls");
    EXPECT_EQ(controls.rfind("kit-controls-", 0), 0u);
    // A hyphen inside the word is kept, so the count rises to three.
    EXPECT_EQ(std::count(controls.begin(), controls.end(), '-'), 3);

    const auto kit = makeUniqueKitId();
    EXPECT_EQ(kit.rfind("kit-", 0), 0u);
    EXPECT_EQ(std::count(kit.begin(), kit.end(), '-'), 2);

    // The word already ends in a hyphen, so no separator is added, and the clock's minus sign
    // follows directly.
    EXPECT_EQ(composeEditId("frozen-audio-", -5, 7), "frozen-audio--5-7")
        << "a negative clock keeps its sign";
}

TEST(EditIdentifiers, FamiliesKeepTheirOwnCounters)
{
    // Only other families are called between the two automation ids, and the words differ, so a
    // step of exactly one shows the counter belongs to the family and not to the word.
    const auto before = std::stoull(counterOf(makeUniqueId(EditIdFamily::automation, "automation-")));
    (void)makeUniqueId(EditIdFamily::trackFreeze, "freeze-");
    (void)makeUniqueId(EditIdFamily::patternsAndClips, "note");
    const auto after = std::stoull(counterOf(makeUniqueId(EditIdFamily::automation, "point-")));
    EXPECT_EQ(after, before + 1);
}

TEST(EditIdentifiers, KitCounterWrapsAtThirtyTwoBits)
{
    // The counter starts at 4,294,967,294 and make counts up once before use. The first id gets
    // 4,294,967,295, the largest 32-bit value, and the next wraps to 0.
    EditIdGenerator<std::uint32_t> kit(4'294'967'294u);
    EXPECT_EQ(counterOf(kit.make("kit-")), "4294967295");
    EXPECT_EQ(counterOf(kit.make("kit-")), "0");
    EXPECT_EQ(counterOf(kit.make("kit-")), "1");
}

TEST(EditIdentifiers, ConcurrentCallersNeverShareAnId)
{
    std::vector<std::string> left;
    std::vector<std::string> right;
    auto make = [](std::vector<std::string>& out)
    {
        for (int i = 0; i < 500; ++i)
            out.push_back(makeUniqueId(EditIdFamily::patternsAndClips, "clip"));
    };
    std::thread a(make, std::ref(left));
    std::thread b(make, std::ref(right));
    a.join();
    b.join();
    std::set<std::string> all(left.begin(), left.end());
    all.insert(right.begin(), right.end());
    // Two threads making 500 ids each must produce 1,000 distinct ids.
    EXPECT_EQ(all.size(), 1000u);

    std::set<std::string> counters;
    for (const auto& id : all)
        counters.insert(counterOf(id));
    EXPECT_EQ(counters.size(), 1000u) << "the counter alone keeps them apart";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
