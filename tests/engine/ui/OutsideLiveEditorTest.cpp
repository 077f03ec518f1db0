#include "engine/ArrangementEngineTestAccess.h"
#include "engine/EngineTestSongs.h"
#include "engine/editors/LivePluginEditorWindow.h"
#include "engine/graph/FixturePlugins.h"
#include "support/InstalledSongRulesScope.h"
#include "support/ui/UiTesting.h"

#include "instruments/BuiltinSoundStates.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using arrangement_detail::LivePluginEditorWindow;

// The VST3 test plug-ins playing in a render-only engine: track "piano" plays the test
// instrument ("keys") through the test effect ("fx") and a stock EQ; track "drums" plays the
// built-in Drum Synth.
class OutsideLiveEditors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        Song song = tests::leadTrackSong();
        Track& piano = song.tracks.front();
        piano.id = "piano";
        piano.name = "Piano";
        piano.instrument = tests::scannedFixtureSlot(QUILLVANE_TEST_INSTRUMENT, "keys", "Keys", true);
        eq = makeStockEffectState("eq");
        piano.effects = { tests::scannedFixtureSlot(QUILLVANE_TEST_EFFECT, "fx", "Effect", false), eq };
        Track drums = piano;
        drums.id = "drums";
        drums.name = "Drums";
        drumSynth = makeBuiltinInstrumentState("drumsynth", "");
        drums.instrument = drumSynth;
        drums.effects.clear();
        song.tracks.push_back(drums);
        engine->loadSong(song, false, 48000.0);
    }

    void TearDown() override
    {
        engine->closePluginEditors();
        engine.reset();
    }

    GraphNode& node(const std::string& id)
    {
        for (const auto& graphNode : ArrangementEngineTestAccess::impl(*engine).nodes)
            if (graphNode->track.id == id)
                return *graphNode;
        throw std::runtime_error("no node " + id);
    }
    bool marked(const std::string& id) { return node(id).render.liveEditorOpen.load(); }

    LivePluginEditorWindow& window(const std::string& slotId)
    {
        for (int index = 0; index < juce::Desktop::getInstance().getNumComponents(); ++index)
            if (auto* live =
                    dynamic_cast<LivePluginEditorWindow*>(juce::Desktop::getInstance().getComponent(index));
                live != nullptr && live->slotId() == slotId && live->content() != nullptr)
                return *live;
        throw std::runtime_error("no live window for " + slotId);
    }

    tests::InstalledSongRulesScope rules;
    tests::ReadyFixturePlugins fixtures;
    std::unique_ptr<ArrangementEngine> engine = std::make_unique<ArrangementEngine>();
    PluginState eq;
    PluginState drumSynth;
    std::vector<PluginState> commits;
};

TEST_F(OutsideLiveEditors, TheTestInstrumentShowsItsOwnEditorAndKeepsItsNodeRendering)
{
    ASSERT_TRUE(engine->showPluginEditor("piano", "keys", {}, {}, {}));
    EXPECT_TRUE(marked("piano"));
    LivePluginEditorWindow& keys = window("keys");
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(keys.content()->getWidth(), 480);
    EXPECT_EQ(keys.content()->getHeight(), 290);
    EXPECT_EQ(keys.content()->surface().infoLabel().getText(),
              juce::String::fromUTF8(
                  "INSTRUMENT \xC2\xB7 VST3 \xC2\xB7 Quillvane Tests \xC2\xB7 Plug-in interface"));
    EXPECT_EQ(dynamic_cast<juce::GenericAudioProcessorEditor*>(keys.content()->surface().hostedEditor()),
              nullptr);
    keys.closeButtonPressed();
    EXPECT_FALSE(marked("piano")) << "closing left the mark";

    // An effect on the same node, and a built-in instrument, leave the mark alone.
    ASSERT_TRUE(engine->showPluginEditor("piano", "fx", {}, {}, {}));
    EXPECT_TRUE(window("fx").content()->surface().infoLabel().getText().endsWith(
        juce::String::fromUTF8("EFFECT \xC2\xB7 VST3 \xC2\xB7 Quillvane Tests \xC2\xB7 Parameter controls")));
    ASSERT_TRUE(engine->showPluginEditor("piano", eq.id, {}, {}, {}));
    ASSERT_TRUE(engine->showPluginEditor("drums", drumSynth.id, {}, {}, {}));
    EXPECT_FALSE(marked("piano"));
    EXPECT_FALSE(marked("drums"));

    // The mark also goes when the song's windows are closed with it.
    ASSERT_TRUE(engine->showPluginEditor("piano", "keys", {}, {}, {}));
    EXPECT_TRUE(marked("piano"));
    engine->closePluginEditors();
    EXPECT_FALSE(marked("piano"));
}

// The gain the test effect wrote into a captured state: the host keeps the plug-in's own
// component state (whose first four bytes are the gain) in its XML wrapper.
float storedEffectGain(const PluginState& captured)
{
    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64(decoded, captured.state))
        return -1.0f;
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(decoded.getData(), static_cast<int>(decoded.getDataSize()));
    const juce::XmlElement* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock own;
    if (component == nullptr || !own.fromBase64Encoding(component->getAllSubText().trim()) ||
        own.getSize() < sizeof(float))
        return -1.0f;
    float gain = 0.0f;
    std::memcpy(&gain, own.getData(), sizeof(gain));
    return gain;
}

TEST_F(OutsideLiveEditors, TheTestEffectsGainReachesTheCommitInItsCapturedState)
{
    // The capture waits, as on a device, for a rendered block to confirm the change. A buffer
    // this long gives it its longest wait (2.5 s), so a busy machine does not make it give up.
    ArrangementEngineTestAccess::impl(*engine).retainedSettings.bufferSize = 192'000;
    engine->setSyntheticPresetCapture(true);
    std::atomic<bool> running { true };
    std::thread audio(
        [&]
        {
            std::array<float, 256> left {};
            std::array<float, 256> right {};
            while (running.load())
                engine->processTestAudioBlock(left.data(), right.data(), 256);
        });

    ASSERT_TRUE(engine->showPluginEditor(
        "piano", "fx", [this](const PluginState& state) { commits.push_back(state); }, {}, {}));
    juce::AudioProcessorParameter* gain = engine->testPluginInstance("piano", "fx").getParameters()[0];
    gain->setValueNotifyingHost(0.25f); // 0.5 of the effect's 0-2 range
    const bool saved = window("fx").saveLiveChanges();
    running.store(false);
    audio.join();

    ASSERT_TRUE(saved) << window("fx").content()->statusText();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].id, "fx");
    EXPECT_NEAR(storedEffectGain(commits[0]), 0.5f, 1e-4f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
