#pragma once

#include "workspace/core/Workspace.h"
#include "workspace/panels/automation/AutomationPlotGeometry.h"
#include "workspace/timeline/TakeLanes.h"
#include "workspace/timeline/TimelineRows.h"

#include "document/model/AudioClip.h"
#include "engine/live/LiveCaptureSnapshot.h"
#include "shell/controls/StateButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{
struct RecordingSessionState;
} // namespace quillvane

namespace quillvane::desktop
{

// The arrangement lanes: the rows (tracks, folder titles, take lanes, passes of a running
// recording) and the horizontal scale every arrangement view shares; it draws the clips on
// them and edits them with the timeline tools.
//
// The rows are rebuilt cheaply and often (on every tick of the Workspace): a rebuild that finds
// nothing changed leaves the rows, and the gesture and phrase that depend on them, alone.
//
// A clip gesture only previews while the mouse moves and commits at most once, on release, as
// one undo step (Scissors and Erase act at the press). It remembers the document and the view
// it began in; when either changed by the release it ends without an edit and without a word.
class Workspace::Timeline : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Timeline(Workspace& workspace);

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
    // Where the overlay plots the automation editor's chosen lane: under its 20-px heading, over
    // the ticks the overlay shows, across the lane target's values; unusable without a chosen
    // lane or room.
    [[nodiscard]] AutomationPlotGeometry automationPlotGeometry() const;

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

    [[nodiscard]] bool isDragInProgress() const
    {
        return (marqueeActive || (!gestureClipId.empty() && gestureContext.has_value())) &&
               isMouseButtonDown();
    }

    // ---- Take lanes and the take controls (TakeControls.cpp)

    // What the take lanes ask of the recording workflow. Empty members fall back to the
    // Workspace; tests and checks stand in for a recording workflow here.
    struct TakeServices
    {
        std::function<std::shared_ptr<const RecordingSessionState>()> collect;
        std::function<void(const std::string& groupId, const std::string& passId)> togglePreview;
        std::function<bool(const std::string& groupId, const std::string& passId)> isPreviewing;
        std::function<void(const std::string& groupId, const std::string& passId, std::uint64_t start,
                           std::uint64_t end, bool wholeTake)>
            use;
        std::function<void(const std::string& groupId)> showEditor;
        // A take preview is being prepared in the background.
        std::function<bool()> preparing;
    };
    TakeServices takeServices;

    // Adds the Audition, Use Take and Exact... buttons and the take's name as hidden children.
    void initializeTakeControls();
    // Selects a take lane while the context and the take choices are current.
    void selectTake(const std::string& laneId, const EditContext& context);
    // Places, labels and enables the controls over the selected take's lanes.
    void syncTakeControls();
    // 1 Audition, 2 Use (the phrase, else the whole take), 3 the exact take editor.
    void performTakeAction(int action);
    // Esc, Return and Space on a selected take; true when the key was used.
    bool takeKey(const juce::KeyPress& key);
    // Shows or hides the track's take lanes while the context is current.
    void toggleTakesCollapsed(const std::string& trackId, const EditContext& context);
    // A press on a take lane selects it and starts a phrase drag; false when the press is not on
    // a take lane and belongs to the clip gestures.
    bool takeLaneMouseDown(const juce::MouseEvent& event);
    // The phrase drag's move; true (the event is used).
    bool dragPhrase(const juce::MouseEvent& event);
    // The phrase drag's release: a drag of at least 4 pixels leaves a phrase, a click the whole take.
    void releasePhrase(const juce::MouseEvent& event);
    [[nodiscard]] const TimelineTrackState* selectedTakeLane() const;
    // Drops a phrase chosen at another zoom, saying so; true when one was dropped.
    bool discardStalePhrase();
    [[nodiscard]] std::uint64_t phraseSourcePosition(float x) const;
    [[nodiscard]] std::int64_t laneTickAt(const TimelineTrackState& lane, std::uint64_t position) const;

    std::shared_ptr<const RecordingSessionState> takeChoices;
    std::optional<EditContext> takeChoicesContext;
    // The last collection failed: the lanes of before stay drawn, but nothing acts on them until
    // a collection succeeds.
    bool takeChoicesFailed = false;
    TakeLaneMap takeLanes;
    std::string selectedLaneId;
    std::string phraseLaneId;
    float phraseStartX = 0.0f;
    float phraseEndX = 0.0f;
    float phrasePixelsPerTick = 0.0f;
    ModelStateButton auditionButton { "Audition", "Preview playing", "Preview stopped" };
    juce::TextButton useButton { "Use Take" };
    juce::TextButton exactButton { "Exact..." };
    juce::Label takeLabel;
    std::optional<EditContext> controlsContext;
    std::string controlsLaneId;

    // Drops every gesture in progress (a new tool was chosen); an automation point drag also
    // ends the automation editor's point selection.
    void abandonGestures();
    // The A key (-1) and a row's automation button (its track index): another track's row
    // selects that track and shows automation; the selected track's row, or -1, flips it.
    void toggleAutomation(int trackIndex);

    // ---- Drawing and hover help

    // The clip edge within 6 pixels of a point on a track row, for a resize.
    struct ClipEdgeHit
    {
        std::string clipId;
        std::int64_t start = 0;
        std::int64_t length = 0;
        bool startEdge = false; // the start edge is the nearer one
        bool audio = false;
    };

