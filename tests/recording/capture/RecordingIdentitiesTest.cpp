/*
 * Tests that RecordingIdAllocator hands out lower-case version-four UUIDs, taken from the
 * context's freshUuidSource or drawn at random when none is set. It refuses any candidate that is
 * malformed or already used, whether by the state given to addStateIds or by one of its own
 * earlier results. addStateIds has to run before freshUuid for the state's ids to count as used.
 * The last test checks that RecordingStorageContext::checkpoint reports each step to its observer
 * and fails once the cancel query returns true.
 */
#include "recording/capture/RecordingIdentities.h"

#include "document/recordings/RecordingState.h"
#include "platform/RandomUuid.h"

#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Every rejected candidate gets this one text, whether it is malformed or a duplicate.
constexpr const char* refusedUuid =
    "A fresh recording UUID is invalid or already used. The captured takes are retained.";

TEST(RecordingIdAllocator, RefusesMalformedAndUsedCandidates)
{
    RecordingState state;
    state.documentId = "11111111-1111-4111-8111-111111111111";
    RecordingComp comp;
    comp.id = "22222222-2222-4222-8222-222222222222";
    RecordingCompSegment segment;
    segment.id = "33333333-3333-4333-8333-333333333333";
    comp.segments.push_back(segment);
    state.comps.push_back(comp);

    // The refused candidates lack the version and variant digits, use upper case, are one digit
    // short, use an underscore separator, hold a non-hex digit, or repeat the segment id or the
    // document id; only the last one passes.
    const struct
    {
        std::string candidate;
        std::string expected;
    } cases[] = {
        { "00000000-0000-0000-0000-000000000000", refusedUuid },
        { "ABCDEF01-2345-4678-89AB-CDEF01234567", refusedUuid },
        { "abcdef01-2345-4678-89ab-cdef0123456", refusedUuid },
        { "abcdef01-2345-4678-89ab_cdef01234567", refusedUuid },
        { "abcdef01-2345-4678-89ab-cdef0123456g", refusedUuid },
        { "33333333-3333-4333-8333-333333333333", refusedUuid },
        { "11111111-1111-4111-8111-111111111111", refusedUuid },
        { "abcdef01-2345-4678-89ab-cdef01234567", "accepted" },
    };
    for (const auto& example : cases)
    {
        RecordingStorageContext context;
        // Each case builds a fresh allocator, so an id handed out in one case is never counted as
        // used in the next.
        context.freshUuidSource = [&] { return example.candidate; };
        RecordingIdAllocator allocator(context);
        allocator.addStateIds(state);
        EXPECT_EQ(tests::refusal([&] { (void)allocator.freshUuid(); }), example.expected)
            << example.candidate;
    }

    // A handed-out identity is used from then on.
    RecordingStorageContext context;
    context.freshUuidSource = [] { return std::string("abcdef01-2345-4678-89ab-cdef01234567"); };
    RecordingIdAllocator allocator(context);
    EXPECT_EQ(allocator.freshUuid(), "abcdef01-2345-4678-89ab-cdef01234567");
    // The source returns the same text again, and the first call already recorded it as used, so
    // the second call is refused.
    EXPECT_EQ(tests::refusal([&] { (void)allocator.freshUuid(); }), refusedUuid);
}

TEST(RecordingIdAllocator, RandomIdentitiesAreVersionFourAndDistinct)
{
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    RecordingStorageContext context;
    RecordingIdAllocator allocator(context);
    // With no freshUuidSource the allocator draws random ids; a used() size of 64 shows that all
    // 64 were distinct and each was recorded.
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(std::regex_match(allocator.freshUuid(), form));
    EXPECT_EQ(allocator.used().size(), 64u);
    EXPECT_TRUE(std::regex_match(platform::randomUuidText(), form));
}

TEST(RecordingStorageCheckpoint, CancelsOnEitherSideOfTheObserver)
{
    bool cancel = false;
    std::vector<std::string> seen;
    RecordingStorageContext context;
    context.options.cancelQuery = [&] { return cancel; };
    context.options.checkpointObserver = [&](std::string_view step)
    {
        seen.emplace_back(step);
        // The observer sets the flag only after it sees a step, so cancellation is checked on both
        // sides of it: "cancel-here" is observed and then fails, and "never-seen" fails before the
        // observer is reached.
        cancel = step == "cancel-here";
    };
    context.checkpoint("first");
    EXPECT_EQ(tests::failure([&] { context.checkpoint("cancel-here"); }),
              "Recording State operation cancelled.");
    EXPECT_EQ(tests::failure([&] { context.checkpoint("never-seen"); }),
              "Recording State operation cancelled.");
    EXPECT_EQ(seen, (std::vector<std::string> { "first", "cancel-here" }));

    // A context with neither hook set never cancels and simply returns.
    RecordingStorageContext empty;
    EXPECT_EQ(tests::failure([&] { empty.checkpoint("no-hooks"); }), "accepted");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
