// The take lanes' selection, phrase drag and inline controls: which take is selected, which
// part of it a drag chose, and the Audition, Use and Exact... actions on it. Every action proves
// first that the take choices, and the controls placed from them, still belong to the document.

#include "workspace/core/Workspace.h"
#include "workspace/panels/SidePanelLayout.h"
#include "workspace/timeline/Timeline.h"

#include "workspace/commands/TimelineTools.h"

#include "document/model/Song.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

} // namespace

// Adds the four controls hidden and wires the buttons to actions 1 (Audition), 2 (Use) and 3
// (Exact); syncTakeControls then decides whether they show and where.
void Workspace::Timeline::initializeTakeControls()
{
    for (juce::Component* child :
         { static_cast<juce::Component*>(&auditionButton), static_cast<juce::Component*>(&useButton),
           static_cast<juce::Component*>(&exactButton), static_cast<juce::Component*>(&takeLabel) })
    {
        addChildComponent(child);
        child->setVisible(false);
    }
    // The label passes clicks through, so presses over it reach the timeline underneath.
    takeLabel.setInterceptsMouseClicks(false, false);
    takeLabel.setFont(juce::Font(11.0f));
    // The button does not flip its own toggle state; syncTakeControls sets that state from whether
    // the take is previewing.
    auditionButton.setClickingTogglesState(false);
    auditionButton.setTooltip("Audition this take through its original instrument, effects and routing. Stop "
                              "Preview restores the previous position without editing your song.");
    useButton.setTooltip("Use the selected whole take, or drag a phrase in its lane then use that phrase. "
                         "Linked tracks change together in one Undo.");
    exactButton.setTooltip("Open Take Lanes & Comp for exact phrase ranges and crossfades.");
    auditionButton.onClick = [this] { performTakeAction(1); };
    useButton.onClick = [this] { performTakeAction(2); };
    exactButton.onClick = [this] { performTakeAction(3); };
    syncTakeControls();
}

// The returned pointer points into takeLanes, so it holds only while that map keeps the entry.
const TimelineTrackState* Workspace::Timeline::selectedTakeLane() const
{
    if (selectedLaneId.empty())
        return nullptr;
    const auto found = takeLanes.find(selectedLaneId);
    return found == takeLanes.end() ? nullptr : &found->second;
}

// A phrase is stored as pixel x's taken at phrasePixelsPerTick. After a zoom change those pixels
// point at other ticks, so the phrase is dropped. The return value is true only when a phrase was
// dropped, which lets callers refresh.
bool Workspace::Timeline::discardStalePhrase()
{
    if (!phraseContext.has_value() || phrasePixelsPerTick == pixelsPerTick)
        return false;
    phraseContext.reset();
    phraseDragging = false;
    owner.setStatusText("Timeline zoom changed. Select the phrase again before using it.");
    return true;
}

std::uint64_t Workspace::Timeline::phraseSourcePosition(float x) const
{
    const TimelineTrackState* lane = selectedTakeLane();
    if (lane == nullptr)
        return 0;
    return laneSourcePositionAtX(owner.documentSession.song(), *lane, static_cast<double>(x),
                                 static_cast<double>(pixelsPerTick));
}

std::int64_t Workspace::Timeline::laneTickAt(const TimelineTrackState& lane, std::uint64_t position) const
{
    return laneTickAtPosition(owner.documentSession.song(), lane, position);
}

void Workspace::Timeline::selectTake(const std::string& laneId, const EditContext& context)
{
    // Requests from an old document context, or made while the take choices are out of date, are
    // ignored.
    if (!owner.documentSession.isCurrent(context) || !takeChoicesCurrent())
        return;
    const auto found = takeLanes.find(laneId);
    if (found == takeLanes.end())
        return;
    selectedLaneId = laneId;
    // A phrase belongs to one lane, so selecting any take clears it.
    phraseContext.reset();
    phraseDragging = false;
    owner.setStatusText(
        toJuceString(found->second.row.label) +
        " selected. Audition to listen; Use Take applies it. Drag across its lane to choose a phrase.");
    owner.trackList.updateContent();
    owner.trackList.repaint();
    syncTakeControls();
    repaint();
}

