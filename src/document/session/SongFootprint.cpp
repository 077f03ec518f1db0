/*
 * Estimates how many bytes a Song or Track holds by walking every record with overloaded addExtras
 * functions. Each overload adds what its record owns on the heap beyond its own size. The
 * containing sequence, or the caller, counts that own size. A shared list buffer is measured in a
 * separate Walk. Its bytes are then either added inline or recorded by identity in a list.
 * songFootprintParts sorts that list and removes duplicates, so a caller summing several songs can
 * count each buffer once; with an earlier estimate, buffers already listed there are copied rather
 * than walked again.
 */
#include "document/session/SongFootprint.h"

#include "document/model/Song.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

// The accumulator of one walk over a song. When `buffers` is set, each shared list buffer is
// measured on its own and recorded there instead of being added, so that callers can count a
// buffer several songs share once.
struct Walk : FootprintAccumulator
{
    // When null, each shared buffer's bytes are folded into this walk's own sum. When set, each
    // buffer becomes an entry here instead, possibly more than once for one identity.
    std::vector<SharedBufferFootprint>* buffers = nullptr;
    // Buffers measured before (by identity, sorted); a buffer found here is not walked again.
    const std::vector<SharedBufferFootprint>* known = nullptr;

    // Binary search by identity using std::less, which gives a total order even across unrelated
    // pointers. It only works because `known` is sorted by that same order, which
    // songFootprintParts guarantees for the lists it returns. It returns null when there is no
    // `known` list or no match.
    [[nodiscard]] const SharedBufferFootprint* knownBuffer(const void* identity) const noexcept
    {
        if (known == nullptr)
            return nullptr;
        const auto found = std::lower_bound(known->begin(), known->end(), identity,
                                            [](const SharedBufferFootprint& entry, const void* key)
                                            { return std::less<const void*>()(entry.identity, key); });
        // lower_bound yields the first entry not below the key, which may be a larger identity, so
        // equality must still be checked.
        return found != known->end() && found->identity == identity ? &*found : nullptr;
    }
};

// The heap extras of each record: what it owns beyond its own size. Only plain values that own
// nothing fall through to the catch-all, so a record without its own overload does not compile
// rather than silently counting as nothing. Every overload is declared before the templates use
// it: the templates find them by ordinary lookup, not by argument-dependent lookup.

template <typename Value>
requires std::is_trivially_copyable_v<Value>
void addExtras(Walk&, const Value&) noexcept {}

void addExtras(Walk& a, const std::string& text) noexcept;
void addExtras(Walk& a, const PluginState& p) noexcept;
void addExtras(Walk& a, const Note& n) noexcept;
void addExtras(Walk& a, const ControllerEvent& c) noexcept;
void addExtras(Walk& a, const Phrase& p) noexcept;
void addExtras(Walk& a, const MeterPoint& m) noexcept;
void addExtras(Walk& a, const AudioWarpMarker& w) noexcept;
void addExtras(Walk& a, const AudioClipTempoFollow& t) noexcept;
void addExtras(Walk& a, const AudioSourceClip& c) noexcept;
void addExtras(Walk& a, const AudioSourceHistoryEntry& e) noexcept;
void addExtras(Walk& a, const AudioClip& c) noexcept;
void addExtras(Walk& a, const MidiClip& c) noexcept;
void addExtras(Walk& a, const SamplerZone& z) noexcept;
void addExtras(Walk& a, const SamplerPad& p) noexcept;
void addExtras(Walk& a, const SamplerState& s) noexcept;
void addExtras(Walk& a, const Send& s) noexcept;
void addExtras(Walk& a, const KitPadRoute& r) noexcept;
void addExtras(Walk& a, const StepRowSettings& s) noexcept;
void addExtras(Walk& a, const Track& t) noexcept;
void addExtras(Walk& a, const ProjectSettings& s) noexcept;
void addExtras(Walk& a, const Section& s) noexcept;
void addExtras(Walk& a, const Chord& c) noexcept;
void addExtras(Walk& a, const GenerationRecord& g) noexcept;
void addExtras(Walk& a, const Marker& m) noexcept;
void addExtras(Walk& a, const MidiPattern& p) noexcept;
void addExtras(Walk& a, const RoutingNode& r) noexcept;
void addExtras(Walk& a, const AutomationPoint& p) noexcept;
void addExtras(Walk& a, const AutomationLane& l) noexcept;
void addExtras(Walk& a, const FrozenSendTarget& f) noexcept;
void addExtras(Walk& a, const FrozenSendLink& f) noexcept;
void addExtras(Walk& a, const FrozenAutomationLink& f) noexcept;
void addExtras(Walk& a, const FrozenTrackLink& f) noexcept;

