/*
 * Writes edits made to the rendered performance back into the pattern sources. Each rendered track
 * note or controller event names its clip in regionId. Work proceeds only when neither the
 * patterns nor any existing track's clip list changed. For each track whose material changed,
 * drawn items without a clip get one, and a new pattern and clip are made for notes where none
 * plays. Per clip, before and after items are grouped by id and changed instances are mapped back
 * to source ticks and pitches. The resulting patterns are gathered by id, and two placements must
 * agree. Revisions then rise, and the whole result goes to applyPatternEdit. Until then the
 * caller's song is only read, so any refusal leaves it as it was.
 */
#include "document/patterns/PerformanceSync.h"

#include "document/model/EditIdentifiers.h"
#include "document/model/Song.h"
#include "document/patterns/PatternEdits.h"
#include "document/patterns/PatternLookups.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

// A 128-bit type lets start + length and offset + tick − start be computed without int64 overflow.
__extension__ typedef __int128 WideTick;

constexpr std::int32_t barsPerDrawnPattern = 4;

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

template <typename Item>
using Group = std::vector<const Item*>;

template <typename Item>
using GroupsById = std::unordered_map<std::string_view, Group<Item>>;

// The items of `items` keyed by their clip id (regionId), each group in list order.
template <typename Items>
auto groupByClip(const Items& items)
{
    // Groups hold pointers into `items`, so the container must not grow or shrink while they are
    // in use.
    GroupsById<typename Items::value_type> groups;
    for (const auto& item : items)
        groups[item.regionId].push_back(&item);
    return groups;
}

template <typename Item>
GroupsById<Item> groupById(const Group<Item>& items)
{
    GroupsById<Item> groups;
    for (const auto* item : items)
        groups[item->id].push_back(item);
    return groups;
}

template <typename Item>
const Group<Item>& groupOf(const GroupsById<Item>& groups, std::string_view key)
{
    // The static empty group lets a missing key still be returned by reference.
    static const Group<Item> none;
    const auto found = groups.find(key);
    return found == groups.end() ? none : found->second;
}

template <typename Item>
bool sameItems(const Group<Item>& a, const Group<Item>& b)
{
    // Items are compared by value in order. The four-iterator form yields false when the sizes
    // differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Item* x, const Item* y) { return *x == *y; });
}

// Every item has a non-empty id that no other item has.
template <typename Items>
bool hasCleanIds(const Items& items)
{
    std::unordered_set<std::string_view> ids;
    for (const auto& item : items)
        if (item.id.empty() || !ids.insert(item.id).second)
            return false;
    return true;
}

// The clip of the track that plays at `tick`: the latest start among the clips that cover it,
// the later one in the list on a tie.
MidiClip* clipAt(Track& track, std::int64_t tick)
{
    MidiClip* found = nullptr;
    for (auto& clip : track.midiClips)
    {
        // A clip covers [start, start + length). The sum is widened so a clip ending near the
        // int64 maximum cannot wrap.
        if (clip.start > tick || static_cast<WideTick>(clip.start) + clip.length <= tick)
            continue;
        // Using >= makes a later clip in the list win a tie on start.
        if (found == nullptr || clip.start >= found->start)
            found = &clip;
    }
    return found;
}

// Where a performance tick of clip `clip` falls in its pattern.
std::int64_t sourceTick(const MidiClip& clip, std::int64_t patternLength, std::int64_t tick)
{
    // Example: offset −100, clip start 1920, tick 1920 and a looping pattern of length 960. That
    // gives −100, which wraps to 860. A non-looping clip maps linearly, and the result is clamped
    // into int64.
    WideTick mapped = static_cast<WideTick>(clip.sourceOffset) + tick - clip.start;
    if (clip.loop && patternLength > 0)
    {
        mapped %= patternLength;
        if (mapped < 0)
            mapped += patternLength;
    }
    return static_cast<std::int64_t>(std::clamp<WideTick>(mapped, std::numeric_limits<std::int64_t>::min(),
                                                          std::numeric_limits<std::int64_t>::max()));
}

class SourceForm
{
public:
    SourceForm(const MidiClip& placement, const MidiPattern& source)
        : clip(placement)
        , length(source.length)
    {
    }

    [[nodiscard]] std::int64_t startOf(const Note& note) const
    {
        return sourceTick(clip, length, note.start);
    }

