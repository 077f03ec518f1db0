// The track list beside the timeline: which header each row gets, the track-header focus test
// and the shared row height's drag.

#include "workspace/timeline/TrackHeaderList.h"
#include "workspace/commands/TimelineTools.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/SidePanelLayout.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/timeline/TimelineRows.h"
#include "workspace/timeline/TrackHeaderRules.h"
#include "workspace/timeline/TrackRow.h"

#include "document/folders/TrackFolderEdits.h"
#include "document/model/Song.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/ThemeProperties.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace quillvane::desktop
{

// Turns a drag of a row's lower edge into a row height. The pointer's travel from the drag start
// is divided by `divisor`, rounded with std::round (halves away from zero), added to the start
// height and clamped to the row-height limits. For example, start 72, startY 100, divisor 3 and
// pointer 130 give travel 10 and height 82; pointer 95 with divisor 2 gives -2.5, which rounds to
// -3, so the height is 69.
int draggedTrackHeight(int startHeight, int startY, int divisor, int pointerY) noexcept
{
    // A divisor of zero or less is treated as 1, so the division can never be by zero.
    const double travel = (static_cast<double>(pointerY) - startY) / std::max(divisor, 1);
    const double height = static_cast<double>(startHeight) + std::round(travel);
    return static_cast<int>(std::clamp(height, static_cast<double>(minimumTimelineRowHeight),
                                       static_cast<double>(maximumTimelineRowHeight)));
}

// Take lanes and recording passes are neither folder nor track rows, so they give none. A folder
// row without Shift gives into. Otherwise the pointer's side of the row's midpoint decides, using
// integer halving: with rowTop 40 and rowHeight 25 the midpoint is 52, so y 52 and below gives
// after and y 51 gives before.
FolderDrop folderDropAt(bool folderRow, bool trackRow, bool shift, int rowTop, int rowHeight,
                        int pointerY) noexcept
{
    if (!folderRow && !trackRow)
        return FolderDrop::none;
    if (folderRow && !shift)
        return FolderDrop::into;
    return pointerY >= rowTop + rowHeight / 2 ? FolderDrop::after : FolderDrop::before;
}

// Walks up from the focused component towards `within`. It returns true only if `within` is
// reached and some component below it, the focused one included, carries trackHeaderProperty. The
// test runs before `within`'s own flag is read, so that flag never counts. If `within` is not an
// ancestor of the focus, or nothing has focus, the result is false.
bool focusInTrackHeader(const juce::Component& within)
{
    bool header = false;
    for (const juce::Component* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr;
         c = c->getParentComponent())
    {
        if (c == &within)
            return header;
        header = header || static_cast<bool>(c->getProperties()[trackHeaderProperty]);
    }
    return false;
}

void Workspace::dragTrackHeight(int pointerY)
{
    // Only acts during a height drag, so stray drags after mouseUp has cleared trackResizing
    // change nothing.
    if (!trackResizing)
        return;
    const int height = draggedTrackHeight(trackHeightDrag.startHeight, trackHeightDrag.startY,
                                          trackHeightDrag.divisor, pointerY);
    if (height != trackHeight)
    {
        // The slider may clamp or snap the value, and its synchronous notification may already
        // have updated trackHeight before the next check runs.
        trackHeightSlider.setValue(height, juce::sendNotificationSync);
        // The slider's own listener resizes the rows; without one the height is applied here.
        if (trackHeight != height)
        {
            trackHeight = height;
            if (timeline != nullptr)
                timeline->rebuildRows(false);
            updateContentSizes();
        }
    }
    // The status line shows the requested height even when nothing changed, for example when the
    // height is pinned at a limit.
    setStatusText("Track height " + juce::String(height) + " px");
}

namespace
{

// Same eight entries as the table in TrackRow.cpp, so a take row's stripe has the same colour as
// its track's stripe.
constexpr juce::uint32 trackColours[] = { 0xFFD8A164, 0xFFD57F72, 0xFFB6A16B, 0xFFB390D5,
                                          0xFF6F91D5, 0xFF72BAA9, 0xFFD382A0, 0xFF83B5C4 };

// Draws a one-pixel line along the row's bottom edge, in a stronger colour when increased contrast
// is on.
void paintBottomLine(juce::Graphics& g, const juce::Component& row)
{
    g.setColour(opaquePaletteColour(isIncreasedContrast() ? palette::outline : palette::subtleLine));
    g.fillRect(0, row.getHeight() - 1, row.getWidth(), 1);
}

// The offered component when it is of the wanted kind, else a new one (the offered one goes).
template <typename Row>
Row* reuseOrMake(std::unique_ptr<juce::Component>& component, Workspace& workspace)
{
    // A component of the wanted type is reused as is, and the caller resyncs it.
    if (auto* row = dynamic_cast<Row*>(component.get()))
        return row;
    // Assigning the new row destroys the offered component of the other kind.
    component = std::make_unique<Row>(workspace);
    return static_cast<Row*>(component.get());
}

} // namespace

// Taking ownership of `existing` at once means every return path either hands it back through
// release() or deletes it, including the early nullptr returns.
juce::Component* Workspace::refreshComponentForRow(int row, bool, juce::Component* existing)
{
    std::unique_ptr<juce::Component> component(existing);
    if (timeline == nullptr || row < 0 || row >= getNumRows())
        return nullptr;
    // The timeline's row layout is indexed in the same order as the list rows; getNumRows bounds
    // `row`.
    const RecordingTimelineRow& info = timeline->rowLayout.rows[static_cast<std::size_t>(row)];
    if (info.isFolderRow())
    {
        reuseOrMake<FolderRow>(component, *this)->sync(info);
        return component.release();
    }
    const auto& tracks = documentSession.song().tracks;
    if (info.trackIndex < 0 || static_cast<std::size_t>(info.trackIndex) >= tracks.size())
        return nullptr;
    // A row counts as the track's own header only while the song's track at that index still has
    // the row's id and the row has no lane and is not a live pass; every other valid row gets a
    // take header.
    const bool trackRow = tracks[static_cast<std::size_t>(info.trackIndex)].id == info.trackId &&
                          info.laneId.empty() && !info.livePass;
    if (trackRow)
        reuseOrMake<TrackRow>(component, *this)->sync(info.trackIndex);
    else
        reuseOrMake<TakeRow>(component, *this)->sync(info);
    return component.release();
}

// ---- Take rows

Workspace::TakeRow::TakeRow(Workspace& workspace)
    : owner(workspace)
{
    // Clicks do not flip the toggle; sync sets it from the timeline's selected lane.
    addAndMakeVisible(takeButton);
    takeButton.setClickingTogglesState(false);
    // Nothing happens until sync has captured a context; that context is passed to selectTake
    // together with the lane id.
    takeButton.onClick = [this]
    {
        if (context.has_value() && owner.timeline != nullptr)
            owner.timeline->selectTake(row.laneId, *context);
    };
    setWantsKeyboardFocus(true);
}

void Workspace::TakeRow::sync(const RecordingTimelineRow& descriptor)
{
    row = descriptor;
    // Recaptured on every sync, so a click always uses the context of the layout this row last
    // showed.
    context = owner.documentSession.captureEditContext({}, false);
    const Track* track = owner.documentSession.song().findTrack(row.trackId);
    takeButton.setButtonText(toJuceString(row.label));
    takeButton.setName(toJuceString(row.label) + " on " +
                       (track != nullptr ? toJuceString(track->name) : juce::String()));
    takeButton.setTooltip(row.livePass
                              ? "This pass is being recorded. It becomes available after the completed "
                                "take is retained."
                              : "Select this take. Space auditions, Enter applies; drag a phrase in the "
                                "lane to use part of it.");
    // A pass still being recorded cannot be selected, and no take can be selected while editing is
    // disallowed.
    takeButton.setEnabled(!row.livePass && owner.editingAllowed());
    // Lit only for the lane the timeline has selected; an empty lane id never matches, even if
    // selectedLaneId is also empty.
    takeButton.setToggleState(!row.livePass && owner.timeline != nullptr &&
                                  owner.timeline->selectedLaneId == row.laneId && !row.laneId.empty(),
                              juce::dontSendNotification);
    resized();
    repaint();
}

void Workspace::TakeRow::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::panel));
    // The trackIndex check keeps the modulo index non-negative. The stripe stops one pixel short
    // of the bottom.
    if (row.trackIndex >= 0)
    {
        g.setColour(juce::Colour(trackColours[static_cast<std::size_t>(row.trackIndex % 8)]));
        g.fillRect(0, 0, 2, std::max(getHeight() - 1, 0));
    }
}

