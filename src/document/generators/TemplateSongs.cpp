/*
 * Builds a starter song from a project template id. songFromTemplate hands "loop-maker" to the
 * Loop Maker and "blank" to the default song. Every other template becomes an eight-bar song with
 * five voice tracks, each holding one four-bar pattern and clip, plus a shared reverb return, a
 * shared delay return and sends to them. When demo is set it also gets generated notes. The style
 * index is the template's position in projectTemplates(), and it picks the preset row, swing, seed
 * and generator options, so the order of that table and the style constants must agree. The
 * finished song is checked by the song rules before it is returned.
 */
#include "document/generators/DefaultSong.h"
#include "document/generators/LoopGenerator.h"
#include "document/generators/LoopMaker.h"
#include "document/generators/MusicalScales.h"
#include "document/generators/ProjectTemplates.h"
#include "document/generators/TemplateSongParts.h"

#include "document/edits/DrumKitParts.h"
#include "document/model/SongRules.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/PatternLookups.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace quillvane
{
namespace
{

// Four bars of templateBarTicks each, 15,360 ticks. This is the length of every template pattern
// and of the loop range.
constexpr std::int64_t fourBars = templateBarTicks * 4;
// Style indices as styleIndexOf returns them, meaning positions in projectTemplates(). They must
// match that table's order.
constexpr std::int32_t trap = 1;
constexpr std::int32_t boomBap = 2;
constexpr std::int32_t loFi = 3;
constexpr std::int32_t house = 4;
constexpr std::int32_t techno = 5;

// One row of the track table: the name, role, MIDI channel, program and gain that each template
// track starts with.
struct TemplateVoice
{
    const char* name;
    std::int32_t role;
    std::int32_t midiChannel;
    std::int32_t program;
    float gain;
};

// The row order matches the drumsVoice to textureVoice indices below and the columns of presets.
constexpr std::array<TemplateVoice, 5> voices { {
    { "Drums", 0, 9, 0, 0.6f },
    { "Bass / 808", 3, 0, 38, 0.52f },
    { "Chords", 4, 1, 4, 0.34f },
    { "Melody", 5, 2, 80, 0.3f },
    { "Texture", 6, 3, 89, 0.18f },
} };

// Factory presets by style (row 0 is trap) and voice.
constexpr std::array<std::array<const char*, 5>, 5> presets { {
    { "drumsynth-1", "808-3", "polysynth-2", "fmkeys-5", "polysynth-1" },
    { "drumsynth-2", "808-6", "fmkeys-1", "fmkeys-7", "polysynth-9" },
    { "drumsynth-3", "808-8", "fmkeys-2", "fmkeys-1", "polysynth-1" },
    { "drumsynth-4", "polysynth-6", "fmkeys-4", "polysynth-4", "polysynth-8" },
    { "drumsynth-5", "polysynth-5", "polysynth-3", "polysynth-7", "polysynth-10" },
} };

// Positions in voices and in each presets row. Track k of a template song is voice k, because
// addTemplateTracks appends the tracks in this order.
constexpr std::size_t drumsVoice = 0;
constexpr std::size_t bassVoice = 1;
constexpr std::size_t chordsVoice = 2;
constexpr std::size_t melodyVoice = 3;
constexpr std::size_t textureVoice = 4;

std::string numbered(const char* prefix, std::size_t n)
{
    return prefix + std::to_string(n);
}

std::int32_t styleIndexOf(const ProjectTemplate& entry)
{
    // Pointer difference into the template table, so entry must refer into projectTemplates()
    // itself and not to a copy. For example, the third entry gives 2.
    return static_cast<std::int32_t>(&entry - projectTemplates().data());
}

ProjectSettings templateSettings(const ProjectTemplate& entry, std::int32_t style)
{
    ProjectSettings settings;
    settings.tempo = entry.tempo;
    settings.key = entry.key;
    setScale(settings, entry.scale);
    // The seed is a fixed base plus the style index, so each style has its own seed.
    settings.seed = 20'260'911 + static_cast<std::uint64_t>(style);
    settings.style = entry.name;
    // Only boom bap and lo-fi swing, by 0.12.
    settings.swing = style == boomBap || style == loFi ? 0.12f : 0.0f;
    return settings;
}

void addTemplateTracks(Song& song, std::int32_t style)
{
    for (std::size_t v = 0; v < voices.size(); ++v)
    {
        const auto& voice = voices[v];
        // Track, pattern and clip ids count from 1: voice 0 gets template-track-1,
        // template-pattern-1 and template-clip-1.
        const auto n = v + 1;
        Track track;
        track.id = numbered("template-track-", n);
        track.name = voice.name;
        track.role = voice.role;
        track.midiChannel = voice.midiChannel;
        track.program = voice.program;
        track.gain = voice.gain;
        // Uses row style - 1 because style 1 (trap) is row 0, so style must lie in 1 to 5.
        applyFactoryPresetToTrack(track, presets[static_cast<std::size_t>(style - 1)][v]);
        // The pattern is named after the track, for example "Chords 1", and its clip plays from
        // tick 0 for four bars.
        addTemplatePattern(song, track, numbered("template-pattern-", n), track.name + " 1",
                           numbered("template-clip-", n), fourBars);
        // The track is moved into the song only after addTemplatePattern has appended its clip.
        song.tracks.push_back(std::move(track));
    }
}

void addTemplateMixer(Song& song)
{
    song.routingNodes.push_back(
        templateReturn("template-return-reverb", "Shared Reverb", 0.55f, "reverb", { { "mix", 1.0f } }));
    song.routingNodes.push_back(templateReturn("template-return-delay", "Shared Delay", 0.45f, "delay",
                                               { { "mix", 1.0f }, { "sync", 1.0f }, { "division", 3.0f } }));

    // Both tables are indexed by track position, which equals the voice index because
    // addTemplateTracks ran first.
    constexpr std::array<float, 5> reverbLevels { 0.08f, 0.0f, 0.16f, 0.16f, 0.24f };
    constexpr std::array<float, 5> delayLevels { 0.0f, 0.0f, 0.08f, 0.15f, 0.0f };
    for (std::size_t k = 0; k < song.tracks.size(); ++k)
    {
        // The bass gets no sends, so entry 1 of each table is never read.
        if (k == bassVoice)
            continue;
        // Send ids use the 0-based k, unlike the 1-based track ids, so the drums' reverb send is
        // template-send-reverb-0.
        auto& sends = song.tracks[k].sends;
        sends.push_back(
            templateSend(numbered("template-send-reverb-", k), "template-return-reverb", reverbLevels[k]));
        // Only chords (0.08) and melody (0.15) feed the delay. The other delayLevels entries are
        // never used.
        if (k == chordsVoice || k == melodyVoice)
            sends.push_back(
                templateSend(numbered("template-send-delay-", k), "template-return-delay", delayLevels[k]));
    }
}

void writeTemplateDemo(Song& song, const ProjectTemplate& entry, std::int32_t style)
{
    // Rebuilds the pattern ids that addTemplateTracks created, at voice + 1.
    const auto& patternOf = [](std::size_t voice) { return numbered("template-pattern-", voice + 1); };
    writeTemplatePattern(song, patternOf(drumsVoice), templateDrumNotes(style));

    LoopGeneratorOptions chords;
    chords.kind = LoopPartKind::chords;
    chords.octave = 3;
    chords.seed = song.settings.seed;
    chords.density = 0.45;
    chords.progression = entry.scale != 0 ? 1 : 0;
    chords.voicing = style == boomBap || style == loFi ? 2 : 0;
    // Chords are generated first, with no part to follow. The bass and melody below are given the
    // written chord pattern to follow.
    auto chordNotes = generateLoop(song.settings, chords, nullptr);
    writeTemplatePattern(song, patternOf(chordsVoice), chordNotes);
    // The other parts follow the chords as written, a copy so that the edits below cannot move it.
    const auto chordSource = requirePattern(std::as_const(song), patternOf(chordsVoice));

    LoopGeneratorOptions bass;
    bass.kind = LoopPartKind::bass;
    bass.octave = 2;
    // The offsets of 11 and 23 give bass and melody seeds that differ from the chords' seed and
    // from each other.
    bass.seed = song.settings.seed + 11;
    bass.density = style == house || style == techno ? 0.8 : 0.5;
    bass.rhythm = style == trap ? 2 : 1;
    writeTemplatePattern(song, patternOf(bassVoice), generateLoop(song.settings, bass, &chordSource));

    LoopGeneratorOptions melody;
    melody.kind = LoopPartKind::melody;
    melody.octave = 5;
    melody.seed = song.settings.seed + 23;
    melody.density = style == loFi ? 0.35 : 0.5;
    melody.variation = 0.4;
    writeTemplatePattern(song, patternOf(melodyVoice), generateLoop(song.settings, melody, &chordSource));

    // The texture reuses the chord notes as generated, not the written pattern copy, raised an
    // octave at velocity 55.
    writeTemplatePattern(song, patternOf(textureVoice), octaveUpTexture(std::move(chordNotes), 55));

    // Records the demo content in the song's generation history.
    song.generationHistory.push_back(
        GenerationRecord { "Quillvane factory templates 1", entry.name + " demo beat",
                           "An editable four-bar example using bundled instruments." });
}

void splitTrapDrums(Song& song, bool demo)
{
    // Track 0 is the drum track. It is renamed before splitDrumKitParts works on it, and the new
    // ids take the template-drum-part- prefix.
    auto& drums = song.tracks[drumsVoice];
    drums.name = "Drum Kit";
    DrumKitSplitOptions options;
    options.idPrefix = "template-drum-part-";
    if (!demo)
    {
        // Without a demo the drum pattern has no notes, so pads 36, 38 and 42 are named explicitly
        // and their empty parts are kept.
        options.padNotes = { 36, 38, 42 };
        options.keepEmptyParts = true;
    }
    (void)splitDrumKitParts(song, drums.id, options);
}

// Only an exactly empty title becomes "Untitled project". A title of only whitespace is passed on
// unchanged, unlike in templateSongTitle.
Song blankSong(const std::string& title)
{
    // The ProjectSettings defaults are the blank template's settings.
    return makeDefaultSong(title.empty() ? std::string("Untitled project") : title, ProjectSettings {});
}

} // namespace

void applyFactoryPresetToTrack(Track& track, const std::string& presetId)
{
    // A preset of kind "808" fills the track's sampler. Any other kind sets its instrument plugin
    // state, and both are built from the same preset id.
    const auto rules = songRules();
    const auto preset = rules->factoryPreset(presetId);
    if (preset.kind == "808")
        track.sampler = rules->builtin808Preset(presetId);
    else
        track.instrument = rules->builtinPresetPluginState(presetId);
}

Song songFromTemplate(std::string_view id, bool demo, const std::string& title)
{
    // The Loop Maker has its own builder. The 4 and false are passed through in its options.
    if (id == "loop-maker")
        return makeLoopMakerSong(id, LoopMakerOptions { demo, title, 4, false });
    const auto& entry = findProjectTemplate(id);
    if (entry.id == "blank")
        return blankSong(title);

    const auto style = styleIndexOf(entry);
    // The title falls back to entry.name followed by " project". The song is eight bars long and
    // loops over its first four.
    Song song = emptyTemplateSong(templateSongTitle(title, entry.name + " project"),
                                  templateSettings(entry, style), 8, fourBars);
    addTemplateTracks(song, style);
    addTemplateMixer(song);
    // Runs once every pattern and clip exists and before any notes are written.
    expandPatternPlacements(song);
    if (demo)
        writeTemplateDemo(song, entry, style);
    // Only the trap template splits its drum track, with or without demo notes.
    if (entry.id == "trap")
        splitTrapDrums(song, demo);
    songRules()->validateProjectSerialization(song);
    return song;
}

} // namespace quillvane
