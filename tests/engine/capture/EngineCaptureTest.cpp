/*
 * Runs audio and MIDI takes end to end on an ArrangementEngine that renders synthetic inputs, with
 * the test itself playing the device thread block by block. The EngineCapture fixture loads a song
 * of audio tracks, fills every input with inputValue of its device clock, and counts media files
 * through CaptureMediaScope. A take goes through prepareAudioRecording,
 * PreparedAudioCapture::start, beginAudioRecording, play and render, then requestCaptureStop,
 * settle, and collectAudioRecording or drainMidiCapture. The tests check the refusal for each step
 * taken out of that order, the failure reasons and messages, the layout of passes and markers,
 * latency alignment, and that failed takes leave no media.
 */
#include "../ArrangementEngineTestAccess.h"
#include "../EngineTestSongs.h"

#include "engine/capture/CaptureTestSupport.h"
#include "project/media/AudioMediaBudgets.h"
#include "support/Eventually.h"
#include "support/RealtimeUse.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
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

constexpr double rate = 48000.0;
constexpr std::int64_t quarter = 960;         // ticks
// Half a second at 120 bpm: 0.5 × 48,000 frames.
constexpr std::int64_t quarterFrames = 24000; // at 120 bpm and 48 kHz

// What input channel `channel` carries at device clock `clock`: exact in 32-bit floats, and
// different for every channel and nearby frame, so a shifted or swapped sample shows.
float inputValue(std::uint64_t clock, std::size_t channel)
{
    // The value repeats every 4,096 frames and is a multiple of 1/4096 below 1. For example, clock
    // 5 on channel 1 gives 1005/4096.
    return static_cast<float>((clock + 1000 * channel) % 4096) / 4096.0f;
}

LiveMidiEvent midiEvent(LiveMidiEventKind kind, std::int32_t number, std::int32_t value)
{
    LiveMidiEvent event;
    event.kind = kind;
    event.number = number;
    event.value = value;
    return event;
}

// A render-only engine with synthetic inputs that plays the device thread block by block.
class EngineCapture : public ::testing::Test
{
protected:
    // Replaces the song and enables inputs 0 to channels − 1 with the given latencies. Each input
    // gets a 4,096-frame buffer, which caps the block size render may use.
    void load(int audioTracks, std::int32_t channels, std::int32_t inputLatency = 0,
              std::int32_t outputLatency = 0)
    {
        song = tests::audioTrackSong(audioTracks, 8);
        engine->loadSong(song, false, rate);
        std::vector<std::int32_t> enabled;
        for (std::int32_t channel = 0; channel < channels; ++channel)
            enabled.push_back(channel);
        engine->setSyntheticInputTopology(enabled, inputLatency, outputLatency, "Synthetic input",
                                          "synthetic:1");
        inputs.assign(static_cast<std::size_t>(channels), std::vector<float>(4096));
        // The input vectors were reassigned, so the old pointers may dangle; they are rebuilt from
        // the new buffers.
        pointers.clear();
        for (auto& channel : inputs)
            pointers.push_back(channel.data());
    }

    // One device block; `poison` puts a NaN into that input channel.
    void render(int frames = 480, int inputCount = -1, int poison = -1)
    {
        for (std::size_t channel = 0; channel < inputs.size(); ++channel)
            for (int frame = 0; frame < frames; ++frame)
                inputs[channel][static_cast<std::size_t>(frame)] =
                    inputValue(clock + static_cast<std::uint64_t>(frame), channel);
        if (poison >= 0)
            inputs[static_cast<std::size_t>(poison)][7] = std::numeric_limits<float>::quiet_NaN();
        // An inputCount below the enabled count plays a device that delivers fewer inputs than the
        // take expects.
        engine->processSyntheticInput(pointers.data(),
                                      inputCount < 0 ? static_cast<int>(pointers.size()) : inputCount,
                                      left.data(), right.data(), frames, 0.0);
        // clock totals every frame rendered, so it matches the device clock the engine stamps on
        // captures, such as captureStart and marker clocks.
        clock += static_cast<std::uint64_t>(frames);
    }

    void renderFrames(std::int64_t frames, int block = 480)
    {
        // The last block is cut short: 1,000 frames in 480-frame blocks render 480, 480 and 40.
        for (std::int64_t done = 0; done < frames; done += block)
            render(static_cast<int>(std::min<std::int64_t>(block, frames - done)));
    }

    PreparedAudioCapture prepare(const std::vector<AudioRecordingDestination>& destinations,
                                 std::uint64_t maximumFrames = 480'000, std::int32_t extraLatency = 0,
                                 const RecordingBounds& bounds = {}, std::int64_t startTick = 0)
    {
        // By default a take lasts at most ten seconds (480,000 frames), with no extra latency, no
        // bounds, and a start at tick 0.
        return PreparedAudioCapture::start(
            engine->prepareAudioRecording(destinations, startTick, maximumFrames, extraLatency, bounds));
    }

    // Renders until the capture's tail and writer are done (a failure rather than a hang).
    AudioTakeStatus settle()
    {
        const auto settled = [this]
        {
            const AudioTakeStatus status = engine->audioRecordingStatus();
            return status.finished && status.writerDone;
        };
        // Rendering continues while waiting, because the tail after a stop is taken from further
        // device blocks.
        if (!tests::eventuallyWhile([this] { render(); }, settled))
            ADD_FAILURE() << "the capture never finished";
        return engine->audioRecordingStatus();
    }

    bool takeEnded() const { return (engine->midiTakeState().bits & MidiTakeState::finished) != 0; }

    struct LoopTake
    {
        std::uint64_t session = 0;
        std::uint64_t takeId = 0;
    };

    // A playing MIDI take of two loop passes of one quarter each (no audio tracks, one input).
    LoopTake startTwoPassLoopMidiTake()
    {
        // No audio tracks and one input. The transport loop from 0 to 0.5 matches the recording
        // loop of one quarter, which startMidiRecording requires.
        load(0, 1);
        engine->setLoop(true, 0.0, 0.5);
        LoopTake take;
        take.session = engine->openMidiMonitor("keys", true);
        RecordingBounds bounds;
        bounds.loop = true;
        bounds.loopOut = quarter;
        bounds.maximumPasses = 2;
        take.takeId = engine->startMidiRecording({ take.session }, 0, bounds);
        engine->play();
        return take;
    }