void Workspace::TakeRow::resized()
{
    takeButton.setBounds(getLocalBounds().reduced(5, 4));
}

bool Workspace::TakeRow::keyPressed(const juce::KeyPress& key)
{
    // Keys go to the timeline's take handling; without a timeline nothing is consumed.
    return owner.timeline != nullptr && owner.timeline->takeKey(key);
}

// ---- Folder rows

Workspace::FolderRow::FolderRow(Workspace& workspace)
    : owner(workspace)
{
    setName("Track folder");
    addAndMakeVisible(disclosureButton);
    addAndMakeVisible(nameButton);
    disclosureButton.setClickingTogglesState(false);
    // The name button's mouse events also reach this row's mouseDown, mouseDrag and mouseUp, so
    // dragging the name drags the folder.
    nameButton.addMouseListener(this, false);
    nameButton.getProperties().set(theme::flat, true);
    nameButton.getProperties().set(theme::leftAligned, true);
    setWantsKeyboardFocus(true);
    // The click opens the menu only while the captured context is still current.
    nameButton.onClick = [this]
    {
        // The release of a drag that started on the name is not a click on it.
        if (dragEnded)
        {
            dragEnded = false;
            return;
        }
        if (contextCurrent())
            openMenu();
    };
}

bool Workspace::FolderRow::contextCurrent() const
{
    return rowContext.has_value() && owner.documentSession.isCurrent(*rowContext);
}

