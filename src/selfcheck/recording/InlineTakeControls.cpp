// The timeline's inline take controls on a real recording: a copy of the caller's recorded song
// and retained recordings opened in a Workspace of the check's own, in a compact window. The
// check selects the take, reviews both appearances, auditions, cancels take operations with
// Escape, presses the controls while busy, chooses phrases by click, drag and zoom, presses
// controls left over from an earlier revision and switches to another project, comparing the
// document and its Undo history with what they must still be after each step. The caller's
// Workspace is only read.

#include "selfcheck/recording/InlineTakeControls.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"

#include "selfcheck/harness/ReviewImages.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"

#include "document/edits/PartEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/recordings/RecordingSessionState.h"
#include "selfcheck/support/Expect.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/timeline/TrackRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{

std::function<void(Workspace&)>& inlineTakeCheckWorkspaceHook()
{
    static std::function<void(Workspace&)> hook;
    return hook;
}

namespace
{

using quillvane_test::expect;

constexpr double minimumContrast = 4.5;
constexpr std::int64_t offGridCell = 960;
constexpr double zoomFactor = 1.5;

void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

std::uint32_t rgb(juce::Colour colour)
{
    return colour.getARGB() & 0xFFFFFFu;
}

// The check's Workspace in its compact window. Whichever way the check ends, the take editor
// goes, live mode and the engine are left, and the window leaves the desktop before W is
// destroyed.
struct InlineTakeWorkspace
{
    InlineTakeWorkspace()
        : workspace(makeRecordingCheckWorkspace())
        , window(std::make_unique<juce::DocumentWindow>("Quillvane inline recording controls",
                                                        juce::Colours::black, 0))
    {
        window->setUsingNativeTitleBar(false);
        window->setContentNonOwned(workspace.get(), false);
        window->centreWithSize(1024, 640);
        window->setVisible(true);
    }

    ~InlineTakeWorkspace()
    {
        workspace->takeEditorWindow.reset();
        workspace->liveEngine.disable();
        workspace->engine.unload();
        window->removeFromDesktop();
        window->clearContentComponent();
        window.reset();
        workspace.reset();
    }

    InlineTakeWorkspace(const InlineTakeWorkspace&) = delete;
    InlineTakeWorkspace& operator=(const InlineTakeWorkspace&) = delete;

    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<juce::DocumentWindow> window;
};

// What the phases share: W, its timeline, the take they work on and the document they compare
// with.
struct InlineTakeRun
{
    Workspace& w;
    Workspace::Timeline& timeline;
    std::string key;           // K: the first take lane's id
    TimelineTrackState take;   // S: a copy of its state
    int row = -1;              // r: the take lane's row
    Song before;               // B
    std::size_t undoCount = 0; // n

    [[nodiscard]] const Song& song() const { return w.documentSession.song(); }
    [[nodiscard]] bool unchanged() const
    {
        return song() == before && w.documentSession.undoStepCount() == undoCount;
    }
    [[nodiscard]] EditContext freshContext() const { return w.documentSession.captureEditContext({}, false); }
    void selectTake() { timeline.selectTake(key, freshContext()); }
    [[nodiscard]] bool phraseSelected() const { return timeline.phraseContext.has_value(); }
    [[nodiscard]] int timelineRowCount() const { return timeline.rowLayoutValid() ? timeline.rowCount() : 0; }

    // Mouse events to the Timeline's own handlers: presses and drags with the left button,
    // releases without buttons.
    void down(juce::Point<float> at)
    {
        timeline.mouseDown(makeSyntheticMouseEvent(timeline, at, at, leftButton()));
    }
    void drag(juce::Point<float> to, juce::Point<float> from)
    {
        timeline.mouseDrag(makeSyntheticMouseEvent(timeline, to, from, leftButton()));
    }
    void up(juce::Point<float> at, juce::Point<float> from)
    {
        timeline.mouseUp(makeSyntheticMouseEvent(timeline, at, from, juce::ModifierKeys()));
    }
    void setZoom(double value) { w.zoomSlider.setValue(value, juce::sendNotificationSync); }

