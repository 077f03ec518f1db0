/*
 * Each mixer call is routed from a track id to a graph node through resolveNodeId, findNode and
 * healthyNode, and then reads or writes that node's atomics and send words. Setters check their
 * ranges first and throw std::invalid_argument on a bad value, then return false when no node or
 * send matches. Readers return a default whose present flag is false in the same cases. Each
 * send's level word holds two halves, read by lowLevel and highLevel: the committed level and the
 * preview. Each setter rewrites one half and carries the other over.
 */
#include "engine/ArrangementEngineImpl.h"

#include <bit>
#include <cmath>
#include <stdexcept>

// The mixer's live face: gains, pans, mutes, solos and send levels written into the playing
// graph's atomics while the user drags, and what the audio thread actually rendered read back.
// Nothing here waits for the audio thread: the track snapshot is a sequence lock tried three
// times, the send words are single loads.

namespace quillvane
{
namespace
{

bool inRange(float value, float low, float high) noexcept
{
    // NaN and infinities fail isfinite, so they are refused along with values outside the closed
    // range.
    return std::isfinite(value) && value >= low && value <= high;
}

// A send of the node's track by id; -1 when the track has none such.
std::int32_t findSend(const GraphNode& node, const std::string& sendId) noexcept
{
    const auto& sends = node.track.sends;
    // The search is also bounded by sendStates, so a send the track lists but that has no shared
    // state is not found.
    for (std::size_t index = 0; index < sends.size() && index < node.sendStates.size(); ++index)
        if (sends[index].id == sendId)
            return static_cast<std::int32_t>(index);
    return -1;
}

// Whether automation in Read mode with points drives the send's level.
bool automationDrivesSend(const ScheduleTrack* track, std::int32_t send) noexcept
{
    if (track == nullptr || send < 0 || static_cast<std::size_t>(send) >= track->sendLanes.size())
        return false;
    const std::int32_t lane = track->sendLanes[static_cast<std::size_t>(send)];
    if (lane < 0 || static_cast<std::size_t>(lane) >= track->lanes.size())
        return false;
    const AutomationLane& driving = track->lanes[static_cast<std::size_t>(lane)].lane;
    // A lane in another mode, or one with no points, leaves the send's level to the mixer.
    return driving.readMode == AutomationReadMode::read && !driving.points.empty();
}

} // namespace

std::string ArrangementEngine::Impl::resolveNodeId(const std::string& trackId,
                                                   const std::string& slotId) const
{
    const std::lock_guard lock(engineMutex);
    // Without a current schedule no kit mapping is known, and the id is returned unchanged.
    if (currentSchedule == nullptr)
        return trackId;
    const Song& song = currentSchedule->songCopy;
    if (trackId.empty())
        return song.engineRoutingText;
    const auto channel = song.kitMixChannels.find(trackId);
    if (channel == song.kitMixChannels.end())
        return trackId;
    // The kit owner's own instrument stays on its own node.
    if (!slotId.empty())
        for (const auto& node : nodes)
            if (node->track.id == trackId && node->track.instrument.has_value() &&
                node->track.instrument->id == slotId)
                return trackId;
    // Any other call for a kit member, including one with an empty slot id, goes to the member's
    // mix channel node.
    return channel->second;
    return trackId;
}

std::int32_t ArrangementEngine::Impl::findNode(const std::string& trackId) const
{
    const std::string id = resolveNodeId(trackId, {});
    // An empty resolved id never matches a node, for example an empty track id when
    // engineRoutingText is empty.
    if (id.empty())
        return -1;
    for (std::size_t index = 0; index < nodes.size(); ++index)
        if (nodes[index]->track.id == id)
            return static_cast<std::int32_t>(index);
    return -1;
}

GraphNode* ArrangementEngine::Impl::healthyNode(const std::string& trackId) const
{
    // A failed or unloaded engine reports no node, so setters return false and readers return
    // defaults.
    if (!loaded.load() || failureCode.load() != noEngineFailure)
        return nullptr;
    const std::int32_t index = findNode(trackId);
    return index < 0 ? nullptr : nodes[static_cast<std::size_t>(index)].get();
}

bool ArrangementEngine::setTrackMix(const std::string& trackId, float gain, float pan, bool mute, bool solo)
{
    Impl& engine = *impl;
    engine.requireMessageThread();
    if (!inRange(gain, 0.0f, 2.0f) || !inRange(pan, -1.0f, 1.0f))
        throw std::invalid_argument("Invalid streaming gain or pan.");
    // Only the loaded flag is checked here, not the failure code.
    const std::int32_t index = engine.loaded.load() ? engine.findNode(trackId) : -1;
    if (index < 0)
        return false;
    GraphNode& node = *engine.nodes[static_cast<std::size_t>(index)];
    // Soloing a bus or return is refused unless it uses constant-power pan or belongs to a shared
    // kit; unsoloing is always allowed.
    if (solo && node.busLike && !node.constantPowerPan && node.track.sharedKitOwnerID.empty())
        throw std::invalid_argument("Bus and return solo is not supported; solo the source tracks instead.");

    node.gain.exchange(gain);
    node.pan.exchange(pan);
    node.mute.exchange(mute);
    // exchange returns the previous solo, so the audition is republished only when solo actually
    // changed and an audition is active.
    const bool soloBefore = node.solo.exchange(solo);
    if (soloBefore != solo && !engine.currentSoloAudition.empty())
        engine.publishSoloAudition(engine.currentSoloAudition);
    return true;
}

TrackMixState ArrangementEngine::trackMixState(const std::string& trackId) const
{
    const Impl& engine = *impl;
    engine.requireMessageThread();
    const GraphNode* const found = engine.healthyNode(trackId);
    if (found == nullptr)
        return {};
    const GraphNode& node = *found;

    // tryRead fails while the audio thread is mid-write. After three failed tries the set values
    // are returned, just as when the audio thread never wrote the snapshot.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        MixSnapshot::Values values;
        if (!node.mixSnapshot.tryRead(values))
            continue;
        // Until the audio thread has rendered the node, the set values are the truth.
        if ((values.flags & MixSnapshot::writtenByAudio) == 0)
            break;
        TrackMixState state;
        state.gain = values.gain;
        state.pan = values.pan;
        state.leftGain = values.leftGain;
        state.rightGain = values.rightGain;
        state.present = true;
        state.rendered = true;
        state.gainAutomated = (values.flags & MixSnapshot::volumeAutomated) != 0;
        state.panAutomated = (values.flags & MixSnapshot::panAutomated) != 0;
        state.mute = (values.flags & MixSnapshot::muted) != 0;
        state.solo = (values.flags & MixSnapshot::soloed) != 0;
        state.audible = (values.flags & MixSnapshot::channelGainNotZero) != 0;
        return state;
    }
    // The fallback has rendered false and leaves the left and right gains, the automation flags
    // and audible at zero or false.
    TrackMixState fallback;
    fallback.gain = node.gain.load();
    fallback.pan = node.pan.load();
    fallback.present = true;
    fallback.mute = node.mute.load();
    fallback.solo = node.solo.load();
    return fallback;
}

