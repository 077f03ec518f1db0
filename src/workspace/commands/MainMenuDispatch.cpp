// The one way a main-menu command id becomes an action: menu choices, the shortcuts, the start
// page's buttons, the Undo History window and the timeline's clip context menu all come here.
// A command aimed at a focused text field acts on that field; a short list acts whatever the
// Workspace is doing (stop, cancel, quit, the windows that only show things); everything else
// waits for the command gate and runs inside the guard, so its refusal reaches the user as an
// error report instead of ending the program.

#include "workspace/core/Workspace.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/commands/MenuEditTasks.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/sound/SoundEditor.h"

#include "delivery/audio/AudioExportPreset.h"
#include "document/generators/ProjectTemplates.h"
#include "platform/DocumentationOpener.h"
#include "shell/ShortcutHelpPanel.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{

namespace
{

// Wildcard lists are separated by semicolons; Import audio or MIDI joins both lists with one more
// semicolon, so either kind of file shows in the one chooser.
constexpr const char* importAudioPatterns = "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.wma";
constexpr const char* importMidiPatterns = "*.mid;*.midi";

// Flag sets for chooseFile: openFiles picks existing files, openFolders picks a folder (MIDI
// stems, VST3 folder), and saveFiles also asks before overwriting.
constexpr int openFiles = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int openFolders =
    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
constexpr int saveFiles = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::warnAboutOverwriting;

// Stage 1: Undo, Redo, Cut, Copy, Paste, Delete and Select all belong to a focused text editor.
// True when the editor took the command.
bool performOnTextEditor(juce::TextEditor& editor, int commandId)
{
    // Only the seven text commands are handled; any other id returns false, so the caller goes on
    // to the Workspace's own commands.
    switch (commandId)
    {
        case command::undo:
            // A read-only field never runs its own undo or redo; the result is whatever the editor
            // reports.
            return !editor.isReadOnly() && editor.undo();
        case command::redo:
            return !editor.isReadOnly() && editor.redo();
        // Clipboard, delete and select-all report true whatever the editor does with them, so a
        // focused field keeps these commands from reaching the document.
        case command::cut:
            editor.cutToClipboard();
            return true;
        case command::copy:
            editor.copyToClipboard();
            return true;
        case command::paste:
            editor.pasteFromClipboard();
            return true;
        case command::deleteSelection:
            // Deletes forwards, character by character rather than by word, at the caret or over
            // the selection.
            editor.deleteForwards(false);
            return true;
        case command::selectAll:
            editor.selectAll();
            return true;
        default:
            return false;
    }
}

} // namespace

// Order matters: the focused text field first, then the commands that act in any state, then the
// editing gate, then the guarded task.
void Workspace::performMainMenuCommand(int commandId)
{
    // Only a focused juce::TextEditor is asked; any other focused component lets every command
    // through to the Workspace.
    if (auto* editor = dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()))
    {
        // A read-only field passes Undo and Redo on to the document; its own undo would do nothing.
        const bool historyCommand = commandId == command::undo || commandId == command::redo;
        // On an editable field Undo and Redo stop here even when the field has nothing to undo, so
        // they never undo the document at the same time.
        if (historyCommand && !editor->isReadOnly())
        {
            (void)performOnTextEditor(*editor, commandId);
            return;
        }
        // For a read-only field, Undo and Redo skip this and fall through to the document's
        // history below.
        if (!historyCommand && performOnTextEditor(*editor, commandId))
            return;
    }
    // Direct commands run before the gate, so Stop, Quit and the windows that only show something
    // still work while editing is not allowed.
    if (performDirectCommand(commandId))
        return;
    // Commands refused here do nothing and report nothing.
    if (!editingAllowed())
        return;
    // The id is captured by value, so the task acts on the command chosen even if it runs after
    // later input.
    attempt([this, commandId] { performMainMenuCommandTask(commandId); });
}