    [[nodiscard]] Note operator()(const Note& note) const
    {
        auto source = note;
        source.start = startOf(note);
        // The clip's transpose is undone in 64 bits and clamped, so extreme values cannot overflow
        // int32.
        source.pitch = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            static_cast<std::int64_t>(note.pitch) - clip.transpose, std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int32_t>::max()));
        // Source items carry no clip, matching the rule validation enforces on patterns.
        source.regionId.clear();
        return source;
    }

    [[nodiscard]] ControllerEvent operator()(const ControllerEvent& event) const
    {
        auto source = event;
        source.tick = sourceTick(clip, length, event.tick);
        source.regionId.clear();
        return source;
    }

private:
    const MidiClip& clip;
    std::int64_t length = 0;
};

// A new pattern and clip over the four-bar block that holds `tick`, cut at the arrangement end.
MidiClip& addDrawnPatternClip(Song& song, Track& track, std::int64_t tick, std::int64_t end)
{
    const auto bar = song.barAtTick(tick);
    // Rounds the bar down to a multiple of four: bar 6 gives block 4, and the clip spans bars 4 to
    // 7.
    const auto block = bar - bar % barsPerDrawnPattern;
    const auto from = song.tickAtBar(block);
    // The bar index passed to tickAtBar is capped at the int32 maximum, and the block is cut at
    // the arrangement end.
    const auto to = std::min(song.tickAtBar(static_cast<std::int32_t>(std::min<std::int64_t>(
                                 static_cast<std::int64_t>(block) + barsPerDrawnPattern,
                                 std::numeric_limits<std::int32_t>::max()))),
                             end);

    MidiPattern pattern;
    pattern.id = makeUniqueId(EditIdFamily::patternsAndClips, "pattern");
    pattern.name = track.name + " pattern";
    pattern.length = to - from;
    pattern.revision = 0;
    pattern.meters = patternMetersFor(song, from, pattern.length);

    // The clip has no offset or loop set here and places the whole new pattern at `from`.
    MidiClip clip;
    clip.id = makeUniqueId(EditIdFamily::patternsAndClips, "clip");
    clip.patternId = pattern.id;
    clip.start = from;
    clip.length = pattern.length;
    song.patterns.push_back(std::move(pattern));
    return track.midiClips.emplace_back(std::move(clip));
}

// Gives the notes and controller events the user added a clip.
void assignDrawnMaterial(Song& song, Track& track)
{
    const auto end = arrangementEndTick(song);
    for (auto& note : track.notes)
    {
        // Material already tied to a clip keeps it; only items with an empty regionId are
        // assigned.
        if (!note.regionId.empty())
            continue;
        auto* clip = clipAt(track, note.start);
        if (clip == nullptr)
        {
            // A new pattern is made only for a note that starts inside [0, end).
            if (note.start < 0 || note.start >= end)
                refuse("Draw notes inside the arrangement.");
            clip = &addDrawnPatternClip(song, track, note.start, end);
        }
        note.regionId = clip->id;
    }
    for (auto& event : track.controllers)
    {
        if (!event.regionId.empty())
            continue;
        // An event at the very end belongs to the clip that plays the last tick.
        const auto* clip = clipAt(track, event.tick == end ? end - 1 : event.tick);
        // Controller events never create a pattern; they need a clip that already plays there.
        if (clip == nullptr)
            refuse("Draw controller automation inside an existing pattern.");
        event.regionId = clip->id;
    }
}

