// Mixer changes of a track made from the Workspace's own controls: one-step edits (mute, solo, a
// typed value) and the end of a drag of the selected track's level or pan slider. During a drag
// only the engine hears the value; the document takes it once, at the end.

#include "workspace/commands/TrackMixDrag.h"
#include "workspace/core/Workspace.h"

#include "document/mixer/MixerValues.h"
#include "document/model/Song.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace quillvane::desktop
{

void Workspace::changeMix(const std::string& channelId, MixParameter parameter, double value)
{
    // A copy: the caller's id may live in the song this edit replaces.
    const std::string id = channelId;
    edit([&](Song& song) { applyMixValue(song, mixerChannelState(song, id), parameter, value); });
}

void Workspace::finishMix()
{
    if (!mixGestureContext.has_value() || !mixGestureChannel.has_value())
        return;
    const EditContext context = std::move(*mixGestureContext);
    const MixerChannelState channel = std::move(*mixGestureChannel);
    mixGestureContext.reset();
    mixGestureChannel.reset();

    // A drag whose document changed meanwhile is dropped without a word: the slider shows the
    // document again at the refresh below, which says enough.
    if (documentSession.isCurrent(context))
        attempt(
            [&]
            {
                const bool pan = mixGestureControl != 0;
                Song copy = documentSession.song();
                const double value = pan ? panSlider.getValue() : levelSlider.getValue();
                if (applyMixValue(copy, channel, pan ? MixParameter::pan : MixParameter::gain, value) &&
                    documentSession.commitEdit(std::move(copy), context, {}))
                    updateEngine();
            });

    // Whatever happened, the engine plays the document's mix again; the channel may be gone.
    try
    {
        const EngineMix mix = committedMix(documentSession.song(), channel.channelId);
        engine.setTrackMix(channel.channelId, mix.gain, mix.pan, mix.mute, mix.solo);
    }
    catch (const std::exception&)
    {
    }
    refresh();
}

} // namespace quillvane::desktop
