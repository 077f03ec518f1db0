/*
 * Provides a Google Test fixture and song builders for engine-graph tests. `EngineGraph` creates
 * an `ArrangementEngine`, reaches its implementation through the test access class, and swaps in a
 * processor factory. The factory logs every slot id it is asked for and builds test processors
 * from per-id settings that `plugin()` registers. Tests build a `Song` with `makeTrack`, `makeBus`
 * and `makeOutside`, pass it to `buildGraph` through `loadError`, and then inspect the result with
 * `node` and `route`. `SetUp` clears the published plug-in records and installed modules, and
 * `TearDown` re-enables outside plug-ins.
 */
#pragma once

#include "PluginHostingDoubles.h"
#include "TestProcessor.h"
#include "engine/ArrangementEngineTestAccess.h"

#include "plugins/PluginLoading.h"
#include "plugins/ReadyPluginRecords.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::tests
{

// A track with no name given takes its id as its name.
inline Track makeTrack(const std::string& id, const std::string& name = {})
{
    Track track;
    track.id = id;
    track.name = name.empty() ? id : name;
    return track;
}

// Makes `state` an outside plug-in of `format` at `module`, with the saved description a catalog
// scan gives it.
inline void makeOutside(PluginState& state, const std::string& module, const std::string& format = "VST3")
{
    juce::PluginDescription description;
    description.name = state.name;
    description.pluginFormatName = format;
    description.fileOrIdentifier = module;
    description.isInstrument = state.instrument;
    state.format = format;
    state.identifier = module;
    // The description is stored as XML text on the state, next to the format and identifier taken
    // from the same values.
    state.description = description.createXml()->toString().toStdString();
}

inline RoutingNode makeBus(const std::string& id, float gain = 1.0f, float pan = 0.0f)
{
    RoutingNode node;
    node.id = id;
    node.name = id;
    node.gain = gain;
    node.pan = pan;
    return node;
}

// An engine whose processor factory makes test processors reporting what `settings` holds for
// their slot id; no catalog records are published and no outside module is installed.
class EngineGraph : public ::testing::Test
{
protected:
    // `settings` and `unavailable` are read when the factory is called, not when it is installed,
    // so a test may fill them after `SetUp`.
    void SetUp() override
    {
        engine = std::make_unique<ArrangementEngine>();
        impl = &ArrangementEngineTestAccess::impl(*engine);
        impl->sampleRate = 48000.0;
        impl->processorFactory = [this](const PluginState& state,
                                        bool) -> std::unique_ptr<juce::AudioPluginInstance>
        {
            // Every request is logged, including those the factory then refuses.
            created.push_back(state.id);
            if (unavailable.contains(state.id))
                return nullptr;
            const auto found = settings.find(state.id);
            const TestProcessorSettings chosen =
                found != settings.end() ? found->second : TestProcessorSettings {};
            // A `pads` value of zero or more selects the drum processor.
            if (chosen.pads >= 0)
                return std::make_unique<TestDrumProcessor>(chosen);
            return std::make_unique<TestProcessor>(chosen);
        };
        // Publishes no ready records and clears installed modules, so earlier tests leave no
        // catalog or module state behind.
        publishReadyPluginRecords({});
        installedModules().clear();
    }

    // Re-enables outside plug-ins in case a test turned them off.
    void TearDown() override { setOutsidePluginsEnabled(true); }

    PluginState plugin(const std::string& id, const TestProcessorSettings& reported = {},
                       bool instrument = false)
    {
        settings[id] = reported;
        // The `instrument` argument overrides any instrument flag in `reported`.
        settings[id].instrument = instrument;
        PluginState state;
        state.id = id;
        state.name = id;
        state.format = "Quillvane";
        state.identifier = "quillvane.test";
        state.instrument = instrument;
        return state;
    }

    // Searches the graph's nodes by track id in a linear scan, and throws `std::out_of_range` when
    // no node matches.
    GraphNode& node(const std::string& id)
    {
        for (auto& candidate : impl->nodes)
            if (candidate->track.id == id)
                return *candidate;
        throw std::out_of_range("no node " + id);
    }

    const GraphRoute& route(const std::string& from, const std::string& to)
    {
        for (const auto& candidate : impl->routes)
        {
            // Routes refer to nodes by index, so ids are looked up through `impl->nodes`.
            const auto& source = impl->nodes[static_cast<std::size_t>(candidate.source)]->track.id;
            const std::string destination =
                candidate.destination < 0
                    ? std::string {}
                    : impl->nodes[static_cast<std::size_t>(candidate.destination)]->track.id;
            // A negative destination maps to an empty id, so route(from, "") finds a route from
            // `from` that has no destination node.
            if (source == from && destination == to)
                return candidate;
        }
        throw std::out_of_range("no route " + from + " -> " + to);
    }

    // Returns the message of a `std::invalid_argument` thrown by `buildGraph`, or an empty string
    // on success; any other exception passes through.
    std::string loadError(const Song& song)
    {
        try
        {
            impl->buildGraph(song);
        }
        catch (const std::invalid_argument& error)
        {
            return error.what();
        }
        return {};
    }

    // Declared first, so JUCE's GUI support is set up before the engine is built and torn down
    // after it.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ArrangementEngine> engine;
    ArrangementEngine::Impl* impl = nullptr;
    std::map<std::string, TestProcessorSettings> settings;
    std::vector<std::string> created;
    std::set<std::string> unavailable; // slot ids the factory cannot make
};

// A song prepared for the engine before (its master explicit) with a split kit: its source track,
// a part track and the kit's mix channel.
inline Song preparedKitSong()
{
    Song song;
    song.tracks = { makeTrack("lead"), makeTrack("other"), makeTrack("kit"), makeTrack("snare") };
    song.tracks[2].sharedKit = true;
    song.tracks[2].outputTarget = "__kit_mix_kit";
    song.tracks[3].sharedKitOwnerID = "kit";
    song.tracks[3].kitMixRouted = true;
    song.tracks[3].outputTarget = "__kit_mix_kit";
    song.routingNodes.push_back(makeBus("bus", 0.65f));
    song.routingNodes.push_back(makeBus("__kit_mix_kit", 0.65f));
    song.routingNodes.back().kitMix = true;
    song.routingNodes.push_back(makeBus("M"));
    for (auto& track : song.tracks)
        if (track.outputTarget.empty())
            track.outputTarget = "M";
    for (auto& node : song.routingNodes)
        if (node.id != "M" && node.outputTarget.empty())
            node.outputTarget = "M";
    song.kitMixChannels["kit"] = "__kit_mix_kit";
    song.engineRoutingText = "M";
    return song;
}

} // namespace quillvane::tests
