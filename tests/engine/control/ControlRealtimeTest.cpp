/*
 * Checks that the rendering thread absorbs each main-thread control without allocating, freeing or
 * locking. After one warm-up block, every control call is followed by a probed block. The probed
 * block counts those events while it renders. At the end, the active schedule generation must
 * equal the published one, which shows the last update reached the render side.
 */
#include "engine/control/ControlFixture.h"

#include "support/AllocationProbe.h"
#include "support/LockProbe.h"

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

class ControlRealtime : public ControlFixture
{
protected:
    // Renders one block and counts what the rendering thread allocated, freed and waited on.
    void probedBlock(const char* after)
    {
        // The label names the control just issued, so a failure points at it.
        SCOPED_TRACE(after);
        std::size_t allocations = 0;
        std::size_t deletes = 0;
        std::size_t locks = 0;
        {
            // The counters live only for this scope, so the checks below see nothing outside the
            // one block.
            const AllocationCounter allocationCounter;
            const LockCounter lockCounter;
            block();
            allocations = allocationCounter.allocations();
            deletes = allocationCounter.deletes();
            locks = lockCounter.locks();
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(deletes, 0u);
        EXPECT_EQ(locks, 0u);
    }
};

TEST_F(ControlRealtime, TheRenderingThreadTakesEveryControlWithoutAllocatingOrLocking)
{
    Song s = routedSong();
    load(s);
    // This block is left unprobed, so one-time setup does not count against any control.
    block(); // first block: anything lazily made by the render core
    engine->play();
    probedBlock("play");
    engine->seek(3.0);
    probedBlock("seek");
    engine->setLoop(true, 2.0, 6.0);
    probedBlock("loop");
    // The song update moves a note and changes the tempo.
    s.tracks[0].notes.front().start = 960;
    s.settings.tempo = 100.0;
    ASSERT_TRUE(engine->updateSong(s));
    probedBlock("updateSong");
    ASSERT_TRUE(engine->setTrackMix("two", 0.3f, 0.4f, false, true));
    probedBlock("setTrackMix");
    engine->setSoloAudition({ "B" });
    probedBlock("setSoloAudition");
    engine->setSoloAudition({});
    probedBlock("solo audition cleared");
    engine->stopAndRewind();
    probedBlock("stopAndRewind");
    // Equal generations mean the render side picked up the last published schedule.
    EXPECT_EQ(engine->diagnostics().activeScheduleGeneration,
              engine->diagnostics().publishedScheduleGeneration);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