    // Declared before engine, so it is built first and destroyed last. The engine and its writer
    // therefore start and end while TMPDIR points at the scratch folder.
    tests::CaptureMediaScope media;
    std::unique_ptr<ArrangementEngine> engine = std::make_unique<ArrangementEngine>();
    Song song;
    std::vector<std::vector<float>> inputs;
    std::vector<const float*> pointers;
    std::vector<float> left = std::vector<float>(4096);
    std::vector<float> right = std::vector<float>(4096);
    std::uint64_t clock = 0;
};

TEST_F(EngineCapture, PreparationRefusesWhatTheTakeCouldNotRecord)
{
    // Two audio tracks, four inputs, and 240,000 frames each of input and output latency, together
    // ten seconds at 48 kHz. That total plus the extra correction must stay within zero to ten
    // seconds, so extra may run from −480,000 to 0.
    load(2, 4, 240'000, 240'000);
    struct Case
    {
        const char* name;
        std::function<void(std::vector<AudioRecordingDestination>&, std::int64_t&, std::uint64_t&,
                           std::int32_t&, RecordingBounds&)>
            change;
        // failure yields the refusal's message, or "accepted" when the call returned normally.
        std::string refusal; // empty: accepted
    };
    const std::string badStart = "Choose a valid recording start and 1–256 passes.";
    const std::string badLength =
        "Choose 1–64 audio destinations and a recording length of at most two hours.";
    const std::string badLatency = "Recording latency correction must be between zero and ten seconds.";
    const std::string notEnabled = "A recording input channel is not enabled.";
    const std::string notDistinct =
        "Choose distinct audio recording destinations and valid mono/stereo inputs.";
    const std::string badLoop =
        "Start loop recording at its loop-in tick, with a valid loop inside the arrangement.";
    const std::vector<Case> cases = {
        { "the plain take", [](auto&, auto&, auto&, auto&, auto&) {}, "accepted" },
        { "start at the arrangement end",
          [](auto&, auto& tick, auto&, auto&, auto&) { tick = 8 * 4 * quarter; }, badStart },
        { "no passes", [](auto&, auto&, auto&, auto&, auto& bounds) { bounds.maximumPasses = 0; }, badStart },
        { "257 passes", [](auto&, auto&, auto&, auto&, auto& bounds) { bounds.maximumPasses = 257; },
          badStart },
        { "two hours", [](auto&, auto&, auto& frames, auto&, auto&) { frames = 345'600'000; }, "accepted" },
        { "one frame more", [](auto&, auto&, auto& frames, auto&, auto&) { frames = 345'600'001; },
          badLength },
        { "65 destinations",
          [](auto& destinations, auto&, auto&, auto&, auto&)
          {
              // One destination above the 64 allowed.
              destinations.clear();
              for (int index = 0; index < 65; ++index)
                  destinations.push_back({ "t" + std::to_string(index), "", 0, -1 });
          },
          badLength },
        { "ten seconds of latency", [](auto&, auto&, auto&, auto& extra, auto&) { extra = 0; }, "accepted" },
        { "a frame more", [](auto&, auto&, auto&, auto& extra, auto&) { extra = 1; }, badLatency },
        { "a negative correction inside the range",
          [](auto&, auto&, auto&, auto& extra, auto&) { extra = -480'000; }, "accepted" },
        { "below zero", [](auto&, auto&, auto&, auto& extra, auto&) { extra = -480'001; }, badLatency },
        { "no first input",
          [](auto& d, auto&, auto&, auto&, auto&) {
              // A first input of −1 counts as not enabled, as does input 9 below on this
              // four-input device.
              d[0] = { "a0", "", -1, 1 };
          },
          notEnabled },
        { "an input not enabled",
          [](auto& d, auto&, auto&, auto&, auto&) {
              d[0] = { "a0", "", 9, -1 };
          },
          notEnabled },
        { "equal inputs",
          [](auto& d, auto&, auto&, auto&, auto&) {
              d[0] = { "a0", "", 1, 1 };
          },
          notDistinct },
        { "second input -2",
          [](auto& d, auto&, auto&, auto&, auto&) {
              // −1, the mono marker used by the valid destinations, is the only negative second
              // input accepted.
              d[0] = { "a0", "", 1, -2 };
          },
          notDistinct },
        { "a track twice", [](auto& d, auto&, auto&, auto&, auto&) { d.push_back(d[0]); }, notDistinct },
        { "a MIDI track", [](auto& d, auto&, auto&, auto&, auto&) { d[0].trackId = "keys"; },
          "Record onto unlocked, unfrozen Audio tracks." },
        { "a loop not started at loop-in",
          [](auto&, auto& tick, auto&, auto&, auto& bounds)
          {
              // A loop from 960 to 3,840 must start at tick 960, not 0.
              bounds.loop = true;
              bounds.loopIn = quarter;
              bounds.loopOut = 4 * quarter;
              tick = 0;
          },
          badLoop },
        { "a punch ending at loop-out",
          [](auto&, auto& tick, auto&, auto&, auto& bounds)
          {
              // The punch 1,920–3,840 lies inside the loop 960–3,840 and ends on loop-out.
              bounds.loop = true;
              bounds.punch = true;
              bounds.loopIn = tick = quarter;
              bounds.loopOut = 4 * quarter;
              bounds.punchIn = 2 * quarter;
              bounds.punchOut = 4 * quarter;
          },
          "accepted" },
    };
    for (const Case& test : cases)
    {
        // Each case edits a fresh copy of a valid take: a0 mono from input 0, and a1 stereo from
        // inputs 2 and 3, one second long.
        std::vector<AudioRecordingDestination> destinations = { { "a0", "", 0, -1 }, { "a1", "", 2, 3 } };
        std::int64_t tick = 0;
        std::uint64_t frames = 48'000;
        std::int32_t extra = 0;
        RecordingBounds bounds;
        test.change(destinations, tick, frames, extra, bounds);
        EXPECT_EQ(
            failure([&] { (void)engine->prepareAudioRecording(destinations, tick, frames, extra, bounds); }),
            test.refusal)
            << test.name;
    }
}

TEST_F(EngineCapture, TakeControlsRunOnTheMessageThreadOnly)
{
    load(1, 2);
    const std::string offThread = "Arrangement controls must run on the main thread.";
    const std::vector<std::pair<const char*, std::function<void()>>> controls = {
        { "prepare",
          [&] {
              (void)engine->prepareAudioRecording({ { "a0", "", 0, -1 } }, 0, 4800, 0, {});
          } },
        { "begin", [&] { (void)engine->beginAudioRecording({}, PreparedAudioCapture {}); } },
        { "start", [&] { (void)engine->startMidiRecording({ 1 }, 0, {}); } },
        { "status", [&] { (void)engine->audioRecordingStatus(); } },
        { "progress", [&] { (void)engine->audioCaptureProgress(); } },
        { "collect", [&] { (void)engine->collectAudioRecording(); } },
        { "stop request", [&] { (void)engine->requestCaptureStop(1); } },
        { "cancel", [&] { engine->cancelCapture(1); } },
    };
    // Each control runs on a worker thread, and only the stop request and the cancel are accepted
    // there. Begin with an empty capture still gets the thread message, so the thread is checked
    // before its other refusals.
    for (const auto& [name, control] : controls)
    {
        std::string refusal;
        // The worker is joined before refusal is read, since the worker writes it.
        std::thread worker([&] { refusal = failure(control); });
        worker.join();
        const bool anyThread = std::string(name) == "stop request" || std::string(name) == "cancel";
        EXPECT_EQ(refusal, anyThread ? "accepted" : offThread) << name;
    }
}

TEST_F(EngineCapture, BeginRefusesAnEmptyOrStaleCapture)
{
    load(1, 2, 100, 50);
    // A default PreparedAudioCapture holds no prepared destinations.
    EXPECT_EQ(failure([&] { (void)engine->beginAudioRecording({}, PreparedAudioCapture {}); }),
              "Prepare all audio destinations before beginning recording.");
    PreparedAudioCapture capture = prepare({ { "a0", "", 0, -1 } });
    // Input latency moves from 100 to 101 after preparing, which makes the prepared capture stale.
    engine->setSyntheticInputTopology({ 0, 1 }, 101, 50, "Synthetic input", "synthetic:1");
    EXPECT_EQ(failure([&] { (void)engine->beginAudioRecording({}, std::move(capture)); }),
              "Audio recording preparation became stale. Prepare the take again.");
    EXPECT_EQ(engine->audioRecordingStatus().captureId, 0u) << "nothing was installed";
    EXPECT_EQ(engine->midiTakeState().takeId, 0u);
}

TEST_F(EngineCapture, MediaAreAlignedByTheLatencyCorrection)
{
    // Input latency 200 plus an extra correction of 100 shift the take by 300 frames: media frame
    // f holds the input of device clock captureStart + 300 + f.
    load(1, 2, 200);
    const std::uint64_t takeId =
        engine->beginAudioRecording({}, prepare({ { "a0", "", 1, -1 } }, 480'000, 100));
    EXPECT_NE(takeId, 0u);
    // The media file exists from begin, before any frame is rendered.
    EXPECT_EQ(media.mediaFiles(), 1u);
    engine->play();
    // 375 blocks of 128 frames.
    renderFrames(48'000, 128);
    EXPECT_TRUE(engine->requestCaptureStop(takeId));
    EXPECT_FALSE(engine->requestCaptureStop(takeId + 1));
    // The stop takes effect on the next rendered block, not at the request.
    render(128);
    EXPECT_TRUE(takeEnded());
    // The take has ended, but its tail and writer have not finished, so collection is refused.
    EXPECT_EQ(failure([&] { (void)engine->collectAudioRecording(); }),
              "Audio recording is finishing its input tail and media files.");

    const AudioTakeStatus status = settle();
    EXPECT_EQ(status.reason, 0) << status.message;
    // The stop landed after exactly 48,000 frames, on the block boundary.
    EXPECT_EQ(status.framesAtStop, 48'000u);
    const std::vector<RecordedAudioPass> passes = engine->collectAudioRecording();
    ASSERT_EQ(passes.size(), 1u);
    const RecordedAudioPass& pass = passes[0];
    EXPECT_EQ(pass.length, 48'000);
    EXPECT_EQ(pass.captureEnd - pass.captureStart, 48'000u);
    ASSERT_EQ(pass.media->frameCount(), 48'000u);
    std::vector<float> samples(48'000);
    pass.media->diskSource->readFrames(0, 48'000, samples.data());
    // Checks every 997th frame, spread over the whole media.
    for (std::size_t frame = 0; frame < samples.size(); frame += 997)
        ASSERT_EQ(samples[frame], inputValue(pass.captureStart + 300 + frame, 1)) << frame;
    // The last frame, 47,999, read with the 300-frame shift.
    EXPECT_EQ(samples.back(), inputValue(pass.captureStart + 48'299, 1));
    EXPECT_NO_THROW((void)reserveMemoryRender(memoryRenderLimit)) << "the collected capture left the budget";
}

TEST_F(EngineCapture, AStopBeforeAnyFrameCancelsAndLeavesNoMedia)
{
    load(1, 2);
    const std::uint64_t takeId = engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } }));
    // The transport is stopped, so the take is parked and no frame is captured.
    render(); // parked: the transport is stopped
    EXPECT_TRUE(engine->requestCaptureStop(takeId));
    render();
    const AudioTakeStatus status = settle();
    // Reason 1, cancelled. The MIDI take never got its started bit.
    EXPECT_EQ(status.reason, 1);
    EXPECT_EQ(status.message, "Audio recording was cancelled; no tracks were changed.");
    EXPECT_EQ(media.mediaFiles(), 0u);
    EXPECT_EQ(engine->midiTakeState().bits, MidiTakeState::finished | MidiTakeState::failed);
    // Collecting a failed take is refused with its status message.
    EXPECT_EQ(failure([&] { (void)engine->collectAudioRecording(); }), status.message);

    // A failed capture has nothing to collect: the next take may begin.
    EXPECT_NE(engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } })), takeId);
}

TEST_F(EngineCapture, LoopPassesComeDestinationByDestination)
{
    struct Case
    {
        int destinations;
        std::uint32_t maximumPasses;
    };
    for (const Case test : { Case { 1, 1 }, Case { 1, 3 }, Case { 3, 2 } })
    {
        // Each case starts on a fresh engine and device clock.
        engine = std::make_unique<ArrangementEngine>();
        clock = 0;
        load(3, 2);
        // Transport loop 0 to 0.5, matching the recording loop of one quarter.
        engine->setLoop(true, 0.0, 0.5);
        RecordingBounds bounds;
        bounds.loop = true;
        bounds.loopOut = quarter;
        bounds.maximumPasses = test.maximumPasses;
        std::vector<AudioRecordingDestination> destinations;
        for (int index = 0; index < test.destinations; ++index)
            destinations.push_back({ "a" + std::to_string(index), "", index % 2, -1 });
        engine->beginAudioRecording({}, prepare(destinations, 480'000, 0, bounds));
        engine->play();
        // Renders one block short of the last loop end, so the last pass is still open. For
        // example, 3 × 24,000 − 480 = 71,520 frames.
        renderFrames(quarterFrames * test.maximumPasses - 480);
        EXPECT_FALSE(takeEnded()) << "the last pass is still open";
        render();
        EXPECT_TRUE(takeEnded());
        EXPECT_EQ(engine->midiTakeState().bits & MidiTakeState::failed, 0u);

        ASSERT_EQ(settle().reason, 0);
        const std::vector<RecordedAudioPass> passes = engine->collectAudioRecording();
        ASSERT_EQ(passes.size(), static_cast<std::size_t>(test.destinations) * test.maximumPasses);
        for (std::size_t index = 0; index < passes.size(); ++index)
        {
            const RecordedAudioPass& pass = passes[index];
            // Passes come destination by destination. With two passes, index 3 is destination 1,
            // pass 1.
            const std::size_t destination = index / test.maximumPasses;
            EXPECT_EQ(pass.trackId, destinations[destination].trackId);
            EXPECT_EQ(pass.passIndex, index % test.maximumPasses);
            // All passes of a destination share one media, each pass starting one lap further in
            // per pass index.
            EXPECT_EQ(pass.sourceOffset, static_cast<std::int64_t>(pass.passIndex) * quarterFrames);
            EXPECT_EQ(pass.length, quarterFrames);
            EXPECT_EQ(pass.complete, 1);
            EXPECT_EQ(pass.media, passes[destination * test.maximumPasses].media)
                << "one media per destination";
        }
    }
}

TEST_F(EngineCapture, MovingTheTransportEndsAWindowedTakeUnpublished)
{
    struct Case
    {
        const char* name;
        std::function<void(ArrangementEngine&, const Song&)> change;
    };
    const std::vector<Case> cases = {
        { "a seek", [](ArrangementEngine& playing, const Song&) { playing.seek(0.25); } },
        { "a loop change", [](ArrangementEngine& playing, const Song&) { playing.setLoop(true, 0.0, 1.0); } },
        { "a schedule apply",
          [](ArrangementEngine& playing, const Song& loaded)
          {
              Song changed = loaded;
              changed.settings.tempo = 100.0;
              ASSERT_TRUE(playing.updateSong(changed));
          } },
    };
    for (const Case& test : cases)
    {
        engine = std::make_unique<ArrangementEngine>();
        clock = 0;
        load(1, 2);
        RecordingBounds bounds;
        // A punch from one quarter to eight, without a loop.
        bounds.punch = true;
        bounds.punchIn = quarter;
        bounds.punchOut = 8 * quarter;
        engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } }, 480'000, 0, bounds));
        engine->play();
        // Two quarters (48,000 frames) reach past the punch-in at 24,000, so the take has started.
        renderFrames(2 * quarterFrames);
        ASSERT_EQ(engine->midiTakeState().bits, MidiTakeState::started) << test.name;
        test.change(*engine, song);
        // The engine sees the change on the block after it.
        render();
        const AudioTakeStatus status = settle();
        // Every change gives reason 8 and leaves no media.
        EXPECT_EQ(status.reason, 8) << test.name;
        EXPECT_EQ(status.message,
                  "The recording clock or start position changed; the take was not published.");
        EXPECT_EQ(engine->midiTakeState().bits & MidiTakeState::failed, MidiTakeState::failed) << test.name;
        EXPECT_EQ(media.mediaFiles(), 0u) << test.name;
    }
}

TEST_F(EngineCapture, AWindowedTakeParkedAwayFromItsStartFailsWhenTheTransportStarts)
{
    load(1, 2);
    // The transport is parked away from the punch-in where the window starts.
    engine->seek(1.0);
    RecordingBounds bounds;
    bounds.punch = true;
    bounds.punchIn = quarter;
    bounds.punchOut = 4 * quarter;
    engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } }, 480'000, 0, bounds));
    // Rendering while the transport is stopped keeps the take parked.
    renderFrames(4800);
    EXPECT_FALSE(takeEnded()) << "parked while the transport stands";
    engine->play();
    // Starting play from there fails with reason 8, the same reason a moved start gives.
    render();
    EXPECT_TRUE(takeEnded());
    EXPECT_EQ(settle().reason, 8);
}

TEST_F(EngineCapture, APunchTakeArmsAtPunchInAndEndsAtPunchOut)
{
    load(1, 2);
    RecordingBounds bounds;
    bounds.punch = true;
    bounds.punchIn = quarter;
    // Punch-in at one quarter and punch-out at two.
    bounds.punchOut = 2 * quarter;
    const std::uint64_t takeId =
        engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } }, 480'000, 0, bounds));
    engine->play();
    // 4,800 frames past the punch-in at 24,000.
    renderFrames(quarterFrames + 4800);
    const AudioCaptureProgress progress = engine->audioCaptureProgress();
    EXPECT_EQ(progress.captureId, takeId);
    EXPECT_TRUE(progress.started);
    ASSERT_EQ(progress.passes.size(), 1u);
    EXPECT_EQ(progress.passes[0].startTick, quarter);
    EXPECT_EQ(progress.passes[0].length, 4800);
    // At 24,000 frames per 960 ticks, 4,800 frames are 192 ticks.
    EXPECT_EQ(progress.passes[0].endTick, quarter + 192) << "4,800 frames are a tenth of a second";
    EXPECT_EQ(progress.passes[0].inProgress, 1);
    ASSERT_EQ(progress.overviews.size(), 1u);
    // The rest of the punch, plus one block to end the take.
    renderFrames(quarterFrames - 4800 + 480);
    ASSERT_TRUE(takeEnded());
    ASSERT_EQ(settle().reason, 0);
    const std::vector<RecordedAudioPass> passes = engine->collectAudioRecording();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].startTick, quarter);
    EXPECT_EQ(passes[0].endTick, 2 * quarter);
    EXPECT_EQ(passes[0].length, quarterFrames);
    // Tick 960 lies half a second into the timeline at 120 bpm.
    EXPECT_DOUBLE_EQ(passes[0].timelineStart, 0.5);
    EXPECT_EQ(passes[0].captureStart, static_cast<std::uint64_t>(quarterFrames))
        << "armed at the punch-in sample";
}

TEST_F(EngineCapture, InputFaultsEndTheTakeWithTheirReasons)
{
    struct Case
    {
        const char* name;
        int inputCount;
        int poison;
        std::int32_t reason;
    };
    // The take records input 1 only.
    for (const Case test :
         { Case { "NaN in the recorded channel", 2, 1, 3 }, Case { "NaN in an unused input", 2, 0, 0 },
           Case { "fewer device inputs", 1, -1, 2 } })
    {
        // A NaN in the recorded input 1 gives reason 3, and a NaN in unused input 0 is ignored. A
        // device bringing fewer inputs than the take uses gives reason 2.
        engine = std::make_unique<ArrangementEngine>();
        clock = 0;
        load(1, 2);
        const std::uint64_t takeId = engine->beginAudioRecording({}, prepare({ { "a0", "", 1, -1 } }));
        engine->play();
        renderFrames(4800);
        // The faulty block comes 4,800 frames in, with any NaN at its frame 7.
        render(480, test.inputCount, test.poison);
        render();
        engine->requestCaptureStop(takeId);
        render();
        const AudioTakeStatus status = settle();
        EXPECT_EQ(status.reason, test.reason) << test.name << ": " << status.message;
        // Only the clean take keeps its one media file; the failed takes delete theirs.
        EXPECT_EQ(media.mediaFiles(), test.reason == 0 ? 1u : 0u) << test.name;
    }
}

TEST_F(EngineCapture, UnloadAndDestructionEndTheTakeAndDeleteItsMedia)
{
    load(1, 2);
    std::uint64_t takeId = engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } }));
    engine->play();
    renderFrames(4800);
    // Unloading cancels the running take with reason 1.
    engine->unload();
    ASSERT_EQ(settle().reason, 1);
    EXPECT_EQ(
        engine->midiTakeState(),
        (MidiTakeState { takeId, MidiTakeState::started | MidiTakeState::finished | MidiTakeState::failed }));
    const AudioTakeStatus status = engine->audioRecordingStatus();
    EXPECT_EQ(status.reason, 1);
    EXPECT_TRUE(status.finished);
    EXPECT_EQ(engine->drainMidiCapture().size(), 2u) << "the take's start and end markers";

    // A second take runs, and then the engine itself is destroyed mid-take.
    load(1, 2);
    takeId = engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } }));
    engine->play();
    renderFrames(4800);
    EXPECT_EQ(media.mediaFiles(), 1u);
    engine.reset();
    EXPECT_EQ(media.mediaFiles(), 0u) << "the writer was joined and took its media with it";
}