// The containers are declared before they are defined because they recurse into one another, for
// example an optional holding a vector of records that hold strings.
template <typename Element>
void addExtras(Walk& accumulator, const std::vector<Element>& sequence) noexcept;
template <typename Element>
void addExtras(Walk& accumulator, const SharedVector<Element>& list) noexcept;
template <typename Value>
void addExtras(Walk& accumulator, const std::optional<Value>& optional) noexcept;
template <typename Key, typename Value>
void addExtras(Walk& accumulator, const std::map<Key, Value>& map) noexcept;

// Counts capacity plus one through addString, so an empty string still costs one byte.
void addExtras(Walk& accumulator, const std::string& text) noexcept
{
    accumulator.addString(text);
}

template <typename Element>
void addExtras(Walk& accumulator, const std::vector<Element>& sequence) noexcept
{
    // Capacity, not size, is counted, so reserved but unused slots count too. Extras come only
    // from live elements: size 3 and capacity 4 give 4 × sizeof(Element) plus the extras of 3
    // elements.
    accumulator.addProduct(sequence.capacity(), sizeof(Element));
    for (const auto& element : sequence)
        addExtras(accumulator, element);
}

// A list buffer: its count and vector object, its capacity and what its items own.
template <typename Element>
void addExtras(Walk& accumulator, const SharedVector<Element>& list) noexcept
{
    // A list with no buffer adds nothing; the SharedVector object itself is already inside its
    // owner's size.
    if (list.bufferIdentity() == nullptr)
        return;
    // `known` is only set together with `buffers` (songFootprintParts), so the push is always to a
    // real list. The reused entry still belongs to this song's parts.
    if (const auto* measured = accumulator.knownBuffer(list.bufferIdentity()); measured != nullptr)
    {
        accumulator.buffers->push_back(*measured);
        return;
    }
    // A fresh Walk keeps this buffer's bytes apart. It inherits `buffers`, so shared buffers
    // nested in its items become separate entries and stay out of this total. It does not inherit
    // `known`, so nested buffers are always walked.
    Walk buffer;
    buffer.buffers = accumulator.buffers;
    buffer.add(SharedVector<Element>::bufferOverhead);
    buffer.addProduct(list.capacity(), sizeof(Element));
    for (const auto& element : list)
        addExtras(buffer, element);
    // In songFootprintParts the buffer is recorded by identity, and duplicates are removed later.
    // In trackFootprint (`buffers` null) it is added inline, once per reference.
    if (accumulator.buffers != nullptr)
        accumulator.buffers->push_back({ list.bufferIdentity(), buffer.total() });
    else
        accumulator.add(buffer.total());
}

// Only a held value counts; the optional object itself is inside its owner's size.
template <typename Value>
void addExtras(Walk& accumulator, const std::optional<Value>& optional) noexcept
{
    if (optional.has_value())
        addExtras(accumulator, *optional);
}

template <typename Key, typename Value>
void addExtras(Walk& accumulator, const std::map<Key, Value>& map) noexcept
{
    for (const auto& [key, value] : map)
    {
        // Each entry is one tree node: on a 64-bit build that is 32 bytes of links and colour plus
        // the stored pair, then whatever the key and the value own.
        accumulator.add(FootprintAccumulator::mapNodeOverhead + sizeof(std::pair<const Key, Value>));
        addExtras(accumulator, key);
        addExtras(accumulator, value);
    }
}

// Calls addExtras for each member from left to right. A member type with no overload and not
// trivially copyable stops compilation.
template <typename... Members>
void addAll(Walk& accumulator, const Members&... members) noexcept
{
    (addExtras(accumulator, members), ...);
}

