// Where the editor puts things, and the drum pads that select and audition.

#include "StudioEditorUiTesting.h"

#include <numeric>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using LayoutUiTest = StudioEditorUiTest;

TEST_F(LayoutUiTest, SizesAndHeaderFollowTheKind)
{
    for (const std::string_view kind : studioKinds)
    {
        SCOPED_TRACE(std::string(kind));
        OpenEditor opened(kind);
        StudioEditor& editor = opened.editor();
        int height = 460;
        if (kind == "compressor")
            height = 570;
        else if (kind == "polysynth" || kind == "fmkeys")
            height = 630;
        else if (kind == "drumsynth")
            height = 720;
        EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 840, height));
        EXPECT_EQ(opened.widget<juce::ComboBox>("factory-presets").getBounds(),
                  juce::Rectangle<int>(52, 85, 462, 30));
        EXPECT_EQ(opened.widget<juce::Label>("preset-status").getBounds(),
                  juce::Rectangle<int>(18, height - 40, 804, 34));
        EXPECT_EQ(editor.getName(), editor.getAudioProcessor()->getName() + " instrument and effects editor");

        // One of output, meter and help shows in the row under the presets.
        const bool instrument = isStudioInstrument(kind);
        const bool metered = kind == "compressor" || kind == "limiter";
        EXPECT_EQ(opened.widget<juce::Slider>("output-level").isVisible(), instrument);
        EXPECT_EQ(opened.widget<juce::Component>("gain-reduction-meter").isVisible(), metered);
        EXPECT_EQ(opened.widget<juce::Label>("parameter-help").isVisible(), !instrument && !metered);
        if (metered)
        {
            EXPECT_EQ(opened.widget<juce::Component>("gain-reduction-meter").getBounds(),
                      juce::Rectangle<int>(18, 126, 554, 30));
        }
    }
}

// At 840 wide the grid has five columns of 158 pixels, two pixels in; the compressor's controls
// come in the order of its signal path.
TEST_F(LayoutUiTest, CompressorGridOrderAndColumns)
{
    OpenEditor compressor("compressor");
    const char* order[] = {
        "threshold", "ratio", "knee", "attack", "release", "sidechainHP", "makeup", "mix"
    };
    const auto& controls = compressor.editor().getControls();
    ASSERT_EQ(controls.size(), std::size(order));
    for (std::size_t i = 0; i < controls.size(); ++i)
    {
        EXPECT_EQ(controls[i]->getParameter().getParameterID(), order[i]);
        EXPECT_EQ(
            compressor.control(order[i]).getBounds(),
            juce::Rectangle<int>(2 + 158 * static_cast<int>(i % 5), 164 * static_cast<int>(i / 5), 158, 160))
            << order[i];
    }
    EXPECT_EQ(compressor.widget<juce::Viewport>("live-parameters").getBounds(),
              juce::Rectangle<int>(15, 206, 810, 314));
    compressor.close();

    // Without an order the controls keep the processor's order.
    OpenEditor chorus("chorus");
    const auto& chorusControls = chorus.editor().getControls();
    ASSERT_EQ(chorusControls.size(), 3u);
    EXPECT_EQ(chorusControls[0]->getParameter().getParameterID(), "rate");
    EXPECT_EQ(chorusControls[2]->getParameter().getParameterID(), "mix");
    // Fewer cells than columns share the width, up to 270 pixels each, centred.
    EXPECT_EQ(chorus.control("rate").getBounds(), juce::Rectangle<int>(1, 0, 264, 160));
    EXPECT_EQ(chorus.control("mix").getBounds(), juce::Rectangle<int>(529, 0, 264, 160));
}

