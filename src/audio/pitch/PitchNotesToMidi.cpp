/*
 * Converts edited pitch regions into MIDI notes, and from them into a new MIDI part.
 * pitchNotesToMidi first checks that the analysis still matches the clip. It then maps each
 * enabled region's frame span to arrangement ticks, a pitch and a velocity, and sorts the notes
 * and trims overlaps. createMidiFromPitchNotes makes all its edits on a copy of the song: it adds
 * a part, fills one pattern with those notes shifted to the clip start and places it. It moves the
 * copy into the song only after validation and a final cancel poll.
 */
#include "audio/pitch/PitchNotesToMidi.h"

#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioWarpMap.h"
#include "audio/pitch/PitchNoteChecks.h"
#include "document/edits/ClipEdits.h"
#include "document/edits/PartEdits.h"
#include "document/model/Song.h"
#include "document/patterns/PatternEdits.h"
#include "document/patterns/PatternValidation.h"
#include "document/time/TempoTimeline.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace quillvane
{
namespace
{

void pollPitchCancel(const AudioCleanupCallbacks& callbacks)
{
    // An empty cancel callback never cancels.
    if (callbacks.cancel && callbacks.cancel())
        throw AudioPitchCancelled();
}

} // namespace

std::vector<Note> pitchNotesToMidi(const Song& song, int trackIndex, const std::string& clipId,
                                   const AudioPitchAnalysis& analysis,
                                   const std::vector<AudioPitchNote>& notes)
{
    // This check throws before any conversion, so a stale analysis yields no notes at all.
    checkPitchSourceCurrent(song, trackIndex, clipId, analysis, notes);
    const auto& clip = findPitchClip(song, trackIndex, clipId);
    const auto timeline = song.tempoTimeline();
    // Only enabled regions set the loudest level; it stays 0 when none is enabled, which the 1e-12
    // floor below guards against.
    double maxLevel = 0.0;
    for (const auto& note : notes)
        if (note.enabled)
            maxLevel = std::max(maxLevel, note.level);
    const auto clipEnd = audioClipEndTick(song, clip);
    const auto arrangementEnd = arrangementEndTick(song);
    const double rate = analysis.source.audio->sampleRate;
    const auto spanFrames = analysis.source.frameCount;

    // Maps a frame offset within the analysed span to a fractional arrangement tick. A
    // tempo-following clip reads the warp map at the absolute source frame and measures from the
    // block's offset, or backwards from its end when the clip is reversed. Any other clip plays
    // span frame x at spanFrames - x when reversed, and is timed from the clip's start in seconds
    // through the tempo map.
    const auto tickOf = [&](std::uint64_t x)
    {
        if (clip.tempoFollow.has_value())
        {
            const auto& block = *clip.tempoFollow;
            const double w = warpTickAtFrame(block, static_cast<double>(analysis.source.startFrame + x));
            const double offset = clip.reversed
                                      ? static_cast<double>(block.offsetTicks + block.lengthTicks) - w
                                      : w - static_cast<double>(block.offsetTicks);
            return static_cast<double>(clip.start) + offset;
        }
        const auto played = clip.reversed ? spanFrames - x : x;
        return timeline->tickAtSeconds(audioClipStartSeconds(song, clip) +
                                       static_cast<double>(played) / rate);
    };

    std::vector<Note> midi;
    for (const auto& note : notes)
    {
        if (!note.enabled)
            continue;
        const double first = tickOf(note.startFrame);
        const double last = tickOf(note.startFrame + note.frameCount);
        // For a reversed clip the start frame maps to the later tick, so min and max put the pair
        // back in order.
        const auto a = std::llround(std::min(first, last));
        const auto b = std::llround(std::max(first, last));
        // Clipping to the clip can empty a region, as can rounding both ends to the same tick; the
        // require below refuses either.
        const auto start = std::max<std::int64_t>(a, clip.start);
        const auto end = std::min<std::int64_t>(b, clipEnd);
        require(start >= 0 && start < end && arrangementEnd >= end,
                "A detected note falls outside the arrangement or is shorter than one tick.");
        // The pitch is the nearest semitone of the corrected pitch: 59.6 plus a correction of 0.3
        // gives 59.9, which becomes note 60.
        const auto pitch = std::lround(note.detectedPitch + pitchCorrection(note));
        require(pitch >= 0 && pitch <= 127,
                "The edited pitch cannot be represented by MIDI note 0\u2013127.");
        // The velocity is 35 + 75 × sqrt(level / loudest). The loudest region gets 110; a region
        // at a quarter of that level gets 72.5, which lround makes 73.
        const auto velocity = std::lround(std::sqrt(note.level / std::max(1e-12, maxLevel)) * 75.0 + 35.0);
        Note out;
        out.start = start;
        out.length = end - start;
        out.pitch = static_cast<std::int32_t>(pitch);
        out.velocity = static_cast<std::int32_t>(std::clamp<long>(velocity, 1, 127));
        midi.push_back(out);
    }
    // Equal starts keep their region order. After sorting, comparing neighbours is enough: a
    // trimmed note ends no later than the next start.
    std::stable_sort(midi.begin(), midi.end(),
                     [](const Note& x, const Note& y) { return x.start < y.start; });
    for (std::size_t j = 1; j < midi.size(); ++j)
    {
        auto& previous = midi[j - 1];
        if (midi[j].start < previous.start + previous.length)
        {
            // Trimming a note to a start equal to its own would leave zero length, so that case is
            // refused instead.
            require(previous.start < midi[j].start, "Detected notes resolve to the same musical tick.");
            previous.length = midi[j].start - previous.start;
        }
    }
    return midi;
}

ClipRef createMidiFromPitchNotes(Song& song, int trackIndex, const std::string& clipId,
                                 const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& notes,
                                 const AudioCleanupCallbacks& callbacks)
{
    pollPitchCancel(callbacks);
    auto midi = pitchNotesToMidi(song, trackIndex, clipId, analysis, notes);
    require(!midi.empty(), "Enable at least one confirmed note before creating MIDI.");
    const auto& clip = findPitchClip(song, trackIndex, clipId);
    const auto origin = clip.start;
    const auto length = audioClipEndTick(song, clip) - origin;
    const auto name = clip.name.empty() ? std::string("Recorded melody") : clip.name + " MIDI";

    // Every edit goes to the copy, so any throw before the final move leaves the song as it was.
    Song copy = song;
    // Pattern ids recorded before addPart let the erase below remove only empty patterns that
    // addPart created.
    std::set<std::string> existing;
    for (const auto& pattern : copy.patterns)
        existing.insert(pattern.id);
    addPart(copy, 5, name);
    // addPart appends, so the new part is the last track.
    const auto partIndex = static_cast<std::int32_t>(copy.tracks.size() - 1);
    auto& part = copy.tracks.back();
    part.notes.clear();
    part.controllers.clear();
    part.phrases.clear();
    part.midiClips.clear();
    part.gain = 0.6f;
    std::erase_if(
        copy.patterns, [&](const MidiPattern& pattern)
        { return !existing.contains(pattern.id) && pattern.notes.empty() && pattern.controllers.empty(); });

    // The pattern spans the clip from its start tick to its end tick.
    const auto patternId = addPattern(copy, name, length);
    // Pattern notes are relative to the pattern, which is placed at the clip's start.
    for (auto& note : midi)
        note.start -= origin;
    replacePatternContent(copy, patternId, 0, std::move(midi), {}, -1);
    const auto placement = placePattern(copy, partIndex, patternId, origin, length, false);
    // The new track is excluded from this search; if any other track is soloed, the new part is
    // soloed too.
    const bool anotherSoloed = std::any_of(copy.tracks.begin(), copy.tracks.end() - 1,
                                           [](const Track& track) { return track.solo; });
    if (anotherSoloed)
        copy.tracks.back().solo = true;

    pollPitchCancel(callbacks);
    validatePatterns(copy);
    if (callbacks.progress)
        callbacks.progress(1.0);
    // A cancel after progress reports 1.0 still discards the copy.
    pollPitchCancel(callbacks);
    song = std::move(copy);
    return placement;
}

} // namespace quillvane
