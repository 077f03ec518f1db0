/*
 * Checks SharedVector, a list whose copies share one buffer until one of them is written through.
 * Each entry of everyMutation applies one operation both to a SharedVector and to a plain
 * std::vector. The first test can then demand identical results while the untouched handle keeps
 * its old contents. Further tests pin when sharing ends or is refused (mutable access, an
 * outstanding reference or iterator, sealing), how equality is decided, and how the type converts
 * to and from std::vector.
 */
#include "document/model/SharedVector.h"

#include "document/model/MidiEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using Notes = SharedVector<Note>;
using Plain = std::vector<Note>;

Note note(std::int64_t start, std::string id)
{
    Note n;
    n.start = start;
    n.id = std::move(id);
    return n;
}

// Starts 0, 480 and 960 with ids a, b and c; the operations on indices 1 and 2 rely on there being
// three notes.
const Plain threeNotes { note(0, "a"), note(480, "b"), note(960, "c") };

// One mutating use of the list, written once and applied both to a SharedVector and to a plain
// std::vector, so the two can be compared.
struct Mutation
{
    std::string name;
    // Applied to a SharedVector that still shares its buffer with another handle.
    std::function<void(Notes&)> shared;
    // Applied to a std::vector holding the same notes, which gives the expected result.
    std::function<void(Plain&)> plain;
};

template <typename Operation>
Mutation mutation(std::string name, Operation operation)
{
    // Each lambda captures its own copy of the operation and calls it with a different list type.
    // This works because every operation takes auto& and so compiles once for each type.
    return { std::move(name), [operation](Notes& v) { operation(v); },
             [operation](Plain& v) { operation(v); } };
}

// Every mutating operation the edit code uses on the song's lists.
std::vector<Mutation> everyMutation()
{
    return {
        mutation("operator[]", [](auto& v) { v[1].pitch = 1; }),
        mutation("at", [](auto& v) { v.at(2).velocity = 2; }),
        mutation("front", [](auto& v) { v.front().id = "front"; }),
        mutation("back", [](auto& v) { v.back().length = 3; }),
        mutation("begin", [](auto& v) { v.begin()->start = 5; }),
        mutation("end", [](auto& v) { (v.end() - 1)->start = 6; }),
        mutation("rbegin", [](auto& v) { v.rbegin()->locked = true; }),
        mutation("data", [](auto& v) { v.data()[0].ratchets = 4; }),
        mutation("ranged for",
                 [](auto& v)
                 {
                     // A non-const range loop hands out mutable references, so it must detach like
                     // any other write.
                     for (auto& n : v)
                         n.velocity = 7;
                 }),
        mutation("push_back copy",
                 [](auto& v)
                 {
                     const Note n = note(1, "copy");
                     v.push_back(n);
                 }),
        mutation("push_back move", [](auto& v) { v.push_back(note(2, "moved")); }),
        mutation("emplace_back", [](auto& v) { v.emplace_back().id = "emplaced"; }),
        mutation("pop_back", [](auto& v) { v.pop_back(); }),
        mutation("insert one", [](auto& v) { v.insert(v.begin() + 1, note(3, "inserted")); }),
        mutation("insert at cbegin", [](auto& v) { v.insert(v.cbegin(), note(3, "first")); }),
        mutation("insert count", [](auto& v) { v.insert(v.end(), 2, note(4, "twice")); }),
        mutation("insert range", [](auto& v) { v.insert(v.begin(), threeNotes.begin(), threeNotes.end()); }),
        mutation("insert list",
                 [](auto& v) {
                     v.insert(v.begin() + 2, { note(8, "x"), note(9, "y") });
                 }),
        mutation("emplace", [](auto& v) { v.emplace(v.begin(), note(10, "emplaced")); }),
        mutation("erase one", [](auto& v) { v.erase(v.begin() + 1); }),
        mutation("erase at cbegin", [](auto& v) { v.erase(v.cbegin()); }),
        mutation("erase range", [](auto& v) { v.erase(v.begin(), v.begin() + 2); }),
        mutation("erase remove_if",
                 [](auto& v) {
                     // Removes the note with id b, leaving a and c.
                     v.erase(std::remove_if(v.begin(), v.end(), [](const Note& n) { return n.id == "b"; }),
                             v.end());
                 }),
        mutation("erase_if", [](auto& v) { erase_if(v, [](const Note& n) { return n.start > 0; }); }),
        mutation("sort",
                 [](auto& v) {
                     // Sorting by descending start reverses the three notes.
                     std::sort(v.begin(), v.end(),
                               [](const Note& a, const Note& b) { return a.start > b.start; });
                 }),
        mutation("stable_sort",
                 [](auto& v) {
                     // Sorting the reverse range in ascending order leaves the forward order
                     // descending, which exercises writes through reverse iterators.
                     std::stable_sort(v.rbegin(), v.rend(),
                                      [](const Note& a, const Note& b) { return a.start < b.start; });
                 }),
        mutation("reserve", [](auto& v) { v.reserve(100); }),
        mutation("resize smaller", [](auto& v) { v.resize(1); }),
        mutation("resize larger", [](auto& v) { v.resize(5); }),
        mutation("resize with value", [](auto& v) { v.resize(4, note(11, "filled")); }),
        mutation("assign count", [](auto& v) { v.assign(2, note(12, "assigned")); }),
        mutation("assign range", [](auto& v) { v.assign(threeNotes.rbegin(), threeNotes.rend()); }),
        mutation("assign list", [](auto& v) { v.assign({ note(13, "listed") }); }),
        mutation("clear", [](auto& v) { v.clear(); }),
        mutation("shrink_to_fit", [](auto& v) { v.shrink_to_fit(); }),
        mutation("assign from a vector", [](auto& v) { v = Plain { note(14, "replaced") }; }),
        mutation("assign braces", [](auto& v) { v = {}; }),
        mutation("swap",
                 [](auto& v)
                 {
                     // For a SharedVector the copy first shares with v, and pop_back makes the
                     // copy detach before the swap.
                     auto other = v;
                     other.pop_back();
                     v.swap(other);
                 }),
    };
}

