#include "document/session/SongFootprint.h"

#include "document/model/Song.h"

#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

// The heap extras of each record: what it owns beyond its own size. Only plain values that own
// nothing fall through to the catch-all, so a record without its own overload does not compile
// rather than silently counting as nothing. Every overload is declared before the templates use
// it: the templates find them by ordinary lookup, not by argument-dependent lookup.

template <typename Value>
requires std::is_trivially_copyable_v<Value>
void addExtras(FootprintAccumulator&, const Value&) noexcept {}

void addExtras(FootprintAccumulator& a, const std::string& text) noexcept;
void addExtras(FootprintAccumulator& a, const PluginState& p) noexcept;
void addExtras(FootprintAccumulator& a, const Note& n) noexcept;
void addExtras(FootprintAccumulator& a, const ControllerEvent& c) noexcept;
void addExtras(FootprintAccumulator& a, const Phrase& p) noexcept;
void addExtras(FootprintAccumulator& a, const MeterPoint& m) noexcept;
void addExtras(FootprintAccumulator& a, const AudioWarpMarker& w) noexcept;
void addExtras(FootprintAccumulator& a, const AudioClipTempoFollow& t) noexcept;
void addExtras(FootprintAccumulator& a, const AudioSourceClip& c) noexcept;
void addExtras(FootprintAccumulator& a, const AudioSourceHistoryEntry& e) noexcept;
void addExtras(FootprintAccumulator& a, const AudioClip& c) noexcept;
void addExtras(FootprintAccumulator& a, const MidiClip& c) noexcept;
void addExtras(FootprintAccumulator& a, const SamplerZone& z) noexcept;
void addExtras(FootprintAccumulator& a, const SamplerPad& p) noexcept;
void addExtras(FootprintAccumulator& a, const SamplerState& s) noexcept;
void addExtras(FootprintAccumulator& a, const Send& s) noexcept;
void addExtras(FootprintAccumulator& a, const KitPadRoute& r) noexcept;
void addExtras(FootprintAccumulator& a, const StepRowSettings& s) noexcept;
void addExtras(FootprintAccumulator& a, const Track& t) noexcept;
void addExtras(FootprintAccumulator& a, const ProjectSettings& s) noexcept;
void addExtras(FootprintAccumulator& a, const Section& s) noexcept;
void addExtras(FootprintAccumulator& a, const Chord& c) noexcept;
void addExtras(FootprintAccumulator& a, const GenerationRecord& g) noexcept;
void addExtras(FootprintAccumulator& a, const Marker& m) noexcept;
void addExtras(FootprintAccumulator& a, const MidiPattern& p) noexcept;
void addExtras(FootprintAccumulator& a, const RoutingNode& r) noexcept;
void addExtras(FootprintAccumulator& a, const AutomationPoint& p) noexcept;
void addExtras(FootprintAccumulator& a, const AutomationLane& l) noexcept;
void addExtras(FootprintAccumulator& a, const FrozenSendTarget& f) noexcept;
void addExtras(FootprintAccumulator& a, const FrozenSendLink& f) noexcept;
void addExtras(FootprintAccumulator& a, const FrozenAutomationLink& f) noexcept;
void addExtras(FootprintAccumulator& a, const FrozenTrackLink& f) noexcept;

template <typename Element>
void addExtras(FootprintAccumulator& accumulator, const std::vector<Element>& sequence) noexcept;
template <typename Value>
void addExtras(FootprintAccumulator& accumulator, const std::optional<Value>& optional) noexcept;
template <typename Key, typename Value>
void addExtras(FootprintAccumulator& accumulator, const std::map<Key, Value>& map) noexcept;

void addExtras(FootprintAccumulator& accumulator, const std::string& text) noexcept
{
    accumulator.addString(text);
}

template <typename Element>
void addExtras(FootprintAccumulator& accumulator, const std::vector<Element>& sequence) noexcept
{
    accumulator.addProduct(sequence.capacity(), sizeof(Element));
    for (const auto& element : sequence)
        addExtras(accumulator, element);
}

template <typename Value>
void addExtras(FootprintAccumulator& accumulator, const std::optional<Value>& optional) noexcept
{
    if (optional.has_value())
        addExtras(accumulator, *optional);
}

template <typename Key, typename Value>
void addExtras(FootprintAccumulator& accumulator, const std::map<Key, Value>& map) noexcept
{
    for (const auto& [key, value] : map)
    {
        accumulator.add(FootprintAccumulator::mapNodeOverhead + sizeof(std::pair<const Key, Value>));
        addExtras(accumulator, key);
        addExtras(accumulator, value);
    }
}

template <typename... Members>
void addAll(FootprintAccumulator& accumulator, const Members&... members) noexcept
{
    (addExtras(accumulator, members), ...);
}

void addExtras(FootprintAccumulator& a, const PluginState& p) noexcept
{
    addAll(a, p.id, p.name, p.format, p.identifier, p.description, p.state);
}

void addExtras(FootprintAccumulator& a, const Note& n) noexcept
{
    addAll(a, n.regionId, n.id);
}

void addExtras(FootprintAccumulator& a, const ControllerEvent& c) noexcept
{
    addAll(a, c.regionId, c.id);
}

void addExtras(FootprintAccumulator& a, const Phrase& p) noexcept
{
    addAll(a, p.label, p.regionId);
}

void addExtras(FootprintAccumulator& a, const MeterPoint& m) noexcept
{
    addAll(a, m.clickGroups);
}