TEST_F(EngineCapture, ATakeParkedForTheCountInArmsWhereItEnds)
{
    load(1, 2);
    const std::uint64_t takeId = engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } }));
    // A count-in of four quarters (96,000 frames), during which the take stays parked.
    engine->playWithCountIn(1);
    constexpr std::int64_t countIn = 4 * quarterFrames;
    // In 500-frame blocks the count-in ends after block 192, and the last of the 100,800 frames
    // come as a 300-frame block.
    renderFrames(countIn + 4800, 500);
    EXPECT_TRUE(engine->requestCaptureStop(takeId));
    render();
    ASSERT_EQ(settle().reason, 0);
    const std::vector<RecordedAudioPass> passes = engine->collectAudioRecording();
    ASSERT_EQ(passes.size(), 1u);
    // Armed where the count-in ended, at timeline start 0.
    EXPECT_EQ(passes[0].captureStart, static_cast<std::uint64_t>(countIn));
    EXPECT_EQ(passes[0].length, 4800);
    EXPECT_EQ(passes[0].timelineStart, 0.0);
}

TEST_F(EngineCapture, ATakeEndsNormallyAtItsLengthLimit)
{
    load(1, 2);
    // A length limit of 4,800 frames.
    engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } }, 4800));
    engine->play();
    // With 500-frame blocks the limit falls inside the tenth block (4,500–5,000), yet the take
    // still ends at exactly 4,800.
    renderFrames(9600, 500);
    // Reaching the limit ends the take without the failed bit.
    EXPECT_EQ(engine->midiTakeState().bits, MidiTakeState::started | MidiTakeState::finished);
    const AudioTakeStatus status = settle();
    EXPECT_EQ(status.reason, 0);
    EXPECT_EQ(status.framesAtStop, 4800u);
    const std::vector<RecordedAudioPass> passes = engine->collectAudioRecording();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].length, 4800);
}

