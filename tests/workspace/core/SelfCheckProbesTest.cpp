#include "workspace/core/SelfCheckProbes.h"

#include "document/model/Track.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class SelfCheckProbesTest : public ::testing::Test
{
protected:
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
    for (auto* child :
         std::initializer_list<juce::Component*> { &caption, &group, &list, &undo, &outerChooser })
        root.addAndMakeVisible(child);

    EXPECT_EQ(findFirstOfType<juce::ComboBox>(root), &innerChooser);
    EXPECT_EQ(findFirstOfType<juce::ListBox>(root), &list);
    EXPECT_EQ(findTextButton(root, "Undo"), &undo);
    EXPECT_EQ(findTextButton(root, "Redo"), &redo);
    EXPECT_EQ(findTextButton(root, "redo"), nullptr);
    EXPECT_EQ(findFirstOfType<juce::Slider>(root), nullptr);
}

TEST_F(SelfCheckProbesTest, ASyntheticMouseEventIsAOneClickPressOfTheMainMouseOnTheComponent)
{
    juce::Component target;
    const juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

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
    EXPECT_EQ(press.source.getIndex(), juce::Desktop::getInstance().getMainMouseSource().getIndex());

    const auto drag = makeSyntheticMouseEvent(target, { 40.0f, 7.0f }, held, juce::Point<float>(12.5f, 7.0f));
    EXPECT_EQ(drag.mouseDownPosition, juce::Point<float>(12.5f, 7.0f));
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
    EXPECT_FALSE(performanceHoldsNote(track, 72, 960));
    EXPECT_FALSE(performanceHoldsNote(track, 77));
}

TEST_F(SelfCheckProbesTest, NoDialogIsModalUntilOneEntersModalState)
{
    EXPECT_FALSE(isModalComponentOpen());
    juce::Component dialog;
    dialog.enterModalState(false);
    EXPECT_TRUE(isModalComponentOpen());
    closeModalDialog(&dialog, 2);
    EXPECT_FALSE(dialog.isCurrentlyModal());
    EXPECT_FALSE(isModalComponentOpen());
    closeModalDialog(nullptr, 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
