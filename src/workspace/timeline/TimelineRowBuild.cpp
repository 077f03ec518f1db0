// The timeline's rows: when they are recomputed, what a recomputation keeps and what it voids,
// and the hit zones that depend on them.

#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using LivePasses = std::map<std::string, std::set<std::uint32_t>>;

// Every MIDI entry adds its own pass to its track; an audio entry records every pass of the take.
LivePasses collectLivePasses(const LiveCaptureSnapshot& capture)
{
    // Passes are grouped by track id, and a std::set merges duplicates. A negative passIndex is
    // clamped to 0 before the unsigned cast, so -1 is counted as pass 0 instead of wrapping to a
    // huge number.
    LivePasses passes;
    // A capture with a zero id yields an empty map, and withLivePasses then returns the rows
    // untouched.
    if (!liveCaptureValid(capture))
        return passes;
    for (const auto& entry : capture.tracks)
        passes[entry.trackId].insert(static_cast<std::uint32_t>(std::max(entry.passIndex, 0)));
    for (const auto& entry : capture.audio.overviews)
    {
        // operator[] creates the track's entry even when capture.audio.passes is empty, so such a
        // track is present with an empty set and gains no rows.
        auto& trackPasses = passes[entry.trackId];
        // Each audio overview track receives every pass of the take. For example, passes 0 and 2
        // give every audio track the set {0, 2}.
        for (const auto& pass : capture.audio.passes)
            trackPasses.insert(static_cast<std::uint32_t>(std::max(pass.passIndex, 0)));
    }
    return passes;
}

// After the last row of each run of one track's rows, the live passes of that track when its
// lanes are shown.
std::vector<RecordingTimelineRow> withLivePasses(std::vector<RecordingTimelineRow> rows,
                                                 const std::set<std::string>& expanded,
                                                 const LivePasses& passes)
{
    // With no live passes at all the rows come back unchanged, with no second vector built.
    if (passes.empty())
        return rows;
    std::vector<RecordingTimelineRow> result;
    result.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        // The row is copied before rows[i] is moved into result, because its fields are read after
        // the move. The look-ahead below reads only rows[i + 1], which has not been moved yet.
        const RecordingTimelineRow row = rows[i];
        result.push_back(std::move(rows[i]));
        // Folder title rows never receive live passes.
        if (row.isFolderRow())
            continue;
        // A run ends at the vector's end, before a folder row, or before a row of another track.
        // For example, with rows A, A-take, B the passes of A go after A-take.
        const bool lastOfRun =
            i + 1 == rows.size() || rows[i + 1].isFolderRow() || rows[i + 1].trackId != row.trackId;
        // Live passes appear only under tracks whose lanes are expanded.
        if (!lastOfRun || !expanded.contains(row.trackId))
            continue;
        const auto found = passes.find(row.trackId);
        if (found == passes.end())
            continue;
        // Set order puts passes in ascending order, one row each.
        for (const std::uint32_t pass : found->second)
        {
            RecordingTimelineRow live;
            live.trackIndex = row.trackIndex;
            live.trackId = row.trackId;
            // Labels are one-based: pass 0 is shown as "Recording pass 1".
            live.label = "Recording pass " + std::to_string(static_cast<std::uint64_t>(pass) + 1);
            live.livePass = true;
            // livePass makes isTrackRow false, and depth stays 0 whatever the track's depth in the
            // folder tree.
            live.passIndex = static_cast<std::int32_t>(pass);
            result.push_back(std::move(live));
        }
    }
    return result;
}

} // namespace

// A capture counts as valid exactly when its id is nonzero.
bool liveCaptureValid(const LiveCaptureSnapshot& snapshot) noexcept
{
    return liveCaptureId(snapshot) != 0;
}

std::uint64_t liveCaptureId(const LiveCaptureSnapshot& snapshot) noexcept
{
    // The take id wins, and the audio captureId is used only when the take id is 0. For example,
    // takeId 0 and captureId 7 give 7, while both zero give 0, which is invalid.
    return snapshot.takeId != 0 ? snapshot.takeId : snapshot.audio.captureId;
}

int Workspace::Timeline::rowOfTrack(const std::string& trackId) const noexcept
{
    // The scan returns the first track-own row with that id, skipping take and live-pass rows of
    // the same track. It returns -1 when the track is inside a collapsed folder or absent.
    for (std::size_t i = 0; i < rowLayout.rows.size(); ++i)
        if (rowLayout.rows[i].trackId == trackId && rowLayout.rows[i].isTrackRow())
            return static_cast<int>(i);
    return -1;
}

