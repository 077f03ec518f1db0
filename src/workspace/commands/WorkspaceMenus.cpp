// The View menu, the main menus as popups under the toolbar, and the context menus of clips,
// tracks and the piano roll. A context menu stays open while the user may still edit with the
// keyboard, the transport or another window, so the clip, track and piano menus remember what
// they were opened for and a choice made after any of it changed is dropped without a word.

#include "workspace/core/Workspace.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/commands/MainMenus.h"
#include "workspace/core/PopupPlacement.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/pianoroll/PianoRoll.h"

#include "document/edits/NoteQuantize.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "shell/Appearance.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// The dock panels in panel order: 0 "Browser", 1 "Piano roll", 2 "Sound", ... 7 "Routing".
constexpr std::array<const char*, 8> dockPanelTitles { "Browser", "Piano roll", "Sound",      "Mixer",
                                                       "Audio",   "Steps",      "Automation", "Routing" };

// An item whose text may carry its key after a tab: the key is shown in the menu's shortcut
// column, as the main menus show theirs.
void addViewItem(juce::PopupMenu& menu, int id, const juce::String& text, bool enabled, bool ticked)
{
    // Splits the text at its first tab: "Focus timeline\tF6" gives the label "Focus timeline" and
    // the shortcut "F6". Text with no tab stays whole as the label and gets an empty shortcut.
    addMenuItem(menu, id, text.upToFirstOccurrenceOf("\t", false, false), enabled, ticked,
                text.fromFirstOccurrenceOf("\t", false, false));
}

// Values start at 1 because a JUCE menu reports 0 when nothing was chosen. The order is relied on:
// applyPianoTool accepts only quantizeStarts through humanizeVelocities, and it maps the three
// quantize codes to modes by their offset from quantizeStarts.
enum PianoToolCode
{
    quantizeStarts = 1,
    quantizeEnds,
    quantizeLengths,
    snapToScale,
    octaveUp,
    octaveDown,
    reverseTiming,
    humanizeVelocities,
    patternSettings,
    randomVelocity,
    chooseInstrument,
    addInsertEffect,
    editInsertEffect,
    grooveTemplates,
};

// Passed to showWorkflowEditor by the "Groove templates..." item.
constexpr int midiGrooveEditor = 3;

} // namespace

// The menu is rebuilt each time it opens, so its ticks and enabled states show the workspace at
// that moment. Its item IDs are what the main-menu command handler receives.
juce::PopupMenu Workspace::createViewMenu() const
{
    juce::PopupMenu menu;
    addViewItem(menu, 3000, "Balanced workspace", true, false);
    // Ticked only while both the browser and the editor are hidden.
    addViewItem(menu, 3001, "Focus timeline\tF6", true, !browserVisible && !editorVisible);
    addViewItem(menu, 3002, "Focus editor", true, editorExpanded);
    addViewItem(menu, 3003, "Reset layout and dock all panels", true, false);
    addViewItem(menu, 3006, "Maximize / restore main window", true, false);
    menu.addSeparator();
    addViewItem(menu, 3004, "Show / hide editor\tF7", true, isPanelVisible(editorMode));
    addViewItem(menu, 3005, "Show / hide browser\tF8", true, isPanelVisible(0));
    menu.addSeparator();
    // Each dock panel gets a submenu whose IDs are a base plus the panel index. With eight panels,
    // Show uses 3010–3017, Hide 3020–3027, Float 3030–3037 and Dock 3040–3047, which stay clear of
    // the fixed IDs around them.
    for (int panel = 0; panel < static_cast<int>(dockPanelTitles.size()); ++panel)
    {
        const DockPanel* dock = dockPanels[static_cast<std::size_t>(panel)].get();
        const bool visible = isPanelVisible(panel);
        // A panel with no DockPanel object counts as docked, so "Dock in workspace" is ticked for
        // it.
        const bool floating = dock != nullptr && dock->isFloating();
        juce::PopupMenu panelMenu;
        addViewItem(panelMenu, 3010 + panel, "Show", true, visible);
        // Hide is greyed out while the panel is already hidden.
        addViewItem(panelMenu, 3020 + panel, "Hide", visible, false);
        addViewItem(panelMenu, 3030 + panel, "Float in its own window", true, floating);
        addViewItem(panelMenu, 3040 + panel, "Dock in workspace", true, !floating);
        menu.addSubMenu(dockPanelTitles[static_cast<std::size_t>(panel)], panelMenu, true);
    }
    menu.addSeparator();
    addViewItem(menu, 3050, "Show tempo graph", true, tempoGraphVisible);
    addViewItem(menu, 3051, "Live keyboard", true, keyboardVisible);
    addViewItem(menu, 3052, "Fit arrangement horizontally\tCtrl+0", true, false);
    addViewItem(menu, 3053, "Zoom timeline in\t+", true, false);
    addViewItem(menu, 3054, "Zoom timeline out\t-", true, false);
    addViewItem(menu, 3055, "Make timeline tracks taller", true, false);
    addViewItem(menu, 3056, "Make timeline tracks shorter", true, false);
    menu.addSeparator();
    addViewItem(menu, 3064, "Show Hover Help", true, hoverHelpVisible);

    // Ticks at most one of the three modes: the one equal to the current appearance mode, if any.
    const int mode = appearanceMode();
    juce::PopupMenu appearance;
    addViewItem(appearance, 3060, "Dark", true, mode == appearanceDark);
    addViewItem(appearance, 3061, "Light", true, mode == appearanceLight);
    addViewItem(appearance, 3062, "Follow System", true, mode == appearanceSystem);
    appearance.addSeparator();
    addViewItem(appearance, 3063, "Increase Contrast", true, increaseContrast);
    menu.addSubMenu("Appearance", appearance, true);
    return menu;
}

