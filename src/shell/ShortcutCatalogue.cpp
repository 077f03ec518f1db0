/*
 * Builds the shortcut reference as rows of section, keys and description. A fixed list covers
 * projects, editing, step rows, loop and timeline focus, and the workspace. Rows for timeline and
 * piano roll tools are then generated from the tool tables, so a tool added there appears here
 * without editing this list. Rows come out in the order they are pushed, with each section's rows
 * adjacent.
 */
#include "shell/ShortcutCatalogue.h"

#include "shell/ToolTables.h"

namespace quillvane
{

// Returns a fresh vector on each call. Each row takes section, key text and description, in that
// order.
std::vector<ShortcutRow> shortcutCatalogue()
{
    // clang-format off
    std::vector<ShortcutRow> rows {
        { "Projects and delivery", "Ctrl+N / Ctrl+O", "New project / Open project" },
        { "Projects and delivery", "Ctrl+S / Ctrl+Shift+S", "Save / Save As" },
        { "Projects and delivery", "Ctrl+I", "Import audio or MIDI" },
        { "Projects and delivery", "Ctrl+E / Ctrl+Shift+E", "Export song / Export stems" },
        { "Projects and delivery", "Ctrl+,", "Audio / MIDI settings" },
        { "Editing", "Ctrl+Z / Ctrl+Y", "Undo / Redo. Ctrl+Shift+Z also redoes." },
        { "Editing", "Ctrl+C / Ctrl+X / Ctrl+V", "Copy / Cut / Paste in the focused editor" },
        { "Editing", "Ctrl+A", "Select all notes in Piano, or all clips on the selected timeline track" },
        { "Editing", "Ctrl+D / Ctrl+B", "Duplicate selected Piano notes or timeline clips immediately after the selection" },
        { "Editing", "Ctrl+D in track header", "Duplicate the selected track, its clips and settings" },
        { "Editing", "Ctrl-drag", "Copy selected notes or a timeline clip while dragging" },
        { "Editing", "Delete / Backspace", "Delete selected notes or clips" },
        { "Editing", "Shift-click", "Add or remove a note / timeline clip from the selection" },
        { "Editing", "Up / Down", "Piano: transpose selected notes by a semitone; add Shift for an octave" },
        { "Editing", "Ctrl+J", "Timeline: join selected clips on one track" },
        { "Steps and drum rows", "Ctrl+C / Ctrl+V", "Copy / replace the selected source bar" },
        { "Steps and drum rows", "Ctrl+D / Ctrl+B", "Append a copy of the selected bar to the pattern" },
        { "Steps and drum rows", "Ctrl+P", "Open the same drum pattern in Piano roll at the selected pitch" },
        { "Steps and drum rows", "Arrow keys / Page Up / Page Down", "Select a step or sound / choose the previous or next source bar" },
        { "Steps and drum rows", "Enter / Delete", "Toggle / remove the selected step; Enter opens a bar from Overview" },
        { "Steps and drum rows", "F2 / Shift+wheel", "Rename the selected sound / scroll a wide editing range" },
        { "Steps and drum rows", "Right-click", "Hit velocity/chance and bar commands; right-click a sound for its row tools" },
        { "Loop and timeline focus", "Drag the loop ruler", "Create a snapped loop range; drag its edges to adjust the range" },
        { "Loop and timeline focus", "L", "Turn looping on or off with the timeline or a track header focused" },
        { "Loop and timeline focus", "Ctrl+L", "Set a loop around selected timeline clips" },
        { "Loop and timeline focus", "Ctrl+Shift+L", "Edit exact loop start and end in bars, beats and ticks" },
        { "Loop and timeline focus", "Home / End", "Go to the start / end of the arrangement" },
        { "Loop and timeline focus", "+ / -", "Zoom the timeline in / out. The = key and numeric keypad also work." },
        { "Loop and timeline focus", "Ctrl+0", "Fit the arrangement horizontally" },
        { "Loop and timeline focus", "F2", "Rename the selected track" },
        { "Workspace and transport", "Space", "Play / pause. With a take lane selected, Space previews that take." },
        { "Workspace and transport", "Escape", "Cancel the active operation or stop take preview; recording retains the captured take" },
        { "Workspace and transport", "F6 / F7 / F8", "Focus timeline / Show or hide editor / Show or hide browser" },
        { "Workspace and transport", "F1", "Open this shortcut reference" },
        { "Workspace and transport", "Alt / F10", "Access the native Windows menu bar" },
    };
    // clang-format on

    for (const auto& tool : timelineTools)
    {
        // The tool's name, with a note added for tools that only work on audio tracks.
        juce::String description(tool.name);
        if (tool.audioOnly)
            description << " (audio tracks)";
        // Key text comes from timelineToolKeyText, so the keys shown follow the tool table rather
        // than a copy kept here.
        rows.push_back({ "Timeline tools", juce::String(timelineToolKeyText(tool)), description });
    }
    // These hand-written rows follow the generated ones inside the same Timeline tools section,
    // listing keys and gestures alongside the tools.
    rows.push_back(
        { "Timeline tools", "P / A", "Toggle pattern painting / Show or hide the track automation lane" });
    rows.push_back({ "Timeline tools", "Alt-drag fade handle", "Adjust an audio fade with finer precision" });
    rows.push_back({ "Timeline tools", "Drag a track's lower edge",
                     "Resize all tracks; double-click the edge to reset" });

    // Piano tools get no audio-only note; each description is the tool name, a colon and the
    // tool's help text.
    for (const auto& tool : pianoTools)
        rows.push_back({ "Piano roll tools", juce::String(pianoToolKeyText(tool)),
                         juce::String(tool.name) + ": " + tool.help });
    // Piano roll tools are pushed last, so they end the list.
    return rows;
}

} // namespace quillvane