    static juce::ModifierKeys leftButton()
    {
        return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    }
};

void requireRetainedLanes(const Workspace& caller)
{
    const auto recordings = caller.documentSession.recordingResources();
    expect(recordings != nullptr && recordings->state.has_value() && !recordings->state->lanes.empty(),
           "Inline take check needs retained recording lanes.");
}

// The recorded song, with a decoy part when it has one track only, so that a reorder can move the
// take's destination; opened with the caller's recordings.
void openFixture(Workspace& w, const Workspace& caller)
{
    Song song = caller.documentSession.song();
    if (song.tracks.size() == 1)
        addPart(song, 4, "Decoy instrument");
    w.documentSession.open(std::move(song), std::nullopt, false, caller.documentSession.recordingResources(),
                           nullptr);
    w.selectedTrackIndex = 0;
    w.refresh();
    w.showStartPage(false);
    waitForIdleWorker(w, "Inline take fixture startup timed out.");
}

void scrollTimeline(Workspace& w, int y)
{
    w.timelineViewport.setViewPosition(0, std::max(0, y));
}

// Phase A: the recording shows take lanes; expanding them keeps the take on its track; the
// selected take offers working controls.
void selectRecordedTake(InlineTakeRun& run)
{
    Workspace::Timeline& timeline = run.timeline;
    timeline.rebuildRows(false);
    expect(!timeline.takeLanes.empty(), "Retained recording has no inline indexed source content.");
    run.key = timeline.takeLanes.begin()->first;
    run.take = timeline.takeLanes.begin()->second;

    timeline.toggleTakesCollapsed(run.take.row.trackId, run.freshContext());
    const auto& rows = timeline.rowLayout.rows;
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const RecordingTimelineRow& row) { return row.laneId == run.key; });
    expect(found != rows.end() && found->trackId == run.take.row.trackId,
           "Expanded take row lost its original destination.");
    run.row = static_cast<int>(found - rows.begin());

    run.selectTake();
    scrollTimeline(run.w, run.row * run.w.trackHeight - 2);
    timeline.syncTakeControls();
    expect(timeline.auditionButton.isVisible() && timeline.exactButton.isEnabled() &&
               timeline.useButton.getButtonText() == "Use Take",
           "Selected take lacks working native actions.");
}

bool readable(const juce::Label& label)
{
    return contrastRatio(rgb(label.findColour(juce::Label::textColourId)), paletteColour(0)) >=
           minimumContrast;
}

// Phase B: both appearances keep the texts readable and the controls inside the compact view;
// the review images never fail the check.
void reviewAppearances(InlineTakeRun& run)
{
    Workspace& w = run.w;
    std::filesystem::path folder;
    try
    {
        folder = reviewImageFolder("Could not create the inline take review directory.");
    }
    catch (const std::runtime_error&)
    {
        // No folder, no images: they are pictures for people, not expectations.
    }
    for (const int appearance : { 0, 1 })
    {
        (void)setAppearanceMode(appearance);
        w.applyAppearance();
        expect(readable(w.brandLabel) && readable(w.statusLine),
               "Theme change left the product title or status unreadable.");
        for (int i = 0; i < run.timelineRowCount(); ++i)
            if (const auto* row = dynamic_cast<Workspace::TrackRow*>(w.trackList.getComponentForRowNumber(i)))
                expect(contrastRatio(rgb(row->nameButton.findColour(juce::TextButton::textColourOffId)),
                                     rgb(row->nameButton.findColour(juce::TextButton::buttonColourId))) >=
                           minimumContrast,
                       "Theme change left a track name unreadable.");
        if (!folder.empty())
        {
            try
            {
                writeReviewImage(w,
                                 folder / (appearance == 0 ? "windows-inline-takes-dark.png"
                                                           : "windows-inline-takes-light.png"),
                                 "Could not write an inline take review image.");
            }
            catch (const std::runtime_error&)
            {
                // Skipped, as above.
            }
        }
        const juce::Button& audition = run.timeline.auditionButton;
        expect(audition.getRight() <=
                   w.timelineViewport.getViewPositionX() + w.timelineViewport.getMaximumVisibleWidth(),
               "Take actions escape compact viewport.");
    }
    (void)setAppearanceMode(0);
    w.applyAppearance();
}