bool ArrangementEngine::setSendGain(const std::string& trackId, const std::string& sendId, float gain)
{
    Impl& engine = *impl;
    engine.requireMessageThread();
    if (!inRange(gain, 0.0f, 2.0f))
        throw std::invalid_argument("Send gain must be between 0 and 2.");
    GraphNode* const found = engine.healthyNode(trackId);
    if (found == nullptr)
        return false;
    GraphNode& node = *found;
    const std::int32_t send = findSend(node, sendId);
    if (send < 0)
        return false;
    // Only the committed half changes, so a running preview stays in place.
    auto& word = node.sendStates[static_cast<std::size_t>(send)].levelWord;
    const std::uint64_t old = word.load();
    word.store(SendState::pack(std::bit_cast<std::uint32_t>(gain), SendState::flags(old)));
    return true;
}

bool ArrangementEngine::previewSendGain(const std::string& trackId, const std::string& sendId,
                                        std::optional<float> preview)
{
    Impl& engine = *impl;
    engine.requireMessageThread();
    if (preview.has_value() && !inRange(*preview, 0.0f, 2.0f))
        throw std::invalid_argument("Send preview must be between 0 and 2.");
    GraphNode* const found = engine.healthyNode(trackId);
    // Previews also need a current schedule, whose automation decides below whether the drag may
    // apply.
    if (found == nullptr || engine.scheduleNow() == nullptr)
        return false;
    GraphNode& node = *found;
    const std::int32_t send = findSend(node, sendId);
    if (send < 0)
        return false;
    // Automation keeps an automated send; a drag cannot override it.
    if (preview.has_value() && automationDrivesSend(node.scheduleTrack, send))
        return false;
    auto& word = node.sendStates[static_cast<std::size_t>(send)].levelWord;
    const std::uint64_t old = word.load();
    // Clearing with an empty preview writes SendState::noPreview, and it is allowed even on an
    // automated send.
    const float level = preview.value_or(SendState::noPreview);
    // The cast keeps the lower half, the committed level, and replaces only the preview.
    word.store(SendState::pack(static_cast<std::uint32_t>(old), std::bit_cast<std::uint32_t>(level)));
    return true;
}

