// The Workspace's own controls: the top bar, the transport and tempo controls, the playback-mode
// and pattern buttons, the timeline's editing row and the view and panel switches. Each gets its
// items, text, tooltip, theme properties, initial state and action here; where each sits is the
// layout's business, and what follows the document is set by refresh.
//
// Controls that change the document go through edit or editOnWorker, everything else that can
// throw through attempt, so a refusal reaches the status line instead of ending the program. A
// typed or tapped tempo only starts the background edit: the message thread never waits for it.

#include "workspace/dock/WorkspaceToolbar.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/commands/TempoEdits.h"
#include "workspace/commands/ToolbarRules.h"
#include "workspace/core/PositionDisplay.h"
#include "workspace/core/Workspace.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/timeline/TimelineRows.h"

#include "document/generators/ProjectTemplates.h"
#include "document/model/Song.h"
#include "document/patterns/PatternEdits.h"
#include "shell/Palette.h"
#include "shell/ThemeProperties.h"
#include "shell/ToolTables.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Two distinct radio group ids keep the editor-panel buttons and the timeline tool buttons in
// separate radio sets.
constexpr int panelButtonGroup = 77;
constexpr int timelineToolGroup = 91;

// Buttons drawn as one segmented control: joined to their neighbours.
void joinSegments(std::initializer_list<juce::Button*> buttons)
{
    // The first button joins only on its right, the last only on its left and each middle one on
    // both sides. With three buttons: right; left and right; left. A single button gets no joined
    // edge.
    std::size_t i = 0;
    for (juce::Button* button : buttons)
    {
        int edges = 0;
        if (i > 0)
            edges |= juce::Button::ConnectedOnLeft;
        if (i + 1 < buttons.size())
            edges |= juce::Button::ConnectedOnRight;
        button->setConnectedEdges(edges);
        ++i;
    }
}

// Items get ids 1, 2, 3… in the order given, so id n is the nth item. The handlers below rely on
// this mapping, with 0 meaning nothing is chosen.
void addItems(juce::ComboBox& chooser, std::initializer_list<const char*> items)
{
    chooser.clear(juce::dontSendNotification);
    int id = 1;
    for (const char* item : items)
        chooser.addItem(item, id++);
}

void setUpHorizontalSlider(juce::Slider& slider, double low, double high, double step, const char* tooltip)
{
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange(low, high, step);
    slider.setTooltip(tooltip);
}

// The six timeline tool buttons with their tool numbers, in the order they are drawn.
std::array<std::pair<juce::TextButton*, int>, 6> timelineToolButtons(Workspace& workspace)
{
    // Tool numbers follow the timeline's numbering, not the drawing order. Move is drawn second
    // but is number 6, and these numbers are compared with ws.timelineTool.
    return { { { &workspace.selectToolButton, 1 },
               { &workspace.moveToolButton, 6 },
               { &workspace.trimToolButton, 2 },
               { &workspace.fadeToolButton, 3 },
               { &workspace.splitToolButton, 4 },
               { &workspace.eraseToolButton, 5 } } };
}

// Linear search of the tool table. It returns nullptr when no tool has that number, and the button
// then gets no tooltip.
const TimelineToolInfo* toolRowOfNumber(int number)
{
    for (const auto& tool : timelineTools)
        if (timelineToolNumber(tool.code) == number)
            return &tool;
    return nullptr;
}

// Every tempo change made from these controls uses the curve currently chosen here.
TempoCurve chosenCurve(const Workspace& workspace)
{
    return tempoCurveForChoice(workspace.tempoCurveChooser.getSelectedId());
}

} // namespace

juce::PopupMenu newProjectMenu()
{
    juce::PopupMenu menu;
    menu.addItem(blankStudioItem, "Blank studio");
    juce::PopupMenu templates;
    juce::PopupMenu demos;
    const auto table = projectTemplates();
    // Template k gets id firstTemplateItem + k, and its demo firstDemoItem + k. The blank template
    // has no demo, which leaves a gap in the demo ids instead of renumbering, so both ids map back
    // to the same table position.
    for (std::size_t k = 0; k < table.size(); ++k)
    {
        const juce::String name = juce::String::fromUTF8(table[k].name.c_str());
        templates.addItem(firstTemplateItem + static_cast<int>(k), name);
        if (table[k].id != "blank")
            demos.addItem(firstDemoItem + static_cast<int>(k), name + " demo");
    }
    menu.addSubMenu("Templates", templates);
    menu.addSubMenu("Factory demos", demos);
    return menu;
}