// Phase C: two clicks on Audition start and stop the preview and edit nothing.
void auditionByMouse(InlineTakeRun& run)
{
    Workspace& w = run.w;
    Workspace::Timeline& timeline = run.timeline;
    run.before = run.song();
    run.undoCount = w.documentSession.undoStepCount();

    clickComponentCentre(timeline.auditionButton, true);
    waitForIdleWorker(w, "Take preview preparation timed out.");
    timeline.syncTakeControls();
    expect(w.isTakePreviewActive() && timeline.auditionButton.getButtonText() == "Stop Preview" &&
               timeline.auditionButton.getToggleState(),
           "Audition did not publish a checked Stop Preview action.");
    expect(run.unchanged(), "Audition changed the musical document or Undo.");

    clickComponentCentre(timeline.auditionButton, true);
    waitForIdleWorker(w, "Stopping preview unexpectedly started a new worker.");
    timeline.syncTakeControls();
    expect(!w.isTakePreviewActive() && !timeline.auditionButton.getToggleState() && run.unchanged(),
           "Mouse Stop Preview restarted the take or altered music.");
}

// Phase D: a take operation started from a take control is cancelled by Escape on the timeline
// and publishes nothing.
void escapeCancelsTakeOperation(InlineTakeRun& run, juce::Button& button)
{
    Workspace& w = run.w;
    Workspace::Timeline& timeline = run.timeline;
    run.selectTake();
    const auto resources = w.documentSession.recordingResources();

    auto& target = static_cast<juce::Component&>(button);
    const juce::Point<float> centre = button.getLocalBounds().toFloat().getCentre();
    target.mouseDown(makeSyntheticMouseEvent(button, centre, centre, InlineTakeRun::leftButton()));
    target.mouseUp(makeSyntheticMouseEvent(button, centre, centre, juce::ModifierKeys()));
    expect(w.jobRunning.load() && w.pendingTakeContext.has_value() && !timeline.selectedLaneId.empty(),
           "Escape regression did not begin a selected take operation.");

    const bool handled = timeline.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    expect(handled && w.jobCancelRequested.load(),
           "Timeline consumed Escape without cancelling the pending take operation.");

    const std::uint32_t began = juce::Time::getMillisecondCounter();
    while (w.jobRunning.load())
    {
        pump(3);
        expect(juce::Time::getMillisecondCounter() - began < 20'000,
               "Cancelled inline take operation did not finish.");
    }
    expect(!w.isTakePreviewActive() && !w.pendingTakeContext.has_value() && run.unchanged() &&
               w.documentSession.recordingResources() == resources,
           "Take operation published after Escape from its selected lane.");
}

// Phase E: while a background job runs, Exact... opens nothing and Escape is left to the
// workspace.
void pressWhileBusy(InlineTakeRun& run)
{
    Workspace& w = run.w;
    Workspace::Timeline& timeline = run.timeline;
    run.selectTake();
    w.jobRunning.store(true);
    timeline.syncTakeControls();
    clickComponentCentre(timeline.exactButton, true);
    timeline.exactButton.onClick();
    expect(w.takeEditorWindow == nullptr, "Disabled Exact opened during recording/preparation.");
    expect(!timeline.takeKey(juce::KeyPress(juce::KeyPress::escapeKey)),
           "Selected take intercepted the workspace Escape action for unrelated busy/recording work.");
    w.jobRunning.store(false);
    timeline.syncTakeControls();
}

