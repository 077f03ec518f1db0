// The workflow check ("--workflow-smoke-test"): the organisational and recovery workflows of the
// workspace through their real controls. This file: the driver, its window and fixture song, its
// wait, and the folder and Undo History steps (a folder made from its menu and named in its
// dialog, the Undo History stepping that command, folder rows in the track list with their
// accessibility state, hidden and restored take rows, a stale disclosure callback, hit testing,
// and a folder move that stays independent of the music). The recent MIDI, contextual and
// shutdown scenarios have files of their own; the Files audition check is run from files/.

#include "selfcheck/workflow/WorkflowChecks.h"

#include "selfcheck/harness/SelfCheckMode.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/timeline/TimelineRows.h"
#include "workspace/timeline/TrackHeaderList.h"

#include "document/folders/TrackFolderEdits.h"
#include "document/folders/TrackFolderState.h"
#include "document/patterns/PatternExpansion.h"
#include "document/recordings/RecordingState.h"
#include "instruments/BuiltinSoundStates.h"

#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

constexpr const char* workflowFolderId = "10000000-0000-4000-8000-000000000010";
constexpr const char* summaryLine =
    "Workflow UI passed: accessible folder controls, hidden take rows, stale actions, original-destination "
    "recent MIDI, exact input clock, duplicate guard, cancellation/retry, separate portable recovery and "
    "safe "
    "worker shutdown.";

// Captures a fresh edit context on each call and keeps only its folder state; the checks below
// read a null result as "no folders at all", which is how the undo step proves the created folder
// is gone.
std::shared_ptr<const TrackFolderState> currentFolders(const Workspace& workspace)
{
    return workspace.documentSession.captureEditContext({}, false).folders;
}

// The topmost modal component, or null when nothing modal is showing; createEmptyFolder uses null
// to tell that both the menu and the name dialog have closed.
juce::Component* topModal()
{
    return juce::Component::getCurrentlyModalComponent(0);
}

// The first component of type T (the component itself, then its children in order, depth-first)
// that `accept` takes.
template <typename T>
T* findFirst(juce::Component& root, const std::function<bool(T&)>& accept = {})
{
    // The root is tested before its children, so the search is pre-order, and an empty `accept`
    // takes the first T it meets.
    if (auto* found = dynamic_cast<T*>(&root); found != nullptr && (!accept || accept(*found)))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findFirst<T>(*child, accept); found != nullptr)
            return found;
    return nullptr;
}

// The history's buttons name the edit they step ("Undo Create folder"), so a button is found by
// its verb: the whole text or its first word.
juce::TextButton* findTextButton(juce::Component& root, const juce::String& verb)
{
    return findFirst<juce::TextButton>(root,
                                       [&](juce::TextButton& button)
                                       {
                                           const auto text = button.getButtonText();
                                           return text == verb ||
                                                  text.upToFirstOccurrenceOf(" ", false, false) == verb;
                                       });
}

// Pumps the message loop in 5 ms slices until `done` holds or `limit` ms have passed; it does not
// report which, so callers re-check the condition with expect. The unsigned subtraction stays
// correct even if the millisecond counter wraps between the two reads.
void pumpUntil(const std::function<bool()>& done, std::uint32_t limit)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (!done() && juce::Time::getMillisecondCounter() - start < limit)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}

// Null when the row is not a FolderRow or the ListBox has no component for it, such as a row
// scrolled out of view.
Workspace::FolderRow* folderRowAt(Workspace& workspace, int row)
{
    return dynamic_cast<Workspace::FolderRow*>(workspace.trackList.getComponentForRowNumber(row));
}

juce::AccessibleState disclosureState(Workspace::FolderRow& row)
{
    auto* handler = row.disclosureButton.getAccessibilityHandler();
    // The expect runs before the dereference, so a row without a handler fails the run instead of
    // crashing it.
    expect(handler != nullptr, "Folder disclosure lacks standard expanded accessibility state.");
    return handler->getCurrentState();
}

std::size_t folderCount(const Workspace& workspace)
{
    const auto folders = currentFolders(workspace);
    // Reports zero folders when the song has no folder state at all.
    return folders == nullptr ? 0 : folders->folders.size();
}

