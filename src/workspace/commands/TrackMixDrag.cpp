/*
 * Runs one gain or pan drag in three phases: begin snapshots the channel's mixer state together
 * with an edit context from the session, preview builds engine values from that snapshot alone
 * without touching the document, and finish applies the final value to a copy of the song and
 * commits it against the captured context. The two optionals are the state the members share: a
 * present channel snapshot is what marks a drag as running, and cancel clears both. committedMix
 * reads the document's own values for the same channel.
 */
#include "workspace/commands/TrackMixDrag.h"

#include "document/model/Song.h"
#include "document/session/DocumentSession.h"

#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{

EngineMix committedMix(const Song& song, std::string_view channelId)
{
    const MixerChannelState state = mixerChannelState(song, channelId);
    return { state.gain, state.pan, state.mute, state.solo };
}

void TrackMixDrag::begin(const DocumentSession& session, const std::string& channelId, MixParameter dragged)
{
    // Checked before cancel(), so a refused parameter leaves any drag that is already running
    // untouched.
    if (dragged != MixParameter::gain && dragged != MixParameter::pan)
        throw std::invalid_argument("Only a channel's volume or pan can be dragged.");
    cancel();
    // Read into a local first: if reading the channel throws, the earlier drag is already
    // cancelled and `channel` stays empty, so the new drag never half-starts.
    MixerChannelState state = mixerChannelState(session.song(), channelId);
    context = session.captureEditContext({}, false);
    channel = std::move(state);
    control = dragged;
}

const std::string& TrackMixDrag::channelId() const noexcept
{
    // A function-local static gives a reference that stays valid after the call when no drag runs.
    static const std::string none;
    return channel ? channel->channelId : none;
}

std::optional<EngineMix> TrackMixDrag::preview(const DocumentSession& session, double value,
                                               bool editingAllowed)
{
    if (!channel)
        return std::nullopt;
    // Once the document has moved on, the snapshot can no longer be trusted, so the whole drag is
    // dropped and a later finish returns false.
    if (!editingAllowed || !context || !session.isCurrent(*context))
    {
        cancel();
        return std::nullopt;
    }
    // Mute and solo come from the snapshot taken at begin, not from the current song.
    EngineMix mix { channel->gain, channel->pan, channel->mute, channel->solo };
    if (control == MixParameter::gain)
        mix.gain = static_cast<float>(value);
    else
        mix.pan = static_cast<float>(value);
    return mix;
}

bool TrackMixDrag::finish(DocumentSession& session, double value)
{
    if (!channel || !context)
    {
        cancel();
        return false;
    }
    // Moved out before cancel(), so the drag is already over even if requireCurrent or commitEdit
    // throws below.
    const MixerChannelState state = std::move(*channel);
    const EditContext captured = std::move(*context);
    cancel();
    // Checked first: the mixer would otherwise refuse an edit of the same channel with its own,
    // vaguer text.
    session.requireCurrent(captured);
    Song edited = session.song();
    if (!applyMixValue(edited, state, control, value))
        return false;
    return session.commitEdit(std::move(edited), captured, {});
}

bool TrackMixDrag::stale(const DocumentSession& session) const
{
    // A running drag with no captured context also counts as stale.
    return channel.has_value() && (!context.has_value() || !session.isCurrent(*context));
}

bool TrackMixDrag::cancel() noexcept
{
    const bool wasActive = channel.has_value();
    channel.reset();
    context.reset();
    return wasActive;
}

} // namespace quillvane::desktop
