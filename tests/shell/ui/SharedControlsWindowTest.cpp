// The shared panel controls in real windows: what assistive technology reads and does through the
// state buttons (JUCE answers accessibility only for components on the desktop), and snapshots of
// the buttons and a placeholder in each appearance, saved to build/ui-shots/.

#include "../ThemeTesting.h"
#include "shell/Appearance.h"
#include "shell/DesktopTheme.h"
#include "shell/Palette.h"
#include "shell/ThemeColours.h"
#include "shell/controls/StateButtons.h"
#include "shell/controls/ThemedControls.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{
using tests::ui::ShownWindow;

class Surface : public juce::Component
{
public:
    Surface(int width, int height) { setSize(width, height); }
    void paint(juce::Graphics& g) override { g.fillAll(opaquePaletteColour(palette::panel)); }
};

class SharedControlsWindowTest : public tests::JuceComponentTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        tests::useAppearance(appearanceDark);
    }
};

struct Heard
{
    juce::AccessibilityRole role;
    juce::String value;
    bool checkable;
    bool checked;
};

Heard hear(juce::AccessibilityHandler& handler)
{
    const juce::AccessibleState state = handler.getCurrentState();
    return { handler.getRole(), handler.getValueInterface()->getCurrentValueAsString(), state.isCheckable(),
             state.isChecked() };
}

// The model is the owner's flag; a click (or an accessibility action) only asks the owner, and the
// owner shows the model on the button.
struct Owner
{
    int clicks = 0;
};

// For both buttons: press and toggle run the click handler once each and leave the state to the
// owner; the words follow the state the owner sets; a disabled or hidden button, or one without
// a handler, runs nothing.
TEST_F(SharedControlsWindowTest, AccessibilityDoesWhatAClickDoesAndReadsTheModelState)
{
    struct Case
    {
        const char* name;
        juce::Button* button;
        juce::AccessibilityRole role;
        juce::String off;
        juce::String on;
    };
    ModelStateButton favourite("", "Saved", "Not saved");
    RecordArmButton arm;
    const Case cases[] = {
        { "state button", &favourite, juce::AccessibilityRole::toggleButton, "Not saved", "Saved" },
        { "record-arm button", &arm, juce::AccessibilityRole::button, "Not armed", "Armed" },
    };
    Surface surface(240, 80);
    favourite.setBounds(10, 10, 60, 28);
    arm.setBounds(80, 10, 28, 28);
    surface.addAndMakeVisible(favourite);
    surface.addAndMakeVisible(arm);
    const ShownWindow window(surface);
    ASSERT_TRUE(window.isShowing());

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Button& button = *c.button;
        Owner owner;
        button.onClick = [&owner] { ++owner.clicks; };
        button.setTooltip("Keep this sound");
        juce::AccessibilityHandler* handler = button.getAccessibilityHandler();
        ASSERT_NE(handler, nullptr);
        ASSERT_NE(handler->getValueInterface(), nullptr);
        EXPECT_TRUE(handler->getValueInterface()->isReadOnly());
        EXPECT_EQ(handler->getHelp(), "Keep this sound");

        Heard heard = hear(*handler);
        EXPECT_EQ(heard.role, c.role);
        EXPECT_EQ(heard.value, c.off);
        EXPECT_TRUE(heard.checkable);
        EXPECT_FALSE(heard.checked);

        EXPECT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::toggle));
        EXPECT_EQ(owner.clicks, 1);
        EXPECT_FALSE(button.getToggleState());
        EXPECT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::press));
        EXPECT_EQ(owner.clicks, 2);
        EXPECT_FALSE(button.getToggleState());
        // A real click does no more.
        tests::ui::SyntheticMouse().click(button);
        EXPECT_EQ(owner.clicks, 3);
        EXPECT_FALSE(button.getToggleState());

        button.setToggleState(true, juce::dontSendNotification);
        heard = hear(*handler);
        EXPECT_EQ(heard.value, c.on);
        EXPECT_TRUE(heard.checkable);
        EXPECT_TRUE(heard.checked);

        button.setEnabled(false);
        handler->getActions().invoke(juce::AccessibilityActionType::toggle);
        handler->getActions().invoke(juce::AccessibilityActionType::press);
        button.setEnabled(true);
        button.setVisible(false);
        handler->getActions().invoke(juce::AccessibilityActionType::toggle);
        button.setVisible(true);
        EXPECT_EQ(owner.clicks, 3);
        button.onClick = nullptr;
        handler->getActions().invoke(juce::AccessibilityActionType::press);
        EXPECT_TRUE(button.getToggleState());
    }
    EXPECT_TRUE(static_cast<bool>(arm.getProperties()["quillvane.recordArmIndicator"]));
    EXPECT_EQ(arm.getButtonText(), "R");
}

