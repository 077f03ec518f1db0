// Every kind's editor as a musician sees it, saved to build/ui-shots/studio-<kind>.png, plus the
// Drum Synth in the light appearance, a limiter with its linked input gain and a compressor
// reducing by 12 dB; and the colours the editor paints with as the appearance changes.

#include "StudioEditorUiTesting.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using ShotsUiTest = StudioEditorUiTest;

// The opaque palette colour is used so it can be compared directly with snapshot pixels.
juce::Colour role(PaletteRole paletteRole)
{
    return opaquePaletteColour(paletteRole);
}

// Five sample points are checked against palette roles; the last one is offset from the editor's
// height, so the check fits every kind's height.
void expectHeaderColours(const juce::Image& image, int height)
{
    EXPECT_EQ(image.getPixelAt(600, 8), role(palette::raisedSurface));
    EXPECT_EQ(image.getPixelAt(20, 40), role(palette::accent));
    EXPECT_EQ(image.getPixelAt(600, 120), role(palette::panel));
    EXPECT_EQ(image.getPixelAt(3, 200), role(palette::windowBackground));
    EXPECT_EQ(image.getPixelAt(700, height - 3), role(palette::panel));
}

TEST_F(ShotsUiTest, EveryKindInTheDarkAppearance)
{
    // Dark is set before any editor opens, and refreshAppearance applies it before the snapshot.
    setAppearanceMode(appearanceDark);
    for (const std::string_view kind : studioKinds)
    {
        SCOPED_TRACE(std::string(kind));
        OpenEditor opened(kind);
        opened.editor().refreshAppearance();
        const juce::Image image = ui::snapshotOf(opened.editor());
        EXPECT_TRUE(ui::saveShot(image, "studio-" + juce::String(std::string(kind)) + ".png"));
        expectHeaderColours(image, opened.editor().getHeight());
    }
}

// An editor leaves an appearance that is already set alone, and re-colours once per change.
TEST_F(ShotsUiTest, EditorsFollowTheAppearance)
{
    setAppearanceMode(appearanceLight);
    OpenEditor drums("drumsynth");
    StudioEditor& editor = drums.editor();
    // Opening the editor must not change an appearance mode that is already set.
    EXPECT_EQ(appearanceMode(), appearanceLight);
    editor.refreshAppearance();
    // The revision property records the appearance generation the editor last coloured for; it
    // must equal the current one after a refresh.
    EXPECT_EQ(static_cast<juce::int64>(editor.getProperties()["quillvane.appearanceRevision"]),
              static_cast<juce::int64>(appearanceGeneration()));
    EXPECT_EQ(drums.widget<juce::Label>("title").findColour(juce::Label::textColourId), role(palette::text));
    EXPECT_EQ(drums.widget<juce::TextButton>("pad.0").findColour(juce::TextButton::buttonColourId),
              role(palette::accent));
    const juce::Image light = ui::snapshotOf(editor);
    EXPECT_TRUE(ui::saveShot(light, "studio-drumsynth-light.png"));
    expectHeaderColours(light, editor.getHeight());

    // Switching to dark advances the generation, and the refresh must record the new value.
    setAppearanceMode(appearanceDark);
    const juce::int64 dark = static_cast<juce::int64>(appearanceGeneration());
    editor.refreshAppearance();
    EXPECT_EQ(static_cast<juce::int64>(editor.getProperties()["quillvane.appearanceRevision"]), dark);
    EXPECT_EQ(drums.widget<juce::Label>("title").findColour(juce::Label::textColourId), role(palette::text));
    // A control inside the grid is checked as well, so the recolouring reaches widgets below the
    // header.
    EXPECT_EQ(drums.control("pad0.tune").getNameLabel().findColour(juce::Label::textColourId),
              role(palette::text));
    expectHeaderColours(ui::snapshotOf(editor), editor.getHeight());
}

// Without the desktop an editor follows the system's dark mode on its own timer (the virtual
// display is never dark).
TEST_F(ShotsUiTest, WithoutTheDesktopEditorsFollowTheSystem)
{
    // Precondition: if the desktop owned the appearance, the editor would not follow the system on
    // its own.
    ASSERT_FALSE(desktopOwnsAppearance());
    setAppearanceMode(appearanceSystem);
    setSystemAppearance(true, false);
    OpenEditor reverb("reverb");
    setSystemAppearance(true, false);
    // The system counts as light when the system-dark bit of the process appearance word is clear.
    const auto systemLight = []
    { return (processAppearance().word() & AppearanceState::systemDarkBit) == 0; };
    ASSERT_TRUE(ui::dispatchUntil(systemLight));
    StudioEditor& editor = reverb.editor();
    // The editor's own timer must catch up to the current generation; nothing here calls
    // refreshAppearance.
    ASSERT_TRUE(ui::dispatchUntil(
        [&editor]
        {
            return static_cast<juce::int64>(editor.getProperties()["quillvane.appearanceRevision"]) ==
                   static_cast<juce::int64>(appearanceGeneration());
        }));
    EXPECT_EQ(reverb.widget<juce::Label>("title").findColour(juce::Label::textColourId), role(palette::text));
    EXPECT_EQ(ui::snapshotOf(editor).getPixelAt(3, 200), role(palette::windowBackground));
    // Dark is restored so later tests start from the dark appearance.
    setAppearanceMode(appearanceDark);
}

TEST_F(ShotsUiTest, LinkedLimiterAndReducingCompressor)
{
    setAppearanceMode(appearanceDark);
    {
        // The insert is scoped inside this block, and the link is cleared before the block ends,
        // so the editor never refers to a destroyed processor.
        StockProcessor insert("compressor");
        setPlainValue(insert, "ratio", 1.0f);
        setPlainValue(insert, "makeup", 4.5f);
        OpenEditor limiter("limiter");
        limiter.editor().setLinkedInputGain(&insert, {});
        EXPECT_TRUE(ui::saveShot(ui::snapshotOf(limiter.editor()), "studio-limiter-linked.png"));
        limiter.editor().setLinkedInputGain(nullptr, {});
    }
    StockProcessor processor("compressor");
    float reading = 12.0f;
    // std::exchange returns the stored reading and puts 12 back, so every status pass reads 12 dB.
    StudioEditor editor(processor, "compressor", {}, [&reading] { return std::exchange(reading, 12.0f); });
    // The editor is shown in a window before the status pass, so the snapshot includes the meter
    // as it is painted on screen.
    const ui::ShownWindow window(editor);
    editor.refreshStatus();
    EXPECT_TRUE(ui::saveShot(ui::snapshotOf(editor), "studio-compressor-12db.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
