#pragma once

namespace quillvane::desktop
{

class Workspace;

// The desktop smoke driver's own scenario, step group by step group, each callable apart from
// the driver on a headless Workspace the caller built (they run in this order there).

// The quick recorder's input choice on the Workspace and the Home page at launch, from the menu
// and from a factory demo.
void runInputAndHomeChecks(Workspace& workspace);
// Join, copy, paste and Undo of two selected MIDI clips through the Clip and Edit menus.
void runClipCommandChecks(Workspace& workspace);
// Leaves the timeline as a press on the first MIDI clip of the track would: a clip gesture of
// `kind` with an edit context of the current document, the current view and no drag yet.
void armClipGesture(Workspace& workspace, int trackIndex, int kind);
// A gesture begun on a replaced document is not committed; Loop needs a selected clip.
void runStaleGestureAndLoopChecks(Workspace& workspace);
// The fourteen review images, when QUILLVANE_REVIEW_OUTPUT names a folder.
void writeDesktopReviewImages(Workspace& workspace);
// Undo and Redo, a package saved and read back, the count-in, playback and an offline mix of a
// one-note song, without a Workspace.
void runDesktopDocumentChecks();

} // namespace quillvane::desktop