// Returns true when the id was handled here (or deliberately swallowed) and false when it must go
// through the gate and the guarded task.
bool Workspace::performDirectCommand(int commandId)
{
    // Every id from 3000 to 3099 counts as a view command, including ids with no menu item.
    if (commandId >= command::firstView && commandId <= command::lastView)
    {
        // The appearance commands keep the start page up, so its look can be judged as it changes.
        if (commandId < command::firstAppearance || commandId > command::lastAppearance)
            showStartPage(false);
        performViewCommand(commandId);
        return true;
    }
    // 5401 to 5406 choose position display 1 to 6; 5400 itself falls through to the switch below.
    if (commandId > command::firstPositionDisplay && commandId <= command::firstPositionDisplay + 6)
    {
        // The chooser is set with an async notification, so its own change handler applies the
        // display after this call returns.
        positionDisplayChooser.setSelectedId(commandId - command::firstPositionDisplay,
                                             juce::sendNotificationAsync);
        return true;
    }
    switch (commandId)
    {
        case command::quit:
            // Quitting goes through the application's normal quit request rather than closing the
            // window directly.
            if (auto* application = juce::JUCEApplicationBase::getInstance())
                application->systemRequestedQuit();
            return true;
        case command::home:
            showStartPage(true);
            return true;
        case command::undoHistory:
            showUndoHistory();
            return true;
        case command::trackFolders:
            showTrackFolderMenu({});
            return true;
        case command::stop:
            // Stop runs inside the guard but ahead of the gate, so it can halt the transport while
            // another job holds the gate.
            attempt([this] { stopTransport(); });
            return true;
        case command::recordOrFinish:
            // Finishing what runs must work while the recording itself keeps the gate shut; starting
            // one is a guarded command.
            if (!liveEngine.isMidiTakeActive() && (trackRecording == nullptr || jobRunning.load()))
                return false;
            // Reached only when a MIDI take is running, or a track recording exists and no job is
            // running; otherwise false sends the command to the guarded task, which calls the same
            // toggle.
            attempt([this] { toggleTrackRecording(); });
            return true;
        case command::quickAudioTake:
            // Only stopping a running audio take is direct; starting one returns false and waits
            // for the gate.
            if (!audioRecorder.isRecording())
                return false;
            attempt([this] { toggleAudioRecording(); });
            return true;
        case command::saveRecordingRecovery:
            // Recovery is saved only for a retained track recording with no job and no MIDI take
            // running.
            if (trackRecording != nullptr && !jobRunning.load() && !liveEngine.isMidiTakeActive())
                attempt([this] { saveRetainedRecordingRecovery(); });
            // True even when nothing was saved, so the command never reaches the guarded path.
            return true;
        case command::liveKeyboard:
            setKeyboardVisible(!keyboardVisible);
            return true;
        case command::allNotesOff:
            // Requests cancellation of the running job before silencing the audition, the browser
            // preview and the live engine's notes.
            jobCancelRequested.exchange(true);
            stopAudition(0);
            if (browser != nullptr)
                browser->stopPreview(true, true);
            liveEngine.allNotesOff();
            return true;
        case command::recoverRecentMidi:
            showRecentMidi();
            return true;
        case command::cancelPluginScan:
            pluginCatalog.cancelScan();
            return true;
        case command::userGuide:
            openDocumentation("Windows_User_Guide.html");
            return true;
        case command::startHere:
            openDocumentation("START_HERE_FIRST.html");
            return true;
        case command::keyboardShortcuts:
            // Minimum 600 by 350 and maximum 1400 by 1000 for the shortcut help window, when one
            // was shown.
            if (auto* window = showShortcutHelpWindow(this))
                window->setResizeLimits(600, 350, 1400, 1000);
            return true;
        case command::about:
            showInformation("Quillvane", juce::String("Quillvane 0.20.0\nBuild ") + juce::String(72) +
                                             "\nDigital audio workstation\n\nWindows x64 desktop");
            return true;
        case command::recordingCleanup:
        case command::pitchEditing:
        case command::midiGrooveTemplates:
        case command::audioGrooveTemplates:
        case command::audioTiming:
            // The five workflow commands map in order to editors 1 to 5: 8060 gives 1, 8062 gives
            // 3 and 8064 gives 5.
            showWorkflowEditor(commandId - command::recordingCleanup + 1);
            return true;
        default:
            return false;
    }
}

