// A sound row's mix: mute and solo, which live on the instrument (the kit owner for a shared drum
// part), so they hold across every pattern the track plays. Rows of a track whose clips play
// transposed would name other pitches than the ones that sound: their mix stays in the Mixer.

#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "document/model/Song.h"
#include "document/patterns/StepRows.h"

#include <algorithm>

namespace quillvane::desktop
{

bool Workspace::ChannelRack::trackTransposed() const
{
    const Track* track = workspace.selectedTrack();
    if (track == nullptr || !track->sharedKitOwnerID.empty())
        return false;
    return std::any_of(track->midiClips.begin(), track->midiClips.end(),
                       [](const MidiClip& clip) { return clip.transpose != 0; });
}

bool Workspace::ChannelRack::shownClipTransposed() const
{
    const Track* track = workspace.selectedTrack();
    if (track == nullptr || track->midiClips.empty())
        return false;
    const auto selected =
        std::find_if(track->midiClips.begin(), track->midiClips.end(),
                     [this](const MidiClip& clip) { return clip.id == workspace.selectedClipId; });
    const MidiClip& clip = selected != track->midiClips.end() ? *selected : track->midiClips.front();
    return clip.transpose != 0;
}

void Workspace::ChannelRack::rowMix(int pitch, int flag)
{
    const Track* track = workspace.selectedTrack();
    if (track == nullptr || track->id != shownTrackId ||
        workspace.documentSession.identity() != shownDocumentIdentity)
        return;
    const int row = rowPitchFor(pitch);
    const std::string trackId = track->id;
    const StepRowSettings settings = stepRowSettings(workspace.documentSession.song(), trackId, row);
    if (flag == 0)
        workspace.edit([trackId, row, muted = !settings.muted](Song& song)
                       { setStepRowMuted(song, trackId, row, muted); });
    else
        workspace.edit([trackId, row, solo = !settings.solo](Song& song)
                       { setStepRowSolo(song, trackId, row, solo); });
}

} // namespace quillvane::desktop
