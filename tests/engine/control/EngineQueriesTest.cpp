/*
 * Checks the engine's queries and housekeeping. The tests cover the main-thread guard on controls
 * and the diagnostics counters across load, update and unload. They also cover plug-in parameter
 * lookup and device streaming. The last tests drive plug-in editor windows through scripted
 * doubles placed straight into the engine's window list. They check saving, discarding and closing
 * those windows, and when the windows are destroyed.
 */
#include "engine/control/ControlFixture.h"

#include "engine/device/FakeAudioDevice.h"
#include "project/media/AudioMediaBudgets.h"

#include <thread>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

class EngineQueries : public ControlFixture
{
};

// Six controls are called from a worker thread, and each must throw the same logic_error.
// Afterwards the engine is not playing and has no solo audition, which shows that the refused
// calls changed nothing.
TEST_F(EngineQueries, ControlsRefuseOtherThreadsBeforeTouchingAnything)
{
    load(routedSong());
    std::vector<std::string> refusals;
    std::thread worker(
        [&]
        {
            // Records either the refusal text or "accepted", so a control that fails to refuse
            // shows up as a mismatched entry.
            const auto attempt = [&](auto&& operation)
            {
                try
                {
                    operation();
                    refusals.emplace_back("accepted");
                }
                catch (const std::logic_error& error)
                {
                    refusals.emplace_back(error.what());
                }
            };
            attempt([&] { engine->play(); });
            attempt([&] { engine->seek(1.0); });
            attempt([&] { engine->setLoop(true, 1.0, 2.0); });
            attempt([&] { (void)engine->setTrackMix("one", 1.0f, 0.0f, false, false); });
            attempt([&] { engine->setSoloAudition({ "B" }); });
            attempt([&] { (void)engine->updateSong(routedSong()); });
            // Plain queries make no check.
            (void)engine->positionSeconds();
            (void)engine->diagnostics();
        });
    worker.join();
    ASSERT_EQ(refusals.size(), 6u);
    for (const auto& text : refusals)
        EXPECT_EQ(text, "Arrangement controls must run on the main thread.");
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_TRUE(engine->soloAudition().empty());
}

TEST_F(EngineQueries, DiagnosticsFollowLoadsAndUpdates)
{
    // After a load the prepared, published and active schedule generations all agree, and one note
    // has been given one identity.
    load(routedSong());
    EngineDiagnostics first = engine->diagnostics();
    EXPECT_EQ(first.loadCount, 1u);
    EXPECT_EQ(first.preparedScheduleGeneration, first.publishedScheduleGeneration);
    EXPECT_EQ(first.activeScheduleGeneration, first.publishedScheduleGeneration);
    EXPECT_EQ(first.noteIdentitiesIssued, 1u); // one note
    const MediaStoreUsage media = mediaStoreUsage();
    EXPECT_EQ(first.residentAudioSources, media.residentEntries);
    EXPECT_EQ(first.residentAudioBytes, media.bytesInUse);

    Song edited = routedSong();
    edited.tracks[1].notes.push_back(note("n2", 960));
    // An update raises the published generation by one. The active generation stays behind until a
    // block renders.
    ASSERT_TRUE(engine->updateSong(edited));
    EngineDiagnostics updated = engine->diagnostics();
    EXPECT_EQ(updated.publishedScheduleGeneration, first.publishedScheduleGeneration + 1);
    EXPECT_EQ(updated.activeScheduleGeneration, first.activeScheduleGeneration);
    EXPECT_EQ(updated.noteIdentitiesIssued, 2u);
    block();
    updated = engine->diagnostics();
    EXPECT_EQ(updated.activeScheduleGeneration, updated.publishedScheduleGeneration);
    EXPECT_GE(updated.renderCallbacks, 1u);

    // Unload resets the published generation to zero but keeps the load count.
    engine->unload();
    EXPECT_EQ(engine->diagnostics().publishedScheduleGeneration, 0u);
    EXPECT_EQ(engine->diagnostics().loadCount, 1u);
}

