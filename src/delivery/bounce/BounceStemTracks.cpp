/*
 * Turns one kept track of a stem's working song into the track that stem plays, and cuts the stem
 * song's routing back to its kept set. adjustStemTrack first marks the tracks outside the stem as
 * auxiliary owners, then resolves mute and solo. It then sends audio tracks to clip filtering,
 * optionally after re-rendering detector audio, and MIDI tracks to note and controller cutting.
 * pruneStemRouting walks tracks, routing nodes and master effects once, collecting the surviving
 * sends and effect slots by owner id. It then drops every automation lane whose target, send or
 * slot is gone.
 */
#include "delivery/bounce/BounceStemTracks.h"

#include "audio/clips/AudioClipTime.h"
#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/PatternDetectorAudio.h"
#include "document/model/Song.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

bool contains(const StemIdSet& set, const std::string& id)
{
    return set.find(id) != set.end();
}

// Matches on the track and clip pair, so the same clip id on another track does not count.
bool selectedAudioClip(const MidiBouncePlan& plan, const std::string& trackId, const std::string& clipId)
{
    const auto& clips = plan.selection.audioClips;
    return std::any_of(clips.begin(), clips.end(),
                       [&](const ClipRef& clip) { return clip.trackId == trackId && clip.clipId == clipId; });
}

// Relies on track.auxiliaryOwner having been set by adjustStemTrack. Outside a track stem, or when
// the plan honours mute and solo, a track is silenced by its own mute or by any other track's
// solo. In a track stem that ignores them, auxiliary owners keep only their own mute and stem
// tracks play. A shared kit track is never muted by this rule.
void resolveMuteAndSolo(Track& track, const StemTrackContext& context, bool inStem)
{
    const auto& plan = context.plan;
    const auto& sources = context.sources;
    bool muted = false;
    if (!sources.trackStem || plan.honorMuteSolo)
        muted = track.mute || (context.anySolo && !track.solo);
    else if (track.auxiliaryOwner)
        muted = track.mute;
    track.solo = false;
    track.mute = muted && !track.sharedKit;
    // A kit part that only came along with its kit stays silent in a track stem.
    if (sources.trackStem && !track.sharedKitOwnerID.empty() && !inStem &&
        !contains(sources.keptBeforeKits, track.id))
        track.mute = true;
}

void adjustAudioTrack(Track& track, const StemTrackContext& context, bool inStem)
{
    const auto& plan = context.plan;
    // In a track stem built from MIDI regions with no audio clips selected, only a kit-mix-routed
    // or auxiliary audio track may stay; a stem audio track would sound audio that nobody
    // selected.
    if (!(track.kitMixRouted || !context.sources.trackStem || track.auxiliaryOwner ||
          plan.midiRegions.empty() || !plan.selection.audioClips.empty()))
        throw std::runtime_error("MIDI-region selection cannot include an audio track.");
    // Rendering runs before the filter below, so the range and selection tests see the
    // pattern-local clips it produces.
    if (plan.arrangementSong != nullptr && context.renderDetectorAudio)
        renderPatternDetectorAudio(track, plan, context.workingSong, context.control);

    // Only stem tracks that are not kit-mix routed are cut to the selected clips; other kept
    // tracks keep every clip that starts before the end.
    const bool onlySelected = !plan.selection.empty() && inStem && !track.kitMixRouted;
    std::vector<AudioClip> clips;
    for (const auto& clip : track.audioClips)
    {
        // A clip that starts at or after the range end is dropped; one that starts earlier is kept
        // whole.
        if (audioClipStartSeconds(context.workingSong, clip) >= plan.endSeconds)
            continue;
        if (onlySelected && !selectedAudioClip(plan, track.id, clip.id))
            continue;
        auto& keptClip = clips.emplace_back(clip);
        // The user picked these clips to hear them; a clip's own mute does not silence the bounce.
        if (!plan.honorMuteSolo && !plan.selection.empty() && inStem)
            keptClip.muted = false;
    }
    track.audioClips = std::move(clips);
}