// The snapshots' row: each button on and off, an armed button that cannot change now, and an
// empty search box with its placeholder.
class ControlsRow : public Surface
{
public:
    ControlsRow()
        : Surface(420, 96)
    {
        favouriteOn.setToggleState(true, juce::dontSendNotification);
        armOn.setToggleState(true, juce::dontSendNotification);
        armDisabled.setToggleState(true, juce::dontSendNotification);
        armDisabled.setEnabled(false);
        setPlaceholderText(search, "Search sounds");
        setThemedColour(caption, juce::Label::textColourId, palette::secondaryText);
        caption.setText("Takes", juce::dontSendNotification);
        int x = 12;
        for (juce::Component* button :
             { static_cast<juce::Component*>(&favouriteOn), static_cast<juce::Component*>(&favouriteOff) })
        {
            button->setBounds(x, 12, 86, 28);
            x += 94;
        }
        for (juce::Component* button :
             { static_cast<juce::Component*>(&armOn), static_cast<juce::Component*>(&armOff),
               static_cast<juce::Component*>(&armDisabled) })
        {
            button->setBounds(x, 12, 28, 28);
            x += 36;
        }
        caption.setBounds(x, 12, 60, 28);
        search.setBounds(12, 54, 220, 28);
        for (juce::Component* child : getChildrenToAdd())
            addAndMakeVisible(child);
    }

    void paint(juce::Graphics& g) override
    {
        Surface::paint(g);
        drawPanelText(g, "Kick drum, tight and very long name", { 244, 54, 160, 28 }, 14.0f);
    }

    ModelStateButton favouriteOn { "On", "Enabled", "Bypassed" };
    ModelStateButton favouriteOff { "On", "Enabled", "Bypassed" };
    RecordArmButton armOn;
    RecordArmButton armOff;
    RecordArmButton armDisabled;
    juce::Label caption;
    juce::TextEditor search;

private:
    juce::Array<juce::Component*> getChildrenToAdd()
    {
        return { &favouriteOn, &favouriteOff, &armOn, &armOff, &armDisabled, &caption, &search };
    }
};

TEST_F(SharedControlsWindowTest, ControlsInEachAppearance)
{
    struct Shot
    {
        const char* file;
        int mode;
    };
    ControlsRow row;
    for (const Shot shot : { Shot { "shared-controls-dark.png", appearanceDark },
                             Shot { "shared-controls-light.png", appearanceLight } })
    {
        SCOPED_TRACE(shot.file);
        tests::useAppearance(shot.mode);
        desktop::DesktopTheme theme;
        // The row was built once; the appearance walk gives it the new palette.
        applyThemeProperties(row);
        const ShownWindow window(row, &theme);
        ASSERT_TRUE(window.isShowing());
        const juce::Image image = tests::ui::snapshotOf(row);
        EXPECT_TRUE(tests::ui::saveShot(image, shot.file));
        EXPECT_EQ(row.caption.findColour(juce::Label::textColourId),
                  opaquePaletteColour(palette::secondaryText));
        EXPECT_EQ(image.getPixelAt(2, 2), opaquePaletteColour(palette::panel));
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
