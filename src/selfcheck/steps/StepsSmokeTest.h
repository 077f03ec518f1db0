#pragma once

// What the Steps smoke checks share: the panel and Workspace they drive, the actions a user
// takes on the panel (presses, clicks, drags, keys), the waits, the fixture songs and the review
// images. Each section of checks runs in its own file, in the order runChannelRackSmokeTest
// calls them, on the state the previous section left.

#include "selfcheck/support/DocumentReads.h"
#include "workspace/core/Workspace.h"
#include "workspace/steps/ChannelRack.h"

#include "document/model/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quillvane::desktop::steps_check
{

using Rack = Workspace::ChannelRack;

// ---- Waits

// Lets deferred panel work finish: posts one marker and pumps the message loop in 10 ms slices
// until it ran; fails after 1,999 ms.
void waitForStepsCallbacks();
// How many 10 ms slices the waits pumped since the process started (for the budget report).
[[nodiscard]] std::size_t stepsWaitSlices();
// One 10 ms slice of the message loop, counted.
void pumpStepsSlice();

// ---- Pointer and keys

// Clicks a visible, enabled control of the panel at its centre, where the panel must find it on
// top; then waits for deferred work.
void pressStepsControl(Rack& rack, juce::Component& control);
// Scrolls the pitch's row and the column to the top left and returns the cell's centre.
[[nodiscard]] juce::Point<float> stepCellCentre(Rack& rack, int pitch, int column);
// The centre of a cell as the panel shows it now, without scrolling.
[[nodiscard]] juce::Point<float> visibleCellCentre(Rack& rack, int visibleRow, int column);
void clickStepCell(Rack& rack, int pitch, int column, juce::ModifierKeys modifiers = {});
void shiftClickStepCell(Rack& rack, int pitch, int column);
// Mouse-down (left button) and mouse-up at a point of the panel.
void clickAt(Rack& rack, juce::Point<float> point);
void mouseDownAt(Rack& rack, juce::Point<float> point);
// A drag or release of the press at `down`, to `point`.
void mouseDragTo(Rack& rack, juce::Point<float> down, juce::Point<float> point);
void mouseUpAt(Rack& rack, juce::Point<float> down, juce::Point<float> point);
[[nodiscard]] bool pressStepsKey(Rack& rack, int keyCode, juce::ModifierKeys modifiers = {},
                                 juce::juce_wchar character = 0);
// The row's text button with exactly `text`, or null.
[[nodiscard]] juce::Button* findStepsRowButton(Rack& rack, int pitch, const juce::String& text);
[[nodiscard]] Rack::RowControls* findRowControls(Rack& rack, int pitch);
// Sets a chooser's selection: 0 quiet, 1 sync, 2 async.
void chooseId(juce::ComboBox& chooser, int id, int notification);
// A toggle set without notification, then its click handler.
void setToggleByHand(juce::Button& toggle, bool on);

// ---- The document

[[nodiscard]] std::size_t redoCount(const Workspace& workspace);
// The toolbar's Undo and Redo, and the menu commands.
void toolbarUndo(Workspace& workspace);
void toolbarRedo(Workspace& workspace);
void menuUndo(Workspace& workspace);
void menuRedo(Workspace& workspace);
// A copy of the note of the Workspace's focused pattern with that id.
[[nodiscard]] Note findPatternNote(const Workspace& workspace, const std::string& noteId);
[[nodiscard]] const MidiPattern& focusedPattern(const Workspace& workspace);
// Whether the pattern the panel shows has a hit of `pitch` in the step at `tick`.
[[nodiscard]] bool hitAt(const Rack& rack, std::int64_t tick, int pitch = 36);
// Copies the song, lets `change` edit the copy and commits it outside the panel.
void externalCommit(Workspace& workspace, const std::function<void(Song&)>& change,
                    const std::string& label = {});
[[nodiscard]] std::string statusText(const Workspace& workspace);
[[nodiscard]] std::string feedbackText(const Rack& rack);
[[nodiscard]] bool containsText(const std::string& text, const std::string& part);

// ---- Fixtures

[[nodiscard]] Note fixtureNote(std::int64_t start, std::int64_t length, int pitch, int velocity);
// The swung note of the desktop fixture.
[[nodiscard]] Note swungFixtureNote();
[[nodiscard]] Song desktopFixture();
[[nodiscard]] Song eightBarFixture();
[[nodiscard]] Song unlockedFixture();
// Placements expanded and serialisation validated.
void finishFixture(Song& song);
// Sets every track's first MIDI clip to `length`.
void setFirstClipLengths(Song& song, std::int64_t length);
// Opens the song as a new document and shows it in Steps at 600 x 350, View 1 bar.
void openStepsFixture(Workspace& workspace, const Song& song);
// finishFixture, then openStepsFixture.
void openExpanded(Workspace& workspace, Song song);
// Opens the song directly (no Steps preparation) and refreshes.
void openDirectly(Workspace& workspace, Song song);
void selectClip(Workspace& workspace, int trackIndex);

// ---- Review images

void writeStepsReviewImage(Rack& rack, const std::string& fileName);

// ---- Bar commands

void checkStepsBarCommand(Rack& rack, juce::Button& control, const std::string& message);
void checkEmptyStepsBarCommand(Rack& rack, juce::Button& control);

// ---- The sections, in their order

void runStepsNavigationChecks(Rack& rack);
void runStepsEditChecks(Rack& rack);
void runStepsBarCommandChecks(Rack& rack);
void runStepsLengthLockChecks(Rack& rack);

} // namespace quillvane::desktop::steps_check
