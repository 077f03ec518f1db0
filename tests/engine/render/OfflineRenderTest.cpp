/*
 * Tests the static offline render entry points, which build a private engine per call. SetUp
 * installs a hook that gives every such engine a processor factory. Instrument slots get a
 * MidiLoggingInstrument sharing `midiLog`, slots named in `toneSlots` get a PositionTone, and all
 * others get the fixture's ScriptedProcessor. RecordingSink captures what a render delivers:
 * begin, each write, and finish. The tests cover the validation messages, exact frame counts,
 * range alignment, cancellation, the absence of allocation in the block loop, and which thread
 * renders and destroys the engine.
 */
#include "engine/AudioRenderSink.h"
#include "engine/render/OfflineRenderAccess.h"
#include "engine/render/RenderFixture.h"

#include "audio/AudioTestSongs.h"
#include "audio/clips/AudioAssetMakers.h"
#include "audio/clips/AudioTrackEdits.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowEdits.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/MediaFiles.h"
#include "support/AllocationProbe.h"
#include "support/Eventually.h"
#include "support/ScopedTemporaryFolder.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

namespace juce
{
// JUCE's own step of the message loop; the tests pump the queue with it while a worker renders.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Records what a render hands to its sink.
class RecordingSink final : public AudioRenderSink
{
public:
    // Reserves the declared frame count up front, so appending exactly that many frames never
    // grows the vectors.
    void begin(double sampleRate, std::uint64_t totalFrames) override
    {
        ++begins;
        rate = sampleRate;
        declared = totalFrames;
        left.reserve(totalFrames);
        right.reserve(totalFrames);
    }
    void write(const float* l, const float* r, std::uint64_t frames) override
    {
        // Tracks the biggest single write, which lets a test bound the block size.
        largestWrite = std::max(largestWrite, frames);
        left.insert(left.end(), l, l + frames);
        right.insert(right.end(), r, r + frames);
        // Runs the optional hook after the frames are stored; the threading tests use it to learn
        // that rendering has begun.
        if (onWrite)
            onWrite();
    }
    void finish() override { ++finishes; }

    int begins = 0;
    int finishes = 0;
    double rate = 0.0;
    std::uint64_t declared = 0;
    std::uint64_t largestWrite = 0;
    std::vector<float> left;
    std::vector<float> right;
    std::function<void()> onWrite;
};

// What a MIDI-logging instrument heard: controller or note events at song frames.
struct MidiLog
{
    struct Entry
    {
        std::int64_t frame = 0;
        // Note messages store -1 here, and `noteOn` tells on from off; controller entries leave
        // `noteOn` false.
        int controller = -1; // -1 for a note message
        bool noteOn = false;
    };
    std::vector<Entry> entries;
    // Stamped by the instrument's destructor, so a test on another thread can see which thread
    // destroyed it.
    std::atomic<std::thread::id> destroyedOn {};
};

class MidiLoggingInstrument final : public TestProcessor
{
public:
    // It says it is an instrument, as an instrument slot requires.
    static TestProcessorSettings instrumentSettings()
    {
        TestProcessorSettings settings;
        settings.instrument = true;
        return settings;
    }
    explicit MidiLoggingInstrument(std::shared_ptr<MidiLog> watched)
        : TestProcessor(instrumentSettings())
        , log(std::move(watched))
    {
    }
    // Records the destroying thread's id for the last test.
    ~MidiLoggingInstrument() override { log->destroyedOn = std::this_thread::get_id(); }

    using TestProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        std::int64_t start = 0;
        // The song frame is the play head's time in samples, or 0 when there is no play head or no
        // position.
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
                start = position->getTimeInSamples().orFallback(0);
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            // Logging stops once the reserved capacity (4,096 from SetUp) is full, so push_back
            // never reallocates inside processBlock.
            if (log->entries.size() == log->entries.capacity())
                break;
            if (message.isController())
                log->entries.push_back(
                    { start + metadata.samplePosition, message.getControllerNumber(), false });
            else if (message.isNoteOnOrOff())
                log->entries.push_back({ start + metadata.samplePosition, -1, message.isNoteOn() });
        }
        buffer.clear();
    }