void Workspace::FolderRow::sync(const RecordingTimelineRow& row)
{
    // A drag belongs to the folder it started on, so a row reused for another folder drops it.
    if (row.folderId != folderId)
    {
        dragging = false;
        dragContext.reset();
    }
    folderId = row.folderId;
    depth = row.depth;
    rowContext = owner.documentSession.captureEditContext({}, false);
    // With no folder state in the context, the row shows as collapsed.
    expanded = rowContext->folders != nullptr && !rowContext->folders->collapsed.contains(folderId);
    // A click acts only on the layout this row showed when it was synced: a copy of the callback
    // kept past a newer layout, or past the row itself, does nothing. The toggle may resync this
    // row (and so replace this very callback) while it runs, so it works on its own copies.
    disclosureButton.onClick =
        [self = juce::Component::SafePointer<FolderRow>(this), shown = *rowContext, id = folderId]
    {
        const EditContext context = shown;
        const std::string folder = id;
        if (self != nullptr)
            self->owner.toggleTrackFolder(folder, context);
    };

    const juce::String label = toJuceString(row.label);
    disclosureButton.setButtonText(expanded ? "-" : "+");
    disclosureButton.setToggleState(expanded, juce::dontSendNotification);
    disclosureButton.setName(label + " folder");
    disclosureButton.setDescription(expanded ? "Expanded" : "Collapsed");
    disclosureButton.setTooltip("Show or hide this folder's tracks and takes. Sound and recording arm states "
                                "stay unchanged.");
    nameButton.setButtonText(label);
    nameButton.setName("Folder: " + label);
    nameButton.setTooltip("Folder commands. Drag to reorder; drag onto a folder to move inside. Shift-drag "
                          "places it before or after the target.");
    const bool editing = owner.editingAllowed();
    disclosureButton.setEnabled(editing);
    nameButton.setEnabled(editing);
    resized();
    repaint();
}

void Workspace::FolderRow::toggle()
{
    if (rowContext.has_value())
        owner.toggleTrackFolder(folderId, *rowContext);
}

void Workspace::FolderRow::openMenu()
{
    owner.showTrackFolderMenu(folderId);
}

void Workspace::FolderRow::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::raisedSurface));
    paintBottomLine(g, *this);
}

void Workspace::FolderRow::resized()
{
    // The usable width leaves 4 pixels on each side. Indent, button width and gap are each capped
    // so that nothing goes negative. Width 200 with an indent of 12 gives disclosure at x 16,
    // width 24, gap 3, and name from x 43 with width 153, ending at 196. At width 20 with an
    // indent of 12 the disclosure and the name both get zero width.
    const int a = std::max(getWidth() - 8, 0);
    const int indent = std::min(folderRowIndent(depth), a);
    const int height = std::max(getHeight() - 16, 0);
    const int disclosureX = indent + 4;
    const int disclosureWidth = std::min(a - indent, 24);
    disclosureButton.setBounds(disclosureX, 8, disclosureWidth, height);
    const int gap = std::min(3, std::max(a - indent - disclosureWidth, 0));
    const int nameX = disclosureX + disclosureWidth + gap;
    nameButton.setBounds(nameX, 8, std::max(4 + a - nameX, 0), height);
}

