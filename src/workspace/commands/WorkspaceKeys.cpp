// The keys no focused control consumed, and presses on the Workspace's own area and its status
// line. A key goes through one fixed order: Escape first abandons the smallest thing in progress
// (a loop drag, a take, then recordings, jobs and sounding keys), the layout keys always act, the
// application shortcuts come next (never in the middle of a drag), then the tool keys of the focused
// editor and the Ctrl editing and project keys. Typing in a text field keeps its own editing keys.

#include "workspace/core/Workspace.h"

#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/pianoroll/VelocityLane.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

#include "document/model/Song.h"
#include "shell/ToolTables.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>

namespace quillvane::desktop
{

namespace
{

// Edit command ids passed to performEditCommand. Delete/Backspace and the Ctrl keys use the same
// ids, so both routes run one command.
constexpr int cutCommand = 2005;
constexpr int copyCommand = 2006;
constexpr int pasteCommand = 2007;
constexpr int deleteCommand = 2008;
constexpr int selectAllCommand = 2009;
constexpr int duplicateCommand = 2010;

// True when the focused component is the area itself or lies anywhere inside it. A null focus is
// never inside.
bool isOrInside(const juce::Component* focus, const juce::Component& area)
{
    return focus != nullptr && (focus == &area || area.isParentOf(focus));
}

// Lower-cases the key code so that, for example, Shift+P and P both compare as 'p' against the
// tool letters.
juce::juce_wchar loweredKey(const juce::KeyPress& key)
{
    return juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(key.getKeyCode()));
}

bool noModifiers(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    return !modifiers.isShiftDown() && !modifiers.isCtrlDown() && !modifiers.isAltDown();
}

bool modalComponentOpen()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
}

// The timeline tool a key selects (its Workspace number), or 0.
int timelineToolForKey(juce::juce_wchar key)
{
    // A key matches a tool by its digit or, where the letter is not 0, by its letter. The first
    // match in table order wins.
    for (const auto& tool : timelineTools)
        if (key == static_cast<juce::juce_wchar>(tool.digit) ||
            (tool.letter != 0 && key == static_cast<juce::juce_wchar>(tool.letter)))
            return timelineToolNumber(tool.code);
    return 0;
}

// The piano tool a key selects (1-6), or 0.
int pianoToolForDigitOrLetter(juce::juce_wchar key)
{
    for (const auto& tool : pianoTools)
        if (key == static_cast<juce::juce_wchar>(tool.digit) ||
            (tool.letter != 0 && key == static_cast<juce::juce_wchar>(tool.letter)))
            return tool.id;
    return 0;
}

} // namespace

// True while any of the loop ruler, timeline, piano roll or velocity lane drags is in progress.
// Shortcuts wait until it ends.
bool Workspace::gestureInProgress() const
{
    return (loopRuler != nullptr && loopRuler->gestureContext.has_value()) ||
           (timeline != nullptr && timeline->isDragInProgress()) ||
           (pianoRoll != nullptr && pianoRoll->gestureActive) ||
           (velocityLane != nullptr && velocityLane->dragging);
}

// The first call while a key is held records it and returns false. Later calls while it stays down
// return true. When a keyHeldQuery is set, it replaces the real keyboard state.
bool Workspace::keyIsRepeat(int keyCode)
{
    const bool held = keyHeldQuery ? keyHeldQuery(keyCode) : juce::KeyPress::isKeyCurrentlyDown(keyCode);
    return held && !pressedKeys.insert(keyCode).second;
}