// Opens one of the main menus as a popup under a toolbar button.
void Workspace::showCommandMenu(int menuIndex, juce::Component* anchor)
{
    // The menu is built even when headless, before the display check returns.
    juce::PopupMenu menu = createMainMenu(menuIndex);
    if (headless && !showDialogsWhenHeadless)
        return;
    menu.setLookAndFeel(&theme);
    // The answer arrives after the menu closes, when the workspace may already be gone. The
    // SafePointer catches that case, and 0 means the menu was dismissed.
    menu.showMenuAsync(popupAt(anchor),
                       [self = juce::Component::SafePointer<Workspace>(this)](int chosen)
                       {
                           if (self != nullptr && chosen != 0)
                               self->performMainMenuCommand(chosen);
                       });
}

// Reuses main menu 4 and records what it was opened for: the edit context, the selected track's
// ID, the selected clip ID and the timeline clip selection.
juce::PopupMenu Workspace::createClipContextMenu()
{
    juce::PopupMenu menu = createMainMenu(4);
    const Track* track = selectedTrack();
    const EditContext context = documentSession.captureEditContext({}, false);
    const std::string trackId = track != nullptr ? track->id : std::string();
    const std::string clipId = selectedClipId;
    const std::vector<TimelineClipRef> clips = selectedTimelineClips();
    const juce::Component::SafePointer<Workspace> self(this);
    // The second argument makes the iterator search submenus too. Every leaf item with a positive
    // ID gets its own action, so the menu needs no result callback.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        auto& item = it.getItem();
        if (item.isSeparator || item.subMenu != nullptr || item.itemID <= 0)
            continue;
        item.action = [self, context, trackId, clipId, clips, id = item.itemID]
        {
            // A choice is dropped if the workspace is gone, editing is not allowed, or the
            // document is no longer at the captured edit context.
            if (self == nullptr || !self->editingAllowed() || !self->documentSession.isCurrent(context))
                return;
            const Track* now = self->selectedTrack();
            // The selection must match the one at opening. An empty track ID stands for "no track"
            // on both sides, so a menu opened with no track still works while none is selected.
            if ((now != nullptr ? now->id : std::string()) != trackId || self->selectedClipId != clipId ||
                self->selectedTimelineClips() != clips)
                return;
            self->performMainMenuCommand(id);
        };
    }
    return menu;
}

// When atMouse is false, the clip button is the anchor; otherwise a null anchor is passed.
void Workspace::showClipContextMenu(bool atMouse)
{
    juce::PopupMenu menu = createClipContextMenu();
    if (headless && !showDialogsWhenHeadless)
        return;
    menu.setLookAndFeel(&theme);
    menu.showMenuAsync(popupAt(atMouse ? nullptr : &clipMenuButton));
}

