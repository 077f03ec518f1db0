/*
 * Rewrites a song with shared drum kits into the form the engine plays. withSharedKitMix copies
 * the song, and for each kit owner routeKit adds a kit-mix bus that carries the owner's strip. The
 * owner is reset to a neutral strip that outputs to that bus, all parts' notes and controllers are
 * gathered onto it, and each part becomes an audio-receiving strip fed by a pad route. Afterwards
 * every output and send that named a kit owner is pointed at its bus through the kitMixChannels
 * map, which also marks the song as already converted.
 */
#include "document/mixer/SharedKitMix.h"

#include "document/model/Song.h"
#include "document/patterns/NoteSeed.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/SharedKitValidation.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

bool idTaken(const Song& song, const std::string& id)
{
    // Both tracks and routing nodes count, so a channel id can collide with neither.
    return song.findTrack(id) != nullptr || song.findRoutingNode(id) != nullptr;
}

RoutingNode kitMixChannel(const Track& kit, std::string id)
{
    RoutingNode channel;
    channel.id = std::move(id);
    channel.name = kit.name + " \u00b7 kit mix";
    channel.type = 0;
    channel.outputTarget = kit.outputTarget;
    channel.gain = kit.gain;
    channel.pan = kit.pan;
    channel.mute = kit.mute;
    channel.effects = kit.effects;
    channel.sends = kit.sends;
    channel.kitMix = true;
    channel.kitMixSolo = kit.solo;
    return channel;
}

// The kit's own controller events, rendered from its source backup, up to the song's end.
std::vector<ControllerEvent> kitControllers(const Song& song, const Track& kit, std::int64_t end)
{
    // Works on a full copy, so restoring the kit's sources and expanding patterns leave both the
    // caller's song and the result untouched.
    auto restored = song;
    auto* owner = restored.findTrack(kit.id);
    restoreKitSources(restored, *owner);
    expandPatternPlacements(restored);
    auto controllers = std::move(restored.findTrack(kit.id)->controllers);
    // Events after the arrangement end are dropped; the part controllers appended later in
    // routeKit are not filtered.
    erase_if(controllers, [end](const ControllerEvent& event) { return event.tick > end; });
    return controllers;
}

// Lanes that belong to the kit's strip move to its kit-mix channel; the instrument's own
// parameters and the MIDI lanes stay with the instrument on the owner.
void moveStripAutomation(Song& result, const Track& owner, const std::string& kitId,
                         const std::string& channelId)
{
    for (auto& lane : result.automationLanes)
    {
        if (lane.targetId != kitId)
            continue;
        switch (lane.target)
        {
            case AutomationTarget::volume:
            case AutomationTarget::pan:
            case AutomationTarget::sendLevel:
                lane.targetId = channelId;
                break;
            case AutomationTarget::pluginParameter:
                // A plugin lane stays on the owner only when it targets the owner's instrument
                // slot; lanes of its effect plugins follow the effects to the channel.
                if (!owner.instrument.has_value() || owner.instrument->id != lane.pluginSlotId)
                    lane.targetId = channelId;
                break;
            case AutomationTarget::midiController:
            case AutomationTarget::pitchBend:
                break;
        }
    }
}

