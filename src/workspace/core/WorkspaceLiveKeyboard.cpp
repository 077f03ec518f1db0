#include "workspace/core/LiveKeyboard.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// A key pressed during a background job is dropped: the job may be replacing what it would play.
void Workspace::handleNoteOn(juce::MidiKeyboardState*, int, int note, float velocity)
{
    if (jobRunning.load())
        return;
    attempt(
        [this, note, velocity]
        {
            if (trackRecording == nullptr && !liveEngine.isMidiTakeActive())
                prepareTransport();
            liveEngine.noteOn(note, liveNoteVelocity(velocity));
        });
}

// Always sent, also during a job and without a guard, so that no note can hang.
void Workspace::handleNoteOff(juce::MidiKeyboardState*, int, int note, float)
{
    liveEngine.noteOff(note);
}

} // namespace quillvane::desktop
