#include "document/patterns/PatternExpansion.h"

#include "document/model/Song.h"
#include "document/patterns/PatternLookups.h"
#include "document/patterns/PatternValidation.h"
#include "document/patterns/RenderedPerformances.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quillvane
{
namespace
{

// Controllers whose "pressed" state a window edge must release: sustain, sostenuto, hold 2.
constexpr std::array<std::int32_t, 3> pedalControllers { 64, 66, 69 };

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) noexcept
{
    const auto quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

std::uint64_t performanceSize(const Track& track) noexcept
{
    return track.notes.size() + track.controllers.size() + track.phrases.size();
}

void requireWithinItemLimit(const Track& track)
{
    if (performanceSize(track) > maxPatternItems)
        throw std::runtime_error("Pattern expansion exceeds the one-million performance-item limit.");
}

// One pass of a pattern through a clip: pattern ticks [a, b) sound, pattern tick 0 lands at
// `origin`.
void renderPass(const MidiPattern& pattern, const MidiClip& clip, std::int64_t a, std::int64_t b,
                std::int64_t origin, Track& track)
{
    for (const auto& source : pattern.notes)
    {
        const auto from = std::max(source.start, a);
        const auto to = std::min(source.start + source.length, b);
        if (from >= to)
            continue;
        auto& note = track.notes.emplace_back(source);
        note.start = origin + from;
        note.length = to - from;
        note.pitch = source.pitch + clip.transpose;
        note.regionId = clip.id;
    }

    std::array<std::optional<std::int32_t>, pedalControllers.size()> pedals;
    for (const auto& source : pattern.controllers)
    {
        if (source.tick > b)
            break;
        auto& event = track.controllers.emplace_back(source);
        // Events before the window all land on its start, in order, so the controller state
        // there is what the pattern had reached.
        event.tick = origin + std::max(a, source.tick);
        event.regionId = clip.id;
        for (std::size_t index = 0; index < pedalControllers.size(); ++index)
            if (source.controller == pedalControllers[index])
                pedals[index] = source.value;
    }

    if (b < pattern.length || clip.loop)
    {
        for (std::size_t index = 0; index < pedalControllers.size(); ++index)
        {
            if (!pedals[index].has_value() || *pedals[index] < 64)
                continue;
            ControllerEvent release;
            release.tick = origin + b;
            release.controller = pedalControllers[index];
            release.value = 0;
            release.regionId = clip.id;
            track.controllers.push_back(std::move(release));
        }
    }
    requireWithinItemLimit(track);
}

// The passes of the pattern a clip plays, in unrolled pattern time: all of them for a looping
// clip, else only pass 0.
struct Passes
{
    std::int64_t first = 0;
    std::int64_t last = 0;

    [[nodiscard]] std::uint64_t count() const noexcept
    {
        return static_cast<std::uint64_t>(last - first + 1);
    }
};

Passes passesOf(const MidiClip& clip, std::int64_t patternLength) noexcept
{
    if (!clip.loop)
        return {};
    return { floorDivide(clip.sourceOffset, patternLength),
             floorDivide(clip.sourceOffset + clip.length - 1, patternLength) };
}

bool rendersNothing(const MidiClip& clip, const MidiPattern& pattern) noexcept
{
    return clip.muted || (pattern.notes.empty() && pattern.controllers.empty());
}

void renderClip(const Song& song, const MidiClip& clip, Track& track)
{
    const auto& pattern = requirePattern(song, clip.patternId);
    const auto length = pattern.length;
    track.phrases.push_back(Phrase { clip.start, clip.length, pattern.name, clip.id });
    if (rendersNothing(clip, pattern))
        return;

    const auto passes = passesOf(clip, length);
    const auto sourceItems = pattern.notes.size() + pattern.controllers.size() + 1;
    if (passes.count() > maxPatternItems / sourceItems)
        throw std::runtime_error("Pattern looping exceeds the one-million expansion-work limit.");

    const auto offset = clip.sourceOffset;
    for (auto pass = passes.first; pass <= passes.last; ++pass)
    {
        const auto shift = pass * length;
        const auto a = std::max<std::int64_t>(offset - shift, 0);
        const auto b = std::min(offset + clip.length - shift, length);
        if (b <= a)
            continue;
        renderPass(pattern, clip, a, b, clip.start - offset + shift, track);
    }
}

// At most how many notes the clips render (each pass at most every note once), capped just past
// the limit; the rendering itself refuses what goes beyond it.
std::size_t renderedNotesBound(const Song& song, const std::vector<MidiClip>& clips)
{
    std::uint64_t bound = 0;
    for (const auto& clip : clips)
    {
        const auto* pattern = song.findPattern(clip.patternId);
        if (pattern == nullptr || rendersNothing(clip, *pattern))
            continue;
        const auto passes = passesOf(clip, pattern->length).count();
        if (passes > maxPatternItems)
            return maxPatternItems + 1;
        bound += passes * pattern->notes.size();
        if (bound > maxPatternItems)
            return maxPatternItems + 1;
    }
    return static_cast<std::size_t>(bound);
}

// Renders the clips into `track`'s performance, which must start empty.
void renderPerformance(const Song& song, const std::vector<MidiClip>& placements, Track& track)
{
    track.notes.reserve(renderedNotesBound(song, placements));
    std::vector<const MidiClip*> clips;
    clips.reserve(placements.size());
    for (const auto& clip : placements)
        clips.push_back(&clip);
    std::stable_sort(clips.begin(), clips.end(),
                     [](const MidiClip* a, const MidiClip* b) { return a->start < b->start; });
    for (const auto* clip : clips)
        renderClip(song, *clip, track);

    // Usually already in order (one clip over a normalised pattern): the check costs one pass.
    const auto noteOrder = [](const Note& a, const Note& b)
    { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; };
    if (!std::is_sorted(track.notes.begin(), track.notes.end(), noteOrder))
        std::stable_sort(track.notes.begin(), track.notes.end(), noteOrder);
    const auto eventOrder = [](const ControllerEvent& a, const ControllerEvent& b)
    { return a.tick < b.tick; };
    if (!std::is_sorted(track.controllers.begin(), track.controllers.end(), eventOrder))
        std::stable_sort(track.controllers.begin(), track.controllers.end(), eventOrder);
}

// A rendering equal to what the track already holds keeps the held list, so the song keeps
// sharing it with the copies it was made from (history steps, the song before the edit).
template <typename Item>
void keepIfEqual(SharedVector<Item>& held, SharedVector<Item>& rendered)
{
    if (held != rendered)
        held = std::move(rendered);
}

} // namespace

void expandTrackPlacements(const Song& song, Track& track)
{
    track.notes.clear();
    track.controllers.clear();
    track.phrases.clear();
    renderPerformance(song, track.midiClips, track);
}

void expandPatternPlacements(Song& song)
{
    validatePatterns(song);

    // Render into fresh tracks that hold only the performance, and move them in once every
    // track succeeded: the song stays as it was on a refusal without being copied whole. A
    // track whose clips and patterns are the lists of a remembered rendering takes that one.
    std::vector<Track> rendered(song.tracks.size());
    std::uint64_t total = 0;
    for (std::size_t index = 0; index < song.tracks.size(); ++index)
    {
        const auto& track = song.tracks[index];
        if (track.midiClips.empty())
        {
            total += performanceSize(track);
        }
        else
        {
            auto& performance = rendered[index];
            if (auto remembered = findRenderedPerformance(song, track))
            {
                performance.notes = std::move(remembered->notes);
                performance.controllers = std::move(remembered->controllers);
                performance.phrases = std::move(remembered->phrases);
            }
            else
            {
                renderPerformance(song, track.midiClips, performance);
                // Nothing refers into the fresh lists any more: the table shares them.
                performance.notes.seal();
                performance.controllers.seal();
                performance.phrases.seal();
                RenderedPerformance result { performance.notes, performance.controllers,
                                             performance.phrases };
                rememberRenderedPerformance(song, track, result);
            }
            total += performanceSize(performance);
        }
        if (total > maxPatternItems)
            throw std::runtime_error("Pattern expansion exceeds the one-million performance-item limit.");
    }

    for (std::size_t index = 0; index < song.tracks.size(); ++index)
    {
        auto& track = song.tracks[index];
        if (track.midiClips.empty())
            continue;
        auto& performance = rendered[index];
        keepIfEqual(track.notes, performance.notes);
        keepIfEqual(track.controllers, performance.controllers);
        keepIfEqual(track.phrases, performance.phrases);
    }
}

} // namespace quillvane