// An unload returns every counter of the empty state to its empty value, even while notes were
// held and even when the engine was empty already; the lifetime counts stay as they were.
TEST_F(EngineQueries, UnloadLeavesTheEmptyStateCountersEvenWithNotesHeld)
{
    Song s = routedSong();
    s.tracks[1].effects.push_back(builtin("fx"));
    settings["fx"].latency = 120; // so the delay pool is in use
    load(s);
    engine->play();
    block();
    const EngineDiagnostics loaded = engine->diagnostics();
    ASSERT_EQ(loaded.heldNotes, 1u) << "the note at the start sounds";
    ASSERT_GT(loaded.activeScheduleGeneration, 0u);
    ASSERT_GT(loaded.delayMemoryBytes, 0u);
    ASSERT_GT(loaded.noteIdentitiesIssued, 0u);

    // The second unload runs on an already empty engine and must leave the same values.
    for (const char* unload : { "first unload", "second unload" })
    {
        engine->unload();
        const EngineDiagnostics empty = engine->diagnostics();
        EXPECT_EQ(empty.heldNotes, 0u) << unload;
        EXPECT_EQ(empty.publishedScheduleGeneration, 0u) << unload;
        EXPECT_EQ(empty.activeScheduleGeneration, 0u) << unload;
        EXPECT_EQ(empty.delayMemoryBytes, 0u) << unload;
        EXPECT_EQ(empty.noteIdentitiesIssued, 0u) << unload;
        // The lifetime counters stay as they were before unload.
        EXPECT_EQ(empty.loadCount, loaded.loadCount) << unload;
        EXPECT_EQ(empty.deviceStartCount, loaded.deviceStartCount) << unload;
        EXPECT_EQ(empty.pluginInstanceCount, loaded.pluginInstanceCount) << unload;
        EXPECT_EQ(empty.preparedScheduleGeneration, loaded.preparedScheduleGeneration) << unload;
        EXPECT_EQ(empty.renderCallbacks, loaded.renderCallbacks) << unload;
        EXPECT_EQ(empty.overruns, loaded.overruns) << unload;
        EXPECT_EQ(empty.delayPlans, loaded.delayPlans) << unload;
        EXPECT_EQ(empty.deviceKeptLoads, loaded.deviceKeptLoads) << unload;
    }
}

TEST_F(EngineQueries, PluginParametersOfARunningSlot)
{
    Song s = song(4);
    Track lead = track("lead", "Lead", "fx");
    s.tracks.push_back(lead);
    // The parameters come back in the order the plug-in lists them. An unknown parameter has no
    // baseline, and an unknown slot has no parameters.
    parameterIds["fx"] = { "cutoff", "drive" };
    load(s);
    const auto parameters = engine->pluginParameters("lead", "fx");
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0].parameterId, "cutoff");
    EXPECT_EQ(parameters[1].parameterId, "drive");
    EXPECT_TRUE(engine->pluginParameterBaseline("lead", "fx", "drive").has_value());
    EXPECT_FALSE(engine->pluginParameterBaseline("lead", "fx", "nothing").has_value());
    EXPECT_TRUE(engine->pluginParameters("lead", "other").empty());
    EXPECT_GE(engine->diagnostics().delayPlans, 1u);
    engine->unload();
    EXPECT_TRUE(engine->pluginParameters("lead", "fx").empty());
}

