// The guard of a handed-over render: the job thread runs the work only while it is still wanted,
// and the message thread publishes only what ran and is still wanted at delivery.

#include "workspace/workflow/RenderGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

struct Flags
{
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::atomic<std::uint64_t> token { 7 };
    std::atomic<bool> cancel { false };
    std::atomic<std::uint64_t> identity { 3 };

    [[nodiscard]] RenderWatch watch() const { return { alive, &token, &cancel, &identity }; }
};

TEST(RenderGuardTest, TheWorkRunsOnlyWhileItIsWantedAndTheVerdictSaysWhatToShow)
{
    struct Case
    {
        const char* what;
        void (*before)(Flags&); // before the work
        void (*after)(Flags&);  // after the work, before delivery
        bool runs;
        RenderVerdict delivered;
    };
    const auto nothing = [](Flags&) {};
    const Case cases[] = {
        { "wanted", nothing, nothing, true, RenderVerdict::run },
        { "cancelled before", [](Flags& f) { f.cancel = true; }, nothing, false, RenderVerdict::cancelled },
        { "other project before", [](Flags& f) { f.identity = 4; }, nothing, false,
          RenderVerdict::cancelled },
        { "newer token before", [](Flags& f) { f.token = 8; }, nothing, false, RenderVerdict::silent },
        { "workspace gone before", [](Flags& f) { *f.alive = false; }, nothing, false,
          RenderVerdict::silent },
        { "cancelled after", nothing, [](Flags& f) { f.cancel = true; }, true, RenderVerdict::cancelled },
        { "other project after", nothing, [](Flags& f) { f.identity = 4; }, true, RenderVerdict::cancelled },
        { "workspace gone after", nothing, [](Flags& f) { *f.alive = false; }, true, RenderVerdict::silent },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Flags flags;
        auto latch = std::make_shared<RenderLatch>();
        int runs = 0;
        auto guarded = guardRenderWork(flags.watch(), 7, 3, latch, [&runs] { ++runs; });
        c.before(flags);
        guarded();
        EXPECT_EQ(runs, c.runs ? 1 : 0);
        c.after(flags);
        EXPECT_EQ(deliverableRender(flags.watch(), false, 7, 3, *latch), c.delivered);
        EXPECT_EQ(deliverableRender(flags.watch(), true, 7, 3, *latch), RenderVerdict::silent);
    }
}

TEST(RenderGuardTest, AJobThatNeverReachedItsWorkDeliversNothing)
{
    Flags flags;
    RenderLatch latch;
    EXPECT_EQ(deliverableRender(flags.watch(), false, 7, 3, latch), RenderVerdict::silent);
}

// Begin, cancel and close from the message thread while the job thread decides: whatever the
// interleaving, a work that did not run is never delivered as run, and one that ran runs once.
TEST(RenderGuardTest, BeginCancelAndCloseRacingTheJobThreadNeverPublishAnUnrunRender)
{
    for (int cycle = 0; cycle < 200; ++cycle)
    {
        Flags flags;
        auto latch = std::make_shared<RenderLatch>();
        std::atomic<int> runs { 0 };
        auto guarded = guardRenderWork(flags.watch(), 7, 3, latch, [&runs] { ++runs; });
        std::thread job(guarded);
        if (cycle % 3 == 0)
            flags.cancel = true;
        if (cycle % 5 == 0)
            *flags.alive = false;
        if (cycle % 7 == 0)
            flags.token = 8;
        job.join();
        const RenderVerdict delivered = deliverableRender(flags.watch(), false, 7, 3, *latch);
        EXPECT_LE(runs.load(), 1);
        if (delivered == RenderVerdict::run)
        {
            EXPECT_EQ(runs.load(), 1);
        }
        if (runs.load() == 0)
        {
            EXPECT_NE(delivered, RenderVerdict::run);
        }
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