bool Workspace::FolderRow::keyPressed(const juce::KeyPress& key)
{
    // While the row's layout is stale, every key is refused rather than passed on.
    if (!contextCurrent())
        return false;
    const int code = key.getKeyCode();
    // Left and Right only collapse or expand, but they are consumed even when the folder is
    // already in that state.
    if (code == juce::KeyPress::leftKey)
    {
        if (expanded)
            toggle();
        return true;
    }
    if (code == juce::KeyPress::rightKey)
    {
        if (!expanded)
            toggle();
        return true;
    }
    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey)
    {
        toggle();
        return true;
    }
    if (code == juce::KeyPress::F2Key || (code == juce::KeyPress::F10Key && key.getModifiers().isShiftDown()))
    {
        openMenu();
        return true;
    }
    // Other keys fall through to the Workspace's shortcuts.
    return owner.keyPressed(key);
}

void Workspace::FolderRow::mouseDown(const juce::MouseEvent& event)
{
    // Every press clears any leftover drag state, even when the press is then ignored.
    dragging = false;
    dragContext.reset();
    dragEnded = false;
    if (!owner.editingAllowed() || !contextCurrent())
        return;
    if (isShowing())
        grabKeyboardFocus();
    // Right-click opens the menu; any other button arms a possible drag with a snapshot of the
    // row's context.
    if (event.mods.isRightButtonDown())
        openMenu();
    else
        dragContext = rowContext;
}

void Workspace::FolderRow::mouseDrag(const juce::MouseEvent& event)
{
    if (!dragContext.has_value() || !owner.editingAllowed() || !owner.documentSession.isCurrent(*dragContext))
        return;
    // The drag starts only after the pointer has moved more than 5 pixels, so a plain click on the
    // name stays a click.
    if (!dragging && event.getDistanceFromDragStart() > 5)
    {
        dragging = true;
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    }
}

void Workspace::FolderRow::mouseUp(const juce::MouseEvent& event)
{
    setMouseCursor(juce::MouseCursor::NormalCursor);
    // The cursor is reset on every release, but a drop happens only after the drag threshold was
    // passed.
    if (!dragging || !dragContext.has_value())
        return;
    dropAt(event);
}

void Workspace::FolderRow::dropAt(const juce::MouseEvent& event)
{
    // The drag state is cleared before any check, so every early return leaves the row idle;
    // dragEnded lets the name button's onClick skip the click that ends this drag.
    const EditContext context = *dragContext;
    dragContext.reset();
    dragging = false;
    dragEnded = true;
    if (!owner.editingAllowed() || !owner.documentSession.isCurrent(context) || owner.timeline == nullptr)
        return;
    juce::ListBox& list = owner.trackList;
    // The event may come from the row or from its name button, so the point is converted into the
    // list's own coordinates.
    const juce::Point<int> inList = list.getLocalPoint(event.eventComponent, event.getPosition());
    const int target = list.getRowContainingPosition(inList.x, inList.y);
    if (target < 0 || target >= owner.getNumRows())
        return;
    // Held as a copy rather than a reference into rowLayout, for use inside the attempted edit.
    const RecordingTimelineRow info = owner.timeline->rowLayout.rows[static_cast<std::size_t>(target)];
    const Song& song = owner.documentSession.song();
    // Same track-row test as refreshComponentForRow, with bounds checks added because the target
    // comes from the pointer.
    const bool trackRow = !info.isFolderRow() && info.trackIndex >= 0 &&
                          static_cast<std::size_t>(info.trackIndex) < song.tracks.size() &&
                          song.tracks[static_cast<std::size_t>(info.trackIndex)].id == info.trackId &&
                          info.laneId.empty() && !info.livePass;
    // The row's area relative to the list, which is the same space as inList.
    const juce::Rectangle<int> rowArea = list.getRowPosition(target, true);
    const FolderDrop drop = folderDropAt(info.isFolderRow(), trackRow, event.mods.isShiftDown(),
                                         rowArea.getY(), rowArea.getHeight(), inList.y);
    if (drop == FolderDrop::none)
        return;
    owner.attempt(
        [&]
        {
            // Starts from the folder state the drag began with, or from a flat folder state built
            // from the song when the context has none.
            TrackFolderState folders =
                context.folders != nullptr ? *context.folders : flatTrackFolderState(song);
            const TrackFolderChild item { TrackFolderChildKind::folder, folderId };
            const TrackFolderChild targetItem =
                info.isFolderRow() ? TrackFolderChild { TrackFolderChildKind::folder, info.folderId }
                                   : TrackFolderChild { TrackFolderChildKind::track, info.trackId };
            // Before is the case where both after and into are false.
            moveFolderItemRelative(folders, song, item, targetItem, drop == FolderDrop::after,
                                   drop == FolderDrop::into);
            // The layout is refreshed only if the session accepts the edit against the drag's
            // context.
            if (owner.documentSession.commitFolderEdit(std::move(folders), context, "Move folder"))
                owner.refresh();
        });
}

} // namespace quillvane::desktop
