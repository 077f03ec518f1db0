/*
 * Drives the arrangement engine's audio-input monitoring with synthetic input buffers instead of a
 * device. The fixture loads an audio-track song at 48 kHz and declares which physical channels are
 * enabled. It keeps one constant 0.25 buffer per channel, and render passes their pointers to
 * processSyntheticInput for a 512-frame block. Routes are set on the control side but only take
 * effect once a block has been rendered, so each test sets routes, renders, then reads
 * audioInputRouteStatus or the output buffers. Refusals are checked by their exact message through
 * failure, and the mailbox generation shows whether a route set was published.
 */
#include "../ArrangementEngineTestAccess.h"
#include "../EngineTestSongs.h"

#include "support/RealtimeUse.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

constexpr int blockFrames = 512;

class InputMonitoring : public ::testing::Test
{
protected:
    // Buffer k belongs to the k-th entry of channels, so with the default { 0, 2, 5 } inputs[2]
    // feeds physical channel 5. The pointers are taken only after inputs is assigned, because
    // assign may replace the storage that earlier pointers would point into.
    void load(int audioTracks, const std::vector<std::int32_t>& channels = { 0, 2, 5 })
    {
        engine->loadSong(tests::audioTrackSong(audioTracks, 2), false, 48000.0);
        engine->setSyntheticInputTopology(channels, 0, 0, "Synthetic input", "synthetic:1");
        inputs.assign(channels.size(), std::vector<float>(blockFrames, 0.25f));
        for (auto& channel : inputs)
            pointers.push_back(channel.data());
    }

    // Passes every input buffer, in channel order, for one 512-frame block and writes the
    // monitored mix into left and right.
    void render()
    {
        engine->processSyntheticInput(pointers.data(), static_cast<int>(pointers.size()), left.data(),
                                      right.data(), blockFrames, 0.0);
    }

    // at throws when there is no route status, so this is only used after a route set was
    // accepted.
    std::string firstStatus() { return engine->audioInputRouteStatus().at(0).statusText; }

    // Declared before engine so that JUCE is initialised before the engine is built and shut down
    // only after the engine is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ArrangementEngine> engine = std::make_unique<ArrangementEngine>();
    // Bound after engine is constructed, because members initialise in declaration order; it gives
    // the tests access to internals such as the route mailbox.
    ArrangementEngine::Impl& impl = ArrangementEngineTestAccess::impl(*engine);
    std::vector<std::vector<float>> inputs;
    std::vector<const float*> pointers;
    std::array<float, blockFrames> left {};
    std::array<float, blockFrames> right {};
};

TEST_F(InputMonitoring, AMonitoredMonoInputIsHeardOnBothSidesOnceTheAudioThreadTookIt)
{
    load(2);
    // Track a1 takes physical channel 2 as a mono source, with -1 as the second channel, and has
    // monitoring on.
    const std::vector<AudioInputRoute> routes { { "a1", 2, -1, true } };
    engine->setAudioInputRoutes(routes);
    // Setting the identical route set a second time publishes nothing new, so the generation stays
    // at 1.
    engine->setAudioInputRoutes(routes);
    EXPECT_EQ(impl.inputRouteMailbox.publishedGeneration(), 1u);
    // The route is published but not yet taken by an audio block, so it reports waiting and is not
    // monitoring.
    EXPECT_EQ(firstStatus(), "Waiting for the audio callback.");
    EXPECT_FALSE(engine->audioInputRouteStatus()[0].monitoring);

    render();
    const AudioInputRouteStatus status = engine->audioInputRouteStatus()[0];
    EXPECT_TRUE(status.available);
    EXPECT_TRUE(status.monitoring);
    EXPECT_EQ(status.statusText, "");
    // The constant 0.25 input reaches the output, and a mono source lands equally on both sides.
    EXPECT_GT(left[blockFrames - 1], 0.0f);
    EXPECT_FLOAT_EQ(left[blockFrames - 1], right[blockFrames - 1]);

    // Changing only the monitoring flag still makes a new route set, so the generation becomes 2.
    engine->setAudioInputRoutes({ { "a1", 2, -1, false } });
    EXPECT_EQ(impl.inputRouteMailbox.publishedGeneration(), 2u);
    render();
    EXPECT_EQ(firstStatus(), "Monitoring is Off.");
}

TEST_F(InputMonitoring, AnInvalidSampleSuspendsTheRouteUntilTheNextCleanSubBlock)
{
    load(1);
    // Stereo route from channels 0 and 5; with the default topology, inputs[2] is channel 5's
    // buffer.
    engine->setAudioInputRoutes({ { "a0", 0, 5, true } });
    inputs[2][100] = std::numeric_limits<float>::quiet_NaN();
    render();
    EXPECT_EQ(firstStatus(), "The audio input produced invalid samples; monitoring is suspended.");
    EXPECT_FALSE(engine->audioInputRouteStatus()[0].available);
    // The NaN at frame 100 must not reach the output.
    EXPECT_TRUE(std::isfinite(left[100]));
    // One block without invalid samples is enough for the status to clear again.
    inputs[2][100] = 0.0f;
    render();
    EXPECT_EQ(firstStatus(), "");
}

