/*
 * Checks the helpers that self-check steps use to probe the user interface and the engine. Small
 * juce component trees show how the finders walk children, how a synthetic mouse event is built,
 * and how a slider's text box is looked up. Table-driven cases feed before/after device settings
 * and songs to the factory-preview isolation check. A Workspace is driven block by block to show
 * the mix render, and plain tracks and components cover the note lookup and the modal helpers.
 */
#include "workspace/core/SelfCheckProbes.h"

#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "engine/device/AudioDeviceSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class SelfCheckProbesTest : public ::testing::Test
{
protected:
    // Held by the fixture so juce's GUI subsystem is set up before the test body makes any
    // component or asks the Desktop for its mouse source. It is torn down only after those locals
    // are destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
};

// root
// ├── caption (Label)
// ├── group
// │   ├── "Redo" (TextButton)
// │   └── innerChooser (ComboBox)
// ├── list (ListBox)
// ├── "Undo" (TextButton)
// └── outerChooser (ComboBox)
TEST_F(SelfCheckProbesTest, FindersSearchDepthFirstInChildOrder)
{
    juce::Component root;
    juce::Label caption;
    juce::Component group;
    juce::TextButton redo("Redo");
    juce::ComboBox innerChooser;
    juce::ListBox list;
    juce::TextButton undo("Undo");
    juce::ComboBox outerChooser;
    group.addAndMakeVisible(redo);
    group.addAndMakeVisible(innerChooser);
    // The order matters to the finders, which visit children in insertion order. group comes
    // before outerChooser here.
    for (auto* child :
         std::initializer_list<juce::Component*> { &caption, &group, &list, &undo, &outerChooser })
        root.addAndMakeVisible(child);

    // innerChooser sits inside group, the second child, while outerChooser is the fifth. Finding
    // innerChooser shows the search descends into a child before trying later siblings.
    EXPECT_EQ(findFirstOfType<juce::ComboBox>(root), &innerChooser);
    EXPECT_EQ(findComboBox(root), &innerChooser);
    // The component passed in is tested before its children, so a ComboBox root is its own match.
    EXPECT_EQ(findComboBox(outerChooser), &outerChooser) << "the root itself counts";
    EXPECT_EQ(findComboBox(caption), nullptr);
    EXPECT_EQ(findFirstOfType<juce::ListBox>(root), &list);
    EXPECT_EQ(findTextButton(root, "Undo"), &undo);
    EXPECT_EQ(findTextButton(root, "Redo"), &redo);
    // Button text is matched case-sensitively, so "redo" finds nothing.
    EXPECT_EQ(findTextButton(root, "redo"), nullptr);
    EXPECT_EQ(findFirstOfType<juce::Slider>(root), nullptr);
}

TEST_F(SelfCheckProbesTest, ASyntheticMouseEventIsAOneClickPressOfTheMainMouseOnTheComponent)
{
    juce::Component target;
    // Left button plus shift shows that the given modifiers are carried into the event as they
    // are.
    const juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

    // With no mouse-down position given, the mouse-down position equals the event position.
    const auto press = makeSyntheticMouseEvent(target, { 12.5f, 7.0f }, held);
    EXPECT_EQ(press.position, juce::Point<float>(12.5f, 7.0f));
    EXPECT_EQ(press.mouseDownPosition, juce::Point<float>(12.5f, 7.0f));
    EXPECT_EQ(press.mods, held);
    EXPECT_EQ(press.pressure, 1.0f);
    EXPECT_EQ(press.orientation, 0.0f);
    EXPECT_EQ(press.rotation, 0.0f);
    EXPECT_EQ(press.tiltX, 0.0f);
    EXPECT_EQ(press.tiltY, 0.0f);
    EXPECT_EQ(press.eventComponent, &target);
    EXPECT_EQ(press.originalComponent, &target);
    EXPECT_EQ(press.getNumberOfClicks(), 1);
    EXPECT_FALSE(press.mouseWasDraggedSinceMouseDown());
    // Compared by index: the event must come from the desktop's main mouse source.
    EXPECT_EQ(press.source.getIndex(), juce::Desktop::getInstance().getMainMouseSource().getIndex());

    // The fourth argument sets the mouse-down point separately, as for a drag from x 12.5 to x 40.
    const auto drag = makeSyntheticMouseEvent(target, { 40.0f, 7.0f }, held, juce::Point<float>(12.5f, 7.0f));
    EXPECT_EQ(drag.mouseDownPosition, juce::Point<float>(12.5f, 7.0f));

    const juce::Time at(2026, 3, 14, 9, 30, 0);
    // A time passed as the fifth argument becomes both the event time and the mouse-down time.
    const auto timed = makeSyntheticMouseEvent(target, { 1.0f, 2.0f }, {}, {}, at);
    EXPECT_EQ(timed.eventTime, at);
    EXPECT_EQ(timed.mouseDownTime, at);
}

