/*
 * Builds the contents of each main menu from a snapshot of the workspace's state.
 * Workspace::createMainMenu sends the View index to the Workspace's own builder. For every other
 * index in range it fills a MainMenuState once with mainMenuState and passes it to buildMainMenu,
 * which dispatches to one builder per menu. Each builder only picks each item's command id, label,
 * enabled flag, tick and shortcut text from that snapshot, through addMenuItem. The snapshot is
 * taken afresh on every call, so the enabled and ticked states are those of the moment the menu is
 * built.
 */
#include "workspace/commands/MainMenus.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/Timeline.h"

#include "delivery/bounce/BounceRequest.h"
#include "document/generators/ProjectTemplates.h"
#include "document/model/Song.h"
#include "shell/ToolTables.h"

#include <array>

namespace quillvane::desktop
{
namespace
{

void addSeparator(juce::PopupMenu& menu)
{
    menu.addSeparator();
}

// Home and Exit stay enabled whatever the editing gate says; every other item and submenu here
// needs s.editing, directly or through a flag that already includes it.
juce::PopupMenu fileMenu(const MainMenuState& s)
{
    using namespace command;
    const bool e = s.editing;
    juce::PopupMenu menu;
    addMenuItem(menu, home, "Home: templates and setup", true, false);
    addSeparator(menu);
    addMenuItem(menu, newProject, "New project", e, false, "Ctrl+N");

    juce::PopupMenu templates;
    juce::PopupMenu demos;
    // Template ids are firstTemplate plus the entry's position in the table, so three templates
    // give firstTemplate+0 to +2; demos reuse the same positions on firstDemo, so both kinds of id
    // map back to the same table entry.
    const auto table = projectTemplates();
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const juce::String name(table[i].name);
        const int position = static_cast<int>(i);
        addMenuItem(templates, firstTemplate + position, name, e, false);
        // Skipping the "blank" entry leaves a gap in the demo ids rather than renumbering them:
        // with blank at position 0, the first demo is firstDemo + 1.
        if (table[i].id != "blank")
            addMenuItem(demos, firstDemo + position, name, e, false);
    }
    menu.addSubMenu("New from template", templates, e);
    menu.addSubMenu("Factory demos", demos, e);

    addMenuItem(menu, openProject, "Open project...", e, false, "Ctrl+O");
    addMenuItem(menu, save, "Save", e, false, "Ctrl+S");
    addMenuItem(menu, saveAs, "Save as...", e, false, "Ctrl+Shift+S");
    addSeparator(menu);
    addMenuItem(menu, importAudioOrMidi, "Import audio or MIDI...", e, false, "Ctrl+I");
    addMenuItem(menu, importAudio, "Import audio...", e, false);
    addMenuItem(menu, importMidi, "Import MIDI...", e, false);

    juce::PopupMenu exports;
    addMenuItem(exports, exportSong, "Export song (WAV / AIFF / MP3)...", e, false, "Ctrl+E");
    addMenuItem(exports, exportAiffMix, "AIFF mix (24-bit)...", e, false);
    addMenuItem(exports, exportStems, "Export stems (WAV / AIFF / MP3)...", e, false, "Ctrl+Shift+E");
    addMenuItem(exports, exportLoopOrSelection, "Loop / selection...", e, false);
    addMenuItem(exports, exportAdvancedRouting, "Advanced routing export...", e, false);
    juce::PopupMenu quickMp3;
    addMenuItem(quickMp3, quickMp3Song, "Song mix...", e, false);
    addMenuItem(quickMp3, quickMp3AllStems, "All-track stems...", e, false);
    // Selected-track stems also needs a selected track; the pattern loop item uses patternFocused
    // alone because mainMenuState already folds the editing gate into that flag.
    addMenuItem(quickMp3, quickMp3SelectedStems, "Selected-track stems...", e && s.trackSelected, false);
    addMenuItem(quickMp3, quickMp3PatternLoop, "Active pattern loop...", s.patternFocused, false);
    // The submenu's own enabled flag only gates opening it; each inner item keeps its own
    // condition.
    exports.addSubMenu("Quick MP3 (320 kbps)", quickMp3, e);
    addSeparator(exports);
    addMenuItem(exports, exportMidiFile, "MIDI file...", e, false);
    addMenuItem(exports, exportMidiStems, "MIDI stems...", e, false);
    menu.addSubMenu("Export", exports, e);