    // The clip under a point: its kind, and whether it or its track is locked.
    struct ClipHit
    {
        bool audio = false;
        bool locked = false;
    };

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;

    [[nodiscard]] std::optional<ClipEdgeHit> clipEdgeAt(float x, float y) const;
    [[nodiscard]] std::optional<ClipHit> clipAt(float x, float y) const;
    // The clip with the running fade drag applied; unchanged when no fade of it runs.
    [[nodiscard]] AudioClip previewAudioClip(const AudioClip& clip) const;
    [[nodiscard]] juce::MouseCursor cursorForClip(ClipHit clip) const;
    // Names the component "Arrangement" and gives it its default hover help.
    void resetHoverHelp();
    // The automation lane drawn over the selected track's row while the overlay is shown.
    void paintAutomationOverlay(juce::Graphics& g, juce::Rectangle<int> clip);

    // The pointer while it is over the timeline; -1 after it left.
    int hoverX = -1;
    int hoverY = -1;

    // ---- Clip gestures

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

    // Adds the pointer's movement since the last event to dragX and dragY, a tenth of it while
    // Alt is held.
    void accumulateDrag(const juce::MouseEvent& event);
    // The gesture's document is still the current one.
    [[nodiscard]] bool gestureCurrent() const;
    // The view still is the one the gesture began in.
    [[nodiscard]] bool gestureViewUnchanged() const;
    // The start and end a running resize would commit, from the raw pointer distance.
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> resizePreview() const;

    int gestureTrackIndex = -1;
    std::int64_t gestureClipStart = 0;
    std::int64_t gestureClipLength = 0;
    bool gestureClipAudio = false;
    bool gestureStartEdge = false;
    bool gestureCopy = false;
    int gestureTool = 0;
    int gestureKind = 0;
    juce::Point<float> pressPoint;
    juce::Point<float> lastPoint;
    double dragX = 0.0;
    double dragY = 0.0;
    std::optional<AudioClip> gestureClip;
    float gesturePixelsPerTick = 0.0f;
    double gestureZoom = 0.0;
    int gestureViewBars = 0;
    int gestureRowHeight = 0;

    // ---- Rectangle selection, the Clip menu, pattern creation, seeking, row height and zoom
    // (TimelineSelection.cpp, TimelineZoom.cpp)

    // A double-click on a height-drag zone puts the rows back to 48 px; on the selected MIDI
    // track's row it places a new four-bar pattern at the nearest sixteenth.
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    // Ctrl + wheel zooms around the pointer; the plain wheel scrolls the viewport.
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    // Multiplies the zoom by 1.2 (zoomIn) or divides it by 1.2, keeping the tick under the timeline
    // x `pointerX` under it; nothing when the zoom is already at its end.
    void zoomAround(int pointerX, bool zoomIn);

    // The rectangle selection still belongs to the document, the scale, the row height and the
    // tool it began with.
    [[nodiscard]] bool marqueeCurrent() const;
    // Ends a rectangle selection without selecting anything and forgets the kept selection.
    void endMarquee();
    // The clips of every track with a row whose boxes meet the rectangle: tracks in song order,
    // MIDI clips before audio clips, each in clip order.
    [[nodiscard]] std::vector<TimelineClipRef> clipsInRectangle(juce::Rectangle<float> area) const;
    // The overlay's point drag still belongs to the selected track, the view and the plot it began in.
    [[nodiscard]] bool automationDragCurrent() const;

    bool marqueeActive = false;
    juce::Point<float> marqueeStart;
    juce::Point<float> marqueeEnd;
    std::optional<EditContext> marqueeContext;
    // The selection a Shift or Ctrl rectangle adds to.
    std::vector<TimelineClipRef> marqueeBase;
    float marqueePixelsPerTick = 0.0f;
    int marqueeRowHeight = 0;
    int marqueeTool = 0;
    bool heightDragActive = false;
    float automationPixelsPerTick = 0.0f;
    int automationRowHeight = 0;
    juce::Rectangle<float> automationPlot;
    std::string automationTrackId;

private:
    // The press branches that are not clip gestures (TimelineSelection.cpp).
    void pressTrackHeight(const juce::MouseEvent& event, int row);
    void pressAutomationOverlay(const juce::MouseEvent& event);
    void pressRulerBand(const juce::MouseEvent& event);
    void pressPatternPainting(const juce::MouseEvent& event);
    void pressClipMenu();
    void pressMarquee(const juce::MouseEvent& event);
    // The drags and releases of those branches; false when none runs and the clip gesture's turn
    // has come.
    bool dragSelection(const juce::MouseEvent& event);
    bool releaseSelection(const juce::MouseEvent& event);

    // The clip gesture's press; edgeStart is set when the press is on a clip's edge.
    void pressClip(const juce::MouseEvent& event, std::optional<bool> edgeStart);
    void commitClipGesture(const juce::MouseEvent& event);
    void endClipGesture();

    Workspace& owner;
};

// Whether the keyboard focus lies in a track header inside `within`: the focused component or one
// of its parents up to `within` carries "quillvane.trackHeader".
[[nodiscard]] bool focusInTrackHeader(const juce::Component& within);

// Whether a snapshot describes a running recording, and the id of its capture.
[[nodiscard]] bool liveCaptureValid(const LiveCaptureSnapshot& snapshot) noexcept;
[[nodiscard]] std::uint64_t liveCaptureId(const LiveCaptureSnapshot& snapshot) noexcept;

} // namespace quillvane::desktop
