#pragma once

// What the Steps producer check's two halves share: the Steps editor, its Workspace and the
// window they are shown in, and the routines a producer's gestures go through (waits, focus,
// hit-tested clicks, bar selection, images). The first half (ProducerWorkflow.cpp) navigates a
// 64-bar pattern and programs an eight-bar beat; the second (ProducerEditing.cpp) goes on with
// the same beat.

#include "workspace/core/Workspace.h"
#include "workspace/steps/ChannelRack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>

namespace quillvane::desktop::producer_check
{

using Rack = Workspace::ChannelRack;

struct Producer
{
    Rack& rack;
    Workspace& workspace;
    juce::DocumentWindow& window;
};

// Posts a marker and pumps 5 ms slices until it ran and no job runs; fails after 10,000 ms.
void waitForStepsCallbackMarker(Workspace& workspace);
// Brings the window to the front and keeps asking `component` for the keyboard focus until it
// has it itself; fails after 2,000 ms with a text that says why.
void requireProducerFocus(Producer& producer, juce::Component& component, const std::string& label);
// Whether the component shows, is enabled and is the window's topmost component at `point`.
[[nodiscard]] bool isUncoveredTarget(Producer& producer, juce::Component& component,
                                     juce::Point<float> point);
// The whole-pixel centre of the shown cell of `pitch` at `tick`, checked to hit back to it.
[[nodiscard]] juce::Point<float> beatCellTarget(Producer& producer, int pitch, std::int64_t tick);
// A hit-tested left click (plus `modifiers`), then the marker wait.
void clickProducerTarget(Producer& producer, juce::Component& component, juce::Point<float> point,
                         juce::ModifierKeys modifiers = {});
void clickControlCentre(Producer& producer, juce::Component& component);
// Chooses bar n in the bar chooser, then clicks the numbered button reading n.
void selectSourceBarByButton(Producer& producer, int bar);
// Clicks the visible numbered bar button reading n.
void clickNumberedBarButton(Producer& producer, int bar);
// Opens a copy of the song as an unsaved document and shows its first placement in Steps, one
// bar per view, with every sound, Compact on and Follow off; fails unless it can be edited.
void openProducerDrumSource(Producer& producer, const Song& song);
// A review image of the component when QUILLVANE_REVIEW_OUTPUT names a folder.
void writeProducerImage(juce::Component& component, const std::string& fileName);
[[nodiscard]] const MidiPattern& shownPattern(const Rack& rack);

// The second half of the scenario, on the beat the first half programmed.
void runProducerEditing(Producer& producer);

} // namespace quillvane::desktop::producer_check