// Unlike the clip menu, this one answers through a single callback that the caller passes to
// showMenuAsync. It checks the edit context and the selected track ID, but not the clip selection.
Workspace::PreparedMenu Workspace::prepareTrackMenu()
{
    PreparedMenu prepared;
    prepared.menu = createMainMenu(3);
    const Track* track = selectedTrack();
    prepared.answer = [self = juce::Component::SafePointer<Workspace>(this),
                       context = documentSession.captureEditContext({}, false),
                       trackId = track != nullptr ? track->id : std::string()](int chosen)
    {
        if (chosen == 0 || self == nullptr || !self->documentSession.isCurrent(context))
            return;
        const Track* now = self->selectedTrack();
        if ((now != nullptr ? now->id : std::string()) != trackId)
            return;
        self->performMainMenuCommand(chosen);
    };
    return prepared;
}

void Workspace::showTrackMenu()
{
    PreparedMenu prepared = prepareTrackMenu();
    if (headless && !showDialogsWhenHeadless)
        return;
    prepared.menu.setLookAndFeel(&theme);
    // The answer is moved into the menu call, so the PreparedMenu must not be used afterwards.
    prepared.menu.showMenuAsync(popupAt(nullptr), std::move(prepared.answer));
}

// Returns the indices, within the focused pattern's note list, of the notes the piano roll reports
// as selected. It returns an empty set when there is no piano roll, no focused pattern or no
// current selection. The menus use this set as a snapshot to compare against later.
std::set<std::size_t> Workspace::selectedNotePositions() const
{
    std::set<std::size_t> positions;
    const MidiPattern* pattern = pianoRoll != nullptr ? pianoRoll->focusedPattern() : nullptr;
    if (pattern == nullptr || !pianoRoll->hasCurrentSelection())
        return positions;
    std::size_t index = 0;
    for (const Note& note : pattern->notes)
    {
        if (pianoRoll->isNoteSelected(note, index))
            positions.insert(index);
        ++index;
    }
    return positions;
}

// Builds the piano-roll tools menu. It captures the track, pattern, edit context and note
// selection so that each item can refuse to run once any of them has changed.
juce::PopupMenu Workspace::createPianoToolsMenu()
{
    const Track* track = selectedTrack();
    const MidiPattern* pattern = pianoRoll != nullptr ? pianoRoll->focusedPattern() : nullptr;
    const EditContext context = documentSession.captureEditContext({}, false);
    const std::string trackId = track != nullptr ? track->id : std::string();
    const std::string patternId = pattern != nullptr ? pattern->id : std::string();
    const std::set<std::size_t> selection = selectedNotePositions();
    const juce::Component::SafePointer<Workspace> self(this);

    juce::PopupMenu menu;
    // add captures by reference only while the menu is being built. Each item's action copies what
    // it needs, because the action runs after this function has returned.
    const auto add = [&](int code, const char* text, bool enabled)
    {
        juce::PopupMenu::Item item(text);
        item.itemID = code;
        item.isEnabled = enabled;
        item.action = [self, context, trackId, patternId, selection, code]
        {
            if (self == nullptr || !self->editingAllowed() || !self->documentSession.isCurrent(context))
                return;
            // Both the track and the pattern must still exist with the same IDs. Unlike the clip
            // menu, a menu opened with no track or no pattern never acts.
            const Track* nowTrack = self->selectedTrack();
            const MidiPattern* nowPattern = self->pianoRoll->focusedPattern();
            if (nowTrack == nullptr || nowTrack->id != trackId || nowPattern == nullptr ||
                nowPattern->id != patternId || self->selectedNotePositions() != selection)
                return;
            // The dialog items open their own windows. Every other code runs as an edit through
            // applyPianoTool inside attempt.
            switch (code)
            {
                case patternSettings:
                    self->showPatternMenu(nullptr);
                    break;
                case randomVelocity:
                    self->showRandomVelocity();
                    break;
                case PianoToolCode::chooseInstrument:
                    self->showInstruments(nullptr);
                    break;
                case addInsertEffect:
                case editInsertEffect:
                    self->showEffects(code == addInsertEffect, nullptr);
                    break;
                case grooveTemplates:
                    self->showWorkflowEditor(midiGrooveEditor);
                    break;
                default:
                    self->attempt([&] { self->applyPianoTool(code); });
                    break;
            }
        };
        menu.addItem(std::move(item));
    };

    menu.addSectionHeader("Selected pattern");
    add(quantizeStarts, "Quantize note starts", true);
    add(quantizeEnds, "Quantize note ends", true);
    add(quantizeLengths, "Quantize note lengths", true);
    menu.addSeparator();
    add(snapToScale, "Snap notes to current scale", true);
    add(octaveUp, "Transpose up one octave", true);
    add(octaveDown, "Transpose down one octave", true);
    add(reverseTiming, "Reverse note timing", true);
    add(humanizeVelocities, "Humanize velocities", true);
    add(patternSettings, "Pattern settings...", true);
    // Enabled exactly when the Random Velocity button is.
    add(randomVelocity, "Random Velocity...", randomVelocityButton.isEnabled());
    // Needs editing to be allowed and a focused pattern that has notes.
    add(grooveTemplates, "Groove templates...",
        editingAllowed() && pattern != nullptr && !pattern->notes.empty());
    menu.addSeparator();
    add(PianoToolCode::chooseInstrument, "Choose instrument...", true);
    add(addInsertEffect, "Add insert effect...", true);
    add(editInsertEffect, "Edit insert effect...", true);
    return menu;
}