TEST_F(EngineCapture, CancelsAndDeviceEventsEndTheTakeFailed)
{
    struct Case
    {
        const char* name;
        std::function<void(ArrangementEngine&, std::uint64_t)> action;
        std::int32_t reason;
        std::uint32_t extraBits;
    };
    // A cancel gives reason 1, a device restart gives reason 11 and also sets clockInterrupted,
    // and a device error gives reason 2. The device callbacks are reached through
    // ArrangementEngineTestAccess.
    const std::vector<Case> cases = {
        { "a cancel", [](ArrangementEngine& playing, std::uint64_t takeId) { playing.cancelCapture(takeId); },
          1, 0 },
        { "a device start",
          [](ArrangementEngine& playing, std::uint64_t)
          { ArrangementEngineTestAccess::impl(playing).audioDeviceAboutToStart(nullptr); },
          11, MidiTakeState::clockInterrupted },
        { "a device error",
          [](ArrangementEngine& playing, std::uint64_t)
          { ArrangementEngineTestAccess::impl(playing).audioDeviceError("lost"); },
          2, 0 },
    };
    for (const Case& test : cases)
    {
        engine = std::make_unique<ArrangementEngine>();
        clock = 0;
        load(1, 2);
        const std::uint64_t takeId = engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } }));
        engine->cancelCapture(takeId + 1); // not the current take: ignored
        engine->play();
        renderFrames(4800);
        test.action(*engine, takeId);
        // The block after the action ends the take.
        render();
        EXPECT_EQ(engine->midiTakeState().bits,
                  MidiTakeState::started | MidiTakeState::finished | MidiTakeState::failed | test.extraBits)
            << test.name;
        const AudioTakeStatus status = settle();
        EXPECT_EQ(status.reason, test.reason) << test.name;
        EXPECT_EQ(media.mediaFiles(), 0u) << test.name;
    }
}

