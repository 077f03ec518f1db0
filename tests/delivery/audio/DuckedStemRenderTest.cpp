#include "delivery/audio/AudioDeliveryFixtures.h"
#include "delivery/audio/BounceStemRender.h"
#include "delivery/audio/OfflineStemRenderer.h"
#include "delivery/bounce/BouncePlan.h"
#include "engine/ArrangementEngineTestAccess.h"
#include "engine/graph/TestProcessor.h"
#include "engine/render/OfflineRenderAccess.h"
#include "instruments/StockProcessor.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A pad on a bus whose stock compressor is keyed by a kick: the pad's stem, rendered through the
// real offline engine, must hold the pad ducked on every kick hit and none of the kick itself.

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr double rate = 48000.0;
constexpr std::int64_t hitFrames = 12'000; // a quarter second on, a quarter second off
constexpr std::uint64_t stemFrames = 96'000;
constexpr float padLevel = 0.05f; // below the compressor's threshold on its own
constexpr float kickLevel = 0.9f;

// Adds a constant level to both channels; with `pulsed`, only in the first half of every
// 2 × hitFrames period of the play head's time.
class LevelSource final : public tests::TestProcessor
{
public:
    LevelSource(float added, bool pulsedByHits)
        : tests::TestProcessor(tests::TestProcessorSettings {})
        , level(added)
        , pulsed(pulsedByHits)
    {
    }

    using tests::TestProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        std::int64_t start = 0;
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
                start = position->getTimeInSamples().orFallback(0);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const bool on = !pulsed || ((start + i) / hitFrames) % 2 == 0;
            for (int channel = 0; channel < 2; ++channel)
                buffer.getWritePointer(channel)[i] += on ? level : 0.0f;
        }
    }

private:
    float level;
    bool pulsed;
};

PluginState slot(const std::string& id)
{
    PluginState state;
    state.id = id;
    state.name = id;
    state.format = "Quillvane";
    state.identifier = "quillvane.test";
    return state;
}

class DuckedStemRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scripted = offlineStemRenderer();
        offlineStemRenderer() = {};
        // Every private engine of the render gets the sources and the real stock compressor.
        OfflineRenderAccess::setPrivateEngineHook(
            [](ArrangementEngine& made)
            {
                ArrangementEngineTestAccess::impl(made).processorFactory =
                    [](const PluginState& state, bool) -> std::unique_ptr<juce::AudioPluginInstance>
                {
                    if (state.id == "comp")
                        return std::make_unique<StockProcessor>("compressor");
                    return std::make_unique<LevelSource>(state.id == "kick tone" ? kickLevel : padLevel,
                                                         state.id == "kick tone");
                };
            });
    }
    void TearDown() override
    {
        OfflineRenderAccess::setPrivateEngineHook({});
        offlineStemRenderer() = scripted;
    }

    // pad -> bus A (the compressor) -> master; the kick plays to the master and keys A.
    static Song song(bool withKick)
    {
        auto pad = tests::mixTrack("pad", "A");
        pad.effects = { slot("pad tone") };
        auto bus = tests::routingNode("A");
        bus.effects = { slot("comp") };
        std::vector<Track> tracks { pad };
        if (withKick)
        {
            auto kick = tests::mixTrack("kick", {}, { tests::sidechainSend("sc", "A") });
            kick.effects = { slot("kick tone") };
            tracks.push_back(kick);
        }
        return tests::mixSong(std::move(tracks), { bus });
    }

    static std::vector<float> stemLeft(const Song& s, const std::string& trackId)
    {
        const auto plan = tests::shortPlan(s, { trackId }, stemFrames);
        const auto result = renderMidiBounceStemWithControl(plan, 0, {});
        EXPECT_EQ(*plan.song, s) << "the render only reads the caller's song";
        EXPECT_EQ(result.audio.left.size(), stemFrames);
        EXPECT_EQ(result.audio.left, result.audio.right);
        return result.audio.left;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    tests::SongRulesScope rules;
    OfflineStemRenderer scripted;
};

TEST_F(DuckedStemRenderTest, APadsStemHoldsThePadDuckedByTheKickAndNoKick)
{
    const Song keyed = song(true);
    const auto stem = stemLeft(keyed, "pad");
    const auto alone = stemLeft(song(false), "pad");
    const auto kick = stemLeft(keyed, "kick");
    ASSERT_EQ(stem.size(), alone.size());

    // Without a key the compressor leaves the pad alone (it sits below the threshold).
    const float padHeard = alone[stemFrames / 2];
    ASSERT_GT(padHeard, 0.01f);
    EXPECT_NEAR(*std::min_element(alone.begin() + 4800, alone.end()), padHeard, 1e-5f);
    // The kick's own stem is the kick, pulsing.
    EXPECT_GT(kick[hitFrames / 2], 0.3f);
    EXPECT_NEAR(kick[hitFrames + hitFrames / 2], 0.0f, 1e-6f);

    // The kick is never heard in the pad's stem: nothing rises above the pad alone.
    for (std::size_t i = 0; i < stem.size(); ++i)
        ASSERT_LE(stem[i], alone[i] + 1e-5f) << "frame " << i;
    // Late in every hit the pad is ducked hard; late in every gap it has come back.
    for (std::int64_t hit = 0; hit < static_cast<std::int64_t>(stemFrames) / hitFrames; hit += 2)
    {
        const auto late = static_cast<std::size_t>(hit * hitFrames + hitFrames - 100);
        EXPECT_LT(stem[late], 0.5f * alone[late]) << "hit " << hit / 2;
        const auto gap = late + static_cast<std::size_t>(hitFrames);
        EXPECT_GT(stem[gap], 0.85f * alone[gap]) << "gap after hit " << hit / 2;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
