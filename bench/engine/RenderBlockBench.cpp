// One 512-frame block of the largest song the engine streams through the render core: 64
// tracks with a pass-through plug-in and four sends each (256 sends) into 64 buses, 64 automated
// gain lanes, all playing. The budget is 20% of the block's 10.7 ms at 48 kHz on one core.
#include "engine/ArrangementEngine.h"
#include "engine/ArrangementEngineImpl.h"

#include "document/model/Song.h"
#include "engine/ArrangementEngineTestAccess.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

namespace
{

// Leaves the audio as it is, like an effect at its neutral setting.
class PassThrough final : public juce::AudioPluginInstance
{
public:
    // Declares one enabled stereo input bus and one enabled stereo output bus, so each track's
    // stereo signal can pass through the effect.
    PassThrough()
        : juce::AudioPluginInstance(BusesProperties()
                                        .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                        .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
    }
    void fillInPluginDescription(juce::PluginDescription& description) const override
    {
        description.name = "Pass-through";
    }
    const juce::String getName() const override { return "Pass-through"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    using juce::AudioPluginInstance::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // The buffer is left untouched; DoNotOptimize on its read pointer keeps the call from
        // being optimised away, so every block still pays for the plug-in's place in the graph.
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// Builds 64 buses, 64 tracks with one effect and four sends each, and one volume lane per track.
Song largestSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.arrangementBars = 64;
    for (int bus = 0; bus < 64; ++bus)
    {
        RoutingNode node;
        node.id = "bus" + std::to_string(bus);
        node.name = "Bus " + std::to_string(bus);
        node.type = bus % 2;
        song.routingNodes.push_back(node);
    }
    for (int index = 0; index < 64; ++index)
    {
        Track track;
        track.id = "t" + std::to_string(index);
        track.name = "Track " + std::to_string(index);
        track.trackKind = 1;
        PluginState effect;
        effect.id = "fx" + std::to_string(index);
        effect.name = effect.id;
        // The factory set in LargestGraphBlock ignores the PluginState it receives and always
        // returns a PassThrough, so these fields only need to be filled in.
        effect.format = "Quillvane";
        effect.identifier = "quillvane.passthrough";
        track.effects.push_back(effect);
        for (int send = 0; send < 4; ++send)
        {
            Send s;
            s.id = track.id + "-s" + std::to_string(send);
            // Track 50, for example, sends to buses 50, 2, 18 and 34. Every bus receives exactly
            // four sends, from tracks b, b-16, b-32 and b-48 mod 64, so the 256 sends spread
            // evenly.
            s.targetId = "bus" + std::to_string((index + send * 16) % 64);
            s.level = 0.5f;
            track.sends.push_back(s);
        }
        song.tracks.push_back(track);
        AutomationLane lane;
        lane.id = "gain" + std::to_string(index);
        lane.targetId = track.id;
        lane.target = AutomationTarget::volume;
        // A linear ramp from 0.5 at tick 0 to 1.0 at tick 3840 * 64, the end of the 64 arrangement
        // bars, so every track's gain changes in every block.
        lane.points = { AutomationPoint { 0, 0.5, AutomationCurve::linear, "a" },
                        AutomationPoint { 3840 * 64, 1.0, AutomationCurve::linear, "b" } };
        song.automationLanes.push_back(lane);
    }
    return song;
}

void LargestGraphBlock(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ArrangementEngine engine;
    auto& impl = ArrangementEngineTestAccess::impl(engine);
    // Set on the implementation before loadSong, so that the load has the factory when it builds
    // the song's effects.
    impl.processorFactory = [](const PluginState&, bool) -> std::unique_ptr<juce::AudioPluginInstance>
    { return std::make_unique<PassThrough>(); };
    engine.loadSong(largestSong(), false, 48000.0);
    // Edits the transport state in place: running, with a loop over the first 48000 * 60 frames
    // (one minute at 48 kHz). Playback therefore stays inside that minute however many iterations
    // run.
    auto& start = impl.editTransportState(TransportOperation::play);
    start.running = true;
    start.loopEnabled = true;
    start.loopStart = 0;
    start.loopEnd = 48000 * 60;
    // Bumping both generations marks this state as a new seek and a new run, and
    // postTransportState then publishes it to the engine.
    ++start.seekGeneration;
    ++start.runGeneration;
    impl.postTransportState();
    std::vector<float> left(512);
    std::vector<float> right(512);
    for (auto _ : state)
    {
        // Each iteration renders exactly one 512-frame block.
        engine.processDeterministic(left.data(), right.data(), 512);
        benchmark::DoNotOptimize(left.data());
    }
    // The counters read the size of the built graph once timing has finished.
    state.counters["nodes"] = static_cast<double>(impl.nodes.size());
    state.counters["routes"] = static_cast<double>(impl.routes.size());
    // A failed load can still be timed without error. Checking failureMessage afterwards marks
    // such a result as skipped instead of reporting a misleading time.
    if (!engine.failureMessage().empty())
        state.SkipWithError(engine.failureMessage().c_str());
}
BENCHMARK(LargestGraphBlock)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
