#pragma once

#include "document/model/AudioClip.h"
#include "document/model/FactoryPreset.h"
#include "document/model/PluginState.h"
#include "document/model/SamplerState.h"

#include <map>
#include <memory>
#include <string>

namespace quillvane
{

struct Song;

// Rules over a whole song that libraries built on top of the document own, but that document
// operations must apply: a mixer or freeze edit, for instance, refuses a result that could not
// be saved as a project, and only the project writer knows that. The document library cannot
// link those libraries, so the application installs one object that answers with the real
// rules before any edit runs; test suites install doubles. Nothing is accepted by default:
// asking for the rules before any are installed throws.
//
// A rule joins this interface when a document operation first needs it, under the name its
// owner gives it; the owner keeps the free function of that name, and the installed object
// forwards to it (qualified, quillvane::name, so the call does not find the member itself). The
// few services of those libraries that document operations need (the starter drum kit, the
// Drum-mode test of a plug-in state) travel the same way.
class SongRules
{
public:
    virtual ~SongRules() = default;

    // Refuses, with the user's text, a song that cannot be written as a project: the project
    // validation, and the 128 MiB limit of the written text.
    virtual void validateProjectSerialization(const Song& song) const = 0;

    // The audio side of a song (audio clips, their sources and processing history); throws
    // std::invalid_argument with the text of the first broken rule. Owned by the audio library.
    virtual void validateAudioClips(const Song& song) const = 0;

    // Every sampler sits on a MIDI instrument track and sends its separate outputs only to
    // existing buses or returns; throws std::invalid_argument. Owned by the instruments library.
    virtual void validateSongSamplers(const Song& song) const = 0;

    // The starter Drum Rack a new song's drum track plays. Owned by the instruments library.
    [[nodiscard]] virtual SamplerState starterDrumKit() const = 0;

    // Whether the state is the built-in multi-mode synth set to Drum mode; false for a bypassed
    // slot and for any state that cannot be read as that synth's. Owned by the instruments
    // library.
    [[nodiscard]] virtual bool isSoundLabDrumMode(const PluginState& state) const = 0;

    // Refuses, with the user's text (std::invalid_argument), a sampler that cannot be played
    // or saved: the instruments library's validateSampler. The project reader holds every
    // sampler it reads to it.
    virtual void validateSampler(const SamplerState& sampler) const = 0;

    // How long the clip's source plays, in seconds: its frame count over its asset's sample
    // rate; 0 without an asset or rate. Never fails. Owned by the audio library.
    [[nodiscard]] virtual double audioClipDurationSeconds(const AudioClip& clip) const = 0;

    // Refuses, with the user's text (std::invalid_argument), a tempo-follow block whose warp
    // markers, anchors or downbeat do not fit its original source. Owned by the audio library;
    // the project validation holds every saved block to it.
    virtual void validateTempoFollowTiming(const AudioClipTempoFollow& block) const = 0;

    // The factory sounds the project templates build their tracks from; all owned by the
    // instruments library, and all refuse with std::invalid_argument and the user's text.

    // The catalogue entry with exactly this id ("Unknown Quillvane factory preset.").
    [[nodiscard]] virtual FactoryPreset factoryPreset(const std::string& presetId) const = 0;

    // The instrument (or stock effect) slot of a factory preset that is not an 808 preset; its
    // slot id is a fresh clock-drawn id.
    [[nodiscard]] virtual PluginState builtinPresetPluginState(const std::string& presetId) const = 0;

    // The sampler of an 808 factory preset ("808-1" ... "808-8").
    [[nodiscard]] virtual SamplerState builtin808Preset(const std::string& presetId) const = 0;

    // A stock effect slot whose description carries these initial parameter values (by id).
    [[nodiscard]] virtual PluginState
    stockEffectPluginState(const std::string& effectKind,
                           const std::map<std::string, float>& initialValues) const = 0;
};

// The rules in force. Throws std::logic_error when none are installed.
[[nodiscard]] std::shared_ptr<const SongRules> songRules();

// Installs the rules for the whole process and returns the ones it replaces. The application
// calls it once at start-up; reading threads keep the object they fetched alive.
std::shared_ptr<const SongRules> installSongRules(std::shared_ptr<const SongRules> rules);

} // namespace quillvane
