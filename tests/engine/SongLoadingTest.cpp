/*
 * Tests how the arrangement engine loads, reloads and unloads songs, reading its shared state
 * through the test friend. The fixture swaps the engine's plug-in factory for one that builds
 * TestProcessors, each set up from the per-id settings and parameter lists a test fills in. It
 * also publishes an empty list of ready plug-in records and clears the installed modules.
 * installTestDevice adds a fake device type sharing the `device` state, so tests can read its open
 * and close counts and call its callback. schedule() reads the engine's current schedule under its
 * mutex.
 */
#include "engine/ArrangementEngineTestAccess.h"
#include "engine/EngineTestSongs.h"
#include "engine/graph/PluginHostingDoubles.h"
#include "engine/graph/TestProcessor.h"

#include "support/AllocationProbe.h"
#include "support/LockProbe.h"
#include "support/MallocProbe.h"

#include "engine/device/FakeAudioDevice.h"
#include "plugins/ReadyPluginRecords.h"
#include "support/NoAudioDevices.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

using quillvane_test::FakeAudioDeviceState;
using quillvane_test::FakeAudioDeviceType;
using tests::TestProcessorSettings;

Song twoBarSong()
{
    // A one-track song two bars long, with a single note of 960 ticks at tick 0 on "lead".
    Song song = tests::leadTrackSong();
    Note note;
    note.start = 0;
    note.length = 960;
    note.id = "n";
    song.tracks.front().notes.push_back(note);
    return song;
}

class SongLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<ArrangementEngine>();
        impl = &ArrangementEngineTestAccess::impl(*engine);
        // The factory ignores its bool argument. Ids with no entry in `settings` get default
        // TestProcessor settings, and ids listed in `parameterIds` get those parameters added.
        impl->processorFactory = [this](const PluginState& state,
                                        bool) -> std::unique_ptr<juce::AudioPluginInstance>
        {
            const auto found = settings.find(state.id);
            auto processor = std::make_unique<tests::TestProcessor>(
                found != settings.end() ? found->second : TestProcessorSettings {});
            if (const auto ids = parameterIds.find(state.id); ids != parameterIds.end())
                processor->addTestParameters(ids->second);
            return processor;
        };
        publishReadyPluginRecords({});
        tests::installedModules().clear();
    }

    void installTestDevice()
    {
        impl->deviceManager.addAudioDeviceType(std::make_unique<FakeAudioDeviceType>(device));
    }

    // Records the settings this id's processor will report, then returns a Quillvane-format state
    // with the test identifier for the fixture's factory to build.
    PluginState builtin(const std::string& id, const TestProcessorSettings& reported = {})
    {
        settings[id] = reported;
        PluginState state;
        state.id = id;
        state.name = id;
        state.format = "Quillvane";
        state.identifier = "quillvane.test";
        return state;
    }

    std::shared_ptr<const ArrangementEngine::PreparedSchedule::Data> schedule()
    {
        // The shared pointer is copied while the engine's mutex is held, so the read cannot race
        // with a load replacing it.
        const std::lock_guard lock(impl->engineMutex);
        return impl->currentSchedule;
    }

    // Declared first, so it is constructed before the engine and destroyed after it.
    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<FakeAudioDeviceState> device = std::make_shared<FakeAudioDeviceState>();
    std::unique_ptr<ArrangementEngine> engine;
    ArrangementEngine::Impl* impl = nullptr;
    std::map<std::string, TestProcessorSettings> settings;
    std::map<std::string, std::vector<std::string>> parameterIds;
};