TEST_F(EngineQueries, OnlyAnOpenDeviceAtTheEnginesRateStreams)
{
    auto device = std::make_shared<quillvane_test::FakeAudioDeviceState>();
    impl->deviceManager.addAudioDeviceType(std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
    EXPECT_FALSE(engine->isDeviceStreaming());
    // A song load with a device opened at 48 kHz makes the engine stream. The injected failure
    // stops the stream, and a later fixture load leaves it stopped.
    engine->loadSong(routedSong(), true, 48000.0);
    EXPECT_TRUE(engine->isDeviceStreaming());
    impl->setFailure(invalidAudio, -1);
    EXPECT_FALSE(engine->isDeviceStreaming());
    load(routedSong());
    EXPECT_FALSE(engine->isDeviceStreaming());
}

// A live editor window as the engine's list holds it.
struct ScriptedWindow final : ArrangementEngine::Impl::EditorWindow
{
    // Flags the engine reads through the overrides: pending changes, whether a save succeeds, and
    // whether the content still exists.
    bool unsaved = true;
    bool saves = true;
    bool content = true;
    int discarded = 0;
    std::function<void()> onSave;
    std::function<void()> onDestroy;

    ~ScriptedWindow() override
    {
        if (onDestroy)
            onDestroy();
    }

    bool hasUnsavedChanges() const override { return unsaved; }
    // Runs the hook before the outcome, so a test can change the window list in the middle of a
    // save. Unsaved changes are cleared only when the save succeeds.
    bool saveLiveChanges() override
    {
        if (onSave)
            onSave();
        if (saves)
            unsaved = false;
        return saves;
    }
    // Counts each discard and marks the content gone.
    void discardLiveChanges() override
    {
        ++discarded;
        unsaved = false;
        content = false;
    }
    bool contentExists() const override { return content; }
};

TEST_F(EngineQueries, EditorWindowsSaveCloseAndDiscard)
{
    // With no windows, save succeeds, discard reports zero and nothing is unsaved.
    EXPECT_TRUE(engine->savePluginEditorChanges());
    EXPECT_EQ(engine->discardPluginEditorChanges(), 0u);
    EXPECT_FALSE(engine->hasUnsavedPluginEditorChanges());

    auto first = std::make_shared<ScriptedWindow>();
    auto second = std::make_shared<ScriptedWindow>();
    second->saves = false;
    impl->editorWindows = { first, second };
    EXPECT_TRUE(engine->hasUnsavedPluginEditorChanges());
    engine->closePluginEditors(); // one save fails: every window stays open
    EXPECT_EQ(impl->editorWindows.size(), 2u);

    // A window whose save closes another: the other is skipped, not touched.
    first->onSave = [this] { impl->editorWindows.pop_back(); };
    // Once the local handle is reset, only the window list holds the second window. Removing it in
    // the first window's save therefore destroys it, which the expired weak pointer confirms.
    auto closed = std::weak_ptr<ScriptedWindow>(second);
    second.reset();
    EXPECT_TRUE(engine->savePluginEditorChanges());
    EXPECT_TRUE(closed.expired());

    auto kept = std::make_shared<ScriptedWindow>();
    kept->unsaved = false;
    auto changed = std::make_shared<ScriptedWindow>();
    first->onSave = nullptr;
    impl->editorWindows = { kept, changed, first };
    first->unsaved = true;
    // Only the two windows with unsaved changes are counted and removed; the clean window stays.
    EXPECT_EQ(engine->discardPluginEditorChanges(), 2u);
    ASSERT_EQ(impl->editorWindows.size(), 1u);
    EXPECT_EQ(impl->editorWindows[0], kept);

    // Every remaining window saves, so closing empties the list.
    engine->closePluginEditors();
    EXPECT_TRUE(impl->editorWindows.empty());
}

TEST_F(EngineQueries, UnloadingOrDestroyingDestroysEditorWindowsUnsavedBeforeTheirNodes)
{
    // Both paths must destroy the window while the engine still has nodes and must never call the
    // window's save.
    for (const bool destroyEngine : { false, true })
    {
        SCOPED_TRACE(destroyEngine ? "destroyed" : "unloaded");
        load(routedSong());
        bool destroyed = false;
        std::size_t nodesAtDestruction = 0;
        {
            auto window = std::make_shared<ScriptedWindow>();
            window->onSave = [] { ADD_FAILURE() << "closing the song saves nothing"; };
            // Records the node count at the moment the window dies, read through a copy of impl
            // taken when the window is set up.
            window->onDestroy = [&, shown = impl]
            {
                destroyed = true;
                nodesAtDestruction = shown->nodes.size();
            };
            // When the block ends, the list holds the only reference, so the window dies exactly
            // when the engine drops it.
            impl->editorWindows = { window };
        }
        if (destroyEngine)
            engine.reset();
        else
            engine->unload();
        EXPECT_TRUE(destroyed);
        EXPECT_GT(nodesAtDestruction, 0u) << "a window must never outlive the node it shows";
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
