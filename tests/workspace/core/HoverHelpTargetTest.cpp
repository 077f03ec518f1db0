// Which control the hover help explains, and what it shows for it.

#include "workspace/core/HoverHelpTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class Tipped : public juce::Component, public juce::SettableTooltipClient
{
public:
    Tipped(const juce::String& name, const juce::String& tip)
    {
        setName(name);
        setTooltip(tip);
    }
};

// hoverHelpCandidate shares lastFocus, lastMouse and followsFocus across every tick, so each
// expected answer depends on the ticks before it and the order of the table matters.
TEST(HoverHelpTarget, FocusMovedWithoutTheMouseIsExplainedUntilTheMouseMoves)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component focusedA, focusedB, underMouse;
    // These start empty, at the origin and false; the first tick therefore sees both a focus
    // change and a mouse move.
    juce::WeakReference<juce::Component> lastFocus;
    juce::Point<float> lastMouse;
    bool followsFocus = false;

    struct Tick
    {
        juce::Component* focused;
        juce::Point<float> mouse;
        juce::Component* expected;
        const char* what;
    };
    // Tick by tick: focus goes from none to A while the mouse goes from the origin to (10, 10),
    // and the mouse wins; with nothing changed the answer stays the same; focus moving to B with
    // the mouse still switches to B; a half-pixel mouse move switches back; focus then dropping to
    // null with the mouse still gives null, not the control under the mouse.
    const std::vector<Tick> ticks {
        { &focusedA, { 10.0f, 10.0f }, &underMouse, "focus and mouse both moved: the mouse wins" },
        { &focusedA, { 10.0f, 10.0f }, &underMouse, "nothing moved" },
        { &focusedB, { 10.0f, 10.0f }, &focusedB, "Tab moved the focus" },
        { &focusedB, { 10.0f, 10.0f }, &focusedB, "still the focused control" },
        { &focusedB, { 10.5f, 10.0f }, &underMouse, "the mouse moved" },
        { nullptr, { 10.5f, 10.0f }, nullptr, "focus left every control" },
    };
    for (const auto& tick : ticks)
        EXPECT_EQ(
            hoverHelpCandidate(tick.focused, &underMouse, tick.mouse, lastFocus, lastMouse, followsFocus),
            tick.expected)
            << tick.what;
}

TEST(HoverHelpTarget, TheWalkFindsTheFirstTooltipInsideTheWorkspaceOrItsPanels)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // These four are separate roots: only the workspace, the panels in the list and the excluded
    // readout are passed to hoverHelpFor.
    juce::Component workspace, readout, outside, floatingPanel;
    Tipped named("Play", "Starts the song.");
    Tipped nameless("", "Turns the metronome on.");
    Tipped group("Transport", "The transport controls.");
    juce::Component plain;
    Tipped inReadout("User guide", "Opens the user guide.");
    Tipped elsewhere("Elsewhere", "Not ours.");
    Tipped inPanel("Search", "Finds sounds.");
    juce::Component untipped;
    // addChildComponent leaves every child hidden, so all the expected results here come from
    // controls that are not visible.
    workspace.addChildComponent(named);
    workspace.addChildComponent(nameless);
    workspace.addChildComponent(group);
    group.addChildComponent(plain);
    workspace.addChildComponent(readout);
    readout.addChildComponent(inReadout);
    workspace.addChildComponent(untipped);
    outside.addChildComponent(elsewhere);
    floatingPanel.addChildComponent(inPanel); // a floating panel lives outside the Workspace
    // The null entry is a second panel slot that the cases expect to be tolerated without effect.
    const std::array<const juce::Component*, 2> panels { &floatingPanel, nullptr };

    struct Case
    {
        juce::Component* candidate;
        std::optional<HoverHelp> expected;
        const char* what;
    };
    // The expected titles show the fallbacks: a nameless control is titled "Control help", and a
    // control without a tooltip takes the name and tooltip of its nearest tipped ancestor;
    // anything in or equal to the readout, outside the roots, or with no tipped ancestor gives no
    // help.
    const std::vector<Case> cases {
        { &named, HoverHelp { "Play", "Starts the song." }, "a named control" },
        { &nameless, HoverHelp { "Control help", "Turns the metronome on." }, "a nameless control" },
        { &plain, HoverHelp { "Transport", "The transport controls." },
          "the nearest ancestor with a tooltip" },
        { &inReadout, std::nullopt, "inside the readout" },
        { &readout, std::nullopt, "the readout itself" },
        { &elsewhere, std::nullopt, "outside the Workspace and its panels" },
        { &inPanel, HoverHelp { "Search", "Finds sounds." }, "inside a floating dock panel" },
        { &untipped, std::nullopt, "no tooltip up to the Workspace" },
        { nullptr, std::nullopt, "nothing under the mouse" },
    };
    // The readout is passed as the subtree to exclude, which is why both it and its tipped child
    // give nullopt.
    for (const auto& entry : cases)
        EXPECT_EQ(hoverHelpFor(entry.candidate, workspace, panels, &readout), entry.expected) << entry.what;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
