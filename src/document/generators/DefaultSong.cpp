/*
 * Builds the starting song for a new project: the trimmed title, the given settings, one fixed
 * tempo point, and one drum track whose only clip plays an empty pattern across the loop range,
 * with pattern placements expanded at the end.
 */
#include "document/generators/DefaultSong.h"

#include "document/edits/WhitespaceTrim.h"
#include "document/model/SongRules.h"
#include "document/patterns/PatternExpansion.h"

#include <string_view>

namespace quillvane
{
namespace
{

// Four bars of 3840 ticks each; the pattern, its clip and the loop range all span exactly this.
constexpr std::int64_t fourBars = 15'360;

std::string trimmedTitle(std::string_view title)
{
    auto trimmed = trimWhitespace(title);
    // An empty or all-whitespace title falls back to the placeholder name.
    return trimmed.empty() ? std::string("Untitled project") : trimmed;
}

} // namespace

Song makeDefaultSong(const std::string& title, const ProjectSettings& settings)
{
    Song song;
    song.tempoMode = TempoMode::fixed;
    song.title = trimmedTitle(title);
    song.settings = settings;
    song.arrangementBars = 8;

    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = settings.tempo;
    tempo.curve = TempoCurve::step;
    tempo.hasRamp = false;
    // Unread while hasRamp is false; kept equal to the tempo so a saved song reads plainly.
    tempo.rampStartBpm = settings.tempo;
    tempo.rampEndBpm = settings.tempo;
    song.tempos = { tempo };

    Track drums;
    drums.id = "drum-kit";
    drums.name = "Drum kit";
    drums.role = 0;
    drums.midiChannel = 9; // the tenth channel, the drum channel
    drums.program = 0;
    drums.gain = 0.8f;
    drums.sampler = songRules()->starterDrumKit();

    MidiPattern pattern;
    pattern.id = "pattern-1";
    pattern.name = "Drums 1";
    pattern.length = fourBars;
    pattern.revision = 0;

    MidiClip clip;
    clip.id = "clip-1";
    clip.patternId = pattern.id;
    clip.start = 0;
    clip.length = fourBars;
    drums.midiClips.push_back(clip);

    song.tracks.push_back(std::move(drums));
    song.patterns.push_back(std::move(pattern));
    song.loopRange = TimelineLoopRange { 0, fourBars };
    // Runs last, once the track's clip and the pattern it names are both in the song.
    expandPatternPlacements(song);
    return song;
}

} // namespace quillvane