// Writes the changed instances of the pattern's notes back into `working`.
void carryNotes(const MidiPattern& pattern, const MidiClip& clip, const Group<Note>& before,
                const Group<Note>& after, MidiPattern& working)
{
    const SourceForm sourceForm(clip, pattern);
    const auto beforeById = groupById(before);
    const auto afterById = groupById(after);
    // With clean ids, changed sources are removed in one pass at the end. Otherwise each changed
    // id is erased from `working` at once, and that erases every note sharing the id.
    const bool clean = hasCleanIds(pattern.notes);
    std::unordered_set<std::string_view> removed;
    std::vector<Note> replacements;

    for (const auto& source : pattern.notes)
    {
        const auto& was = groupOf(beforeById, source.id);
        const auto& now = groupOf(afterById, source.id);
        // Sources not rendered in this clip, or rendered unchanged, are left as they are.
        if (was.empty() || sameItems(was, now))
            continue;
        if (source.locked)
            refuse("This edit would change a locked pattern note.");
        // A looping clip can render one source several times. Adding or dropping only some of
        // those instances cannot be written back to one source, so it is refused. Dropping all of
        // them is allowed.
        if (clip.loop && !now.empty() && now.size() != was.size())
            refuse("Edit repeated notes in Pattern mode, or make a separate variation first.");
        if (clean)
            removed.insert(source.id);
        else
            erase_if(working.notes, [&](const Note& note) { return note.id == source.id; });
        if (now.empty())
            continue;

        // An instance that kept its place or length (a clip edge may cut it) keeps the
        // source's own.
        const auto& first = *now.front();
        auto edited = sourceForm(first);
        const auto firstStart = edited.start;
        // Starts are compared in source ticks. Example: a note that rendered at 2400 and still
        // maps to 480 keeps the source's exact start. If the render cut a 480-tick note to 300 and
        // its length is unchanged, 480 is kept rather than 300.
        if (sourceForm.startOf(*was.front()) == edited.start)
            edited.start = source.start;
        if (was.front()->length == first.length)
            edited.length = source.length;
        // Every repeat must carry the same edit. Its start is compared in source ticks, so repeats
        // at 480 and 1440 of a 960-tick loop compare equal.
        for (std::size_t instance = 1; instance < now.size(); ++instance)
        {
            const auto& repeat = *now[instance];
            if (sourceForm.startOf(repeat) != firstStart || repeat.length != first.length ||
                repeat.pitch != first.pitch || repeat.velocity != first.velocity)
                refuse("Repeated instances contain conflicting note edits. Edit the source in Pattern mode.");
        }
        if (clean)
            replacements.push_back(std::move(edited));
        else
            working.notes.push_back(std::move(edited));
    }
    // In the clean path the edited sources are appended after the untouched notes, and drawn notes
    // follow them.
    if (clean)
    {
        erase_if(working.notes, [&](const Note& note) { return removed.contains(note.id); });
        for (auto& note : replacements)
            working.notes.push_back(std::move(note));
    }

    // Notes drawn into the clip, or that name no source note.
    std::unordered_set<std::string_view> sourceIds;
    for (const auto& source : pattern.notes)
        sourceIds.insert(source.id);
    // A note with no id, or with an id no source has, is new. It is written in source form with an
    // empty id.
    for (const auto* note : after)
    {
        if (!note->id.empty() && sourceIds.contains(note->id))
            continue;
        auto drawn = sourceForm(*note);
        drawn.id.clear();
        working.notes.push_back(std::move(drawn));
    }
}

// Writes the changed instances of the pattern's controller events back into `working`.
void carryControllers(const MidiPattern& pattern, const MidiClip& clip, const Group<ControllerEvent>& before,
                      const Group<ControllerEvent>& after, MidiPattern& working)
{
    const SourceForm sourceForm(clip, pattern);
    const auto beforeById = groupById(before);
    const auto afterById = groupById(after);
    const bool clean = hasCleanIds(pattern.controllers);
    std::unordered_set<std::string_view> removed;
    std::vector<ControllerEvent> kept;

    for (const auto& source : pattern.controllers)
    {
        // Unlike notes, controller events have no locked check and no test on the number of
        // instances.
        const auto& was = groupOf(beforeById, source.id);
        const auto& now = groupOf(afterById, source.id);
        if (was.empty() || sameItems(was, now))
            continue;
        if (clean)
            removed.insert(source.id);
        else
            erase_if(working.controllers,
                     [&](const ControllerEvent& event) { return event.id == source.id; });
        if (now.empty())
            continue;

        const auto& first = *now.front();
        auto edited = sourceForm(first);
        // Here ticks are compared as rendered, not in source form.
        if (was.front()->tick == first.tick)
            edited.tick = source.tick;
        // Repeats must agree on controller and value only; their ticks may differ.
        for (std::size_t instance = 1; instance < now.size(); ++instance)
            if (now[instance]->controller != first.controller || now[instance]->value != first.value)
                refuse("Repeated controller events contain conflicting edits.");
        if (clean)
            kept.push_back(std::move(edited));
        else
            working.controllers.push_back(std::move(edited));
    }
    if (clean)
    {
        erase_if(working.controllers,
                 [&](const ControllerEvent& event) { return removed.contains(event.id); });
        for (auto& event : kept)
            working.controllers.push_back(std::move(event));
    }

    // Events without an id that were not there before: drawn by the user. (Rendering adds
    // id-less pedal releases at clip edges; those were there before and stay unwritten.)
    std::set<std::tuple<std::int64_t, std::int32_t, std::int32_t, std::string_view>> existing;
    for (const auto* event : before)
        if (event->id.empty())
            existing.emplace(event->tick, event->controller, event->value, event->regionId);
    for (const auto* event : after)
        if (event->id.empty() &&
            !existing.contains({ event->tick, event->controller, event->value, event->regionId }))
            working.controllers.push_back(sourceForm(*event));
}

