/*
 * Checks the plug-in states the factory builds for stock effects and built-in presets, and the 808
 * samplers built from the starter. Stock effect states carry an XML-like description with one
 * PARAM element per initial value. Preset states name a preset and carry no values, and a
 * processor created from either kind must play what the state asks for. Bad ids, values, effects
 * and preset kinds are refused with fixed messages, checked through the `refusal` helper. The 808
 * presets are compared field by field against the starter sampler and against closed-form
 * waveforms.
 */
#include "instruments/FactorySoundStates.h"
#include "FactoryPresetTesting.h"
#include "instruments/BuiltinProcessorCreation.h"
#include "instruments/FactoryPresets.h"
#include "instruments/StarterSamplers.h"
#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::refusal;

TEST(FactorySoundStatesTest, InitialParametersAreWrittenInIdOrderWithSixDecimals)
{
    // The values are given as mix then feedback but are written as feedback then mix, so the
    // writer sorts by id. Each value is printed with exactly six decimals, so 0.3f becomes
    // "0.300000".
    const auto delay = stockEffectPluginState("delay", { { "mix", 0.2f }, { "feedback", 0.3f } });
    EXPECT_EQ(delay.description, "<QUILLVANE soundVersion=\"2\" effect=\"delay\"><PARAM id=\"feedback\" "
                                 "value=\"0.300000\"/><PARAM id=\"mix\" value=\"0.200000\"/></QUILLVANE>");
    EXPECT_EQ(delay.identifier, "quillvane.stock.delay");
    EXPECT_EQ(delay.name, "Quillvane Delay");
    // An empty value list still gives the open and close tags, with no PARAM elements between
    // them.
    EXPECT_EQ(stockEffectPluginState("reverb", {}).description,
              "<QUILLVANE soundVersion=\"2\" effect=\"reverb\"></QUILLVANE>");
    // Dots, underscores and digits are accepted in ids. The value 1e30f is written as the full
    // decimal expansion of the nearest float, with six decimals and no exponent.
    EXPECT_EQ(stockEffectPluginState("eq", { { "a.b_c9", -3.25f }, { "big", 1e30f } }).description,
              "<QUILLVANE soundVersion=\"2\" effect=\"eq\"><PARAM id=\"a.b_c9\" value=\"-3.250000\"/><PARAM "
              "id=\"big\" "
              "value=\"1000000015047466219876688855040.000000\"/></QUILLVANE>");

    // What the maker writes, the processor plays.
    auto processor = createBuiltinProcessor(delay);
    // The description holds six decimals, so 1e-6 is tight enough to show the value survives the
    // trip from writer to processor.
    EXPECT_NEAR(tests::plainValue(*processor, "feedback"), 0.3f, 1e-6f);
    EXPECT_NEAR(tests::plainValue(*processor, "mix"), 0.2f, 1e-6f);
}

TEST(FactorySoundStatesTest, InitialParametersIgnoreACommaDecimalLocale)
{
    // A German locale compiled into the scratch folder, so the test does not depend on the
    // machine's installed locales.
    tests::TemporaryDirectory scratch;
    // Building the locale under the scratch path keeps the test independent of the locales
    // installed on the machine; if localedef fails, the test is skipped rather than failed.
    const auto command =
        "localedef -i de_DE -f UTF-8 '" + (scratch.path() / "de_DE.UTF-8").string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "localedef could not build de_DE";
    // The current LOCPATH is saved so it can be put back exactly, or removed again if it was
    // unset.
    const char* previousPath = std::getenv("LOCPATH");
    const std::string savedPath = previousPath != nullptr ? previousPath : "";
    ::setenv("LOCPATH", scratch.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // A comma decimal point is confirmed first, so a writer that followed the C locale's
    // formatting would visibly produce "0,300000".
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));

    const auto description =
        stockEffectPluginState("delay", { { "feedback", 0.3f }, { "mix", 0.2f } }).description;
    // The C locale and LOCPATH are restored before the check, so a failing expectation does not
    // leave later tests running under the German locale.
    std::setlocale(LC_ALL, "C");
    if (previousPath != nullptr)
        ::setenv("LOCPATH", savedPath.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
    EXPECT_EQ(description, "<QUILLVANE soundVersion=\"2\" effect=\"delay\"><PARAM id=\"feedback\" "
                           "value=\"0.300000\"/><PARAM id=\"mix\" value=\"0.200000\"/></QUILLVANE>");
}