void Workspace::Timeline::syncTakeControls()
{
    // Dropping a stale phrase first makes the Use button's text below match what the lane shows.
    discardStalePhrase();
    const TimelineTrackState* lane = selectedTakeLane();

    // The selected lane's row, its track's own row and the end of the track's rows.
    int laneRow = -1;
    int trackRow = -1;
    int groupEnd = -1;
    const auto& rows = rowLayout.rows;
    if (!selectedLaneId.empty())
        for (std::size_t i = 0; i < rows.size() && laneRow < 0; ++i)
            if (rows[i].laneId == selectedLaneId && rows[i].isTakeRow())
                laneRow = static_cast<int>(i);
    // groupEnd walks past the track's own row until it reaches a folder row or a row of another
    // track. Example: a track row at 3 with lanes at 4 and 5, and another track at 6, gives
    // groupEnd 6.
    if (laneRow >= 0)
    {
        const int trackIndex = rows[static_cast<std::size_t>(laneRow)].trackIndex;
        trackRow = rowOfTrack(trackIndex);
        if (trackRow >= 0)
        {
            groupEnd = trackRow + 1;
            while (groupEnd < static_cast<int>(rows.size()) &&
                   !rows[static_cast<std::size_t>(groupEnd)].isFolderRow() &&
                   rows[static_cast<std::size_t>(groupEnd)].trackIndex == trackIndex)
                ++groupEnd;
        }
    }

    // The controls show only when the selected lane exists, has a laid-out take row, its track row
    // is found, and the timeline viewport is visible.
    const bool visible =
        lane != nullptr && laneRow >= 0 && trackRow >= 0 && owner.timelineViewport.isVisible();
    for (juce::Component* child :
         { static_cast<juce::Component*>(&auditionButton), static_cast<juce::Component*>(&useButton),
           static_cast<juce::Component*>(&exactButton), static_cast<juce::Component*>(&takeLabel) })
        child->setVisible(visible);
    if (!visible)
    {
        // Clearing controlsContext makes performTakeAction refuse to act until the controls are
        // shown again.
        controlsContext.reset();
        controlsLaneId = selectedLaneId;
        return;
    }

    // The strip is placed from the viewport's scrolled left edge and width, so it stays in view
    // while scrolling horizontally.
    const int left = owner.timelineViewport.getViewPositionX();
    const int y =
        takeStripY(trackRow, groupEnd, rowLayout.rowHeight, owner.timelineViewport.getViewPositionY());
    const TakeStripLayout strip = takeStripLayout(left, owner.timelineViewport.getMaximumVisibleWidth());
    auditionButton.setBounds(strip.auditionX, y, strip.auditionWidth, 24);
    useButton.setBounds(strip.useX, y, strip.useWidth, 24);
    exactButton.setBounds(strip.exactX, y, strip.exactWidth, 24);
    takeLabel.setBounds(strip.labelX, y, strip.labelWidth, 24);

    const juce::String name = toJuceString(lane->row.label);
    takeLabel.setText(name, juce::dontSendNotification);
    takeLabel.setTooltip(name);
    // A takeServices hook, when set, replaces the owner's own call; preview, editor, use and
    // preparing checks all follow this pattern.
    const bool previewing = takeServices.isPreviewing
                                ? takeServices.isPreviewing(lane->row.groupId, lane->row.passId)
                                : owner.isPreviewingTake(lane->row.groupId, lane->row.passId);
    auditionButton.setButtonText(previewing ? "Stop Preview" : "Audition");
    auditionButton.setToggleState(previewing, juce::dontSendNotification);
    auditionButton.setName((previewing ? "Stop Preview: " : "Audition: ") + name);
    useButton.setButtonText(phraseContext.has_value() ? "Use Phrase" : "Use Take");
    useButton.setName((phraseContext.has_value() ? "Use phrase from " : "Use whole take: ") + name);
    exactButton.setName("Exact take editor: " + name);

    const bool enabled = takeChoicesCurrent() && !takeChoicesFailed && owner.editingAllowed();
    for (juce::Button* button :
         { static_cast<juce::Button*>(&auditionButton), static_cast<juce::Button*>(&useButton),
           static_cast<juce::Button*>(&exactButton) })
        button->setEnabled(enabled);
    // Records which lane and which take-choices context the visible controls were built for;
    // performTakeAction acts only while both still match.
    controlsLaneId = selectedLaneId;
    controlsContext = takeChoicesContext;
}

