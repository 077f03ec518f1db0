/*
 * Pure rules for the marker and loop commands: each reads a Song and returns a marker, a tick
 * range or text, without changing the song. Ranges are start and end ticks with the start before
 * the end, limited by arrangementEndTick. Clip ranges come from a MIDI clip's start plus its
 * length, or from audioClipEndTick for audio clips; typed ranges come from parseBarBeatTick.
 */
#include "workspace/commands/MarkerLoopRules.h"

#include "audio/clips/AudioClipTime.h"
#include "document/model/Song.h"
#include "document/time/BarBeatTickText.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <stdexcept>

namespace quillvane::desktop
{

std::optional<Marker> newMarkerAt(const Song& song, std::int64_t tick)
{
    // A tick equal to the arrangement's end is rejected as well as any tick beyond it.
    if (tick >= arrangementEndTick(song))
        return std::nullopt;
    Marker marker;
    marker.id = juce::Uuid().toString().toLowerCase().toStdString();
    // The number comes from the current marker count, so with three markers the new one is "Marker
    // 4"; after a deletion, names can repeat.
    marker.name = "Marker " + std::to_string(song.markers.size() + 1);
    marker.tick = tick;
    marker.color = newMarkerColour;
    return marker;
}

TimelineLoopRange effectiveLoopRange(const Song& song)
{
    return song.loopRange.value_or(TimelineLoopRange { 0, arrangementEndTick(song) });
}

std::optional<TimelineLoopRange> clipLoopRange(const Song& song, const Track& track, std::string_view clipId)
{
    std::optional<TimelineLoopRange> found;
    for (const auto& clip : track.midiClips)
        if (clip.id == clipId)
            found = TimelineLoopRange { clip.start, clip.start + clip.length };
    for (const auto& clip : track.audioClips)
        if (clip.id == clipId)
            found = TimelineLoopRange { clip.start, audioClipEndTick(song, clip) };
    // A match with start at or after end, such as a zero-length clip, gives no range.
    if (!found.has_value() || found->start >= found->end)
        return std::nullopt;
    return found;
}

std::optional<TimelineLoopRange>
selectedClipsLoopRange(const Song& song, const std::vector<std::pair<std::string, std::string>>& selection)
{
    // Each clip is checked by a linear search over the selection, matching track id and clip id
    // together.
    const auto selected = [&](const std::string& trackId, const std::string& clipId)
    { return std::find(selection.begin(), selection.end(), std::pair(trackId, clipId)) != selection.end(); };
    std::optional<TimelineLoopRange> combined;
    const auto widen = [&](std::int64_t start, std::int64_t end)
    {
        if (start >= end)
            return;
        // The first usable range starts the union, and the min and max that follow leave it
        // unchanged; later ranges widen it, so 0–960 and 1920–2880 give 0–2880, gap included.
        if (!combined.has_value())
            combined = TimelineLoopRange { start, end };
        combined->start = std::min(combined->start, start);
        combined->end = std::max(combined->end, end);
    };
    for (const auto& track : song.tracks)
    {
        for (const auto& clip : track.midiClips)
            if (selected(track.id, clip.id))
                widen(clip.start, clip.start + clip.length);
        for (const auto& clip : track.audioClips)
            if (selected(track.id, clip.id))
                widen(clip.start, audioClipEndTick(song, clip));
    }
    return combined;
}

TimelineLoopRange loopRangeFromTexts(const Song& song, std::string_view startText, std::string_view endText)
{
    const std::int64_t start = parseBarBeatTick(song, startText);
    const std::int64_t end = parseBarBeatTick(song, endText);
    // An end exactly at the arrangement's end is accepted; a negative start, an end not after the
    // start, or an end past the arrangement throws.
    if (start < 0 || start >= end || end > arrangementEndTick(song))
        throw std::invalid_argument("The loop end must follow its start and stay inside the arrangement.");
    return { start, end };
}

std::string loopTooltipText(const Song& song, bool loopEnabled)
{
    const auto range = effectiveLoopRange(song);
    const auto map = song.meterMap();
    // Both boundaries are formatted through the song's meter map.
    return std::string(loopEnabled ? "Loop on. " : "Loop off. ") + map->positionText(range.start) + " to " +
           map->positionText(range.end) + ". Ctrl+Shift+L edits exact boundaries. L toggles looping.";
}

} // namespace quillvane::desktop
