#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::desktop
{

// Everything the main menus depend on, read from the Workspace once per menu build so that one
// menu shows one consistent state. The builder below reads nothing else, which also lets a test
// state conditions (a plug-in scan, a MIDI take) that are slow to bring about for real.
struct MainMenuState
{
    bool editing = false; // the Workspace's command gate is open
    bool trackSelected = false;
    bool midiTrack = false;  // the selected track is a MIDI track
    bool audioTrack = false; // ... an audio track
    bool trackLocked = false;
    bool trackFrozen = false; // the selected track is either side of a frozen-track link
    bool trackHasEffects = false;
    bool trackDuplicable = false;   // the Workspace would duplicate the selected track now
    bool textEditorFocused = false; // the keyboard focus is on a text editor
    bool writableTextEditor = false;
    bool patternFocused = false; // the editors have a pattern, and editing is allowed
    bool clipsSelected = false;  // a primary clip on the selected track, all on one track
    int selectedTrackClipCount = 0;
    bool bounceSelection = false; // clips or notes to bounce, and editing is allowed
    bool clipboardHasClips = false;
    bool trackHeaderFocused = false;
    bool clipEditFocus = true; // Cut, Copy, ... act on timeline clips rather than notes
    bool undoAvailable = false;
    bool redoAvailable = false;
    bool customLoopRange = false;
    bool playing = false;
    bool midiTakeActive = false;
    bool trackRecording = false; // a track recording exists
    bool jobRunning = false;
    bool quickTakeRecording = false;
    bool scanning = false; // a plug-in scan runs
    bool muted = false;    // the Workspace's Mute, Solo and Metronome toggles
    bool soloed = false;
    bool metronome = false;
    bool loopOn = false;
    bool patternPlayback = false;
    bool keyboardVisible = false;
    int countInId = 0; // the selectors' selected ids (0: none)
    int positionDisplayId = 0;
    int gridId = 0;
    int timelineTool = 1; // the Workspace's tool number, 1-10
    int pianoTool = 1;    // 1-6
};

// The main menu `index` (0 File, 1 Edit, 3 Track, 4 Clip, 5 Transport, 6 Tools, 7 Help) for the
// state; the View menu (2) is the Workspace's own and any other index gives an empty menu.
[[nodiscard]] juce::PopupMenu buildMainMenu(int index, const MainMenuState& state);

// Adds one item. The shortcut text is only shown beside the item; menus install no key bindings.
void addMenuItem(juce::PopupMenu& menu, int id, const juce::String& text, bool enabled, bool ticked,
                 const juce::String& shortcut = {});

} // namespace quillvane::desktop
