#include "workspace/pianoroll/PianoRoll.h"

#include "document/model/Song.h"

#include <algorithm>

namespace quillvane::desktop
{

Workspace::PianoRoll::PianoRoll(Workspace& owner)
    : PlaceholderPanel("Piano roll")
    , workspace(owner)
{
}

const MidiPattern* Workspace::PianoRoll::focusedPattern() const
{
    const Track* track = workspace.selectedTrack();
    if (track == nullptr || track->trackKind != 0 || track->midiClips.empty())
        return nullptr;
    const auto& clips = track->midiClips;
    const auto named =
        std::find_if(clips.begin(), clips.end(),
                     [&](const MidiClip& clip) { return clip.id == workspace.selectedClipId; });
    const MidiClip& clip = named != clips.end() ? *named : clips.front();
    return workspace.documentSession.song().findPattern(clip.patternId);
}

int Workspace::PianoRoll::rowHeight() const noexcept
{
    return workspace.pianoRowHeight;
}

juce::Rectangle<float> Workspace::PianoRoll::noteBounds(const Note& note) const
{
    const auto row = static_cast<float>(rowHeight());
    const float x = static_cast<float>(note.start) * pixelsPerTick;
    const float width = std::max(static_cast<float>(note.length) * pixelsPerTick - 1.0f, 5.0f);
    return { x, row * static_cast<float>(127 - note.pitch), width, row - 1.0f };
}

} // namespace quillvane::desktop