TEST_F(LayoutUiTest, SectionsShowTheirParameters)
{
    OpenEditor synth("polysynth");
    EXPECT_EQ(synth.editor().getControls().size(), 10u);
    EXPECT_EQ(synth.widget<juce::Label>("section-caption").getText(),
              "OSCILLATORS  /  FILTER    |    build the tone");
    EXPECT_EQ(synth.widget<juce::TextButton>("section.1").getBounds(),
              juce::Rectangle<int>(178, 178, 152, 30));
    ui::SyntheticMouse mouse;
    mouse.click(synth.widget<juce::TextButton>("section.1"));
    EXPECT_EQ(synth.editor().getSelectedSection(), 1);
    EXPECT_EQ(synth.editor().getControls().size(), 9u);
    EXPECT_TRUE(synth.widget<juce::TextButton>("section.1").getToggleState());
    EXPECT_FALSE(synth.widget<juce::TextButton>("section.0").getToggleState());
    EXPECT_EQ(synth.widget<juce::Label>("section-caption").getText(),
              "AMPLITUDE + FILTER ENVELOPES    |    shape each note");
    synth.close();

    OpenEditor keys("fmkeys");
    EXPECT_TRUE(keys.widget<juce::TextButton>("section.1").isVisible());
    EXPECT_FALSE(keys.widget<juce::TextButton>("section.2").isVisible());
    EXPECT_EQ(keys.editor().getControls().size(), 7u);
}

// Pressing pad 5 selects it and shows its ten controls before the audition starts; release
// stops it; closing any instrument's editor silences every pad.
TEST_F(LayoutUiTest, PadsSelectAndAudition)
{
    struct Call
    {
        int note;
        bool down;
        std::vector<juce::String> controls;
        juce::String caption;
    };
    std::vector<Call> calls;
    auto drums = std::make_unique<OpenEditor>("drumsynth");
    auto& processor = dynamic_cast<BuiltinInstrumentProcessor&>(drums->plugin());
    // What the editor shows at the moment each audition call arrives.
    const auto record = [&](int note, bool down)
    {
        Call call { note, down, {}, {} };
        for (const auto& control : drums->editor().getControls())
            call.controls.push_back(control->getParameter().getParameterID());
        call.caption = drums->widget<juce::Label>("section-caption").getText();
        calls.push_back(call);
    };
    processor.setPadAuditionHandler(record);

    juce::TextButton& pad5 = drums->widget<juce::TextButton>("pad.5");
    EXPECT_EQ(pad5.getBounds(), juce::Rectangle<int>(219, 215, 195, 31));
    EXPECT_EQ(pad5.getButtonText(), "41  Mid Tom");
    ui::SyntheticMouse mouse;
    mouse.press(pad5);
    // Moving onto the pad may already have sent a release; the press sends exactly one down.
    ASSERT_FALSE(calls.empty());
    const Call pressed = calls.back();
    for (std::size_t i = 0; i + 1 < calls.size(); ++i)
        EXPECT_FALSE(calls[i].down);
    EXPECT_EQ(pressed.note, 41);
    EXPECT_TRUE(pressed.down);
    EXPECT_EQ(pressed.caption, "Selected pad: Mid Tom");
    EXPECT_EQ(pressed.controls.size(), 10u);
    for (const juce::String& id : pressed.controls)
        EXPECT_TRUE(id.startsWith("pad5.")) << id;
    EXPECT_EQ(drums->editor().getSelectedPad(), 5);
    EXPECT_TRUE(static_cast<bool>(pad5.getProperties()["quillvane.selected"]));
    EXPECT_FALSE(
        static_cast<bool>(drums->widget<juce::TextButton>("pad.0").getProperties()["quillvane.selected"]));

    calls.clear();
    mouse.release(pad5);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().note, 41);
    EXPECT_FALSE(calls.front().down);

    // Closing sends a release for every pad, whatever was pressed.
    std::vector<int> released;
    const auto collect = [&released](int note, bool down)
    {
        if (!down)
            released.push_back(note);
    };
    processor.setPadAuditionHandler(collect);
    drums->close();
    std::vector<int> every(16);
    std::iota(every.begin(), every.end(), 36);
    EXPECT_EQ(released, every);
    drums.reset();

    // Every instrument passes a forwarder, so every instrument editor silences the pads.
    BuiltinInstrumentProcessor synth("polysynth");
    released.clear();
    synth.setPadAuditionHandler(collect);
    {
        OpenEditor opened(synth, false);
    }
    EXPECT_EQ(released, every);
    synth.setPadAuditionHandler({});
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
