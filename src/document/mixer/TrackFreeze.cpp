/*
 * Freezes an instrument track into a rendered audio track and undoes that. requireFreezable
 * decides whether a track may be frozen, and freezeRenderSong gives the renderer a song holding
 * only that track with a neutral strip. applyTrackFreeze receives that render and the song it came
 * from. It adds an audio track that takes over the source's strip, sends and mixer automation,
 * mutes and locks the source, and records every cloned or redirected id in a FrozenTrackLink.
 * unfreezeTrack reads that link to move everything back. Both editing functions work on a copy and
 * replace the caller's song only after validation, so a refusal leaves it unchanged.
 */
#include "document/mixer/TrackFreeze.h"

#include "document/model/EditIdentifiers.h"
#include "document/model/Song.h"
#include "document/model/SongRules.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

constexpr std::size_t maxTracks = 64;
constexpr std::uint32_t minRenderRate = 8'000;
constexpr std::uint32_t maxRenderRate = 192'000;

[[noreturn]] void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

std::string newFreezeId(std::string_view word)
{
    return makeUniqueId(EditIdFamily::trackFreeze, word);
}

// Lanes that play inside the instrument: its MIDI controllers, its pitch bend and its own
// parameters. They are rendered into the frozen audio and stay with the MIDI source.
bool playsInsideInstrument(const AutomationLane& lane, const Track& source) noexcept
{
    // These lanes are baked into the render, so freezeRenderSong keeps only them and
    // applyTrackFreeze clones every other lane of the source.
    if (lane.target == AutomationTarget::midiController || lane.target == AutomationTarget::pitchBend)
        return true;
    return lane.target == AutomationTarget::pluginParameter && source.instrument.has_value() &&
           lane.pluginSlotId == source.instrument->id;
}

// Visits the sends of tracks first, then those of routing nodes, passing the owner's id so that a
// send is identified by owner and send id.
template <typename Visit>
void forEachSend(Song& song, Visit visit)
{
    for (auto& track : song.tracks)
        for (auto& send : track.sends)
            visit(track.id, send);
    for (auto& node : song.routingNodes)
        for (auto& send : node.sends)
            visit(node.id, send);
}

const std::string* clonedIdOf(const std::vector<FrozenSendLink>& links, std::string_view sourceId)
{
    // Linear searches over the link records; an id created after freezing has no entry, so null
    // comes back and the caller keeps the id as it is.
    for (const auto& link : links)
        if (link.sourceSendId == sourceId)
            return &link.clonedSendId;
    return nullptr;
}

const std::string* sourceSendIdOf(const std::vector<FrozenSendLink>& links, std::string_view clonedId)
{
    for (const auto& link : links)
        if (link.clonedSendId == clonedId)
            return &link.sourceSendId;
    return nullptr;
}

const std::string* sourceLaneIdOf(const std::vector<FrozenAutomationLink>& links, std::string_view clonedId)
{
    for (const auto& link : links)
        if (link.clonedLaneId == clonedId)
            return &link.sourceLaneId;
    return nullptr;
}

bool isRestoredLaneId(const std::vector<FrozenAutomationLink>& links, std::string_view laneId)
{
    return std::any_of(links.begin(), links.end(),
                       [laneId](const FrozenAutomationLink& link) { return link.sourceLaneId == laneId; });
}

} // namespace

Track& Song::freezeSourceTrack(std::string_view trackId)
{
    // Runs the const lookup and casts constness away; the track belongs to this non-const song, so
    // writing through the reference is allowed.
    return const_cast<Track&>(std::as_const(*this).freezeSourceTrack(trackId));
}

const Track& Song::freezeSourceTrack(std::string_view trackId) const
{
    if (const auto* track = findTrack(trackId))
        return *track;
    refuse("The freeze source track no longer exists.");
}

Track& Song::frozenPairTrack(std::string_view trackId)
{
    return const_cast<Track&>(std::as_const(*this).frozenPairTrack(trackId));
}

const Track& Song::frozenPairTrack(std::string_view trackId) const
{
    if (const auto* track = findTrack(trackId))
        return *track;
    refuse("The frozen source/audio track no longer exists.");
}

