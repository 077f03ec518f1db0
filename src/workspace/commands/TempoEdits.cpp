/*
 * Applies the tempo and meter edits to a Song, changing either the tempo map or the single fixed
 * tempo according to song.tempoMode. Where a tempo is checked here, the check comes before the
 * song changes, so a refusal leaves it as it was. Each function ends in refreshStaleTempoClips, so
 * the tempo-following audio clips are rendered once, after the final change, not between steps.
 */
#include "workspace/commands/TempoEdits.h"

#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowRender.h"
#include "document/model/Song.h"
#include "document/time/MusicalTime.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

bool isValidBpm(double bpm) noexcept
{
    // NaN and infinities fail the isfinite test first; both limits are inclusive.
    return std::isfinite(bpm) && bpm >= minTempoBpm && bpm <= maxTempoBpm;
}

void refreshStaleTempoClips(Song& song)
{
    // Renders only when the check reports stale clips, so an edit that leaves clip timing as it
    // was renders nothing.
    if (tempoAudioClipsNeedRefresh(song))
        refreshTempoAudioClips(song, {});
}

} // namespace

void applyTempoTool(Song& song, TempoTool tool, std::int64_t playheadTick, double playheadBpm)
{
    switch (tool)
    {
        case TempoTool::doubleTempo:
        case TempoTool::halfTempo:
        {
            const double factor = tool == TempoTool::doubleTempo ? 2.0 : 0.5;
            if (song.tempoMode == TempoMode::tempoMap)
            {
                song.scaleTempo(factor);
            }
            else
            {
                // The product is checked before the assignment: 600 BPM doubled is 1200 and throws
                // with the tempo unchanged, while 120 halved is 60 and is kept.
                if (!isValidBpm(song.settings.tempo * factor))
                    throw std::invalid_argument("Tempo must be between 4 and 1000 BPM.");
                song.settings.tempo *= factor;
            }
            break;
        }
        case TempoTool::constantInLoop:
        {
            // Without a custom loop, the whole arrangement from tick 0 to its end is held at the
            // playhead's tempo, and the song is then in Tempo Map mode whatever its mode was.
            const auto range = song.loopRange.value_or(TimelineLoopRange { 0, arrangementEndTick(song) });
            song.setConstantTempo(range.start, range.end, playheadBpm);
            song.tempoMode = TempoMode::tempoMap;
            break;
        }
        case TempoTool::removePointAtPlayhead:
            // Removes every point at exactly the playhead's tick; if none is there, nothing
            // changes.
            std::erase_if(song.tempos,
                          [playheadTick](const TempoPoint& point) { return point.tick == playheadTick; });
            break;
        case TempoTool::resetMapToPlayhead:
        {
            TempoPoint point;
            point.tick = 0;
            point.bpm = playheadBpm;
            point.curve = TempoCurve::step;
            song.tempos = { point };
            break;
        }
    }
    refreshStaleTempoClips(song);
}

void applyTempoAt(Song& song, std::int64_t tick, double bpm, TempoCurve curve)
{
    if (!isValidBpm(bpm))
        throw std::invalid_argument("Tempo must be 4 to 1000 BPM.");
    if (song.tempoMode == TempoMode::tempoMap)
        song.setTempoPoint(tick, bpm, curve);
    else
        song.settings.tempo = bpm;
    refreshStaleTempoClips(song);
}

void applyTempoMode(Song& song, bool tempoMap, double playheadBpm)
{
    if (tempoMap)
        song.tempoMode = TempoMode::tempoMap;
    else
    {
        if (!isValidBpm(playheadBpm))
            throw std::invalid_argument("Tempo must be 4 to 1000 BPM.");
        // The tempo is stored before the mode switches, and only once it has passed the check.
        song.settings.tempo = playheadBpm;
        song.tempoMode = TempoMode::fixed;
    }
    refreshStaleTempoClips(song);
}

void applyMeterAt(Song& song, std::int64_t tick, int numerator, int denominator)
{
    MeterPoint point;
    point.tick = tick;
    point.numerator = numerator;
    point.denominator = denominator;
    song.setMeterPoint(point, true);
    refreshStaleTempoClips(song);
}

} // namespace quillvane::desktop