Plain contents(const Notes& list)
{
    // Built from const iterators, so reading the contents never detaches the list being checked.
    return Plain(list.begin(), list.end());
}

TEST(SharedVector, MutatingACopyActsLikeAVectorAndNeverChangesTheOriginal)
{
    for (const auto& m : everyMutation())
    {
        SCOPED_TRACE(m.name);
        // A fresh original and copy for each mutation, and the assertion that they share, make
        // every case start from the shared state.
        const Notes original = threeNotes;
        Notes copy = original;
        ASSERT_TRUE(copy.sharesBufferWith(original));
        Plain expected = threeNotes;
        m.plain(expected);
        m.shared(copy);
        EXPECT_EQ(contents(copy), expected);
        EXPECT_EQ(contents(original), threeNotes);

        // And the other way round: the original changes, the copy keeps what it had.
        Notes source = threeNotes;
        const Notes kept = source;
        // Writing through the handle the copy was made from must detach that handle too, leaving
        // kept on the old buffer.
        m.shared(source);
        EXPECT_EQ(contents(source), expected);
        EXPECT_EQ(contents(kept), threeNotes);
    }
}

TEST(SharedVector, CopiesShareUntilAMutableAccessAndReadsNeverDetach)
{
    const Notes original = threeNotes;
    Notes copy = original;
    const Notes& readOnly = copy;
    EXPECT_EQ(readOnly[1].id, "b");
    EXPECT_EQ(readOnly.size(), 3u);
    // Reading through a const reference with asVector, size, indexing or iteration does not
    // detach.
    EXPECT_EQ(readOnly.asVector(), threeNotes);
    for (const auto& n : readOnly)
        EXPECT_FALSE(n.id.empty());
    EXPECT_TRUE(copy.sharesBufferWith(original)) << "const access detached";

    // Removing nothing leaves the buffer shared.
    EXPECT_EQ(erase_if(copy, [](const Note& n) { return n.id == "none"; }), 0u);
    EXPECT_TRUE(copy.sharesBufferWith(original));

    copy[0].pitch = 70;
    EXPECT_FALSE(copy.sharesBufferWith(original));
    // Writing element 0 of the copy detaches it, and the original keeps its pitch of 60.
    EXPECT_EQ(original[0].pitch, 60);
}

TEST(SharedVector, AHandleWithAnOutstandingReferenceIsCopiedNotShared)
{
    Notes list = threeNotes;
    Note& first = list[0];
    auto it = list.begin() + 1;
    // list has handed out a mutable reference and an iterator, and a shared copy would see later
    // writes through them. The copy therefore gets its own buffer and keeps pitch 60.
    const Notes copy = list;
    EXPECT_FALSE(copy.sharesBufferWith(list));
    first.pitch = 1;
    it->pitch = 2;
    EXPECT_EQ(copy[0].pitch, 60);
    EXPECT_EQ(copy[1].pitch, 60);
    EXPECT_EQ(list[0].pitch, 1);

    // Once sealed, copies share again.
    list.seal();
    const Notes shared = list;
    EXPECT_TRUE(shared.sharesBufferWith(list));
    EXPECT_EQ(shared, list);
}

TEST(SharedVector, EqualityComparesIdentityFirstThenItems)
{
    const Notes a = threeNotes;
    const Notes sameBuffer = a;
    const Notes sameItems = threeNotes;
    Notes different = threeNotes;
    different[2].velocity = 1;
    EXPECT_EQ(a, sameBuffer);
    // A different buffer holding equal items is still equal, and a plain vector compares by its
    // items.
    EXPECT_EQ(a, sameItems);
    EXPECT_NE(a, different);
    EXPECT_EQ(a, threeNotes);
    EXPECT_EQ(Notes {}, Notes(Plain {})) << "empty lists are equal whatever made them";
    EXPECT_TRUE(Notes {}.empty());
}

TEST(SharedVector, ConstructionAndConversionMatchAVector)
{
    const Notes fromList { note(1, "x"), note(2, "y") };
    const Notes counted(3);
    const Notes filled(2, note(5, "f"));
    // The conversion gives a const std::vector reference, so the list can be read through it but
    // not written.
    const Plain& view = fromList; // implicit read-only view
    EXPECT_EQ(view.size(), 2u);
    EXPECT_EQ(counted.size(), 3u);
    EXPECT_EQ(filled.back().id, "f");
    EXPECT_EQ(fromList.at(1).start, 2);
    EXPECT_THROW((void)fromList.at(2), std::out_of_range);
    // Copying out into a plain vector gives an independent list: appending to it leaves fromList
    // at two notes.
    Plain out = fromList;
    out.push_back(note(3, "z"));
    EXPECT_EQ(fromList.size(), 2u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