bool Workspace::Timeline::rowLayoutValid() const
{
    // A zero identity is never valid, whatever isCurrent would report.
    return rowContext.identity != 0 && owner.documentSession.isCurrent(rowContext);
}

bool Workspace::Timeline::takeChoicesCurrent() const
{
    // Both conditions are needed: a context must have been captured, and it must still match the
    // document.
    return takeChoicesContext.has_value() && owner.documentSession.isCurrent(*takeChoicesContext);
}

void Workspace::Timeline::refreshTakeLanes()
{
    // The rows name tracks, folders and lanes of the document they were built from: once it
    // moved on they must be computed again.
    if (!rowLayoutValid())
        rowsDirty = true;
    // The row check above runs first, so stale rows are marked dirty even when the take choices
    // are still current.
    if (takeChoicesCurrent())
        return;
    // Any recollection of take choices forces the rows to be rebuilt.
    rowsDirty = true;

    // Another document: nothing of the old one's lanes stays shown or selected.
    if (!takeChoicesContext.has_value() || takeChoicesContext->identity != owner.documentSession.identity())
    {
        // lastLiveCaptureId is reset too, so that the next capture in the new document expands its
        // tracks again.
        expandedTakeTracks.clear();
        selectedLaneId.clear();
        liveCapture = LiveCaptureSnapshot {};
        lastLiveCaptureId = 0;
    }

    // A failed collection keeps the choices of before; the new context below means it is tried
    // again only after the next change of the document.
    try
    {
        // An injected collector takes precedence over the owner's own collection.
        takeChoices = takeServices.collect ? takeServices.collect() : owner.collectTakeChoices();
        takeChoicesFailed = false;
    }
    catch (const std::exception& error)
    {
        // takeChoices is not assigned on failure, so the previous choices stay in use.
        takeChoicesFailed = true;
        owner.setStatusText("Some retained takes require recovery: " + juce::String::fromUTF8(error.what()));
    }

    // The lanes and any phrase drag refer to the old choices, so they are dropped before
    // rebuilding.
    takeLanes.clear();
    phraseContext.reset();
    phraseDragging = false;
    // The context is captured whether or not collection succeeded, so takeChoicesCurrent stays
    // true and nothing is retried until the document changes.
    takeChoicesContext = owner.documentSession.captureEditContext({}, false);
    try
    {
        // If this throws, takeLanes stays empty after the clear above.
        takeLanes = takeLanesFrom(owner.documentSession.song(), takeChoices.get());
    }
    catch (const std::exception& error)
    {
        owner.setStatusText("Some retained takes require recovery: " + juce::String::fromUTF8(error.what()));
    }
    // A selection naming a lane that no longer exists is cleared.
    if (!selectedLaneId.empty() && !takeLanes.contains(selectedLaneId))
        selectedLaneId.clear();
}

bool Workspace::Timeline::hasTakeLanes(const std::string& trackId) const
{
    // A retained lane counts only while its destination track still exists in the song.
    if (takeChoices != nullptr && takeChoices->state.has_value())
    {
        const Song& song = owner.documentSession.song();
        for (const auto& lane : takeChoices->state->lanes)
            if (lane.destinationTrackId == trackId && song.findTrack(trackId) != nullptr)
                return true;
    }
    // Failing that, a live capture counts when any of its MIDI or audio entries names the track.
    if (!liveCaptureValid(liveCapture))
        return false;
    const auto named = [&](const auto& entry) { return entry.trackId == trackId; };
    return std::any_of(liveCapture.tracks.begin(), liveCapture.tracks.end(), named) ||
           std::any_of(liveCapture.audio.overviews.begin(), liveCapture.audio.overviews.end(), named);
}

juce::Rectangle<float> Workspace::Timeline::automationOverlayBounds() const
{
    // The overlay covers the selected track's own row, starts at the viewport's scroll x, is 12 px
    // narrower than the view and is trackHeight - 2 tall. For example, a 500 px view gives width
    // 488, and a view under 13 px gives width 0.
    if (!automationVisible)
        return {};
    const int top = trackRowY(owner.selectedTrackIndex);
    // The rectangle is empty when there is no selected track, or when that track has no own row
    // (top < 0).
    if (owner.selectedTrack() == nullptr || top < 0)
        return {};
    const int viewWidth = owner.timelineViewport.getWidth();
    return juce::Rectangle<int>(owner.timelineViewport.getViewPositionX(), top,
                                viewWidth < 13 ? 0 : viewWidth - 12, owner.trackHeight - 2)
        .toFloat();
}