void Workspace::Timeline::performTakeAction(int action)
{
    // If the zoom changed since the phrase was chosen, the action is dropped rather than run on a
    // range the user can no longer see.
    if (discardStalePhrase())
    {
        syncTakeControls();
        repaint();
        return;
    }
    if (!controlsContext.has_value() || !owner.documentSession.isCurrent(*controlsContext) ||
        controlsLaneId != selectedLaneId || !takeChoicesCurrent() || takeChoicesFailed ||
        !owner.editingAllowed())
        return;
    const TimelineTrackState* lane = selectedTakeLane();
    if (lane == nullptr)
        return;
    const std::string groupId = lane->row.groupId;
    const std::string passId = lane->row.passId;
    owner.attempt(
        [&]
        {
            if (action == 1)
            {
                if (takeServices.togglePreview)
                    takeServices.togglePreview(groupId, passId);
                else
                    owner.toggleTakePreview(groupId, passId);
            }
            else if (action == 3)
            {
                if (takeServices.showEditor)
                    takeServices.showEditor(groupId);
                else
                    owner.showRecordingTakeEditor(groupId);
            }
            else if (action == 2)
            {
                std::uint64_t start = 0;
                std::uint64_t end = 0;
                bool whole = true;
                // The phrase is used only if its context is still current and it was drawn on the
                // selected lane; otherwise the whole take is used with 0..0.
                if (phraseContext.has_value() && owner.documentSession.isCurrent(*phraseContext) &&
                    phraseLaneId == selectedLaneId)
                {
                    const auto range = lanePhraseRange(owner.documentSession.song(), *lane, phraseStartX,
                                                       phraseEndX, pixelsPerTick);
                    // This return leaves only the lambda, so nothing is used, but the controls are
                    // still synced and repainted below.
                    if (!range.has_value())
                        return;
                    start = range->first;
                    end = range->second;
                    whole = false;
                }
                if (takeServices.use)
                    takeServices.use(groupId, passId, start, end, whole);
                else
                    owner.useRecordingTake(groupId, passId, start, end, whole);
            }
        });
    // Refreshes the controls afterwards, so Audition and Stop Preview follow the new preview
    // state.
    syncTakeControls();
    repaint();
}

bool Workspace::Timeline::takeKey(const juce::KeyPress& key)
{
    const bool preparing =
        takeServices.preparing ? takeServices.preparing() : owner.pendingTakeContext.has_value();
    const bool selected = selectedTakeLane() != nullptr;
    // Escape is taken when a job is preparing, a preview is playing, or a take is selected while
    // editing is allowed. It requests cancellation of a preparing job, stops the preview, and
    // clears the selection and the phrase.
    if (key.getKeyCode() == juce::KeyPress::escapeKey &&
        (preparing || owner.isTakePreviewActive() || (owner.editingAllowed() && selected)))
    {
        if (preparing)
            owner.jobCancelRequested = true;
        owner.attempt([this] { owner.stopTakePreview(true); });
        phraseContext.reset();
        phraseDragging = false;
        selectedLaneId.clear();
        owner.trackList.updateContent();
        syncTakeControls();
        repaint();
        return true;
    }
    // Enter uses and Space auditions, but only for a selected take whose choices are current and
    // did not fail.
    if (owner.editingAllowed() && selected && takeChoicesCurrent() && !takeChoicesFailed)
    {
        if (key.getKeyCode() == juce::KeyPress::returnKey)
        {
            performTakeAction(2);
            return true;
        }
        if (key.getKeyCode() == juce::KeyPress::spaceKey)
        {
            performTakeAction(1);
            return true;
        }
    }
    return false;
}

