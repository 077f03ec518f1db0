#pragma once

#include "document/model/AudioClip.h"
#include "document/model/MidiEvents.h"
#include "document/model/MidiPattern.h"
#include "document/model/PluginState.h"
#include "document/model/RoutingNode.h"
#include "document/model/SamplerState.h"
#include "document/model/SharedVector.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{

// Engine-only: the drum part track that receives one pad's audio of a split kit.
struct KitPadRoute
{
    std::int32_t pitch = 0;
    std::string channelId;

    bool operator==(const KitPadRoute&) const = default;
};

// One row of the step sequencer, keyed by pitch in a track's step rows.
struct StepRowSettings
{
    std::string name;
    bool muted = false;
    bool solo = false;

    bool operator==(const StepRowSettings&) const = default;
};

// A MIDI instrument track (trackKind 0) or an audio track (trackKind 1). A MIDI track's
// source material is its clips; its notes, controllers and phrases are the performance
// rendered from them (plus material recorded straight onto the track). The five event and clip
// lists are shared between copies until one of them changes (SharedVector).
struct Track
{
    std::string id;
    std::string name;
    std::int32_t role = 5; // musical role, "Lead hook"
    std::int32_t midiChannel = 0;
    std::int32_t program = 80;
    float gain = 0.65f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
    bool locked = false;
    std::uint64_t revision = 0; // raised by mixer and routing edits; prepared edits compare it
    SharedVector<Note> notes;
    SharedVector<ControllerEvent> controllers;
    SharedVector<Phrase> phrases;
    std::optional<PluginState> instrument;
    std::vector<PluginState> effects;
    std::int32_t trackKind = 0;
    SharedVector<AudioClip> audioClips;
    SharedVector<MidiClip> midiClips;
    std::optional<SamplerState> sampler;
    std::string outputTarget; // bus or return fed; empty = master
    std::vector<Send> sends;
    bool auxiliaryOwner = false;
    std::string sharedKitOwnerID;           // on a drum part track: the kit owner whose instrument it shares
    std::int32_t padNote = -1;              // on a drum part track: the one pad note it accepts
    bool sharedKit = false;                 // a kit owner whose pads were split into part tracks
    std::vector<MidiClip> sharedKitSources; // a kit owner's placements from before the split
    bool kitMixRouted = false;              // engine-only
    std::vector<KitPadRoute> kitPadRoutes;  // engine-only
    std::uint32_t color = 0;                // 24-bit RGB
    std::map<std::int32_t, StepRowSettings> stepRows;

    Track();
    Track(const Track&);
    Track(Track&&) noexcept;
    Track& operator=(const Track&);
    Track& operator=(Track&&) noexcept;
    ~Track();
    bool operator==(const Track&) const;

    // The instrument the track plays, as the step sequencer names its rows (StepRows.cpp): the
    // Drum Synth in an unbypassed slot; the multi-mode synth set to Drum mode (asked of the
    // installed song rules).
    [[nodiscard]] bool playsDrumSynth() const;
    [[nodiscard]] bool playsSoundLabDrums() const;
};

} // namespace quillvane