using PatternTable = std::map<std::string, MidiPattern>;

// Each clip of the track is compared before and after. Only clips whose notes or events changed
// are carried, each starting from a copy of its source pattern.
void carryTrack(const Song& song, Track& track, const Track& before, PatternTable& table)
{
    const auto notesBefore = groupByClip(before.notes);
    const auto notesAfter = groupByClip(track.notes);
    const auto controllersBefore = groupByClip(before.controllers);
    const auto controllersAfter = groupByClip(track.controllers);

    for (const auto& clip : track.midiClips)
    {
        const auto& nb = groupOf(notesBefore, clip.id);
        const auto& na = groupOf(notesAfter, clip.id);
        const auto& cb = groupOf(controllersBefore, clip.id);
        const auto& ca = groupOf(controllersAfter, clip.id);
        const bool notesChanged = !sameItems(nb, na);
        const bool controllersChanged = !sameItems(cb, ca);
        if (!notesChanged && !controllersChanged)
            continue;

        const auto& pattern = requirePattern(song, clip.patternId);
        auto working = pattern;
        if (notesChanged)
            carryNotes(pattern, clip, nb, na, working);
        if (controllersChanged)
            carryControllers(pattern, clip, cb, ca, working);
        normalizePatternIds(working);

        // Another placement of the same pattern was edited too: both must agree.
        if (const auto found = table.find(working.id); found != table.end())
        {
            if (found->second != working)
                refuse("Two linked placements were edited differently. Make one unique before applying this "
                       "edit.");
        }
        else
        {
            auto id = working.id;
            table.emplace(std::move(id), std::move(working));
        }
    }

    // After carrying, every track note must name a clip of this track. A note whose regionId names
    // a clip the track lacks is refused.
    std::unordered_set<std::string_view> clipIds;
    for (const auto& clip : track.midiClips)
        clipIds.insert(clip.id);
    for (const auto& note : track.notes)
        if (!clipIds.contains(note.regionId))
            refuse("This MIDI edit references a missing clip.");
}

} // namespace

void syncPatternsFromPerformance(Song& edited, const Song& before)
{
    // Nothing is synced when the song has no patterns or the edit changed the patterns itself. The
    // same holds when any existing track's clip list changed; then `edited` is left as it is.
    if (before.patterns.empty() || edited.patterns != before.patterns)
        return;
    for (const auto& track : edited.tracks)
        if (const auto* previous = before.findTrack(track.id);
            previous != nullptr && previous->midiClips != track.midiClips)
            return;

    auto result = edited;
    PatternTable table;
    for (auto& track : result.tracks)
    {
        const auto* previous = before.findTrack(track.id);
        // Tracks that are new, hold no clips, or kept their notes and events are skipped.
        if (previous == nullptr || track.midiClips.empty() ||
            (track.notes == previous->notes && track.controllers == previous->controllers))
            continue;
        if (track.phrases != previous->phrases)
            refuse("This operation changes legacy phrase structure. Use the pattern clip tools for linked "
                   "patterns.");
        // Drawn material gets its clip first, so carryTrack groups it under that clip. Any pattern
        // created here is in `result` for requirePattern to find.
        assignDrawnMaterial(result, track);
        carryTrack(result, track, *previous, table);
    }

    // std::map applies the updates in id order. The revision rises by one, and the maximum is
    // refused rather than wrapping to zero.
    for (auto& [id, updated] : table)
    {
        requirePatternPlacementsEditable(result, id);
        auto& pattern = requirePattern(result, id);
        if (pattern.revision == std::numeric_limits<std::uint64_t>::max())
            refuse("Pattern revision limit reached.");
        updated.revision = pattern.revision + 1;
        pattern = std::move(updated);
    }
    applyPatternEdit(edited, std::move(result));
}

} // namespace quillvane
