#pragma once

#include <string>

namespace quillvane::desktop
{

class Workspace;

// The steps the tick and the live keyboard take that belong to features still to be built: the
// MIDI input choices and status texts of the Audio / MIDI settings, and the piano keys' own
// audition. Until those arrive these do nothing; when they do, each of these calls the
// Workspace operation of the same purpose, and this is the one place that changes.

// The MIDI keyboards offered, read again, with an automatic choice allowed.
void pendingRefreshMidiInputChoices(Workspace& workspace);
// The MIDI status texts under the live keyboard and in the piano panel.
void pendingUpdateMidiStatus(Workspace& workspace);
// Releases the key the piano keys audition, as letting go of the mouse does.
void pendingReleasePianoKeyAudition(Workspace& workspace);
// The MIDI input chosen in the live keyboard's list (two empty texts: the automatic choice).
void pendingChooseMidiInput(Workspace& workspace, const std::string& name, const std::string& identifier);

} // namespace quillvane::desktop