bool layoutHasLane(const TimelineRowLayout& layout, const std::string& laneId)
{
    for (const auto& row : layout.rows)
        if (row.laneId == laneId)
            return true;
    return false;
}

TimelineRowLayout buildLayout(Workspace& workspace, const RecordingState& takes)
{
    const auto folders = currentFolders(workspace);
    return timelineRowLayout(workspace.documentSession.song(), &takes, { "Played keys" },
                             workspace.trackHeight, folders.get());
}

// ---- New empty folder through the folder menu, then the Undo History (steps 6-18)

void createEmptyFolder(Workspace& workspace, const Song& fixture)
{
    // The Restore guard below clears the flag on every exit from this function, an exception
    // included, so later steps do not see the flag left on.
    workspace.showDialogsWhenHeadless = true;
    struct Restore
    {
        Workspace& w;
        ~Restore() { w.showDialogsWhenHeadless = false; }
    } restore { workspace };

    workspace.showTrackFolderMenu({});
    auto* menu = topModal();
    expect(menu != nullptr, "Track folder command did not open its native popup.");
    menu->exitModalState(2); // "New empty folder..."

    juce::AlertWindow* dialog = nullptr;
    // Polls for up to 5 s; the dialog only counts once its "name" editor exists, so the lookup at
    // the next lines cannot return null.
    pumpUntil(
        [&]
        {
            dialog = dynamic_cast<juce::AlertWindow*>(topModal());
            return dialog != nullptr && dialog->getTextEditor("name") != nullptr;
        },
        5'000);
    expect(dialog != nullptr && dialog->getTextEditor("name") != nullptr,
           "New empty folder did not open its name dialog.");
    dialog->getTextEditor("name")->setText("Empty folder", false);
    // The first Button in the dialog in pre-order is taken as Create, so this relies on Create
    // coming before any other button.
    auto* create = findFirst<juce::Button>(*dialog);
    expect(create != nullptr, "Folder dialog has no Create control.");
    create->triggerClick();

    const auto clicked = juce::Time::getMillisecondCounter();
    // Each pass waits for idle, which pumps at least one 5 ms slice, and leaves once the modal has
    // closed and a folder exists, or after 5 s; the expect after the loop decides the verdict
    // either way.
    for (;;)
    {
        waitForWorkflowIdle(workspace);
        if ((topModal() == nullptr && currentFolders(workspace) != nullptr) ||
            juce::Time::getMillisecondCounter() - clicked >= 5'000)
            break;
    }
    const auto folders = currentFolders(workspace);
    // "One organisational edit" means the song still equals the fixture and exactly one undo step
    // was added.
    expect(topModal() == nullptr && folders != nullptr && folders->folders.size() == 1 &&
               folders->folders.front().children.empty() && folders->folders.front().name == "Empty folder" &&
               workspace.documentSession.song() == fixture && workspace.documentSession.undoStepCount() == 1,
           "New empty folder command failed or changed the music instead of one organizational edit.");
}

void stepUndoHistory(Workspace& workspace, const Song& fixture)
{
    workspace.showUndoHistory();
    waitForWorkflowIdle(workspace);
    expect(workspace.undoHistoryWindow != nullptr, "Undo history did not open.");
    auto* content = workspace.undoHistoryWindow->getContentComponent();
    expect(content != nullptr, "Undo history omitted the real command's next action label.");
    auto* list = findFirst<juce::ListBox>(*content);
    auto* side = findFirst<juce::ComboBox>(*content);
    auto* undo = findTextButton(*content, "Undo");
    auto* redo = findTextButton(*content, "Redo");
    // listsOneCreate dereferences `list`, so it is placed last in the && chain below, after `list
    // != nullptr` has been checked.
    const auto listsOneCreate = [&]
    {
        auto* model = list->getModel();
        return model != nullptr && model->getNumRows() == 1 && model->getNameForRow(0) == "Create folder";
    };
    expect(list != nullptr && side != nullptr && undo != nullptr && redo != nullptr && listsOneCreate(),
           "Undo history omitted the real command's next action label.");

    // Selecting a row only inspects it; an unchanged revision proves no edit was applied.
    const auto revision = workspace.documentSession.revision();
    list->selectRow(0, false, true);
    waitForWorkflowIdle(workspace);
    expect(workspace.documentSession.revision() == revision,
           "Inspecting an Undo history row changed the project.");

    undo->triggerClick();
    waitForWorkflowIdle(workspace);
    expect(workspace.documentSession.undoStepCount() == 0 && workspace.documentSession.redoStepCount() == 1 &&
               currentFolders(workspace) == nullptr && workspace.documentSession.song() == fixture,
           "Undo History did not reverse exactly one folder command.");

    // After switching the side selector to id 2, the list is expected to show the single Create
    // folder entry and Redo to be enabled.
    side->setSelectedId(2, juce::sendNotificationSync);
    waitForWorkflowIdle(workspace);
    expect(listsOneCreate() && redo->isEnabled(), "Redo History did not show its next available inverse.");

    redo->triggerClick();
    waitForWorkflowIdle(workspace);
    expect(workspace.documentSession.undoStepCount() == 1 && workspace.documentSession.redoStepCount() == 0 &&
               folderCount(workspace) == 1,
           "Redo History failed to restore the empty folder in one edit.");

    // The window is closed before the direct undo, and that undo removes the folder, so
    // groupPlayedKeys starts again from the fixture song with no folders.
    workspace.undoHistoryWindow.reset();
    expect(workspace.documentSession.undo(), "Could not restore initial state after history test.");
    workspace.refresh();
    waitForWorkflowIdle(workspace);
}

// ---- Folder rows, collapse and expand, stale callback, hit test, take rows (steps 19-31)

Song groupPlayedKeys(Workspace& workspace)
{
    const Song& song = workspace.documentSession.song();
    // Starts from the song's flat folder state and groups only "Played keys" under
    // workflowFolderId; the commit result is discarded, and later checks judge the outcome.
    TrackFolderState folders = flatTrackFolderState(song);
    groupTrackFolderItems(folders, song, workflowFolderId, "Keys folder",
                          { TrackFolderChild { TrackFolderChildKind::track, "Played keys" } });
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    (void)workspace.documentSession.commitFolderEdit(std::move(folders), context, "Group keys");
    workspace.refresh();
    waitForWorkflowIdle(workspace);
    // The returned song is the reference that every later folder edit must leave unchanged,
    // proving that folder edits never touch the music.
    return workspace.documentSession.song();
}

Workspace::FolderRow& showFolderRow(Workspace& workspace, int row)
{
    // The ListBox only builds components for rows on screen, so scrolling first is what lets
    // folderRowAt find the row.
    workspace.trackList.scrollToEnsureRowIsOnscreen(row);
    waitForWorkflowIdle(workspace);
    auto* folderRow = folderRowAt(workspace, row);
    expect(folderRow != nullptr, "Native track ListBox did not construct FolderRow.");
    return *folderRow;
}

void collapseAndExpand(Workspace& workspace, const Song& grouped)
{
    // The timeline row index is used directly as the ListBox row number, so both lists are assumed
    // to share one row order.
    int row = findTimelineRowByKey(workspace, workflowFolderId);
    expect(row >= 0, "Created folder has no native timeline row.");
    auto& folderRow = showFolderRow(workspace, row);
    const auto open = disclosureState(folderRow);
    expect(open.isExpandable() && open.isExpanded(),
           "Folder disclosure lacks standard expanded accessibility state.");

    // Copies the callback before the click; after the collapse it stands for an outdated control,
    // and calling it later must change nothing.
    const std::function<void()> staleClick = folderRow.disclosureButton.onClick;
    clickComponentCentre(folderRow.disclosureButton, false);
    waitForWorkflowIdle(workspace);
    const auto folders = currentFolders(workspace);
    // A negative rowTop for row 1 is taken as the sign that the folder's child track is hidden.
    expect(folders != nullptr && folders->collapsed.contains(workflowFolderId) &&
               workspace.timeline->rowLayout.rowTop(1) < 0 && workspace.documentSession.song() == grouped,
           "Collapsing a folder changed music or left its track visible.");

    // Looked up again after the collapse; this pointer, not `folderRow`, is the one clicked to
    // expand later.
    row = findTimelineRowByKey(workspace, workflowFolderId);
    auto* collapsedRow = row >= 0 ? folderRowAt(workspace, row) : nullptr;
    expect(collapsedRow != nullptr, "Collapsed folder lost its native control.");
    const auto closed = disclosureState(*collapsedRow);
    expect(closed.isExpandable() && !closed.isExpanded(),
           "Collapsed folder remains expanded to screen readers.");

    const auto revision = workspace.documentSession.revision();
    staleClick(); // an empty copy throws std::bad_function_call, which fails the run
    expect(workspace.documentSession.revision() == revision, "Stale folder callback changed a newer layout.");

    // Probes a y derived from the folder row's index and expects -1, so a click on a folder row
    // never resolves to musical track 0.
    expect(workspace.timeline->rowLayout.trackAtY(row * workspace.trackHeight + 33, false) == -1,
           "Folder-row hit testing retargeted musical track zero.");

    const RecordingState takes = buildRetainedTakeFixture();
    // Comparing against this copy after the layout has been rebuilt proves that buildLayout left
    // the take state unchanged.
    const RecordingState takesCopy = takes;
    expect(!layoutHasLane(buildLayout(workspace, takes), "layout-lane"),
           "Collapsed folder left its child take visible.");
    clickComponentCentre(collapsedRow->disclosureButton, false);
    waitForWorkflowIdle(workspace);
    expect(layoutHasLane(buildLayout(workspace, takes), "layout-lane") && takes == takesCopy,
           "Expanding a folder failed to restore its retained take row.");
}

// ---- Folder move and its Undo (steps 32-34)

void moveDecoyIn(Workspace& workspace, const Song& grouped)
{
    const auto current = currentFolders(workspace);
    expect(current != nullptr, "Moving a track into a folder changed track ownership or music.");
    // Edits a copy of the current folders and commits it as one step, so the single undo below
    // reverses it.
    TrackFolderState folders = *current;
    moveFolderItemInto(folders, workspace.documentSession.song(),
                       TrackFolderChild { TrackFolderChildKind::track, "Decoy" }, workflowFolderId);
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    (void)workspace.documentSession.commitFolderEdit(std::move(folders), context, "Move decoy into folder");
    workspace.refresh();
    waitForWorkflowIdle(workspace);
    const auto moved = currentFolders(workspace);
    const TrackFolder* folder = moved != nullptr ? moved->findFolder(workflowFolderId) : nullptr;
    // Two children means "Played keys" from the grouping plus the moved "Decoy", while the song
    // must still equal `grouped`.
    expect(workspace.documentSession.song() == grouped && folder != nullptr && folder->children.size() == 2,
           "Moving a track into a folder changed track ownership or music.");
    // A failed undo returns false and fails the expect, as does any change to the music.
    expect(workspace.documentSession.undo() && workspace.documentSession.song() == grouped,
           "Folder move did not undo independently of music.");
    workspace.refresh();
    waitForWorkflowIdle(workspace);
}

} // namespace

// Zero requests no title-bar buttons.
WorkflowCheckWindow::WorkflowCheckWindow(const juce::String& title, Workspace& workspace)
    : juce::DocumentWindow(title, juce::Colours::black, 0)
{
    setUsingNativeTitleBar(false);
    setOpaque(true);
    // The window does not own the workspace, so it must be destroyed before the workspace, which
    // the declaration order in runWorkflowSmokeTest ensures.
    setContentNonOwned(&workspace, false);
    centreWithSize(1'024, 640);
    addToDesktop();
    setVisible(true);
}

Song makeWorkflowFixtureSong()
{
    Song song;
    song.title = "Workflow UI checks";
    song.settings.tempo = 120.0;
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = 120.0;
    tempo.curve = TempoCurve::step;
    song.tempos = { tempo };
    song.arrangementBars = 8;
    Section section;
    section.id = "workflow-section";
    section.name = "Main";
    section.kind = 1;
    section.startBar = 0;
    section.bars = 8;
    section.energy = 0.5f;
    section.locked = false;
    section.startTick = -1;
    section.lengthTicks = 0;
    song.sections = { section };
    // Track ids equal their names because the checks refer to tracks by these strings: folder
    // children, the take lane's destination and the layout call.
    for (const char* name : { "Decoy", "Played keys" })
    {
        Track track;
        track.id = name;
        track.name = name;
        track.instrument = makeBuiltinInstrumentState("polysynth", "");
        song.tracks.push_back(std::move(track));
    }
    // Run last, once sections and tracks are in place, so the fixture is expanded before any check
    // compares against it.
    expandPatternPlacements(song);
    return song;
}

void waitForWorkflowIdle(Workspace& workspace, const std::function<std::uint32_t()>& clock)
{
    // An empty `clock` falls back to the millisecond counter; a supplied one lets a caller drive
    // the timeout.
    const auto now = [&] { return clock ? clock() : juce::Time::getMillisecondCounter(); };
    const auto start = now();
    for (;;)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        // The timeout is checked before idleness, so a clock that reads 0 at start and 30,000
        // after the first slice throws even if the workspace is already idle.
        if (now() - start >= 30'000)
            throw std::runtime_error("Workflow UI operation timed out.");
        if (!workspace.jobRunning.load() && !workspace.panelSyncPending)
            return;
    }
}

int findTimelineRowByKey(Workspace& workspace, const std::string& key)
{
    // Returns -1 rather than reading rows that are missing or no longer current.
    if (workspace.timeline == nullptr || !workspace.timeline->rowLayoutValid())
        return -1;
    const auto& rows = workspace.timeline->rowLayout.rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].folderId == key)
            return static_cast<int>(i);
    return -1;
}

