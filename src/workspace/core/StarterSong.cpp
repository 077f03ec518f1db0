/*
 * Builds the starter song step by step: a default song from fixed settings, the arrangement
 * length, five instrument parts from a table, two audio tracks, two return nodes with their
 * effects, and the master effects, then a project-serialization check of the whole. Each step
 * calls an edit operation, so a refusal throws out of starterSong and the half-built song is
 * dropped.
 */
#include "workspace/core/StarterSong.h"

#include "audio/clips/AudioTrackEdits.h"
#include "document/edits/ClipEdits.h"
#include "document/edits/PartEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/mixer/RoutingEdits.h"
#include "document/patterns/PatternEdits.h"
#include "instruments/BuiltinSoundStates.h"
#include "instruments/FactorySoundStates.h"
#include "instruments/StarterSamplers.h"
#include "project/serialization/ProjectSerialization.h"

#include <array>
#include <cstdint>
#include <string>

namespace quillvane::desktop
{
namespace
{

constexpr std::int32_t leadHookRole = 5;
constexpr std::int32_t starterBars = 32;
constexpr std::int64_t fourBars = 15'360;
constexpr std::int32_t returnNode = 1;

struct StarterPart
{
    const char* name;
    const char* sound; // "808" is the starter 808 sampler, anything else a built-in instrument
};

constexpr std::array<StarterPart, 5> starterParts { {
    { "Bass / 808", "808" },
    { "Keys", "fmkeys" },
    { "Chords", "polysynth" },
    { "Lead", "polysynth" },
    { "Pad", "polysynth" },
} };

// Fixed values, so every starter song gets the same tempo, key, generator settings, seed and style
// text, with an empty prompt.
ProjectSettings starterSettings()
{
    ProjectSettings settings;
    settings.seed = 20'260'911;
    settings.tempo = 120.0;
    settings.key = 9;
    settings.minor = true;
    settings.settingsFlag = false;
    settings.energy = 0.7f;
    settings.density = 0.65f;
    settings.variation = 0.45f;
    settings.swing = 0.05f;
    settings.tightness = 0.85f;
    settings.melodicComplexity = 0.5f;
    settings.harmonicComplexity = 0.5f;
    settings.repetition = 0.5f;
    settings.style = "Modern synth-pop";
    settings.prompt.clear();
    settings.scaleId = -1;
    return settings;
}

void addStarterPart(Song& song, const StarterPart& part)
{
    // Copied into std::string so that the sound compares with "808" by content rather than by
    // pointer.
    const std::string name = part.name;
    const std::string sound = part.sound;
    // The song already holds a pattern, so the new part comes with a four-bar pattern of its own
    // placed at the start.
    addPart(song, leadHookRole, name);
    // The part that addPart just added is taken as the last track; the 808 case also drops the
    // instrument, so the sampler is what plays.
    Track& track = song.tracks.back();
    if (sound == "808")
    {
        track.sampler = starter808Sampler();
        track.instrument.reset();
    }
    else
        track.instrument = makeBuiltinInstrumentState(sound, "");

    // A second pattern of the same name and length, placed at the start as well: placing never
    // clears, so the two clips stack.
    const std::string patternId = addPattern(song, name + " 1", fourBars);
    // The same last-track index, as a 32-bit track number, with the pattern placed at tick 0.
    placePattern(song, static_cast<std::int32_t>(song.tracks.size()) - 1, patternId, 0, -1, false);
}

} // namespace

Song starterSong()
{
    Song song = makeDefaultSong("Untitled project", starterSettings());
    song.arrangementBars = starterBars;
    // Set to the song's own tick for bar index 32, the same count as arrangementBars.
    song.explicitEndTick = song.tickAtBar(starterBars);

    for (const auto& part : starterParts)
        addStarterPart(song, part);

    addAudioTrack(song, "Audio 1");
    addAudioTrack(song, "Audio 2");

    const std::string reverbId = addRoutingNode(song, returnNode, "Shared Reverb");
    addRoutingNode(song, returnNode, "Shared Delay");
    for (auto& node : song.routingNodes)
    {
        // The reverb is found by the id that addRoutingNode returned; every other node gets the
        // synced delay with feedback 0.3, and both effects run at mix 1.
        if (node.id == reverbId)
            node.effects.push_back(stockEffectPluginState("reverb", { { "mix", 1.0f } }));
        else
            node.effects.push_back(stockEffectPluginState(
                "delay", { { "mix", 1.0f }, { "sync", 1.0f }, { "division", 3.0f }, { "feedback", 0.3f } }));
    }

    song.masterEffects.push_back(makeStockEffectState("eq"));
    song.masterEffects.push_back(makeStockEffectState("limiter"));

    validateProjectSerialization(song);
    return song;
}

} // namespace quillvane::desktop