TEST_F(InputMonitoring, RefusesRoutesItCannotPlay)
{
    load(2);
    // These 65 routes also repeat track a0, yet the count message is expected, so the route count
    // is checked before duplicate tracks.
    std::vector<AudioInputRoute> tooMany(65, AudioInputRoute { "a0", 0, -1, true });
    struct Case
    {
        std::vector<AudioInputRoute> routes;
        std::string message;
    };
    // Channels 1 and 3 are not in the enabled topology { 0, 2, 5 }. -1 is accepted only as the
    // second channel, meaning mono, while -2 or the same channel twice is refused.
    const Case cases[] = {
        { tooMany, "At most 64 audio tracks can receive physical input." },
        { { { "a0", 0, -1, true }, { "a0", 2, -1, true } }, "An audio track may have only one input route." },
        { { { "keys", 0, -1, true } }, "Audio input requires an unlocked ordinary Audio track." },
        { { { "missing", 0, -1, true } }, "Audio input requires an unlocked ordinary Audio track." },
        { { { "a0", 0, -2, true } }, "Choose one mono input or two distinct stereo inputs." },
        { { { "a0", 2, 2, true } }, "Choose one mono input or two distinct stereo inputs." },
        { { { "a0", 1, -1, true } }, "Enable the selected physical input channel in Audio Settings first." },
        { { { "a0", 0, 3, true } }, "Enable the selected physical input channel in Audio Settings first." },
        { { { "a0", -1, 0, true } }, "Enable the selected physical input channel in Audio Settings first." },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(failure([&] { engine->setAudioInputRoutes(c.routes); }), c.message);
    }
    // None of the refused calls published anything, so the generation is still 0 and there are no
    // statuses.
    EXPECT_EQ(impl.inputRouteMailbox.publishedGeneration(), 0u);
    EXPECT_TRUE(engine->audioInputRouteStatus().empty());
}

TEST_F(InputMonitoring, SyntheticTopologyRules)
{
    // Both setters refuse before any song has been loaded.
    EXPECT_EQ(failure([&] { engine->setSyntheticInputTopology({ 0 }, 0, 0, {}, {}); }),
              "Load a deterministic arrangement before setting synthetic inputs.");
    EXPECT_EQ(failure([&] { engine->setAudioInputRoutes({}); }),
              "Load an arrangement before configuring audio input.");
    engine->loadSong(tests::audioTrackSong(1, 2), false, 48000.0);
    struct Case
    {
        std::vector<std::int32_t> channels;
        std::int32_t latency;
        std::string message;
    };
    // Channels must be strictly ascending, and the latency limit is inclusive at 1'920'000 frames,
    // which is 40 seconds at 48 kHz.
    const Case cases[] = {
        { { 0, 2, 5 }, 0, "accepted" },
        { { 5, 2 }, 0, "Audio input channels must be unique, ascending physical indices from 0 to 127." },
        { { 0, 0 }, 0, "Audio input channels must be unique, ascending physical indices from 0 to 127." },
        { { 0 }, 1'920'000, "accepted" },
        { { 0 }, 1'920'001, "Invalid synthetic device latency." },
        { { 0 }, -1, "Invalid synthetic device latency." },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(
            failure([&]
                    { engine->setSyntheticInputTopology(c.channels, c.latency, 0, "In", "synthetic:1"); }),
            c.message);
    }
    engine->setSyntheticInputTopology({ 3 }, 480, 960, "In", "synthetic:1");
    const AudioDeviceSettings reported = engine->audioDeviceSettings();
    EXPECT_EQ(reported.inputChannels, (std::vector<std::int32_t> { 3 }));
    EXPECT_EQ(reported.bufferSize, 256);
    EXPECT_EQ(reported.inputEndpointId, "synthetic:1");
    // The recording latency is the two topology latencies summed and divided by the sample rate:
    // (480 + 960) / 48000 = 0.03 s.
    EXPECT_DOUBLE_EQ(engine->recordingLatencySeconds(), 1440.0 / 48000.0);

    // Each call breaks a different rule: a null input pointer, the same buffer for both outputs,
    // or a negative last argument. All three get the same message.
    float out[2][8] {};
    const float* missing[] = { nullptr };
    EXPECT_EQ(failure([&] { engine->processSyntheticInput(missing, 1, out[0], out[1], 8, 0.0); }),
              "Provide valid input pointers, disjoint stereo output and a positive frame count.");
    EXPECT_EQ(failure([&] { engine->processSyntheticInput(nullptr, 0, out[0], out[0], 8, 0.0); }),
              "Provide valid input pointers, disjoint stereo output and a positive frame count.");
    EXPECT_EQ(failure([&] { engine->processSyntheticInput(nullptr, 0, out[0], out[1], 8, -1.0); }),
              "Provide valid input pointers, disjoint stereo output and a positive frame count.");
}

TEST_F(InputMonitoring, SixtyFourStereoRoutesNeitherAllocateNorLock)
{
    // All 128 channels from 0 to 127 are enabled, the most the topology accepts.
    std::vector<std::int32_t> channels(128);
    for (std::int32_t index = 0; index < 128; ++index)
        channels[static_cast<std::size_t>(index)] = index;
    load(64, channels);
    std::vector<AudioInputRoute> routes;
    for (std::int32_t index = 0; index < 64; ++index)
        routes.push_back({ "a" + std::to_string(index), 2 * index, 2 * index + 1, true });
    engine->setAudioInputRoutes(routes);
    render(); // the first block takes the routes
    // Only this second block is checked for allocation and locking, after the routes have already
    // been taken.
    EXPECT_TRUE(tests::realtimeSafe([&] { render(); }));
    for (const AudioInputRouteStatus& status : engine->audioInputRouteStatus())
        EXPECT_TRUE(status.monitoring) << status.trackId << ": " << status.statusText;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
