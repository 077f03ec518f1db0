// The gain-reduction meter and a limiter's linked input gain.

#include "../../shell/ThemeTesting.h"
#include "StudioEditorUiTesting.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <cmath>
#include <deque>
#include <limits>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using MeterLinkUiTest = StudioEditorUiTest;

// A compressor editor whose meter reads from a list instead of the audio thread.
class ScriptedMeter
{
public:
    ScriptedMeter()
        : editor(processor, "compressor", {}, [this] { return next(); })
    {
    }

    float next()
    {
        if (readings.empty())
            return 0.0f;
        const float reading = readings.front();
        readings.pop_front();
        return reading;
    }

    // One status pass with this reading; what the meter then shows.
    juce::String pass(float reading)
    {
        readings.push_back(reading);
        editor.refreshStatus();
        return editor.hoverHelpFor(meter()).valueText;
    }

    juce::Component& meter() { return *ui::findComponentWithId(editor, "gain-reduction-meter"); }

    StockProcessor processor { "compressor" };
    std::deque<float> readings;
    StudioEditor editor;
};

TEST_F(MeterLinkUiTest, MeterRisesAtOnceAndFallsOneAndAHalfDecibelsAPass)
{
    ScriptedMeter scripted;
    EXPECT_EQ(scripted.pass(std::numeric_limits<float>::quiet_NaN()), "0.0 dB");
    EXPECT_EQ(scripted.pass(12.0f), "12.0 dB");
    EXPECT_EQ(scripted.meter().getDescription(), "Gain reduction: 12.0 dB");
    EXPECT_EQ(scripted.pass(0.0f), "10.5 dB");
    EXPECT_EQ(scripted.pass(0.0f), "9.0 dB");
    EXPECT_EQ(scripted.pass(0.0f), "7.5 dB");
    EXPECT_EQ(scripted.pass(200.0f), "96.0 dB");
    EXPECT_EQ(scripted.pass(std::numeric_limits<float>::infinity()), "94.5 dB");
    EXPECT_EQ(scripted.pass(-5.0f), "93.0 dB");
}

// At 12 dB half the bar is lit: a pixel a third of the way along is filled, one at 320 is track.
TEST_F(MeterLinkUiTest, MeterBarIsFullAtTwentyFourDecibels)
{
    ScriptedMeter scripted;
    const ui::ShownWindow window(scripted.editor);
    scripted.pass(12.0f);
    juce::Component& meter = scripted.meter();
    ASSERT_EQ(meter.getBounds(), juce::Rectangle<int>(18, 126, 554, 30));
    const juce::Image image = ui::snapshotOf(meter);
    const juce::Colour fill = legibleTextColour(opaquePaletteColour(palette::focus),
                                                opaquePaletteColour(palette::displayBackground));
    EXPECT_EQ(image.getPixelAt(200, 15), fill);
    EXPECT_EQ(image.getPixelAt(320, 15), opaquePaletteColour(palette::displayOutline));
    EXPECT_EQ(image.getPixelAt(290, 15), fill);
    EXPECT_EQ(image.getPixelAt(300, 15), opaquePaletteColour(palette::displayOutline));
}