    addSeparator(menu);
    addMenuItem(menu, quit, "Exit", true, false, "Alt+F4");
    return menu;
}

juce::PopupMenu editMenu(const MainMenuState& s)
{
    using namespace command;
    const bool e = s.editing;
    const bool typing = s.textEditorFocused;
    juce::PopupMenu menu;
    // Undo and Redo are enabled for any writable focused text editor even while editing is off;
    // otherwise they need the editing gate and at least one step in the document history.
    addMenuItem(menu, undo, "Undo", s.writableTextEditor || (e && s.undoAvailable), false, "Ctrl+Z");
    addMenuItem(menu, redo, "Redo", s.writableTextEditor || (e && s.redoAvailable), false, "Ctrl+Y");
    // The document session always holds a document, so its history can always be shown.
    addMenuItem(menu, undoHistory, "Undo History...", true, false);
    addSeparator(menu);
    // Cut, Copy, Paste, Delete and Select all accept any focused text editor, including a
    // read-only one, since textEditorFocused does not look at writability.
    addMenuItem(menu, cut, "Cut", e || typing, false, "Ctrl+X");
    addMenuItem(menu, copy, "Copy", e || typing, false, "Ctrl+C");
    addMenuItem(menu, paste, "Paste", e || typing, false, "Ctrl+V");
    // All three Duplicate labels share the duplicate command id: track-header focus selects the
    // track wording, otherwise clipEditFocus chooses clips or notes; each form is disabled while a
    // text editor has focus.
    if (s.trackHeaderFocused)
        addMenuItem(menu, duplicate, "Duplicate selected track", e && !typing, false, "Ctrl+D");
    else
        addMenuItem(menu, duplicate,
                    s.clipEditFocus ? "Duplicate selected clips" : "Duplicate selected notes", e && !typing,
                    false, "Ctrl+D / Ctrl+B");
    addMenuItem(menu, deleteSelection, "Delete", e || typing, false, "Delete");
    addMenuItem(menu, selectAll, "Select all clips / notes", e || typing, false, "Ctrl+A");
    addSeparator(menu);
    // midiTrack is only set when a track is selected, so this condition also implies a selection.
    addMenuItem(menu, quantizeTrack, "Quantize selected track to 1/16", e && s.midiTrack, false);
    addMenuItem(menu, extendArrangement, "Extend arrangement by 16 bars", e, false);
    return menu;
}

juce::PopupMenu trackMenu(const MainMenuState& s)
{
    using namespace command;
    const bool e = s.editing;
    const bool et = e && s.trackSelected;
    const bool emidi = e && s.midiTrack;
    juce::PopupMenu menu;
    // Duplicate Track follows trackDuplicable alone; the editing gate is not added here.
    addMenuItem(menu, duplicateTrack, "Duplicate Track", s.trackDuplicable, false, "Ctrl+D in track header");
    addSeparator(menu);
    addMenuItem(menu, addMidiTrack, "Add MIDI track", e, false);
    addMenuItem(menu, addAudioTrack, "Add audio track", e, false);
    addMenuItem(menu, importAudioOrMidi, "Import audio / MIDI as new tracks...", e, false, "Ctrl+I");
    addSeparator(menu);
    addMenuItem(menu, renameTrack, "Rename selected track...", et, false, "F2");
    addMenuItem(menu, trackFolders, "Track folders...", et, false);
    // Delete, Bounce and Freeze all refuse a locked track; Bounce and Freeze also refuse a track
    // that is already part of a frozen link.
    addMenuItem(menu, deleteTrack, "Delete selected track and its clips", et && !s.trackLocked, false);
    addMenuItem(menu, muteTrack, "Mute selected track", et, s.muted);
    addMenuItem(menu, soloTrack, "Solo selected track", et, s.soloed);
    addSeparator(menu);
    addMenuItem(menu, bounceTrack, "Bounce selected track to audio...",
                et && !s.trackLocked && !s.trackFrozen, false);
    addMenuItem(menu, freezeTrack, "Freeze instrument", emidi && !s.trackLocked && !s.trackFrozen, false);
    // Unfreeze needs no separate selection check because trackFrozen is only set for a selected
    // track.
    addMenuItem(menu, unfreezeTrack, "Unfreeze instrument", e && s.trackFrozen, false);
    addSeparator(menu);
    addMenuItem(menu, chooseInstrument, "Choose / open instrument...", emidi, false);
    addMenuItem(menu, loadSample, "Load sample into selected sound...", emidi, false);
    addMenuItem(menu, starterDrumRack, "Use starter drum rack", emidi, false);
    addMenuItem(menu, starter808, "Use starter 808", emidi, false);
    addSeparator(menu);
    addMenuItem(menu, addEffect, "Add effect...", et, false);
    addMenuItem(menu, manageEffects, "Manage effects...", et && s.trackHasEffects, false);
    return menu;
}

juce::PopupMenu clipMenu(const MainMenuState& s)
{
    using namespace command;
    const bool e = s.editing;
    const bool clips = s.clipsSelected;
    // clipsSelected already includes editing and a selected track, so the clip items below use it
    // alone; audio-only items also require that the selected track is not MIDI.
    const bool audioClips = clips && !s.midiTrack;
    juce::PopupMenu menu;
    addMenuItem(menu, bounceClips, "Bounce / combine selected clips...", s.bounceSelection, false);
    // This reuses the exportLoopOrSelection id that File > Export > Loop / selection also uses, so
    // both items raise the same command.
    addMenuItem(menu, exportLoopOrSelection, "Export selected clips...", s.bounceSelection, false);
    addSeparator(menu);
    addMenuItem(menu, copyClips, "Copy selected clips", clips, false);
    addMenuItem(menu, cutClips, "Cut selected clips", clips, false);
    addMenuItem(menu, pasteClips, "Paste clips at playhead", e && s.trackSelected && s.clipboardHasClips,
                false);
    addMenuItem(menu, selectTrackClips, "Select all clips on track", e && s.trackSelected, false);
    addMenuItem(menu, selectAllClips, "Select all clips in arrangement", e && s.trackSelected, false,
                "Ctrl+A");
    addSeparator(menu);
    // Join requires at least two clips on the selected track as well as a valid clip selection.
    addMenuItem(menu, joinClips, "Join selected clips", clips && s.selectedTrackClipCount >= 2, false,
                "Ctrl+J");
    addMenuItem(menu, duplicateClips, "Duplicate selected clips", clips, false, "Ctrl+D / Ctrl+B");
    addMenuItem(menu, splitClip, "Split selected clip at playhead", clips, false);
    addMenuItem(menu, deleteClips, "Delete selected clips", clips, false);
    addSeparator(menu);
    addMenuItem(menu, makePatternUnique, "Make pattern unique", clips && s.midiTrack, false);
    addMenuItem(menu, patternSettings, "Pattern settings...", e && s.midiTrack, false);
    addSeparator(menu);
    addMenuItem(menu, reverseAudio, "Reverse audio", audioClips, false);
    addMenuItem(menu, fades, "Fades...", audioClips, false);
    addMenuItem(menu, followTempo, "Follow project tempo", audioClips, false);
    addMenuItem(menu, audioTiming, "Audio timing / beat markers...", audioClips, false);
    addMenuItem(menu, recordingCleanup, "Recording cleanup...", audioClips, false);
    addMenuItem(menu, pitchEditing, "Pitch editing / audio to MIDI...", audioClips, false);
    addMenuItem(menu, audioGrooveTemplates, "Audio groove templates...", audioClips, false);
    return menu;
}

// A submenu of choices backed by a selector: item i (1-based) ticks when the selector shows id i.
juce::PopupMenu selectorMenu(int firstId, std::initializer_list<const char*> texts, bool enabled,
                             int selectedId)
{
    // Ids run from firstId + 1: the count-in choices get firstCountIn+1 to +3, and a selectedId of
    // 2 ticks "1 bar"; a selectedId of 0 (nothing selected) ticks no item.
    juce::PopupMenu menu;
    int position = 1;
    for (const char* text : texts)
    {
        addMenuItem(menu, firstId + position, text, enabled, selectedId == position);
        ++position;
    }
    return menu;
}

juce::PopupMenu transportMenu(const MainMenuState& s)
{
    using namespace command;
    const bool e = s.editing;
    juce::PopupMenu menu;
    addMenuItem(menu, playPause, s.playing ? "Pause" : "Play", e, false, "Space");
    // Stop is always enabled, with no state check.
    addMenuItem(menu, stop, "Stop", true, false);
    // One command serves both starting and finishing: an active MIDI take or track recording
    // switches the label, and a running MIDI take keeps the item enabled even when editing is off.
    const bool finishing = s.midiTakeActive || s.trackRecording;
    addMenuItem(menu, recordOrFinish, finishing ? "Finish recording" : "Record armed tracks",
                s.midiTakeActive || (s.trackRecording && !s.jobRunning) || e, false);
    addMenuItem(menu, quickAudioTake, s.quickTakeRecording ? "Stop quick audio take" : "Quick audio take",
                e || s.quickTakeRecording, false);
    addMenuItem(menu, recordingSetup, "Recording Setup...", e, false);
    addMenuItem(menu, takeLanes, "Take Lanes & Comp...", e, false);
    // The recovery item exists only while a track recording is held, and is disabled while a job
    // runs or a MIDI take is active.
    if (s.trackRecording)
        addMenuItem(menu, saveRecordingRecovery, "Save retained recording recovery...",
                    !s.jobRunning && !s.midiTakeActive, false);
    addSeparator(menu);
    addMenuItem(menu, goToStart, "Go to start", e, false, "Home");
    addMenuItem(menu, previousBar, "Previous bar", e, false);
    addMenuItem(menu, nextBar, "Next bar", e, false);
    addMenuItem(menu, goToEnd, "Go to end", e, false, "End");
    addSeparator(menu);
    addMenuItem(menu, loopPlayback, "Loop playback", e, s.loopOn, "L");
    addMenuItem(menu, loopSelectedClips, "Loop selected clips", s.bounceSelection, false, "Ctrl+L");
    addMenuItem(menu, editLoopRange, "Edit loop range...", e, false, "Ctrl+Shift+L");
    addMenuItem(menu, clearLoopRange, "Clear loop range", e && s.customLoopRange, false);
    addMenuItem(menu, metronome, "Metronome", e, s.metronome);
    // Play song and Play selected pattern tick opposite values of patternPlayback, so exactly one
    // of the two shows a tick.
    addMenuItem(menu, playSong, "Play song", e, !s.patternPlayback);
    addMenuItem(menu, playPattern, "Play selected pattern", s.patternFocused, s.patternPlayback);
    // The ticks rely on the count-in chooser using ids 1 to 3 in this same order.
    menu.addSubMenu("Recording count-in",
                    selectorMenu(firstCountIn, { "Off", "1 bar", "2 bars" }, e, s.countInId), e);
    // Position display stays enabled without the editing gate, as does its submenu.
    menu.addSubMenu("Position display",
                    selectorMenu(firstPositionDisplay,
                                 { "Bars / beats / ticks", "Clock", "Seconds", "Samples", "Timecode (30 fps)",
                                   "Time remaining" },
                                 true, s.positionDisplayId),
                    true);
    addSeparator(menu);
    addMenuItem(menu, tempoAndMeter, "Tempo / time signature...", e, false);
    addMenuItem(menu, tapTempo, "Tap tempo", e, false);
    addMenuItem(menu, markersAndLoop, "Markers / loop range...", e, false);
    addMenuItem(menu, liveKeyboard, "Live MIDI keyboard", true, s.keyboardVisible);
    addMenuItem(menu, recoverRecentMidi, "Recover recent MIDI performance...", e, false);
    addMenuItem(menu, allNotesOff, "All notes off / cancel operation", true, false, "Esc");
    return menu;
}

juce::PopupMenu toolsMenu(const MainMenuState& s)
{
    using namespace command;
    const bool e = s.editing;
    juce::PopupMenu menu;

    juce::PopupMenu timelineToolMenu;
    for (const auto& tool : timelineTools)
    {
        // Timeline tool ids come from timelineToolNumber of the tool's code, and the same number
        // is compared with s.timelineTool for the tick; audio-only tools also need a selected
        // audio track.
        const int number = timelineToolNumber(tool.code);
        addMenuItem(timelineToolMenu, firstTimelineTool + number, tool.name,
                    e && (!tool.audioOnly || (s.trackSelected && s.audioTrack)), s.timelineTool == number,
                    juce::String(timelineToolKeyText(tool)));
    }
    menu.addSubMenu("Timeline tool", timelineToolMenu, true);

    juce::PopupMenu pianoToolMenu;
    for (const auto& tool : pianoTools)
        addMenuItem(pianoToolMenu, firstPianoTool + tool.id, tool.name, e, s.pianoTool == tool.id);
    menu.addSubMenu("Piano roll tool", pianoToolMenu, true);
    menu.addSubMenu(
        "Grid snap",
        selectorMenu(firstGrid, { "1/4 note", "1/8 note", "1/16 note", "1/32 note" }, e, s.gridId), true);

    addMenuItem(menu, quantizePattern, "Quantize / transform pattern...", s.patternFocused, false);
    addMenuItem(menu, midiGrooveTemplates, "Groove templates...", s.patternFocused, false);
    addMenuItem(menu, tempoMapTools, "Tempo map tools...", e, false);
    addSeparator(menu);
    addMenuItem(menu, audioSettings, "Audio / MIDI devices and buffer...", e, false, "Ctrl+,");
    addMenuItem(menu, reconnectAudio, "Reconnect audio device", e, false);
    addSeparator(menu);
    // Scanning and adding a folder are disabled during a scan, while Cancel is enabled only during
    // one, and Cancel does not need the editing gate.
    addMenuItem(menu, scanPlugins, "Scan VST3 plug-ins", e && !s.scanning, false);
    addMenuItem(menu, addPluginFolder, "Add VST3 folder...", e && !s.scanning, false);
    addMenuItem(menu, cancelPluginScan, "Cancel plug-in scan", s.scanning, false);
    return menu;
}

juce::PopupMenu helpMenu()
{
    using namespace command;
    juce::PopupMenu menu;
    // Help items depend on no state and are always enabled.
    addMenuItem(menu, userGuide, "Windows user guide...", true, false);
    addMenuItem(menu, startHere, "Start here / installation instructions...", true, false);
    addMenuItem(menu, keyboardShortcuts, "Keyboard shortcuts...", true, false, "F1");
    addSeparator(menu);
    addMenuItem(menu, about, "About Quillvane...", true, false);
    return menu;
}

} // namespace

