#pragma once

#include <string>

namespace quillvane::desktop
{

class Workspace;

// The steps the tick and the live keyboard take through one place: the MIDI input choices and
// status texts of the Audio / MIDI settings, and the piano keys' own audition. A step of a
// feature still to be built does nothing; a built one calls the Workspace operation of the same
// purpose.

// The MIDI keyboards offered, read again, with an automatic choice allowed.
void pendingRefreshMidiInputChoices(Workspace& workspace);
// The MIDI status texts under the live keyboard and in the piano panel.
void pendingUpdateMidiStatus(Workspace& workspace);
// Releases the key the piano keys audition, as letting go of the mouse does.
void pendingReleasePianoKeyAudition(Workspace& workspace);
// The MIDI input chosen in the live keyboard's list (two empty texts: the automatic choice).
void pendingChooseMidiInput(Workspace& workspace, const std::string& name, const std::string& identifier);

} // namespace quillvane::desktop
