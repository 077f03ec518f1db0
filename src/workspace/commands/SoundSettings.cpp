// Opens the sound that plays a pitch on the selected track, for Steps' Sound button and row tools.

#include "workspace/commands/SoundSettings.h"

#include "workspace/commands/WorkspaceEditorCommands.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/sound/SoundEditor.h"

#include "document/model/Song.h"

namespace quillvane::desktop
{

void showSoundSettings(Workspace& workspace, int pitch, juce::Component* opener)
{
    if (!workspace.editingAllowed())
        return;
    // A SafePointer reads as null once the opener is deleted, so the instrument chooser gets no
    // dangling component if the steps before it remove the opener.
    const juce::Component::SafePointer<juce::Component> from(opener);
    workspace.attempt(
        [&workspace, pitch, &from]
        {
            const SoundSettingsStep step =
                soundSettingsFor(workspace.documentSession.song(), workspace.selectedTrackIndex, pitch);
            // soundSettingsFor decides from the committed song, the selected track and the pitch;
            // a nothing step leaves the selection as it is.
            if (step.kind == SoundSettingsStep::Kind::nothing)
                return;
            if (step.trackIndex != workspace.selectedTrackIndex)
                workspace.selectTrack(step.trackIndex);
            // The track is read after any selection change, since the step may name a different
            // track.
            const Track* track = workspace.selectedTrack();
            if (track == nullptr)
                return;
            switch (step.kind)
            {
                case SoundSettingsStep::Kind::instrumentEditor:
                    workspace.showOwnerPlugin(track->id, step.slotId);
                    break;
                case SoundSettingsStep::Kind::soundPanel:
                    workspace.setEditorPanel(2);
                    // The Sound editor is synced before the pad is picked, so the pick lands on
                    // the list for the current track; pad index 0 is item id 1, since combo box
                    // ids start at 1.
                    workspace.soundEditor->sync();
                    // The pad that plays the pitch, chosen as a click on the pad list would.
                    if (step.padIndex >= 0)
                        workspace.soundEditor->padChooser.setSelectedId(step.padIndex + 1,
                                                                        juce::sendNotificationSync);
                    break;
                case SoundSettingsStep::Kind::instrumentChooser:
                    workspace.showInstruments(from.getComponent());
                    break;
                case SoundSettingsStep::Kind::nothing:
                    break;
            }
        });
}

} // namespace quillvane::desktop