// Each record lists only its members that own heap memory. Members it leaves out count only
// through the record's own size.
void addExtras(Walk& a, const PluginState& p) noexcept
{
    addAll(a, p.id, p.name, p.format, p.identifier, p.description, p.state);
}

void addExtras(Walk& a, const Note& n) noexcept
{
    addAll(a, n.regionId, n.id);
}

void addExtras(Walk& a, const ControllerEvent& c) noexcept
{
    addAll(a, c.regionId, c.id);
}

void addExtras(Walk& a, const Phrase& p) noexcept
{
    addAll(a, p.label, p.regionId);
}

void addExtras(Walk& a, const MeterPoint& m) noexcept
{
    addAll(a, m.clickGroups);
}

void addExtras(Walk& a, const AudioWarpMarker& w) noexcept
{
    addAll(a, w.id);
}

void addExtras(Walk& a, const AudioClipTempoFollow& t) noexcept
{
    addAll(a, t.tempoAnchors, t.warpMarkers, t.renderedWarpMarkers);
}

void addExtras(Walk& a, const AudioSourceClip& c) noexcept
{
    addAll(a, c.id, c.name, c.groupId, c.tempoFollow, c.timingGroupId);
}

void addExtras(Walk& a, const AudioSourceHistoryEntry& e) noexcept
{
    addAll(a, e.processing, e.sourceClips);
}

void addExtras(Walk& a, const AudioClip& c) noexcept
{
    addAll(a, c.id, c.name, c.groupId, c.sourceHistory, c.tempoFollow, c.timingGroupId);
}

void addExtras(Walk& a, const MidiClip& c) noexcept
{
    addAll(a, c.id, c.patternId, c.originTrackId, c.originClipId, c.name);
}

void addExtras(Walk& a, const SamplerZone& z) noexcept
{
    addAll(a, z.output);
}

void addExtras(Walk& a, const SamplerPad& p) noexcept
{
    addAll(a, p.name, p.zone);
}

void addExtras(Walk& a, const SamplerState& s) noexcept
{
    addAll(a, s.zone, s.pads);
}

void addExtras(Walk& a, const Send& s) noexcept
{
    addAll(a, s.id, s.targetId);
}

void addExtras(Walk& a, const KitPadRoute& r) noexcept
{
    addAll(a, r.channelId);
}

void addExtras(Walk& a, const StepRowSettings& s) noexcept
{
    addAll(a, s.name);
}

// sizeof(Track) is not added here; the callers add it (songExtras per live track, trackFootprint
// once).
void addExtras(Walk& a, const Track& t) noexcept
{
    addAll(a, t.id, t.name, t.notes, t.controllers, t.phrases, t.instrument, t.effects, t.audioClips,
           t.midiClips, t.sampler, t.outputTarget, t.sends, t.sharedKitOwnerID, t.sharedKitSources,
           t.kitPadRoutes, t.stepRows);
}

void addExtras(Walk& a, const ProjectSettings& s) noexcept
{
    addAll(a, s.style, s.prompt);
}

void addExtras(Walk& a, const Section& s) noexcept
{
    addAll(a, s.id, s.name);
}

void addExtras(Walk& a, const Chord& c) noexcept
{
    addAll(a, c.symbol, c.pitches);
}

void addExtras(Walk& a, const GenerationRecord& g) noexcept
{
    addAll(a, g.model, g.prompt, g.summary);
}

void addExtras(Walk& a, const Marker& m) noexcept
{
    addAll(a, m.id, m.name);
}

void addExtras(Walk& a, const MidiPattern& p) noexcept
{
    addAll(a, p.id, p.name, p.notes, p.controllers, p.meters);
}

void addExtras(Walk& a, const RoutingNode& r) noexcept
{
    addAll(a, r.id, r.name, r.outputTarget, r.effects, r.sends);
}

void addExtras(Walk& a, const AutomationPoint& p) noexcept
{
    addAll(a, p.id);
}