bool Workspace::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const juce::Component* focus = juce::Component::getCurrentlyFocusedComponent();
    const bool escape = code == juce::KeyPress::escapeKey;

    // Escape cancels a loop ruler drag before anything else, so that press neither stops a take
    // nor cancels a job.
    if (escape && loopRuler != nullptr && loopRuler->gestureContext.has_value())
    {
        loopRuler->cancelGesture();
        loopRuler->repaint();
        timeline->repaint();
        return true;
    }
    if (escape && isTakePreviewActive())
    {
        attempt([this] { stopTakePreview(true); });
        timeline->syncTakeControls();
        return true;
    }
    // Return and Space act on the status line only when it has focus. Otherwise Space reaches the
    // playback toggle further down.
    if ((code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey) && focus == &statusLine)
    {
        statusLinePressed();
        return true;
    }
    if (code == juce::KeyPress::F6Key)
    {
        applyLayoutPreset(1);
        return true;
    }
    if (code == juce::KeyPress::F7Key)
    {
        showPanel(editorMode, !isPanelVisible(editorMode));
        return true;
    }
    if (code == juce::KeyPress::F8Key)
    {
        toggleBrowser();
        return true;
    }
    // With nothing smaller to abandon, Escape stops a track recording if one is running. Otherwise
    // it raises the cancel flag, which runJob clears when the next job starts, and releases
    // auditioned and live notes.
    if (escape)
    {
        if (trackRecording != nullptr)
            attempt([this] { stopTrackRecording(); });
        else
        {
            jobCancelRequested.exchange(true);
            pianoKeys->releaseAuditionedKey();
            liveEngine.releaseLiveNotes();
        }
        return true;
    }

    const bool timelineFocus = timelineHasFocus();
    // Shortcuts are skipped during a drag, so a key pressed mid-gesture cannot change the state
    // the gesture is editing.
    if (!gestureInProgress() && handleShortcutKey(key, timelineFocus))
        return true;

    const juce::juce_wchar ch = loweredKey(key);
    bool typing = false;
    // The whole parent chain is searched, so focus inside a text editor's child still counts as
    // typing.
    for (const juce::Component* c = focus; c != nullptr && !typing; c = c->getParentComponent())
        typing = dynamic_cast<const juce::TextEditor*>(c) != nullptr;
    const bool toolKeysAllowed = noModifiers(key) && editingAllowed() && !modalComponentOpen();

    // Piano tool keys act only with the focus in the piano roll or its panel, and never while
    // typing.
    if (toolKeysAllowed && !typing && (isOrInside(focus, *pianoRoll) || isOrInside(focus, pianoPanel)))
    {
        if (const int tool = pianoToolForDigitOrLetter(ch); tool != 0)
        {
            setPianoTool(tool);
            return true;
        }
    }

    if (toolKeysAllowed && timelineFocus && !fileChooserOpen)
    {
        const int tool = timelineToolForKey(ch);
        if (tool != 0 || ch == 'p' || ch == 'a')
        {
            // Holding the key down is swallowed, so 'p' or 'a' toggles once per press instead of
            // flipping on every auto-repeat.
            if (keyIsRepeat(code))
                return true;
            if (tool != 0)
                selectTimelineTool(tool);
            else if (ch == 'p')
            {
                patternPaintMode = !patternPaintMode;
                statusLine.setText(patternPaintMode
                                       ? "MIDI pattern painting on: click an empty MIDI lane to place "
                                         "the selected pattern."
                                       : "MIDI pattern painting off.",
                                   juce::dontSendNotification);
                timeline->repaint();
            }
            else
                timeline->toggleAutomation(-1);
            return true;
        }
    }

    const auto modifiers = key.getModifiers();
    if (modifiers.isCtrlDown() && !modifiers.isAltDown())
    {
        const bool editorKey = ch == 'a' || ch == 'b' || ch == 'c' || ch == 'd' || ch == 'v' || ch == 'x' ||
                               ch == 'y' || ch == 'z';
        const auto* editor = dynamic_cast<const juce::TextEditor*>(focus);
        // A text editor keeps Ctrl+A, B, C, D, V and X for itself. Ctrl+Z and Ctrl+Y go to the
        // project history instead when that editor is read-only or disabled.
        if (editor != nullptr && editorKey &&
            !((ch == 'y' || ch == 'z') && (editor->isReadOnly() || !editor->isEnabled())))
            return false;
        if (ctrlKeyPressed(ch, modifiers.isShiftDown(), code))
            return true;
    }

    // Delete and Backspace reach here only after the earlier checks passed them on, and both run
    // the same delete command.
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        performEditCommand(deleteCommand);
        return true;
    }
    if (code == juce::KeyPress::spaceKey)
    {
        attempt([this] { togglePlayback(); });
        return true;
    }
    return false;
}