TEST(FactorySoundStatesTest, InitialParametersRefuseIdsAndValuesThatCannotBeWritten)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Refused ids here include ones with a space, a hyphen, an empty id, non-ASCII bytes and quote
    // or markup characters; NaN and negative infinity are refused as values. The last list starts
    // with a valid entry, so one bad entry anywhere refuses the whole call.
    for (const auto& values : { ParameterValues { { "a b", 0.0f } }, ParameterValues { { "a-b", 0.0f } },
                                ParameterValues { { "", 0.0f } }, ParameterValues { { "caf\xC3\xA9", 0.0f } },
                                ParameterValues { { "a\"/><x", 0.0f } }, ParameterValues { { "mix", nan } },
                                ParameterValues { { "mix", 0.1f }, { "time", -infinity } } })
        EXPECT_EQ(refusal([&] { (void)stockEffectPluginState("delay", values); }),
                  "Invalid stock effect initial parameter.")
            << values.begin()->first;
    // An unknown effect name gets its own message, separate from the parameter refusal.
    EXPECT_EQ(refusal([&] { (void)stockEffectPluginState("flanger", {}); }),
              "Unknown Quillvane stock effect.");
}

TEST(FactorySoundStatesTest, PresetStatesNameTheirPresetAndPlayItsValues)
{
    // A preset state's name joins the instrument name and the preset name with a separator. Its
    // description is a single self-closing element that names the preset and carries no PARAM
    // values.
    const auto pad = builtinPresetPluginState("polysynth-1");
    EXPECT_EQ(pad.name, "Quillvane Poly Synth \xE2\x80\x94 Warm Saw Pad");
    EXPECT_EQ(pad.description,
              "<QUILLVANE soundVersion=\"2\" instrument=\"polysynth\" preset=\"polysynth-1\"/>");
    const auto slap = builtinPresetPluginState("delay-2");
    EXPECT_EQ(slap.name, "Quillvane Delay \xE2\x80\x94 Slap Texture");
    EXPECT_EQ(slap.description, "<QUILLVANE soundVersion=\"2\" effect=\"delay\" preset=\"delay-2\"/>");
    // The instrument flag is false for an effect preset.
    EXPECT_FALSE(slap.instrument);
    EXPECT_EQ(builtinPresetPluginState("aisynth-3").name,
              "Quillvane Vuzuz Odi \xE2\x80\x94 Vuzuz Odi \xC2\xB7 Midnight Sub");
    // 808 ids are refused here with a pointer to builtin808Preset; an unknown number of a known
    // kind, such as delay-4, gets the generic unknown-preset message.
    EXPECT_EQ(refusal([] { (void)builtinPresetPluginState("808-1"); }),
              "Use builtin808Preset for a sampler sound.");
    EXPECT_EQ(refusal([] { (void)builtinPresetPluginState("delay-4"); }),
              "Unknown Quillvane factory preset.");

    // Every catalog preset except the 808 kind must load into a processor that plays its factory
    // values. The tolerance is relative, 1e-4 times the larger of 1 and the value's magnitude, so
    // large plain values are not held to an absolute 1e-4.
    for (const auto& preset : factoryPresetCatalog())
    {
        if (preset.kind == "808")
            continue;
        auto processor = createBuiltinProcessor(builtinPresetPluginState(preset.id));
        const auto values = tests::plainValues(*processor);
        for (const auto& [id, value] : factoryPresetValues(preset.id))
            EXPECT_NEAR(values.at(id), value, 1e-4f * std::max(1.0f, std::abs(value)))
                << preset.id << " " << id;
    }
}