TEST_F(SongLoading, RenderOnlyRatesOutsideTheStreamingRangeOrFractionalLeaveTheEngineEmpty)
{
    struct Case
    {
        double rate;
        const char* message; // "accepted": loads
    };
    // 44100.5 lies inside the streaming range, so its refusal is the loudness meter's integer-rate
    // message.
    const Case cases[] = {
        { 8000.0, "accepted" },
        { 192000.0, "accepted" },
        { 7999.99, "Streaming sample rate must be between 8,000 and 192,000 Hz." },
        { 192000.01, "Streaming sample rate must be between 8,000 and 192,000 Hz." },
        { std::numeric_limits<double>::quiet_NaN(),
          "Streaming sample rate must be between 8,000 and 192,000 Hz." },
        { 44100.5, "Loudness requires an integer sample rate from8–192kHz." },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(failure([&] { engine->loadSong(twoBarSong(), false, c.rate); }), c.message);
        // After any refusal the engine is empty and reports the fallback rate of 44100.
        EXPECT_EQ(engine->isLoaded(), std::string(c.message) == "accepted");
        if (engine->isLoaded())
            EXPECT_EQ(engine->sampleRate(), c.rate);
        else
            EXPECT_EQ(engine->sampleRate(), 44100.0);
    }
}

TEST_F(SongLoading, SetsTheEndOfPlaybackFromTheArrangementAndTail)
{
    engine->loadSong(twoBarSong(), false, 48000.0);
    ASSERT_TRUE(engine->isLoaded());
    const auto current = schedule();
    ASSERT_NE(current, nullptr);
    // Four seconds of music and the 1.5-second tail of a song of tracks only.
    EXPECT_EQ(current->playbackEndSample, 264000);
    EXPECT_EQ(impl->playbackEndSample, 264000);
    EXPECT_EQ(impl->musicalEndSample, 192000);
    EXPECT_DOUBLE_EQ(engine->lengthSeconds(), 5.5);
    // A first load builds on no earlier schedule (base generation 0). Its generation is the one
    // marked applied, it is the schedule in use, and the first node points into its first track.
    EXPECT_EQ(current->baseGeneration, 0u);
    EXPECT_EQ(current->generation, impl->appliedScheduleGeneration.load());
    EXPECT_EQ(impl->scheduleInUse, current.get());
    EXPECT_EQ(impl->nodes.front()->scheduleTrack, &current->tracks.front());
    EXPECT_EQ(impl->loadCount.load(), 1u);
}

TEST_F(SongLoading, UnloadingReturnsToTheEmptyEngineAndCanBeRepeated)
{
    engine->loadSong(twoBarSong(), false, 48000.0);
    // The graph identity is recorded here to be compared after a later load.
    const auto loadedGraph = schedule()->graphIdentity;
    engine->unload();
    EXPECT_FALSE(engine->isLoaded());
    // Unloading restores the fallback rate, zero length, no nodes and no schedule in use, and
    // resets the note identity counter to 1. A second unload changes nothing.
    EXPECT_EQ(engine->sampleRate(), 44100.0);
    EXPECT_EQ(engine->lengthSeconds(), 0.0);
    EXPECT_TRUE(impl->nodes.empty());
    EXPECT_EQ(impl->scheduleInUse, nullptr);
    EXPECT_EQ(impl->noteIdentityCounter.load(), 1);
    EXPECT_NO_THROW(engine->unload());
    EXPECT_FALSE(engine->isLoaded());

    // A later load gets a new graph identity, so no older schedule fits it.
    engine->loadSong(twoBarSong(), false, 48000.0);
    EXPECT_GT(schedule()->graphIdentity, loadedGraph);
}

