#pragma once

#include "document/mixer/MixerValues.h"
#include "document/session/EditContext.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillvane
{
class DocumentSession;
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// What the engine plays for one channel: the four values a mixer edit can change.
struct EngineMix
{
    float gain = 0.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;

    bool operator==(const EngineMix&) const = default;
};

// The document's mix of a channel. Throws std::invalid_argument when the channel is gone.
[[nodiscard]] EngineMix committedMix(const Song& song, std::string_view channelId);

// One fader or pan drag on a track: while it lasts the dragged value is only previewed in the
// engine; its end commits the value once, so one drag makes one undo step. The drag remembers the
// channel and the document as they were at its start, so an edit that lands meanwhile is never
// overwritten by a value computed from the old document.
class TrackMixDrag
{
public:
    // Starts a drag of the gain or the pan of the channel. Throws std::invalid_argument when the
    // channel cannot be read (the drag stays off).
    void begin(const DocumentSession& session, const std::string& channelId, MixParameter control);

    [[nodiscard]] bool active() const noexcept { return channel.has_value(); }
    [[nodiscard]] const std::string& channelId() const noexcept;

    // The mix the engine plays while the control is at `value`: the captured mix with the dragged
    // control replaced. Empty when no drag runs; when editing was refused or the document changed
    // since the start, the drag is dropped and the result is empty too (the caller puts the
    // committed mix back).
    [[nodiscard]] std::optional<EngineMix> preview(const DocumentSession& session, double value,
                                                   bool editingAllowed);

    // Ends the drag and commits `value` as one undo step; the drag is over whatever happens.
    // Returns false when no drag ran or the value was already the document's. Throws StaleEdit
    // when the document changed since the start, std::invalid_argument when the mixer refuses
    // the value; the document is unchanged then.
    bool finish(DocumentSession& session, double value);

    // Drops the drag without committing anything; true when one was running.
    bool cancel() noexcept;

    // A drag runs whose document has changed since it started.
    [[nodiscard]] bool stale(const DocumentSession& session) const;

private:
    std::optional<MixerChannelState> channel;
    std::optional<EditContext> context;
    MixParameter control = MixParameter::gain;
};

} // namespace quillvane::desktop
