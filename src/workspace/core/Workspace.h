#pragma once

#include "workspace/core/AudioMidiSettings.h"
#include "workspace/dock/LayoutSurface.h"
#include "workspace/dock/WorkspaceDivider.h"
#include "workspace/files/ImportTempo.h"
#include "workspace/timeline/TimelineViewport.h"

#include "delivery/audio/AudioExportPreset.h"

#include "document/mixer/MixerValues.h"
#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "document/session/EditContext.h"
#include "engine/ArrangementEngine.h"
#include "engine/live/LiveEngine.h"
#include "engine/take/AudioRecorder.h"
#include "persistence/PersistenceService.h"
#include "plugins/PluginCatalog.h"
#include "recording/inputs/TrackAudioInputs.h"
#include "recording/inputs/TrackMidiInputs.h"
#include "recording/plan/RecordingSettings.h"
#include "recording/takes/RecordedMidiCommit.h"
#include "shell/DesktopTheme.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quillvane
{
class PluginHost;
struct AudioTimingAnalysis;
struct MidiBounceSelection;
struct RetrospectiveMidiRecovery;
} // namespace quillvane

namespace quillvane::desktop
{
struct MainMenuState;
struct TrackFolderMenuPlan;
struct PluginSlotAction;

class AudioDeliveryOptions;
struct ClipClipboard;
class DockPanel;
class HoverHelpReadout;
struct PreparedImport;
class StartPage;
class TrackInputEngines;

// The content of the main window: it owns the open document (through its DocumentSession), the
// engines that play and record it, the plug-in host and catalog, every editor panel and toolbar
// control, and the one background job thread. Every gesture, command, timer tick and background
// result that changes the document passes through it.
//
// The members are declared in the order the Workspace is built; the destructor takes the
// running parts down in a fixed order first (job thread, windows, engines) and the members then
// go in reverse order. The data members are public on purpose: the editors and panels hosted
// here, and the built-in self-checks that drive a headless Workspace, read and set them
// directly, as the Workspace's own commands do. Everything runs on the message thread, except
// what the job thread touches: the atomics jobRunning, jobCancelRequested, jobProgress and
// jobThreadFinished.
//
// The class is defined here; its member functions live in files named by concern in this folder
// and in the folders of the editors and panels.
class Workspace : public juce::Component,
                  public juce::Timer,
                  public juce::ListBoxModel,
                  public juce::MidiKeyboardState::Listener,
                  public juce::FileDragAndDropTarget
{
public:
    // The editors and panels hosted by the Workspace, each built with a reference to it.
    class TempoGraph;
    class PianoKeys;
    class VelocityLane;
    class ArrangementOverview;
    class Browser;
    class Mixer;
    class ChannelRack;
    class AutomationEditor;
    class RoutingEditor;
    class AudioEditor;
    class SoundEditor;
    class Timeline;
    class LoopRuler;
    class PianoRoll;
    using TimelineViewport = desktop::TimelineViewport;

    // A running track recording (recording/TrackRecordingState.h).
    struct TrackRecording;

    // One selected clip anywhere on the timeline: the id of its track and of the clip (an audio
    // clip on an audio track, a MIDI clip on a MIDI track).
    struct TimelineClipRef
    {
        std::string trackId;
        std::string clipId;

        bool operator==(const TimelineClipRef&) const = default;
    };

    // How often the live MIDI input of a track has played, and when that count last changed.
    using MidiActivity = desktop::MidiActivity;

    // Headless: the Workspace of a self-check, in a hidden window. It opens no MIDI hardware (a
    // synthetic MIDI session instead), makes no persistence service, and reads and writes no
    // layout file.
    explicit Workspace(bool headless);
    ~Workspace() override;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // ---- juce::Component, juce::Timer

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // ---- juce::ListBoxModel of the track list: the rows are the timeline's rows.

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow(int row, bool selected, juce::Component* existing) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void backgroundClicked(const juce::MouseEvent& event) override;
    void listWasScrolled() override;

    // ---- juce::MidiKeyboardState::Listener, juce::FileDragAndDropTarget

    void handleNoteOn(juce::MidiKeyboardState* source, int channel, int note, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState* source, int channel, int note, float velocity) override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // ---- The document

    // The "New project" command: replaces the open project by a new starter project.
    void newProject();
    // Its steps: the starter song is built first, so a refusal leaves the open project open and
    // loaded; then live mode is left, the engine unloaded, the song opened without a path and
    // not saved (a new session identity, no undo or redo), the remembered file version
    // forgotten, the first track selected and no clip.
    void openStarterProject();

    // The track at selectedTrackIndex, or null when the index lies outside the song's tracks.
    [[nodiscard]] const Track* selectedTrack() const;

    // ---- Projects on disk, the file chooser and the prompts (files/)

    // Opens a ".plv" file or ".plvp" package (the manifest inside a package opens the package)
    // after the replace confirmation; the reading is a background job, and the result replaces
    // the document only when neither the file nor the open document changed meanwhile.
    void openProject(const juce::File& file);
    // The same, then detached from its file: the recovered work counts as unsaved.
    void openRecoveredProject(const juce::File& file);
    // Save (to the document's own path, or through the chooser when it has none) or Save As,
    // as a background job that refuses to overwrite a project changed on disk and accepts the
    // save only when the disk shows what was published. `onSaved` runs at most once, only after
    // a complete save of the unchanged document.
    void save(bool saveAs, std::function<void()> onSaved);
    // Runs `then` once the open document may be replaced: plug-in window changes saved, and
    // unsaved work saved or discarded by the user. A refusal, cancel or stale answer drops it.
    void confirmReplace(std::function<void()> then);
    // Closes through confirmReplace unless a recording, a take or a job is in the way.
    void requestQuit(std::function<void()> onClosed);
    // The status line's text, for notices of the application's own (a safe start).
    void showStatus(const juce::String& text);
    // The open project's name as the window title shows it, without the unsaved mark.
    [[nodiscard]] juce::String currentProjectName() const;
    // The one file chooser. `callback` runs at most once, inside attempt, and only when the
    // same document is still open. Headless: the front of syntheticFileChoices answers by a
    // posted message (none left: cancelled).
    void chooseFile(const juce::String& title, const juce::String& patterns, int chooserFlags,
                    std::function<void(juce::File)> callback);
    // The tick dropped files are imported at: the drop point on the timeline, else the
    // playhead, snapped to the grid and kept inside the longest song.
    [[nodiscard]] std::int64_t dropTick(int x, int y) const;

    // ---- Track list and timeline rows

    void selectTrack(int index);
    void showTrackFolderMenu(const std::string& folderId);
    void showTrackMenu();
    // Starts a drag of the rows' shared height at the lower edge of row `rowIndex`, the pointer at
    // `pointerY` on screen: remembers the height, the pointer and the rows above the edge
    // (trackHeightDrag) and sets trackResizing. Returns the track height. Nothing while editing
    // is not allowed (commands/WorkspaceEditorCommands.cpp).
    int beginTrackHeightDrag(int rowIndex, int pointerY);
    // The drag's move to `pointerY` on screen: the shared height, 48 to 240, follows the pointer's
    // travel divided by the rows above the edge; the status line shows it (timeline/
    // TrackHeaderList.cpp).
    void dragTrackHeight(int pointerY);

    // ---- Track selection, timeline tools, timeline click edits and track mix changes
    // (commands/TrackSelection.cpp, commands/TimelineClickEdits.cpp, commands/MixChanges.cpp,
    // timeline/TrackRow.h)

    // A track's header row in the track list: name, mute, solo, automation, volume and pan.
    class TrackRow;
    // The header of a take lane or a recording pass, and a track folder's title row
    // (timeline/TrackHeaderList.h).
    class TakeRow;
    class FolderRow;
    // The track list's selection callback: a plain track row selects its track.
    void selectedRowsChanged(int lastRowSelected) override;
    // Timeline tool 1-10; the audio-only tools are refused, in the status line only, unless an
    // audio track is selected.
    void selectTimelineTool(int tool);
    // Record: stops the running track recording, else starts one.
    void toggleTrackRecording();
    // After a new or opened project: no take preview, pattern playback or loop, the views at
    // their start.
    void resetView();
    // Pattern painting: places the piano roll's pattern at the snapped tick under timeline x on
    // the track, cut at the arrangement's end; the new clip becomes the selected clip.
    void paintPatternAt(int trackIndex, double x);
    // A click with Scissors splits the clip at the snapped tick under timeline x; with Erase
    // it removes the clip. One undo step either way.
    void splitOrEraseClipAt(const TimelineClipRef& clip, double x);
    // One mixer edit of a channel (a track, bus or return id; empty: the master).
    void changeMix(const std::string& channelId, MixParameter parameter, double value);
    // Ends the drag of the selected track's level or pan slider: commits once when the document
    // did not change meanwhile, silently drops it otherwise; the engine plays the document's mix.
    void finishMix();
    // Offers the effects for a channel (empty id: the master) at the anchor (see popupAt) and adds
    // the chosen one as its last insert.
    void chooseOwnerEffect(const std::string& ownerId, juce::Component* anchor);
    // Opens the editor window of the channel's plug-in in that slot.
    void showOwnerPlugin(const std::string& ownerId, const std::string& slotId);

    // ---- Clip selection and clip commands

    // The ids of the selected clips of the selected track (clips of the track's own kind that
    // exist), ordered by start, equal starts in clip-list order.
    [[nodiscard]] std::vector<std::string> selectedTrackClipIds() const;
    // The effective selection across tracks: tracks in song order, clips by start within each.
    // The stored multi-track list counts only while it agrees with the selected track's ids.
    [[nodiscard]] std::vector<TimelineClipRef> selectedTimelineClips() const;
    void copySelectedClips(bool cut);
    void deleteSelectedClips();
    void duplicateSelectedClips();
    void joinSelectedClips();
    void pasteClipsAtPlayhead();
    void selectAllTimelineClips();
    void updateNoteInspector();
    // Whether the effective selection holds clips of more than one track.
    [[nodiscard]] bool clipSelectionSpansTracks() const;
    // Replaces the selection by the refs that name existing clips, each once, in the given order;
    // the primary (the last kept ref when it is not among them) decides the selected track.
    void setTimelineClipSelection(std::vector<TimelineClipRef> refs, TimelineClipRef primary);
    // A click on a clip (an empty id: on the track) replaces the selection; a toggle-click adds or
    // removes the clip and keeps the rest.
    void selectTimelineClip(int trackIndex, const std::string& clipId, bool toggle);
    // Every clip of the selected track, without a selection on other tracks.
    void selectAllClipsOnTrack();
    void selectAllTrackClips() { selectAllClipsOnTrack(); }
    // The guard of the edits that work within one track: false, with the reason in the status
    // line, while the selection spans tracks.
    bool requireSingleTrackClipSelection();
    // The effective selection split by track kind into MIDI and audio clip references, in
    // selection order, without notes.
    [[nodiscard]] MidiBounceSelection selectedClipsForBounce() const;
    // Whether the shared clip clipboard holds clips.
    [[nodiscard]] bool hasClipboardClips() const;
    // The clip edits' one runner (commands/ClipCommands.cpp): `edit` changes a private copy of the
    // song on the job thread and returns the ids of the clips it made; on the message thread the
    // copy is committed as one undo step, `clipboard` (when given) becomes the clip clipboard and
    // the returned clips become the selection. A refusal or cancellation changes none of these.
    void runClipEdit(const juce::String& title, std::function<std::vector<std::string>(Song&)> edit,
                     std::shared_ptr<const ClipClipboard> clipboard);

    // ---- Main menus (commands/MainMenus.cpp)

    // "File", "Edit", "View", "Track", "Clip", "Transport", "Tools", "Help".
    [[nodiscard]] static juce::StringArray mainMenuNames();
    // Main menu 0-7 built from the state right now (any other index: an empty menu). Reads the
    // document, the engines, the catalog and the controls; changes nothing.
    [[nodiscard]] juce::PopupMenu createMainMenu(int menuIndex) const;
    // What the menus depend on, read once.
    [[nodiscard]] MainMenuState mainMenuState() const;

    // ---- The View menu and the popup menus (commands/WorkspaceMenus.cpp), the track folder
    // commands (commands/WorkspaceTrackFolders.cpp)

    // A popup menu and what its answer does: `answer` takes the chosen id (0: dismissed) and does
    // nothing once what the menu was built for has changed.
    struct PreparedMenu
    {
        juce::PopupMenu menu;
        std::function<void(int)> answer;
    };
    // Main menu 2: layout presets, the panels, the timeline view, hover help and the appearance.
    [[nodiscard]] juce::PopupMenu createViewMenu() const;
    // Main menu `menuIndex` under the anchor (see popupAt); the choice goes to
    // performMainMenuCommand.
    void showCommandMenu(int menuIndex, juce::Component* anchor);
    // The Clip menu whose items each act only while the document and the clip selection are
    // those it was built for.
    [[nodiscard]] juce::PopupMenu createClipContextMenu();
    void showClipContextMenu(bool atMouse);
    // The Track menu for the selected track, answered only while the document and the selected
    // track are unchanged.
    [[nodiscard]] PreparedMenu prepareTrackMenu();
    // The piano roll's tools for the focused pattern; each item acts only while the document,
    // the track, the pattern and the note selection are those it was built for.
    [[nodiscard]] juce::PopupMenu createPianoToolsMenu();
    // At the control it was opened from, or at the mouse (see popupAt).
    void showPianoToolsMenu(juce::Component* opener);
    // Piano tool 1-8 (quantize starts, ends, lengths, snap to scale, octave up, down, reverse,
    // humanize) on the focused pattern, as one edit.
    void applyPianoTool(int code);
    // The positions of the focused pattern's notes the piano roll holds selected.
    [[nodiscard]] std::set<std::size_t> selectedNotePositions() const;
    // The "Track folders" menu for a folder (empty: for the selected track) on a copy of the
    // organisation; empty when the folder is unknown. Throws TrackFolderError when the subject
    // is not where the organisation says.
    [[nodiscard]] std::optional<PreparedMenu> prepareTrackFolderMenu(const std::string& folderId);
    // The folder name dialog of items 1-3 and its answer (`result` 1: confirmed with `name`).
    void showTrackFolderNameDialog(std::shared_ptr<const TrackFolderMenuPlan> plan,
                                   const EditContext& context, int item);
    void trackFolderNameEntered(const std::shared_ptr<const TrackFolderMenuPlan>& plan,
                                const EditContext& context, int item, int result, const juce::String& name);
    // Collapses an expanded folder or expands a collapsed one as one undo step, while `context`
    // (captured by the folder row) is current.
    void toggleTrackFolder(const std::string& folderId, const EditContext& context);

    // ---- Freeze and unfreeze (commands/WorkspaceFreeze.cpp)

    // Renders the selected instrument track alone and dry on the job thread, then commits the
    // rendered audio track, linked to its muted and locked source, as one undo step.
    void freezeSelectedTrack();
    // Undoes the freeze pair the selected track belongs to (either of its two tracks), keeping
    // the mixer and effects edits made on the audio track; one synchronous undo step.
    void unfreezeSelectedTrack();

    // ---- MIDI export (files/MidiExportCommands.cpp)

    // Stages the whole song as one ".mid" file with its ".json" companion, or as a folder of MIDI
    // stems inside `destination`, on the job thread; publishes on the message thread, after the
    // replace prompt when existing files would be replaced. Nothing while editing is not allowed
    // or a file dialog is open.
    void exportMidiDelivery(juce::File destination, bool stems);
    void exportMidiFile(const juce::File& file);
    void exportMidiStems(const juce::File& folder);

    // ---- Small menu commands (commands/TrackTasks.cpp, files/OpenProjectPrompt.cpp)

    // "Open project...": asks for the project kind, then opens the matching chooser.
    void openProjectDialog();
    // The steps of "Open project..." after its prompt and its chooser; each does nothing once
    // another project is open (`identity`), editing is not allowed or the Workspace is gone.
    void openProjectTypeChosen(int result, std::uint64_t identity);
    void openProjectChosen(const juce::File& file, std::uint64_t identity);
    // The edit functions of the track commands, for edit(). Each leaves the selection it wants in
    // pendingTrackSelection; edit() applies it only once the song is committed.
    void addMidiTrackTask(Song& song);
    void addAudioTrackTask(Song& song);
    void deleteTrackTask(Song& song);
    // Every track with this id gets the name; no match leaves the song unchanged.
    static void renameTrackTask(Song& song, const std::string& trackId, const std::string& name);
    // 4006 the starter drum kit, 4007 the starter 808, on the selected track, in place of its
    // instrument plug-in.
    void useStarterSamplerTask(Song& song, int commandId);
    // "Rename track": the prompt for the selected track's new name.
    void showRenameTrackPrompt();
    // Its answer: with result 1 and the same document still open, the trimmed name (when not
    // blank) renames the track with id `trackId` as one edit.
    void renameTrackDialogFinished(int result, const juce::String& enteredName, const std::string& trackId,
                                   std::uint64_t identity);
    // Replaces the open project by a new untitled template song (demo material with `demo`);
    // the song is built first, so a refusal leaves the open project loaded. Callers confirm
    // the replacement first.
    void openTemplateTask(const std::string& templateId, bool demo);
    // "Add VST3 folder": adds the folder to the catalog's folders and rescans for changes.
    void pluginFolderChosen(const juce::File& folder);
    // "Import audio or MIDI": a ".mid" or ".midi" file to the MIDI import, anything else to the
    // audio import.
    void importChosenFile(const juce::File& file);
    // ---- Main-menu dispatch and the shortcut keys (commands/MainMenuDispatch.cpp,
    // commands/Shortcuts.cpp). performMainMenuCommand is declared with the dock.

    // The guarded commands: run inside attempt, and only while editing is allowed.
    void performMainMenuCommandTask(int commandId);
    // Turns an application shortcut into its main-menu command; true when the key was one. Keys
    // stay with a text field, an open label editor, a held slider, the live keyboard, a dialog
    // or a chooser, and with anything while a job or recording runs; a held key fires once until
    // keyStateChanged sees it released (the zoom keys repeat).
    bool handleShortcutKey(const juce::KeyPress& key, bool timelineFocus);
    // ---- The Workspace's own keys and presses (commands/WorkspaceKeys.cpp)

    // Escape, the layout keys, the shortcuts, the tool keys of the focused editor, the Ctrl
    // editing and project keys, Delete and Space, in that order; true when the key was used.
    bool keyPressed(const juce::KeyPress& key) override;
    // A press on the status line cancels the running job or shows the status window; a press in
    // the ruler strip seeks there.
    void mouseDown(const juce::MouseEvent& event) override;
    // The status line shows the text (and takes it as its tooltip) without notifying anyone.
    void setStatusText(const juce::String& text);
    // "Quillvane status": the status line's whole text in a box of its own.
    void showStatusWindow();
    // A loop ruler, timeline, piano roll or velocity drag is in progress.
    [[nodiscard]] bool gestureInProgress() const;
    // Forgets the held keys that are up again; never consumes the change.
    bool keyStateChanged(bool isKeyDown) override;
    // A shortcut that opens a window takes the focus away before its key goes up, so the key's
    // release never reaches the Workspace: the held keys are checked again when the focus comes
    // back, or the next press of that key would count as its auto-repeat.
    void focusGained(FocusChangeType cause) override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    // The keyboard focus is the timeline or inside it, the loop ruler, or a track header.
    [[nodiscard]] bool timelineHasFocus() const;

    // ---- Audio / MIDI settings (core/WorkspaceAudioMidi.cpp)

    // The "Audio / MIDI" menu at the control it was opened from, or at the mouse (see popupAt).
    void showAudioSettings(juce::Component* opener);
    // What the menu shows, read from the engines and the recorder now.
    [[nodiscard]] AudioMidiMenuState audioMidiMenuState();
    // Carries out item `itemId` of a menu built from `shown`; an item past its lists does nothing.
    void applyAudioSettingsChoice(int itemId, const AudioMidiMenuState& shown);
    // The user's MIDI keyboard (an empty identifier: computer keyboard only): opened, remembered
    // in the layout file, and never replaced by an automatic choice afterwards.
    void chooseMidiInput(const std::string& identifier, const std::string& name);
    // Reads the MIDI inputs again; with `autoSelect`, and nothing chosen by the user or selected,
    // takes the one connected keyboard; refills the live keyboard's input chooser. Not headless.
    void refreshMidiInputChoices(bool autoSelect);
    // The MIDI status under the live keyboard and the toolbar's key hint, at millisecondClock.
    void updateMidiStatus();

    // ---- Instruments, effects and plug-in windows (commands/WorkspacePluginChoosers.cpp)

    // The instrument menu of the selected MIDI track at the control it was opened from, or at the
    // mouse (see popupAt).
    void showInstruments(juce::Component* opener);
    // With `add` the effect chooser of the selected track, else its effect slots' menu; placed as
    // the instrument menu is.
    void showEffects(bool add, juce::Component* opener);
    // The entries the instrument and effect choosers offer now.
    [[nodiscard]] std::vector<PluginCatalogEntry> listedInstruments() const;
    [[nodiscard]] std::vector<PluginCatalogEntry> listedEffects() const;
    // The choices of the three menus, against the lists they were built with. Each does nothing
    // once another project is open (`identity`), editing is not allowed, or its track, slot or
    // entry is gone.
    void chooseInstrument(int result, const std::vector<PluginCatalogEntry>& listed,
                          const std::string& trackId, const std::string& slotId, std::uint64_t identity);
    void chooseEffect(int result, const std::vector<PluginCatalogEntry>& listed, const std::string& ownerId,
                      std::uint64_t identity);
    void actOnEffectSlot(int result, const std::vector<PluginSlotAction>& actions, const std::string& trackId,
                         std::uint64_t identity);
    // The editor window of a slot of the selected track.
    void showSelectedTrackPlugin(const std::string& slotId);
    // A limiter editor's "Add limiter input gain": the insert in front of the limiter as one
    // edit, then the limiter's editor again so that it shows the new gain.
    void insertLimiterInputGainFor(const std::string& ownerId, const std::string& limiterSlotId,
                                   std::uint64_t identity);

    // ---- The View commands (commands/ViewCommands.cpp)

    // Carries out the View command with this id (3000-3099) and says whether it was one. Every
    // id but the appearance and hover-help ones (3060-3064) hides the start page first.
    bool performViewCommand(int commandId);
    // Shows the whole arrangement: the bars visible from its end tick, zoom 1, scrolled to the start.
    void fitSong();

    // ---- Commands: the guard, the gate, the edit runners and the one background job
    // (commands/). Everything here runs on the message thread.

    // Runs the step; a std::exception it throws is shown through reportError and goes no
    // further (a throw out of a JUCE callback would end the program). Nothing else is caught.
    void attempt(const std::function<void()>& step);
    // The error's text in the status line, and in a warning box titled "Quillvane" (headless
    // without showDialogsWhenHeadless: on standard error instead). Never blocks.
    void reportError(const std::exception& error);
    // The command gate: not closing, no job, no track recording, no MIDI take active, pending or
    // stopping, and the quick take recorder idle.
    [[nodiscard]] bool editingAllowed() const;
    // Applies `fn` to a private copy of the song and commits it as one undo step, then brings the
    // engine and the views up to date; refusals are reported. Does nothing while editing is not
    // allowed.
    void edit(const std::function<void(Song&)>& fn);
    // The same with `fn` on the job thread; the result is committed on the message thread when
    // the document has not changed meanwhile.
    void editOnWorker(const juce::String& title, std::function<void(Song&)> fn);
    // Starts `work` on the job thread; `done` runs afterwards on the message thread when `work`
    // succeeded. Dropped silently while a job runs or the Workspace closes.
    void runJob(juce::String title, std::function<void()> work, std::function<void()> done);
    // Undo (false) or redo (true) of the document history; not gated: callers gate.
    void applyHistory(bool redo);
    // Whether the selected track may be duplicated now (no gesture, draft, dialog or text entry
    // in the way, and the track's own rules allow it).
    [[nodiscard]] bool canDuplicateFocusedTrack() const;
    // Duplicate Track: a copy of the selected track below it, selected.
    void duplicateFocusedTrack();
    // A plug-in window holds a change the engine could not capture: asks the user what to do
    // for `action`, then runs `then` (which may be empty).
    void resolveUncapturedPluginEdit(const juce::String& action, std::function<void()> then);

    // ---- The views follow the document (core/WorkspaceRefresh.cpp, core/WorkspaceAppearance.cpp)

    // Brings the Workspace's own controls and views in line with the document and the engine,
    // repairing the selection; posts at most one side-panel synchronisation at a time and runs
    // the per-project reset when the document session has a new identity.
    void refresh();
    // The posted synchronisation of the side panels; each panel on its own, so one that throws
    // does not keep the others stale.
    void syncSidePanels();
    // Re-colours the Workspace, its panels and windows from the palette.
    void applyAppearance();
    // Stores the system's dark mode and contrast in the appearance word; re-colours when the
    // word's generation moved.
    void checkSystemAppearance();
    void updateContentSizes();

    // ---- Dock panels, the layout, the layout file and the start page (dock/)

    // The eight dock panels by index: 0 "Browser", 1 "Piano roll", 2 "Sound", 3 "Mixer",
    // 4 "Audio", 5 "Steps", 6 "Automation", 7 "Routing". Each operation first hides the start
    // page; an index out of range does nothing more.
    void floatPanel(int index, bool floating);
    void showPanel(int index, bool visible);
    // Makes editor panel 1-7 the shown docked editor (a floating one only comes to the front).
    void setEditorPanel(int index);
    // A floating panel's window, else the docked panel itself; false for an unknown index.
    [[nodiscard]] bool isPanelVisible(int index) const;
    // 0 "Balanced workspace", 1 "Focus timeline", 2 "Focus editor", 3 "Reset layout and dock all
    // panels".
    void applyLayoutPreset(int preset);
    // The layout file (WorkspaceLayout.json in the user's settings folder); neither runs headless.
    void restoreLayout();
    void saveLayout();
    void showStartPage(bool show);
    // The main-menu command with this id, as the menus and the start page's buttons send it.
    void performMainMenuCommand(int commandId);

    // ---- Audio export and bounce (files/WorkspaceAudioExport.cpp)

    // The export and bounce commands: the options dialog on a snapshot of the song, then a file
    // chooser (and a replace prompt when the format renames the chosen file) or, for a bounce
    // into the project, straight to the render; the render runs as the Workspace's job and only
    // its completion publishes files or commits the one undo step. Nothing while editing is not
    // allowed or a chooser, the dialog or a prompt is open. `sourceMode`: 0 the song mix, 1 the
    // selection (clips, else the loop range), 2 chosen tracks starting with the selected one.
    void exportAudioDelivery(bool aiffMix, bool separateStems, int sourceMode, AudioExportPreset preset,
                             bool bounceToProject);

    // ---- The engine follows the document (core/WorkspaceEngineSync.cpp, core/WorkspaceTransport.cpp)

    // The song the arrangement engine is to play.
    [[nodiscard]] Song engineSong() const;
    // After a committed change: in place when the engine can take the song, else a full reload
    // that keeps the position and resumes playback. Nothing while the engine is unloaded.
    void updateEngine();
    // Loads the song (44,100 Hz, a device unless headless) when nothing is loaded; throws when
    // no device streams and the Workspace is not headless.
    void ensureAudioOutput();
    void prepareTransport();
    // The loop range and switch and the metronome switch, to the engine.
    void syncTransport();
    // The timeline scrolled: what follows its visible area follows it, and a loop-ruler drag made
    // in the old view ends.
    void timelineVisibleAreaMoved(int top);
    // The Loop switch: ends a take preview, switches looping and tells the engine. The document
    // does not change (commands/WorkspaceEditorCommands.cpp).
    void toggleTimelineLoop();
    // Play/Pause and Stop.
    void togglePlayback();
    void stopTransport();
    void reconnectAudio();

    // ---- Live keyboard and pattern playback (core/WorkspaceLiveKeyboard.cpp,
    // core/WorkspacePatternPlayback.cpp)

    // Shows the live keyboard window (made on first show) or hides it; hiding silences the keys
    // it holds.
    void setKeyboardVisible(bool visible);
    // Switches the transport between the song and the pattern in the piano roll; throws
    // std::runtime_error with the user's text.
    void setPatternPlayback(bool on);

    // ---- The piano panel and the pattern and note commands (pianoroll/PianoPanel.cpp,
    // commands/WorkspacePatternCommands.cpp)

    // Places the piano panel's controls for its size (a control without room is hidden), then
    // sizes the roll.
    void layoutPianoPanel();
    // The bar ruler above the grid, painted by the piano panel.
    void paintPianoRuler(juce::Graphics& g);
    // The keys, the input choice and its hint in the live keyboard's window.
    void layoutKeyboardPanel();
    // Piano tool 1-6 (Select, Draw, Erase, Length, Velocity, Paint); any other id does nothing.
    void setPianoTool(int tool);
    // The selection summary under the piano tools, and which note commands it enables.
    void updatePianoSelectionSummary();
    // Cut, Copy, Paste, Delete, Select all and Duplicate of the Edit menu: on clips after a press
    // in the timeline, else on the piano roll's notes; a track header with the focus duplicates
    // its track.
    void performEditCommand(int commandId);
    // The level (0) or pan (1) slider of the piano panel: a drag previews in the engine and
    // commits once at its end; a typed value or a key commits at once.
    void beginMixGesture(int parameter);
    void previewMixGesture(int parameter);
    // Every unlocked note of the focused pattern onto the grid (snapTicks), as one edit.
    void quantizeFocusedPattern();
    // The Pattern menu at the control it was opened from, or at the mouse (see popupAt); nothing
    // without a MIDI track selected.
    void showPatternMenu(juce::Component* opener);
    // Runs item 1-9 of the Pattern menu (3 opens the rename dialog).
    void performPatternMenuItem(int item);
    void showRandomVelocity();
    // What the Random Velocity dialog captured when it opened; Apply checks it all again.
    struct RandomVelocityRequest
    {
        EditContext context;
        std::vector<std::string> selection;
        std::string patternId;
        std::string trackId;
        std::uint64_t pianoViewGeneration = 0;
        juce::WeakReference<juce::Component> window;
    };
    // The request for the selection as it is now; empty when the dialog would not open.
    [[nodiscard]] std::optional<RandomVelocityRequest> prepareRandomVelocity();
    // Apply of the dialog with the text typed into it; refusals are reported.
    void applyRandomVelocity(const RandomVelocityRequest& request, const juce::String& amountText);
    void snapSelectedNotesToScale();
    // The focused pattern's notes become `notes`, as one edit refused when the pattern changed.
    void replacePatternNotes(std::vector<Note> notes);
    // The piano roll on the focused pattern, scrolled to centre `pitch`, with the status line
    // naming it (Steps' row names lead here).
    void showStepRowInPiano(int pitch);
    // A factory instrument or effect preset onto the selected track, as one edit.
    void loadPreset(const std::string& presetId);

    // ---- Audio workflow editors, draft auditions and the render hand-off (workflow/)

    // A render parked until every preview has let go of the output (workflow/
    // WorkspaceRenderHandoff.cpp).
    struct PendingRender
    {
        juce::String label;
        std::function<void()> work;       // job thread
        std::function<void()> completion; // message thread, after the work
        double deadline = 0.0;            // on millisecondClock
        std::shared_ptr<const Song> source;
        std::uint64_t sessionIdentity = 0;
        std::uint64_t renderToken = 0;
    };

    // Stops the draft audition with this generation (0: whichever is active); a stale
    // generation and an idle Workspace change nothing.
    void stopAudition(std::uint64_t generation);
    // Plays a draft song through a device-less engine mixed into the main output; returns the
    // audition's generation (never 0). Throws when editing is not allowed or no output plays.
    std::uint64_t auditionDraft(Song draft);
    // Builds, keeps and ends the audition; the Workspace tick calls it through attempt.
    void refreshAudition();
    // Parks a render until the previews have let go of the output, then runs it as the
    // Workspace's job; dropped while a job runs or the Workspace closes.
    void beginRenderJob(juce::String label, std::shared_ptr<const Song> source, std::function<void()> work,
                        std::function<void()> completion);
    // Advances a parked render; the Workspace tick calls it through attempt.
    void pollRenderJob();
    // Whether a render waits for the previews to let go.
    [[nodiscard]] bool renderPending() const noexcept { return pendingRender.has_value(); }
    // Opens workflow editor `kind` (1 cleanup, 2 pitch, 3 MIDI groove, 4 audio groove, 5 timing)
    // on the selected source, closing any open one; this version refuses 3 to 5 after checking
    // their source (workflow/WorkspaceWorkflowEditors.cpp).
    void showWorkflowEditor(int kind);
    // Opens the one "Undo History" window, or brings it to the front (workflow/
    // WorkspaceUndoHistory.cpp).
    void showUndoHistory();
    // The modal "Fades" dialog for the selected audio clips of the selected track (workflow/
    // WorkspaceFades.cpp); refusals are reported and open nothing.
    void showFadeEditor();
    // ---- The recent-MIDI source: the committed song the live engine keeps as the context of
    // what is played without recording (recording/RecentMidiSource.cpp). None of them throws; a
    // refusal detaches the history and leaves its text in recentMidiError.

    // Keeps a private copy of the song the engine now plays, or drops it while pattern playback
    // or a take preview runs.
    void captureRecentMidiSource(const Song& song);
    // Hands the copy to the live engine when it belongs to the open document; detaches the
    // history otherwise.
    void publishRecentMidiSource();
    // A plug-in editor window saved `state` into the project: the copy takes it too. False, with
    // the reason in recentMidiError, when the copy could not follow.
    bool updateRecentMidiSourcePlugin(const std::string& ownerId, const std::string& slotId,
                                      const PluginState& state);

    // ---- Listening Solo of buses and returns (panels/mixer/ListeningSolo.cpp): it lives in the
    // engine only, never in the song, a save or an export.

    // Adds the bus or return to the engine's listening solo, or takes it out; nothing while a
    // job runs, refusals are reported.
    void toggleRoutingSolo(const std::string& nodeId);
    [[nodiscard]] bool isRoutingSoloed(const std::string& nodeId) const;

    // ---- Recording workflow

    void startTrackRecording();
    void stopTrackRecording();
    void pollTrackRecording();
    // Drops the running track recording, switches the track inputs off and refreshes; returns ""
    // or " Input setup still needs attention: " + the error of switching the inputs off
    // (recording/TrackRecording.cpp).
    std::string endTrackRecording();
    // The storage preparation's completion: starts the capture and playback with the count-in,
    // or cancels on staleness, cancel or a preparation error (recording/TrackRecording.cpp).
    void startCaptureAfterPreparation(const std::shared_ptr<TrackRecording>& recording);
    // Saves a Captured recording's originals and commits them (false), or saves them for recovery
    // only (true), as one job (recording/Publish.cpp).
    void publishTrackRecording(bool recoveryOnly);
    // Saves a Captured recording's originals for recovery only; a recording still capturing is
    // stopped first, with a status asking to save once it has finished (recording/TrackRecording.cpp).
    void saveRetainedRecordingRecovery();
    void toggleAudioRecording();
    // Keeps a lone MIDI take that has stopped: in the song, or retained in memory with the
    // "Keep recorded MIDI" choices when it cannot be kept (recording/MidiTakeFinish.cpp).
    void finishMidiTake();
    // Saves the retained lone MIDI take as a project of its own, chosen by name, written and
    // verified on the job; the open project is neither saved nor replaced.
    void saveMidiRecovery();
    // Deletes the WAV files of committed quick takes once a confirmed save holds their clips
    // (`saved`: the song that was saved) or their document is no longer open.
    void releaseCommittedTakeFiles(const Song* saved);
    void applyTrackInputs(bool monitor, bool arm);
    void resetTrackInputs();
    void toggleTrackArm(const std::string& trackId);
    [[nodiscard]] bool isTrackArmed(const std::string& trackId) const;
    // "Input", "No input", "Auto", "On" or "Off".
    [[nodiscard]] juce::String trackMonitorLabel(const std::string& trackId) const;
    void showTrackInputMenu(const std::string& trackId, juce::Component& anchor);
    // ---- Hearing and using one recorded take (recording/TakePreview.cpp)

    // Renders the group's comp with the pass chosen (the whole take, or [start, end) of it) on
    // the job thread; a preview plays it through the take's tracks without changing the
    // document, a use commits it as one undo step. Throws when it cannot start.
    void performRecordingTake(const std::string& groupId, const std::string& passId, std::uint64_t start,
                              std::uint64_t end, bool wholeTake, bool preview);
    void useRecordingTake(const std::string& groupId, const std::string& passId, std::uint64_t start,
                          std::uint64_t end, bool wholeTake);
    // Stops the preview of exactly this take, or starts previewing it.
    void toggleTakePreview(const std::string& groupId, const std::string& passId);
    [[nodiscard]] bool isPreviewingTake(const std::string& groupId, const std::string& passId) const;
    [[nodiscard]] bool isTakePreviewActive() const;
    // Puts the committed song back into the engine and, with restorePlayhead, the playhead where
    // it was; a failed restore keeps the preview (and throws).
    void stopTakePreview(bool restorePlayhead);
    // While a preview runs: loops its range with the metronome off and returns true.
    bool applyTakePreviewTransport();
    // Every tick: cancels a take job or ends a preview whose document changed or when a track
    // recording began; keeps the take editor's audition button in step.
    void pollTakeWork();

    // ---- The recording windows and the Recent MIDI window (recording/RecordingWindows.cpp,
    // recording/RecentMidiWindow.cpp)

    // "Keep what I just played": opens the window or brings it to the front.
    void showRecentMidi();
    void showRecordingSetup();
    // The take editor on the group (empty: the one it shows); throws when there are no takes.
    void showRecordingTakeEditor(const std::string& groupId);
    void refreshTakeChoices();
    // Apply of the take editor's draft: renders and archives the comp on the job thread, then
    // commits it as one undo step against the state the editor loaded (recording/CompApply.cpp).
    void applyRecordingComp(const RecordingComp& comp);
    // Selects the clip the group's active comp made audible, on the selected track when it is one
    // of the group's destinations.
    void selectActiveCompClip(const std::shared_ptr<const RecordingSessionState>& session,
                              const std::string& groupId);
    // The take choices of the open document: its Recording State with every detached take group
    // folded in that still fits the song (the document's own pointer when none does). Throws
    // std::logic_error without a document and the merge's RecordingStateError.
    [[nodiscard]] std::shared_ptr<const RecordingSessionState> collectTakeChoices() const;
    // The running recording as the timeline draws it; empty (takeId 0) when nothing records.
    [[nodiscard]] LiveCaptureSnapshot liveCaptureSnapshot();
    void checkpointRecordingHistory();
    void scheduleRecordingRecovery();
    void closeRecordingPersistence();
    // Recording history and recovery (recording/RecordingPersistence.cpp): the service is made
    // once, by the constructor unless headless or by a self-check; registering a published
    // recording makes it a managed history checkpoint.
    void initializeRecordingPersistence();
    void registerRecordingCheckpoint(const RecordingProjectPublication& publication);
    // Keep in Project (false) or Save Separate (true) of a recent performance (recording/
    // RecentMidiKeep.cpp): a portable copy is saved first, off the message thread; a null
    // recovery does nothing.
    void applyRecentMidi(std::shared_ptr<const RetrospectiveMidiRecovery> recovery, bool saveSeparately);
    void refreshRecentMidiHistory();

    // ---- File import and the remembered source tempos (files/WorkspaceImport.cpp,
    // files/WorkspaceImportTempos.cpp)

    // Import one audio or MIDI file at the playhead (snapped to the grid), after the review.
    void importAudioFileAtPlayhead(const juce::String& path);
    void importMidiFileAtPlayhead(const juce::String& path);
    // Remembers the Audio editor's analysis of the clip's source as its source tempo.
    void rememberImportTempo(const AudioClip& clip, const AudioTimingAnalysis& analysis);
    // The clip's source tempo in BPM (0: unknown) and the text that explains it.
    [[nodiscard]] double clipSourceTempo(const AudioClip& clip) const;
    [[nodiscard]] juce::String clipSourceTempoText(const AudioClip& clip) const;

    // ---- Tempo commands (commands/WorkspaceTempoCommands.cpp)

    // The tempo tools popup at the control it was opened from, or at the mouse (see popupAt).
    void showTempoTools(juce::Component* opener);
    // The "Tempo and time signature" dialog for the playhead.
    void showTempoMenu();
    // A tempo at the playhead: a tempo point in Tempo Map mode, the project tempo in Fixed mode;
    // a background edit. The one-argument form takes the toolbar's curve.
    void applyTempoAtPlayhead(double bpm, TempoCurve curve);
    void applyTempoAtPlayhead(double bpm);
    // The tempo tools menu as shown, and what choosing its item `itemId` does.
    [[nodiscard]] juce::PopupMenu tempoToolsMenu() const;
    void performTempoTool(int itemId);

    // ---- Markers and the loop range (commands/WorkspaceMarkerLoopCommands.cpp)

    // The marker menu at the control it was opened from, or at the mouse (see popupAt).
    void showMarkerMenu(juce::Component* opener);
    // Sets (range present) or clears the custom loop as one undo step and switches looping with
    // it; `context` is the one a gesture captured when it began. False when refused before running.
    bool setTimelineLoop(std::optional<TimelineLoopRange> range, std::optional<EditContext> context);
    bool clearTimelineLoop();
    bool loopSelectedClip();
    bool loopSelectedClips();
    // The "Loop range" dialog of typed bar.beat.tick boundaries.
    void showLoopRangeEditor();
    // The marker menu built over `shown` (a copy of the song's markers), and what choosing its
    // item `itemId` does.
    [[nodiscard]] juce::PopupMenu markerMenu(const std::vector<Marker>& shown) const;
    void performMarkerMenuItem(int itemId, const std::vector<Marker>& shown);

    // ======== Data members, in the order they are built.

    // ---- Hooks, theme and overlays

    std::function<void()> onToggleFullScreen;
    std::function<void(const juce::String&)> onTitleChanged;
    DesktopTheme theme;
    bool increaseContrast = false;
    std::uint64_t appliedAppearanceGeneration = 0;
    bool hoverHelpVisible = false;
    juce::WeakReference<juce::Component> lastHelpFocus;
    juce::Point<float> lastHelpMouse;
    bool helpFollowsFocus = false;
    std::unique_ptr<StartPage> startPage;
    std::unique_ptr<HoverHelpReadout> hoverHelpReadout;
    juce::TextButton homeButton { "Home" };
    std::array<bool, 8> panelsHiddenByStartPage {};
    std::uint64_t shownSessionIdentity = 0;
    bool editTargetIsTimeline = true;
    std::set<int> pressedKeys;

    // ---- Document, engines and recording state

    DocumentSession documentSession;
    ArrangementEngine engine;
    LiveEngine liveEngine;
    AudioRecorder audioRecorder;
    std::unique_ptr<juce::DocumentWindow> recordingSetupWindow;
    std::unique_ptr<juce::DocumentWindow> takeEditorWindow;
    std::unique_ptr<juce::DocumentWindow> workflowWindow;
    std::uint64_t workflowEditorGeneration = 0; // one more at each editor opened
    std::unique_ptr<juce::DocumentWindow> undoHistoryWindow;
    std::uint64_t undoHistoryGeneration = 0; // one more at each Undo History opened
    std::uint64_t auditionGeneration = 0;
    std::shared_ptr<ArrangementEngine> auditionEngine;
    std::optional<Song> pendingAuditionSong;
    std::optional<EditContext> auditionContext;
    double auditionDeadline = 0.0;
    std::unique_ptr<juce::DocumentWindow> recentMidiWindow;
    std::shared_ptr<const Song> recentMidiSource; // replaced, never changed: the engine shares it
    std::uint64_t recentMidiSourceIdentity = 0;   // the document's identity when copied
    std::uint64_t recentMidiSourceRevision = 0;   // and its revision when copied or updated
    std::string recentMidiError;                  // the last recent-MIDI refusal; empty when none
    std::optional<EditContext> takeEditorContext;
    std::uint64_t recentMidiWindowGeneration = 0; // one more at each Recent MIDI window built
    // The running take preview (previewSong set exactly while one runs) and the take operation
    // being prepared (recording/TakePreview.cpp).
    std::optional<EditContext> previewContext;
    std::optional<EditContext> pendingTakeContext;
    std::shared_ptr<Song> previewSong;
    bool previewRestoreFailed = false;
    std::shared_ptr<const RecordingSessionState> previewSessionState;
    std::string previewGroupId;
    std::string previewPassId;
    double previewStartSeconds = 0.0;
    double previewEndSeconds = 0.0;
    double previewReturnSeconds = 0.0;
    std::shared_ptr<TrackRecording> trackRecording;
    // What Recording Setup edits and Record resolves into a plan; reset for another project.
    RecordingSettings recordingSettings;
    // Each track's live input, arming and monitoring for the open document; never saved.
    TrackMidiInputs trackMidiInputs;
    TrackAudioInputs trackAudioInputs;
    // The audio input endpoints as last read from the engine (a headless Workspace's are set by
    // its checks and never read).
    std::vector<AudioInputEndpoint> inputEndpoints;
    // Checks only: when set, applying the track inputs calls this in place of the engines.
    TrackInputEngines* trackInputEngines = nullptr;
    std::unique_ptr<PluginHost> pluginHost;
    PluginCatalog pluginCatalog;
    std::optional<PersistenceService::FileVersion> knownFileVersion;
    std::optional<EditContext> starterContext;
    std::unique_ptr<PersistenceService> persistence;
    bool persistenceClosed = false;
    std::filesystem::path recoveryPath; // recording root / "Recovery.plvp"
    // The unsaved state last sent for recovery: the next history checkpoint.
    std::optional<EditContext> pendingHistoryContext;
    std::uint64_t lastRecoveryIdentity = 0;
    std::uint64_t lastRecoveryRevision = 0;
    std::string persistenceMessage; // the last persistence failure or recovery-storage warning
    // The performance a Keep or Save Separate started with, until that very one was kept or saved.
    std::shared_ptr<const RetrospectiveMidiRecovery> retainedRecentMidi;
    // Performances kept in the project (document identity, section, first take's capture begin
    // and end), at most 256, and the MIDI clips each Keep made; never saved with the project.
    using RecentMidiKey = std::array<std::uint64_t, 4>;
    std::set<RecentMidiKey> keptRecentMidi;
    std::map<RecentMidiKey, std::vector<std::string>> keptRecentMidiClips;
    std::optional<EditContext> quickTakeContext;
    std::uint64_t quickTakeStreamGeneration = 0;
    std::uint64_t midiTakeStreamGeneration = 0;
    bool midiTakeInterrupted = false;
    bool midiTakeFinishing = false;
    // The lone MIDI take: what was captured, held until it is kept or saved for recovery, and
    // the document it was recorded against with the song as it was when it began.
    RetainedMidiTake midiTake;
    std::optional<EditContext> midiTakeContext;
    // Quick take recordings whose clips are committed but not yet saved with them.
    struct CommittedTakeFile
    {
        std::filesystem::path path;
        std::uint64_t documentIdentity = 0;
        std::string clipId;
    };
    std::vector<CommittedTakeFile> committedTakeFiles;

    // ---- Editors and panels

    std::unique_ptr<TempoGraph> tempoGraph;
    std::unique_ptr<PianoKeys> pianoKeys;
    std::unique_ptr<VelocityLane> velocityLane;
    std::unique_ptr<ArrangementOverview> arrangementOverview;
    std::unique_ptr<Browser> browser;
    std::unique_ptr<Mixer> mixer;
    std::unique_ptr<ChannelRack> channelRack;
    std::unique_ptr<AutomationEditor> automationEditor;
    std::unique_ptr<RoutingEditor> routingEditor;
    std::unique_ptr<AudioEditor> audioEditor;
    std::unique_ptr<SoundEditor> soundEditor;
    juce::Viewport mixerViewport;
    LayoutSurface pianoPanel;
    std::array<std::unique_ptr<DockPanel>, 8> dockPanels;
    WorkspaceDivider editorDivider { false };
    WorkspaceDivider browserDivider { true };

    // ---- Toolbar and panel controls, first run

    juce::TextButton browserButton { "Browser" };
    juce::TextButton focusTimelineButton { "Focus timeline" };
    juce::TextButton editorButton { "Editor" };
    juce::TextButton layoutButton { "Layout" };

    // ---- Layout flags and sizes

    bool browserVisible = true;
    bool editorVisible = true;
    bool headless = false;
    bool panelSyncPending = false;
    bool showDialogsWhenHeadless = false;
    bool transportWasActive = false;
    int lastPlayheadX = -1;
    int browserWidth = 232;
    juce::Rectangle<int> editorSplitArea;

    // ---- Toolbar and panel controls, second run

    juce::TextButton newProjectButton { "+ New project" };
    juce::TextButton openButton { "Open" };
    juce::TextButton saveButton { "Save project" };
    juce::TextButton exportButton { "Export" };
    juce::TextButton pianoPanelButton { "Piano" };
    juce::TextButton soundPanelButton { "Sound" };
    juce::TextButton mixerPanelButton { "Mixer" };
    juce::TextButton audioPanelButton { "Audio" };
    juce::TextButton stepsPanelButton { "Steps" };
    juce::TextButton automationPanelButton { "Automation" };
    juce::TextButton routingPanelButton { "Routing" };
    juce::TextButton quantizeButton { "Quantize" };
    juce::TextButton patternMenuButton { "Pattern" };
    juce::TextButton tempoMeterButton { "Tempo / meter" };
    juce::TextButton markersButton { "Markers" };
    juce::TextButton duplicateClipsButton { "Duplicate" };
    juce::TextButton duplicateNotesButton { "Duplicate" };
    juce::ComboBox patternChooser;
    juce::ComboBox timelineSnapChooser;
    juce::ComboBox timelineToolChooser;
    juce::Slider newNoteVelocitySlider;
    juce::Label blankLabelLeft;  // never given text; the layout keeps it hidden
    juce::Label blankLabelRight; // likewise
    juce::Label keyHintLabel;
    juce::TextButton timelineButton { "Timeline" };
    juce::TextButton beatMakingButton { "Beat Making" };
    juce::TextButton panelsButton { "Panels" };
    juce::TextButton rackButton { "Rack" };
    juce::TextButton undoButton { "<" };
    juce::TextButton redoButton { ">" };
    juce::TextButton goToStartButton { "|<" };
    juce::TextButton barBackButton { "<<" };
    juce::TextButton barForwardButton { ">>" };
    juce::TextButton goToEndButton { ">|" };
    juce::TextButton makeUniqueButton { "Make Unique" };
    juce::TextButton focusEditorButton { "Expand" };
    juce::TextButton addBarsButton { "+ 8 bars" };
    juce::TextButton moveToolButton { "Move" };
    juce::TextButton paintToolButton { "Paint" };
    juce::TextButton pianoToolsButton { "Tools" };
    juce::TextButton tempoToolsButton { "Tools" };
    juce::TextButton tapTempoButton { "Tap" };
    juce::TextButton tempoGraphButton { "Tempo" };
    juce::ToggleButton highlightKeyToggle { "Highlight Current Key" };
    juce::ComboBox tempoChooser;
    juce::ComboBox tempoModeChooser;
    juce::ComboBox tempoCurveChooser;
    juce::ComboBox noteLengthChooser;
    juce::ComboBox keyChooser;
    juce::ComboBox scaleChooser;

    // ---- Piano state and more controls

    bool tempoGraphVisible = false;
    std::int64_t noteLengthTicks = 240;
    std::vector<double> tapTimes;
    std::uint64_t pianoViewGeneration = 0;
    bool fileChooserOpen = false;
    juce::TextButton snapToScaleButton { "Snap to Scale" };
    juce::TextButton randomVelocityButton { "Random Velocity..." };
    juce::Label pianoHintLabel;
    juce::TextButton selectToolButton { "Select" };
    juce::TextButton trimToolButton { "Trim" };
    juce::TextButton fadeToolButton { "Fade" };
    juce::TextButton splitToolButton { "Split" };
    juce::TextButton eraseToolButton { "Erase" };
    juce::TextButton pianoSelectButton { "Select" };
    juce::TextButton pianoDrawButton { "Draw" };
    juce::TextButton pianoEraseButton { "Erase" };
    juce::TextButton pianoLengthButton { "Length" };
    juce::TextButton pianoVelocityButton { "Velocity" };
    juce::ComboBox trackChooser;
    juce::ComboBox pianoSnapChooser;
    juce::ComboBox barsVisibleChooser;
    juce::Label projectNameLabel;
    juce::Label projectCaptionLabel;
    juce::TextButton patternPlaybackButton { "Pattern" };
    juce::TextButton songPlaybackButton { "Song" };
    juce::TextButton liveKeyboardButton { "Live keyboard" };
    juce::ComboBox positionDisplayChooser;
    juce::ComboBox countInChooser;
    juce::Label positionModeLabel;
    juce::Label pianoSoundCaptionLabel;
    juce::Label pianoViewCaptionLabel;
    juce::Label trackHeightLabel;
    juce::Label zoomLabel;
    juce::Slider pianoZoomSlider;
    juce::Slider noteHeightSlider;
    juce::Slider trackHeightSlider;

    // ---- Editing state

    bool patternPlayback = false;
    bool keyboardVisible = false;
    double savedSongPosition = 0.0;
    double patternPlaybackBpm = 120.0;
    std::unique_ptr<juce::DocumentWindow> keyboardWindow;
    int pianoRowHeight = 8;
    int trackHeight = 48;
    // The track-height drag under way and where it began; the dragged edge follows the pointer
    // when the height changes by the pointer's travel divided by `divisor`.
    struct TrackHeightDrag
    {
        int startHeight = 48;
        int startY = 0;
        int divisor = 1;
    };
    bool trackResizing = false;
    TrackHeightDrag trackHeightDrag;
    std::int64_t pianoViewTicks = 15'360;
    juce::Image logo;
    juce::Rectangle<int> pianoRulerArea;
    juce::Rectangle<int> arrangementRulerArea;
    juce::Rectangle<int> tempoGroupArea;
    std::array<juce::Rectangle<int>, 3> transportGroupAreas;
    float timelineFraction = 0.55f;
    bool editorExpanded = false;
    int pianoTool = 2;
    int barsVisible = 8;
    int editorMode = 1;
    std::int64_t snapTicks = 240;
    int newNoteVelocity = 100;
    int timelineTool = 1;
    bool patternPaintMode = false;
    bool pluginPromptOpen = false;
    std::string pianoCentredTrackId;
    int selectedTrackIndex = 0;
    std::string selectedClipId;
    std::vector<std::string> selectedClipIds;
    std::vector<TimelineClipRef> timelineClipSelection;
    // Replaced whole by a copy or a committed cut, never changed in place.
    std::shared_ptr<const ClipClipboard> clipClipboard;
    std::unique_ptr<Timeline> timeline;
    std::unique_ptr<LoopRuler> loopRuler;
    std::unique_ptr<PianoRoll> pianoRoll;
    TimelineViewport timelineViewport;
    TimelineViewport pianoViewport;
    juce::ListBox trackList { "Tracks", this };
    juce::MidiKeyboardState keyboardState;
    juce::MidiKeyboardComponent keyboardComponent { keyboardState,
                                                    juce::MidiKeyboardComponent::horizontalKeyboard };
    LayoutSurface keyboardPanel;
    juce::ComboBox midiInputChooser;
    juce::TextButton refreshMidiButton { "Refresh MIDI" };
    juce::Label midiHintLabel;
    std::vector<std::pair<std::string, std::string>> midiInputs; // name, identifier
    std::map<std::string, MidiActivity> midiActivity;            // by track id
    bool midiInputExplicit = false;
    std::uint64_t livePreparedSession = 0;
    std::string midiInputName;

    juce::TextButton fileMenuButton { "File" };
    juce::TextButton editMenuButton { "Edit" };
    juce::TextButton trackMenuButton { "Track" };
    juce::TextButton audioMidiButton { "Audio / MIDI" };
    juce::TextButton playButton { "Play" };
    juce::TextButton stopButton { "Stop" };
    juce::TextButton recordButton { "Record" };
    juce::TextButton quickTakeButton { "Quick audio take" };
    juce::TextButton instrumentButton { "Instrument" };
    juce::TextButton addEffectButton { "Add effect" };
    juce::TextButton effectsButton { "Effects" };
    juce::TextButton clipMenuButton { "Clip" };
    juce::ToggleButton loopToggle { "Loop" };
    juce::ToggleButton clickToggle { "Click" };
    juce::ToggleButton muteToggle { "Mute" };
    juce::ToggleButton soloToggle { "Solo" };
    juce::Label brandLabel;
    juce::Label statusLine;
    juce::Label positionLabel;
    juce::Label trackNameLabel;
    juce::Label bpmLabel;
    juce::Label levelLabel;
    juce::Label panLabel;
    juce::Slider tempoSlider;
    juce::Slider levelSlider;
    juce::Slider panSlider;
    juce::Slider zoomSlider;

    // ---- Services of the message thread and the job

    juce::TooltipWindow tooltipWindow { this, 600 };
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::jthread jobThread;
    std::atomic<bool> jobThreadFinished { true };
    bool closing = false;
    std::atomic<bool> jobRunning { false };
    std::atomic<bool> jobCancelRequested { false };
    std::atomic<double> jobProgress { 0.0 };
    juce::String jobTitle;
    bool midiTakeStopPending = false;
    bool loopEnabled = false;
    std::int64_t takePlacementTick = 0;
    std::string takePlacementTrackId;
    std::optional<EditContext> mixGestureContext;
    std::optional<MixerChannelState> mixGestureChannel;
    int mixGestureControl = 0; // 0 level, 1 pan
    std::uint64_t tickCount = 0;
    // The last failure text the tick's appearance check or recovery scheduling put in the status
    // line; the same failure again is not written again.
    std::string lastQuietTickFailure;
    // Milliseconds of the high-resolution counter, for the deadlines of auditions, previews and
    // parked renders; tests put a clock of their own here.
    std::function<double()> millisecondClock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    std::optional<PendingRender> pendingRender;
    // The job thread reads these two to learn whether a render it was handed is still wanted: the
    // token of the newest render request, and the document identity the message thread last saw.
    std::atomic<std::uint64_t> renderToken { 0 };
    std::atomic<std::uint64_t> publishedSessionIdentity { 0 };
    // False once the Workspace starts to go: posted completions and panel syncs hold a copy and
    // do nothing when it is false. Only the message thread reads or writes it; the job thread
    // only copies the pointer.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    // What a headless Workspace answers instead of showing a dialog, front first: chosen files
    // (an empty juce::File cancels) and prompt results (the button's result number). A prompt
    // with nothing queued is cancelled unless showDialogsWhenHeadless shows it.
    std::deque<juce::File> syntheticFileChoices;
    std::deque<int> syntheticPromptAnswers;
    // Answers the next effect picker in place of the popup and is then cleared: it receives the
    // picker's menu and returns the chosen item id (0 dismisses). Called from the message loop,
    // as a shown popup answers, so the document may change while the picker is open; empty in
    // the program.
    std::function<int(const juce::PopupMenu&)> syntheticMenuChoice;
    // The options panel of the audio export or bounce dialog while it is open; a headless
    // Workspace's tests and self-checks change its choices before the queued answer arrives.
    std::weak_ptr<AudioDeliveryOptions> shownDeliveryOptions;
    // When set, answers liveCaptureSnapshot in place of the recording workflow (the checks feed a
    // running recording through it).
    std::function<LiveCaptureSnapshot()> liveCaptureSource;
    // Told each named storage step of an open or a save, on the job thread; empty in the program.
    std::function<void(std::string_view)> storageStepHook;
    // Run on the job thread as a clip edit's work begins; empty in the program.
    std::function<void()> clipEditWorkHook;
    // The source tempos of imported and analysed audio, by importTempoKey; at most 512 entries.
    ImportTempoMap importTempos;
    // Told the title, patterns and flags of every chooser that opens; empty in the program.
    std::function<void(const juce::String&, const juce::String&, int)> fileChooserShown;
    // The selection a track task asks for; edit() applies it after a successful commit and
    // drops it otherwise.
    struct TrackTaskSelection
    {
        int trackIndex = 0;
        bool clearClips = false;
    };
    std::optional<TrackTaskSelection> pendingTrackSelection;
    // Builds the song of a template (id, demo); empty: the factory templates. Tests put a
    // builder of their own here.
    std::function<Song(const std::string&, bool)> templateSongSource;

    // Whether the key with this code is held down right now; empty: the keyboard says.
    std::function<bool(int)> keyHeldQuery;
    // Tests: takes the command a shortcut chose instead of the dispatcher; empty in the program.
    std::function<void(int)> shortcutCommandSink;
    // Where the documentation pages are looked for: the program's folder and the working folder
    // (empty: the running program's and the process's).
    juce::File documentationProgramFolder;
    juce::File documentationWorkingFolder;

private:
    // The steps of one audio export or bounce after its command (files/WorkspaceAudioExport.cpp).
    struct AudioDeliveryCommand;
    friend struct FileImportTestAccess;
    // Imports the files at `paths` (at most 64) at `tick`: reads them on the job thread, shows
    // the review, then adds them on the job thread and commits them as one undo step.
    void importFiles(const juce::StringArray& paths, std::int64_t tick);
    // The import's second job: builds the changed song from the snapshot in `context`, then
    // commits it, remembers the source tempos and selects the first new track.
    void startAddingImport(std::shared_ptr<const std::vector<PreparedImport>> files,
                           const EditContext& context, std::int64_t tick, int timingSource);

    // The commands that act whatever the Workspace is doing; false: not one of them (here).
    bool performDirectCommand(int commandId);
    // Split, Reverse audio, Follow project tempo and Make pattern unique on the selected clip, on
    // the job thread.
    void runClipCommand(int commandId);
    // Hands the documentation page to the desktop, or tells where to find it.
    void openDocumentation(const std::string& fileName);
    // An information box (nothing on a headless Workspace that shows no dialogs).
    void showInformation(const juce::String& title, const juce::String& text);

    // The job thread's body and the completion it posts back to the message thread.
    static void runJobThread(Workspace& workspace, std::shared_ptr<std::atomic<bool>> alive,
                             std::function<void()> work, std::function<void()> done) noexcept;
    void finishJob(const std::function<void()>& done, const std::string& error);
    void duplicateFocusedTrackNow();
    // A held key already seen acts once: true for its auto-repeats (it is remembered otherwise).
    bool keyIsRepeat(int keyCode);
    bool ctrlKeyPressed(juce::juce_wchar ch, bool shift, int keyCode);
    void toggleBrowser();
    void statusLinePressed();
    void resetForNewProject();
    // Loads the song on the output device (none when headless); when the device cannot be opened
    // the song is loaded without one.
    void loadWithOutputIfAny(const Song& song);
    // The destructor's first steps: stop the timer, ask the job to stop, wait for its thread
    // (dispatching messages meanwhile) and join it.
    void stopJobThread() noexcept;
    // The toolbar and panel buttons that open the main, clip, track and piano tools menus.
    void connectMenuButtons();
    // The least of the panel set-up the layout needs: the piano panel's children, the eight dock
    // panels with their Float, Hide and key handlers, and the two dividers' handlers.
    void initialiseDockPanels();
    // The piano panel's and the live keyboard panel's children, their states and actions.
    void initialisePianoPanel();
    // What a panel's Hide button and its window's close button do.
    void hidePanel(int index);
    void openProjectFile(const juce::File& file, bool fromRecovery);
    // The file step of a save; `askBeforeReplacing` when the file came from the chooser.
    void saveToFile(juce::File file, bool askBeforeReplacing, std::function<void()> onSaved);
    // Shows the prompt `build` makes (or takes a headless answer, without building it: an alert
    // window needs a display) and hands its result to `answered` later on the message thread,
    // only while the Workspace exists.
    void askUser(const std::function<std::unique_ptr<juce::AlertWindow>()>& build,
                 std::function<void(int)> answered);
};

} // namespace quillvane::desktop