SendControlState ArrangementEngine::sendState(const std::string& trackId, const std::string& sendId) const
{
    const Impl& engine = *impl;
    engine.requireMessageThread();
    const auto schedule = engine.scheduleNow();
    // Needs a healthy engine and a current schedule; otherwise the result's present flag stays
    // false.
    if (!engine.loaded.load() || engine.failureCode.load() != noEngineFailure || schedule == nullptr)
        return {};
    const std::int32_t index = engine.findNode(trackId);
    if (index < 0)
        return {};
    const GraphNode& node = *engine.nodes[static_cast<std::size_t>(index)];
    const std::int32_t send = findSend(node, sendId);
    if (send < 0)
        return {};
    const auto& shared = node.sendStates[static_cast<std::size_t>(send)];
    const std::uint64_t levels = shared.levelWord.load();
    const std::uint64_t used = shared.usedWord.load();
    const std::uint32_t flags = SendState::flags(used);

    SendControlState state;
    state.baseline = SendState::lowLevel(levels);
    state.present = true;
    state.rendered = (flags & SendState::renderedFlag) != 0;
    // Until the audio thread has rendered this send, gain shows the committed baseline.
    state.gain = state.rendered ? SendState::lowLevel(used) : state.baseline;
    // Schedule tracks are taken by the node's index, so a node beyond the schedule's track list
    // gets no track and reads as neither automated nor enabled.
    const ScheduleTrack* track = static_cast<std::size_t>(index) < schedule->tracks.size()
                                     ? &schedule->tracks[static_cast<std::size_t>(index)]
                                     : nullptr;
    // Once rendered, this is the automated flag the audio thread set; before that, it is whether a
    // Read-mode lane with points drives the send in the current schedule.
    state.read = state.rendered ? (flags & SendState::automatedFlag) != 0 : automationDrivesSend(track, send);
    // A non-negative upper half means a preview is active.
    state.preview = SendState::highLevel(levels) >= 0.0f;
    state.enabled = track != nullptr && static_cast<std::size_t>(send) < track->track.sends.size() &&
                    track->track.sends[static_cast<std::size_t>(send)].enabled;
    return state;
}

TrackMeter ArrangementEngine::trackMeter(const std::string& trackId) const
{
    const Impl& engine = *impl;
    engine.requireMessageThread();
    const GraphNode* const node = engine.healthyNode(trackId);
    if (node == nullptr)
        return {};
    // The meters are plain floats the audio thread decays in place: a reading may be one block
    // old, which a meter display does not mind.
    const auto& meters = node->render.meters;
    // The meters go input, output, sidechain, each left then right, matching the order of
    // TrackMeter's fields.
    return { meters[0], meters[1], meters[2], meters[3], meters[4], meters[5], true };
}

} // namespace quillvane