void addExtras(Walk& a, const AutomationLane& l) noexcept
{
    addAll(a, l.id, l.targetId, l.parameterId, l.pluginSlotId, l.points);
}

void addExtras(Walk& a, const FrozenSendTarget& f) noexcept
{
    addAll(a, f.ownerId, f.sendId, f.previousTargetId);
}

void addExtras(Walk& a, const FrozenSendLink& f) noexcept
{
    addAll(a, f.sourceSendId, f.clonedSendId);
}

void addExtras(Walk& a, const FrozenAutomationLink& f) noexcept
{
    addAll(a, f.sourceLaneId, f.clonedLaneId);
}

void addExtras(Walk& a, const FrozenTrackLink& f) noexcept
{
    addAll(a, f.id, f.sourceTrackId, f.audioTrackId, f.clonedAutomation, f.frozenSendTargets,
           f.frozenSendLinks, f.frozenAutomationLinks);
}

// The song is not inside any container, so its own size is added explicitly, unlike every other
// record.
void songExtras(Walk& walk, const Song& song) noexcept
{
    walk.add(sizeof(Song));
    addAll(walk, song.title, song.engine, song.settings, song.sections);
    // The track buffer: spare capacity here, each live track with its own size.
    walk.addProduct(song.tracks.capacity() - song.tracks.size(), sizeof(Track));
    // Together with the spare capacity above, this counts capacity × sizeof(Track) in total:
    // capacity 8 and size 5 give 3 + 5 = 8 track sizes.
    for (const auto& track : song.tracks)
    {
        walk.add(sizeof(Track));
        addExtras(walk, track);
    }
    addAll(walk, song.chords, song.tempos, song.meters, song.generationHistory, song.markers, song.patterns,
           song.routingNodes, song.automationLanes, song.frozenTracks, song.masterEffects,
           song.engineRoutingText, song.kitMixChannels);
}

} // namespace

// With no `buffers` list, every shared buffer the track refers to is added inline, and the result
// joins the caller's sum with saturation.
void trackFootprint(FootprintAccumulator& accumulator, const Track& track)
{
    Walk walk;
    walk.add(sizeof(Track));
    addExtras(walk, track);
    accumulator.add(walk.total());
}

SongFootprintParts songFootprintParts(const Song& song, const SongFootprintParts* earlier)
{
    SongFootprintParts parts;
    Walk walk;
    // Every shared buffer met anywhere in the song goes to parts.sharedBuffers, and nothing of it
    // goes into `own`.
    walk.buffers = &parts.sharedBuffers;
    if (earlier != nullptr)
        walk.known = &earlier->sharedBuffers;
    songExtras(walk, song);
    // `own` holds everything the walk added directly: the song, its tracks and all unshared
    // contents.
    parts.own = walk.total();
    // Tracks and patterns of one song may share a buffer too (a duplicated track).
    auto& buffers = parts.sharedBuffers;
    // Sorting by std::less puts equal identities side by side for unique. It also makes this
    // result usable as `earlier` for knownBuffer's binary search.
    std::sort(buffers.begin(), buffers.end(),
              [](const SharedBufferFootprint& a, const SharedBufferFootprint& b)
              { return std::less<const void*>()(a.identity, b.identity); });
    // Keeps the first entry of each run of equal identities, so a buffer two tracks share counts
    // once.
    buffers.erase(std::unique(buffers.begin(), buffers.end(),
                              [](const SharedBufferFootprint& a, const SharedBufferFootprint& b)
                              { return a.identity == b.identity; }),
                  buffers.end());
    // Releases the capacity left over after erase.
    buffers.shrink_to_fit();
    return parts;
}

// Sums through FootprintAccumulator, so an overflowing total saturates instead of wrapping.
std::uint64_t SongFootprintParts::total() const noexcept
{
    FootprintAccumulator sum;
    sum.add(own);
    for (const auto& buffer : sharedBuffers)
        sum.add(buffer.bytes);
    return sum.total();
}

// With no earlier estimate every buffer is walked. A buffer referenced twice within the song still
// counts once.
std::uint64_t songFootprint(const Song& song)
{
    return songFootprintParts(song).total();
}

} // namespace quillvane