void routeKit(const Song& song, Song& result, const Track& kit)
{
    auto channelId = "__kit_mix_" + kit.id;
    // Appends underscores until the id is free; result already holds the channels of earlier kits,
    // so two kits never share a channel.
    while (idTaken(result, channelId))
        channelId += '_';
    result.kitMixChannels[kit.id] = channelId;
    result.routingNodes.push_back(kitMixChannel(kit, channelId));

    // The end is read from the result before any note moves onto the owner.
    const auto end = arrangementEndTick(result);
    auto* owner = result.findTrack(kit.id);
    // The owner's strip now lives on the channel, so the owner is reset to unity gain, centre pan,
    // unmuted and unsoloed; otherwise the strip would apply twice on the way to the master.
    owner->effects.clear();
    owner->sends.clear();
    owner->gain = 1.0f;
    owner->pan = 0.0f;
    owner->mute = false;
    owner->solo = false;
    owner->outputTarget = channelId;
    owner->controllers = kitControllers(song, kit, end);
    owner->notes.clear();

    std::vector<std::size_t> parts;
    for (std::size_t index = 0; index < result.tracks.size(); ++index)
        if (result.tracks[index].sharedKitOwnerID == kit.id)
            parts.push_back(index);
    // Parts are merged in track-id order, not track-list order, so the merge does not depend on
    // where the parts sit in the track list.
    std::stable_sort(parts.begin(), parts.end(),
                     [&](std::size_t a, std::size_t b) { return result.tracks[a].id < result.tracks[b].id; });

    for (const auto index : parts)
    {
        auto& part = result.tracks[index];
        // The part as the document holds it: its seeds hash its own track.
        const auto& documentPart = song.tracks[index];
        for (const auto& note : part.notes)
        {
            auto& moved = owner->notes.emplace_back(note);
            // A zero seed is replaced by the one computed from the document's part, not from the
            // owner the note now sits on.
            if (moved.variationSeed == 0)
                moved.variationSeed = noteSeed(song, documentPart, note);
        }
        owner->controllers.insert(owner->controllers.end(), part.controllers.begin(), part.controllers.end());
        // RoutingGraph turns this pad route into an owner-to-part edge when the owner has no
        // sampler; with a sampler, the pad's zone output does that job.
        owner->kitPadRoutes.push_back(KitPadRoute { part.padNote, part.id });
        if (owner->sampler.has_value())
            for (auto& pad : owner->sampler->pads)
                if (pad.note == part.padNote)
                    pad.zone.output = part.id;

        part.notes.clear();
        part.controllers.clear();
        part.phrases.clear();
        part.midiClips.clear();
        part.trackKind = 1;
        // kitMixRouted makes the part a valid audio destination in RoutingGraph; with its MIDI
        // gone, it only processes the pad's audio.
        part.kitMixRouted = true;
        if (part.outputTarget == kit.id)
            part.outputTarget = channelId;
    }

    std::stable_sort(owner->controllers.begin(), owner->controllers.end(),
                     [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
    // Stable sorts keep ties in merge order: for controllers, the owner's own first and then each
    // part's in id order; for notes with equal start and pitch, part id order.
    std::stable_sort(owner->notes.begin(), owner->notes.end(),
                     [](const Note& a, const Note& b)
                     { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
    moveStripAutomation(result, *owner, kit.id, channelId);
}

void retarget(std::string& target, const std::map<std::string, std::string>& channels)
{
    if (const auto found = channels.find(target); found != channels.end())
        target = found->second;
}

} // namespace

Song withSharedKitMix(const Song& song)
{
    // A song that has kit-mix channels is already converted, which is why a second application
    // returns an unchanged copy.
    if (!song.kitMixChannels.empty())
        return song;
    validateSharedKits(song);

    auto result = song;
    for (const auto& track : song.tracks)
        if (track.sharedKit)
            routeKit(song, result, track);
    // Without any shared kit nothing refers to an owner, so retargeting is skipped.
    if (result.kitMixChannels.empty())
        return result;

    // Audio that reached a kit owner now reaches its kit-mix channel.
    for (auto& track : result.tracks)
    {
        // The new channels are covered too, because their output and sends were copied from the
        // owner and may name another kit's owner.
        retarget(track.outputTarget, result.kitMixChannels);
        for (auto& send : track.sends)
            retarget(send.targetId, result.kitMixChannels);
    }
    for (auto& node : result.routingNodes)
    {
        retarget(node.outputTarget, result.kitMixChannels);
        for (auto& send : node.sends)
            retarget(send.targetId, result.kitMixChannels);
    }
    return result;
}

} // namespace quillvane
