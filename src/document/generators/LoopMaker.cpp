/*
 * Builds the Loop Maker workspace song, and passes any template without the Loop Maker flag on to
 * songFromTemplate. The settings come from the template row, then an empty song of four or eight
 * bars gets five melodic tracks (plus drums on request), each with one pattern and clip, and then
 * two shared returns with per-track sends. With the demo option, the patterns are filled by
 * generateLoop: chords first, then melody, countermelody and bass, all reading a copy of the
 * written chord pattern, and a texture derived from the chord notes. Track, pattern, clip, send,
 * slot and note ids are all built from fixed text and the track index. Serialization is validated
 * last.
 */
#include "document/generators/LoopMaker.h"

#include "document/generators/LoopGenerator.h"
#include "document/generators/MusicalScales.h"
#include "document/generators/ProjectTemplates.h"
#include "document/generators/TemplateSongParts.h"

#include "document/model/SongRules.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/PatternLookups.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane
{
namespace
{

// One row of the track table; its fields are copied onto the Track, and preset is handed to
// applyFactoryPresetToTrack.
struct LoopMakerVoice
{
    const char* name;
    std::int32_t role;
    std::int32_t midiChannel;
    float gain;
    float pan;
    const char* preset;
};

// The five melodic tracks, then the optional drum track.
constexpr std::array<LoopMakerVoice, 6> voices { {
    { "Keys / Chords", 4, 0, 0.34f, 0.0f, "fmkeys-2" },
    { "Melody", 5, 1, 0.28f, -0.1f, "polysynth-4" },
    { "Countermelody", 7, 2, 0.2f, 0.14f, "fmkeys-7" },
    { "Bass", 3, 3, 0.48f, 0.0f, "808-6" },
    { "Texture", 6, 4, 0.15f, 0.0f, "polysynth-9" },
    { "Drums", 0, 9, 0.5f, 0.0f, "drumsynth-2" },
} };

// These indexes must match the row order of voices, because tracks are pushed in that order and
// setLoopPatternContent finds a track's pattern by index + 1; reordering voices would write parts
// into the wrong patterns.
constexpr std::size_t keysTrack = 0;
constexpr std::size_t melodyTrack = 1;
constexpr std::size_t counterTrack = 2;
constexpr std::size_t bassTrack = 3;
constexpr std::size_t textureTrack = 4;
constexpr std::size_t drumsTrack = 5;
// Used as the song seed and as the demo chord seed; melody, countermelody and bass use it plus
// 101, 202 and 303, so changing it changes every demo loop.
constexpr std::uint64_t loopMakerSeed = 20'260'914;
// Passed to templateDrumNotes, which for this style gives two snares per bar and swung eighth-note
// hats.
constexpr std::int32_t boomBapStyle = 2;

std::string numbered(const char* prefix, std::size_t n)
{
    return prefix + std::to_string(n);
}

// Adds six tracks with drums and five without, numbered from 1, so track i gets
// "loop-maker-track-(i+1)" and a pattern and clip with the same number, each `length` ticks long.
void addLoopMakerTracks(Song& song, bool drums, std::int64_t length)
{
    const auto count = drums ? voices.size() : voices.size() - 1;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& voice = voices[i];
        const auto n = i + 1;
        Track track;
        track.id = numbered("loop-maker-track-", n);
        track.name = voice.name;
        track.role = voice.role;
        track.midiChannel = voice.midiChannel;
        track.gain = voice.gain;
        track.pan = voice.pan;
        applyFactoryPresetToTrack(track, voice.preset);
        // Fixed slot ids keep two builds of the workspace equal.
        if (track.instrument.has_value())
            track.instrument->id = track.id + "-instrument";
        addTemplatePattern(song, track, numbered("loop-maker-pattern-", n), track.name + " loop",
                           numbered("loop-maker-clip-", n), length);
        song.tracks.push_back(std::move(track));
    }
}

// front() requires templateReturn to give the node at least one effect; renaming it makes the
// effect slot id fixed text.
RoutingNode loopMakerReturn(std::string id, std::string name, float gain, const std::string& effectKind,
                            const std::map<std::string, float>& initialValues)
{
    auto node = templateReturn(std::move(id), std::move(name), gain, effectKind, initialValues);
    node.effects.front().id = node.id + "-effect";
    return node;
}

// Must run after addLoopMakerTracks, because it walks song.tracks. The bass gets no send; texture
// sends 0.19 and drums 0.05 to the room, and the others send 0.12. Melody and countermelody also
// send 0.1 to the echo. Send ids use the zero-based index, so the countermelody (index 2) gets
// "loop-maker-room-send-2" and "loop-maker-echo-send-2".
void addLoopMakerMixer(Song& song)
{
    song.routingNodes.push_back(
        loopMakerReturn("loop-maker-return-room", "Shared Room", 0.42f, "reverb", { { "mix", 1.0f } }));
    song.routingNodes.push_back(loopMakerReturn("loop-maker-return-echo", "Shared Echo", 0.32f, "delay",
                                                { { "mix", 1.0f }, { "sync", 1.0f }, { "division", 3.0f } }));
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
    {
        if (i == bassTrack)
            continue;
        const float roomLevel = i == textureTrack ? 0.19f : i == drumsTrack ? 0.05f : 0.12f;
        auto& sends = song.tracks[i].sends;
        sends.push_back(
            templateSend(numbered("loop-maker-room-send-", i), "loop-maker-return-room", roomLevel));
        if (i == melodyTrack || i == counterTrack)
            sends.push_back(
                templateSend(numbered("loop-maker-echo-send-", i), "loop-maker-return-echo", 0.1f));
    }
}

// Fields not set here keep the LoopGeneratorOptions defaults: variation 0.45, rhythm 0,
// progression 0, voicing 0, inversion 0, no drum style, no swing.
LoopGeneratorOptions loopRequest(LoopPartKind kind, std::int32_t bars, std::int32_t octave,
                                 std::uint64_t seed, double density)
{
    LoopGeneratorOptions request;
    request.kind = kind;
    request.bars = bars;
    request.octave = octave;
    request.seed = seed;
    request.density = density;
    return request;
}

// Bars is already 4 or 8 here. The chords must be written before the other parts, because they
// read the stored keys pattern.
void writeLoopMakerDemo(Song& song, const LoopMakerOptions& options)
{
    const auto bars = options.bars;
    const auto& settings = song.settings;

    auto chords = loopRequest(LoopPartKind::chords, bars, 3, loopMakerSeed, 0.38);
    chords.progression = 1;
    chords.voicing = 2;
    const auto chordNotes = generateLoop(settings, chords, nullptr);
    setLoopPatternContent(song, keysTrack, chordNotes);
    // The other parts follow the chords as written; a copy, so later edits cannot move it.
    const auto chordSource = requirePattern(std::as_const(song), song.patterns[keysTrack].id);

    auto melody = loopRequest(LoopPartKind::melody, bars, 4, loopMakerSeed + 101, 0.42);
    melody.variation = 0.3;
    melody.rhythm = 1;
    setLoopPatternContent(song, melodyTrack, generateLoop(settings, melody, &chordSource));

    auto counter = loopRequest(LoopPartKind::melody, bars, 5, loopMakerSeed + 202, 0.22);
    counter.variation = 0.65;
    counter.rhythm = 2;
    setLoopPatternContent(song, counterTrack, generateLoop(settings, counter, &chordSource));

    auto bass = loopRequest(LoopPartKind::bass, bars, 2, loopMakerSeed + 303, 0.4);
    bass.variation = 0.3;
    bass.rhythm = 1;
    setLoopPatternContent(song, bassTrack, generateLoop(settings, bass, &chordSource));

    // The texture is derived from the same chord notes rather than generated, so it uses no random
    // draws.
    setLoopPatternContent(song, textureTrack, octaveUpTexture(chordNotes, 46));

    if (options.drums)
    {
        auto drums = templateDrumNotes(boomBapStyle);
        // templateDrumNotes gives four bars, so an eight-bar loop copies each hit four bars later.
        // firstHalf is taken first so the loop stops before the appended copies, and each hit is
        // copied by value before push_back, which may reallocate.
        if (bars == 8)
        {
            const auto firstHalf = drums.size();
            for (std::size_t k = 0; k < firstHalf; ++k)
            {
                auto repeat = drums[k];
                repeat.start += templateBarTicks * 4;
                drums.push_back(std::move(repeat));
            }
        }
        setLoopPatternContent(song, drumsTrack, std::move(drums));
    }

    // A history record is added only for the demo, after every part has been written.
    song.generationHistory.push_back(
        GenerationRecord { "Quillvane factory templates 1", "Loop Maker demo",
                           "An editable " + std::to_string(bars) + "-bar melodic loop with " +
                               (options.drums ? "optional drums." : "no drum track.") });
}

} // namespace

