// The drum, Piano and Steps check: a drum pattern placed twice in the arrangement is one shared
// source for the Piano and for Steps. A hit drawn in the Piano shows in the matching Steps cell, a
// hit entered in Steps shows in the Piano, each entry is one Undo step, navigation never clips the
// outermost pitches, and invalid, busy or audio-track navigation changes nothing.
//
// Its clicks are hit-tested on a real desktop window: a target covered by another component fails
// the check, so the Workspace is shown in a window of its own.

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/DocumentReads.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "audio/clips/AudioTrackEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/patterns/PatternExpansion.h"
#include "project/serialization/ProjectSerialization.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// The panel indices passed to setEditorPanel and compared against editorMode.
constexpr int pianoPanelIndex = 1;
constexpr int stepsPanelIndex = 5;
// The kick's pitch in the fixture, which the Steps check expects in row 0.
constexpr int drumPitch = 36;
// Step n of the Steps grid lies at tick 240 × n, so step 1 is tick 240 and step 2 is tick 480.
constexpr std::int64_t drumGridTicks = 240;
constexpr int checkWidth = 1'024;
constexpr int checkHeight = 640;
// Any wait for idle that runs longer than this throws the timeout error.
constexpr std::uint32_t idleLimitMs = 9'999;
const std::string secondPlacement = "drum-piano-second-placement";
const std::string timedOut = "Drum Piano/Steps preparation timed out.";
const std::string covered = "A drum editing target is covered or outside its visible editor.";

void waitForDrumPianoStepsIdle(Workspace& workspace)
{
    // Unsigned subtraction of the millisecond counter still gives the elapsed time if the counter
    // wraps.
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    // The do-while always runs the message loop at least once, even when no job is running.
    do
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        if (juce::Time::getMillisecondCounter() - start > idleLimitMs)
            throw std::runtime_error(timedOut);
    } while (workspace.jobRunning.load());
}

void clickDrumTarget(Workspace& workspace, juce::Component& target, juce::Point<float> point)
{
    // The point is converted into Workspace coordinates; the hit must be the target itself, so a
    // child or overlapping component fails.
    const juce::Point<int> at = workspace.getLocalPoint(&target, point).roundToInt();
    expect(workspace.getComponentAt(at) == &target, covered);
    const auto modifiers = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    // A left-button press and an unmodified release at the same point, then a wait until any job
    // has finished.
    target.mouseDown(makeSyntheticMouseEvent(target, point, point, modifiers));
    target.mouseUp(makeSyntheticMouseEvent(target, point, point, juce::ModifierKeys()));
    waitForDrumPianoStepsIdle(workspace);
}

Note fixtureNote(const std::string& id, std::int64_t start, int pitch, int velocity)
{
    Note note;
    note.id = id;
    note.start = start;
    // Every fixture note is one grid step long.
    note.length = 240;
    note.pitch = pitch;
    note.velocity = velocity;
    note.locked = false;
    note.probability = 1.0f;
    note.ratchets = 1;
    note.swingOffset = 0;
    return note;
}

// The first track's drum pattern, two bars long with a kick and a snare, placed twice.
Song drumFixture()
{
    Song song = makeDefaultSong("Drums in Piano and Steps", ProjectSettings {});
    MidiPattern& pattern = song.patterns.front();
    // 7,680 ticks is two bars, given 15,360 ticks for four; the kick sits at tick 0 and the snare
    // at tick 960.
    pattern.length = 7'680;
    pattern.notes = std::vector<Note> { fixtureNote("original-kick", 0, 36, 101),
                                        fixtureNote("original-snare", 960, 38, 83) };
    ControllerEvent expression;
    expression.tick = 0;
    expression.controller = 11;
    expression.value = 95;
    expression.id = "original-expression";
    // The expression controller is compared by sameControllers to make sure note edits leave
    // controllers alone.
    pattern.controllers = std::vector<ControllerEvent> { expression };

    Track& track = song.tracks.front();
    auto clips = track.midiClips.asVector();
    expect(!clips.empty(), "The drum fixture has no first placement.");
    // The second placement copies the first one and then gets its own id and starts at 7,680,
    // directly after the first, so both use one pattern.
    clips.front().length = 7'680;
    MidiClip second = clips.front();
    second.id = secondPlacement;
    second.start = 7'680;
    clips.push_back(std::move(second));
    track.midiClips = std::move(clips);

    song.arrangementBars = 4;
    // The four-bar arrangement ends exactly after the second placement.
    song.explicitEndTick = 15'360;
    expandPatternPlacements(song);
    validateProjectSerialization(song);
    return song;
}