// Runs only inside attempt, after the gate opened; anything thrown here becomes the error report.
void Workspace::performMainMenuCommandTask(int commandId)
{
    // Callbacks of file choosers and confirmReplace run later; the SafePointer turns null if the
    // Workspace is deleted by then, and each callback checks it before use.
    juce::Component::SafePointer<Workspace> self(this);

    // 5301 to 5303 choose count-in 1 to 3; 5300 is not a command.
    if (commandId > command::firstCountIn && commandId <= command::firstCountIn + 3)
    {
        countInChooser.setSelectedId(commandId - command::firstCountIn, juce::sendNotificationAsync);
        return;
    }
    // Templates take 10000 to 10999 and demos 11000 to 11999, both indexing the same table; 11002
    // opens the third entry as a demo.
    if (commandId >= command::firstTemplate && commandId < command::firstDemo + 1000)
    {
        const bool demo = commandId >= command::firstDemo;
        const auto index =
            static_cast<std::size_t>(commandId - (demo ? command::firstDemo : command::firstTemplate));
        const auto& templates = projectTemplates();
        // An id past the end of the table is ignored rather than read out of range.
        if (index >= templates.size())
            return;
        // The template opens only after the user agrees to replace the current project; the id is
        // copied so the callback does not depend on the table entry.
        confirmReplace(
            [self, templateId = std::string(templates[index].id), demo]
            {
                if (self != nullptr)
                    self->attempt([&] { self->openTemplateTask(templateId, demo); });
            });
        return;
    }
    // 9001 to 9010 select timeline tools 1 to 10.
    if (commandId > command::firstTimelineTool && commandId <= command::firstTimelineTool + 10)
    {
        selectTimelineTool(commandId - command::firstTimelineTool);
        return;
    }
    if (commandId > command::firstPianoTool && commandId <= command::firstPianoTool + 6)
    {
        // The button order must match the piano tool ids: 9101 clicks pianoSelectButton and 9106
        // clicks paintToolButton.
        juce::Button* const pianoToolButtons[] = { &pianoSelectButton,   &pianoDrawButton,
                                                   &pianoEraseButton,    &pianoLengthButton,
                                                   &pianoVelocityButton, &paintToolButton };
        // The range check above keeps the index within 0 to 5.
        pianoToolButtons[commandId - command::firstPianoTool - 1]->triggerClick();
        return;
    }
    // 9201 to 9204 choose grid 1 to 4 through the snap chooser's async notification.
    if (commandId > command::firstGrid && commandId <= command::firstGrid + 4)
    {
        timelineSnapChooser.setSelectedId(commandId - command::firstGrid, juce::sendNotificationAsync);
        return;
    }

    // Read once before the switch; the track commands below do nothing when no track is selected.
    const Track* track = selectedTrack();
    // Commands gated on this flag (quantize, load sample, starter kits) do nothing on a track of
    // any other kind.
    const bool midiTrack = track != nullptr && track->trackKind == 0;
    switch (commandId)
    {
        case command::newProject:
            newProject();
            break;
        case command::openProject:
            openProjectDialog();
            break;
        case command::save:
        case command::saveAs:
            save(commandId == command::saveAs, {});
            break;
        case command::importAudio:
            // The chooser returns immediately; the import happens in the callback, at the playhead
            // position current at that moment.
            chooseFile("Import audio", importAudioPatterns, openFiles,
                       [self](juce::File file)
                       {
                           if (self != nullptr)
                               self->importAudioFileAtPlayhead(file.getFullPathName());
                       });
            break;
        case command::importMidi:
            chooseFile("Import MIDI", importMidiPatterns, openFiles,
                       [self](juce::File file)
                       {
                           if (self != nullptr)
                               self->importMidiFileAtPlayhead(file.getFullPathName());
                       });
            break;
        case command::importAudioOrMidi:
            if (browser != nullptr)
                browser->stopPreview(true, true);
            // Any playing browser preview stops before the chooser opens.
            chooseFile("Import audio or MIDI", juce::String(importAudioPatterns) + ";" + importMidiPatterns,
                       openFiles,
                       [self](juce::File file)
                       {
                           if (self != nullptr)
                               self->importChosenFile(file);
                       });
            break;
        // All export and bounce commands share exportAudioDelivery and differ only in its
        // arguments; the two bounce commands pass true as the last one.
        case command::exportSong:
            exportAudioDelivery(false, false, 0, AudioExportPreset::none, false);
            break;
        case command::exportAiffMix:
            exportAudioDelivery(true, false, 0, AudioExportPreset::none, false);
            break;
        case command::exportStems:
            exportAudioDelivery(false, true, 0, AudioExportPreset::none, false);
            break;
        case command::exportLoopOrSelection:
            exportAudioDelivery(false, false, 1, AudioExportPreset::none, false);
            break;
        case command::exportAdvancedRouting:
            exportAudioDelivery(false, false, 2, AudioExportPreset::none, false);
            break;
        case command::quickMp3Song:
            exportAudioDelivery(false, false, 0, AudioExportPreset::quickMp3SongMix, false);
            break;
        case command::quickMp3AllStems:
            exportAudioDelivery(false, true, 0, AudioExportPreset::quickMp3AllTrackStems, false);
            break;
        case command::quickMp3SelectedStems:
            exportAudioDelivery(false, true, 2, AudioExportPreset::quickMp3SelectedTrackStems, false);
            break;
        case command::quickMp3PatternLoop:
            exportAudioDelivery(false, false, 0, AudioExportPreset::quickMp3PatternLoop, false);
            break;
        case command::bounceClips:
            exportAudioDelivery(false, false, 1, AudioExportPreset::none, true);
            break;
        case command::bounceTrack:
            exportAudioDelivery(false, false, 2, AudioExportPreset::none, true);
            break;
        case command::exportMidiFile:
            chooseFile("Export MIDI", "*.mid", saveFiles,
                       [self](juce::File file)
                       {
                           if (self != nullptr)
                               self->exportMidiFile(file);
                       });
            break;
        case command::exportMidiStems:
            // A folder is chosen here; exportMidiStems writes the stem files inside it.
            chooseFile("Choose the containing folder for new MIDI stems", {}, openFolders,
                       [self](juce::File folder)
                       {
                           if (self != nullptr)
                               self->exportMidiStems(folder);
                       });
            break;
        case command::undo:
        case command::redo:
            // The same call serves both directions: false undoes, true redoes.
            applyHistory(commandId == command::redo);
            break;
        case command::quantizeTrack:
            // The track index is captured when the command runs, so the edit applies to the track
            // selected then.
            if (midiTrack)
                edit([index = selectedTrackIndex](Song& song) { quantizeTrackTask(song, index); });
            break;
        case command::extendArrangement:
            edit(extendArrangementTask);
            break;
        case command::cut:
        case command::copy:
        case command::paste:
        case command::deleteSelection:
        case command::selectAll:
        case command::duplicate:
            // Unlike the text-field stage, these reach the Workspace's own edit handling for the
            // current selection.
            performEditCommand(commandId);
            break;
        case command::addMidiTrack:
            edit([this](Song& song) { addMidiTrackTask(song); });
            break;
        case command::addAudioTrack:
            edit([this](Song& song) { addAudioTrackTask(song); });
            break;
        case command::renameTrack:
            if (track != nullptr)
                showRenameTrackPrompt();
            break;
        case command::deleteTrack:
            if (track != nullptr)
                edit([this](Song& song) { deleteTrackTask(song); });
            break;
        case command::loadSample:
            if (midiTrack && soundEditor != nullptr)
                soundEditor->chooseSample(true);
            break;
        case command::starterDrumRack:
        case command::starter808:
            if (midiTrack)
                edit([this, commandId](Song& song) { useStarterSamplerTask(song, commandId); });
            break;
        case command::chooseInstrument:
            showInstruments(nullptr);
            break;
        case command::addEffect:
        case command::manageEffects:
            showEffects(commandId == command::addEffect, nullptr);
            break;
        case command::muteTrack:
            if (track != nullptr)
                muteToggle.triggerClick();
            break;
        case command::soloTrack:
            if (track != nullptr)
                soloToggle.triggerClick();
            break;
        case command::freezeTrack:
            freezeSelectedTrack();
            break;
        case command::unfreezeTrack:
            unfreezeSelectedTrack();
            break;
        case command::duplicateTrack:
            duplicateFocusedTrack();
            break;
        case command::playPause:
            togglePlayback();
            break;
        case command::recordOrFinish:
            toggleTrackRecording();
            break;
        case command::quickAudioTake:
            toggleAudioRecording();
            break;
        case command::goToStart:
            goToStartButton.triggerClick();
            break;
        case command::previousBar:
            barBackButton.triggerClick();
            break;
        case command::nextBar:
            barForwardButton.triggerClick();
            break;
        case command::goToEnd:
            goToEndButton.triggerClick();
            break;
        case command::loopPlayback:
            toggleTimelineLoop();
            break;
        case command::metronome:
            clickToggle.triggerClick();
            break;
        case command::playSong:
        case command::playPattern:
            setPatternPlayback(commandId == command::playPattern);
            break;
        case command::tempoAndMeter:
            showTempoMenu();
            break;
        case command::tapTempo:
            tapTempoButton.triggerClick();
            break;
        case command::markersAndLoop:
            showMarkerMenu(nullptr);
            break;
        case command::recordingSetup:
            showRecordingSetup();
            break;
        case command::takeLanes:
            showRecordingTakeEditor({});
            break;
        case command::loopSelectedClips:
            (void)loopSelectedClips();
            break;
        case command::fitSong:
            fitSong();
            break;
        case command::clearLoopRange:
            (void)clearTimelineLoop();
            break;
        case command::editLoopRange:
            showLoopRangeEditor();
            break;
        case command::audioSettings:
            showAudioSettings(nullptr);
            break;
        case command::scanPlugins:
        {
            // Only changes since the last scan are scanned; a message present right after starting
            // is thrown, so it reaches the user through the guard.
            pluginCatalog.startScan(PluginScanMode::scanChanges);
            const auto message = pluginCatalog.status().message;
            if (!message.empty())
                throw std::runtime_error(message);
            break;
        }
        case command::addPluginFolder:
            chooseFile("VST3 folder", {}, openFolders,
                       [self](juce::File folder)
                       {
                           if (self != nullptr)
                               self->pluginFolderChosen(folder);
                       });
            break;
        case command::reconnectAudio:
            reconnectAudio();
            break;
        case command::quantizePattern:
            showPianoToolsMenu(nullptr);
            break;
        case command::patternSettings:
            showPatternMenu(nullptr);
            break;
        case command::tempoMapTools:
            showTempoTools(nullptr);
            break;
        case command::duplicateClips:
            duplicateSelectedClips();
            break;
        case command::splitClip:
        case command::reverseAudio:
        case command::followTempo:
        case command::makePatternUnique:
            // These four share one worker path, which receives the command id to pick the edit.
            runClipCommand(commandId);
            break;
        case command::deleteClips:
            deleteSelectedClips();
            break;
        case command::fades:
            showFadeEditor();
            break;
        case command::joinClips:
            joinSelectedClips();
            break;
        case command::copyClips:
        case command::cutClips:
            copySelectedClips(commandId == command::cutClips);
            break;
        case command::pasteClips:
            pasteClipsAtPlayhead();
            break;
        case command::selectTrackClips:
            selectAllTrackClips();
            break;
        case command::selectAllClips:
            selectAllTimelineClips();
            break;
        default:
            break;
    }
}