// The pattern id is found by trackIndex + 1, as in addLoopMakerTracks. Any note ids are
// overwritten in list order, so trackIndex 0 gives "loop-maker-pattern-1-note-1", "-note-2", and
// so on.
void setLoopPatternContent(Song& song, std::size_t trackIndex, std::vector<Note> notes)
{
    const auto patternId = numbered("loop-maker-pattern-", trackIndex + 1);
    std::size_t n = 0;
    for (auto& note : notes)
        note.id = patternId + "-note-" + std::to_string(++n);
    writeTemplatePattern(song, patternId, std::move(notes));
}

// The template lookup comes first (an unknown id throws), and the hand-off to other templates
// happens before the bar check, so they ignore options.bars.
Song makeLoopMakerSong(std::string_view templateId, const LoopMakerOptions& options)
{
    const auto& entry = findProjectTemplate(templateId);
    if (!entry.loopMaker)
        return songFromTemplate(templateId, options.demo, options.title);
    if (options.bars != 4 && options.bars != 8)
        throw std::invalid_argument("Choose a four- or eight-bar Loop Maker workspace.");

    ProjectSettings settings;
    settings.tempo = entry.tempo;
    settings.key = entry.key;
    // setScale also sets the minor flag from the scale.
    setScale(settings, entry.scale);
    settings.seed = loopMakerSeed;
    settings.style = "Loop Maker";

    const auto length = templateBarTicks * options.bars;
    Song song =
        emptyTemplateSong(templateSongTitle(options.title, "Untitled loop"), settings, options.bars, length);
    addLoopMakerTracks(song, options.drums, length);
    addLoopMakerMixer(song);
    // Placements are expanded before the demo writes any notes; validation runs last, so a refused
    // song is never returned.
    expandPatternPlacements(song);
    if (options.demo)
        writeLoopMakerDemo(song, options);
    songRules()->validateProjectSerialization(song);
    return song;
}

} // namespace quillvane