TEST_F(SelfCheckProbesTest, ASliderValueLabelIsItsTextBox)
{
    juce::Slider withBox(juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    juce::Label* box = sliderValueLabel(withBox);
    ASSERT_NE(box, nullptr);
    withBox.setValue(0.5);
    // After setValue the label holds the slider's own text for 0.5, which shows it is the live
    // text box and not some other label.
    EXPECT_EQ(box->getText(), withBox.getTextFromValue(0.5));
    juce::Slider without(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // A slider built with NoTextBox has no value label, so the probe returns null.
    EXPECT_EQ(sliderValueLabel(without), nullptr);
}

TEST(SelfCheckStepsTest, FactoryPreviewIsolationNamesWhatThePreviewTouched)
{
    AudioDeviceSettings arrangement;
    arrangement.outputDeviceName = "Speakers";
    arrangement.sampleRate = 48'000.0;
    arrangement.bufferSize = 256;
    arrangement.inputDeviceName = "Microphone";
    arrangement.inputEndpointId = "hw:1";
    arrangement.inputChannels = { 0 };
    Song song;
    song.title = "Night drive";
    AudioDeviceSettings preview;
    preview.outputDeviceName = "Speakers";
    // Only two outcomes are possible when something is wrong. Any change to the arrangement or its
    // song is reported as changed, and any arrangement input showing up in the preview is reported
    // as inherited.
    const std::string changed =
        "Factory preview changed the arrangement's input device, channels, output configuration or music.";
    const std::string inherited = "Factory preview inherited an arrangement microphone/input configuration.";

    struct Case
    {
        const char* what;
        AudioDeviceSettings after;
        Song songAfter;
        AudioDeviceSettings preview;
        std::string expected;
    };
    std::vector<Case> cases;
    // Nothing differs, so no exception is expected, and an empty expected string stands for that.
    cases.push_back({ "untouched", arrangement, song, preview, "" });
    // One case per device field, each changing only that field. All six must be caught as a
    // change.
    for (int field = 0; field < 6; ++field)
    {
        AudioDeviceSettings after = arrangement;
        if (field == 0)
            after.outputDeviceName = "Headphones";
        if (field == 1)
            after.sampleRate = 44'100.0;
        if (field == 2)
            after.bufferSize = 512;
        if (field == 3)
            after.inputDeviceName.clear();
        if (field == 4)
            after.inputEndpointId = "hw:2";
        if (field == 5)
            after.inputChannels = { 0, 1 };
        cases.push_back({ "a device field", after, song, preview, changed });
    }
    Song retitled = song;
    retitled.title = "Day drive";
    // The device settings stay as they were and only the song title differs, which must still
    // count as a change.
    cases.push_back({ "the song", arrangement, retitled, preview, changed });
    // The preview takes just one of the arrangement's three input fields per case. Any one of them
    // alone must be reported as inherited.
    for (int field = 0; field < 3; ++field)
    {
        AudioDeviceSettings withInput = preview;
        if (field == 0)
            withInput.inputDeviceName = "Microphone";
        if (field == 1)
            withInput.inputEndpointId = "hw:1";
        if (field == 2)
            withInput.inputChannels = { 0 };
        cases.push_back({ "a preview input", arrangement, song, withInput, inherited });
    }
    for (const Case& c : cases)
    {
        std::string thrown;
        try
        {
            // A runtime_error's message is captured, so a thrown text can be compared with the
            // expected one. An empty `thrown` means the check passed.
            checkFactoryPreviewIsolation(arrangement, song, c.after, c.songAfter, c.preview);
        }
        catch (const std::runtime_error& error)
        {
            thrown = error.what();
        }
        // `what` names the case in a failure. The six device cases and the three preview cases
        // share labels.
        EXPECT_EQ(thrown, c.expected) << c.what;
    }
}

using SelfCheckRenderTest = tests::WorkspaceTest;

TEST_F(SelfCheckRenderTest, TheMixRenderFillsOneBlockOf512FramesOfTheLoadedSong)
{
    Workspace workspace(true);
    workspace.ensureAudioOutput();
    // The metronome ensures that later blocks can carry sound even if the song itself is silent.
    workspace.engine.setMetronomeEnabled(true); // heard on every beat, whatever the song holds
    workspace.engine.play();
    // Sentinel: any sample still holding it afterwards was never written by the render.
    constexpr float untouched = 12345.0f;
    // 600 slots rather than 512 let the test see that nothing past one block is written.
    std::array<float, 600> left {};
    std::array<float, 600> right {};
    left.fill(untouched);
    right.fill(untouched);
    renderDeterministicMixBlock(workspace, left.data(), right.data());
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
        ASSERT_NE(left[i], untouched);
        ASSERT_NE(right[i], untouched);
    }
    // Slots 512 and 599 must keep the sentinel, which proves the render writes exactly 512 frames
    // per channel.
    EXPECT_EQ(left[512], untouched) << "exactly one block";
    EXPECT_EQ(right[599], untouched);

    // Block after block the engine's clock moves on and the playback is heard.
    double energy = 0.0;
    // Up to 400 further blocks (400 × 512 = 204,800 frames) are rendered, stopping at the first
    // block that holds any non-zero sample.
    for (int block = 0; block < 400 && energy == 0.0; ++block)
    {
        renderDeterministicMixBlock(workspace, left.data(), right.data());
        for (int i = 0; i < 512; ++i)
            energy += std::abs(left[i]) + std::abs(right[i]);
    }
    EXPECT_GT(energy, 0.0);
}

TEST_F(SelfCheckProbesTest, APerformanceHoldsANoteByPitchAndOptionallyLength)
{
    Track track;
    Note note;
    note.pitch = 72;
    note.length = 1'920;
    track.notes.push_back(note);

    EXPECT_TRUE(performanceHoldsNote(track, 72));
    EXPECT_TRUE(performanceHoldsNote(track, 72, 1'920));
    // When a length is given it must match too. 960 differs from the stored 1,920, so the note
    // does not count.
    EXPECT_FALSE(performanceHoldsNote(track, 72, 960));
    // No note on the track has pitch 77.
    EXPECT_FALSE(performanceHoldsNote(track, 77));
}

TEST_F(SelfCheckProbesTest, NoDialogIsModalUntilOneEntersModalState)
{
    EXPECT_FALSE(isModalComponentOpen());
    juce::Component dialog;
    // enterModalState(false) makes the component modal without having it take keyboard focus.
    dialog.enterModalState(false);
    EXPECT_TRUE(isModalComponentOpen());
    // Closing the dialog ends its modal state and leaves no modal component open.
    closeModalDialog(&dialog, 2);
    EXPECT_FALSE(dialog.isCurrentlyModal());
    EXPECT_FALSE(isModalComponentOpen());
    // A null dialog is passed only to show the call returns without failing when there is nothing
    // to close.
    closeModalDialog(nullptr, 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
