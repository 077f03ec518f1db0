// One audio file dropped onto a row of a sample drum kit replaces that pad's sample. The drag
// records what the editor showed when it entered; a drop after the rows, the scroll position or
// the document moved is refused, because the row under the pointer may no longer be the pad the
// user aimed at.

#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "document/model/Song.h"
#include "document/patterns/StepRows.h"

#include <algorithm>

namespace quillvane::desktop
{
namespace
{

bool isAudioFileName(const juce::String& path)
{
    // Only the extension is tested and the file is not opened. JUCE's hasFileExtension takes the
    // semicolon-separated list.
    return juce::File(path).hasFileExtension("wav;wave;aif;aiff;flac;ogg;mp3;m4a;wma");
}

// The same text is shown while dragging over a shared part and when dropping on one.
const juce::String sharedPartText =
    "Shared drum part: click Sound, then Load sample / Drum pad to replace its pad on the kit owner.";

} // namespace

bool Workspace::ChannelRack::isInterestedInFileDrag(const juce::StringArray& files)
{
    // The rack shows interest if any dragged file is audio, but fileDragMove highlights a row only
    // when exactly one file is dragged.
    return std::any_of(files.begin(), files.end(), isAudioFileName);
}

bool Workspace::ChannelRack::canDropSample() const
{
    const Track* track = workspace.selectedTrack();
    return isViewCurrent() && unavailableMessage.isEmpty() &&
           workspace.pianoRoll->focusedPattern() != nullptr && track != nullptr && track->trackKind != 1;
}

int Workspace::ChannelRack::dropRowAt(int x, int y) const
{
    // Points outside the grid, and those less than 4 pixels from the left edge, hit no row.
    if (!canDropSample() || rowHeight <= 0 || x < 4 || x >= gridArea.getRight() || y < gridArea.getY() ||
        y >= gridArea.getBottom())
        return -1;
    const int visibleRow = (y - gridArea.getY()) / rowHeight;
    // A partly shown row at the bottom is excluded. With a grid 110 high and rows 20 high, only 5
    // full rows count, so a point in the sixth band returns -1.
    if (visibleRow >= gridArea.getHeight() / rowHeight)
        return -1;
    // The visible row is offset by the scroll position. With the grid top at 40, rowHeight 20 and
    // y 85, visible row 2 becomes index firstVisibleRow + 2.
    const auto index = static_cast<std::size_t>(firstVisibleRow + visibleRow);
    return index < rows.size() ? rows[index] : -1;
}

void Workspace::ChannelRack::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    // The state of an earlier drag is cleared first. A drag that enters while no drop is possible
    // therefore keeps an empty dropCheck, and no row can light up.
    dropContext.reset();
    dropCheck = {};
    if (canDropSample())
    {
        dropContext = workspace.documentSession.captureEditContext({ shownTrackId }, false);
        const auto self = juce::Component::SafePointer<ChannelRack>(this);
        // dropCheck captures the shown state by value at entry. It holds only while the track,
        // pattern, clip, row list, scroll, row height and grid rectangle are unchanged and the
        // captured context is still current.
        dropCheck = [self, trackId = shownTrackId, patternId = shownPatternId,
                     clipId = workspace.selectedClipId, shownRows = rows, firstRow = firstVisibleRow,
                     height = rowHeight, grid = gridArea]
        {
            return self != nullptr && self->canDropSample() && self->dropContext.has_value() &&
                   self->workspace.documentSession.isCurrent(*self->dropContext) &&
                   self->shownTrackId == trackId && self->shownPatternId == patternId &&
                   self->workspace.selectedClipId == clipId && self->rows == shownRows &&
                   self->firstVisibleRow == firstRow && self->rowHeight == height && self->gridArea == grid;
        };
    }
    // Entering is handled like a first move, so the target row and the status text appear at once.
    fileDragMove(files, x, y);
}

