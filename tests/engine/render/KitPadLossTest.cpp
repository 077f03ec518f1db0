#include "engine/render/RenderFixture.h"

#include "engine/InstalledSongRules.h"
#include "instruments/BuiltinSoundStates.h"
#include "instruments/DrumPadOutputSource.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Whether the kit still offers its pads; the test flips it while the song plays.
struct KitSwitch
{
    bool exposing = true;
};

// A drum instrument whose main mix holds 0.5 on both sides, of which its snare pad (note 38) is
// 0.25, for as long as it exposes its pads.
class SwitchableKit final : public TestProcessor, public DrumPadOutputSource
{
public:
    explicit SwitchableKit(std::shared_ptr<KitSwitch> watched)
        : TestProcessor(kitSettings())
        , kitSwitch(std::move(watched))
    {
        snare.fill(0.25f);
    }

    using TestProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        frames = buffer.getNumSamples();
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < frames; ++i)
                buffer.getWritePointer(channel)[i] = 0.5f;
    }

    int padCount() const noexcept override { return kitSwitch->exposing ? 1 : 0; }
    int padNote(int) const noexcept override { return 38; }
    const float* padOutput(int, int) const noexcept override
    {
        return kitSwitch->exposing ? snare.data() : nullptr;
    }
    int padOutputSampleCount() const noexcept override { return frames; }
    void setFeedsSeparatePads(bool) noexcept override {}

private:
    static TestProcessorSettings kitSettings()
    {
        TestProcessorSettings settings;
        settings.instrument = true;
        settings.pads = 1;
        return settings;
    }

    std::shared_ptr<KitSwitch> kitSwitch;
    std::array<float, 4096> snare {};
    int frames = 0;
};

class KitPadLoss : public RenderFixture
{
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        previousRules = installSongRules(std::make_shared<InstalledSongRules>());
        impl->processorFactory = [this](const PluginState& state,
                                        bool) -> std::unique_ptr<juce::AudioPluginInstance>
        {
            if (state.id == "drums")
                return std::make_unique<SwitchableKit>(kitSwitch);
            return std::make_unique<ScriptedProcessor>(settings[state.id], script(state.id));
        };
    }

    void TearDown() override { installSongRules(previousRules); }

    // A split kit "Kit" whose snare part goes to the bus "Snare bus"; everything panned hard left
    // at unity so the left channel shows what reaches the master.
    static Song kitSong()
    {
        Song s = song();
        Track kit = track("kit", "Kit", "");
        // A Drum Synth slot as the song holds it; the factory above stands in the test kit.
        kit.instrument = makeBuiltinInstrumentState("drumsynth", "");
        kit.instrument->id = "drums";
        kit.sharedKit = true;
        Track snare = track("snare", "Snare", "");
        snare.sharedKitOwnerID = "kit";
        snare.padNote = 38;
        snare.outputTarget = "snare bus";
        RoutingNode bus;
        bus.id = "snare bus";
        bus.name = "Snare bus";
        bus.pan = -1.0f;
        s.tracks = { kit, snare };
        s.routingNodes.push_back(bus);
        return s;
    }

    std::shared_ptr<KitSwitch> kitSwitch = std::make_shared<KitSwitch>();
    std::shared_ptr<const SongRules> previousRules;
};

TEST_F(KitPadLoss, AKitThatStopsExposingARoutedPadStopsPlaybackWithFailureSix)
{
    const float bothPaths = 0.25f * std::sqrt(0.5f) + 0.25f;
    load(kitSong());
    play();
    render(1024);
    ASSERT_EQ(engine->failureMessage(), "");
    ASSERT_EQ(impl->failureCode.load(), 0);
    // The snare's 0.25 leaves the kit's main mix for its part and bus, hard left; the rest of the
    // kit passes the owner's own strip, centred.
    EXPECT_NEAR(left[900], bothPaths, 1e-5f);
    EXPECT_EQ(node("kit").auxOutputs.size(), 1U);

    kitSwitch->exposing = false;
    render(1024);
    EXPECT_EQ(impl->failureCode.load(), sharedDrumPadsLost);
    EXPECT_EQ(engine->failureMessage(), "Kit: The shared drum instrument no longer exposes its pad outputs. "
                                        "Restore Drum mode or undo the instrument change.");
    EXPECT_FALSE(impl->playing.load());
    EXPECT_EQ(left, std::vector<float>(1024, 0.0f));
    EXPECT_EQ(right, std::vector<float>(1024, 0.0f));

    // Playback stays silent until the song is loaded again.
    kitSwitch->exposing = true;
    render(512);
    EXPECT_EQ(left, std::vector<float>(512, 0.0f));
    load(kitSong());
    play();
    render(1024);
    EXPECT_EQ(engine->failureMessage(), "");
    EXPECT_NEAR(left[900], bothPaths, 1e-5f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
