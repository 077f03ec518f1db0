// Factory presets, the reference behind the status line, A/B and Initialize, clicked in a shown
// editor.

#include "StudioEditorUiTesting.h"
#include "instruments/FactoryPresets.h"

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using PresetsUiTest = StudioEditorUiTest;

// Status text while every parameter equals the reference, which a preset load sets and which the A
// side restores.
constexpr const char* current = "Current preset / saved state";
// Status text once any parameter differs from the reference; Initialize also produces it.
constexpr const char* modified = "Modified - save a preset or your project to retain changes";

// Every parameter at the preset's value, or at its default where the preset names none.
void expectPreset(juce::AudioProcessor& processor, std::string_view presetId)
{
    // Preset values are in plain units keyed by parameter ID, so each one is converted to 0..1
    // before it is compared with getValue().
    const ParameterValues values = factoryPresetValues(presetId);
    for (juce::AudioProcessorParameter* parameter : processor.getParameters())
    {
        // Every parameter of these processors is expected to be an AudioParameterFloat; a
        // reference dynamic_cast throws std::bad_cast for any other kind.
        auto& floatParameter = dynamic_cast<juce::AudioParameterFloat&>(*parameter);
        const auto found = values.find(floatParameter.getParameterID().toStdString());
        // A parameter the preset leaves out must sit at its default, so a load also resets what
        // the preset does not name; 1e-6 absorbs the rounding of the conversion to 0..1.
        const float expected = found != values.end() ? floatParameter.convertTo0to1(found->second)
                                                     : parameter->getDefaultValue();
        EXPECT_NEAR(parameter->getValue(), expected, 1e-6f) << floatParameter.getParameterID();
    }
}

TEST_F(PresetsUiTest, PreviousAndNextStartAtTheFirstPreset)
{
    // A fresh editor per button means both start with nothing selected (id 0), and both must land
    // on item 1, "Warm Saw Pad".
    for (const char* button : { "previous-preset", "next-preset" })
    {
        SCOPED_TRACE(button);
        OpenEditor synth("polysynth");
        juce::ComboBox& box = synth.widget<juce::ComboBox>("factory-presets");
        ASSERT_EQ(box.getNumItems(), 12);
        EXPECT_EQ(box.getItemText(0), "Warm Saw Pad");
        EXPECT_EQ(box.getSelectedId(), 0);
        EXPECT_EQ(box.getTextWhenNothingSelected(), "Factory presets / current saved state");
        // Moving cutoff away first makes the status read modified, so the later switch to current
        // proves the click loaded something.
        setPlainValue(synth.plugin(), "cutoff", 300.0f);
        synth.editor().refreshStatus();
        EXPECT_EQ(synth.widget<juce::Label>("preset-status").getText(), modified);

        ui::SyntheticMouse mouse;
        mouse.click(synth.widget<juce::TextButton>(button));
        // The load follows through the box's own (asynchronous) notification.
        juce::Label& status = synth.widget<juce::Label>("preset-status");
        // The ComboBox reports the change asynchronously, so the message loop runs until the
        // status shows the load has finished.
        ASSERT_TRUE(ui::dispatchUntil([&] { return status.getText() == current; }));
        EXPECT_EQ(box.getText(), "Warm Saw Pad");
        expectPreset(synth.plugin(), "polysynth-1");
        EXPECT_EQ(synth.widget<juce::Label>("preset-status").getText(), current);

        // On the first preset, "previous" changes nothing and loads nothing; so does "next" on the
        // last.
        HostRecorder host(synth.plugin());
        // From id 1, previous must keep id 1 and the recorder must see no host event at all.
        mouse.click(synth.widget<juce::TextButton>("previous-preset"));
        ui::dispatchPendingMessages();
        EXPECT_EQ(box.getSelectedId(), 1);
        EXPECT_TRUE(host.events.empty());
        box.setSelectedId(12);
        // Selecting id 12 loads the last preset; the extra dispatch and clear leave only what the
        // "next" click causes.
        ASSERT_TRUE(ui::dispatchUntil([&] { return box.getText() == "Sub Motion" && !host.events.empty(); }));
        ui::dispatchPendingMessages();
        host.events.clear();
        mouse.click(synth.widget<juce::TextButton>("next-preset"));
        ui::dispatchPendingMessages();
        EXPECT_EQ(box.getSelectedId(), 12);
        EXPECT_TRUE(host.events.empty());
    }
}

