#pragma once

#include "engine/ArrangementEngineTestAccess.h"
#include "engine/graph/TestProcessor.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::tests
{

// What a scripted processor does in each block; a test keeps the script and watches it.
struct ProcessorScript
{
    float add = 0.0f;        // added to both main channels
    bool produceNaN = false; // writes a NaN into the left channel
    int nanAtBlock = -1;     // likewise, only in the block of this number (0 = the next)
    int blocksSeen = 0;
    bool throwInBlock = false;
    int latencyAfterBlock = -1; // reported from the next block on, when not negative
    // Reserved by the test, so the audio side does not allocate: each block's size and the play
    // head's position at its start.
    std::vector<int> blockSizes;
    std::vector<std::int64_t> blockStarts;
    juce::AudioPlayHead::PositionInfo lastPosition;
    bool sawPosition = false;
    std::int64_t firstSampleTime = -1; // the play head's time at the first block
};

// A test processor whose processing follows a script.
class ScriptedProcessor final : public TestProcessor
{
public:
    ScriptedProcessor(const TestProcessorSettings& settings, std::shared_ptr<ProcessorScript> watched)
        : TestProcessor(settings)
        , script(std::move(watched))
    {
    }

    using TestProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ProcessorScript& s = *script;
        if (s.blockSizes.size() < s.blockSizes.capacity())
            s.blockSizes.push_back(buffer.getNumSamples());
        if (auto* head = getPlayHead())
        {
            if (const auto position = head->getPosition())
            {
                s.lastPosition = *position;
                s.sawPosition = true;
                if (s.blockStarts.size() < s.blockStarts.capacity())
                    s.blockStarts.push_back(position->getTimeInSamples().orFallback(-1));
                if (s.firstSampleTime < 0)
                    s.firstSampleTime = position->getTimeInSamples().orFallback(-1);
            }
        }
        if (s.throwInBlock)
            throw std::runtime_error("test processor failed");
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.getWritePointer(channel)[i] += s.add;
        if (s.produceNaN || s.blocksSeen++ == s.nanAtBlock)
            buffer.getWritePointer(0)[0] = std::numeric_limits<float>::quiet_NaN();
        if (s.latencyAfterBlock >= 0)
            setLatencySamples(s.latencyAfterBlock);
    }

private:
    std::shared_ptr<ProcessorScript> script;
};

// An engine with scripted processors in place of plug-ins, driven by the self-check hooks.
class RenderFixture : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;

    void SetUp() override
    {
        engine = std::make_unique<ArrangementEngine>();
        impl = &ArrangementEngineTestAccess::impl(*engine);
        impl->processorFactory = [this](const PluginState& state,
                                        bool) -> std::unique_ptr<juce::AudioPluginInstance>
        {
            auto processor = std::make_unique<ScriptedProcessor>(settings[state.id], script(state.id));
            if (const auto ids = parameterIds.find(state.id); ids != parameterIds.end())
                processor->addTestParameters(ids->second);
            return processor;
        };
    }

    std::shared_ptr<ProcessorScript> script(const std::string& slotId)
    {
        auto& found = scripts[slotId];
        if (found == nullptr)
            found = std::make_shared<ProcessorScript>();
        return found;
    }

    static PluginState builtin(const std::string& id)
    {
        PluginState state;
        state.id = id;
        state.name = id;
        state.format = "Quillvane";
        state.identifier = "quillvane.test";
        return state;
    }

    // A song at 120 BPM in 4/4 of `bars` bars.
    static Song song(int bars = 4)
    {
        Song s;
        s.settings.tempo = 120.0;
        s.tempoMode = TempoMode::fixed;
        s.arrangementBars = bars;
        return s;
    }

    // A MIDI track whose one effect (slot id `slot`) is a scripted processor; pan -1 puts the
    // whole signal on the left at unity gain.
    static Track track(const std::string& id, const std::string& name, const std::string& slot)
    {
        Track t;
        t.id = id;
        t.name = name;
        t.gain = 1.0f;
        t.pan = -1.0f;
        if (!slot.empty())
            t.effects.push_back(builtin(slot));
        return t;
    }

    void load(const Song& s, double sampleRate = rate) { engine->loadSong(s, false, sampleRate); }

    // The message thread's side of play, seek and loop changes.
    void post(std::int64_t position, bool running, bool moves = true, bool loop = false,
              std::int64_t loopStart = 0, std::int64_t loopEnd = 0, std::int64_t countIn = 0)
    {
        auto& state = impl->editTransportState(running ? TransportOperation::play : TransportOperation::seek);
        state.position = position;
        state.running = running;
        state.loopEnabled = loop;
        state.loopStart = loopStart;
        state.loopEnd = loopEnd;
        if (moves)
            ++state.seekGeneration;
        if (running)
            ++state.runGeneration;
        state.countInLength = countIn;
        impl->evaluateNodeStates(state.statesAtPosition, state.position);
        impl->evaluateNodeStates(state.statesAtLoopStart, state.loopStart);
        impl->postTransportState();
        impl->playing = running;
    }

    void play(std::int64_t position = 0) { post(position, true); }

    // Play from the start after a count-in with clicks at these offsets, the first a downbeat.
    void playWithCountIn(std::int64_t length, const std::vector<std::int64_t>& clicks)
    {
        auto& state = impl->editTransportState(TransportOperation::play);
        state.clickCount = static_cast<std::int32_t>(clicks.size());
        for (std::size_t i = 0; i < clicks.size(); ++i)
        {
            state.clickOffsets[i] = clicks[i];
            state.downbeats[i] = i == 0 ? 1 : 0;
        }
        post(0, true, true, false, 0, 0, length);
    }

    // Renders `frames` through the deterministic hook into left and right.
    void render(int frames)
    {
        left.assign(static_cast<std::size_t>(frames), 0.0f);
        right.assign(static_cast<std::size_t>(frames), 0.0f);
        engine->processDeterministic(left.data(), right.data(), frames);
    }

    GraphNode& node(const std::string& trackId)
    {
        for (auto& n : impl->nodes)
            if (n->track.id == trackId)
                return *n;
        throw std::out_of_range(trackId);
    }

    GraphNode& master() { return *impl->nodes.back(); }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ArrangementEngine> engine;
    ArrangementEngine::Impl* impl = nullptr;
    std::map<std::string, TestProcessorSettings> settings;
    std::map<std::string, std::shared_ptr<ProcessorScript>> scripts;
    std::map<std::string, std::vector<std::string>> parameterIds;
    std::vector<float> left;
    std::vector<float> right;
};

} // namespace quillvane::tests