private:
    std::shared_ptr<MidiLog> log;
};

// Adds a tone whose phase is the play head's position.
class PositionTone final : public TestProcessor
{
public:
    using TestProcessor::processBlock;
    using TestProcessor::TestProcessor;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        std::int64_t start = 0;
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
                start = position->getTimeInSamples().orFallback(0);
        // The tone's phase depends on the absolute play position. A block rendered at the wrong
        // song frame therefore yields different samples, even when no clip is sounding.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.getWritePointer(channel)[i] +=
                    static_cast<float>(std::sin(0.01 * static_cast<double>(start + i)));
    }
};

// Offline renders through the static entry points, with scripted processors in place of
// plug-ins in every private engine they make.
class OfflineRenderTest : public RenderFixture
{
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        // Reserved before any render, because the instrument only logs into capacity that is
        // already there.
        midiLog->entries.reserve(4096);
        // Every private engine made by an offline entry point passes through this hook before its
        // processors are built. TearDown clears it so later tests are not affected.
        OfflineRenderAccess::setPrivateEngineHook(
            [this](ArrangementEngine& made)
            {
                ArrangementEngineTestAccess::impl(made).processorFactory =
                    [this](const PluginState& state,
                           bool instrument) -> std::unique_ptr<juce::AudioPluginInstance>
                {
                    if (instrument)
                        return std::make_unique<MidiLoggingInstrument>(midiLog);
                    if (toneSlots.contains(state.id))
                        return std::make_unique<PositionTone>(settings[state.id]);
                    // A slot id is created in `settings` on first use, and each ScriptedProcessor
                    // shares the script object that the test configures through `script`.
                    return std::make_unique<ScriptedProcessor>(settings[state.id], script(state.id));
                };
            });
    }
    void TearDown() override { OfflineRenderAccess::setPrivateEngineHook({}); }

    // Returns the exception's message, or "accepted" when `work` returns normally, so tests can
    // compare outcomes as strings.
    static std::string failureOf(const std::function<void()>& work)
    {
        try
        {
            work();
        }
        catch (const std::exception& failure)
        {
            return failure.what();
        }
        return "accepted";
    }

    // Runs one ranged render into a throwaway sink and reports what happened through `failureOf`.
    std::string rangeFailure(const Song& s, double sampleRate, std::uint64_t start, std::uint64_t end,
                             std::uint64_t tail, bool roundedEnd = false,
                             const ArrangementEngine::OfflineRoutingOptions& routing = {})
    {
        return failureOf(
            [&]
            {
                RecordingSink sink;
                ArrangementEngine::renderOfflineRangeTo(s, sink, sampleRate, start, end, tail, roundedEnd,
                                                        routing, {});
            });
    }

    // A song of `bars` bars at 120 BPM with one track whose effect adds `level` to the left.
    Song levelSong(float level, int bars = 1)
    {
        Song s = song(bars);
        s.tracks.push_back(track("a", "A", "a fx"));
        script("a fx")->add = level;
        return s;
    }

    std::shared_ptr<MidiLog> midiLog = std::make_shared<MidiLog>();
    std::set<std::string> toneSlots;
};