TEST_F(EngineCapture, ADestinationThatGoesAwayEndsItsAudioToo)
{
    load(1, 2);
    const std::uint64_t session = engine->openMidiMonitor("keys", true);
    const std::uint64_t takeId = engine->beginAudioRecording({ session }, prepare({ { "a0", "", 0, -1 } }));
    engine->play();
    renderFrames(4800);
    // Closing the take's MIDI destination ends the audio take as well, with reason 6.
    engine->closeMidiMonitor(session);
    render();
    EXPECT_EQ(
        engine->midiTakeState(),
        (MidiTakeState { takeId, MidiTakeState::started | MidiTakeState::finished | MidiTakeState::failed }));
    const AudioTakeStatus status = settle();
    EXPECT_EQ(status.reason, 6);
    EXPECT_EQ(status.message, "The audio interface or selected inputs changed during recording.");
    const std::vector<MidiCaptureRecord> records = engine->drainMidiCapture();
    ASSERT_FALSE(records.empty());
    // The MIDI records still end with a takeEnd marker.
    EXPECT_EQ(records.back().kind, MidiCaptureRecordKind::takeEnd);
}

TEST_F(EngineCapture, TheDeviceAndTheNextTakeWaitForTheTakeAndItsCollection)
{
    // The replacement topology repeats these same values, so only the take in progress makes it
    // refused.
    load(1, 2, 200, 100);
    const std::uint64_t session = engine->openMidiMonitor("keys", true);
    const auto replaceTopology = [&] {
        engine->setSyntheticInputTopology({ 0, 1 }, 200, 100, "Synthetic input", "synthetic:1");
    };
    const std::string busy = "Finish the capture before replacing its synthetic topology.";

    // While the take runs, topology, device settings, reconnect and new MIDI takes are all
    // refused.
    const std::uint64_t takeId = engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } }));
    EXPECT_EQ(failure(replaceTopology), busy);
    EXPECT_EQ(failure([&] { engine->setAudioDeviceSettings(engine->audioDeviceSettings()); }),
              "Finish or cancel the MIDI take before changing the audio device.");
    EXPECT_EQ(failure([&] { (void)engine->reconnect(); }),
              "Finish or cancel the MIDI take before reconnecting the audio device.");
    EXPECT_EQ(failure([&] { (void)engine->startMidiRecording({ session }, 0, {}); }),
              "Wait for the previous audio take and its media cleanup before recording again.");

    engine->play();
    renderFrames(4800, 128);
    engine->requestCaptureStop(takeId);
    render(128);
    ASSERT_TRUE(takeEnded());
    EXPECT_EQ(failure(replaceTopology), busy) << "the latency tail is still being recorded";
    // Beginning another audio take is refused until the previous take's tail and media are done.
    EXPECT_EQ(failure(
                  [&] {
                      (void)engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } }));
                  }),
              "Wait for the previous audio take and its media cleanup to finish before recording another.");

    // Once settled, the take must still be collected, audio first, before another may begin.
    ASSERT_EQ(settle().reason, 0);
    EXPECT_EQ(failure(
                  [&] {
                      (void)engine->beginAudioRecording({}, prepare({ { "a0", "", 0, -1 } }));
                  }),
              "Collect the preceding audio take before recording another.");
    EXPECT_EQ(failure([&] { (void)engine->startMidiRecording({ session }, 0, {}); }),
              "Collect the preceding audio take before recording again.");
    EXPECT_EQ(engine->collectAudioRecording().size(), 1u);
    // Collecting the audio leaves the MIDI take's start and end records still to be drained.
    EXPECT_EQ(failure([&] { (void)engine->startMidiRecording({ session }, 0, {}); }),
              "Collect the preceding MIDI take before recording another.");
    EXPECT_EQ(engine->drainMidiCapture().size(), 2u);
    // Only with both collected is the topology replaced and a new take started, with a larger id.
    EXPECT_EQ(failure(replaceTopology), "accepted");
    EXPECT_GT(engine->startMidiRecording({ session }, 0, {}), takeId);
}