RecordingState buildRetainedTakeFixture()
{
    RecordingState state;
    state.serial = 1;
    RecordingLane lane;
    lane.id = "layout-lane";
    lane.destinationTrackId = "Played keys";
    lane.name = "Take 1";
    lane.collapsed = false;
    state.lanes.push_back(std::move(lane));
    return state;
}

// The steps run in a fixed order because each one relies on the state the previous one leaves:
// stepUndoHistory returns to the fixture, groupPlayedKeys makes the folder that collapseAndExpand
// and moveDecoyIn work on, and `grouped` is their shared music reference.
void runWorkflowSmokeTest()
{
    // The recovery-folder guard outlives everything else, so a held folder is put back last.
    RecoveryFolderGuard guard;
    auto workspace = std::make_unique<Workspace>(true);
    workspace->stopTimer();
    workspace->liveEngine.beginSyntheticSession();
    // Made after the workspace, so it goes first.
    auto window = std::make_unique<WorkflowCheckWindow>("Quillvane workflow checks", *workspace);

    const Song fixture = makeWorkflowFixtureSong();
    workspace->documentSession.open(fixture, std::nullopt, false, nullptr, nullptr);
    // Index 0 is "Decoy", the first fixture track.
    workspace->selectedTrackIndex = 0;
    workspace->refresh();
    workspace->showStartPage(false);
    workspace->applyLayoutPreset(0);
    waitForWorkflowIdle(*workspace);

    createEmptyFolder(*workspace, fixture);
    stepUndoHistory(*workspace, fixture);
    const Song grouped = groupPlayedKeys(*workspace);
    collapseAndExpand(*workspace, grouped);
    moveDecoyIn(*workspace, grouped);

    // Takes the guard by reference, so any recovery folder it arms is put back only when this
    // function returns.
    runRecentMidiWorkflowChecks(*workspace, fixture, guard);
    runFilesAuditionChecks();
    runContextualWorkflowChecks();
    runLivePresetCaptureChecks(fixture);
    runShutdownWhileSavingChecks(fixture);

    // Reached only after every step and scenario above has returned normally.
    printSelfCheckLine(summaryLine);
}

} // namespace quillvane::desktop
