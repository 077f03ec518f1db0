// The automation presentation check: the compact automation lane the timeline shows over a
// track's row. Showing an Off lane changes nothing; a point drag publishes nothing before the
// release and then exactly one point edit that Undo reverses; a click makes no edit; an
// intervening document edit, a rescaled view or a new tool voids an open gesture; hiding the lane
// changes nothing. Last, the Steps heading follows a saved file name with a decomposed accent,
// shown composed, while the song's title stays.

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/DocumentReads.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/SelfCheckEdits.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/panels/automation/AutomationPlotGeometry.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/timeline/Timeline.h"

#include "document/model/Song.h"
#include "instruments/DisplayNames.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// These values are passed unchanged to setEditorPanel, dockPanels[] and selectTimelineTool.
// prepare opens panel 1, the heading check reads dockPanels[5], and the tool-change case switches
// to tool 6.
constexpr int pianoPanelIndex = 1;
constexpr int stepsPanelIndex = 5;
constexpr int moveTool = 6;
// prepare throws once the workspace job has run for this many milliseconds by the message-thread
// counter.
constexpr std::uint32_t preparationLimitMs = 10'000;
// Default-constructed, so it holds no buttons. Releases use it because the button is no longer
// down.
const juce::ModifierKeys noButtons;
// "Projects/Cafe" + U+0301 + ".mix.plvp": the accent decomposed, as some file systems store it.
const char* const decomposedProjectPath = "Projects/Cafe\xcc\x81.mix.plvp";
// "Café.mix" with the precomposed U+00E9.
const char* const composedDisplayName = "Caf\xc3\xa9.mix";

// Where the lane plots (tick, value), as the Timeline reports its geometry now.
juce::Point<float> pointOf(const AutomationPlotGeometry& geometry, std::int64_t tick, double value)
{
    // Maps a tick linearly onto the lane's width. For example, with startTick 0 and endTick 3840,
    // tick 960 gives across = 0.25, a quarter of the way from geometry.x.
    const double across = static_cast<double>(tick - geometry.startTick) /
                          static_cast<double>(geometry.endTick - geometry.startTick);
    // This is the fraction of the value range. With minimum 0 and maximum 1, value 0.5 gives up =
    // 0.5.
    const double up = (value - geometry.minimum) / (geometry.maximum - geometry.minimum);
    const double width = geometry.width;
    const double height = geometry.height;
    // Screen y grows downward, so the maximum value lands at geometry.y and the minimum at
    // geometry.y + height.
    return { static_cast<float>(geometry.x + width * across),
             static_cast<float>(geometry.y + height - height * up) };
}

// Replays left-button press, drag and release on the Timeline through synthetic mouse events. Drag
// and release carry the press point as their second position. It holds references only, so it must
// not outlive the Workspace or its Timeline.
struct LaneGestures
{
    Workspace& workspace;
    Workspace::Timeline& timeline;

    void down(juce::Point<float> at) const
    {
        timeline.mouseDown(makeSyntheticMouseEvent(timeline, at, at, leftButton));
    }
    void drag(juce::Point<float> to, juce::Point<float> from) const
    {
        timeline.mouseDrag(makeSyntheticMouseEvent(timeline, to, from, leftButton));
    }
    void up(juce::Point<float> at, juce::Point<float> from) const
    {
        timeline.mouseUp(makeSyntheticMouseEvent(timeline, at, from, noButtons));
    }
    [[nodiscard]] AutomationPlotGeometry geometry() const { return timeline.automationPlotGeometry(); }
    // This is true while the editor still holds a gesture context or its dragging flag. A gesture
    // that has been voided must clear both flags for this to report false.
    [[nodiscard]] bool gesturePending() const
    {
        const Workspace::AutomationEditor& editor = *workspace.automationEditor;
        return editor.gestureContext.has_value() || editor.dragging;
    }
};