void Workspace::ChannelRack::fileDragMove(const juce::StringArray& files, int x, int y)
{
    const int row = dropCheck && dropCheck() && files.size() == 1 && isInterestedInFileDrag(files) &&
                            workspace.editingAllowed()
                        ? dropRowAt(x, y)
                        : -1;
    // Nothing is repainted while the pointer stays on the same target row.
    if (row == dropTargetRow)
        return;
    dropTargetRow = row;
    if (row >= 0)
    {
        // row is non-negative only when it came from dropRowAt, which requires canDropSample, so
        // track is not null here.
        const Track* track = workspace.selectedTrack();
        const bool shared = !track->sharedKitOwnerID.empty();
        const bool transposed = shownClipTransposed();
        // A drop is accepted only by a sampler of type 1 with no instrument that is not shared,
        // not locked and not shown transposed.
        const bool droppable = track->sampler.has_value() && track->sampler->type == 1 &&
                               !track->instrument.has_value() && !shared && !track->locked && !transposed;
        juce::String text;
        if (shared)
            text = sharedPartText;
        else if (transposed)
            text = "This clip is transposed; Steps shows source pitches. Select an untransposed clip or use "
                   "Sound "
                   "to choose the exact pad.";
        else if (droppable)
            text = "Drop one audio file to replace " +
                   juce::String::fromUTF8(
                       stepRowDisplayName(workspace.documentSession.song(), *track, row).c_str()) +
                   ". Other pads stay unchanged; Undo restores this sound.";
        else
            text =
                "Select an unlocked sample drum kit to drop samples. Synth kits and shared parts keep their "
                "current instrument.";
        workspace.statusLine.setText(text, juce::dontSendNotification);
        // A row that cannot take the sample is explained in the status line but not highlighted.
        if (!droppable)
            dropTargetRow = -1;
    }
    repaint();
    repaintRowHeaders();
}

void Workspace::ChannelRack::fileDragExit(const juce::StringArray&)
{
    dropTargetRow = -1;
    dropContext.reset();
    dropCheck = {};
    repaint();
    repaintRowHeaders();
}

void Workspace::ChannelRack::filesDropped(const juce::StringArray& files, int x, int y)
{
    // The check and the row are both read before the drag state is cleared below, because clearing
    // empties dropCheck.
    const bool checked = dropCheck && dropCheck();
    const int row = dropRowAt(x, y);
    dropTargetRow = -1;
    dropContext.reset();
    dropCheck = {};
    repaint();
    repaintRowHeaders();

    if (!workspace.editingAllowed())
        return;
    // A drop whose check failed forces a rebuild so the user sees the rows as they are now before
    // trying again.
    if (!canDropSample() || !checked)
    {
        workspace.statusLine.setText(
            "The displayed drum kit changed. Check its rows and drop the file again.",
            juce::dontSendNotification);
        rebuild();
        return;
    }
    // A drop is refused while another Steps edit is still in progress.
    if (editInProgress())
    {
        workspace.statusLine.setText("Finish the current Steps edit before dropping a sample.",
                                     juce::dontSendNotification);
        return;
    }
    const Track* track = workspace.selectedTrack();
    // A drop that missed every row gets a pointer to the timeline for adding an audio track.
    if (row < 0)
        workspace.statusLine.setText(
            "Drop one audio file onto a sample drum pad row. Drop on the timeline to add "
            "an audio track.",
            juce::dontSendNotification);
    else if (!track->sharedKitOwnerID.empty())
        workspace.statusLine.setText(sharedPartText, juce::dontSendNotification);
    else if (shownClipTransposed())
        workspace.statusLine.setText("This clip is transposed; Steps shows source pitches. Select an "
                                     "untransposed clip or use Sound to "
                                     "choose the exact drum pad before loading the sample.",
                                     juce::dontSendNotification);
    else
        workspace.attempt([&] { workspace.soundEditor->dropSampleOnPad(files, row); });
}

} // namespace quillvane::desktop