const MidiPattern* drumFocusedPattern(const Workspace& workspace)
{
    return workspace.pianoRoll != nullptr ? workspace.pianoRoll->focusedPattern() : nullptr;
}

bool focusedPatternIs(const Workspace& workspace, const std::string& patternId)
{
    const MidiPattern* pattern = drumFocusedPattern(workspace);
    return pattern != nullptr && pattern->id == patternId;
}

// The whole key row of `pitch` lies inside what the Piano's viewport shows.
bool pitchRowShown(const Workspace& workspace, int pitch)
{
    const int rowHeight = workspace.pianoRoll->rowHeight();
    // Rows run from pitch 127 at the top: with a row height of 10, pitch 36 is at 910 and is shown
    // only if the view covers 910 to 920.
    const int top = (127 - pitch) * rowHeight;
    const juce::Rectangle<int> view = workspace.pianoViewport.getViewArea();
    return rowHeight > 0 && top >= view.getY() && top + rowHeight <= view.getBottom();
}

// The index of the note playing the step, or nothing (also when the pattern refuses the query).
std::optional<std::size_t> stepNote(const MidiPattern* pattern, std::int64_t tick, int pitch)
{
    if (pattern == nullptr)
        return std::nullopt;
    try
    {
        // A negative index means no note; a thrown exception is swallowed and also treated as no
        // note.
        const std::int64_t index = pattern->findStepNote(tick, pitch, drumGridTicks);
        if (index >= 0)
            return static_cast<std::size_t>(index);
    }
    catch (const std::exception&)
    {
    }
    return std::nullopt;
}

void pressButton(juce::Button& button)
{
    expect(button.isShowing() && button.isEnabled() && button.onClick != nullptr, covered);
    button.onClick();
}

void showSteps(Workspace& workspace)
{
    // The rack is rebuilt after switching, so its rows and cells reflect the current pattern.
    workspace.setEditorPanel(stepsPanelIndex);
    workspace.channelRack->rebuild();
}