void adjustMidiTrack(Track& track, const StemTrackContext& context, bool inStem)
{
    const auto& plan = context.plan;
    // Only stem tracks look up region items; a null pointer means the track keeps every note and
    // controller up to the end.
    const MidiRegionItems* items = nullptr;
    if (inStem)
        if (const auto found = context.regionItems.find(track.id); found != context.regionItems.end())
            items = &found->second;
    // In a track stem of MIDI regions, a MIDI track must be a shared kit, an auxiliary owner or
    // have selected items; otherwise it would play notes nobody selected.
    if (!(track.sharedKit || !context.sources.trackStem || track.auxiliaryOwner || plan.midiRegions.empty() ||
          items != nullptr))
        throw std::runtime_error("The bounce stem contains an unselected MIDI track.");

    const auto end = plan.endTick;
    std::vector<Note> notes;
    const auto& sourceNotes = static_cast<const std::vector<Note>&>(track.notes);
    for (std::size_t i = 0; i < sourceNotes.size(); ++i)
    {
        const auto& note = sourceNotes[i];
        // Item indices are positions in the track's original note list, so the test uses i before
        // anything is dropped.
        if ((items != nullptr && !items->notes.contains(i)) || note.start >= end)
            continue;
        // Notes are cut at the end: with end 1000, a note at 900 of length 200 keeps length 100,
        // and a note left with zero or negative length is dropped.
        const auto length = std::min(note.length, end - note.start);
        if (length <= 0)
            continue;
        notes.emplace_back(note).length = length;
    }

    std::vector<ControllerEvent> controllers;
    const auto& sourceControllers = static_cast<const std::vector<ControllerEvent>&>(track.controllers);
    for (std::size_t i = 0; i < sourceControllers.size(); ++i)
        if ((items == nullptr || items->controllers.contains(i)) && sourceControllers[i].tick <= end)
            controllers.push_back(sourceControllers[i]);
    // Sustain, sostenuto, hold 2 and all notes off: nothing the stem played may ring past its end.
    for (const auto number : { 64, 66, 69, 123 })
        controllers.push_back(ControllerEvent { end, number, 0, {}, {} });
    // stable_sort keeps events of equal tick in list order, so the releases appended at tick `end`
    // follow any event already on that tick.
    std::stable_sort(controllers.begin(), controllers.end(),
                     [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });

    track.notes = std::move(notes);
    track.controllers = std::move(controllers);
    track.midiClips.clear();
}

using OwnedIds = std::set<std::pair<std::string, std::string>>;

template <typename Channel>
void pruneOutputs(Channel& channel, const std::string& ownerId, const StemIdSet& kept, OwnedIds& sends,
                  OwnedIds& effects)
{
    // An empty target always passes; any other target must be in the kept set.
    const auto valid = [&](const std::string& target) { return target.empty() || contains(kept, target); };
    // An output leaving the kept set is cleared, while sends to a dropped target are erased
    // outright.
    if (!valid(channel.outputTarget))
        channel.outputTarget.clear();
    std::erase_if(channel.sends, [&](const Send& send) { return !valid(send.targetId); });
    // Records each surviving send and every effect under its owner id for pruneStemRouting's
    // automation test.
    for (const auto& send : channel.sends)
        sends.emplace(ownerId, send.id);
    for (const auto& effect : channel.effects)
        effects.emplace(ownerId, effect.id);
}

} // namespace

void adjustStemTrack(Track& track, const StemTrackContext& context)
{
    const auto& sources = context.sources;
    const bool inStem = contains(sources.stemTracks, track.id);
    // Set before mute and solo, which read it: in a track stem every non-stem track that is not a
    // shared kit becomes an auxiliary owner.
    track.auxiliaryOwner = sources.trackStem && !inStem && !track.sharedKit;
    resolveMuteAndSolo(track, context, inStem);
    // Kind 1 takes the audio path and kind 0 the MIDI path; any other kind only has its mute and
    // solo resolved.
    if (track.trackKind == 1)
        adjustAudioTrack(track, context, inStem);
    else if (track.trackKind == 0)
        adjustMidiTrack(track, context, inStem);
}

void pruneStemRouting(Song& song, const StemIdSet& kept)
{
    const auto valid = [&](const std::string& target) { return target.empty() || contains(kept, target); };
    OwnedIds sends;
    OwnedIds effects;
    for (auto& track : song.tracks)
    {
        pruneOutputs(track, track.id, kept, sends, effects);
        // The instrument is recorded as an effect slot, so plugin-parameter automation on it
        // survives.
        if (track.instrument.has_value())
            effects.emplace(track.id, track.instrument->id);
        if (!track.sampler.has_value())
            continue;
        // Sampler zone and pad outputs are cleared only when they point outside the kept set; they
        // carry no sends to record.
        if (!valid(track.sampler->zone.output))
            track.sampler->zone.output.clear();
        for (auto& pad : track.sampler->pads)
            if (!valid(pad.zone.output))
                pad.zone.output.clear();
    }
    for (auto& node : song.routingNodes)
        pruneOutputs(node, node.id, kept, sends, effects);
    // Master effects are keyed by an empty owner id, which matches automation lanes whose target
    // id is empty; those lanes pass the validity test.
    for (const auto& effect : song.masterEffects)
        effects.emplace(std::string {}, effect.id);

    std::erase_if(song.automationLanes,
                  [&](const AutomationLane& lane)
                  {
                      // A lane on a dropped track or node goes; a send or plugin lane also goes
                      // when its send or slot was not recorded above; any other lane on a kept
                      // target stays.
                      if (!valid(lane.targetId))
                          return true;
                      if (lane.target == AutomationTarget::sendLevel)
                          return !sends.contains({ lane.targetId, lane.parameterId });
                      if (lane.target == AutomationTarget::pluginParameter)
                          return !effects.contains({ lane.targetId, lane.pluginSlotId });
                      return false;
                  });
}

} // namespace quillvane
