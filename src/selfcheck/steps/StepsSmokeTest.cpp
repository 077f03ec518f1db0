// The Steps smoke check: how it starts and isolates itself, the fixture songs, the actions a user
// takes on the panel, the waits, the review images and the bar command checks the sections
// share. The sections themselves follow in their own files.

#include "selfcheck/steps/StepsSmokeTest.h"

#include "selfcheck/harness/ReviewImages.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/Expect.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/pianoroll/PianoRoll.h"

#include "document/generators/DefaultSong.h"
#include "document/patterns/PatternExpansion.h"
#include "project/serialization/ProjectSerialization.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace steps_check
{
namespace
{

using quillvane_test::expect;

// The editor panel index that setEditorPanel takes for Steps.
constexpr int stepsPanelIndex = 5;
// The wait fails only once more than 1,999 ms have passed.
constexpr std::uint32_t callbackLimitMs = 1'999;

// Counts every pumped slice for the whole process and is never reset.
std::size_t waitSlices = 0;

juce::ModifierKeys withLeftButton(juce::ModifierKeys modifiers = {})
{
    // Adds the left-button flag to whatever modifiers are given, so a shift-click still presses
    // the left button.
    return modifiers.withFlags(juce::ModifierKeys::leftButtonModifier);
}

std::vector<Note> noteList(std::initializer_list<Note> notes)
{
    return notes;
}

} // namespace

// ---- Waits

void pumpStepsSlice()
{
    ++waitSlices;
    // Runs the message loop for up to 10 ms, letting queued async callbacks and chooser
    // notifications run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
}

std::size_t stepsWaitSlices()
{
    return waitSlices;
}

void waitForStepsCallbacks()
{
    // Shared with the marker, so a marker delivered after a failed wait writes into a live flag.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    // The marker is queued behind any work already posted, so once it runs, everything posted
    // before it has run too.
    if (!juce::MessageManager::callAsync([delivered] { delivered->store(true); }))
        throw std::runtime_error("Could not queue the Steps smoke callback marker.");
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    while (!delivered->load())
    {
        // Unsigned subtraction keeps the elapsed time correct even if the millisecond counter
        // wraps.
        if (juce::Time::getMillisecondCounter() - start > callbackLimitMs)
            throw std::runtime_error("Deferred Steps controls did not finish within two seconds.");
        pumpStepsSlice();
    }
}

// ---- Pointer and keys

void pressStepsControl(Rack& rack, juce::Component& control)
{
    const auto local = control.getLocalBounds().toFloat().getCentre();
    // The centre is rounded in panel coordinates so the hit test and the synthetic event use the
    // same integer pixel; getComponentAt must return the control itself, so a covering sibling or
    // a child fails the check.
    const juce::Point<int> point = rack.getLocalPoint(&control, local).roundToInt();
    expect(control.isVisible() && control.isEnabled() && rack.getComponentAt(point) == &control,
           "A Steps bar action is disabled, covered or outside its visible hit target.");
    // The rounded point is mapped back into the control's own coordinates for the events sent to
    // it.
    const auto at = control.getLocalPoint(&rack, point).toFloat();
    control.mouseDown(makeSyntheticMouseEvent(control, at, at, withLeftButton()));
    control.mouseUp(makeSyntheticMouseEvent(control, at, at, juce::ModifierKeys()));
    waitForStepsCallbacks();
}

juce::Point<float> visibleCellCentre(Rack& rack, int visibleRow, int column)
{
    return rack.stepBounds(visibleRow, column).getCentre();
}

juce::Point<float> stepCellCentre(Rack& rack, int pitch, int column)
{
    const auto found = std::find(rack.rows.begin(), rack.rows.end(), pitch);
    expect(found != rack.rows.end(), "A fixture sound is missing from the actual Steps rows.");
    // Scrolling puts the pitch's row first and the column first, and resized lays the grid out
    // again before the centre is measured.
    rack.firstVisibleRow = static_cast<int>(found - rack.rows.begin());
    rack.firstVisibleStep = column;
    rack.resized();
    const auto centre = visibleCellCentre(rack, 0, column);
    // The centre is fed back through stepAt, so a cell whose visible centre maps to another pitch
    // or column fails here rather than in a later click.
    const auto hit = rack.stepAt(centre);
    expect(hit.has_value() && hit->first == pitch && hit->second == column,
           "An actual Steps cell cannot be clicked at its visible centre.");
    return centre;
}

void mouseDownAt(Rack& rack, juce::Point<float> point)
{
    rack.mouseDown(makeSyntheticMouseEvent(rack, point, point, withLeftButton()));
}

void mouseDragTo(Rack& rack, juce::Point<float> down, juce::Point<float> point)
{
    // The event carries `down` as its press position, so the panel can measure the drag distance
    // from it.
    rack.mouseDrag(makeSyntheticMouseEvent(rack, point, down, withLeftButton()));
}

void mouseUpAt(Rack& rack, juce::Point<float> down, juce::Point<float> point)
{
    rack.mouseUp(makeSyntheticMouseEvent(rack, point, down, juce::ModifierKeys()));
}

void clickAt(Rack& rack, juce::Point<float> point)
{
    mouseDownAt(rack, point);
    // No wait follows, so any work the click defers is still pending when this returns.
    mouseUpAt(rack, point, point);
}

void clickStepCell(Rack& rack, int pitch, int column, juce::ModifierKeys modifiers)
{
    const auto point = stepCellCentre(rack, pitch, column);
    // Only the mouse-down adds the left button; the mouse-up carries the given modifiers alone.
    rack.mouseDown(makeSyntheticMouseEvent(rack, point, point, withLeftButton(modifiers)));
    rack.mouseUp(makeSyntheticMouseEvent(rack, point, point, modifiers));
}

void shiftClickStepCell(Rack& rack, int pitch, int column)
{
    clickStepCell(rack, pitch, column, juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
}

bool pressStepsKey(Rack& rack, int keyCode, juce::ModifierKeys modifiers, juce::juce_wchar character)
{
    return rack.keyPressed(juce::KeyPress(keyCode, modifiers, character));
}

Rack::RowControls* findRowControls(Rack& rack, int pitch)
{
    const auto found = std::find(rack.rows.begin(), rack.rows.end(), pitch);
    expect(found != rack.rows.end(), "The requested sound row is absent.");
    const int index = static_cast<int>(found - rack.rows.begin());
    // The row's expected top is found from its scroll position; for example, index 5 with row 2
    // first, 20-pixel rows and a grid at y 40 gives 40 + 3 × 20 = 100, and only visible controls
    // at exactly that y match, so a scrolled-out row gives null.
    const int top = rack.gridArea.getY() + (index - rack.firstVisibleRow) * rack.rowHeight;
    for (const auto& controls : rack.rowControls)
        if (controls != nullptr && controls->isVisible() && controls->getY() == top)
            return controls.get();
    return nullptr;
}

juce::Button* findStepsRowButton(Rack& rack, int pitch, const juce::String& text)
{
    Rack::RowControls* controls = findRowControls(rack, pitch);
    if (controls == nullptr)
        return nullptr;
    for (auto* child : controls->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

void chooseId(juce::ComboBox& chooser, int id, int notification)
{
    // Any value other than 0 or 1 is treated as async.
    chooser.setSelectedId(id, notification == 0   ? juce::dontSendNotification
                              : notification == 1 ? juce::sendNotificationSync
                                                  : juce::sendNotificationAsync);
}

void setToggleByHand(juce::Button& toggle, bool on)
{
    toggle.setToggleState(on, juce::dontSendNotification);
    // The handler runs directly, as a real click would call it, after the state was set without a
    // notification.
    toggle.onClick();
}

// ---- The document

std::size_t redoCount(const Workspace& workspace)
{
    return workspace.documentSession.redoStepCount();
}

void toolbarUndo(Workspace& workspace)
{
    // Calls the button's click handler, the same path a toolbar click takes.
    workspace.undoButton.onClick();
}

void toolbarRedo(Workspace& workspace)
{
    workspace.redoButton.onClick();
}

void menuUndo(Workspace& workspace)
{
    workspace.performMainMenuCommand(command::undo);
}

void menuRedo(Workspace& workspace)
{
    workspace.performMainMenuCommand(command::redo);
}

const MidiPattern& focusedPattern(const Workspace& workspace)
{
    // A Workspace without a piano roll and a piano roll with no focused pattern fail alike.
    const MidiPattern* pattern =
        workspace.pianoRoll != nullptr ? workspace.pianoRoll->focusedPattern() : nullptr;
    expect(pattern != nullptr, "The Steps edit lost its source pattern.");
    return *pattern;
}

Note findPatternNote(const Workspace& workspace, const std::string& noteId)
{
    const MidiPattern& pattern = focusedPattern(workspace);
    const auto found = std::find_if(pattern.notes.begin(), pattern.notes.end(),
                                    [&noteId](const Note& note) { return note.id == noteId; });
    expect(found != pattern.notes.end(), "The Steps edit lost an existing note ID.");
    return *found;
}

bool hitAt(const Rack& rack, std::int64_t tick, int pitch)
{
    const MidiPattern* pattern = rack.currentPattern();
    if (pattern == nullptr)
        return false;
    try
    {
        // A step is 240 ticks wide here; a lookup that throws counts as no hit.
        return pattern->findStepNote(tick, pitch, 240) >= 0;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

void externalCommit(Workspace& workspace, const std::function<void(Song&)>& change, const std::string& label)
{
    Song song = workspace.documentSession.song();
    change(song);
    // An empty edit context is captured, and the change is committed as one Undo entry labelled
    // `label`.
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    workspace.documentSession.commitEdit(std::move(song), context, label);
}

std::string statusText(const Workspace& workspace)
{
    return workspace.statusLine.getText().toStdString();
}

std::string feedbackText(const Rack& rack)
{
    return rack.hintLabel.getText().toStdString();
}

bool containsText(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// ---- Fixtures

Note fixtureNote(std::int64_t start, std::int64_t length, int pitch, int velocity)
{
    // Fields other than these four keep their defaults, so ids stay empty unless a fixture sets
    // them.
    Note note;
    note.start = start;
    note.length = length;
    note.pitch = pitch;
    note.velocity = velocity;
    return note;
}

Note swungFixtureNote()
{
    Note note = fixtureNote(360, 120, 36, 70);
    note.id = "steps-swung";
    note.probability = 0.4f;
    note.ratchets = 3;
    note.swingOffset = 120;
    note.variationSeed = 712'345;
    return note;
}

// Only the first clip of each track is resized; tracks without MIDI clips are skipped.
void setFirstClipLengths(Song& song, std::int64_t length)
{
    for (auto& track : song.tracks)
        if (!track.midiClips.empty())
        {
            auto clips = track.midiClips.asVector();
            clips.front().length = length;
            track.midiClips = std::move(clips);
        }
}

void finishFixture(Song& song)
{
    // Placements are expanded before validation, so validation sees the song as it will be opened.
    expandPatternPlacements(song);
    validateProjectSerialization(song);
}

Song desktopFixture()
{
    Song song = makeDefaultSong("Steps desktop checks", ProjectSettings {});
    MidiPattern& pattern = song.patterns.front();
    // Two bars of 4/4 at 3,840 ticks each, with a locked note and a CC in Bar 1 and a note and a
    // CC starting Bar 2 at 3,840.
    pattern.length = 7'680;
    pattern.meters = { MeterPoint { 0, 4, 4, {} } };
    Note locked = fixtureNote(0, 240, 38, 80);
    locked.id = "steps-locked";
    locked.locked = true;
    Note second = fixtureNote(3'840, 240, 42, 95);
    second.id = "steps-second-bar";
    pattern.notes = noteList({ locked, swungFixtureNote(), second });
    ControllerEvent a;
    a.tick = 0;
    a.controller = 1;
    a.value = 32;
    a.id = "steps-cc-a";
    ControllerEvent b;
    b.tick = 3'840;
    b.controller = 11;
    b.value = 96;
    b.id = "steps-cc-b";
    pattern.controllers = std::vector<ControllerEvent> { a, b };
    {
        auto clips = song.tracks.front().midiClips.asVector();
        clips.front().length = 7'680;
        song.tracks.front().midiClips = std::move(clips);
    }
    // The second track is a copy of the first cut down to one clip, with new track and clip ids so
    // the two stay distinct.
    Track other = song.tracks.front();
    other.id = "steps-other-track";
    other.name = "Second kit";
    {
        auto clips = other.midiClips.asVector();
        clips.resize(1);
        clips.front().id = "steps-other-clip";
        other.midiClips = std::move(clips);
    }
    song.tracks.push_back(std::move(other));
    finishFixture(song);
    return song;
}

Song eightBarFixture()
{
    Song song = desktopFixture();
    MidiPattern& pattern = song.patterns.front();
    // Eight bars, with kicks in Bar 1's first step and in Bar 8's last step (30,720 - 240 =
    // 29,760); the song end and clip lengths match the pattern so the whole source shows.
    pattern.length = 30'720;
    pattern.controllers = std::vector<ControllerEvent> {};
    pattern.notes = noteList({ fixtureNote(0, 240, 36, 70), fixtureNote(29'760, 240, 36, 117) });
    song.arrangementBars = 8;
    song.explicitEndTick = 30'720;
    setFirstClipLengths(song, 30'720);
    return song;
}

Song unlockedFixture()
{
    Song song = desktopFixture();
    for (auto& pattern : song.patterns)
    {
        auto notes = pattern.notes.asVector();
        // Only the notes' lock flags change; every other part of the desktop fixture stays as it
        // is.
        for (auto& note : notes)
            note.locked = false;
        pattern.notes = std::move(notes);
    }
    return song;
}

void selectClip(Workspace& workspace, int trackIndex)
{
    const Song& song = songOf(workspace);
    expect(trackIndex >= 0 && static_cast<std::size_t>(trackIndex) < song.tracks.size() &&
               !song.tracks[static_cast<std::size_t>(trackIndex)].midiClips.empty(),
           "The Steps fixture lost a placement.");
    workspace.selectTimelineClip(trackIndex,
                                 song.tracks[static_cast<std::size_t>(trackIndex)].midiClips[0].id, false);
}

void openDirectly(Workspace& workspace, Song song)
{
    // Unlike openStepsFixture, no clip is selected and the Steps panel is not prepared.
    workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
    workspace.refresh();
}

void openStepsFixture(Workspace& workspace, const Song& song)
{
    workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
    // Selection is reset before the refresh so a clip id from the previous document is not carried
    // into this one.
    workspace.selectedTrackIndex = 0;
    workspace.selectedClipId.clear();
    workspace.selectedClipIds.clear();
    workspace.refresh();
    selectClip(workspace, 0);
    workspace.setEditorPanel(stepsPanelIndex);

    Rack& rack = *workspace.channelRack;
    // Each toggle and the view are set quietly so no handler runs before the rebuild; the size is
    // set afterwards, giving every section the same 600 × 350, one-bar starting layout.
    rack.usedSoundsToggle.setToggleState(false, juce::dontSendNotification);
    rack.followPlayheadToggle.setToggleState(false, juce::dontSendNotification);
    rack.compactToggle.setToggleState(true, juce::dontSendNotification);
    rack.overview = false;
    rack.barsPerView = 1;
    rack.viewChooser.setSelectedId(1, juce::dontSendNotification);
    rack.rebuild();
    rack.setSize(600, 350);

    // A fixture that cannot be edited stops the run with the job, source and status details.
    if (rack.currentPattern() == nullptr || !rack.canEdit())
        throw std::runtime_error("The Steps fixture is not editable: " + songOf(workspace).title +
                                 "; busy=" + (workspace.jobRunning.load() ? "1" : "0") +
                                 "; source=" + (rack.currentPattern() != nullptr ? "1" : "0") +
                                 "; job=" + workspace.jobTitle.toStdString() + "; error=" +
                                 rack.unavailableMessage.toStdString() + "; status=" + statusText(workspace));
}

void openExpanded(Workspace& workspace, Song song)
{
    finishFixture(song);
    openStepsFixture(workspace, song);
}

// ---- Review images

void writeStepsReviewImage(Rack& rack, const std::string& fileName)
{
    const auto folder = reviewImageFolder("Could not create the requested Steps review directory.");
    // An empty folder means no review images are written, and the step is skipped.
    if (folder.empty())
        return;
    // A panel that cannot be drawn is told apart from a file that cannot be written.
    if (!rack.createComponentSnapshot(rack.getLocalBounds(), true, 1.0f).isValid())
        throw std::runtime_error("Could not render a Steps review image.");
    writeReviewImage(rack, folder / fileName, "Could not open a Steps review image.");
}

// ---- Bar commands

void checkStepsBarCommand(Rack& rack, juce::Button& control, const std::string& message)
{
    Workspace& workspace = rack.workspace;
    const Song before = songOf(workspace);
    const std::size_t undo = undoCount(workspace);
    pressStepsControl(rack, control);
    // The rebuild shows the committed result before it is read back.
    rack.rebuild();
    // Songs are compared only with ==, so a change is checked as not equal to the earlier song;
    // exactly one Undo entry must be added.
    expect(undoCount(workspace) == undo + 1 && !(songOf(workspace) == before), message);
    if (&control == &rack.pasteBarButton)
        expect(containsText(feedbackText(rack), "Pasted bar 1") &&
                   containsText(feedbackText(rack), "into bar 2"),
               "Paste did not confirm the copied source and destination in the Steps panel.");
    const Song result = songOf(workspace);
    // Any focused component gives up keyboard focus before the menu Undo and Redo run.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->giveAwayKeyboardFocus();
    menuUndo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == before, "A bar command did not undo in one step.");
    menuRedo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == result, "A bar command did not redo its complete result.");
}

void checkEmptyStepsBarCommand(Rack& rack, juce::Button& control)
{
    Workspace& workspace = rack.workspace;
    const Song before = songOf(workspace);
    const std::size_t undo = undoCount(workspace);
    const std::size_t redo = redoCount(workspace);
    pressStepsControl(rack, control);
    const std::string feedback = feedbackText(rack);
    // An empty operation must leave song, Undo and Redo counts alone and say so in its feedback,
    // without promising an Undo.
    expect(songOf(workspace) == before && undoCount(workspace) == undo && redoCount(workspace) == redo &&
               containsText(feedback, "No edit was added to Undo") &&
               !containsText(feedback, "Undo restores"),
           "An empty bar operation changed history or falsely promised its own Undo.");
}

} // namespace steps_check

void runChannelRackSmokeTest(Workspace& workspace)
{
    using namespace steps_check;
    // Only a headless Workspace with a Steps panel is accepted, so these checks never drive a
    // user's window.
    quillvane_test::expect(workspace.headless && workspace.channelRack != nullptr,
                           "Steps smoke checks must use an isolated test workspace.");
    // The locked-section check waits for the warning box, which a headless Workspace shows only
    // with this flag; whatever it was before comes back on every way out.
    struct FlagRestore
    {
        bool& flag;
        bool previous;
        ~FlagRestore() { flag = previous; }
    } const restore { workspace.showDialogsWhenHeadless, workspace.showDialogsWhenHeadless };
    workspace.showDialogsWhenHeadless = true;

    // The timer, live engine and playback are stopped, and the song is captured, before the first
    // wait, so any deferred startup work that changes the project is caught by the check below.
    workspace.stopTimer();
    workspace.liveEngine.disable();
    workspace.engine.unload();
    const Song launch = songOf(workspace);
    waitForStepsCallbacks();
    quillvane_test::expect(
        !workspace.jobRunning.load() && songOf(workspace) == launch,
        "Initializing desktop controls started a tempo edit or changed the launch project.");

    Rack& rack = *workspace.channelRack;
    // The sections run in this order on the same panel, each starting from the state the previous
    // one left.
    runStepsNavigationChecks(rack);
    runStepsEditChecks(rack);
    runStepsBarCommandChecks(rack);
    runStepsLengthLockChecks(rack);
}

} // namespace quillvane::desktop
