/*
 * Reads one mixer channel into a snapshot that can be compared, and applies a single control
 * change against such a snapshot. mixerChannelState gathers the channel's values, lock, revision
 * and its volume and pan lanes, and refuses duplicate ids, invalid stored values and invalid
 * lanes. applyMixValue rereads the snapshot, requires it to equal the caller's held one, and
 * derives the new state through changedState. It then runs the lock, section, automation and
 * revision checks and writes the change into a copy, which must pass project serialization before
 * it replaces the song.
 */
#include "document/mixer/MixerValues.h"

#include "document/model/Song.h"
#include "document/model/SongRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace quillvane
{
namespace
{

// Codes stored in MixerChannelState::kind.
constexpr std::int32_t trackKind = 0;
constexpr std::int32_t busKind = 1;
constexpr std::int32_t returnKind = 2;
constexpr std::int32_t masterKind = 3;

[[noreturn]] void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

// Tracks cap gain at 1; buses, returns and the master cap it at 2.
float maxGainOf(std::int32_t kind) noexcept
{
    return kind == trackKind ? 1.0f : 2.0f;
}

bool isVolumeOrPan(AutomationTarget target) noexcept
{
    return target == AutomationTarget::volume || target == AutomationTarget::pan;
}

bool requireFlag(double value, const char* refusal)
{
    // Any value other than exactly 0 or 1, such as 0.5, refuses.
    if (value != 0.0 && value != 1.0)
        refuse(refusal);
    return value == 1.0;
}

MixerChannelState changedState(const MixerChannelState& current, MixParameter parameter, double value)
{
    auto next = current;
    switch (parameter)
    {
        case MixParameter::gain:
            // The negated range test also refuses NaN.
            if (!(value >= 0.0 && value <= maxGainOf(current.kind)))
                refuse(current.kind == trackKind ? "Track gain must be between 0 and 1."
                                                 : "Bus/return gain must be between 0 and 2.");
            next.gain = static_cast<float>(value);
            return next;
        case MixParameter::pan:
            if (!(value >= -1.0 && value <= 1.0))
                refuse("Pan must be between -1 and 1.");
            next.pan = static_cast<float>(value);
            return next;
        case MixParameter::mute:
            next.mute = requireFlag(value, "Mute requires exactly 0 or 1.");
            return next;
        case MixParameter::solo:
            if (current.kind != trackKind)
                refuse("Solo is available on instrument/audio tracks, not buses or returns.");
            next.solo = requireFlag(value, "Solo requires exactly 0 or 1.");
            return next;
    }
    // Reached only for a parameter outside the four enumerators, such as one cast from an
    // out-of-range integer.
    refuse("Choose a supported mixer control.");
}

// Whether a reading lane with points drives the control that `parameter` changes.
bool drivenByAutomation(const MixerChannelState& state, MixParameter parameter) noexcept
{
    if (parameter != MixParameter::gain && parameter != MixParameter::pan)
        return false;
    // Converts to the integer target code because the snapshot stores lane targets and read modes
    // as integers; readMode 0 there means Read.
    const auto target = static_cast<std::int32_t>(parameter == MixParameter::gain ? AutomationTarget::volume
                                                                                  : AutomationTarget::pan);
    return std::any_of(state.lanes.begin(), state.lanes.end(),
                       [target](const MixerLaneState& lane)
                       { return lane.target == target && lane.readMode == 0 && lane.hasPoints; });
}

} // namespace

MixerChannelState mixerChannelState(const Song& song, std::string_view channelId)
{
    MixerChannelState state;
    state.channelId = channelId;
    // Matches are counted over the master, every track and every node, so an empty id that is also
    // held by a track or node counts twice and is refused.
    int matches = 0;
    if (channelId.empty())
    {
        state.kind = masterKind;
        state.gain = song.masterGain;
        state.pan = song.masterPan;
        state.mute = song.masterMute;
        state.revision = song.masterRevision;
        ++matches;
    }
    for (const auto& track : song.tracks)
    {
        if (track.id != channelId)
            continue;
        state.kind = trackKind;
        state.gain = track.gain;
        state.pan = track.pan;
        state.mute = track.mute;
        state.solo = track.solo;
        state.locked = track.locked;
        state.revision = track.revision;
        ++matches;
    }
    for (const auto& node : song.routingNodes)
    {
        if (node.id != channelId)
            continue;
        // Only node types 0 (bus) and 1 (return) are accepted; they map to kinds 1 and 2.
        if (node.type != 0 && node.type != 1)
            refuse("The mixer channel has an invalid bus type.");
        state.kind = node.type == 0 ? busKind : returnKind;
        state.gain = node.gain;
        state.pan = node.pan;
        state.mute = node.mute;
        state.solo = false;
        state.locked = false;
        state.revision = 0;
        ++matches;
    }
    if (matches == 0)
        refuse("This mixer channel no longer exists. Open its controls again.");
    if (matches > 1)
        refuse("Mixer channel IDs must be unique. Repair the project before editing.");
    // Stored values must fit the same ranges an edit enforces, so a snapshot never carries NaN or
    // an out-of-range gain or pan.
    if (!(std::isfinite(state.gain) && state.gain >= 0.0f && state.gain <= maxGainOf(state.kind)) ||
        !(std::isfinite(state.pan) && state.pan >= -1.0f && state.pan <= 1.0f))
        refuse("This channel has invalid mixer settings. Repair the project before editing.");

    std::unordered_set<std::string_view> laneIds;
    for (const auto& lane : song.automationLanes)
    {
        if (lane.targetId != channelId || !isVolumeOrPan(lane.target))
            continue;
        // Lane ids are checked for uniqueness only among this channel's volume and pan lanes.
        if (lane.id.empty() || !laneIds.insert(lane.id).second)
            refuse("Mixer automation lane IDs must be unique and nonempty.");
        if (lane.readMode != AutomationReadMode::read && lane.readMode != AutomationReadMode::off)
            refuse("This mixer automation lane has an invalid mode.");
        state.lanes.push_back({ lane.id, static_cast<std::int32_t>(lane.target), lane.revision,
                                static_cast<std::int32_t>(lane.readMode), !lane.points.empty() });
    }
    // std::string orders by unsigned bytes, a prefix before the longer id.
    std::sort(state.lanes.begin(), state.lanes.end(),
              [](const MixerLaneState& a, const MixerLaneState& b) { return a.laneId < b.laneId; });
    return state;
}

bool applyMixValue(Song& song, const MixerChannelState& expected, MixParameter parameter, double value)
{
    if (!std::isfinite(value))
        refuse("Enter a finite mixer value.");
    // Rereading and comparing the whole snapshot catches any change since the gesture began,
    // including a lane's revision or read mode.
    const auto current = mixerChannelState(song, expected.channelId);
    if (current != expected)
        refuse("This mixer channel or its automation changed. Open its controls again.");
    const auto next = changedState(current, parameter, value);
    // An unchanged value returns false before the lock, section and automation checks, so a no-op
    // edit is never refused by them.
    if (next == current)
        return false;
    if (current.kind == trackKind && current.locked)
        refuse("Unlock the track before changing its mix.");
    if (std::any_of(song.sections.begin(), song.sections.end(),
                    [](const Section& section) { return section.locked; }))
        refuse("Unlock the song's locked sections before changing a whole-channel mix.");
    // Only gain and pan can be blocked here; mute and solo never count as automation-driven.
    if (drivenByAutomation(current, parameter))
        refuse("This control is driven by Read automation. Turn that lane Off or edit its points before "
               "changing "
               "the fader/pan.");
    // Buses and returns carry no revision, so only tracks and the master can reach the cap; the
    // check refuses instead of wrapping to 0.
    if ((current.kind == trackKind || current.kind == masterKind) &&
        current.revision == std::numeric_limits<std::uint64_t>::max())
        refuse("The channel has reached its revision limit. Its mix was not changed.");

    // Edits go into a copy so that a throw from validation leaves the song untouched.
    Song edited = song;
    if (current.kind == trackKind)
    {
        // Dereferenced without a null check because the snapshot just matched exactly one track
        // with this id.
        auto& track = *edited.findTrack(current.channelId);
        track.gain = next.gain;
        track.pan = next.pan;
        track.mute = next.mute;
        track.solo = next.solo;
        ++track.revision;
    }
    else if (current.kind == masterKind)
    {
        edited.masterGain = next.gain;
        edited.masterPan = next.pan;
        edited.masterMute = next.mute;
        ++edited.masterRevision;
    }
    else
    {
        auto& node = *edited.findRoutingNode(current.channelId);
        node.gain = next.gain;
        node.pan = next.pan;
        node.mute = next.mute;
    }
    songRules()->validateProjectSerialization(edited);
    song = std::move(edited);
    return true;
}

} // namespace quillvane