// Returns false for keys it leaves to others, such as Ctrl+J outside the timeline or undo while
// editing is blocked.
bool Workspace::ctrlKeyPressed(juce::juce_wchar ch, bool shift, int keyCode)
{
    const bool inTrackHeader = focusInTrackHeader(*this);
    switch (ch)
    {
        case 'd':
            if (inTrackHeader)
            {
                // In a track header, holding Ctrl+D duplicates the track once, not once per
                // auto-repeat.
                if (!keyIsRepeat(keyCode))
                    duplicateFocusedTrack();
            }
            else
                performEditCommand(duplicateCommand);
            return true;
        case 'b':
            if (inTrackHeader)
                duplicateSelectedClips();
            else
                performEditCommand(duplicateCommand);
            return true;
        case 'a':
            performEditCommand(selectAllCommand);
            return true;
        case 'c':
            performEditCommand(copyCommand);
            return true;
        case 'x':
            performEditCommand(cutCommand);
            return true;
        case 'v':
            performEditCommand(pasteCommand);
            return true;
        case 'j':
            if (!editTargetIsTimeline)
                return false;
            joinSelectedClips();
            return true;
        case 's':
            attempt([this, shift] { save(shift, nullptr); });
            return true;
        case 'n':
            attempt([this] { newProject(); });
            return true;
        case 'o':
            attempt([this] { openProjectDialog(); });
            return true;
        case 'z':
        case 'y':
            if (!editingAllowed())
                return false;
            // Ctrl+Y or Ctrl+Shift+Z redoes, and plain Ctrl+Z undoes. For example, Shift with 'z'
            // passes true.
            applyHistory(ch == 'y' || shift);
            return true;
        default:
            return false;
    }
}

void Workspace::toggleBrowser()
{
    showStartPage(false);
    performViewCommand(3005);
}

// A press cancels a running job. Only when no job runs does it open the status window.
void Workspace::statusLinePressed()
{
    if (jobRunning.load())
        jobCancelRequested.exchange(true);
    else
        showStatusWindow();
}

void Workspace::showStatusWindow()
{
    if (headless && !showDialogsWhenHeadless)
        return;
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, "Quillvane status",
                                           statusLine.getText(), "Close", this);
}

void Workspace::setStatusText(const juce::String& text)
{
    statusLine.setText(text, juce::dontSendNotification);
    // The tooltip repeats the text, so a message too long for the line can still be read in full.
    statusLine.setTooltip(text);
}

void Workspace::mouseDown(const juce::MouseEvent& event)
{
    if (event.eventComponent == &statusLine)
    {
        statusLinePressed();
        return;
    }
    // Only clicks on the Workspace's own area inside the arrangement ruler seek, and only while
    // editing is allowed.
    if (event.eventComponent != this || !editingAllowed())
        return;
    const juce::Point<int> at = event.getPosition();
    if (!arrangementRulerArea.contains(at))
        return;
    attempt(
        [this, at]
        {
            setPatternPlayback(false);
            prepareTransport();
            // The click becomes a content position by adding the viewport scroll. For example, 50
            // px into the ruler with a scroll of 150 gives x 200, which at 0.25 pixels per tick is
            // tick 800, then clamped to the range 0 to the arrangement end.
            const double x =
                static_cast<double>(at.x - arrangementRulerArea.getX() + timelineViewport.getViewPositionX());
            const Song& song = documentSession.song();
            const auto tick = static_cast<std::int64_t>(static_cast<float>(x) / timeline->pixelsPerTick);
            engine.seek(secondsAtTick(song, std::clamp<std::int64_t>(tick, 0, arrangementEndTick(song))));
        });
}

} // namespace quillvane::desktop
