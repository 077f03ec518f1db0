#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/TimelineRows.h"

#include "engine/live/LiveCaptureSnapshot.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace quillvane::desktop
{

// The arrangement lanes: the rows (tracks, folder titles, take lanes, passes of a running
// recording) and the horizontal scale every arrangement view shares. Its drawing and its
// gestures arrive with the arrangement editor; until then it paints as a placeholder.
//
// The rows are rebuilt cheaply and often (on every tick of the Workspace): a rebuild that finds
// nothing changed leaves the rows, and the gesture and phrase that depend on them, alone.
class Workspace::Timeline : public PlaceholderPanel
{
public:
    explicit Timeline(Workspace& workspace)
        : PlaceholderPanel("Timeline")
        , owner(workspace)
    {
    }

    // ---- Rows and geometry

    // Recomputes the rows; with refreshLiveCapture the running recording is looked at again.
    void rebuildRows(bool refreshLiveCapture);
    // The index of the track's own row, or -1.
    [[nodiscard]] int rowOfTrack(int trackIndex) const noexcept { return rowLayout.rowOfTrack(trackIndex); }
    [[nodiscard]] int rowOfTrack(const std::string& trackId) const noexcept;
    // The top y of the track's own row, or -1.
    [[nodiscard]] int trackRowY(int trackIndex) const noexcept { return rowLayout.rowY(trackIndex); }
    // The row whose height-drag zone holds the point (its bottom 4 pixels and the top 2 pixels of
    // the row below), or -1: never in the ruler band or the automation overlay.
    [[nodiscard]] int trackResizeRowAt(float x, float y) const;
    // Whether the track has take lanes to show: retained lanes, or a running recording into it.
    [[nodiscard]] bool hasTakeLanes(const std::string& trackId) const;
    // Whether the take choices the rows were built from still belong to the document.
    [[nodiscard]] bool takeChoicesCurrent() const;
    // Marks the rows for recomputation when the document moved on since they were built.
    void refreshTakeLanes();
    // The rectangle of the selected track's automation overlay; empty while it is hidden.
    [[nodiscard]] juce::Rectangle<float> automationOverlayBounds() const;

    // Built, and the edit context the rows were built under is still current.
    [[nodiscard]] bool rowLayoutValid() const;
    [[nodiscard]] int rowCount() const noexcept { return static_cast<int>(rowLayout.rows.size()); }

    TimelineRowLayout rowLayout;
    std::set<std::string> expandedTakeTracks;
    std::set<std::string> lastExpandedTakeTracks;
    std::map<std::string, std::set<std::uint32_t>> lastLivePasses;
    bool rowsDirty = true;
    LiveCaptureSnapshot liveCapture;
    std::uint64_t lastLiveCaptureId = 0;
    float pixelsPerTick = 1.0f / 24.0f;
    // The edit context the rows were built under.
    EditContext rowContext;

    // ---- What a change of the rows voids: the clip gesture and the take phrase.

    std::string gestureClipId;
    std::optional<EditContext> gestureContext;
    std::optional<EditContext> phraseContext;
    bool phraseDragging = false;

    // ---- Automation overlay and take lanes

    bool automationVisible = false;
    // An automation point is being dragged in a track's automation lane.
    bool automationPointDrag = false;

    [[nodiscard]] bool isDragInProgress() const noexcept { return false; }
    void selectTake(const std::string&, const EditContext&) {}
    void syncTakeControls() {}
    void toggleTakesCollapsed(const std::string&, const EditContext&) {}
    void performTakeAction() {}

    // Drops every gesture in progress (a new tool was chosen); an automation point drag also
    // ends the automation editor's point selection.
    void abandonGestures();
    // The A key (-1) and a row's automation button (its track index): another track's row
    // selects that track and shows automation; the selected track's row, or -1, flips it.
    void toggleAutomation(int trackIndex);

private:
    Workspace& owner;
};

// Whether the keyboard focus lies in a track header row of the timeline; there are none until the
// timeline's rows arrive.
[[nodiscard]] bool focusInTrackHeader(const Workspace& workspace);

// Whether a snapshot describes a running recording, and the id of its capture.
[[nodiscard]] bool liveCaptureValid(const LiveCaptureSnapshot& snapshot) noexcept;
[[nodiscard]] std::uint64_t liveCaptureId(const LiveCaptureSnapshot& snapshot) noexcept;

} // namespace quillvane::desktop