// Needs a selected track and a clip selection confined to one track; otherwise it returns without
// a message from here.
void Workspace::runClipCommand(int commandId)
{
    if (selectedTrack() == nullptr || selectedClipId.empty() || !requireSingleTrackClipSelection())
        return;
    // While a pattern plays, the engine's position is the pattern's playhead.
    const std::int64_t tick = documentSession.song().tickAtSeconds(engine.positionSeconds());
    editOnWorker("Editing clip", [index = selectedTrackIndex, clipId = selectedClipId, commandId, tick](
                                     Song& song) { clipCommandTask(song, index, clipId, commandId, tick); });
}

// Looks for the page in the program folder and the working folder; set documentation folders
// replace the defaults.
void Workspace::openDocumentation(const std::string& fileName)
{
    // A default-constructed juce::File means no override, so the executable's folder is used.
    const auto programFolder =
        documentationProgramFolder != juce::File()
            ? documentationProgramFolder
            : juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    const auto workingFolder = documentationWorkingFolder != juce::File()
                                   ? documentationWorkingFolder
                                   : juce::File::getCurrentWorkingDirectory();
    const auto page = platform::findDocumentationPage(fileName, programFolder.getFullPathName().toStdString(),
                                                      workingFolder.getFullPathName().toStdString());
    // Returns only when the page was found and the desktop handler opened it; otherwise the user
    // is told where the page lives.
    if (page && platform::openWithDesktopHandler(*page))
        return;
    showInformation(
        "Quillvane documentation",
        "Open docs/" + juce::String(fileName) +
            " in the extracted Windows download.\n\nKeep the complete portable folder together so "
            "the guide and supporting files remain available.");
}

void Workspace::showInformation(const juce::String& title, const juce::String& text)
{
    // When headless and dialogs are not enabled, the message is dropped silently.
    if (headless && !showDialogsWhenHeadless)
        return;
    // The box is asynchronous and tied to this component, so the call returns at once.
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, title, text, {}, this);
}

} // namespace quillvane::desktop