TEST_F(EngineCapture, AMidiTakeStartRefusesBadDestinationsAndAMismatchedLoop)
{
    load(1, 2);
    const std::uint64_t session = engine->openMidiMonitor("keys", true);
    RecordingBounds loop;
    loop.loop = true;
    loop.loopOut = quarter;
    RecordingBounds punch;
    punch.punch = true;
    punch.punchOut = quarter;
    struct Case
    {
        std::vector<std::uint64_t> sessions;
        std::int64_t startTick;
        RecordingBounds bounds;
        bool transportLoop;
        std::string refusal;
    };
    // Session 0, and one 128 beyond the open session, are unavailable. Loop bounds need the
    // transport looping, and a punch without a loop needs it not looping.
    const std::vector<Case> cases = {
        { {}, 0, {}, false, "Choose 1–64 MIDI recording destinations." },
        { { 0 }, 0, {}, false, "A MIDI recording destination is no longer available." },
        { { session + 128 }, 0, {}, false, "A MIDI recording destination is no longer available." },
        { { session, session }, 0, {}, false, "A MIDI recording destination was included twice." },
        { { session }, 8 * 4 * quarter, {}, false, "Choose a valid recording start and 1–256 passes." },
        { { session }, 0, loop, false, "The transport loop must match the recording loop." },
        { { session }, 0, punch, true, "Disable transport looping for a single punch take." },
    };
    for (const Case& test : cases)
    {
        // Transport loop 0 to 1.0, switched on only for the punch case.
        engine->setLoop(test.transportLoop, 0.0, 1.0);
        EXPECT_EQ(
            failure([&] { (void)engine->startMidiRecording(test.sessions, test.startTick, test.bounds); }),
            test.refusal);
    }
    EXPECT_EQ(engine->midiTakeState().takeId, 0u) << "no refusal started a take";

    // With the transport loop off, the prepared loop bounds are refused at begin.
    engine->setLoop(false, 0.0, 0.5);
    PreparedAudioCapture looped = prepare({ { "a0", "", 0, -1 } }, 48'000, 0, loop);
    EXPECT_EQ(failure([&] { (void)engine->beginAudioRecording({ session }, std::move(looped)); }),
              "The transport loop must match the prepared recording bounds.");
    // A plain MIDI take starts, and a second start is refused while it runs.
    const std::uint64_t takeId = engine->startMidiRecording({ session }, 0, {});
    EXPECT_EQ(failure([&] { (void)engine->startMidiRecording({ session }, 0, {}); }),
              "Finish the current MIDI take before recording another.");
    EXPECT_EQ(engine->midiTakeState().takeId, takeId);
}

TEST_F(EngineCapture, AStopWaitsForTheEventsQueuedBeforeIt)
{
    load(0, 1);
    const std::uint64_t session = engine->openMidiMonitor("keys", true);
    const std::uint64_t takeId = engine->startMidiRecording({ session }, 0, {});
    // Ten controller values are posted before the stop request and five after.
    for (std::int32_t value = 0; value < 10; ++value)
        ASSERT_TRUE(engine->postMidiEvent(session, midiEvent(LiveMidiEventKind::controller, 1, value)));
    EXPECT_TRUE(engine->requestCaptureStop(takeId));
    for (std::int32_t value = 10; value < 15; ++value)
        ASSERT_TRUE(engine->postMidiEvent(session, midiEvent(LiveMidiEventKind::controller, 1, value)));
    // One block takes in the ten events, the stop and its end marker; the later five are not in
    // the take.
    render();
    EXPECT_EQ(engine->midiTakeState(),
              (MidiTakeState { takeId, MidiTakeState::started | MidiTakeState::finished }));

    const std::vector<MidiCaptureRecord> records = engine->drainMidiCapture();
    // takeStart, ten events, then takeEnd.
    ASSERT_EQ(records.size(), 12u);
    EXPECT_EQ(records.front().kind, MidiCaptureRecordKind::takeStart);
    for (std::size_t index = 1; index <= 10; ++index)
        EXPECT_EQ(records[index].event.value, static_cast<std::int32_t>(index - 1));
    EXPECT_EQ(records.back().kind, MidiCaptureRecordKind::takeEnd);
}

TEST_F(EngineCapture, TheHistoryMarksWhatATakeRecordsAsCaptured)
{
    load(0, 1);
    const std::uint64_t session = engine->openMidiMonitor("keys", true);
    // The history queue is set and drained first, so only records from here on are read below.
    engine->setMidiHistoryQueue(7);
    render();
    (void)engine->takeMidiHistoryRecords();
    const std::uint64_t takeId = engine->startMidiRecording({ session }, 0, {});
    // Value 5 is posted during the take and value 6 after its stop; seed records are skipped when
    // reading.
    ASSERT_TRUE(engine->postMidiEvent(session, midiEvent(LiveMidiEventKind::controller, 1, 5)));
    render();
    engine->requestCaptureStop(takeId);
    render();
    ASSERT_TRUE(engine->postMidiEvent(session, midiEvent(LiveMidiEventKind::controller, 1, 6)));
    render();

    std::vector<bool> captured;
    for (const MidiHistoryRecord& record : engine->takeMidiHistoryRecords())
        if (record.kind == MidiHistoryRecordKind::Event && record.sessionId == session && !record.seed)
            captured.push_back(record.captured);
    // Each event goes in as received and once more as heard.
    EXPECT_EQ(captured, (std::vector<bool> { true, true, false, false }));
}

TEST_F(EngineCapture, ASustainedNoteIsHeardEndingAtThePedal)
{
    load(0, 1);
    const std::uint64_t session = engine->openMidiMonitor("keys", true);
    const std::uint64_t takeId = engine->startMidiRecording({ session }, 0, {});
    const auto play = [&](LiveMidiEventKind kind, std::int32_t number, std::int32_t value)
    {
        ASSERT_TRUE(engine->postMidiEvent(session, midiEvent(kind, number, value)));
        render();
    };
    // Note on, pedal down, note off and pedal up, one block apiece, so each has its own device
    // clock.
    play(LiveMidiEventKind::noteOn, 60, 100);
    play(LiveMidiEventKind::controller, 64, 127);
    play(LiveMidiEventKind::noteOff, 60, 0);
    play(LiveMidiEventKind::controller, 64, 0);
    engine->requestCaptureStop(takeId);
    render();

    std::vector<MidiCaptureRecord> offs;
    std::uint64_t pedalUp = 0;
    for (const MidiCaptureRecord& record : engine->drainMidiCapture())
    {
        if (record.event.kind == LiveMidiEventKind::noteOff && record.kind == MidiCaptureRecordKind::event)
            offs.push_back(record);
        if (record.event.kind == LiveMidiEventKind::controller && record.event.number == 64 &&
            record.event.value == 0)
            pedalUp = record.deviceSampleClock;
    }
    // Two note-off records: the key release, and the one heard at pedal-up.
    ASSERT_EQ(offs.size(), 2u);
    EXPECT_FALSE(offs[0].heard) << "the key release itself is not heard";
    EXPECT_TRUE(offs[1].heard);
    EXPECT_LT(offs[0].deviceSampleClock, offs[1].deviceSampleClock);
    EXPECT_EQ(offs[1].deviceSampleClock, pedalUp) << "the note is heard ending with the pedal";
}

TEST_F(EngineCapture, EachLoopPassIsMarkedAndStartsWithTheInputsChase)
{
    const auto [session, takeId] = startTwoPassLoopMidiTake();
    // One block in, a controller and a held note reach the input; two quarters more close both
    // passes.
    render();
    ASSERT_TRUE(engine->postMidiEvent(session, midiEvent(LiveMidiEventKind::controller, 7, 100)));
    ASSERT_TRUE(engine->postMidiEvent(session, midiEvent(LiveMidiEventKind::noteOn, 60, 90)));
    renderFrames(2 * quarterFrames);
    EXPECT_EQ(engine->midiTakeState(),
              (MidiTakeState { takeId, MidiTakeState::started | MidiTakeState::finished }));

    std::vector<MidiCaptureRecord> markers;
    std::vector<MidiCaptureRecord> chase;
    for (const MidiCaptureRecord& record : engine->drainMidiCapture())
    {
        if (record.kind != MidiCaptureRecordKind::event)
            markers.push_back(record);
        else if (record.passIndex == 1)
            chase.push_back(record);
    }
    using Kind = MidiCaptureRecordKind;
    // Markers: takeStart for the first pass, then passEnd, passStart, passEnd and takeEnd.
    ASSERT_EQ(markers.size(), 5u);
    const std::vector<Kind> kinds = { Kind::takeStart, Kind::passEnd, Kind::passStart, Kind::passEnd,
                                      Kind::takeEnd };
    for (std::size_t index = 0; index < markers.size(); ++index)
        EXPECT_EQ(markers[index].kind, kinds[index]) << index;
    EXPECT_EQ(markers[0].deviceSampleClock, 0u);
    EXPECT_TRUE(markers[1].complete);
    // The first pass ends one quarter in.
    EXPECT_EQ(markers[1].quarterNotePosition, 1.0);
    EXPECT_EQ(markers[2].passIndex, 1u);
    // Pass 1 starts at device clock 24,000, back at quarter 0.
    EXPECT_EQ(markers[2].deviceSampleClock, static_cast<std::uint64_t>(quarterFrames));
    EXPECT_EQ(markers[2].quarterNotePosition, 0.0);
    EXPECT_EQ(markers[3].deviceSampleClock, static_cast<std::uint64_t>(2 * quarterFrames));

    // The second pass begins with what the input holds: the controller, then the held note.
    ASSERT_EQ(chase.size(), 2u);
    EXPECT_EQ(chase[0].event.kind, LiveMidiEventKind::controller);
    EXPECT_EQ(chase[0].event.value, 100);
    EXPECT_EQ(chase[1].event.kind, LiveMidiEventKind::noteOn);
    EXPECT_EQ(chase[1].event.number, 60);
    EXPECT_EQ(chase[1].event.value, 90);
    for (const MidiCaptureRecord& record : chase)
    {
        EXPECT_TRUE(record.heard);
        EXPECT_EQ(record.sessionId, session);
        EXPECT_EQ(record.deviceSampleClock, markers[2].deviceSampleClock);
    }
}

// A key played just as the transport wraps belongs to the start of the new pass, not to the
// loop end where the previous block left the transport.
TEST_F(EngineCapture, LiveInputInTheFirstBlockAfterALoopWrapIsStampedAtTheLoopStart)
{
    const std::uint64_t session = startTwoPassLoopMidiTake().session;
    renderFrames(quarterFrames); // up to the loop end exactly
    // The note is posted with the transport standing exactly at the loop end.
    ASSERT_TRUE(engine->postMidiEvent(session, midiEvent(LiveMidiEventKind::noteOn, 64, 80)));
    render();

    std::vector<MidiCaptureRecord> played;
    for (const MidiCaptureRecord& record : engine->drainMidiCapture())
        if (record.kind == MidiCaptureRecordKind::event && record.event.kind == LiveMidiEventKind::noteOn &&
            record.event.number == 64)
            played.push_back(record);
    ASSERT_EQ(played.size(), 1u);
    // It is stamped in pass 1 at quarter 0, device clock 24,000.
    EXPECT_EQ(played[0].passIndex, 1u);
    EXPECT_EQ(played[0].quarterNotePosition, 0.0);
    EXPECT_EQ(played[0].deviceSampleClock, static_cast<std::uint64_t>(quarterFrames));
}

TEST_F(EngineCapture, AFullCaptureBufferFailsTheTakeButStillMarksItsEnd)
{
    load(0, 1);
    const std::uint64_t session = engine->openMidiMonitor("keys", true);
    const std::uint64_t takeId = engine->startMidiRecording({ session }, 0, {});
    render(); // the take-start marker
    std::size_t posted = 0;
    // With the take-start marker already in the buffer, capacity − 1 events fill it, and the take
    // then ends failed.
    while (posted < MidiCaptureBuffer::capacity - 1)
    {
        // Events are posted in batches of up to 2,000, with a block rendered between batches.
        // Values cycle through 0–127.
        for (int index = 0; index < 2000 && posted < MidiCaptureBuffer::capacity - 1; ++index, ++posted)
            ASSERT_TRUE(engine->postMidiEvent(session, midiEvent(LiveMidiEventKind::controller, 1,
                                                                 static_cast<std::int32_t>(posted % 128))));
        render();
    }
    EXPECT_EQ(
        engine->midiTakeState(),
        (MidiTakeState { takeId, MidiTakeState::started | MidiTakeState::finished | MidiTakeState::failed }));
    const std::vector<MidiCaptureRecord> records = engine->drainMidiCapture();
    // The drained total is exactly capacity with takeEnd last, so the end marker took a slot a
    // posted event would have filled.
    ASSERT_EQ(records.size(), MidiCaptureBuffer::capacity);
    EXPECT_EQ(records.back().kind, MidiCaptureRecordKind::takeEnd);
}

TEST_F(EngineCapture, AnOverflowedControllerHistoryEndsALoopTakeAtItsNextPass)
{
    load(1, 2);
    engine->setLoop(true, 0.0, 0.5);
    const std::uint64_t session = engine->openMidiMonitor("keys", true);
    RecordingBounds bounds;
    bounds.loop = true;
    bounds.loopOut = quarter;
    bounds.maximumPasses = 4;
    // A four-pass loop take with the MIDI session as well as audio track a0.
    engine->beginAudioRecording({ session }, prepare({ { "a0", "", 0, -1 } }, 480'000, 0, bounds));
    engine->play();
    render();
    // 1,025 controller events alternating between controllers 1 and 2, all posted after the first
    // block.
    for (std::int32_t index = 0; index < 1025; ++index)
        ASSERT_TRUE(
            engine->postMidiEvent(session, midiEvent(LiveMidiEventKind::controller, 1 + index % 2, 5)));
    // 480 + 23,040 = 23,520 frames, short of the loop end at 24,000.
    renderFrames(quarterFrames - 960);
    EXPECT_FALSE(takeEnded()) << "the overflow waits for the next pass";
    // 960 more frames cross the loop end, where the overflow ends the take with reason 10.
    renderFrames(960);
    EXPECT_TRUE(takeEnded());
    const AudioTakeStatus status = settle();
    EXPECT_EQ(status.reason, 10);
    EXPECT_EQ(status.message,
              "The input's controller history exceeded the capture limit; the take was not published.");
}

TEST_F(EngineCapture, SixtyFourDestinationsAppendWithoutAllocatingOrLocking)
{
    // 64 audio tracks and 64 inputs, each destination on its own input.
    load(64, 64);
    std::vector<AudioRecordingDestination> destinations;
    for (std::int32_t index = 0; index < 64; ++index)
        destinations.push_back({ "a" + std::to_string(index), "", index, -1 });
    render(); // the first synthetic block checks its thread, which takes a lock
    // Two seconds at most.
    const std::uint64_t takeId = engine->beginAudioRecording({}, prepare(destinations, 96'000));
    engine->play();
    // Arming, appending and the stop with its tail, each on the rendering thread.
    const auto probedRender = [&] { EXPECT_TRUE(tests::realtimeSafe([&] { render(); })); };
    // The first probed block arms the take, four more append to it, and the block after the stop
    // ends it with its tail.
    probedRender();
    ASSERT_TRUE(engine->audioRecordingStatus().started);
    for (int block = 0; block < 4; ++block)
        probedRender();
    engine->requestCaptureStop(takeId);
    probedRender();
    EXPECT_TRUE(takeEnded());
    EXPECT_EQ(settle().reason, 0);
    // One pass per destination.
    EXPECT_EQ(engine->collectAudioRecording().size(), 64u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
