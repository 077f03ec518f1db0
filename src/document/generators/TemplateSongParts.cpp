/*
 * Builds the small pieces that the template songs put together: a trimmed title with a fallback,
 * an empty song at a fixed tempo, a pattern with one clip that plays it, a return node holding one
 * stock effect, a send, and the notes for a pattern. Each function either returns a new value or
 * appends to the song and track it is given, and none keeps state of its own. writeTemplatePattern
 * fills a pattern that addTemplatePattern has already put in the song, passing expected revision
 * 0, so it fits only a pattern that no edit has touched.
 */
#include "document/generators/TemplateSongParts.h"

#include "document/edits/ClipEdits.h"
#include "document/edits/WhitespaceTrim.h"
#include "document/model/SongRules.h"

#include <algorithm>
#include <utility>

namespace quillvane
{

std::string templateSongTitle(std::string_view title, std::string_view fallback)
{
    auto trimmed = trimWhitespace(title);
    // A title of only whitespace trims to empty and takes the fallback. The fallback itself is
    // used as given, without trimming.
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

Song emptyTemplateSong(std::string title, const ProjectSettings& settings, std::int32_t bars,
                       std::int64_t loopTicks)
{
    Song song;
    song.tempoMode = TempoMode::fixed;
    song.title = std::move(title);
    song.settings = settings;
    song.arrangementBars = bars;

    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = settings.tempo;
    tempo.curve = TempoCurve::step;
    tempo.rampStartTick = 0;
    tempo.rampEndTick = 0;
    tempo.rampStartBpm = 0.0;
    tempo.rampEndBpm = 0.0;
    tempo.hasRamp = false;
    // This single step point at tick 0 is the whole tempo map, so the song plays at settings.tempo
    // throughout. The ramp fields are zero because hasRamp is false.
    song.tempos = { tempo };
    song.loopRange = TimelineLoopRange { 0, loopTicks };
    return song;
}

void addTemplatePattern(Song& song, Track& track, std::string patternId, std::string patternName,
                        std::string clipId, std::int64_t length)
{
    MidiPattern pattern;
    pattern.id = std::move(patternId);
    pattern.name = std::move(patternName);
    pattern.length = length;

    MidiClip clip;
    clip.id = std::move(clipId);
    // The clip finds its pattern by id, so the id is copied here, before the pattern is moved into
    // the song below.
    clip.patternId = pattern.id;
    clip.start = 0;
    clip.length = length;
    clip.sourceOffset = 0;
    clip.loop = false;
    clip.transpose = 0;
    track.midiClips.push_back(std::move(clip));
    song.patterns.push_back(std::move(pattern));
}

RoutingNode templateReturn(std::string id, std::string name, float gain, const std::string& effectKind,
                           const std::map<std::string, float>& initialValues)
{
    RoutingNode node;
    node.id = std::move(id);
    node.name = std::move(name);
    node.type = 1;
    node.gain = gain;
    node.pan = 0.0f;
    // The effect's state comes from the installed song rules, built from effectKind and the given
    // initial values.
    node.effects.push_back(songRules()->stockEffectPluginState(effectKind, initialValues));
    return node;
}

Send templateSend(std::string id, std::string targetId, float level)
{
    Send send;
    send.id = std::move(id);
    send.targetId = std::move(targetId);
    send.level = level;
    send.preFader = false;
    send.enabled = true;
    send.sidechain = false;
    return send;
}

void writeTemplatePattern(Song& song, const std::string& patternId, std::vector<Note> notes)
{
    // Starts at tick 0 and passes expected revision 0 with empty controller data. The pattern must
    // already exist and still be at that revision.
    replacePatternContent(song, patternId, 0, std::move(notes), {}, -1);
}

std::vector<Note> octaveUpTexture(std::vector<Note> chordNotes, std::int32_t velocity)
{
    for (auto& note : chordNotes)
    {
        // Clamped at 127, so a chord note at pitch 120 becomes 127, not 132. Every note gets the
        // given velocity, whatever the chord part used.
        note.pitch = std::min(note.pitch + 12, 127);
        note.velocity = velocity;
    }
    return chordNotes;
}

} // namespace quillvane
