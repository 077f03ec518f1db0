/*
 * Builds a throwaway one-track song that auditions a factory preset in the project's key and
 * opening tempo. Only the settings and the tempo at tick 0 are taken from `current`. The preset's
 * kind picks how the track makes sound: a sampler, an instrument, or an effect on a Poly Synth.
 * The kind and id then pick a fixed two-bar phrase, transposed to the key, and the song passes the
 * project serialization check before it is returned.
 */
#include "workspace/panels/browser/FactoryPreviewSong.h"

#include "document/model/Song.h"
#include "instruments/BuiltinSoundStates.h"
#include "instruments/FactoryPresets.h"
#include "instruments/FactorySoundStates.h"
#include "project/serialization/ProjectSerialization.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quillvane::desktop
{
namespace
{

constexpr std::int32_t kickRole = 0;
constexpr std::int32_t bassRole = 3;
constexpr std::int32_t chordsRole = 4;
constexpr std::int32_t leadRole = 5;
constexpr std::int32_t drumChannel = 9;

// "aisynth-" followed by one of `digits` and nothing else.
bool isMultiSynthPreset(const std::string& presetId, const std::string& digits)
{
    // True only for the prefix plus exactly one character from `digits`. For example, "aisynth-3"
    // with "3456" is true, while "aisynth-12" is false because its length is 10, not 9.
    const std::string prefix = "aisynth-";
    return presetId.size() == prefix.size() + 1 && presetId.compare(0, prefix.size(), prefix) == 0 &&
           digits.find(presetId.back()) != std::string::npos;
}

// Only start, length, pitch and velocity are set; every other field keeps Note's defaults.
Note phraseNote(std::int64_t start, std::int64_t length, std::int32_t pitch, std::int32_t velocity)
{
    Note note;
    note.start = start;
    note.length = length;
    note.pitch = pitch;
    note.velocity = velocity;
    return note;
}

} // namespace

Song factoryPreviewSong(const Song& current, const std::string& presetId)
{
    // The lookup comes first, so an unknown id throws before any song is built.
    const FactoryPreset& preset = factoryPreset(presetId);

    Song song;
    song.title = "Factory sound preview";
    song.settings = current.settings;
    song.arrangementBars = 2;
    TempoPoint tempo;
    tempo.tick = 0;
    // The preview gets a single tempo point, the project's tempo at tick 0, so later tempo changes
    // in `current` are ignored.
    tempo.bpm = current.bpmAtTick(0);
    song.tempos = { tempo };

    Track track;
    track.id = factoryPreviewTrackId;
    track.name = preset.name;
    track.gain = 0.55f;

    // An 808 preset plays through a sampler, and an instrument preset becomes the track's
    // instrument. Any other preset is treated as an effect and heard through the "polysynth-4"
    // Poly Synth.
    if (preset.kind == "808")
        track.sampler = builtin808Preset(preset.id);
    else if (preset.instrument)
        track.instrument = builtinPresetPluginState(preset.id);
    else
    {
        track.instrument = makeBuiltinInstrumentState("polysynth", "polysynth-4");
        track.effects = { builtinPresetPluginState(preset.id) };
    }

    // The key is clamped to 0-11 before it is added. For example, key 2 gives root 50, and an
    // out-of-range key 14 is treated as 11, giving 59.
    const std::int32_t root = 48 + std::clamp(current.settings.key, 0, 11);
    std::vector<Note> notes;
    // Drum phrase for a drumsynth preset or "aisynth-1"/"aisynth-2": four hits 960 ticks apart,
    // each 240 ticks long, on the drum channel.
    if (preset.kind == "drumsynth" || (preset.kind == "aisynth" && isMultiSynthPreset(preset.id, "12")))
    {
        track.role = kickRole;
        track.midiChannel = drumChannel;
        notes = { phraseNote(0, 240, 36, 100), phraseNote(960, 240, 38, 90), phraseNote(1'920, 240, 42, 85),
                  phraseNote(2'880, 240, 46, 85) };
    }
    else if (preset.kind == "808" || (preset.kind == "aisynth" && isMultiSynthPreset(preset.id, "3456")))
    {
        track.role = bassRole;
        // Bass phrase: root - 24 held for 2,880 ticks, then root - 17 at tick 3,840. With key 2
        // (root 50), these are pitches 26 and 33.
        notes = { phraseNote(0, 2'880, root - 24, 100), phraseNote(3'840, 960, root - 17, 95) };
    }
    else if (preset.instrument)
    {
        // An fmkeys preset is given the chords role and any other instrument the lead role. Both
        // play root and root + 7 together, then root + 12 alone.
        track.role = preset.kind == "fmkeys" ? chordsRole : leadRole;
        notes = { phraseNote(0, 2'880, root, 95), phraseNote(0, 2'880, root + 7, 80),
                  phraseNote(3'840, 960, root + 12, 90) };
    }
    else
        notes = { phraseNote(0, 1'920, root, 95), phraseNote(1'920, 960, root + 7, 95),
                  phraseNote(3'840, 960, root + 12, 95) };
    // In the effect branch, root, root + 7 and root + 12 follow one another at velocity 95 rather
    // than sounding together.
    track.notes = notes;

    song.tracks = { track };
    // Any failure of this check propagates to the caller instead of a song being returned.
    validateProjectSerialization(song);
    return song;
}

} // namespace quillvane::desktop