TEST_F(OfflineRenderTest, RefusesBadRangesTailsAndRatesBeforeAnyEngineExists)
{
    const Song oneBar = levelSong(0.0f);
    const std::string rangeText = "Choose a nonempty offline range and a tail of at most 10 seconds.";
    // A tail of 441,000 frames is exactly 10 seconds at 44.1 kHz and is accepted; one frame more
    // is refused.
    EXPECT_EQ(rangeFailure(oneBar, 44100.0, 0, 100, 441'000), "accepted");
    EXPECT_EQ(rangeFailure(oneBar, 44100.0, 0, 100, 441'001), rangeText);
    // An empty range with start equal to end, a rate below 8,000 Hz and a NaN rate all get the
    // same message.
    EXPECT_EQ(rangeFailure(oneBar, 44100.0, 100, 100, 10), rangeText);
    EXPECT_EQ(rangeFailure(oneBar, 7999.0, 0, 100, 0), rangeText);
    EXPECT_EQ(rangeFailure(oneBar, std::nan(""), 0, 100, 0), rangeText);
    // The two-hour limit comes before the song's own end.
    EXPECT_EQ(rangeFailure(oneBar, 44100.0, 0, 317'520'001, 0), "The offline range extends beyond the song.");
    // Two hours at 44.1 kHz is 7,200 × 44,100 = 317,520,000 frames. The test expects one frame
    // past that to give the song-end message and two frames past to give the two-hour message.
    EXPECT_EQ(rangeFailure(oneBar, 44100.0, 0, 317'520'002, 0), "This offline range exceeds two hours.");

    EXPECT_EQ(failureOf(
                  [&]
                  {
                      RecordingSink sink;
                      // 192,000.5 Hz is just above the accepted range, so the whole-song entry
                      // point refuses it.
                      ArrangementEngine::renderOfflineTo(oneBar, sink, 192000.5, {});
                  }),
              "Offline sample rate must be between 8,000 and 192,000 Hz.");
    // 44,100.5 Hz lies inside the range but is not an integer rate, which the loudness step
    // refuses.
    EXPECT_EQ(rangeFailure(oneBar, 44100.5, 0, 100, 0),
              "Loudness requires an integer sample rate from8–192kHz.");
}

TEST_F(OfflineRenderTest, AnEndRoundedFromSecondsMayLieOneFramePastTheSong)
{
    const Song oneBar = levelSong(0.0f); // two seconds
    const std::uint64_t songEnd = 96'000;
    const std::string beyond = "The offline range extends beyond the song.";
    // With a rounded end, one frame past 96,000 is tolerated but two are not; without rounding the
    // end must not pass 96,000.
    EXPECT_EQ(rangeFailure(oneBar, rate, songEnd - 10, songEnd + 1, 0, true), "accepted");
    EXPECT_EQ(rangeFailure(oneBar, rate, songEnd - 10, songEnd + 2, 0, true), beyond);
    EXPECT_EQ(rangeFailure(oneBar, rate, songEnd - 10, songEnd + 1, 0, false), beyond);
    EXPECT_EQ(rangeFailure(oneBar, rate, songEnd - 10, songEnd, 0, false), "accepted");
}

TEST_F(OfflineRenderTest, ChecksCaptureListsAndRoutingTargets)
{
    Song wide = song(1);
    std::vector<std::string> ids;
    // A song streams at most 64 tracks: 63 of them exist, the 64th and 65th names do not.
    for (int i = 0; i < 65; ++i)
    {
        ids.push_back("t" + std::to_string(i));
        if (i < 63)
            wide.tracks.push_back(track(ids.back(), "T" + std::to_string(i), ""));
    }
    ArrangementEngine::OfflineRoutingOptions routing;
    routing.captureNodes.assign(ids.begin(), ids.begin() + 63);
    // All 63 existing tracks as capture nodes at 8,000 Hz, the lowest accepted rate, are accepted.
    EXPECT_EQ(rangeFailure(wide, 8000.0, 0, 512, 0, false, routing), "accepted");
    // 64 names pass the count and fail on the missing one; 65 fail on the count first.
    routing.captureNodes.assign(ids.begin(), ids.begin() + 64);
    EXPECT_EQ(rangeFailure(wide, 8000.0, 0, 512, 0, false, routing),
              "An offline routing target no longer exists.");
    routing.captureNodes = ids;
    EXPECT_EQ(rangeFailure(wide, 8000.0, 0, 512, 0, false, routing),
              "Capture at most 64 routing nodes at a time.");
    routing.captureNodes = { "t1", "t2", "t1" };
    // A repeated name is refused even though each name exists.
    EXPECT_EQ(rangeFailure(wide, 8000.0, 0, 512, 0, false, routing), "A routing output was selected twice.");
    routing.captureNodes = { "t1", "gone" };
    EXPECT_EQ(rangeFailure(wide, 8000.0, 0, 512, 0, false, routing),
              "An offline routing target no longer exists.");
    routing.captureNodes.clear();
    routing.routingTargets = { "gone" };
    // An unknown name among the routing targets fails the same way as an unknown capture node.
    EXPECT_EQ(rangeFailure(wide, 8000.0, 0, 512, 0, false, routing),
              "An offline routing target no longer exists.");
}

TEST_F(OfflineRenderTest, OnlyTheTailCapNoticeLetsARenderProceed)
{
    Song capped = levelSong(0.0f);
    // A 30-second tail exceeds the 10-second cap. The render is still accepted, so that notice
    // does not stop it.
    settings["a fx"].tail = 30.0;
    EXPECT_EQ(rangeFailure(capped, rate, 0, 512, 0), "accepted");

    // A slot that cannot be made leaves the song sounding otherwise: that notice stops the render.
    Song missing = levelSong(0.0f);
    // Replaces the fixture's hook for this test only; the factory returns no processor, so the
    // slot cannot be made.
    OfflineRenderAccess::setPrivateEngineHook(
        [](ArrangementEngine& made)
        {
            ArrangementEngineTestAccess::impl(made).processorFactory =
                [](const PluginState&, bool) -> std::unique_ptr<juce::AudioPluginInstance>
            { return nullptr; };
        });
    const std::string failure = rangeFailure(missing, rate, 0, 512, 0);
    EXPECT_NE(failure, "accepted");
    // The refusal must come from the missing slot, not from the tail-cap notice.
    EXPECT_EQ(failure.find("capped"), std::string::npos) << failure;
}

TEST_F(OfflineRenderTest, ASinkReceivesExactlyTheDeclaredFramesInBlocks)
{
    const Song s = levelSong(0.25f);
    RecordingSink sink;
    std::vector<double> progress;
    AudioRenderControl control;
    control.progress = [&progress](double fraction) { progress.push_back(fraction); };
    // The range is 1,000 to 90,000 plus a 7,000-frame tail. That is 89,000 + 7,000 = 96,000 frames
    // declared and written.
    ArrangementEngine::renderOfflineRangeTo(s, sink, rate, 1000, 90'000, 7000, false, {}, control);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.finishes, 1);
    EXPECT_EQ(sink.rate, rate);
    EXPECT_EQ(sink.declared, 89'000U + 7000U);
    EXPECT_EQ(sink.left.size(), sink.declared);
    EXPECT_EQ(sink.right.size(), sink.declared);
    EXPECT_LE(sink.largestWrite, 512U);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    // Progress fractions never go backwards, and the last one is exactly 1.0.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(OfflineRenderTest, AWholeRenderDropsTheLatencyAndARangeStartsAtItsSongFrame)
{
    Song s = levelSong(1.0f);
    settings["a fx"].latency = 300;

    RecordingSink whole;
    ArrangementEngine::renderOfflineTo(s, whole, rate, {});
    // The declared length excludes the 300-frame pre-roll, so adding it back gives the length the
    // engine actually ran.
    const std::uint64_t renderLength = whole.declared + 300;
    EXPECT_EQ(whole.left.size(), whole.declared);
    EXPECT_GT(renderLength, 96'000U);
    // Without the dropped pre-roll the first delivered frame already carries the song.
    EXPECT_FLOAT_EQ(whole.left.front(), 1.0f);

    RecordingSink range;
    // A range starting at song frame 0 also starts on the song's sound, with no pre-roll
    // delivered.
    ArrangementEngine::renderOfflineRangeTo(s, range, rate, 0, 4096, 0, false, {}, {});
    ASSERT_EQ(range.left.size(), 4096U);
    EXPECT_FLOAT_EQ(range.left.front(), 1.0f);
    EXPECT_FLOAT_EQ(range.left.back(), 1.0f);
}

TEST_F(OfflineRenderTest, AFullScaleOverloadReachesTheSinkUnchanged)
{
    const Song s = levelSong(1.5f);
    const RenderedAudio audio = ArrangementEngine::renderOfflineRangeDefault(s, rate, 0, 2048);
    ASSERT_EQ(audio.left.size(), 2048U);
    EXPECT_EQ(audio.sampleRate, rate);
    // No limiter or clip sits in the path, so a level of 1.5 arrives intact.
    EXPECT_EQ(audio.left[100], 1.5f);
    EXPECT_EQ(audio.left[2047], 1.5f);
}

TEST_F(OfflineRenderTest, ARangeOfAnAudioSongEqualsTheSameFramesOfTheWholeRender)
{
    Song s = song(2);
    const int index = addAudioTrack(s, "Loop");
    std::vector<float> pcm(2 * 150'000);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i * i % 100'003)));
    (void)addAudioClip(s, index, makeAudioAssetFromPcm("loop", 48000, 2, std::move(pcm)), 480, 0, 0);
    // A tone that follows the play head, so a misplaced range shows even before clips sound.
    s.tracks.push_back(track("tone", "Tone", "tone fx"));
    settings["tone fx"].latency = 300;
    toneSlots.insert("tone fx");

    const std::uint64_t songEnd = 192'000;
    const RenderedAudio whole = ArrangementEngine::renderOfflineRangeDefault(s, rate, 0, songEnd);
    // The part covers 120,001 − 33,333 = 86,668 frames and must match the whole render bit for bit
    // from frame 33,333.
    const RenderedAudio part = ArrangementEngine::renderOfflineRangeDefault(s, rate, 33'333, 120'001);
    ASSERT_EQ(part.left.size(), 120'001U - 33'333U);
    bool nonzero = false;
    for (std::size_t i = 0; i < part.left.size(); ++i)
    {
        ASSERT_EQ(part.left[i], whole.left[33'333 + i]) << i;
        ASSERT_EQ(part.right[i], whole.right[33'333 + i]) << i;
        nonzero = nonzero || part.left[i] != 0.0f;
    }
    EXPECT_TRUE(nonzero);
}

TEST_F(OfflineRenderTest, ANoteHeldAcrossTheEndGetsSustainOffThenAllNotesOffThere)
{
    Song s = song(2);
    Track lead = track("lead", "Lead", "");
    Note held;
    held.start = 0;
    // At 960 ticks per beat and 120 BPM, 5,760 ticks is three seconds, so the note runs past the
    // one-second end set below.
    held.length = 960 * 6; // three seconds
    held.id = "held";
    lead.notes.push_back(held);
    Note later = held;
    later.start = 960 * 4;
    later.length = 960;
    // It starts at 3,840 ticks, two seconds in and after the end, so it must not be scheduled at
    // all.
    later.id = "later";
    lead.notes.push_back(later);
    s.tracks.push_back(lead);
    const int audioTrack = addAudioTrack(s, "Loop");
    (void)addAudioClip(s, audioTrack,
                       makeAudioAssetFromPcm("loop", 48000, 2, std::vector<float>(2 * 150'000, 0.25f)), 0, 0,
                       0);
    load(s);
    // Ends the range at frame 48,000, one second, with a 4,800-frame tail.
    OfflineRenderAccess::endRangeAt(*engine, 48'000, 4800, true);

    const ScheduleTrack& leadTrack = *node("lead").scheduleTrack;
    ASSERT_GE(leadTrack.events.size(), 3U);
    const auto& events = leadTrack.events;
    EXPECT_EQ(events.front().type, ScheduleEvent::noteOn);
    EXPECT_EQ(events.front().samplePosition, 0);
    // Nothing from the end on survives but the two closing controllers, sustain first.
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[1].type, ScheduleEvent::controller);
    EXPECT_EQ(events[1].number, 64);
    EXPECT_EQ(events[1].value, 0);
    // Sustain off comes first at the end frame, so a held pedal cannot keep notes sounding after
    // all-notes-off (123).
    EXPECT_EQ(events[1].samplePosition, 48'000);
    EXPECT_EQ(events[2].type, ScheduleEvent::controller);
    EXPECT_EQ(events[2].number, 123);
    EXPECT_EQ(events[2].samplePosition, 48'000);

    // Audio stops at the end; playback runs on through the tail.
    for (const auto& region :
         node(s.tracks[static_cast<std::size_t>(audioTrack)].id).scheduleTrack->audioRegions)
        EXPECT_LE(region.endSample, 48'000);
    // Playback runs for the tail, 48,000 + 4,800 = 52,800, while the song's end stays at 48,000.
    EXPECT_EQ(OfflineRenderAccess::playbackEndSample(*engine), 48'000 + 4800);
    EXPECT_EQ(OfflineRenderAccess::songEndFrame(*engine), 48'000);
}

TEST_F(OfflineRenderTest, StaleTempoFollowAudioIsRenderedAgainOnACopyOfTheSong)
{
    Song s = songWithAudioTrack(2);
    s.tracks.front().audioClips.push_back(
        clipOf("c", makeAudioAssetFromPcm("tone", 48000, 1, std::vector<float>(48'000, 0.25f))));
    // The clip is stretched to 3,840 ticks, two seconds at 120 BPM, against one second of source
    // audio. That makes its tempo-follow audio stale.
    setAudioClipMusicalLength(s, 0, "c", 3'840); // one second of audio over two
    ASSERT_TRUE(tempoAudioClipsNeedRefresh(s));
    const Song before = s;

    const RenderedAudio audio = ArrangementEngine::renderOfflineRangeDefault(s, rate, 0, 96'000);
    EXPECT_EQ(audio.left.size(), 96'000U);
    EXPECT_TRUE(tempoAudioClipsNeedRefresh(s));
    // The render refreshed a copy: the caller's song still needs a refresh and keeps its original
    // asset pointer.
    EXPECT_EQ(s.tracks.front().audioClips.front().asset, before.tracks.front().audioClips.front().asset);
}

TEST_F(OfflineRenderTest, ACancelAfterTheLastBlockStillFailsWithoutFinishing)
{
    const Song s = levelSong(0.1f);
    RecordingSink sink;
    AudioRenderControl control;
    // The cancel only becomes true once all 2,048 frames have been written, so it is the check
    // after the last block that stops the render.
    control.cancel = [&sink] { return sink.left.size() == 2048; };
    EXPECT_EQ(
        failureOf(
            [&] { ArrangementEngine::renderOfflineRangeTo(s, sink, rate, 0, 2048, 0, false, {}, control); }),
        "Audio render cancelled.");
    EXPECT_EQ(sink.left.size(), 2048U);
    // A cancelled render throws and never calls finish, even though every frame reached the sink.
    EXPECT_EQ(sink.finishes, 0);
}

TEST_F(OfflineRenderTest, ACancelledAssetRenderLeavesNoMedia)
{
    const tests::ScopedTemporaryFolder media;
    const Song s = levelSong(0.1f);
    const auto folder = privateMediaDirectory();
    const auto count = [&folder]
    {
        std::error_code error;
        std::size_t files = 0;
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); ++it)
            ++files;
        return files;
    };
    ASSERT_EQ(count(), 0U);
    int blocks = 0;
    AudioRenderControl control;
    // The 51st question cancels the render part-way through the 90,000 frames.
    control.cancel = [&blocks] { return ++blocks > 50; };
    EXPECT_EQ(failureOf(
                  [&]
                  {
                      (void)ArrangementEngine::renderOfflineRangeAsset(s, "cancelled", rate, 0, 90'000, 0,
                                                                       false, {}, control);
                  }),
              "Audio render cancelled.");
    // Any partial media file has to disappear from the private media folder; `eventually` allows
    // for removal that happens after the throw.
    EXPECT_TRUE(tests::eventually([&count] { return count() == 0; }));

    const auto asset =
        ArrangementEngine::renderOfflineRangeAsset(s, "kept", rate, 0, 90'000, 0, false, {}, {});
    ASSERT_NE(asset, nullptr);
    // The same render without a cancel keeps its asset with all 90,000 frames.
    EXPECT_EQ(asset->frameCount(), 90'000U);
}

TEST_F(OfflineRenderTest, MemoryRendersAreBoundedAndGiveTheirBudgetBack)
{
    const Song long180 = levelSong(0.0f, 90); // three minutes
    // 8,388,609 is one frame past 8,388,608; 8,388,608 stereo frames of 4-byte floats take exactly
    // the 64 MiB reserved below. A memory render of this length is refused and the caller is told
    // to stream.
    EXPECT_EQ(
        failureOf(
            [&] { (void)ArrangementEngine::renderOfflineRange(long180, rate, 0, 8'388'609, 0, false, {}); }),
        "This render requires streaming delivery. Choose file export or a disk-backed audio bounce.");

    const RenderedAudio audio = ArrangementEngine::renderOfflineRangeDefault(long180, rate, 0, 100'000);
    EXPECT_EQ(audio.left.size(), 100'000U);
    // The whole budget is free again while the audio is still held.
    EXPECT_NO_THROW((void)reserveMemoryRender(64ULL * 1024 * 1024));
}

TEST_F(OfflineRenderTest, TheBlockLoopAllocatesNothing)
{
    Song s = levelSong(0.5f, 2);
    settings["a fx"].latency = 64;
    class CountingSink final : public AudioRenderSink
    {
    public:
        void begin(double, std::uint64_t totalFrames) override
        {
            // Counting starts at begin, after setup, so only the block loop and its writes are
            // measured.
            remaining = totalFrames;
            counter.emplace();
        }
        void write(const float*, const float*, std::uint64_t frames) override
        {
            remaining -= frames;
            if (remaining == 0)
            {
                // The counts are read when the last declared frame arrives, before finish resets
                // the counter. The defaults of 99 make a render that never reaches the last frame
                // fail the test.
                allocations = counter->allocations();
                deletes = counter->deletes();
            }
        }
        void finish() override { counter.reset(); }

        std::uint64_t remaining = 0;
        std::optional<AllocationCounter> counter;
        std::size_t allocations = 99;
        std::size_t deletes = 99;
    } sink;
    // Gives the scripted processor's own per-block records room, so they do not allocate inside
    // the loop.
    script("a fx")->blockSizes.reserve(4096);
    script("a fx")->blockStarts.reserve(4096);
    // Renders 130,000 frames plus a 4,000-frame tail, with 64 frames of latency in the chain.
    ArrangementEngine::renderOfflineRangeTo(s, sink, rate, 20'000, 150'000, 4000, false, {}, {});
    EXPECT_EQ(sink.allocations, 0U);
    EXPECT_EQ(sink.deletes, 0U);
}

TEST_F(OfflineRenderTest, AWorkerRendersThroughTheMessageThreadAndCancelsPromptly)
{
    const Song s = levelSong(0.1f, 4);
    std::atomic<bool> cancel { false };
    std::atomic<bool> writing { false };
    std::atomic<bool> done { false };
    std::string failure;
    // Promptly means within the block under way when the cancel came: the render looks at the
    // cancel before every block, so at most that block still reaches the sink.
    int writesAfterCancel = 0;
    // The worker renders 384,000 frames, eight seconds of the four-bar song, into a sink it owns.
    // `failure` is read only after join.
    std::thread worker(
        [&]
        {
            RecordingSink sink;
            sink.onWrite = [&]
            {
                writing = true;
                writesAfterCancel += cancel.load() ? 1 : 0;
            };
            AudioRenderControl control;
            control.cancel = [&cancel] { return cancel.load(); };
            failure = failureOf(
                [&] {
                    ArrangementEngine::renderOfflineRangeTo(s, sink, rate, 0, 384'000, 0, false, {}, control);
                });
            done = true;
        });
    // The message thread makes and loads the engine; then it stops serving.
    while (!writing && !done)
        juce::dispatchNextMessageOnSystemQueue(true);
    // Cancel is set only once a block has been written or the render has finished, so the render
    // is known to be under way.
    cancel = true;
    worker.join();
    EXPECT_EQ(failure, "Audio render cancelled.");
    EXPECT_LE(writesAfterCancel, 1);

    // A queued preparation is withdrawn when the render is cancelled while it waits. The message
    // thread (this one) serves nothing meanwhile, so the preparation stays queued; the wait asks
    // the cancel again and again while it does, and the second question comes from that wait
    // (nothing before it asks more than once), so the render is cancelled while it waits.
    std::atomic<int> questions { 0 };
    std::atomic<bool> prepared { false };
    // Records whether any private engine was prepared; the hook replaces the fixture's, so this
    // render builds no processors.
    OfflineRenderAccess::setPrivateEngineHook([&prepared](ArrangementEngine&) { prepared = true; });
    std::thread waiting(
        [&]
        {
            RecordingSink sink;
            AudioRenderControl control;
            control.cancel = [&questions] { return questions.fetch_add(1) + 1 >= 2; };
            failure = failureOf(
                [&]
                { ArrangementEngine::renderOfflineRangeTo(s, sink, rate, 0, 1000, 0, false, {}, control); });
        });
    waiting.join();
    EXPECT_EQ(failure, "Audio render cancelled.");
    EXPECT_EQ(questions.load(), 2);
    // The withdrawn preparation does nothing when its message is served at last.
    for (int i = 0; i < 200; ++i)
        juce::dispatchNextMessageOnSystemQueue(true);
    EXPECT_FALSE(prepared.load());
    // Clears the hook so TearDown and later tests start with no hook.
    OfflineRenderAccess::setPrivateEngineHook({});
}

TEST_F(OfflineRenderTest, TheCancelledWorkersEngineDiesOnTheMessageThread)
{
    Song s = song(4);
    Track lead = track("lead", "Lead", "");
    // An instrument slot, so the fixture's factory makes a MidiLoggingInstrument whose destructor
    // stamps `midiLog`.
    lead.instrument = builtin("inst");
    lead.instrument->instrument = true;
    s.tracks.push_back(lead);
    std::atomic<bool> writing { false };
    std::atomic<bool> cancel { false };
    std::thread worker(
        [&]
        {
            RecordingSink sink;
            sink.onWrite = [&writing] { writing = true; };
            AudioRenderControl control;
            control.cancel = [&cancel] { return cancel.load(); };
            (void)failureOf(
                [&] {
                    ArrangementEngine::renderOfflineRangeTo(s, sink, rate, 0, 384'000, 0, false, {}, control);
                });
        });
    // Serves the message thread only until the worker's first write, which leaves the engine
    // created and loaded.
    while (!writing)
        juce::dispatchNextMessageOnSystemQueue(true);
    // The message thread is busy elsewhere when the render is cancelled.
    cancel = true;
    worker.join();
    // After join the instrument is still alive: the worker did not destroy the engine on its own
    // thread.
    EXPECT_EQ(midiLog->destroyedOn.load(), std::thread::id {});
    for (int i = 0; i < 200 && midiLog->destroyedOn.load() == std::thread::id {}; ++i)
        juce::dispatchNextMessageOnSystemQueue(true);
    // Serving the queue lets the engine be destroyed, and it happens on this, the message thread.
    EXPECT_EQ(midiLog->destroyedOn.load(), std::this_thread::get_id());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