// Steps 4 to 12: the shared source through both editors, Undo, and navigation that must not act.
void checkSharedDrumSource(Workspace& workspace)
{
    const Song reference = songOf(workspace);
    // Undo counts below are measured relative to this starting value.
    const std::size_t start = undoCount(workspace);
    const MidiPattern* opened = drumFocusedPattern(workspace);
    expect(opened != nullptr,
           "Opening a drum row in Piano changed its source/placement or hid the requested pitch.");
    const std::string patternId = opened->id;
    const std::vector<ControllerEvent> controllers = reference.patterns.front().controllers.asVector();
    const auto sameControllers = [&workspace, &patternId, &controllers]
    {
        const MidiPattern* pattern = drumFocusedPattern(workspace);
        return pattern != nullptr && pattern->id == patternId &&
               pattern->controllers.asVector() == controllers;
    };

    // Navigation alone must switch to Piano, show the row and keep the selection, the project and
    // the undo count unchanged.
    workspace.showStepRowInPiano(drumPitch);
    expect(workspace.editorMode == pianoPanelIndex && pitchRowShown(workspace, drumPitch) &&
               workspace.selectedTrackIndex == 0 && workspace.selectedClipId == secondPlacement &&
               focusedPatternIs(workspace, patternId) && songOf(workspace) == reference &&
               undoCount(workspace) == start,
           "Opening a drum row in Piano changed its source/placement or hid the requested pitch.");

    // A hit drawn in the Piano one step in.
    pressButton(workspace.pianoDrawButton);
    workspace.snapTicks = drumGridTicks;
    workspace.noteLengthTicks = drumGridTicks;
    workspace.newNoteVelocity = 97;
    Workspace::PianoRoll& piano = *workspace.pianoRoll;
    const int rowHeight = piano.rowHeight();
    // One pixel past tick 240's x position, in the vertical middle of the kick row, so the click
    // lands inside step 1.
    const auto drawX = 1.0f + std::floor(240.0f * piano.pixelsPerTick);
    const auto drawY = static_cast<float>((127 - drumPitch) * rowHeight + rowHeight / 2);
    clickDrumTarget(workspace, piano, { drawX, drawY });
    const Song pianoEntry = songOf(workspace);
    const auto drawn = stepNote(drumFocusedPattern(workspace), 240, drumPitch);
    const std::optional<Note> drawnNote =
        drawn.has_value() ? std::optional<Note>(drumFocusedPattern(workspace)->notes[*drawn]) : std::nullopt;
    expect(drawnNote.has_value() && drawnNote->velocity == 97 && focusedPatternIs(workspace, patternId) &&
               workspace.selectedClipId == secondPlacement && sameControllers() &&
               undoCount(workspace) == start + 1,
           "Drawing a drum note in Piano failed to edit the selected shared source exactly once.");

    // Steps shows it in row 0, step 1.
    showSteps(workspace);
    Workspace::ChannelRack& rack = *workspace.channelRack;
    const MidiPattern* shown = rack.currentPattern();
    const std::size_t stepCount = rack.steps.size();
    // Cell 1 must hold an index into the shown pattern's notes, and that note must equal the drawn
    // one in every field.
    const bool cellHolds = [&]
    {
        if (shown == nullptr || stepCount < 2 || rack.hits.cellNote.size() < 2)
            return false;
        const int index = rack.hits.cellNote[1];
        return index >= 0 && static_cast<std::size_t>(index) < shown->notes.size() &&
               shown->notes[static_cast<std::size_t>(index)] == *drawnNote;
    }();
    expect(shown != nullptr && shown->id == patternId && rack.rows.size() > 2 && stepCount >= 2 &&
               rack.steps[1].tick == 240 && cellHolds,
           "Steps did not display the drum hit entered in Piano.");

    // A hit entered in Steps at step 2 of row 0.
    const juce::Point<float> cell = rack.stepBounds(0, 2).getCentre().roundToInt().toFloat();
    const auto hit = rack.stepAt(cell);
    expect(hit.has_value() && hit->first == drumPitch && hit->second == 2,
           "The visible drum Steps cell points to another sound or time.");
    clickDrumTarget(workspace, rack, cell);

    workspace.showStepRowInPiano(drumPitch);
    const MidiPattern* after = drumFocusedPattern(workspace);
    const auto entered = stepNote(after, 480, drumPitch);
    const bool inView = [&]
    {
        if (!entered.has_value())
            return false;
        // The entered note needs non-empty bounds that overlap the viewport's visible area.
        const juce::Rectangle<float> bounds = piano.noteBounds(after->notes[*entered]);
        const juce::Rectangle<float> view = workspace.pianoViewport.getViewArea().toFloat();
        return !bounds.isEmpty() && !view.isEmpty() && bounds.intersects(view);
    }();
    // Two entries make exactly two Undo steps, one each.
    expect(entered.has_value() && focusedPatternIs(workspace, patternId) && inView && sameControllers() &&
               workspace.selectedClipId == secondPlacement && undoCount(workspace) == start + 2,
           "Piano did not display the drum hit entered in Steps on the same source.");

    // Undo runs in reverse order: first the Steps hit, then the Piano note, each checked after the
    // wait.
    workspace.undoButton.onClick();
    waitForDrumPianoStepsIdle(workspace);
    expect(songOf(workspace) == pianoEntry, "Undo of a Steps hit did not preserve the Piano drum note.");
    workspace.undoButton.onClick();
    waitForDrumPianoStepsIdle(workspace);
    expect(songOf(workspace) == reference, "Undo of a Piano drum note did not restore the original project.");

    // The extreme pitches 0 and 127 must each be fully shown after navigation.
    for (const int pitch : { 0, 127 })
    {
        workspace.showStepRowInPiano(pitch);
        expect(pitchRowShown(workspace, pitch), "Piano navigation clipped MIDI pitch zero or 127.");
    }

    showSteps(workspace);
    workspace.showStepRowInPiano(-1);
    workspace.showStepRowInPiano(128);
    // The busy flag is set only around the call and cleared before the next wait, which would
    // otherwise run until the timeout.
    workspace.jobRunning.store(true);
    workspace.showStepRowInPiano(drumPitch);
    workspace.jobRunning.store(false);
    // Out-of-range pitches and busy navigation must all leave the editor on Steps with nothing
    // changed.
    expect(workspace.editorMode == stepsPanelIndex && songOf(workspace) == reference &&
               workspace.selectedClipId == secondPlacement && undoCount(workspace) == start,
           "Invalid or busy drum Piano navigation changed the editor, selection or project.");
}