void Workspace::Timeline::toggleTakesCollapsed(const std::string& trackId, const EditContext& context)
{
    if (!owner.documentSession.isCurrent(context) || !hasTakeLanes(trackId))
        return;
    // erase returns 0 when the track was not expanded, so one call toggles the track either way.
    if (!expandedTakeTracks.erase(trackId))
        expandedTakeTracks.insert(trackId);
    // Collapsing or expanding moves rows, so any phrase and drag in progress is dropped before the
    // rows are rebuilt.
    phraseContext.reset();
    phraseDragging = false;
    rebuildRows(false);
    owner.trackList.updateContent();
    owner.updateContentSizes();
    repaint();
}

bool Workspace::Timeline::takeLaneMouseDown(const juce::MouseEvent& event)
{
    const int y = static_cast<int>(event.position.y);
    // Presses in the ruler band are not handled here. The row index is (y - timelineRulerBand) /
    // rowHeight; for example, 61 pixels below the band with 30-pixel rows gives row 2.
    if (y <= timelineRulerBand - 1 || rowLayout.rowHeight <= 0)
        return false;
    const int index = (y - timelineRulerBand) / rowLayout.rowHeight;
    if (index < 0 || index >= rowCount())
        return false;
    const RecordingTimelineRow& row = rowLayout.rows[static_cast<std::size_t>(index)];
    if (row.isFolderRow() || row.isTrackRow())
        return false;
    // On a live pass, or when the choices are stale or editing is not allowed, the press is
    // consumed but nothing is selected.
    if (row.livePass || !takeChoicesCurrent() || !owner.editingAllowed())
        return true;
    const EditContext context = *takeChoicesContext;
    // selectTake clears the phrase, so the new phrase state is set only after it.
    selectTake(row.laneId, context);
    // The phrase starts with zero width at the press, and the zoom is recorded so
    // discardStalePhrase can detect a later change.
    phraseStartX = phraseEndX = event.position.x;
    phrasePixelsPerTick = pixelsPerTick;
    phraseLaneId = selectedLaneId;
    phraseContext = context;
    phraseDragging = true;
    // Keyboard focus lets Enter, Space and Escape reach this component after the press.
    grabKeyboardFocus();
    owner.editTargetIsTimeline = true;
    return true;
}

bool Workspace::Timeline::dragPhrase(const juce::MouseEvent& event)
{
    if (discardStalePhrase())
        syncTakeControls();
    else if (phraseContext.has_value() && owner.documentSession.isCurrent(*phraseContext) &&
             owner.editingAllowed())
    {
        float x = event.position.x;
        // Unless Ctrl is held, x is converted to a tick, snapped with owner.snapTicks, and
        // converted back to pixels.
        if (!event.mods.isCtrlDown() && pixelsPerTick > 0.0f)
            x = static_cast<float>(static_cast<double>(snapToGrid(x / pixelsPerTick, owner.snapTicks)) *
                                   pixelsPerTick);
        phraseEndX = x;
        syncTakeControls();
    }
    else
    {
        // A phrase whose context is stale, or a drag made while editing is not allowed, ends the
        // drag and drops the phrase.
        phraseDragging = false;
        phraseContext.reset();
    }
    repaint();
    return true;
}

void Workspace::Timeline::releasePhrase(const juce::MouseEvent& event)
{
    // Movement is measured on the raw pointer before snapping. The phrase is kept only if the
    // pointer moved at least 4 px and the snapped ends are also 4 px apart, so a plain click
    // leaves the whole take chosen.
    const bool moved = std::abs(event.position.x - phraseStartX) >= 4.0f;
    dragPhrase(event);
    phraseDragging = false;
    if (!moved || std::abs(phraseEndX - phraseStartX) < 4.0f)
        phraseContext.reset();
    syncTakeControls();
}

} // namespace quillvane::desktop