// The real source: the compressor's own reduction, taken once per pass.
TEST_F(MeterLinkUiTest, MeterReadsTheProcessorsReduction)
{
    OpenEditor compressor("compressor", false);
    juce::AudioPluginInstance& plugin = compressor.plugin();
    plugin.prepareToPlay(48'000.0, 512);
    setPlainValue(plugin, "threshold", -40.0f);
    setPlainValue(plugin, "ratio", 20.0f);
    juce::AudioBuffer<float> loud(2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                loud.setSample(channel, i, 0.9f * std::sin(0.05f * static_cast<float>(block * 512 + i)));
        plugin.processBlock(loud, midi);
    }
    compressor.editor().refreshStatus();
    const juce::String shown = compressor.editor()
                                   .hoverHelpFor(compressor.widget<juce::Component>("gain-reduction-meter"))
                                   .valueText;
    EXPECT_GT(shown.getFloatValue(), 10.0f) << shown;
    plugin.releaseResources();
}

// A limiter linked to a compressor at ratio 1 and mix 100 % edits that compressor's makeup as its
// input gain, shown first in the grid; at any other ratio the control says what to restore.
TEST_F(MeterLinkUiTest, LinkedInputGainEditsTheCompressorBeforeTheLimiter)
{
    StockProcessor insert("compressor");
    setPlainValue(insert, "ratio", 1.0f);
    setPlainValue(insert, "mix", 1.0f);
    setPlainValue(insert, "makeup", 0.0f);
    OpenEditor limiter("limiter");
    StudioEditor& editor = limiter.editor();
    editor.setLinkedInputGain(&insert, {});

    StudioParameterControl* gain = editor.getLinkedInputGainControl();
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->getComponentID(), "linked-limiter-input-gain");
    EXPECT_EQ(gain->getBounds(), juce::Rectangle<int>(1, 0, 264, 160));
    EXPECT_EQ(limiter.control("ceiling").getBounds().getX(), 265);
    EXPECT_EQ(gain->getNameLabel().getText(), "Input gain");
    EXPECT_EQ(gain->getGroupLabel().getText(), "LINKED INSERT");
    EXPECT_TRUE(gain->getSlider().isEnabled());
    juce::Label& status = limiter.widget<juce::Label>("preset-status");
    EXPECT_EQ(status.getText(),
              "Limiter preset: unchanged | Input gain: 0.0 dB\nInput gain is saved with the "
              "project; limiter presets affect the limiter only.");
    EXPECT_EQ(editor.hoverHelpFor(gain->getSlider()).title, "Input gain (dB)");

    HostRecorder host(insert);
    gain->setValueFromEditor(6.0f);
    EXPECT_EQ(host.trace(indexOf(insert, "makeup")), "BCE");
    EXPECT_TRUE(status.getText().startsWith("Limiter preset: unchanged | Input gain: 6.0 dB\n"));

    setPlainValue(insert, "ratio", 2.0f);
    editor.refreshStatus();
    EXPECT_EQ(gain->getReasonLabel().getText(), "Restore Ratio 1:1 / Mix 100%");
    EXPECT_FALSE(gain->getSlider().isEnabled());

    // Limiter presets and A/B leave the linked gain alone.
    ui::SyntheticMouse mouse;
    mouse.click(limiter.widget<juce::TextButton>("ab-compare"));
    mouse.click(limiter.widget<juce::TextButton>("initialize"));
    EXPECT_FLOAT_EQ(floatParameterOf(insert, "makeup").get(), 6.0f);

    // The window clears the link before it removes the insert.
    editor.setLinkedInputGain(nullptr, {});
    EXPECT_EQ(editor.getLinkedInputGainControl(), nullptr);
    EXPECT_EQ(limiter.control("ceiling").getBounds(), juce::Rectangle<int>(127, 0, 270, 160));
}

TEST_F(MeterLinkUiTest, AddInputGainCallsBackOnceAfterTheClickAndNeverWhenClosed)
{
    int calls = 0;
    {
        OpenEditor limiter("limiter");
        limiter.editor().setLinkedInputGain(nullptr, [&calls] { ++calls; });
        juce::Component& setup = limiter.widget<juce::Component>("input-gain-setup");
        EXPECT_TRUE(setup.isVisible());
        EXPECT_EQ(setup.getBounds(), juce::Rectangle<int>(1, 0, 264, 160));
        juce::TextButton& add = limiter.widget<juce::TextButton>("add-input-gain");
        EXPECT_EQ(add.getButtonText(), "Add input gain");
        ui::SyntheticMouse mouse;
        mouse.click(add);
        EXPECT_EQ(calls, 0);
        ui::dispatchPendingMessages();
        EXPECT_EQ(calls, 1);

        // Clicked, then closed before the message arrives.
        mouse.click(add);
        limiter.close();
    }
    ui::dispatchPendingMessages();
    EXPECT_EQ(calls, 1);

    // Other kinds ignore a link.
    StockProcessor insert("compressor");
    OpenEditor compressor("compressor");
    compressor.editor().setLinkedInputGain(&insert, [&calls] { ++calls; });
    EXPECT_EQ(compressor.editor().getLinkedInputGainControl(), nullptr);
    EXPECT_FALSE(compressor.widget<juce::Component>("input-gain-setup").isVisible());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
