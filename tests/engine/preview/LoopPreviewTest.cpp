#include "../ArrangementEngineTestAccess.h"
#include "../EngineTestSongs.h"
#include "../graph/TestProcessor.h"

#include "audio/preview/BrowserLoopPreview.h"
#include "support/RealtimeUse.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

constexpr int block = 512;

// Eight bars of 4/4 at 120 BPM (16 s) with one MIDI track that plays nothing: whatever sounds
// is the preview.
Song silentSong()
{
    return tests::instrumentSong({ "m" }, 8);
}

// Four beats (two seconds at 120 BPM) with one full-scale impulse on its first frame.
std::shared_ptr<BrowserLoopPreview> impulseLoop(double outputRate = 48000.0)
{
    AudioAsset asset;
    asset.id = "loop";
    asset.name = "Loop";
    asset.sampleRate = 48000;
    asset.channels = 1;
    asset.floatSamples.assign(96000, 0.0f);
    asset.floatSamples[0] = 1.0f;
    return makeBrowserLoopPreview(asset, outputRate, 4.0, {});
}

ArrangementEngine::Impl& implOf(ArrangementEngine& engine)
{
    return ArrangementEngineTestAccess::impl(engine);
}

class LoopPreview : public ::testing::Test
{
protected:
    // With `latency` samples of plug-in delay on the master, the song's routing latency.
    std::shared_ptr<ArrangementEngine> loadedEngine(int latency = 0)
    {
        auto made = std::make_shared<ArrangementEngine>();
        Song song = silentSong();
        if (latency > 0)
        {
            PluginState delay;
            delay.id = "delay";
            delay.name = "Delay";
            delay.format = "Quillvane";
            delay.identifier = "quillvane.test";
            song.masterEffects.push_back(delay);
            implOf(*made).processorFactory = [latency](const PluginState&, bool)
            {
                tests::TestProcessorSettings settings;
                settings.latency = latency;
                return std::make_unique<tests::TestProcessor>(settings);
            };
        }
        made->loadSong(song, false, 48000.0);
        return made;
    }

    // `frames` frames of the main engine's left output.
    std::vector<float> render(std::size_t frames)
    {
        std::vector<float> out(frames);
        std::vector<float> right(block);
        for (std::size_t done = 0; done < frames; done += block)
        {
            const auto count = static_cast<int>(std::min<std::size_t>(block, frames - done));
            main->processDeterministic(out.data() + done, right.data(), count);
        }
        return out;
    }

    // The frames where an impulse sounds: local peaks above a third of full scale.
    static std::vector<std::size_t> impulses(const std::vector<float>& out)
    {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (std::abs(out[i]) > 0.35f && (found.empty() || i > found.back() + 1000))
                found.push_back(i);
        return found;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<ArrangementEngine> main = loadedEngine();
};

TEST_F(LoopPreview, RefusesLoopsTheOutputCannotPlay)
{
    const std::string message =
        "Prepare the loop at the song output's current sample rate before previewing it.";
    EXPECT_EQ(failure([&] { main->setLoopPreview(impulseLoop(44100.0)); }), message);
    ArrangementEngine empty;
    EXPECT_EQ(failure([&] { empty.setLoopPreview(impulseLoop()); }), message);
    auto attached = loadedEngine();
    main->attachOutputPreview(attached);
    EXPECT_EQ(failure([&] { attached->setLoopPreview(impulseLoop()); }), message);
    auto failed = loadedEngine();
    implOf(*failed).setFailure(invalidAudio, -1);
    EXPECT_EQ(failure([&] { failed->setLoopPreview(impulseLoop()); }), message);

    auto close = loadedEngine();
    implOf(*close).sampleRate = 48000.0005;
    EXPECT_EQ(failure([&] { close->setLoopPreview(impulseLoop()); }), "accepted");
}

TEST_F(LoopPreview, ALoopTakesThePlaceOfAnyPreviewAndAnEmptyOneDetachesIt)
{
    auto engine = loadedEngine();
    auto loop = impulseLoop();
    main->attachOutputPreview(engine);
    main->setLoopPreview(loop);
    main->setLoopPreview(loop); // the same loop again publishes nothing
    EXPECT_EQ(implOf(*main).previews.publications, 2u);
    EXPECT_EQ(implOf(*engine).previewParent, nullptr) << "the untaken engine is let go at once";
    EXPECT_EQ(engine.use_count(), 1);
    EXPECT_EQ(impulses(render(block)), std::vector<std::size_t> { 0 });

    // An empty loop (or preview) detaches the loop: it falls silent and is released once the
    // audio thread has let it go.
    main->setLoopPreview(nullptr);
    EXPECT_EQ(implOf(*main).previews.publications, 3u);
    const std::vector<float> after = render(4 * block);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float sample) { return sample == 0.0f; }));
    main->collectRetiredPreviews();
    EXPECT_EQ(loop.use_count(), 1);

    // A preview engine replaces a loop the same way.
    main->setLoopPreview(loop);
    (void)render(block);
    main->attachOutputPreview(engine);
    (void)render(block);
    main->collectRetiredPreviews();
    EXPECT_EQ(loop.use_count(), 1);
    EXPECT_EQ(implOf(*engine).previewParent, &implOf(*main));
}