// The take lane's ends and height, at the scale of the moment.
struct LaneGeometry
{
    float x0 = 0.0f;
    float x1 = 0.0f;
    float y = 0.0f;
    [[nodiscard]] juce::Point<float> start() const { return { x0, y }; }
    [[nodiscard]] juce::Point<float> end() const { return { x1, y }; }
};

// Phase F: a press and release at one off-grid point of the lane chooses no phrase.
void clickOffGrid(InlineTakeRun& run, const LaneGeometry& lane, float pixelsPerTick)
{
    Workspace& w = run.w;
    const std::int64_t grid = w.snapTicks;
    w.snapTicks = offGridCell;
    const float cell = pixelsPerTick * static_cast<float>(offGridCell);
    if (cell <= 10.0f)
    {
        w.snapTicks = grid;
        throw std::runtime_error("Off-grid click regression requires a visible snap interval.");
    }
    const juce::Point<float> point { (std::floor(lane.x0 / cell) + 0.45f) * cell, lane.y };
    run.down(point);
    run.up(point, point);
    const bool held =
        !run.phraseSelected() && run.timeline.useButton.getButtonText() == "Use Take" && run.unchanged();
    w.snapTicks = grid;
    expect(held, "A plain off-grid take click created a snapped phrase without dragging.");
}

void dragPhrase(InlineTakeRun& run, const LaneGeometry& lane)
{
    run.down(lane.start());
    run.drag(lane.end(), lane.start());
    run.up(lane.end(), lane.start());
}

// No phrase, no drag, the whole take offered, nothing edited.
bool phraseDropped(const InlineTakeRun& run)
{
    return !run.phraseSelected() && !run.timeline.phraseDragging &&
           run.timeline.useButton.getButtonText() == "Use Take" && run.unchanged();
}

// Phases F to H: phrases chosen by click, drag and zoom.
void choosePhrases(InlineTakeRun& run)
{
    const float px = run.timeline.pixelsPerTick;
    LaneGeometry lane;
    lane.x0 = static_cast<float>(run.take.startTick) * px + 2.0f;
    lane.x1 = static_cast<float>(run.take.endTick) * px - 2.0f;
    lane.y = static_cast<float>((run.row + 1) * run.w.trackHeight + 20);

    clickOffGrid(run, lane, px);

    dragPhrase(run, lane);
    expect(run.phraseSelected() && run.timeline.useButton.getButtonText() == "Use Phrase" && run.unchanged(),
           "Direct phrase drag changed music before Apply or has no apply action.");

    const double zoom = run.w.zoomSlider.getValue();
    run.setZoom(zoom * zoomFactor);
    expect(phraseDropped(run),
           "Zoom reinterpreted a previously selected phrase instead of cancelling its stale pixel "
           "range.");

    run.setZoom(zoom);
    run.down(lane.start());
    run.drag(lane.end(), lane.start());
    run.setZoom(zoom * zoomFactor);
    run.up(lane.end(), lane.start());
    expect(phraseDropped(run),
           "Zoom during a phrase drag left an actionable range at a different musical position.");

    run.setZoom(zoom);
    dragPhrase(run, lane);
}