int Workspace::Timeline::trackResizeRowAt(float x, float y) const
{
    const int height = owner.trackHeight;
    // The negated comparison also rejects NaN y, and the height check prevents division by zero
    // below.
    if (!(y >= static_cast<float>(timelineRulerBand)) || height <= 0)
        return -1;
    // Inside the automation overlay, presses go to automation editing, not resizing.
    if (automationOverlayBounds().contains(x, y))
        return -1;
    const int offset = static_cast<int>(y) - timelineRulerBand;
    const int row = offset / height;
    const int within = offset % height;
    const int rows = rowCount();
    // The grab zone is the last 4 px of a row or the first 2 px of the next one. With height 48, y
    // = 72 gives offset 44, which returns row 0, and y = 77 gives offset 49 (row 1, within 1),
    // which also returns row 0.
    if (within >= height - 4 && row < rows)
        return row;
    if (within <= 1 && row > 0 && row - 1 < rows)
        return row - 1;
    return -1;
}

void Workspace::Timeline::rebuildRows(bool refreshLiveCapture)
{
    // This runs first so that rowsDirty and takeChoices reflect the current document before
    // anything is compared.
    refreshTakeLanes();

    const bool recordingRuns = owner.trackRecording != nullptr || owner.liveEngine.isMidiTakeActive();
    // The snapshot is re-read when asked. It is also re-read when a held capture outlives the
    // recording that made it, so a finished capture is replaced by the owner's current snapshot.
    if (refreshLiveCapture || (liveCaptureValid(liveCapture) && !recordingRuns))
        liveCapture = owner.liveCaptureSnapshot();

    // Tracks are expanded only when the capture id changes, so a track collapsed while the same
    // capture goes on is not expanded again.
    if (liveCaptureValid(liveCapture) && liveCaptureId(liveCapture) != lastLiveCaptureId)
    {
        // A track starts showing its take lanes when a new recording captures into it.
        lastLiveCaptureId = liveCaptureId(liveCapture);
        for (const auto& entry : liveCapture.tracks)
            expandedTakeTracks.insert(entry.trackId);
        for (const auto& entry : liveCapture.audio.overviews)
            expandedTakeTracks.insert(entry.trackId);
    }

    LivePasses passes = collectLivePasses(liveCapture);
    bool changed = false;
    // The layout is rebuilt when rows are dirty, the height setting differs, the expanded set
    // changed, or the live passes changed.
    if (rowsDirty || owner.trackHeight != rowLayout.rowHeight ||
        expandedTakeTracks != lastExpandedTakeTracks || passes != lastLivePasses)
    {
        // The context is captured together with the layout, so rowLayoutValid ties these rows to
        // this document state.
        rowContext = owner.documentSession.captureEditContext({}, false);
        TimelineRowLayout layout = timelineRowLayout(
            owner.documentSession.song(),
            takeChoices != nullptr && takeChoices->state.has_value() ? &*takeChoices->state : nullptr,
            expandedTakeTracks, owner.trackHeight, rowContext.folders.get());
        layout.rows = withLivePasses(std::move(layout.rows), expandedTakeTracks, passes);
        // changed is set only when the rows or their height actually differ, so an identical
        // rebuild leaves gestures and sizes alone.
        changed = layout.rowHeight != rowLayout.rowHeight || layout.rows != rowLayout.rows;
        rowLayout = std::move(layout);
        lastExpandedTakeTracks = expandedTakeTracks;
        lastLivePasses = std::move(passes);
        rowsDirty = false;
    }

    if (changed)
    {
        // Clip and phrase gestures refer to row positions that may have moved, so they are
        // abandoned.
        gestureClipId.clear();
        gestureContext.reset();
        phraseDragging = false;
        phraseContext.reset();
        // The track list shows one header per row, as tall as the rows.
        if (owner.trackList.getRowHeight() != rowLayout.rowHeight)
            owner.trackList.setRowHeight(rowLayout.rowHeight);
        owner.trackList.updateContent();
        // The height is the rows plus the ruler band, but never less than the viewport can show.
        // For example, 5 rows at 48 give 5 × 48 + 28 = 268.
        setSize(std::max(getWidth(), 1), std::max(rowCount() * rowLayout.rowHeight + timelineRulerBand,
                                                  owner.timelineViewport.getMaximumVisibleHeight()));
    }

    // Take controls are synced on every call, whether or not the rows changed.
    syncTakeControls();
    // Repaints happen only for refresh requests that have a live capture or changed rows.
    if (refreshLiveCapture && (liveCaptureValid(liveCapture) || changed))
        repaint();
}

} // namespace quillvane::desktop