void Song::requireFreezable(std::string_view trackId) const
{
    const auto& track = freezeSourceTrack(trackId);
    // Both kit owners (sharedKit set) and kit parts (naming an owner) are refused.
    if (track.sharedKit || !track.sharedKitOwnerID.empty())
        refuse(
            "Shared drum parts use one choke-aware instrument. Bounce the kit or selected part outputs; keep "
            "the editable MIDI tracks.");
    if (track.trackKind != 0)
        refuse("Freeze an instrument track; audio clips are already rendered.");
    if (track.notes.empty())
        refuse("The selected instrument track has no notes to freeze.");
    // The id is refused whether it is the source or the audio track of an existing pair, so one
    // track never belongs to two links.
    if (std::any_of(frozenTracks.begin(), frozenTracks.end(),
                    [&](const FrozenTrackLink& link)
                    { return link.sourceTrackId == trackId || link.audioTrackId == trackId; }))
        refuse("This track is already part of a frozen pair.");
    if (track.sampler.has_value())
    {
        if (!track.sampler->zone.output.empty())
            refuse("Freeze separate sampler outputs individually before combining them.");
        if (std::any_of(track.sampler->pads.begin(), track.sampler->pads.end(),
                        [](const SamplerPad& pad) { return !pad.zone.output.empty(); }))
            refuse("This drum rack has separate pad outputs. Return pads to the track output or bounce the "
                   "outputs "
                   "individually.");
    }
}

Song freezeRenderSong(const Song& song, std::string_view trackId)
{
    song.requireFreezable(trackId);
    Song render = song;
    // The source is copied from song, not from render, so clearing render's tracks cannot touch
    // it.
    Track source = song.freezeSourceTrack(trackId);
    // The strip is neutralised because applyTrackFreeze moves the source's effects, sends, routing
    // and levels onto the audio track; rendering them into the asset as well would apply them
    // twice.
    source.effects.clear();
    source.sends.clear();
    source.outputTarget.clear();
    source.gain = 1.0f;
    source.pan = 0.0f;
    source.mute = false;
    source.solo = false;
    // Unlocked only in the render; the document's source keeps its lock.
    source.locked = false;
    render.tracks.clear();
    render.tracks.push_back(std::move(source));
    // Without buses, returns or other tracks, the render holds just the source feeding a neutral
    // master.
    render.routingNodes.clear();
    render.frozenTracks.clear();
    render.masterGain = 1.0f;
    render.masterPan = 0.0f;
    render.masterMute = false;
    render.masterEffects.clear();
    render.masterRevision = 0;
    const auto& kept = render.tracks.front();
    // Only the source's instrument-internal lanes remain; any other lane would name a track or
    // node the render no longer holds.
    std::erase_if(render.automationLanes, [&](const AutomationLane& lane)
                  { return lane.targetId != kept.id || !playsInsideInstrument(lane, kept); });
    // The reduced song must still pass the project rules before it is rendered.
    songRules()->validateProjectSerialization(render);
    return render;
}