TEST_F(SongLoading, ASongRefusedBeforeTheEngineIsTouchedLeavesThePreviousOnePlaying)
{
    engine->loadSong(twoBarSong(), false, 48000.0);
    engine->play();
    std::array<float, 64> left {};
    std::array<float, 64> right {};
    // Play and one block make the position advance before the refused load.
    engine->processTestAudioBlock(left.data(), right.data(), 64);
    const auto before = schedule();
    Song broken = twoBarSong();
    PluginState outside;
    outside.id = "slot";
    outside.name = "Glass Verb";
    outside.format = "VST3";
    outside.identifier = "/plugins/glass.vst3";
    outside.description = "mismatch";
    // A VST3 insert whose description does not match is refused while the song is checked. The
    // schedule pointer, the load count and the rate stay as they were, and playback goes on.
    broken.tracks.front().effects.push_back(outside);

    EXPECT_EQ(failure([&] { engine->loadSong(broken, false, 48000.0); }),
              "Invalid plug-in identity: Glass Verb");
    EXPECT_TRUE(engine->isLoaded());
    EXPECT_EQ(schedule(), before);
    EXPECT_EQ(impl->loadCount.load(), 1u);
    EXPECT_EQ(engine->sampleRate(), 48000.0);
    engine->processTestAudioBlock(left.data(), right.data(), 64);
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_GT(engine->positionSeconds(), 64.0 / 48000.0);

    // A refusal after the unload leaves nothing behind.
    Song invalid = twoBarSong();
    // Velocity 128 is past MIDI's 0–127 range. This refusal comes after the old song is unloaded,
    // so the engine ends empty.
    invalid.tracks.front().notes.front().velocity = 128;
    EXPECT_EQ(failure([&] { engine->loadSong(invalid, false, 48000.0); }), "Invalid streaming MIDI note.");
    EXPECT_FALSE(engine->isLoaded());
    EXPECT_EQ(schedule(), nullptr);
    EXPECT_TRUE(impl->nodes.empty());
}

TEST_F(SongLoading, RefusesToRunOffTheMessageThread)
{
    std::string message;
    // The load runs on a worker thread and must throw logic_error. The message is captured there
    // and checked after join.
    std::thread worker(
        [&]
        {
            try
            {
                engine->loadSong(twoBarSong(), false, 48000.0);
            }
            catch (const std::logic_error& error)
            {
                message = error.what();
            }
        });
    worker.join();
    EXPECT_EQ(message, "Arrangement controls must run on the main thread.");
    EXPECT_FALSE(engine->isLoaded());
}

TEST_F(SongLoading, OpensTheTestDeviceAtItsOwnRateAndKeepsItAcrossAReload)
{
    // The fake device opens at 8000 Hz, whatever rate was asked for, with 64-sample buffers and
    // the type name "Windows Audio".
    installTestDevice();
    engine->loadSong(twoBarSong(), true, 44100.0);
    ASSERT_TRUE(engine->isLoaded());
    EXPECT_EQ(device->openCount, 1);
    EXPECT_EQ(engine->sampleRate(), 8000.0);
    ASSERT_NE(impl->deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ(impl->deviceManager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 64);
    EXPECT_EQ(impl->deviceManager.getCurrentAudioDevice()->getTypeName(), "Windows Audio");
    ASSERT_NE(device->callback, nullptr);
    EXPECT_EQ(impl->deviceStartCount.load(), 1u);

    // The keep-device reload reuses the open device: nothing opens or closes, and both the
    // kept-load count and the load count go up.
    engine->reloadSongKeepingDevice(twoBarSong(), true, 44100.0);
    EXPECT_TRUE(engine->isLoaded());
    EXPECT_EQ(device->openCount, 1);
    EXPECT_EQ(device->closeCount, 0);
    EXPECT_EQ(impl->deviceKeptLoads.load(), 1u);
    EXPECT_EQ(impl->loadCount.load(), 2u);

    // A device in a failure state is reopened.
    impl->setFailure(1, -1);
    engine->reloadSongKeepingDevice(twoBarSong(), true, 44100.0);
    EXPECT_EQ(device->openCount, 2);
    EXPECT_EQ(impl->deviceKeptLoads.load(), 1u);
    EXPECT_TRUE(impl->failureMessage().empty());

    // A plain load always reopens.
    engine->loadSong(twoBarSong(), true, 44100.0);
    EXPECT_EQ(device->openCount, 3);
}

TEST_F(SongLoading, TheDeviceDrivesTheEngineOnlyWhileASongIsLoaded)
{
    installTestDevice();
    engine->loadSong(twoBarSong(), true, 44100.0);
    ASSERT_NE(device->callback, nullptr);
    // The output buffers start at 1.0. After one callback, left holds only zeros, so the engine
    // wrote its own output over them.
    std::vector<float> left(64, 1.0f);
    std::vector<float> right(64, 1.0f);
    float* outputs[] = { left.data(), right.data() };
    device->callback->audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, 64, {});
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));

    // A failed device-backed load closes the device even though the last song streamed on it.
    Song invalid = twoBarSong();
    // 33 ratchets is refused as an invalid note. The failed reload closes the device and clears
    // the callback: one close, and no current device.
    invalid.tracks.front().notes.front().ratchets = 33;
    EXPECT_EQ(failure([&] { engine->reloadSongKeepingDevice(invalid, true, 44100.0); }),
              "Invalid streaming MIDI note.");
    EXPECT_FALSE(engine->isLoaded());
    EXPECT_EQ(device->currentDevice, nullptr);
    EXPECT_EQ(device->callback, nullptr);
    EXPECT_EQ(device->closeCount, 1);
    EXPECT_EQ(impl->deviceManager.getCurrentAudioDevice(), nullptr);
}