// Phase I: controls placed before a new revision act on nothing; the take display follows its
// track to the new index; Undo brings the fixture back.
void pressStaleControls(InlineTakeRun& run)
{
    Workspace& w = run.w;
    Workspace::Timeline& timeline = run.timeline;
    Song revised = run.song();
    std::reverse(revised.tracks.begin(), revised.tracks.end());
    if (revised == run.song())
        revised.title = "Revised inline fixture";
    (void)w.documentSession.commitEdit(Song(revised), run.freshContext(), "");

    timeline.useButton.onClick();
    timeline.exactButton.onClick();
    timeline.auditionButton.onClick();
    expect(!w.jobRunning.load() && w.takeEditorWindow == nullptr && !w.isTakePreviewActive() &&
               run.song() == revised,
           "A stale take control acted on a new document revision.");

    w.refresh();
    timeline.rebuildRows(false);
    const auto& tracks = run.song().tracks;
    const auto track =
        std::find_if(tracks.begin(), tracks.end(),
                     [&](const Track& candidate) { return candidate.id == run.take.row.trackId; });
    const auto lane = timeline.takeLanes.find(run.key);
    expect(track != tracks.end() && lane != timeline.takeLanes.end() &&
               lane->second.row.trackIndex == static_cast<std::int32_t>(track - tracks.begin()),
           "Take display followed the old track index after reorder.");

    expect(w.documentSession.undo() && run.song() == run.before,
           "Inline stale-action test failed to restore its fixture.");
    w.refresh();
}

// Phase J: a replacement project sees nothing of the old take rows, rows or selection.
void switchProjects(InlineTakeRun& run)
{
    Workspace& w = run.w;
    Workspace::Timeline& timeline = run.timeline;
    const int rowsBefore = w.getNumRows();
    expect(rowsBefore > static_cast<int>(run.song().tracks.size()),
           "Session-switch regression requires expanded take rows.");
    scrollTimeline(w, run.timelineRowCount() * timeline.rowLayout.rowHeight + 28 -
                          w.timelineViewport.getMaximumVisibleHeight());

    w.documentSession.open(makeDefaultSong("Replacement project", ProjectSettings {}), std::nullopt, false,
                           nullptr, nullptr);
    w.selectedTrackIndex = 0;
    w.selectedClipId.clear();
    expect(!timeline.rowLayoutValid() || timeline.rowLayout.rows.empty(),
           "New document exposed the previous project's take rows before refresh.");

    const std::unique_ptr<juce::Component> stale(w.refreshComponentForRow(rowsBefore - 1, false, nullptr));
    expect(stale == nullptr, "Stale native row resolved to a replacement project's track.");

    // What a click on the stale row would do.
    const int staleRow = rowsBefore - 1;
    if (staleRow < w.getNumRows() && staleRow < timeline.rowCount())
    {
        const RecordingTimelineRow& row = timeline.rowLayout.rows[static_cast<std::size_t>(staleRow)];
        if (row.isTrackRow() && row.trackIndex != w.selectedTrackIndex)
            w.selectTrack(row.trackIndex);
    }
    w.resetView();
    w.trackList.updateContent();
    w.setSize(1016, 632);
    expect(w.selectedTrackIndex == 0, "A stale selected row changed the replacement project's destination.");

    w.refresh();
    expect(run.timelineRowCount() == static_cast<int>(run.song().tracks.size()) && timeline.takeLanes.empty(),
           "Replacement project retained an old take layout.");
}

} // namespace

void runInlineRecordingControlChecks(Workspace& caller)
{
    requireRetainedLanes(caller);
    InlineTakeWorkspace owned;
    Workspace& w = *owned.workspace;
    openFixture(w, caller);
    if (const auto& hook = inlineTakeCheckWorkspaceHook())
        hook(w);

    InlineTakeRun run { w, *w.timeline, {}, {}, -1, {}, 0 };
    selectRecordedTake(run);
    try
    {
        reviewAppearances(run);
    }
    catch (...)
    {
        (void)setAppearanceMode(0);
        w.applyAppearance();
        throw;
    }
    auditionByMouse(run);
    escapeCancelsTakeOperation(run, run.timeline.auditionButton);
    escapeCancelsTakeOperation(run, run.timeline.useButton);
    try
    {
        pressWhileBusy(run);
    }
    catch (...)
    {
        w.jobRunning.store(false);
        throw;
    }
    choosePhrases(run);
    pressStaleControls(run);
    switchProjects(run);
}

} // namespace quillvane::desktop