void Workspace::showPianoToolsMenu(juce::Component* opener)
{
    juce::PopupMenu menu = createPianoToolsMenu();
    if (headless && !showDialogsWhenHeadless)
        return;
    menu.setLookAndFeel(&theme);
    menu.showMenuAsync(popupAt(opener));
}

// Applies one tool to the focused pattern's notes and commits the result as a single edit through
// replacePatternNotes. Codes outside the editing range are ignored.
void Workspace::applyPianoTool(int code)
{
    const MidiPattern* pattern = pianoRoll->focusedPattern();
    if (pattern == nullptr || code < quantizeStarts || code > humanizeVelocities)
        return;
    if (code == snapToScale)
    {
        // Scale snapping has its own selection and staleness checks, so it returns here without
        // building a note list.
        snapSelectedNotesToScale();
        return;
    }
    std::vector<Note> notes(pattern->notes.begin(), pattern->notes.end());
    if (code <= quantizeLengths)
    {
        NoteQuantizeOptions options;
        options.grid = snapTicks;
        options.strength = 1.0;
        // Maps quantizeStarts, quantizeEnds and quantizeLengths to modes 0, 1 and 2. The grid is
        // the current snap size at full strength.
        options.mode = static_cast<NoteQuantizeMode>(code - quantizeStarts);
        notes = quantizeNotes(std::move(notes), pattern->length, options);
    }
    else
    {
        auto& random = juce::Random::getSystemRandom();
        for (Note& note : notes)
        {
            // Locked notes are left unchanged by the octave, reverse and humanize tools.
            if (note.locked)
                continue;
            switch (code)
            {
                case octaveUp:
                    // Clamped to the MIDI range. For example, pitch 120 moved up gives 132, which
                    // is stored as 127.
                    note.pitch = std::clamp(note.pitch + 12, 0, 127);
                    break;
                case octaveDown:
                    note.pitch = std::clamp(note.pitch - 12, 0, 127);
                    break;
                case reverseTiming:
                    // Mirrors each note within the pattern. In a pattern 3840 ticks long, a note
                    // at 0 lasting 960 moves to 2880, so it now ends where the pattern ends.
                    note.start = pattern->length - note.length - note.start;
                    break;
                default:
                    // nextInt(15) returns 0 to 14, so the change is −7 to +7. The result is
                    // clamped to 1–127, so velocity 3 with a −7 change becomes 1.
                    note.velocity = std::clamp(note.velocity + random.nextInt(15) - 7, 1, 127);
                    break;
            }
        }
    }
    replacePatternNotes(std::move(notes));
}

// The numbers are createMainMenu indices, the same ones the track menu (3) and the clip menu (4)
// use.
void Workspace::connectMenuButtons()
{
    layoutButton.onClick = [this] { showCommandMenu(2, &layoutButton); };
    panelsButton.onClick = [this] { showCommandMenu(2, &layoutButton); };
    exportButton.onClick = [this] { showCommandMenu(0, &exportButton); };
    fileMenuButton.onClick = [this] { showCommandMenu(0, &exportButton); };
    editMenuButton.onClick = [this] { showCommandMenu(1, &layoutButton); };
    trackMenuButton.onClick = [this] { showTrackMenu(); };
    clipMenuButton.onClick = [this] { showClipContextMenu(false); };
    pianoToolsButton.onClick = [this] { showPianoToolsMenu(&pianoToolsButton); };
}

} // namespace quillvane::desktop