void newProjectChosen(Workspace& workspace, int id)
{
    // The id is decoded against the table's size. A dismissed menu or an unknown id gives none and
    // does nothing.
    const NewProjectChoice choice = newProjectChoice(id, projectTemplates().size());
    switch (choice.kind)
    {
        case NewProjectChoice::Kind::blankStudio:
            workspace.performMainMenuCommand(command::newProject);
            break;
        case NewProjectChoice::Kind::projectTemplate:
            // The command number is offset by the template's table position. For example, demo at
            // position 2 runs command::firstDemo + 2.
            workspace.performMainMenuCommand((choice.demo ? command::firstDemo : command::firstTemplate) +
                                             static_cast<int>(choice.templateIndex));
            break;
        case NewProjectChoice::Kind::none:
            break;
    }
}

void initialiseToolbar(Workspace& workspace)
{
    Workspace& ws = workspace;
    // ---- Top bar
    ws.homeButton.setTooltip("Home: templates, open a project, and audio / MIDI configuration");
    // Headless without showDialogsWhenHeadless shows no menu. The menu is asynchronous, and the
    // SafePointer makes the callback do nothing if the Workspace is gone before a choice arrives.
    ws.newProjectButton.onClick = [&ws]
    {
        if (ws.headless && !ws.showDialogsWhenHeadless)
            return;
        auto menu = newProjectMenu();
        menu.setLookAndFeel(&ws.theme);
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&ws.newProjectButton),
                           [self = juce::Component::SafePointer<Workspace>(&ws)](int id)
                           {
                               if (self != nullptr)
                                   newProjectChosen(*self, id);
                           });
    };
    ws.openButton.onClick = [&ws] { ws.attempt([&ws] { ws.openProjectDialog(); }); };
    ws.saveButton.onClick = [&ws] { ws.attempt([&ws] { ws.save(false, nullptr); }); };
    ws.exportButton.getProperties().set(theme::primary, true);
    ws.audioMidiButton.onClick = [&ws] { ws.showAudioSettings(&ws.audioMidiButton); };
    ws.brandLabel.setFont(juce::Font(20.0f, juce::Font::bold));
    ws.projectNameLabel.setJustificationType(juce::Justification::centredLeft);
    ws.projectNameLabel.setFont(juce::Font(15.0f, juce::Font::bold));

    // ---- Transport
    // The locate buttons work on the song the transport plays (the pattern's loop while pattern
    // playback is on), after the same preparation as Play.
    const auto locate = [&ws](std::function<std::int64_t(const Song&, std::int64_t)> target)
    {
        // Each locate button reads the current tick from the engine position in the transport's
        // song, asks target for the destination tick and seeks to that tick's seconds in the same
        // song. The tempo map of that song therefore decides where bars fall.
        return [&ws, target = std::move(target)]
        {
            if (!ws.editingAllowed())
                return;
            ws.attempt(
                [&]
                {
                    // Preparation runs before engineSong() is read, as Play does.
                    ws.prepareTransport();
                    const Song song = ws.engineSong();
                    const std::int64_t tick = song.tickAtSeconds(ws.engine.positionSeconds());
                    ws.engine.seek(secondsAtTick(song, target(song, tick)));
                });
        };
    };
    ws.goToStartButton.onClick = locate([](const Song&, std::int64_t) { return std::int64_t { 0 }; });
    ws.barBackButton.onClick = locate([](const Song&, std::int64_t tick) { return barBackTick(tick); });
    ws.barForwardButton.onClick = locate([](const Song& song, std::int64_t tick)
                                         { return barForwardTick(tick, arrangementEndTick(song)); });
    ws.goToEndButton.onClick =
        locate([](const Song& song, std::int64_t) { return arrangementEndTick(song); });

    ws.playButton.getProperties().set(theme::primary, true);
    ws.playButton.getProperties().set(theme::icon, "play");
    ws.playButton.setTooltip("Play / pause (Space)");
    ws.playButton.onClick = [&ws] { ws.attempt([&ws] { ws.togglePlayback(); }); };
    ws.stopButton.onClick = [&ws] { ws.attempt([&ws] { ws.stopTransport(); }); };
    ws.recordButton.getProperties().set(theme::icon, "record");
    ws.recordButton.setTooltip(
        "Record all armed MIDI and audio tracks. Set their inputs on the track header; loop "
        "takes and punch are in Transport > Recording Setup.");
    ws.recordButton.onClick = [&ws] { ws.attempt([&ws] { ws.toggleTrackRecording(); }); };
    ws.quickTakeButton.setTooltip(
        "Quick recording to a new audio track using the input in Audio / MIDI settings. Use "
        "main Record for armed interface tracks and loop takes.");
    ws.quickTakeButton.onClick = [&ws] { ws.attempt([&ws] { ws.toggleAudioRecording(); }); };
    ws.loopToggle.onClick = [&ws] { ws.toggleTimelineLoop(); };
    // The metronome is refused with the other commands while something records or a job runs;
    // the toggle then goes back to what the engine plays, so it never shows a click that is off.
    ws.clickToggle.onClick = [&ws]
    {
        // The click has already flipped the toggle when onClick runs, so on is the requested state
        // and !on is the state before the click.
        const bool on = ws.clickToggle.getToggleState();
        if (!ws.editingAllowed())
        {
            ws.clickToggle.setToggleState(!on, juce::dontSendNotification);
            return;
        }
        ws.attempt([&ws, on] { ws.engine.setMetronomeEnabled(on); });
    };
    addItems(ws.positionDisplayChooser,
             { "Bars / beats", "Clock", "Seconds", "Samples", "Timecode (30 fps)", "Time remaining" });
    ws.positionDisplayChooser.onChange = [&ws] { ws.attempt([&ws] { updatePositionDisplay(ws); }); };
    // Id 1 ("Bars / beats") with an asynchronous notification: updatePositionDisplay runs later
    // from the message loop, not during construction.
    ws.positionDisplayChooser.setSelectedId(1, juce::sendNotificationAsync);
    addItems(ws.countInChooser, { "Count-in: off", "Count-in: 1 bar", "Count-in: 2 bars" });
    ws.countInChooser.setTooltip("MIDI recording count-in, using the starting tempo and meter");
    // Count-in starts at id 1 ("off"). It has no handler here; its value is read where it is used.
    ws.countInChooser.setSelectedId(1, juce::dontSendNotification);

    // ---- Tempo
    ws.tempoSlider.setName(theme::tempoSliderName);
    ws.tempoSlider.setSliderStyle(juce::Slider::IncDecButtons);
    ws.tempoSlider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 65, 24);
    // The range matches the tempo chooser's tooltip, 4 to 1000 BPM, in steps of 0.01.
    ws.tempoSlider.setRange(4.0, 1'000.0, 0.01);
    ws.tempoSlider.onValueChange = [&ws]
    { ws.attempt([&ws] { ws.applyTempoAtPlayhead(ws.tempoSlider.getValue(), chosenCurve(ws)); }); };
    ws.bpmLabel.setText("BPM", juce::dontSendNotification);
    addItems(ws.tempoChooser, { "60", "70", "80", "90", "100", "110", "120", "124", "128", "130", "140",
                                "150", "160", "170", "180" });
    ws.tempoChooser.setEditableText(true);
    ws.tempoChooser.setTooltip(
        "Tempo from 4 to 1000 BPM. Fixed changes the whole song; Tempo Map edits the playhead.");
    ws.tempoChooser.onChange = [&ws]
    {
        ws.attempt(
            [&ws]
            {
                // Picked items and free-typed text both arrive as text and go through the same
                // parse, so "128" from the list and a typed value take one path.
                const double bpm = parseTypedTempo(ws.tempoChooser.getText().toStdString());
                ws.applyTempoAtPlayhead(bpm, chosenCurve(ws));
            });
    };
    addItems(ws.tempoModeChooser, { "Fixed", "Tempo Map" });
    ws.tempoModeChooser.onChange = [&ws]
    {
        const int chosen = ws.tempoModeChooser.getSelectedId();
        // Only ids 1 ("Fixed") and 2 ("Tempo Map") act; 0 from cleared text is ignored. A refused
        // change returns before any edit starts.
        if ((chosen != 1 && chosen != 2) || !ws.editingAllowed())
            return;
        ws.attempt(
            [&ws, chosen]
            {
                const Song& song = ws.documentSession.song();
                // The tempo at the playhead is read from the committed document, then handed to
                // the worker edit with the chosen mode.
                const double bpm = song.bpmAtTick(song.tickAtSeconds(ws.engine.positionSeconds()));
                ws.editOnWorker("Changing tempo mode", [tempoMap = chosen == 2, bpm](Song& edited)
                                { applyTempoMode(edited, tempoMap, bpm); });
            });
    };
    addItems(ws.tempoCurveChooser, { "Step", "Linear", "Smooth" });
    ws.tempoCurveChooser.setTooltip("Curve from this tempo point to the next");
    ws.tempoCurveChooser.setSelectedId(1, juce::dontSendNotification);
    ws.tempoCurveChooser.onChange = [&ws]
    {
        ws.attempt(
            [&ws]
            {
                const Song& song = ws.documentSession.song();
                // Changing the curve reapplies the current tempo at the playhead with the new
                // curve. The tempo stays the same; only the curve changes.
                const double bpm = song.bpmAtTick(song.tickAtSeconds(ws.engine.positionSeconds()));
                ws.applyTempoAtPlayhead(bpm, chosenCurve(ws));
            });
    };
    ws.tapTempoButton.onClick = [&ws]
    {
        // Each tap adds the clock time in seconds to ws.tapTimes. A tempo is applied only when
        // addTempoTap returns one; other taps are just recorded.
        if (const auto bpm = addTempoTap(ws.tapTimes, ws.millisecondClock() / 1'000.0))
            ws.attempt([&ws, bpm = *bpm] { ws.applyTempoAtPlayhead(bpm, chosenCurve(ws)); });
    };
    ws.tempoGraphButton.setToggleState(false, juce::dontSendNotification);
    ws.tempoGraphButton.onClick = [&ws]
    {
        // The flag is flipped first and the button follows it, so the two cannot disagree.
        // resized() then makes room for the graph or removes it.
        ws.tempoGraphVisible = !ws.tempoGraphVisible;
        ws.tempoGraphButton.setToggleState(ws.tempoGraphVisible, juce::dontSendNotification);
        ws.resized();
    };
    ws.tempoToolsButton.onClick = [&ws] { ws.showTempoTools(&ws.tempoToolsButton); };
    ws.tempoMeterButton.onClick = [&ws] { ws.showTempoMenu(); };
    ws.markersButton.onClick = [&ws] { ws.showMarkerMenu(&ws.markersButton); };

    // ---- Playback mode, pattern and keyboard
    joinSegments({ &ws.songPlaybackButton, &ws.patternPlaybackButton });
    // Both buttons go through setPatternPlayback, so each sets its mode instead of toggling it.
    ws.songPlaybackButton.onClick = [&ws] { ws.attempt([&ws] { ws.setPatternPlayback(false); }); };
    ws.patternPlaybackButton.onClick = [&ws] { ws.attempt([&ws] { ws.setPatternPlayback(true); }); };
    ws.patternMenuButton.onClick = [&ws] { ws.showPatternMenu(&ws.patternMenuButton); };
    ws.liveKeyboardButton.onClick = [&ws] { ws.setKeyboardVisible(!ws.keyboardVisible); };

    // ---- Timeline editing row
    // Undo and redo act during a job (its commit then meets the stale-edit check), but never
    // under a recording or a take, whose material the history step would pull from under them.
    const auto history = [&ws](bool redo)
    {
        return [&ws, redo]
        {
            // Also refused while the Workspace is closing or a MIDI take stop is still pending,
            // not only while a recording is running.
            if (ws.closing || ws.trackRecording != nullptr || ws.liveEngine.isMidiTakeActive() ||
                ws.midiTakeStopPending || ws.audioRecorder.isRecording())
                return;
            ws.applyHistory(redo);
        };
    };
    ws.undoButton.getProperties().set(theme::icon, "undo");
    ws.undoButton.setTitle("Undo");
    ws.undoButton.setButtonText({});
    ws.undoButton.setTooltip("Undo (Ctrl+Z)");
    ws.undoButton.onClick = history(false);
    ws.redoButton.getProperties().set(theme::icon, "redo");
    ws.redoButton.setTitle("Redo");
    ws.redoButton.setButtonText({});
    ws.redoButton.setTooltip("Redo (Ctrl+Y or Ctrl+Shift+Z)");
    ws.redoButton.onClick = history(true);

    ws.duplicateClipsButton.setTooltip("Duplicate selected clips after their end (Ctrl+B or Ctrl+D)");
    ws.duplicateClipsButton.onClick = [&ws]
    {
        // The duplicate command is aimed at the timeline's clips. Keyboard focus then goes back to
        // the timeline, if it is showing, so shortcuts keep acting there.
        ws.editTargetIsTimeline = true;
        ws.performEditCommand(command::duplicate);
        if (ws.timeline->isShowing())
            ws.timeline->grabKeyboardFocus();
    };
    ws.makeUniqueButton.onClick = [&ws]
    {
        const Track* track = ws.selectedTrack();
        // Tracks of kind 1 and tracks without MIDI clips are ignored. The selected clip is used if
        // it is on this track, otherwise the track's first MIDI clip.
        if (track == nullptr || track->trackKind == 1 || track->midiClips.empty())
            return;
        std::string clipId = track->midiClips.front().id;
        for (const auto& clip : track->midiClips)
            if (clip.id == ws.selectedClipId)
                clipId = clip.id;
        // Track and clip ids are captured by value, so the edit does not depend on the track
        // pointer staying valid.
        ws.edit([ref = ClipRef { track->id, clipId }](Song& song) { (void)makePatternVariation(song, ref); });
    };
    ws.addBarsButton.setTooltip(
        "Add eight playable bars to the song. Empty workspace beyond Song end does not change "
        "the saved or exported length.");
    ws.addBarsButton.onClick = [&ws] { ws.edit(addEightBarsTask); };

    for (const auto& [button, number] : timelineToolButtons(ws))
    {
        // Tool buttons never take keyboard focus, so clicking one leaves focus where it was, for
        // example on the timeline.
        button->setRadioGroupId(timelineToolGroup, juce::dontSendNotification);
        button->setClickingTogglesState(true);
        button->setMouseClickGrabsKeyboardFocus(false);
        button->setWantsKeyboardFocus(false);
        if (const TimelineToolInfo* row = toolRowOfNumber(number))
            button->setTooltip(juce::String::fromUTF8(timelineToolTooltip(*row).c_str()));
        // Only the button whose number equals the current tool starts lit.
        button->setToggleState(number == ws.timelineTool, juce::dontSendNotification);
        button->onClick = [&ws, tool = number]
        {
            ws.selectTimelineTool(tool);
            // A refused tool (an audio tool on a MIDI track) leaves the tool in use lit.
            for (const auto& [other, otherNumber] : timelineToolButtons(ws))
                other->setToggleState(otherNumber == ws.timelineTool, juce::dontSendNotification);
        };
    }
    ws.splitToolButton.setName(theme::scissorsButtonName);
    joinSegments({ &ws.selectToolButton, &ws.moveToolButton, &ws.trimToolButton, &ws.fadeToolButton,
                   &ws.splitToolButton, &ws.eraseToolButton });

    // Chooser ids 1 to 5 equal tool numbers 1 to 5: select 1, trim 2, fade 3, split 4, erase 5.
    // The move tool, number 6, has no item here.
    addItems(ws.timelineToolChooser, { "Select / move", "Trim", "Fade", "Split", "Erase" });
    // Tool 1 is already the tool in use; selecting it again at start-up would only replace the
    // status line's welcome with the tool's description.
    ws.timelineToolChooser.setSelectedId(1, juce::dontSendNotification);
    ws.timelineToolChooser.onChange = [&ws]
    {
        // Any id outside 1 to 5, including 0 for nothing chosen, is ignored.
        if (const int chosen = ws.timelineToolChooser.getSelectedId(); chosen >= 1 && chosen <= 5)
            ws.selectTimelineTool(chosen);
    };

    addItems(ws.timelineSnapChooser, { "1/4 snap", "1/8 snap", "1/16 snap", "1/32 snap" });
    ws.timelineSnapChooser.onChange = [&ws]
    {
        const int chosen = ws.timelineSnapChooser.getSelectedId();
        // A choice that gives no positive tick count changes nothing. The piano-roll snap chooser
        // is set to the same id without notification, so the two stay matched without triggering
        // each other.
        if (const std::int64_t ticks = snapTicksForChoice(chosen); ticks > 0)
        {
            ws.snapTicks = ticks;
            ws.pianoSnapChooser.setSelectedId(chosen, juce::dontSendNotification);
        }
    };
    // Id 3 is "1/16 snap". The asynchronous notification lets the handler set snapTicks after
    // construction.
    ws.timelineSnapChooser.setSelectedId(3, juce::sendNotificationAsync);

    addItems(ws.barsVisibleChooser, { "4 bars", "8 bars", "16 bars", "32 bars" });
    ws.barsVisibleChooser.onChange = [&ws]
    {
        // Only a choice that barsForChoice maps to a positive bar count changes the view.
        if (const int bars = barsForChoice(ws.barsVisibleChooser.getSelectedId()); bars > 0)
        {
            // The new view replaces the one a loop-range drag measures against.
            if (ws.loopRuler != nullptr)
                ws.loopRuler->cancelGesture();
            ws.barsVisible = bars;
            // Zoom goes back to 1 without notification, so the zoom handler does not lay out a
            // second time; the single resized() below covers both changes.
            ws.zoomSlider.setValue(1.0, juce::dontSendNotification);
            ws.resized();
        }
    };
    // Eight bars at zoom 1 are the view's first state already, and the constructor lays the
    // Workspace out: the first choice and zoom need no notification of their own (a posted one
    // would lay out again whatever a caller set meanwhile).
    ws.barsVisibleChooser.setSelectedId(2, juce::dontSendNotification);

    // Zoom runs from 0.25 to 8 in steps of 0.05; 1.0 is the starting value set below.
    setUpHorizontalSlider(ws.zoomSlider, 0.25, 8.0, 0.05, "Arrangement zoom");
    ws.zoomSlider.onValueChange = [&ws]
    {
        // A loop-range drag in progress is cancelled because the ruler's scale changes under it.
        if (ws.loopRuler != nullptr)
        {
            ws.loopRuler->cancelGesture();
            ws.loopRuler->repaint();
        }
        ws.timeline->repaint();
        ws.resized();
    };
    ws.zoomSlider.setValue(1.0, juce::dontSendNotification);

    setUpHorizontalSlider(ws.trackHeightSlider, minimumTimelineRowHeight, maximumTimelineRowHeight, 1.0,
                          "Arrangement track height");
    ws.trackHeightSlider.setValue(ws.trackHeight, juce::dontSendNotification);
    ws.trackHeightSlider.onValueChange = [&ws]
    {
        // The track at the top of the view stays there at the new height.
        const int x = ws.timelineViewport.getViewPositionX();
        const int y = ws.timelineViewport.getViewPositionY();
        // before is at least 1 to avoid dividing by zero. y / before is the index of the top row,
        // and times the new height it gives that row's new top. For example, y 250 at height 60 is
        // row 4; at height 80 the view moves to 320. The 10-pixel offset within the row is
        // dropped.
        const int before = std::max(1, ws.trackHeight);
        ws.trackHeight = static_cast<int>(ws.trackHeightSlider.getValue());
        ws.trackList.setRowHeight(ws.trackHeight);
        ws.resized();
        ws.timelineViewport.setViewPosition(x, y / before * ws.trackHeight);
    };

    ws.trackChooser.onChange = [&ws]
    {
        // Chooser ids are track index + 1, and 0 selects nothing. The refresh runs either way, so
        // the chooser shows the selected track again.
        if (ws.trackChooser.getSelectedId() > 0)
            ws.selectTrack(ws.trackChooser.getSelectedId() - 1);
        // A refused choice shows the selected track again.
        ws.attempt([&ws] { ws.refresh(); });
    };
    ws.patternChooser.onChange = [&ws]
    {
        const int chosen = ws.patternChooser.getSelectedId();
        const Track* track = ws.selectedTrack();
        // Ids are clip index + 1. Id 0, or an id past the last clip, leaves the selection alone.
        if (track == nullptr || chosen < 1 || track->midiClips.size() < static_cast<std::size_t>(chosen))
            return;
        ws.selectedClipId = track->midiClips[static_cast<std::size_t>(chosen - 1)].id;
        // The selection becomes just this clip, and the timeline's clip selection is cleared.
        ws.selectedClipIds = { ws.selectedClipId };
        ws.timelineClipSelection.clear();
        if (ws.patternPlayback)
            ws.attempt([&ws] { ws.updateEngine(); });
        ws.attempt([&ws] { ws.refresh(); });
    };

    // ---- View and panel switches
    ws.browserButton.setTooltip("Show or hide the browser (F8)");
    ws.browserButton.onClick = [&ws]
    {
        // Panel 0 is the browser. The start page is hidden first. A floating browser shows or
        // hides its window; a docked one flips browserVisible, which the layout reads.
        const bool shown = ws.isPanelVisible(0);
        ws.showStartPage(false);
        DockPanel* panel = ws.dockPanels[0].get();
        if (panel != nullptr && panel->isFloating())
            panel->showWindow(!shown);
        else
            ws.browserVisible = !shown;
        ws.resized();
    };
    ws.editorButton.setTooltip("Show or hide the docked editor (F7)");
    ws.editorButton.onClick = [&ws] { ws.performViewCommand(3004); };
    ws.focusTimelineButton.setTooltip("Give the arrangement the whole workspace (F6)");
    ws.focusTimelineButton.onClick = [&ws] { ws.applyLayoutPreset(1); };
    ws.timelineButton.onClick = [&ws] { ws.applyLayoutPreset(1); };
    ws.focusEditorButton.setButtonText("Focus editor");
    ws.focusEditorButton.onClick = [&ws]
    {
        ws.editorExpanded = !ws.editorExpanded;
        // Toggling focus always makes the editor visible, so focusing a hidden editor also shows
        // it.
        ws.editorVisible = true;
        ws.resized();
    };
    // These reuse the panel indices of the segmented buttons below: 5 is also the steps button's
    // panel and 2 the sound button's.
    ws.beatMakingButton.onClick = [&ws] { ws.setEditorPanel(5); };
    ws.rackButton.onClick = [&ws] { ws.setEditorPanel(2); };
    const std::array<juce::TextButton*, 7> panelButtons { &ws.pianoPanelButton,  &ws.soundPanelButton,
                                                          &ws.mixerPanelButton,  &ws.audioPanelButton,
                                                          &ws.stepsPanelButton,  &ws.automationPanelButton,
                                                          &ws.routingPanelButton };
    for (std::size_t i = 0; i < panelButtons.size(); ++i)
    {
        juce::TextButton& button = *panelButtons[i];
        button.setRadioGroupId(panelButtonGroup, juce::dontSendNotification);
        button.setClickingTogglesState(true);
        setThemedColour(button, juce::TextButton::buttonOnColourId, palette::accent);
        // Button i opens panel i + 1, so piano is 1, sound 2, and so on up to routing 7.
        button.onClick = [&ws, index = static_cast<int>(i) + 1] { ws.setEditorPanel(index); };
    }
    joinSegments({ panelButtons[0], panelButtons[1], panelButtons[2], panelButtons[3], panelButtons[4],
                   panelButtons[5], panelButtons[6] });

    // ---- Status, labels and the theme's colours
    ws.statusLine.setName("Status message");
    ws.statusLine.setFont(juce::Font(12.0f));
    ws.mixerViewport.setScrollBarsShown(false, false, false, false);
    setThemedColour(ws.trackList, juce::ListBox::backgroundColourId, palette::panel);
    // These labels take their text colour from the theme palette.
    for (juce::Label* label : { &ws.brandLabel, &ws.statusLine, &ws.positionLabel, &ws.trackNameLabel,
                                &ws.bpmLabel, &ws.levelLabel, &ws.panLabel })
        setThemedColour(*label, juce::Label::textColourId, palette::text);
}

} // namespace quillvane::desktop