juce::PopupMenu buildMainMenu(int index, const MainMenuState& state)
{
    // Index 2 (View) falls through to the default and gives an empty menu; createMainMenu
    // intercepts it before calling here.
    switch (index)
    {
        case 0:
            return fileMenu(state);
        case 1:
            return editMenu(state);
        case 3:
            return trackMenu(state);
        case 4:
            return clipMenu(state);
        case 5:
            return transportMenu(state);
        case 6:
            return toolsMenu(state);
        case 7:
            return helpMenu();
        default:
            return {};
    }
}

void addMenuItem(juce::PopupMenu& menu, int id, const juce::String& text, bool enabled, bool ticked,
                 const juce::String& shortcut)
{
    // Building a PopupMenu::Item sets id, enabled state, tick and shortcut text together before
    // adding it.
    juce::PopupMenu::Item item(text);
    item.itemID = id;
    item.isEnabled = enabled;
    item.isTicked = ticked;
    item.shortcutKeyDescription = shortcut;
    menu.addItem(std::move(item));
}

juce::StringArray Workspace::mainMenuNames()
{
    // The positions of these names are the menu indices used by createMainMenu and buildMainMenu,
    // with "View" at 2.
    return { "File", "Edit", "View", "Track", "Clip", "Transport", "Tools", "Help" };
}