std::string applyTrackFreeze(Song& song, const Song& renderSource, std::string_view trackId,
                             std::shared_ptr<const AudioAsset> renderedAsset)
{
    // Any change since renderSource, compared as whole values, refuses the freeze, so the asset
    // always matches the song it is applied to.
    if (!(song == renderSource))
        refuse("The project changed while the instrument was freezing. Render it again before applying.");
    songRules()->validateProjectSerialization(song);
    song.requireFreezable(trackId);
    // The audio track adds one track, so a song that already has 64 is refused.
    if (song.tracks.size() >= maxTracks)
        refuse("A frozen instrument needs room for its rendered audio track.");
    const auto* asset = renderedAsset.get();
    if (asset == nullptr || asset->channels != 2 || asset->sampleRate < minRenderRate ||
        asset->sampleRate > maxRenderRate || !asset->isFloat())
        refuse("Freeze requires a stereo float render of the source instrument.");
    // Example: an arrangement ending 10.5 seconds in, rendered at 48000 Hz, needs round(504000.0)
    // = 504000 frames.
    const double arrangementFrames =
        std::round(secondsAtTick(song, arrangementEndTick(song)) * static_cast<double>(asset->sampleRate));
    const auto assetFrames = asset->frameCount();
    // Written as !(x >= 1.0) so that a NaN length is refused too, as is an arrangement shorter
    // than one frame.
    if (!(arrangementFrames >= 1.0) || static_cast<double>(assetFrames) < arrangementFrames)
        refuse("Frozen audio is shorter than the musical arrangement.");
    const auto clipFrames = static_cast<std::uint64_t>(arrangementFrames);

    Song edited = song;
    auto& source = edited.frozenPairTrack(trackId);
    const std::string sourceId = source.id;

    FrozenTrackLink link;
    link.id = newFreezeId("freeze-");
    link.sourceTrackId = sourceId;
    link.sourceMute = source.mute;
    link.sourceLocked = source.locked;
    link.sourceSolo = source.solo;
    // Frames past the arrangement end form the release tail: a 510000-frame asset over a
    // 504000-frame clip keeps 6000. The length check above keeps this subtraction from going
    // negative.
    link.releaseTailFrames = assetFrames - clipFrames;

    Track audio;
    audio.id = newFreezeId("frozen-audio-");
    audio.name = source.name + " (frozen)";
    audio.role = source.role;
    audio.trackKind = 1;
    // The audio track inherits the source's whole strip, so the frozen sound passes through the
    // same gain, pan, effects, sends and output.
    audio.gain = source.gain;
    audio.pan = source.pan;
    audio.mute = source.mute;
    audio.solo = source.solo;
    audio.effects = source.effects;
    audio.outputTarget = source.outputTarget;
    audio.sends = source.sends;
    audio.locked = false;
    // Each copied send gets a new id, because send ids must be unique in the song; the link maps
    // each source send id to its clone for automation and for unfreezing.
    for (auto& send : audio.sends)
    {
        auto cloneId = newFreezeId("frozen-send-");
        link.frozenSendLinks.push_back({ send.id, cloneId });
        send.id = std::move(cloneId);
    }
    link.audioTrackId = audio.id;

    AudioClip clip;
    clip.id = newFreezeId("frozen-clip-");
    clip.name = audio.name;
    // The clip starts at tick 0 and spans exactly the arrangement; the tail frames stay in the
    // asset beyond the clip's end.
    clip.start = 0;
    clip.sourceStartFrame = 0;
    clip.frameCount = clipFrames;
    clip.gain = static_cast<float>(std::sqrt(2.0));
    clip.locked = true;
    clip.asset = std::move(renderedAsset);
    audio.audioClips.push_back(std::move(clip));

    // The mixer automation of the source follows the sound onto the audio track; the lanes stay
    // on the source as well, and unfreezing takes the edited clones back.
    std::vector<AutomationLane> clones;
    for (const auto& lane : edited.automationLanes)
    {
        // Lanes the instrument plays were rendered into the audio and are not cloned; the source's
        // volume, pan, send-level and effect-parameter lanes are.
        if (lane.targetId != sourceId || playsInsideInstrument(lane, source))
            continue;
        auto clone = lane;
        clone.id = newFreezeId("frozen-automation-");
        clone.targetId = audio.id;
        // A send-level lane names its send by id, so it is pointed at the cloned send; an id with
        // no clone stays unchanged.
        if (clone.target == AutomationTarget::sendLevel)
            if (const auto* clonedSend = clonedIdOf(link.frozenSendLinks, clone.parameterId))
                clone.parameterId = *clonedSend;
        link.clonedAutomation.push_back(clone.id);
        link.frozenAutomationLinks.push_back({ lane.id, clone.id });
        clones.push_back(std::move(clone));
    }

    // The source stays in the song muted, unsoloed and locked; its former mute, solo and lock were
    // stored in the link above.
    source.mute = true;
    source.solo = false;
    source.locked = true;
    // audio is moved into the track list next, so its id is copied first.
    const std::string audioId = audio.id;
    edited.tracks.push_back(std::move(audio)); // `source` is not used past this point
    std::move(clones.begin(), clones.end(), std::back_inserter(edited.automationLanes));

    // Sidechain feeds into the source's detector now come from the audio that replaces it.
    forEachSend(edited,
                [&](const std::string& ownerId, Send& send)
                {
                    // Sends aimed at the source, such as sidechains into its detector, now aim at
                    // the audio track. Each is recorded by owner and send id so that unfreezing
                    // moves exactly these back.
                    if (send.targetId != sourceId)
                        return;
                    link.frozenSendTargets.push_back({ ownerId, send.id, sourceId });
                    send.targetId = audioId;
                });

    auto linkId = link.id;
    edited.frozenTracks.push_back(std::move(link));
    songRules()->validateProjectSerialization(edited);
    // The project rules run first, then the frozen-pair rules that cover the new link.
    edited.validateFrozenTracks();
    song = std::move(edited);
    return linkId;
}