// The engine's own work on the device thread for a loaded song, with a tempo ramp in the schedule
// it takes. (JUCE's device manager, which calls it, holds its own callback lock around it.)
TEST_F(SongLoading, TheDeviceCallbackAndTheScheduleLookupsNeitherAllocateNorLock)
{
    installTestDevice();
    Song song = twoBarSong();
    // A smooth ramp from 90 bpm, reaching 140 bpm at tick 3840, so the schedule's sample and
    // quarter lookups go through a curved tempo.
    TempoPoint ramp;
    ramp.bpm = 90.0;
    ramp.curve = TempoCurve::smooth;
    TempoPoint after;
    after.tick = 3840;
    after.bpm = 140.0;
    song.tempos = { ramp, after };
    engine->loadSong(song, true, 44100.0);
    ASSERT_NE(device->callback, nullptr);
    // A second schedule is built from the engine's song with the current one as its base and
    // posted for the audio side. The callback in the counted scope picks it up, as the applied
    // generation checked afterwards shows.
    auto next = std::make_shared<ArrangementEngine::PreparedSchedule::Data>();
    next->sampleRate = engine->sampleRate();
    next->generation = ++impl->scheduleGenerationCounter;
    next->prepareFrom(impl->engineSong, schedule().get(), impl->noteIdentityCounter);
    ASSERT_TRUE(impl->postSchedule(next));

    std::array<float, 64> left {};
    std::array<float, 64> right {};
    float* outputs[] = { left.data(), right.data() };
    MidiChaseState state;
    double quarters = 0.0;
    std::int64_t sample = 0;
    {
        tests::AllocationCounter allocations;
        tests::MallocCounter mallocs;
        tests::LockCounter locks;
        impl->audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, 64, {});
        // Converting sample 20000 to quarters and back must return exactly 20000 under the ramp.
        quarters = next->quarterAtSample(20000);
        sample = next->sampleAtQuarter(quarters);
        // The chase state belongs to the caller and is filled in place, so this lookup needs no
        // heap.
        ArrangementEngine::PreparedSchedule::chaseStateAt(next->tracks.front(), 20000, state);
        EXPECT_EQ(allocations.allocations(), 0U);
        // Deletes are counted as well, so the callback frees nothing either.
        EXPECT_EQ(allocations.deletes(), 0U);
        EXPECT_EQ(mallocs.allocations(), 0U);
        EXPECT_EQ(locks.locks(), 0U);
    }
    EXPECT_EQ(impl->appliedScheduleGeneration.load(), next->generation);
    EXPECT_EQ(sample, 20000);
    EXPECT_GT(quarters, 0.0);
}

TEST_F(SongLoading, ADeviceBackedLoadWithoutAnOutputDeviceFailsAndEndsEmpty)
{
    // This device type offers no device, so a device-backed load fails, ends empty and reports the
    // fallback rate.
    impl->deviceManager.addAudioDeviceType(std::make_unique<tests::NoDeviceType>());
    EXPECT_EQ(failure([&] { engine->loadSong(twoBarSong(), true, 48000.0); }),
              "No stereo output device is available.");
    EXPECT_FALSE(engine->isLoaded());
    EXPECT_EQ(engine->sampleRate(), 44100.0);
}