MainMenuState Workspace::mainMenuState() const
{
    MainMenuState s;
    s.editing = editingAllowed();
    const Song& song = documentSession.song();
    if (const Track* track = selectedTrack())
    {
        s.trackSelected = true;
        s.midiTrack = track->trackKind == 0;
        s.audioTrack = track->trackKind == 1;
        s.trackLocked = track->locked;
        s.trackHasEffects = !track->effects.empty();
        // A track counts as frozen when it is either the source or the rendered audio track of any
        // frozen link; the first match stops the search.
        for (const auto& link : song.frozenTracks)
            if (link.sourceTrackId == track->id || link.audioTrackId == track->id)
            {
                s.trackFrozen = true;
                break;
            }
    }
    // Only a focused juce::TextEditor counts; a writable one must be neither read-only nor
    // disabled.
    if (const auto* editor = dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()))
    {
        s.textEditorFocused = true;
        s.writableTextEditor = !editor->isReadOnly() && editor->isEnabled();
    }
    // Both the piano roll and its focused pattern may be null, so the check stops early on either.
    s.patternFocused = s.editing && pianoRoll != nullptr && pianoRoll->focusedPattern() != nullptr;
    // A clip selection needs a primary selected clip on the selected track and must not spread
    // across several tracks.
    s.clipsSelected = s.editing && s.trackSelected && !selectedClipId.empty() && !clipSelectionSpansTracks();
    // The count is taken even when editing is off; the Clip menu only reads it together with
    // clipsSelected.
    s.selectedTrackClipCount = static_cast<int>(selectedTrackClipIds().size());
    s.bounceSelection = s.editing && !selectedClipsForBounce().empty();
    s.clipboardHasClips = hasClipboardClips();
    s.trackDuplicable = canDuplicateFocusedTrack();
    s.trackHeaderFocused = focusInTrackHeader(*this);
    s.clipEditFocus = editTargetIsTimeline;
    s.undoAvailable = documentSession.undoStepCount() > 0;
    s.redoAvailable = documentSession.redoStepCount() > 0;
    s.customLoopRange = song.loopRange.has_value();
    s.playing = engine.isPlaying();
    s.midiTakeActive = liveEngine.isMidiTakeActive();
    s.trackRecording = trackRecording != nullptr;
    s.jobRunning = jobRunning.load();
    s.quickTakeRecording = audioRecorder.isRecording();
    s.scanning = pluginCatalog.status().scanning;
    // Mute, Solo and Metronome mirror the workspace's toggle buttons rather than the song data.
    s.muted = muteToggle.getToggleState();
    s.soloed = soloToggle.getToggleState();
    s.metronome = clickToggle.getToggleState();
    s.loopOn = loopEnabled;
    s.patternPlayback = patternPlayback;
    s.keyboardVisible = keyboardVisible;
    s.countInId = countInChooser.getSelectedId();
    s.positionDisplayId = positionDisplayChooser.getSelectedId();
    s.gridId = timelineSnapChooser.getSelectedId();
    s.timelineTool = timelineTool;
    s.pianoTool = pianoTool;
    return s;
}

juce::PopupMenu Workspace::createMainMenu(int menuIndex) const
{
    // The View menu is handled before the range check, so index 2 never reaches buildMainMenu;
    // indices outside 0 to 7 give an empty menu.
    if (menuIndex == 2)
        return createViewMenu();
    if (menuIndex < 0 || menuIndex > 7)
        return {};
    return buildMainMenu(menuIndex, mainMenuState());
}

} // namespace quillvane::desktop