void unfreezeTrack(Song& song, std::string_view linkId)
{
    Song edited = song;
    const auto found = std::find_if(edited.frozenTracks.begin(), edited.frozenTracks.end(),
                                    [linkId](const FrozenTrackLink& link) { return link.id == linkId; });
    if (found == edited.frozenTracks.end())
        refuse("The selected freeze link no longer exists.");
    // Copied by value because the link is erased from edited below while still being read.
    const FrozenTrackLink link = *found;

    auto& source = edited.frozenPairTrack(link.sourceTrackId);
    const auto& audio = edited.frozenPairTrack(link.audioTrackId);
    const std::string sourceId = source.id;
    const std::string audioId = audio.id;
    // The source takes the audio track's current strip, so mixer changes made while frozen survive
    // unfreezing; only the lock comes from the link.
    source.mute = audio.mute;
    source.solo = audio.solo;
    source.gain = audio.gain;
    source.pan = audio.pan;
    source.effects = audio.effects;
    source.outputTarget = audio.outputTarget;
    source.sends = audio.sends;
    source.locked = link.sourceLocked;
    // Cloned sends get their original ids back; sends added while frozen keep theirs.
    for (auto& send : source.sends)
        if (const auto* original = sourceSendIdOf(link.frozenSendLinks, send.id))
            send.id = *original;

    // The audio track's lanes go back to the source: clones replace the lanes they were cloned
    // from, in their places (a clone deleted while frozen deletes its original), and lanes made
    // on the audio track while frozen follow at the end.
    std::vector<AutomationLane> restored;
    // Every lane on the audio track becomes a source lane again, taking back its original lane id
    // and send id wherever the link holds them.
    for (const auto& lane : edited.automationLanes)
    {
        if (lane.targetId != audioId)
            continue;
        auto back = lane;
        back.targetId = sourceId;
        if (const auto* original = sourceLaneIdOf(link.frozenAutomationLinks, lane.id))
            back.id = *original;
        if (back.target == AutomationTarget::sendLevel)
            if (const auto* original = sourceSendIdOf(link.frozenSendLinks, back.parameterId))
                back.parameterId = *original;
        restored.push_back(std::move(back));
    }
    std::vector<AutomationLane> lanes;
    lanes.reserve(edited.automationLanes.size());
    // Example: lanes [S (source volume), X, C (clone of S), N (made while frozen)] give restored
    // [S', N'] and then [S', X, N']: S' takes S's place and N' goes to the end.
    for (auto& lane : edited.automationLanes)
    {
        if (lane.targetId == audioId)
            continue;
        if (!isRestoredLaneId(link.frozenAutomationLinks, lane.id))
        {
            lanes.push_back(std::move(lane));
            continue;
        }
        const auto match = std::find_if(restored.begin(), restored.end(),
                                        [&](const AutomationLane& back) { return back.id == lane.id; });
        // The clone was deleted while frozen, so its original is dropped too.
        if (match == restored.end())
            continue;
        lanes.push_back(std::move(*match));
        restored.erase(match);
    }
    std::move(restored.begin(), restored.end(), std::back_inserter(lanes));
    edited.automationLanes = std::move(lanes);

    // The audio track goes only after its strip and lanes were taken over.
    std::erase_if(edited.tracks, [&](const Track& track) { return track.id == audioId; });

    forEachSend(edited,
                [&](const std::string& ownerId, Send& send)
                {
                    if (send.targetId != audioId)
                        return;
                    const bool moved =
                        std::any_of(link.frozenSendTargets.begin(), link.frozenSendTargets.end(),
                                    [&](const FrozenSendTarget& target)
                                    { return target.ownerId == ownerId && target.sendId == send.id; });
                    // Sends recorded at freeze time, and any sidechain send, go back to the
                    // source; other sends into the audio track keep their target.
                    if (moved || send.sidechain)
                        send.targetId = sourceId;
                });

    std::erase_if(edited.frozenTracks, [linkId](const FrozenTrackLink& entry) { return entry.id == linkId; });
    songRules()->validateProjectSerialization(edited);
    edited.validateFrozenTracks();
    song = std::move(edited);
}

} // namespace quillvane