void addExtras(FootprintAccumulator& a, const AudioWarpMarker& w) noexcept
{
    addAll(a, w.id);
}

void addExtras(FootprintAccumulator& a, const AudioClipTempoFollow& t) noexcept
{
    addAll(a, t.tempoAnchors, t.warpMarkers, t.renderedWarpMarkers);
}

void addExtras(FootprintAccumulator& a, const AudioSourceClip& c) noexcept
{
    addAll(a, c.id, c.name, c.groupId, c.tempoFollow, c.timingGroupId);
}

void addExtras(FootprintAccumulator& a, const AudioSourceHistoryEntry& e) noexcept
{
    addAll(a, e.processing, e.sourceClips);
}

void addExtras(FootprintAccumulator& a, const AudioClip& c) noexcept
{
    addAll(a, c.id, c.name, c.groupId, c.sourceHistory, c.tempoFollow, c.timingGroupId);
}

void addExtras(FootprintAccumulator& a, const MidiClip& c) noexcept
{
    addAll(a, c.id, c.patternId, c.originTrackId, c.originClipId, c.name);
}

void addExtras(FootprintAccumulator& a, const SamplerZone& z) noexcept
{
    addAll(a, z.output);
}

void addExtras(FootprintAccumulator& a, const SamplerPad& p) noexcept
{
    addAll(a, p.name, p.zone);
}

void addExtras(FootprintAccumulator& a, const SamplerState& s) noexcept
{
    addAll(a, s.zone, s.pads);
}

void addExtras(FootprintAccumulator& a, const Send& s) noexcept
{
    addAll(a, s.id, s.targetId);
}

void addExtras(FootprintAccumulator& a, const KitPadRoute& r) noexcept
{
    addAll(a, r.channelId);
}

void addExtras(FootprintAccumulator& a, const StepRowSettings& s) noexcept
{
    addAll(a, s.name);
}

void addExtras(FootprintAccumulator& a, const Track& t) noexcept
{
    addAll(a, t.id, t.name, t.notes, t.controllers, t.phrases, t.instrument, t.effects, t.audioClips,
           t.midiClips, t.sampler, t.outputTarget, t.sends, t.sharedKitOwnerID, t.sharedKitSources,
           t.kitPadRoutes, t.stepRows);
}

void addExtras(FootprintAccumulator& a, const ProjectSettings& s) noexcept
{
    addAll(a, s.style, s.prompt);
}

void addExtras(FootprintAccumulator& a, const Section& s) noexcept
{
    addAll(a, s.id, s.name);
}

void addExtras(FootprintAccumulator& a, const Chord& c) noexcept
{
    addAll(a, c.symbol, c.pitches);
}

void addExtras(FootprintAccumulator& a, const GenerationRecord& g) noexcept
{
    addAll(a, g.model, g.prompt, g.summary);
}

void addExtras(FootprintAccumulator& a, const Marker& m) noexcept
{
    addAll(a, m.id, m.name);
}

void addExtras(FootprintAccumulator& a, const MidiPattern& p) noexcept
{
    addAll(a, p.id, p.name, p.notes, p.controllers, p.meters);
}

void addExtras(FootprintAccumulator& a, const RoutingNode& r) noexcept
{
    addAll(a, r.id, r.name, r.outputTarget, r.effects, r.sends);
}

void addExtras(FootprintAccumulator& a, const AutomationPoint& p) noexcept
{
    addAll(a, p.id);
}

void addExtras(FootprintAccumulator& a, const AutomationLane& l) noexcept
{
    addAll(a, l.id, l.targetId, l.parameterId, l.pluginSlotId, l.points);
}

void addExtras(FootprintAccumulator& a, const FrozenSendTarget& f) noexcept
{
    addAll(a, f.ownerId, f.sendId, f.previousTargetId);
}

void addExtras(FootprintAccumulator& a, const FrozenSendLink& f) noexcept
{
    addAll(a, f.sourceSendId, f.clonedSendId);
}

void addExtras(FootprintAccumulator& a, const FrozenAutomationLink& f) noexcept
{
    addAll(a, f.sourceLaneId, f.clonedLaneId);
}

void addExtras(FootprintAccumulator& a, const FrozenTrackLink& f) noexcept
{
    addAll(a, f.id, f.sourceTrackId, f.audioTrackId, f.clonedAutomation, f.frozenSendTargets,
           f.frozenSendLinks, f.frozenAutomationLinks);
}

} // namespace

void trackFootprint(FootprintAccumulator& accumulator, const Track& track)
{
    accumulator.add(sizeof(Track));
    addExtras(accumulator, track);
}

std::uint64_t songFootprint(const Song& song)
{
    FootprintAccumulator accumulator;
    accumulator.add(sizeof(Song));
    addAll(accumulator, song.title, song.engine, song.settings, song.sections);
    // The track buffer: spare capacity here, each live track (its own size included) through
    // trackFootprint.
    accumulator.addProduct(song.tracks.capacity() - song.tracks.size(), sizeof(Track));
    for (const auto& track : song.tracks)
        trackFootprint(accumulator, track);
    addAll(accumulator, song.chords, song.tempos, song.meters, song.generationHistory, song.markers,
           song.patterns, song.routingNodes, song.automationLanes, song.frozenTracks, song.masterEffects,
           song.engineRoutingText, song.kitMixChannels);
    return accumulator.total();
}

} // namespace quillvane
