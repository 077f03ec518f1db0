/*
 * Checks the text functions behind the Studio editor: formatting values in their units, parsing
 * typed text back, help sentences, group captions, which parameters show on which pad or section,
 * why a control is inactive, control names and choice lists. The processor for each kind is made
 * on first use and kept in a static map for the whole run, so parameter references stay valid
 * across cases.
 */
#include "instruments/editors/StudioEditorTexts.h"

#include "StudioEditorTesting.h"
#include "instruments/editors/StudioParameterControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// The processors whose parameters the cases read, made once.
juce::AudioParameterFloat& parameter(std::string_view kind, std::string_view id)
{
    // std::less<> lets find take a string_view without building a std::string; entries are never
    // removed.
    static std::map<std::string, std::unique_ptr<juce::AudioPluginInstance>, std::less<>> processors;
    auto found = processors.find(kind);
    if (found == processors.end())
        found = processors.emplace(std::string(kind), makeStudioProcessor(kind)).first;
    return floatParameterOf(*found->second, id);
}

struct FormatCase
{
    const char* kind;
    const char* id;
    double value;
    const char* text;
};

TEST(StudioEditorTextsTest, ValuesReadInTheirUnits)
{
    // Pan near zero reads Center, and other pan values are shown in percent with L or R: −0.5 is
    // 50 L and 0.125 is 12.5 R. Gain 0 reads −inf dB and gain 1 reads 0.0 dB. Positive semitones
    // get a plus sign and zero gets none. Seconds switch units by size (0.006 gives 6.0 ms, 1.5
    // gives 1.50 s), as does frequency (800 Hz against 2.50 kHz). A low sidechainHP value reads
    // Off.
    const FormatCase cases[] = {
        { "filter", "cutoff", 2'500.0, "2.50 kHz" },  { "polysynth", "cutoff", 800.0, "800.0 Hz" },
        { "compressor", "sidechainHP", 0.5, "Off" },  { "compressor", "sidechainHP", 120.0, "120.0 Hz" },
        { "limiter", "ceiling", -1.0, "-1.0 dB" },    { "compressor", "ratio", 4.0, "4.00 : 1" },
        { "compressor", "mix", 0.25, "25.0 %" },      { "compressor", "attack", 10.0, "10.0 ms" },
        { "filter", "resonance", 0.2, "0.20" },       { "polysynth", "attack", 0.006, "6.0 ms" },
        { "polysynth", "release", 1.5, "1.50 s" },    { "drumsynth", "pad0.pan", 0.004, "Center" },
        { "drumsynth", "pad0.pan", -0.5, "50 L" },    { "drumsynth", "pad0.pan", 0.125, "12.5 R" },
        { "drumsynth", "pad0.gain", 0.0, "-inf dB" }, { "drumsynth", "pad0.gain", 1.0, "0.0 dB" },
        { "drumsynth", "pad0.tune", 2.0, "+2.0 st" }, { "drumsynth", "pad0.tune", -3.0, "-3.0 st" },
        { "drumsynth", "pad0.tune", 0.0, "0.0 st" },  { "drumsynth", "pad0.decay", 0.15, "150.0 ms" },
        { "polysynth", "pulseWidth", 0.5, "50.0 %" }, { "polysynth", "detune", 7.0, "7.0 ct" },
        { "polysynth", "octave2", -1.0, "-1" },       { "fmkeys", "ratio", 2.0, "2.00 : 1" },
        { "bitcrusher", "bits", 12.0, "12.00" },      { "reverb", "size", 0.6, "60.0 %" },
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(formatControlValue(parameter(c.kind, c.id), c.value), c.text) << c.kind << " " << c.id;
}

struct ParseCase
{
    const char* kind;
    const char* id;
    const char* text;
    double value;
};

TEST(StudioEditorTextsTest, TypedTextReadsBackInTheParametersUnit)
{
    // Text is read in the parameter's unit. A k suffix multiplies by 1'000. L and a minus sign
    // both mean left, and case is ignored. dB text becomes linear gain. A bare number for mix or
    // pulse width is a percentage, so 30 gives 0.3. ms converts to seconds, and a bare time is
    // taken as seconds. Text with no digits, such as dB alone, reads 0.
    const ParseCase cases[] = {
        { "polysynth", "cutoff", "2.5k", 2'500.0 },
        { "polysynth", "cutoff", " 800 Hz", 800.0 },
        { "drumsynth", "pad0.pan", "50 L", -0.5 },
        { "drumsynth", "pad0.pan", "-50 l", -0.5 },
        { "drumsynth", "pad0.pan", "center", 0.0 },
        { "drumsynth", "pad0.pan", "25 R", 0.25 },
        { "drumsynth", "pad0.gain", "-inf", 0.0 },
        { "drumsynth", "pad0.gain", "-INF dB", 0.0 },
        { "drumsynth", "pad0.gain", "0 dB", 1.0 },
        { "compressor", "mix", "30", 0.3 },
        { "polysynth", "attack", "30 ms", 0.03 },
        { "polysynth", "attack", "1.5", 1.5 },
        { "polysynth", "pulseWidth", "40", 0.4 },
        { "limiter", "ceiling", "+.5", 0.5 },
        { "limiter", "ceiling", "dB", 0.0 },
        // Words are not numbers: the control clamps what is left.
        { "polysynth", "cutoff", "nan", 0.0 },
        { "polysynth", "cutoff", "inf", 0.0 },
        { "polysynth", "cutoff", "1e-999", 0.0 },
    };
    for (const ParseCase& c : cases)
        EXPECT_NEAR(parseControlValue(parameter(c.kind, c.id), c.text), c.value, 1e-9)
            << c.kind << " " << c.text;
    // −6 dB becomes 10^(−6/20) ≈ 0.501187.
    EXPECT_NEAR(parseControlValue(parameter("drumsynth", "pad0.gain"), "-6"), 0.501187, 1e-6);
    // An overflowing number comes back as infinity; unlike the words above it is not turned into 0
    // here.
    EXPECT_EQ(parseControlValue(parameter("polysynth", "cutoff"), "1e999"),
              std::numeric_limits<double>::infinity());
}

TEST(StudioEditorTextsTest, HelpSentencesFollowTheKind)
{
    // Help text depends on the kind as well as the id. Release reads differently for dynamics and
    // for instruments, and ids without their own sentence, such as a bare pad12 or the EQ's
    // character, get the generic one.
    EXPECT_EQ(parameterHelpText("drumsynth", "pad12.decay"),
              "Set how quickly this drum's synthesized body fades away.");
    EXPECT_EQ(parameterHelpText("polysynth", "decay"),
              "Set the time for the envelope to fall from its peak toward the sustain level.");
    EXPECT_EQ(parameterHelpText("drumsynth", "pad12"),
              "Adjust this saved parameter on the current instrument or effect.");
    EXPECT_EQ(parameterHelpText("eq", "character"),
              "Adjust this saved parameter on the current instrument or effect.");
    for (const char* kind : { "compressor", "limiter" })
        EXPECT_EQ(parameterHelpText(kind, "release"),
                  "Set how quickly gain reduction recovers after the signal falls.");
    for (const char* kind : { "drumsynth", "polysynth", "fmkeys" })
        EXPECT_EQ(parameterHelpText(kind, "release"), "Set how long the note fades after its MIDI note-off.");
    EXPECT_EQ(parameterHelpText("gate", "depth"),
              "Set how far the gate turns the signal down during closed portions.");
    EXPECT_EQ(parameterHelpText("chorus", "depth"), "Set the amount of chorus delay modulation.");
    // Only the first 40 characters are compared.
    EXPECT_EQ(parameterHelpText("fmkeys", "ratio").substring(0, 40),
              "Set modulator frequency relative to the ");
    EXPECT_EQ(parameterHelpText("reverb", "width"), "Adjust the stereo spread of the reverberated sound.");
    EXPECT_EQ(parameterHelpText("polysynth", "width"),
              "Spread Studio polyphonic voices across stereo. Monophonic Poly Synth stays centered.");
}

TEST(StudioEditorTextsTest, CaptionsGroupTheControls)
{
    const std::vector<std::array<const char*, 3>> cases {
        { "drumsynth", "pad3.decay", "AMPLITUDE" },
        { "drumsynth", "pad3.engine", "DRUM VOICE" },
        { "drumsynth", "pad3.choke", "PERFORMANCE" },
        { "drumsynth", "pad3.gain", "LEVEL" },
        { "chorus", "rate", "OSCILLATORS" },
        { "chorus", "depth", "OSCILLATORS" },
        { "chorus", "mix", "BLEND" },
        { "compressor", "makeup", "LEVEL" },
        { "compressor", "knee", "DYNAMICS" },
        { "compressor", "sidechainHP", "DETECTOR" },
        { "compressor", "release", "RESPONSE" },
        { "limiter", "release", "RECOVERY" },
        { "limiter", "ceiling", "PEAK CONTROL" },
        { "eq", "frequency", "MID BAND" },
        { "delay", "feedback", "REPEATS" },
        { "delay", "sync", "TIMING" },
        { "reverb", "damping", "TONE" },
        { "saturation", "output", "LEVEL" },
        { "filter", "mode", "FILTER" },
        { "bitcrusher", "bits", "DIGITAL TEXTURE" },
        { "gate", "duty", "RHYTHM" },
        { "polysynth", "cutoff", "FILTER" },
        { "polysynth", "filterDecay", "FILTER ENVELOPE" },
        { "polysynth", "lfoRate", "MODULATION" },
        { "polysynth", "glide", "PERFORMANCE" },
        { "polysynth", "velocityTone", "EXPRESSION" },
        { "polysynth", "wave1", "OSCILLATORS" },
        { "fmkeys", "index", "FM TONE" },
        { "fmkeys", "modSustain", "MODULATION" },
        { "fmkeys", "width", "BLEND" },
    };
    // Captions depend on the kind: release is RESPONSE on the compressor but RECOVERY on the
    // limiter.
    for (const auto& [kind, id, caption] : cases)
        EXPECT_EQ(studioParameterGroup(kind, id), caption) << kind << " " << id;
}

TEST(StudioEditorTextsTest, VisibilityFollowsThePadOrSection)
{
    // For drumsynth the second argument picks the pad: pad1 ids show with 1, while pad10 and
    // master do not.
    EXPECT_TRUE(isParameterShown("drumsynth", 1, 0, "pad1.tune"));
    EXPECT_FALSE(isParameterShown("drumsynth", 1, 0, "pad10.tune"));
    EXPECT_FALSE(isParameterShown("drumsynth", 1, 0, "master"));
    // character does not show as a regular control.
    EXPECT_FALSE(isParameterShown("compressor", 0, 0, "character"));
    EXPECT_TRUE(isParameterShown("compressor", 0, 0, "knee"));

    // Each Poly Synth and FM Keys parameter but master and character shows on exactly one section.
    for (const char* kind : { "polysynth", "fmkeys" })
    {
        // Poly Synth is counted over sections 0 to 2, and FM Keys over 0 and 1.
        const int sections = std::string_view(kind) == "polysynth" ? 3 : 2;
        const auto processor = makeStudioProcessor(kind);
        for (juce::AudioProcessorParameter* candidate : processor->getParameters())
        {
            // The reference cast throws std::bad_cast on any parameter that is not an
            // AudioParameterFloat, so this also requires every parameter of these processors to be
            // a float.
            const std::string id =
                dynamic_cast<juce::AudioParameterFloat&>(*candidate).getParameterID().toStdString();
            int shownOn = 0;
            for (int section = 0; section < sections; ++section)
                shownOn += isParameterShown(kind, 0, section, id) ? 1 : 0;
            EXPECT_EQ(shownOn, id == "master" || id == "character" ? 0 : 1) << kind << " " << id;
        }
    }
    EXPECT_TRUE(isParameterShown("polysynth", 0, 2, "width"));
    EXPECT_TRUE(isParameterShown("fmkeys", 0, 1, "modDecay"));
    // Section 2 lies outside the two sections the loop counts for FM Keys, so modDecay showing
    // there too leaves the exactly-one count intact.
    EXPECT_TRUE(isParameterShown("fmkeys", 0, 2, "modDecay"));
}

TEST(StudioEditorTextsTest, InactiveReasonsNameWhatToChange)
{
    struct Case
    {
        const char* kind;
        const char* id;
        std::map<std::string, double, std::less<>> values;
        const char* reason;
    };
    // Values are plain parameter values, and an empty reason means the control is active. A
    // character of 0.3 still reads as Classic for compressor mix.
    const std::vector<Case> cases {
        { "polysynth", "width", { { "character", 0.0 } }, "Studio engine only" },
        { "reverb", "width", { { "character", 0.0 } }, "" },
        { "compressor", "mix", { { "character", 0.3 } }, "Studio engine only" },
        { "compressor", "knee", { { "character", 1.0 } }, "" },
        { "delay", "time", { { "character", 1.0 }, { "sync", 1.0 } }, "Tempo sync active" },
        { "delay", "division", { { "character", 1.0 }, { "sync", 0.0 } }, "Enable tempo sync" },
        { "delay", "division", { { "character", 1.0 }, { "sync", 1.0 } }, "" },
        { "polysynth", "glide", { { "character", 1.0 }, { "mono", 0.0 } }, "Select Mono mode" },
        { "polysynth", "width", { { "character", 1.0 }, { "mono", 1.0 } }, "Polyphonic voices only" },
        { "polysynth",
          "pulseWidth",
          { { "character", 1.0 }, { "wave1", 1.0 }, { "wave2", 3.0 } },
          "Select Pulse waveform" },
        { "polysynth", "pulseWidth", { { "character", 1.0 }, { "wave1", 1.0 }, { "wave2", 1.6 } }, "" },
        // A processor without the parameter reads it as 0: the Classic engine.
        { "fmkeys", "modDecay", {}, "Studio engine only" },
    };
    for (const Case& c : cases)
    {
        // A parameter missing from the case reads as 0, as it would for a processor that lacks it.
        const auto valueOf = [&c](std::string_view id)
        {
            const auto found = c.values.find(id);
            return found != c.values.end() ? found->second : 0.0;
        };
        EXPECT_EQ(studioInactiveReason(c.kind, c.id, valueOf), c.reason) << c.kind << " " << c.id;
    }
}

TEST(StudioEditorTextsTest, ControlNamesAndChoiceLists)
{
    // Drum pad ids drop the pad prefix in their names, while some ids get a longer name, such as
    // wave1 shown as Oscillator 1.
    EXPECT_EQ(studioControlName(parameter("drumsynth", "pad3.decay")), "Decay");
    EXPECT_EQ(studioControlName(parameter("polysynth", "cutoff")), "Filter cutoff");
    EXPECT_EQ(studioControlName(parameter("polysynth", "detune")), "Detune");
    EXPECT_EQ(studioControlName(parameter("polysynth", "octave2")), "Octave 2");
    EXPECT_EQ(studioControlName(parameter("polysynth", "wave1")), "Oscillator 1");
    EXPECT_EQ(studioControlName(parameter("delay", "division")), "Division");

    // Choice lists are keyed by id, and pad ids use their suffix. choke lists Off followed by
    // eight groups, and ids without choices give an empty list.
    EXPECT_EQ(studioChoiceItems("pad4.engine").size(), 8);
    EXPECT_EQ(studioChoiceItems("pad4.choke").joinIntoString(","),
              "Off,Group 1,Group 2,Group 3,Group 4,Group 5,Group 6,Group 7,Group 8");
    EXPECT_EQ(studioChoiceItems("division")[6], "1/8 dotted");
    EXPECT_EQ(studioChoiceItems("sync").joinIntoString(","), "Milliseconds,Tempo sync");
    EXPECT_TRUE(studioChoiceItems("pad4.tune").isEmpty());
    EXPECT_TRUE(studioChoiceItems("ratio").isEmpty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