TEST(FactorySoundStatesTest, EightOhEightPresetsAreTheStarterWithTheirOwnSourceAndEnvelope)
{
    // 808-3 is checked on its own because its release of 0.42 differs from the 0.12 that every
    // case below shares.
    const auto longGlide = builtin808Preset("808-3");
    EXPECT_FLOAT_EQ(longGlide.zone.release, 0.42f);
    EXPECT_FLOAT_EQ(longGlide.glide, 0.22f);
    ASSERT_NE(longGlide.zone.source, nullptr);
    EXPECT_EQ(longGlide.zone.source->id, "quillvane-beat-808-3-v1");
    EXPECT_EQ(longGlide.zone.source->name, "Long Glide 808");
    // An id of another kind and an unknown 808 number are refused with different messages.
    EXPECT_EQ(refusal([] { (void)builtin808Preset("drumsynth-1"); }), "Choose a Quillvane 808 preset.");
    EXPECT_EQ(refusal([] { (void)builtin808Preset("808-9"); }), "Unknown Quillvane factory preset.");

    // Two requests give equal samplers over one shared, immutable sample.
    const auto again = builtin808Preset("808-3");
    // The two results must compare equal and must also point at the same sample object, so
    // repeated requests share one sample instead of rebuilding it.
    EXPECT_EQ(again, longGlide);
    EXPECT_EQ(again.zone.source.get(), longGlide.zone.source.get());

    const auto starter = starter808Sampler();
    const double rate = starter.zone.source->sampleRate;
    struct Case
    {
        int number;
        float attack, decay, sustain, glide;
        double (*shape)(double);
    };
    // Each case lists the envelope and glide a preset should have, and the waveform its sample
    // should hold before scaling by 0.64.
    const Case cases[] {
        { 1, 0.002f, 0.22f, 0.8f, 0.04f, [](double t) { return std::sin(t); } },
        { 2, 0.002f, 0.22f, 0.8f, 0.05f, [](double t) { return std::tanh(1.78 * std::sin(t)); } },
        { 4, 0.002f, 0.08f, 0.12f, 0.07f, [](double t) { return std::sin(t); } },
        { 5, 0.002f, 0.22f, 0.8f, 0.08f, [](double t) { return std::sin(t) + 0.2 * std::sin(3 * t); } },
        { 7, 0.002f, 0.22f, 0.8f, 0.10f,
          [](double t) { return std::tanh(3.18 * std::sin(t)) + 0.1 * std::sin(7 * t); } },
        { 8, 0.012f, 0.22f, 0.8f, 0.11f, [](double t) { return std::sin(t); } },
    };
    for (const auto& c : cases)
    {
        const auto sampler = builtin808Preset("808-" + std::to_string(c.number));
        EXPECT_FLOAT_EQ(sampler.zone.attack, c.attack) << c.number;
        EXPECT_FLOAT_EQ(sampler.zone.decay, c.decay) << c.number;
        EXPECT_FLOAT_EQ(sampler.zone.sustain, c.sustain) << c.number;
        EXPECT_FLOAT_EQ(sampler.zone.release, 0.12f) << c.number;
        EXPECT_FLOAT_EQ(sampler.glide, c.glide) << c.number;
        EXPECT_EQ(sampler.zone.rootKey, starter.zone.rootKey);
        EXPECT_EQ(sampler.mono, starter.mono);
        const auto& source = *sampler.zone.source;
        // Every preset's sample has the starter's length, so the indices below, up to 88,199,
        // exist in each one.
        ASSERT_EQ(source.frameCount(), starter.zone.source->frameCount());
        for (const std::size_t k :
             { std::size_t { 0 }, std::size_t { 37 }, std::size_t { 1000 }, std::size_t { 88'199 } })
        {
            // The phase advances 2π·55/rate per frame, which makes a 55 Hz wave at the starter's
            // rate. At k = 0, theta is 0 and every listed shape gives 0.
            const double theta = static_cast<double>(k) * 2.0 * std::numbers::pi * 55.0 / rate;
            EXPECT_FLOAT_EQ(source.floatSamples[k], static_cast<float>(0.64 * c.shape(theta)))
                << c.number << " " << k;
        }
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
