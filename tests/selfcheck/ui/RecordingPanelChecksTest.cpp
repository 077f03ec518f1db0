// The recording panel checks in-process: the whole driver, its thread rule, the linked-take
// fixture, and the finder and gesture rules every step relies on.

#include "selfcheck/recording/RecordingPanelChecks.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/recording/NamedComponent.h"

#include "workspace/recording/RecordingTakeEditorPanel.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace recordingpanels;

// Any std::exception becomes its text. "no failure" comes back when nothing throws, so comparing
// against an expected text fails visibly.
std::string failureOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "no failure";
}

TEST(RecordingPanelChecks, PassOnTheMessageThreadWithoutTouchingFiles)
{
    tests::TemporaryDirectory scratch;
    // Pointing TMPDIR at an empty scratch folder makes any temporary file the checks leave behind
    // show up in the emptiness expectation below.
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();

    EXPECT_NO_THROW(runRecordingPanelChecks());

    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

TEST(RecordingPanelChecks, RefuseAnyOtherThread)
{
    std::string failure;
    // A std::thread is never the message thread. The exception is turned into text inside the
    // worker, because it cannot cross the join, and join finishes before failure is read.
    std::thread worker([&] { failure = failureOf(runRecordingPanelChecks); });
    worker.join();
    EXPECT_EQ(failure, "Recording panel check: Panel checks must run on the message thread.");
}

TEST(RecordingPanelChecks, FixtureIdentifiersAndLinkedTakes)
{
    // The number appears in hex in the last group: 10 is 0xa and 1000 is 0x3e8, padded to twelve
    // digits.
    for (const auto& [n, text] : { std::pair { 10, "30000000-0000-4000-8000-00000000000a" },
                                   std::pair { 255, "30000000-0000-4000-8000-0000000000ff" },
                                   std::pair { 1000, "30000000-0000-4000-8000-0000000003e8" } })
        EXPECT_EQ(fixtureUuid(n), text);

    const RecordingState audio = linkedTakeState(false);
    ASSERT_EQ(audio.audioSources.size(), 2u);
    // The first source's 584,000 bytes are 4 for each of its 146,000 frames; the second source
    // holds twice those bytes.
    EXPECT_EQ(audio.audioSources[0].frameCount, 146'000u);
    EXPECT_EQ(audio.audioSources[0].byteCount, 584'000u);
    EXPECT_EQ(audio.audioSources[1].byteCount, 1'168'000u);
    // The partial pass ends half-way on the right input; the missing pass has no take at all.
    ASSERT_EQ(audio.takes.size(), 6u);
    // The sixth take is the partial one: it starts at frame 97,000 of source 41 and runs 24,000
    // frames, ending at frame 121,000.
    const auto& partial = std::get<RecordingAudioTake>(audio.takes[5]);
    EXPECT_EQ(partial.audioSourceId, fixtureUuid(41));
    EXPECT_EQ(partial.sourceStartFrame, 97'000u);
    EXPECT_EQ(partial.frameCount, 24'000u);
    for (const RecordingLane& lane : audio.lanes)
        EXPECT_NE(lane.passId, fixtureUuid(23));

    const RecordingState midi = linkedTakeState(true);
    EXPECT_TRUE(midi.audioSources.empty());
    ASSERT_EQ(midi.midiSources.size(), 2u);
    EXPECT_EQ(midi.groups.front().length, 3'840u);
    // The sixth MIDI take runs 1,920 ticks, half of the first group's 3,840.
    EXPECT_EQ(std::get<RecordingMidiTake>(midi.takes[5]).lengthTick, 1'920u);
    EXPECT_EQ(std::get<RecordingMidiTake>(midi.takes[5]).sourceTrackId, "right-input");
}

// The first component of a name decides: a later one of the right kind is never taken instead,
// and a disabled control (or parent, or an item) refuses the gesture with its own text.
TEST(RecordingPanelChecks, FindersTakeTheFirstNameAndGesturesRefuseDisabledControls)
{
    // label sits one level down inside group, and button is a direct child added after group. The
    // finder still returns label, because the first component with the name in its walk decides,
    // whatever its kind.
    juce::Component panel;
    juce::Component group;
    juce::Label label;
    juce::TextButton button;
    juce::TextButton silent;
    juce::ComboBox box;
    juce::ToggleButton toggle;
    label.setName("Twice");
    button.setName("Twice");
    silent.setName("Silent");
    box.setName("Choice");
    toggle.setName("Switch");
    panel.addAndMakeVisible(group);
    group.addAndMakeVisible(label);
    for (juce::Component* child : std::initializer_list<juce::Component*> { &button, &silent, &box, &toggle })
        panel.addAndMakeVisible(child);
    box.addItem("On", 1);
    box.addItem("Off", 2);
    box.setItemEnabled(2, false);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    EXPECT_EQ(findNamedComponent(panel, "Twice"), &label);
    EXPECT_EQ(findNamedComponent(panel, "Nothing"), nullptr);

    const std::string prefix = "Recording panel check: ";
    struct Case
    {
        std::function<void()> action;
        std::string text;
    };
    // Twice fails as a button because the first "Twice" is a label, and Choice fails as a label
    // because it is a combo box. Silent is enabled but has no onClick handler, and it is still
    // refused with the disabled text. Item 2 is disabled and item 3 does not exist; both get the
    // same text.
    const Case cases[] = {
        { [&] { clickPanelButton(panel, "Twice"); }, "missing accessible control: Twice" },
        { [&] { (void)findPanelLabel(panel, "Choice"); }, "missing accessible control: Choice" },
        { [&] { clickPanelButton(panel, "Silent"); }, "An expected button action is disabled." },
        { [&] { choosePanelItem(panel, "Choice", 2); }, "An expected menu choice is disabled." },
        { [&] { choosePanelItem(panel, "Choice", 3); }, "An expected menu choice is disabled." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.action), prefix + c.text);

    choosePanelItem(panel, "Choice", 1);
    EXPECT_EQ(box.getSelectedId(), 1);
    // Disabling the parent refuses gestures on its enabled children too: a toggle, and an item
    // that was accepted just before.
    panel.setEnabled(false);
    EXPECT_EQ(failureOf([&] { setPanelToggle(panel, "Switch", true); }),
              prefix + "An expected toggle is disabled.");
    EXPECT_EQ(failureOf([&] { choosePanelItem(panel, "Choice", 1); }),
              prefix + "An expected menu choice is disabled.");
    // The "Twice" button was never clicked, because every lookup of that name stopped at the
    // label.
    EXPECT_EQ(clicks, 0);
}

TEST(RecordingPanelChecks, GesturesReachTheHandlersAtOnce)
{
    juce::Component panel;
    juce::TextEditor editor;
    juce::ToggleButton toggle;
    editor.setName("Field");
    toggle.setName("Switch");
    panel.addAndMakeVisible(editor);
    panel.addAndMakeVisible(toggle);
    juce::String seen;
    bool state = false;
    editor.onTextChange = [&] { seen = editor.getText(); };
    toggle.onClick = [&] { state = toggle.getToggleState(); };

    // No message loop runs between these gestures and the expectations, so both handlers must have
    // run during the calls themselves.
    typePanelText(panel, "Field", "0.125");
    setPanelToggle(panel, "Switch", true);
    EXPECT_EQ(seen, "0.125");
    EXPECT_TRUE(state);
    // A disabled text field refuses typing with its own text.
    editor.setEnabled(false);
    EXPECT_EQ(failureOf([&] { typePanelText(panel, "Field", "1"); }),
              "Recording panel check: An expected text field is disabled.");
}

// The take editor's processing flag, as the host and the checks read it; and how it looks at the
// check's size over the linked takes (one partial pass, one without input).
TEST(RecordingPanelChecks, TakeEditorReportsProcessing)
{
    const RecordingState fixture = linkedTakeState(false);
    RecordingTakeEditorPanel panel(fixture, {}, {}, {}, {}, {}, {});
    // This is the check's own size, so the snapshot below shows the layout the steps work against.
    panel.setSize(680, 500);
    EXPECT_FALSE(panel.isProcessing());
    panel.setProcessing(true, "Preparing");
    EXPECT_TRUE(panel.isProcessing());
    panel.setProcessing(false, {});
    EXPECT_FALSE(panel.isProcessing());
    panel.setProcessing(true, "Preparing");
    // Reloading the project choices clears a processing flag that was set, without a call to
    // setProcessing(false).
    panel.reloadProjectChoices(fixture, {});
    EXPECT_FALSE(panel.isProcessing());

    // Item 3 picks a pass for a phrase running from 0.25 to 0.5, with the end exclusive. After
    // choosing the pass, Apply must be enabled.
    choosePanelItem(panel, "Pass for selected phrase, or explicit silence", 3);
    typePanelText(panel, "Phrase start relative to recording", "0.25");
    typePanelText(panel, "Exclusive phrase end relative to recording", "0.5");
    clickPanelButton(panel, "Choose pass for phrase");
    EXPECT_TRUE(findPanelButton(panel, "Apply comp to project").isEnabled());
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(panel), "recording-panel-check-take-editor.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