// Step 13: the Piano opened from an audio track shows nothing and makes nothing.
void checkAudioTrackNavigation(Workspace& workspace, const Song& reference)
{
    Song withAudio = reference;
    // The fixture gains an audio track, and its index is kept for selection.
    const int audioTrack = addAudioTrack(withAudio, "Microphone");
    workspace.documentSession.open(withAudio, std::nullopt, false, nullptr, nullptr);
    const Song opened = songOf(workspace);
    workspace.selectedTrackIndex = audioTrack;
    workspace.refresh();
    waitForDrumPianoStepsIdle(workspace);
    workspace.showStepRowInPiano(drumPitch);
    // The Piano request from the audio track must keep Steps, keep the audio selection, leave the
    // song as opened, and focus no pattern.
    expect(workspace.editorMode == stepsPanelIndex && workspace.selectedTrackIndex == audioTrack &&
               songOf(workspace) == opened && songOf(workspace) == withAudio &&
               drumFocusedPattern(workspace) == nullptr,
           "Opening Piano from an audio track selected another instrument or created MIDI content.");
}

} // namespace

void runDrumPianoStepsChecks()
{
    // Declared first, so that the window goes before the Workspace, also on a throw.
    auto workspace = std::make_unique<Workspace>(true);
    std::unique_ptr<juce::DocumentWindow> window;

    // The timer is stopped and pending jobs finish before both engines are shut down.
    workspace->stopTimer();
    waitForDrumPianoStepsIdle(*workspace);
    workspace->liveEngine.disable();
    workspace->engine.unload();

    const Song fixture = drumFixture();
    workspace->documentSession.open(fixture, std::nullopt, false, nullptr, nullptr);
    workspace->selectedTrackIndex = 0;
    workspace->refresh();
    // The second placement is selected because every later check expects selectedClipId to stay on
    // it.
    workspace->selectTimelineClip(0, secondPlacement, false);

    workspace->showStartPage(false);
    workspace->setSize(checkWidth, checkHeight);
    workspace->setEditorPanel(stepsPanelIndex);
    window = std::make_unique<juce::DocumentWindow>("Drum Piano and Steps checks", juce::Colour(0xff20232a),
                                                    juce::DocumentWindow::closeButton);
    window->setUsingNativeTitleBar(false);
    // The window shows the Workspace without owning it; `workspace` still deletes it.
    window->setContentNonOwned(workspace.get(), true);
    window->centreWithSize(checkWidth, checkHeight);
    window->setVisible(true);
    waitForDrumPianoStepsIdle(*workspace);
    // The rack is rebuilt once the window is visible and idle, before the reference song is taken.
    workspace->channelRack->rebuild();

    const Song reference = songOf(*workspace);
    checkSharedDrumSource(*workspace);
    checkAudioTrackNavigation(*workspace, reference);

    // The explicit resets tear down the window first and then the Workspace.
    window.reset();
    workspace.reset();
}

} // namespace quillvane::desktop