// Automation.

AutomationLane lane(const std::string& id, AutomationTarget target, const std::string& parameter = {},
                    const std::string& slot = {})
{
    // Every lane targets "lead" and has one linear point at tick 0 with value 0.5; the point's id
    // is the lane id followed by "-p".
    AutomationLane made;
    made.id = id;
    made.targetId = "lead";
    made.target = target;
    made.parameterId = parameter;
    made.pluginSlotId = slot;
    made.points = { { 0, 0.5, AutomationCurve::linear, id + "-p" } };
    return made;
}

TEST_F(SongLoading, BindsPluginLanesAtTheLatencyTheirPluginHearsAndReportsMissingOnes)
{
    Song song = twoBarSong();
    auto& track = song.tracks.front();
    TestProcessorSettings first;
    first.latency = 64;
    TestProcessorSettings second;
    second.latency = 100;
    // The first two inserts report 64 and 100 samples of latency. The third exposes one parameter,
    // "cutoff".
    track.effects = { builtin("first", first), builtin("second", second), builtin("third") };
    parameterIds["third"] = { "cutoff" };
    PluginState missing;
    missing.id = "gone";
    missing.name = "Gone";
    // No ready record is published for this VST3, so the load skips it with a notice.
    missing.format = "VST3";
    missing.identifier = "/plugins/gone.vst3";
    track.effects.push_back(missing);
    song.automationLanes = { lane("g1", AutomationTarget::volume), lane("g2", AutomationTarget::volume),
                             lane("cut", AutomationTarget::pluginParameter, "cutoff", "third"),
                             lane("lost", AutomationTarget::pluginParameter, "drive", "gone") };

    engine->loadSong(song, false, 48000.0);
    const auto current = schedule();
    const ScheduleTrack& lead = current->tracks.front();
    ASSERT_EQ(lead.lanes.size(), 4u);
    // Of the two volume lanes, the one at index 1 drives gain.
    EXPECT_EQ(lead.gainLane, 1); // the later of the two
    const ScheduleLane& cut = lead.lanes[2];
    EXPECT_EQ(cut.pluginIndex, 2);
    EXPECT_EQ(cut.parameterIndex, 0);
    // 164 = 64 + 100, the latency of the two inserts ahead of the third one.
    EXPECT_EQ(cut.latencyOffset, 164);
    EXPECT_FLOAT_EQ(cut.value, 0.25f);
    EXPECT_EQ(lead.activeParameterLanes, std::vector<std::int32_t> { 2 });
    EXPECT_TRUE(current->pluginAutomation);
    EXPECT_EQ(current->phaseMask, 1u << 4);
    EXPECT_EQ(impl->livePhaseMask, 1u << 4);
    // The lane on the missing insert stays unbound (−1) and is left out of the active parameter
    // lanes.
    EXPECT_EQ(lead.lanes[3].pluginIndex, -1);
    // The load's notices come first, then the schedule's.
    EXPECT_EQ(engine->streamingNotices(),
              (std::vector<std::string> { "Lead: Gone is missing; skipping this insert.",
                                          "Lead: unresolved automation parameter drive was preserved." }));
}

TEST_F(SongLoading, AnExportRenderLeavesTheLanesOfAMutedTrackAlone)
{
    Song song = twoBarSong();
    song.tracks.front().mute = true;
    song.automationLanes = { lane("lost", AutomationTarget::pluginParameter, "drive", "gone") };
    // In an export render, the muted track's unresolved lane gives no notice and no active lane. A
    // normal load of the same song still reports it.
    impl->exportRender = true;
    engine->loadSong(song, false, 48000.0);
    EXPECT_TRUE(engine->streamingNotices().empty());
    EXPECT_TRUE(schedule()->tracks.front().activeParameterLanes.empty());

    impl->exportRender = false;
    engine->loadSong(song, false, 48000.0);
    EXPECT_EQ(engine->streamingNotices(),
              std::vector<std::string> { "Lead: unresolved automation parameter drive was preserved." });
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