void prepare(Workspace& workspace)
{
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    // Pumps the message loop in 5 ms slices until the job flag clears. The unsigned subtraction
    // keeps the elapsed time right even if the counter wraps.
    while (workspace.jobRunning.load())
    {
        if (juce::Time::getMillisecondCounter() - start >= preparationLimitMs)
            throw std::runtime_error("Automation test preparation timed out.");
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    // The 1024x640 size matches the offscreen image painted in checkPointGestures. Track 0 is the
    // track whose lane the gesture checks edit.
    workspace.showStartPage(false);
    workspace.setSize(1024, 640);
    workspace.setEditorPanel(pianoPanelIndex);
    workspace.selectTrack(0);
}

void checkPointGestures(Workspace& workspace)
{
    expect(workspace.timeline != nullptr && workspace.automationEditor != nullptr,
           "Track A did not provide an editable compact automation lane.");
    Workspace::AutomationEditor& editor = *workspace.automationEditor;
    Workspace::Timeline& timeline = *workspace.timeline;
    const LaneGestures lane { workspace, timeline };

    // The lane is added with read mode off through a document edit. refreshLanes then lets the
    // editor see it. The snapshot is taken afterwards, so every later comparison already includes
    // the lane.
    workspace.edit([](Song& song) { (void)addPresentationAutomationLane(song, AutomationReadMode::off); });
    editor.refreshLanes();
    const Song original = songOf(workspace);

    // Shows the lane. The second call at the end of checkPointGestures hides it again.
    timeline.toggleAutomation(-1);
    // The geometry is checked to be non-degenerate before pointOf divides by its tick and value
    // spans.
    const AutomationPlotGeometry shown = lane.geometry();
    expect(shown.width > 0.0f && shown.height > 0.0f && shown.startTick < shown.endTick &&
               shown.maximum > shown.minimum && timeline.automationVisible,
           "Track A did not provide an editable compact automation lane.");
    {
        // Painting into an offscreen image runs the lane's drawing path. The next expect then
        // proves that drawing left both the song and the read mode unchanged.
        juce::Image image(juce::Image::ARGB, 1024, 640, true);
        juce::Graphics g(image);
        timeline.paint(g);
    }
    expect(songOf(workspace) == original && editor.selectedLane() != nullptr &&
               editor.selectedLane()->readMode == AutomationReadMode::off,
           "Displaying an Off automation lane enabled or changed its musical state.");

    // One point edit, committed on release, and its Undo.
    juce::Point<float> p1 = pointOf(shown, 960, 0.5);
    const juce::Point<float> p2 = pointOf(shown, 1'920, 1.0);
    // The undo count before the drag. Committing the drag must raise it by exactly one.
    const std::size_t n = undoCount(workspace);
    lane.down(p1);
    lane.drag(p2, p1);
    // Mid-drag, nothing may be published yet, so the song must still equal the snapshot.
    expect(songOf(workspace) == original, "Compact automation published a partial drag before mouse-up.");
    lane.up(p2, p1);
    {
        const AutomationLane* moved = editor.selectedLane();
        const Song& song = songOf(workspace);
        // After release, the lane's first point must sit at tick 1920, with a value within 1e-6 of
        // 1.0 and a smooth curve. The read mode must still be off, and tracks and patterns must
        // equal the snapshot.
        expect(moved != nullptr && moved->readMode == AutomationReadMode::off && !moved->points.empty() &&
                   moved->points.front().tick == 1'920 &&
                   std::abs(moved->points.front().value - 1.0) <= 1e-6 &&
                   moved->points.front().curve == AutomationCurve::smooth && undoCount(workspace) == n + 1 &&
                   song.tracks == original.tracks && song.patterns == original.patterns,
               "Compact automation did not commit exactly one point edit or changed clips/read mode.");
    }
    (void)workspace.documentSession.undo();
    // Undo goes straight to the document session, so the Workspace and the lane editor are
    // resynchronised before the comparison.
    workspace.refresh();
    editor.refreshLanes();
    expect(songOf(workspace) == original, "Undo of compact automation did not restore the complete source.");

    // Clicks, intervening edits, rescaled views and tool changes, each from a fresh geometry.
    AutomationPlotGeometry geometry = lane.geometry();
    // Points are recomputed from geometry read after the undo, not from the first geometry.
    p1 = pointOf(geometry, 960, 0.5);
    const juce::Point<float> q = pointOf(geometry, 1'920, 1.0);
    // Pressing and releasing at the same point is a click. It must leave the song and the undo
    // count as they were before the drag.
    lane.down(p1);
    lane.up(p1, p1);
    expect(songOf(workspace) == original && undoCount(workspace) == n,
           "Clicking an existing automation point made an Undo edit.");

    // The gesture opens before setInterveningTitle edits the document. The drag and release that
    // follow must leave the song equal to the post-edit snapshot rather than overwrite it.
    lane.down(p1);
    workspace.edit(setInterveningTitle);
    const Song intervened = songOf(workspace);
    lane.drag(q, p1);
    lane.up(q, p1);
    expect(songOf(workspace) == intervened, "An automation gesture overwrote an intervening document edit.");

    // The lanes and geometry are re-read after the intervening edit, so only the rescale differs
    // in this case.
    editor.refreshLanes();
    geometry = lane.geometry();
    p1 = pointOf(geometry, 960, 0.5);
    lane.down(p1);
    // The tick scale grows by half between press and release, and the release lands at q from the
    // older geometry. The scale is restored afterwards so the next case starts from the same view.
    const float scale = timeline.pixelsPerTick;
    timeline.pixelsPerTick = scale * 1.5f;
    lane.up(q, p1);
    timeline.pixelsPerTick = scale;
    // The gesture must be discarded, not merely left uncommitted, so no pending context or drag
    // survives.
    expect(songOf(workspace) == intervened && !lane.gesturePending(),
           "A resized automation view committed a gesture from stale pointer geometry.");

    editor.refreshLanes();
    geometry = lane.geometry();
    p1 = pointOf(geometry, 960, 0.5);
    lane.down(p1);
    lane.drag(q, p1);
    // The tool changes between the drag and the release. The release must then neither commit nor
    // leave a pending gesture.
    workspace.selectTimelineTool(moveTool);
    lane.up(q, p1);
    expect(songOf(workspace) == intervened && !lane.gesturePending(),
           "Changing timeline tools committed an unfinished automation gesture.");

    timeline.toggleAutomation(-1);
    // Hiding the lane must leave the song equal to the post-edit snapshot.
    expect(!timeline.automationVisible && songOf(workspace) == intervened,
           "Hiding automation changed the project.");
}

// Marks the session as saved under a decomposed-accent path, then rebuilds the Channel Rack. It
// compares the Steps panel title with a heading built here from the selected track, the piano
// roll's focused pattern if there is one, and the project display name.
void checkStepsHeading(Workspace& workspace)
{
    // The title is read before markSaved, so the final check proves that the saved path did not
    // change it.
    const std::string title = songOf(workspace).title;
    const std::filesystem::path path = std::filesystem::path(decomposedProjectPath);
    const EditContext context = workspace.documentSession.captureEditContext({}, true);
    workspace.documentSession.markSaved(songOf(workspace), context, path);
    workspace.refresh();
    expect(workspace.channelRack != nullptr && workspace.dockPanels[stepsPanelIndex] != nullptr,
           "Channel Rack did not follow the saved filename or changed musical title metadata.");
    // The rack is rebuilt so its heading reflects the newly saved path.
    workspace.channelRack->rebuild();

    const Song& song = songOf(workspace);
    const Track* track = workspace.selectedTrack();
    // This is null when there is no piano roll or no focused pattern. The pattern segment is then
    // left out of the expected heading.
    const MidiPattern* pattern =
        workspace.pianoRoll != nullptr ? workspace.pianoRoll->focusedPattern() : nullptr;
    const juce::String displayName = projectDisplayName(song, workspace.documentSession.projectPath());
    // For a track "Drums" with a focused pattern "Beat", the heading starts "Steps / Drums /
    // Beat", then the separator and the display name follow. Without a selected track the track
    // segment is empty.
    juce::String expected =
        "Steps / " + (track != nullptr ? juce::String::fromUTF8(track->name.c_str()) : "");
    if (pattern != nullptr)
        expected += " / " + juce::String::fromUTF8(pattern->name.c_str());
    expected += juce::String::fromUTF8(" \xe2\x80\x94 ") + displayName;

    // The display name derived from the decomposed path must equal the composed form, and the
    // song's title must be the one read before saving.
    expect(workspace.dockPanels[stepsPanelIndex]->title == expected &&
               displayName == juce::String::fromUTF8(composedDisplayName) && song.title == title,
           "Channel Rack did not follow the saved filename or changed musical title metadata.");
}

} // namespace

// prepare must run first, because the gesture checks need a sized Workspace with no job running
// and track 0 selected. The heading check then runs on the song the gesture checks left behind.
void runAutomationPresentationChecks()
{
    auto workspace = std::make_unique<Workspace>(true);
    prepare(*workspace);
    checkPointGestures(*workspace);
    checkStepsHeading(*workspace);
}

} // namespace quillvane::desktop