TEST_F(LoopPreview, TheLoopFollowsTheTransport)
{
    struct Case
    {
        const char* name;
        int latency;
        std::function<void(ArrangementEngine&)> transport;
        std::vector<std::size_t> expected; // output frames of the loop's first sample
    };
    const Case cases[] = {
        // Stopped: the loop runs freely from the playhead.
        { "stopped", 0, [](ArrangementEngine&) {}, { 0, 96000, 192000 } },
        // Playing from 0.5 s: the loop's first sample falls on every fourth beat of the song.
        { "playing",
          0,
          [](ArrangementEngine& engine)
          {
              engine.seek(0.5);
              engine.play();
          },
          { 72000, 168000 } },
        // Looping 1 s to 3 s: anchored on the loop start, heard again at every wrap.
        { "looping",
          0,
          [](ArrangementEngine& engine)
          {
              engine.setLoop(true, 1.0, 3.0);
              engine.seek(1.0);
              engine.play();
          },
          { 0, 96000, 192000 } },
        // Behind 4,800 samples of graph latency from 98,400: the song there is heard from frame
        // 4,800 on, so the loop start due at song sample 96,000 falls into the muted pre-roll.
        { "behind latency",
          4800,
          [](ArrangementEngine& engine)
          {
              engine.seek(98400.0 / 48000.0);
              engine.play();
          },
          { 98400, 194400 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        main = loadedEngine(c.latency);
        ASSERT_EQ(implOf(*main).routingLatency, c.latency);
        c.transport(*main);
        main->setLoopPreview(impulseLoop());
        const std::vector<std::size_t> found = impulses(render(200000));
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(static_cast<double>(found[i]), static_cast<double>(c.expected[i]), 2.0);
    }
}

TEST_F(LoopPreview, TheAudioThreadSwapsLoopsWithoutAllocatingLockingOrReleasing)
{
    auto first = impulseLoop();
    auto second = impulseLoop();
    main->play();
    main->setLoopPreview(first);
    (void)render(block);
    main->setLoopPreview(second);
    std::vector<float> left(block);
    std::vector<float> right(block);
    EXPECT_TRUE(tests::realtimeSafe([&] { main->processTestAudioBlock(left.data(), right.data(), block); }));
    EXPECT_EQ(first.use_count(), 2) << "the audio thread leaves the release to the message thread";
    main->collectRetiredPreviews();
    EXPECT_EQ(first.use_count(), 1);

    // Unloading the song output lets the current loop go as well.
    main->unload();
    EXPECT_EQ(second.use_count(), 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