// A preset load notifies the host once per parameter it changes, each inside its own gesture.
TEST_F(PresetsUiTest, PresetLoadChangesEachParameterOnceAndSetsTheReference)
{
    OpenEditor synth("polysynth");
    juce::AudioPluginInstance& plugin = synth.plugin();
    juce::ComboBox& box = synth.widget<juce::ComboBox>("factory-presets");
    // Normalized values are recorded in getParameters() order; they are looked up later by
    // getParameterIndex(), which gives the same position.
    const auto before = std::vector<float>(
        [&]
        {
            std::vector<float> values;
            for (auto* parameter : plugin.getParameters())
                values.push_back(parameter->getValue());
            return values;
        }());
    HostRecorder host(plugin);
    box.setSelectedId(5);
    ASSERT_TRUE(ui::dispatchUntil([&] { return !host.events.empty(); }));
    // The first host event only shows the load has started; the remaining messages are drained so
    // the whole load is complete.
    ui::dispatchPendingMessages();
    expectPreset(plugin, "polysynth-5");
    int changed = 0;
    for (auto* parameter : plugin.getParameters())
    {
        const int index = parameter->getParameterIndex();
        const bool differs = parameter->getValue() != before[static_cast<std::size_t>(index)];
        // A changed parameter must show exactly one gesture around one change ("BCE"); an
        // unchanged one must record nothing, so a load sends no redundant notifications.
        EXPECT_EQ(host.trace(index), differs ? "BCE" : "") << index;
        changed += differs ? 1 : 0;
    }
    // More than five parameters must differ, so the per-parameter check compares real changes.
    EXPECT_GT(changed, 5);
    EXPECT_TRUE(host.balanced());
    EXPECT_EQ(synth.widget<juce::Label>("preset-status").getText(), current);

    // A knob turned away and back to the exact value.
    ui::SyntheticMouse mouse;
    juce::Slider& cutoff = synth.control("cutoff").getSlider();
    const double loaded = cutoff.getValue();
    // Dragging up by 30 pixels from y 30 to 0 moves cutoff away from the loaded value, which turns
    // the status to modified.
    mouse.press(cutoff, { cutoff.getWidth() / 2.0f, 30.0f });
    mouse.dragTo(cutoff, { cutoff.getWidth() / 2.0f, 0.0f });
    mouse.release(cutoff, { cutoff.getWidth() / 2.0f, 0.0f });
    EXPECT_EQ(synth.widget<juce::Label>("preset-status").getText(), modified);
    // Setting the exact loaded value synchronously makes every parameter equal the reference
    // again, so both the text and the tooltip read current.
    cutoff.setValue(loaded, juce::sendNotificationSync);
    EXPECT_EQ(synth.widget<juce::Label>("preset-status").getText(), current);
    EXPECT_EQ(synth.widget<juce::Label>("preset-status").getTooltip(), current);
}

TEST_F(PresetsUiTest, ABComparesTwoStatesWithoutTouchingTheReference)
{
    OpenEditor synth("polysynth");
    juce::AudioPluginInstance& plugin = synth.plugin();
    juce::TextButton& ab = synth.widget<juce::TextButton>("ab-compare");
    ui::SyntheticMouse mouse;
    {
        HostRecorder host(plugin);
        // The first click sends no host event, so entering B changes no parameter.
        mouse.click(ab);
        EXPECT_EQ(ab.getButtonText(), "A / B: B");
        EXPECT_TRUE(synth.editor().isShowingB());
        EXPECT_TRUE(host.events.empty());
    }

    // B gets a different cutoff and resonance; switching restores A, then B again.
    synth.control("cutoff").setValueFromEditor(900.0f);
    synth.control("resonance").setValueFromEditor(0.6f);
    HostRecorder host(plugin);
    mouse.click(ab);
    EXPECT_EQ(ab.getButtonText(), "A / B: A");
    // Switching back to A restores the cutoff and resonance values that were in place before B was
    // edited.
    EXPECT_FLOAT_EQ(floatParameterOf(plugin, "cutoff").get(), 2'500.0f);
    EXPECT_FLOAT_EQ(floatParameterOf(plugin, "resonance").get(), 0.15f);
    for (const char* id : { "cutoff", "resonance" })
        EXPECT_EQ(host.trace(indexOf(plugin, id)), "BCE") << id;
    // Six events: one begin, change and end for each of the two parameters that differ between A
    // and B.
    EXPECT_EQ(host.events.size(), 6u);
    // A equals the reference, so the status reads current; B's edited cutoff makes it modified
    // again.
    EXPECT_EQ(synth.widget<juce::Label>("preset-status").getText(), current);
    mouse.click(ab);
    EXPECT_FLOAT_EQ(floatParameterOf(plugin, "cutoff").get(), 900.0f);
    EXPECT_EQ(synth.widget<juce::Label>("preset-status").getText(), modified);
    EXPECT_TRUE(host.balanced());
}

TEST_F(PresetsUiTest, InitializeReturnsToDefaultsAndClearsTheBox)
{
    OpenEditor synth("polysynth");
    juce::AudioPluginInstance& plugin = synth.plugin();
    juce::ComboBox& box = synth.widget<juce::ComboBox>("factory-presets");
    {
        HostRecorder loading(plugin);
        box.setSelectedId(3);
        ASSERT_TRUE(ui::dispatchUntil([&] { return !loading.events.empty(); }));
    }
    std::vector<float> before;
    for (auto* parameter : plugin.getParameters())
        before.push_back(parameter->getValue());
    HostRecorder host(plugin);
    ui::SyntheticMouse mouse;
    mouse.click(synth.widget<juce::TextButton>("initialize"));
    for (auto* parameter : plugin.getParameters())
    {
        const int index = parameter->getParameterIndex();
        EXPECT_EQ(parameter->getValue(), parameter->getDefaultValue());
        // After preset 3, only parameters that were away from their default get a gesture when
        // Initialize resets them.
        EXPECT_EQ(host.trace(index),
                  before[static_cast<std::size_t>(index)] != parameter->getDefaultValue() ? "BCE" : "")
            << index;
    }
    EXPECT_FALSE(host.events.empty());
    EXPECT_TRUE(host.balanced());
    // Initialize clears the box, yet the status reads modified because the reference is still
    // preset 3's state.
    EXPECT_EQ(box.getSelectedId(), 0);
    EXPECT_EQ(box.getText(), "");
    EXPECT_EQ(synth.widget<juce::Label>("preset-status").getText(), modified);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
