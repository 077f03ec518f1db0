/*
 * Exercises live song updates. Edits that leave the routing graph unchanged are prepared into a
 * new schedule and applied while playing; structural edits are refused with no side effect.
 * prepareSchedule builds a schedule against the current graph, applySchedule installs it only if
 * nothing has moved since, and updateSong chains both. The generation counters in diagnostics()
 * show whether a schedule was published or made active. Captured plug-in states decide whether an
 * edited effect state counts as structural.
 */
#include "engine/control/ControlFixture.h"

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Keeps the loaded song in original, so each test edits a copy and the unchanged baseline stays at
// hand.
class ScheduleUpdate : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        original = routedSong();
        load(original);
    }

    Song original;
};

TEST_F(ScheduleUpdate, EditsThatKeepTheGraphApplyInPlaceWhilePlaying)
{
    // Playing first proves that every edit below is applied without stopping the transport.
    engine->play();
    block();
    struct Edit
    {
        const char* name;
        void (*change)(Song&);
    };
    const std::vector<Edit> edits {
        { "a note moved", [](Song& s) { s.tracks[0].notes.front().start = 480; } },
        { "a gain", [](Song& s) { s.tracks[1].gain = 0.3f; } },
        { "a pan", [](Song& s) { s.tracks[1].pan = 0.5f; } },
        { "a send level", [](Song& s) { s.tracks[2].sends[0].level = 0.9f; } },
        { "automation",
          [](Song& s)
          {
              AutomationLane lane;
              lane.id = "gain";
              lane.targetId = "two";
              AutomationPoint point;
              point.value = 0.5;
              lane.points.push_back(point);
              s.automationLanes.push_back(lane);
          } },
        { "the tempo", [](Song& s) { s.settings.tempo = 90.0; } },
    };
    // Edits pile up on one copy, so each step differs from the last by exactly one change.
    Song edited = original;
    for (const auto& edit : edits)
    {
        SCOPED_TRACE(edit.name);
        // Each update must raise the active generation after a block, which is when the audio
        // thread takes the new schedule.
        const auto generation = engine->diagnostics().activeScheduleGeneration;
        edit.change(edited);
        EXPECT_TRUE(engine->updateSong(edited));
        EXPECT_TRUE(engine->isPlaying());
        block();
        EXPECT_GT(engine->diagnostics().activeScheduleGeneration, generation);
        EXPECT_TRUE(engine->isPlaying());
    }
    // The mixer took the song's values.
    EXPECT_FLOAT_EQ(node("two").gain.load(), 0.3f);
    // The send level is read back from its level word through SendState::lowLevel.
    EXPECT_FLOAT_EQ(SendState::lowLevel(node("three").sendStates[0].levelWord.load()), 0.9f);
}

TEST_F(ScheduleUpdate, ATempoEditKeepsTheQuarterNotePlace)
{
    engine->seek(4.0); // quarter 8 at 120 BPM
    block();
    Song slower = original;
    slower.settings.tempo = 60.0;
    // Halving the tempo keeps quarter 8, which lies at 8 × 1 s = 8 s at 60 BPM.
    ASSERT_TRUE(engine->updateSong(slower));
    block();
    EXPECT_DOUBLE_EQ(engine->positionSeconds(), 8.0);
}

TEST_F(ScheduleUpdate, StructuralEditsNeedAReloadAndChangeNothing)
{
    struct Edit
    {
        const char* name;
        void (*change)(Song&);
    };
    const std::vector<Edit> edits {
        { "a track added", [](Song& s) { s.tracks.push_back(plainTrack("four", "Four")); } },
        { "an effect added", [](Song& s) { s.tracks[0].effects.push_back(builtin("fx")); } },
        { "a bus added", [](Song& s) { s.routingNodes.push_back(bus("C")); } },
        { "a send made post-fader", [](Song& s) { s.tracks[2].sends[0].preFader = true; } },
        { "an output changed", [](Song& s) { s.tracks[0].outputTarget = "A"; } },
    };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE(edit.name);
        // Each structural edit starts from original, so only one change is tested at a time.
        Song edited = original;
        edit.change(edited);
        // A plain gain change rides along to show that nothing of a refused edit reaches the
        // mixer: track two keeps 0.65.
        edited.tracks[1].gain = 0.1f;
        const auto before = engine->diagnostics();
        // prepareSchedule refuses with nullptr and updateSong with false, and the published
        // generation must not move.
        EXPECT_EQ(engine->prepareSchedule(edited), nullptr);
        EXPECT_FALSE(engine->updateSong(edited));
        EXPECT_EQ(engine->diagnostics().publishedScheduleGeneration, before.publishedScheduleGeneration);
        EXPECT_FLOAT_EQ(node("two").gain.load(), 0.65f);
    }
}

TEST_F(ScheduleUpdate, AStaleScheduleIsNeverApplied)
{
    Song edited = original;
    edited.tracks[0].gain = 0.2f;
    // Both schedules are prepared from the same state, so applying the first makes the second
    // stale.
    auto first = engine->prepareSchedule(edited);
    auto second = engine->prepareSchedule(edited);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(engine->applySchedule(std::move(first)));
    // applySchedule takes ownership and leaves the moved-from pointer null.
    EXPECT_EQ(first, nullptr);
    EXPECT_FALSE(engine->applySchedule(std::move(second)));

    // Prepared, then the song reloaded: another graph.
    auto beforeReload = engine->prepareSchedule(edited);
    ASSERT_NE(beforeReload, nullptr);
    load(original);
    EXPECT_FALSE(engine->applySchedule(std::move(beforeReload)));

    // Prepared, then a preset capture changed a plug-in state.
    auto beforeCapture = engine->prepareSchedule(edited);
    ASSERT_NE(beforeCapture, nullptr);
    {
        // The revision is raised under engineMutex; any schedule prepared before the raise is
        // refused.
        const std::lock_guard lock(impl->engineMutex);
        ++impl->pluginStateRevision;
    }
    EXPECT_FALSE(engine->applySchedule(std::move(beforeCapture)));

    EXPECT_FALSE(engine->applySchedule(nullptr));
}

TEST_F(ScheduleUpdate, AFailureRefusesPreparation)
{
    // With a failure set on the engine, preparation refuses even an in-place gain edit.
    impl->setFailure(invalidAudio, -1);
    Song edited = original;
    edited.tracks[0].gain = 0.2f;
    EXPECT_EQ(engine->prepareSchedule(edited), nullptr);
    EXPECT_FALSE(engine->updateSong(edited));
}

// Starts without a song, so each test loads its own.
class CapturedStates : public ControlFixture
{
};

TEST_F(CapturedStates, ASavedStateEqualToTheCapturedOneStaysInPlace)
{
    Song s = routedSong();
    s.tracks[0].effects.push_back(builtin("fx"));
    load(s);
    Song edited = s;
    // A changed effect state counts as structural while it differs from what the engine holds.
    edited.tracks[0].effects[0].state = "Y2FwdHVyZWQ=";
    EXPECT_EQ(engine->prepareSchedule(edited), nullptr);
    {
        const std::lock_guard lock(impl->engineMutex);
        // Recording the same state as captured for track one's fx makes the edit match, so the
        // update goes through in place.
        impl->capturedPluginStates[{ "one", "fx" }] = edited.tracks[0].effects[0];
    }
    EXPECT_TRUE(engine->updateSong(edited));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
