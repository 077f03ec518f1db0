// The theme in real windows on a display (run under Xvfb by tests/support/run-with-display.sh):
// keyboard focus, synthesised mouse hover and press, and snapshots of the whole style gallery in
// each appearance, saved to build/ui-shots/ for people to look at.

#include "../ThemeTesting.h"
#include "ThemeGallery.h"
#include "shell/Appearance.h"
#include "shell/DesktopTheme.h"
#include "shell/Palette.h"
#include "shell/StudioLookAndFeel.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{
using tests::rgb;
using tests::ui::ShownWindow;
using tests::ui::snapshotOf;

juce::Colour role(int paletteRole)
{
    return rgb(paletteColour(paletteRole));
}

// A panel-coloured surface to put controls on.
class Surface : public juce::Component
{
public:
    Surface() { setSize(240, 140); }
    void paint(juce::Graphics& g) override { g.fillAll(role(palette::panel)); }
};

juce::MouseEvent mouseEventAt(juce::Component& component, bool buttonDown)
{
    const auto position = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             buttonDown ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             buttonDown ? 1 : 0,
             false };
}

class ThemeWindowTest : public tests::JuceComponentTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
};

// With keyboard focus a flat button shows only a focus outline over what lies behind it.
TEST_F(ThemeWindowTest, FocusedFlatButtonDrawsOnlyItsFocusOutline)
{
    tests::useAppearance(appearanceLight);
    desktop::DesktopTheme theme;
    Surface surface;
    juce::TextButton flat;
    flat.getProperties().set("quillvane.flat", true);
    flat.setBounds(20, 20, 80, 30);
    surface.addAndMakeVisible(flat);
    const ShownWindow window(surface, &theme);
    ASSERT_TRUE(window.isShowing());

    const juce::Image unfocused = snapshotOf(surface);
    EXPECT_EQ(tests::countPixels(unfocused, flat.getBounds(), role(1), 0), 80 * 30);

    flat.grabKeyboardFocus();
    ASSERT_TRUE(flat.hasKeyboardFocus(false));
    const juce::Image focused = snapshotOf(surface);
    EXPECT_GT(tests::strongestBlend(focused, flat.getBounds(), role(1), role(11)), 0.5f);
    EXPECT_EQ(tests::countPixels(focused, flat.getBounds().reduced(4), role(1), 0), 72 * 22);
}

// Focus outlines of combo boxes: role 11 and two pixels wide, whatever the contrast; without
// focus the subtle outline, or the strong one in increased contrast.
TEST_F(ThemeWindowTest, FocusedComboBoxesShowTheFocusOutline)
{
    tests::useAppearance(appearanceLight, true);
    StudioLookAndFeel studio;
    StudioLookAndFeel::applyPalette(studio);
    Surface surface;
    juce::ComboBox box;
    box.addItem("1/16 note", 1);
    box.setSelectedId(1, juce::dontSendNotification);
    box.setBounds(20, 20, 140, 28);
    juce::TextButton other("Other");
    other.setBounds(20, 80, 80, 28);
    surface.addAndMakeVisible(box);
    surface.addAndMakeVisible(other);
    const ShownWindow window(surface, &studio);
    ASSERT_TRUE(window.isShowing());

    other.grabKeyboardFocus();
    ASSERT_TRUE(other.hasKeyboardFocus(false));
    juce::Image image = snapshotOf(surface);
    // Unfocused: the strong outline one pixel wide along x = 20.5.
    EXPECT_EQ(image.getPixelAt(20, 34), role(4));
    EXPECT_EQ(image.getPixelAt(21, 34), role(3));

    box.grabKeyboardFocus();
    ASSERT_TRUE(box.hasKeyboardFocus(true));
    image = snapshotOf(surface);
    EXPECT_EQ(image.getPixelAt(20, 34), role(11));
    EXPECT_LE(tests::channelDistance(image.getPixelAt(21, 34), role(11).interpolatedWith(role(3), 0.5f)), 2);

    // The desktop's combo box: outline at x = 21.5, two pixels when focused.
    desktop::DesktopTheme theme;
    box.setLookAndFeel(&theme);
    image = snapshotOf(surface);
    EXPECT_EQ(image.getPixelAt(21, 34), role(11));
    box.setLookAndFeel(nullptr);
}

struct Shot
{
    const char* file;
    int mode;
    bool increasedContrast;
};

// The whole gallery in each appearance, with one button under the (synthesised) mouse and one
// pressed, and the keyboard focus in a text editor.
TEST_F(ThemeWindowTest, GalleryShowsEveryStyleInEachAppearance)
{
    const Shot shots[] = { { "theme-dark.png", appearanceDark, false },
                           { "theme-light.png", appearanceLight, false },
                           { "theme-light-contrast.png", appearanceLight, true } };
    for (const Shot& shot : shots)
    {
        SCOPED_TRACE(shot.file);
        tests::useAppearance(shot.mode, shot.increasedContrast);
        desktop::DesktopTheme theme;
        tests::ThemeGallery gallery(theme);
        {
            const ShownWindow window(gallery, &theme);
            ASSERT_TRUE(window.isShowing());

            juce::TextButton& hovered = gallery.hoveredButton();
            juce::TextButton& pressed = gallery.pressedButton();
            // Through the Component interface, where the mouse callbacks are public.
            juce::Component& hoveredComponent = hovered;
            juce::Component& pressedComponent = pressed;
            hoveredComponent.mouseEnter(mouseEventAt(hovered, false));
            pressedComponent.mouseEnter(mouseEventAt(pressed, false));
            pressedComponent.mouseDown(mouseEventAt(pressed, true));
            ASSERT_EQ(hovered.getState(), juce::Button::buttonOver);
            ASSERT_EQ(pressed.getState(), juce::Button::buttonDown);
            gallery.nameEditor().grabKeyboardFocus();

            const juce::Image image = snapshotOf(gallery);
            EXPECT_TRUE(tests::ui::saveShot(image, shot.file));

            EXPECT_EQ(image.getPixelAt(4, 4), role(0));
            const auto hoveredBounds = hovered.getBounds();
            EXPECT_EQ(image.getPixelAt(hoveredBounds.getX() + 4, hoveredBounds.getCentreY()), role(17));
            const auto pressedBounds = pressed.getBounds();
            EXPECT_EQ(image.getPixelAt(pressedBounds.getX() + 4, pressedBounds.getCentreY()), role(18));
            // The focused editor: its focus outline, and its text readable in the text colour.
            const auto editor = gallery.nameEditor().getBounds();
            EXPECT_TRUE(gallery.nameEditor().hasKeyboardFocus(true));
            EXPECT_EQ(image.getPixelAt(editor.getX(), editor.getCentreY()), role(11));
            EXPECT_GT(tests::countPixels(image, editor.reduced(4), role(5), 40), 20);
            pressedComponent.mouseUp(mouseEventAt(pressed, false));
        }
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
