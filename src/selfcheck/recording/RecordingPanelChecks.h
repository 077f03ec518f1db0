#pragma once

#include "document/recordings/RecordingState.h"

#include <string>

namespace juce
{
class Button;
class ComboBox;
class Component;
class Label;
class String;
class TextEditor;
} // namespace juce

// What the recording panel checks share between their files (RecordingPanelChecks.cpp: the
// driver, the linked-take fixture, the control finders and the gestures; TakePanelChecks.cpp,
// GroupSelectionChecks.cpp, SetupPanelChecks.cpp: the five checks). Each check builds a panel
// directly on the message thread, presses its controls by their accessible names exactly as the
// panel's own handlers receive them, and compares what its callbacks recorded. Nothing here opens
// a window, a device or a file.
namespace quillvane::desktop::recordingpanels
{

// "30000000-0000-4000-8000-" and `n` in twelve lower-case hexadecimal digits.
[[nodiscard]] std::string fixtureUuid(int n);
// One take group recorded on two linked destinations ("left-input", "right-input") in four
// passes: "Take 1", "Take 2", "Partial linked take" (the right input covers only the first half)
// and "Missing linked input" (no take at all); one active comp playing "Take 1" throughout. Audio
// groups are 48,000 frames at 48 kHz, MIDI groups one 4/4 bar of 3,840 ticks. Validated.
[[nodiscard]] RecordingState linkedTakeState(bool midi);
// A copy of `state` whose first comp is `comp`, validated (RecordingStateError passes through).
[[nodiscard]] RecordingState stateWithComp(const RecordingState& state, const RecordingComp& comp);

// Nothing when `condition` holds, else std::runtime_error "Recording panel check: " + text.
void expectPanelCheck(bool condition, const std::string& text);

// The first component named `name` (findNamedComponent), which must be of the asked kind: a first
// match of another kind fails with "missing accessible control: <name>" and the search does not
// look further.
[[nodiscard]] juce::Button& findPanelButton(juce::Component& panel, const juce::String& name);
[[nodiscard]] juce::ComboBox& findPanelComboBox(juce::Component& panel, const juce::String& name);
[[nodiscard]] juce::TextEditor& findPanelTextEditor(juce::Component& panel, const juce::String& name);
[[nodiscard]] juce::Label& findPanelLabel(juce::Component& panel, const juce::String& name);

// Gestures, each refusing a disabled control (parents included) with its own text. A click calls
// onClick directly; a choice selects with a synchronous change notification; typing replaces the
// text without notification and then calls onTextChange; a toggle is set without notification
// and then its onClick runs.
void clickPanelButton(juce::Component& panel, const juce::String& name);
void choosePanelItem(juce::Component& panel, const juce::String& name, int itemId);
void typePanelText(juce::Component& panel, const juce::String& name, const juce::String& text);
void setPanelToggle(juce::Component& panel, const juce::String& name, bool on);

// The five checks, in the driver's order.
void takePanelChecks();
void groupSelectionChecks();
void midiPanelChecks();
void staleDraftChecks();
void setupPanelChecks();

} // namespace quillvane::desktop::recordingpanels
