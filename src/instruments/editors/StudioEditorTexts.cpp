/*
 * Supplies the fixed English texts and small rules of the Studio editor. Help sentences come from
 * a table matched by key and kind. Values are formatted from the parameter's display-name unit and
 * id, and typed text is parsed back, undoing most of the same scaling (kHz, ms, percent, dB gain,
 * L/R pan). Other functions give per-kind control order, which parameters show for the selected
 * pad or section, caption groups, and why a parameter is inactive. Pad ids lose their "padN."
 * prefix before help and group lookup. Every function is stateless and reads only the file-scope
 * constexpr tables, so calls may come in any order.
 */
#include "instruments/editors/StudioEditorTexts.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace quillvane
{
namespace
{

// Indexed by pad number 0-15 through studioPadName. Listing more names than studioPadCount does
// not compile.
constexpr std::array<const char*, studioPadCount> padNames {
    "Kick",     "Rim",   "Snare",    "Clap",   "Low Tom", "Mid Tom", "Closed Hat", "Percussion",
    "High Tom", "Rim 2", "Open Hat", "Cymbal", "Clap 2",  "Shaker",  "Metal Perc", "Ride"
};

// One help sentence: the key it answers and the kinds it is for ("" any kind, otherwise kinds
// separated by '|'). The first matching row wins, so a key's kind-specific row comes before the
// row that serves every other kind.
struct HelpRow
{
    // Compared with the id after withoutPadPrefix, so "pad3.tune" looks up "tune".
    std::string_view key;
    // Each kind is compared exactly: "compressor|limiter" matches those two kinds only, never a
    // kind that merely contains them.
    std::string_view kinds;
    // Returned by parameterHelpText, which wraps it in a juce::String.
    const char* text;
};

// clang-format off
constexpr std::array helpRows {
    HelpRow { "threshold", "", "Set the level above which the compressor reduces gain." },
    HelpRow { "ratio", "fmkeys", "Set modulator frequency relative to the played note. Whole-number ratios tend to sound harmonic; fractional ratios can sound metallic." },
    HelpRow { "ratio", "", "Set compression strength above threshold. Higher ratios reduce dynamics more strongly." },
    HelpRow { "attack", "compressor", "Set how quickly compression responds when the detector rises." },
    HelpRow { "attack", "", "Set how long a new note takes to reach full envelope level." },
    HelpRow { "release", "compressor|limiter", "Set how quickly gain reduction recovers after the signal falls." },
    HelpRow { "release", "", "Set how long the note fades after its MIDI note-off." },
    HelpRow { "knee", "", "Soften the transition into Studio compression around the threshold." },
    HelpRow { "sidechainHP", "", "Remove low frequencies from the Studio compressor's detector without filtering the audible signal. Zero is Off." },
    HelpRow { "makeup", "", "Raise the compressed output to compensate for gain reduction." },
    HelpRow { "mix", "", "Blend the unprocessed dry signal with the processed wet signal. A shared effect return usually uses fully wet." },
    HelpRow { "drive", "", "Push the signal into saturation for more harmonics and density. Check output level when increasing drive." },
    HelpRow { "master", "", "Adjust this processor's output level to balance it with the rest of the mix." },
    HelpRow { "output", "", "Adjust this processor's output level to balance it with the rest of the mix." },
    HelpRow { "low", "", "Boost or cut the low-frequency shelf near 120 Hz." },
    HelpRow { "mid", "", "Boost or cut the mid band centered on Mid frequency." },
    HelpRow { "high", "", "Boost or cut the high-frequency shelf near 7 kHz." },
    HelpRow { "frequency", "", "Choose the center frequency of the EQ mid band." },
    HelpRow { "time", "", "Set delay time in milliseconds. This value is retained but not used while Tempo sync is selected." },
    HelpRow { "sync", "", "Choose manual millisecond delay time or divisions of the project tempo." },
    HelpRow { "division", "delay", "Choose the delay's musical duration while Tempo sync is selected." },
    HelpRow { "division", "", "Choose how often the rhythmic gate repeats relative to the project tempo." },
    HelpRow { "feedback", "", "Feed delayed sound back into the delay for more repeats." },
    HelpRow { "size", "", "Set the apparent room size and spread of reverb reflections." },
    HelpRow { "damping", "", "Absorb high frequencies in the reverb for a darker tail." },
    HelpRow { "width", "reverb", "Adjust the stereo spread of the reverberated sound." },
    HelpRow { "width", "", "Spread Studio polyphonic voices across stereo. Monophonic Poly Synth stays centered." },
    HelpRow { "ceiling", "", "Set the limiter's maximum sample-peak level. This is not a true-peak ceiling." },
    HelpRow { "rate", "", "Set how quickly the chorus delay modulation cycles." },
    HelpRow { "depth", "gate", "Set how far the gate turns the signal down during closed portions." },
    HelpRow { "depth", "", "Set the amount of chorus delay modulation." },
    HelpRow { "mode", "", "Choose Low-pass to remove highs, High-pass to remove lows, or Band-pass to retain a middle band." },
    HelpRow { "cutoff", "", "Set the filter's cutoff frequency. In Low-pass mode, lowering it removes more high frequencies." },
    HelpRow { "resonance", "", "Emphasize frequencies near the cutoff for a more pronounced filter character." },
    HelpRow { "bits", "", "Reduce amplitude resolution for digital quantization texture. Lower bit depth is more distorted." },
    HelpRow { "downsample", "", "Hold each sample for more frames to reduce effective sample rate and add digital aliasing texture." },
    HelpRow { "duty", "", "Set the fraction of each rhythmic-gate cycle that stays open." },
    HelpRow { "offset", "", "Shift the rhythmic gate's phase within its repeating cycle." },
    HelpRow { "smooth", "", "Smooth rhythmic-gate transitions to soften clicks at opening and closing edges." },
    HelpRow { "engine", "", "Choose the synthesis model for this pad: kick, snare, clap, hat, tom, rim, percussion or cymbal." },
    HelpRow { "tune", "", "Raise or lower this pad's pitch in semitones." },
    HelpRow { "choke", "", "Pads with the same nonzero choke group cut each other off. Zero disables choking." },
    HelpRow { "transient", "", "Add a short noisy attack to give this drum more initial snap." },
    HelpRow { "gain", "", "Set this pad's output level independently of the instrument master." },
    HelpRow { "pan", "", "Place this pad between the left and right stereo outputs." },
    HelpRow { "noise", "drumsynth", "Blend noise into the selected drum model for rattle, air or texture." },
    HelpRow { "noise", "", "Add noise to the oscillators for breath, grit or percussion." },
    HelpRow { "decay", "drumsynth", "Set how quickly this drum's synthesized body fades away." },
    HelpRow { "decay", "", "Set the time for the envelope to fall from its peak toward the sustain level." },
    HelpRow { "sustain", "", "Set the envelope level held while a MIDI note remains on." },
    HelpRow { "tone", "fmkeys", "Adjust the FM instrument's brightness after synthesis." },
    HelpRow { "tone", "", "Shape the selected drum model's body and noise brightness." },
    HelpRow { "wave1", "", "Choose this oscillator's waveform. Sine is smooth; saw and pulse are brighter; triangle has a softer harmonic tone." },
    HelpRow { "wave2", "", "Choose this oscillator's waveform. Sine is smooth; saw and pulse are brighter; triangle has a softer harmonic tone." },
    HelpRow { "oscMix", "", "Blend oscillator 1 and oscillator 2. Zero uses oscillator 1; full uses oscillator 2." },
    HelpRow { "detune", "", "Offset oscillator 2 in cents for beating and thickness. 100 cents is one semitone." },
    HelpRow { "octave2", "", "Transpose oscillator 2 in whole octaves while oscillator 1 stays at the played pitch." },
    HelpRow { "sub", "", "Add a sine oscillator one octave below the played note for low-end weight." },
    HelpRow { "mono", "", "Choose one note at a time for bass/lead lines, or polyphonic playback for chords." },
    HelpRow { "glide", "", "Set pitch-slide time between notes in Monophonic mode." },
    HelpRow { "filterEnv", "", "Set how far the note envelope raises the filter cutoff, in hertz." },
    HelpRow { "filterDecay", "", "Set the Studio filter envelope's decay time independently of amplitude decay." },
    HelpRow { "filterSustain", "", "Set the Studio filter envelope's held level while the note is on." },
    HelpRow { "keytrack", "", "Make higher MIDI notes open the Studio filter further so tone follows the register." },
    HelpRow { "velocityTone", "", "Let note velocity affect Studio filter brightness: softer notes become darker." },
    HelpRow { "lfoRate", "", "Set the speed of the low-frequency oscillator that moves the filter cutoff." },
    HelpRow { "lfoDepth", "", "Set the amount of repeating filter-cutoff movement from the LFO." },
    HelpRow { "pulseWidth", "", "Change the duty cycle of Studio pulse oscillators to vary their harmonic tone." },
    HelpRow { "index", "", "Set frequency-modulation depth. More depth creates brighter, more complex FM harmonics." },
    HelpRow { "velocity", "", "Let MIDI note velocity change the amount of FM modulation and its brightness." },
    HelpRow { "modDecay", "", "Set how quickly the Studio modulation envelope settles, independently of amplitude decay." },
    HelpRow { "modSustain", "", "Set the Studio FM modulation amount sustained while the note is held." },
};
// clang-format on

constexpr std::array<std::string_view, 8> compressorOrder { "threshold", "ratio",       "knee",   "attack",
                                                            "release",   "sidechainHP", "makeup", "mix" };
// These order arrays have static storage, so the spans that studioParameterOrder returns over them
// stay valid for the whole program.
constexpr std::array<std::string_view, 4> eqOrder { "low", "frequency", "mid", "high" };
constexpr std::array<std::string_view, 5> delayOrder { "sync", "division", "time", "feedback", "mix" };
constexpr std::array<std::string_view, 2> limiterOrder { "ceiling", "release" };

// Poly Synth ids shown in section 0 by isParameterShown.
constexpr std::array<std::string_view, 10> polySoundIds { "wave1",      "wave2",  "oscMix", "detune",
                                                          "sub",        "noise",  "cutoff", "resonance",
                                                          "pulseWidth", "octave2" };
// Poly Synth ids shown in section 1. Any id in neither list goes to every other section.
constexpr std::array<std::string_view, 9> polyEnvelopeIds { "attack",        "decay",     "sustain",
                                                            "release",       "filterEnv", "filterDecay",
                                                            "filterSustain", "keytrack",  "velocityTone" };
// FM Keys ids shown in any nonzero section. Section 0 shows every FM id not listed here.
constexpr std::array<std::string_view, 6> fmEnvelopeIds { "attack",  "decay",    "sustain",
                                                          "release", "modDecay", "modSustain" };
// Ids that studioInactiveReason reports as "Studio engine only" while character is below 0.5.
// "width" is exempted there for the reverb.
constexpr std::array<std::string_view, 11> studioOnlyIds { "filterDecay",  "filterSustain", "keytrack",
                                                           "velocityTone", "width",         "pulseWidth",
                                                           "octave2",      "modDecay",      "modSustain",
                                                           "knee",         "sidechainHP" };

// A linear scan with exact comparison, which is enough for arrays of at most eleven ids.
template <std::size_t size>
bool isOneOf(std::string_view id, const std::array<std::string_view, size>& ids) noexcept
{
    for (std::string_view candidate : ids)
        if (candidate == id)
            return true;
    return false;
}

// Overload for the brace lists written inline in studioParameterGroup.
bool isOneOf(std::string_view id, std::initializer_list<std::string_view> ids) noexcept
{
    for (std::string_view candidate : ids)
        if (candidate == id)
            return true;
    return false;
}

// Whether `kind` is one of the '|'-separated kinds.
bool listsKind(std::string_view kinds, std::string_view kind) noexcept
{
    // Walks one '|'-separated segment per pass. Tracing "compressor|limiter" against "limiter":
    // the first segment "compressor" fails, its prefix plus the bar is removed, and "limiter" then
    // matches.
    while (!kinds.empty())
    {
        const std::size_t bar = kinds.find('|');
        if (kinds.substr(0, bar) == kind)
            return true;
        // The last segment has no bar after it, so the loop stops once that segment has been
        // compared.
        if (bar == std::string_view::npos)
            break;
        kinds.remove_prefix(bar + 1);
    }
    return false;
}

// A pad parameter's id after its first "." (empty without one); other ids as they stand.
std::string_view withoutPadPrefix(std::string_view id) noexcept
{
    // Any id that begins with "pad" is treated as a pad id. "pad3.tune" gives "tune", while "pad3"
    // without a dot gives an empty key that matches no help row.
    if (!id.starts_with("pad"))
        return id;
    const std::size_t dot = id.find('.');
    return dot == std::string_view::npos ? std::string_view {} : id.substr(dot + 1);
}

// Shortest form with up to six significant digits.
juce::String general(double value)
{
    // %g keeps six significant digits and drops trailing zeros: 25.0 prints "25" and 1234567
    // prints "1.23457e+06".
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The decimal number at the start of the text after any spaces, 0 when there is none. Only plain
// decimal notation counts: words such as "inf" or "nan" are not numbers to a typed value.
double leadingNumber(const juce::String& text)
{
    const std::string utf8 = text.toStdString();
    // Text that is empty or only whitespace reads as 0.
    std::size_t position = utf8.find_first_not_of(" \t\r\n");
    if (position == std::string::npos)
        return 0.0;
    double sign = 1.0;
    // The sign is taken here for both '+' and '-' because std::from_chars accepts neither a
    // leading '+' nor a space after the sign. "- 5" therefore reads as 0.
    if (utf8[position] == '+' || utf8[position] == '-')
    {
        sign = utf8[position] == '-' ? -1.0 : 1.0;
        ++position;
    }
    const char* first = utf8.data() + position;
    const char* last = utf8.data() + utf8.size();
    // A digit, or a point followed by a digit, must come first. This keeps from_chars from
    // accepting "inf" or "nan", so ".5 s" reads as 0.5 and "abc" as 0.
    const bool startsWithDigit = first < last && *first >= '0' && *first <= '9';
    const bool startsWithPoint = last - first >= 2 && first[0] == '.' && first[1] >= '0' && first[1] <= '9';
    if (!startsWithDigit && !startsWithPoint)
        return 0.0;
    double value = 0.0;
    // from_chars stops at the first character that cannot continue the number, so "2.5k" reads 2.5
    // and "30 ms" reads 30.
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // On out_of_range, from_chars leaves `value` untouched but still sets `end` past the matched
    // text, so `digits` holds the whole number. "1e400" gives +infinity and "1e-400" gives 0.
    if (error == std::errc::result_out_of_range)
    {
        // Too large a number reads as infinite, too small as 0; the control clamps either.
        const std::string_view digits(first, static_cast<std::size_t>(end - first));
        const bool tiny =
            digits.find("e-") != std::string_view::npos || digits.find("E-") != std::string_view::npos;
        return tiny ? 0.0 : sign * std::numeric_limits<double>::infinity();
    }
    // Any other error reads as 0.
    return error == std::errc {} ? sign * value : 0.0;
}

bool isUnitRange(const juce::NormalisableRange<float>& range) noexcept
{
    // An exact float comparison of the bounds only, ignoring skew and interval. These 0-1 ranges
    // are the ones shown and typed as percentages.
    return range.start == 0.0f && range.end == 1.0f;
}

} // namespace

bool isStudioInstrument(std::string_view kind) noexcept
{
    return kind == "drumsynth" || kind == "polysynth" || kind == "fmkeys";
}

juce::String studioPadName(int pad)
{
    // A pad outside 0-15 gives an empty name, so the Drum Synth caption then ends after "Selected
    // pad: ".
    return pad >= 0 && pad < studioPadCount ? padNames[static_cast<std::size_t>(pad)] : "";
}

juce::String parameterHelpText(std::string_view kind, std::string_view parameterId)
{
    // The first row whose key matches and whose kinds are empty or list `kind` wins. "ratio" on
    // fmkeys gets the modulator sentence, on a compressor the compression one. "pad3.decay" on
    // drumsynth gets the drum decay row.
    const std::string_view key = withoutPadPrefix(parameterId);
    for (const HelpRow& row : helpRows)
        if (row.key == key && (row.kinds.empty() || listsKind(row.kinds, kind)))
            return row.text;
    // Used for any key without a row, including the empty key of a pad id that has no dot.
    return "Adjust this saved parameter on the current instrument or effect.";
}

juce::String decimalText(double value, int decimals)
{
    char text[64];
    // printf rounding applies, so decimalText(2.5, 2) gives "2.50" and decimalText(0.04, 1) gives
    // "0.0".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

juce::String gainText(double linearGain)
{
    // Zero or negative gain has no logarithm and reads "-inf dB". A gain of 0.5 gives
    // 20*log10(0.5) = -6.02, written "-6.0 dB", and 1 gives "0.0 dB".
    return linearGain <= 0.0 ? juce::String("-inf dB")
                             : decimalText(20.0 * std::log10(linearGain), 1) + " dB";
}

double gainFromText(const juce::String& text)
{
    // "inf" anywhere in the text, including "+inf", gives gain 0. "-6 dB" gives 10^(-0.3), about
    // 0.501. Text with no leading number reads as 0 dB, that is gain 1.
    return text.containsIgnoreCase("inf") ? 0.0 : std::pow(10.0, leadingNumber(text) / 20.0);
}

juce::String formatControlValue(const juce::AudioParameterFloat& parameter, double value)
{
    // Units come from substrings such as "(Hz)" in the display name, truncated to 100 characters,
    // so a unit placed later in a longer name would be missed.
    const juce::String name = parameter.getName(100);
    const juce::String id = parameter.getParameterID();
    const double x = value;
    // Checked before the "(Hz)" branch, so a sidechain value below 1 shows "Off" whatever unit its
    // name carries.
    if (id == "sidechainHP" && x < 1.0)
        return "Off";
    // 2500 gives "2.50 kHz" and 440 gives "440.0 Hz".
    if (name.contains("(Hz)"))
        return x >= 1'000.0 ? decimalText(x / 1'000.0, 2) + " kHz" : decimalText(x, 1) + " Hz";
    // Values under one second switch to milliseconds: 0.03 gives "30.0 ms" and 1.5 gives "1.50 s".
    if (name.contains("(s)"))
        return x < 1.0 ? decimalText(x * 1'000.0, 1) + " ms" : decimalText(x, 2) + " s";
    if (name.contains("(ms)"))
        return decimalText(x, 1) + " ms";
    if (name.contains("(dB)"))
        return decimalText(x, 1) + " dB";
    // The unit-name branches come first, so these id branches apply only to names without (Hz),
    // (s), (ms) or (dB). endsWith also matches pad ids: "pad3.pan" at -0.25 gives "25 L", and
    // anything within 0.005 of zero reads "Center".
    if (id.endsWith("pan"))
        return std::abs(x) < 0.005 ? juce::String("Center")
                                   : general(std::abs(x) * 100.0) + (x < 0.0 ? " L" : " R");
    if (id.endsWith("gain"))
        return gainText(x);
    if (id == "pulseWidth")
        return decimalText(x * 100.0, 1) + " %";
    if (id == "detune")
        return decimalText(x, 1) + " ct";
    // Only positive values get an explicit '+'. Negative ones carry their own '-' from
    // decimalText, and zero gets no sign.
    if (id.endsWith(".tune"))
        return (x > 0.0 ? "+" : "") + decimalText(x, 1) + " st";
    if (id == "ratio")
        return decimalText(x, 2) + " : 1";
    // A 0-1 range at 0.25 shows "25.0 %".
    if (isUnitRange(parameter.range))
        return decimalText(x * 100.0, 1) + " %";
    // Ranges with whole-number steps use %g, so 12 shows "12". Finer ranges show two decimals.
    return parameter.range.interval >= 1.0f ? general(x) : decimalText(x, 2);
}

double parseControlValue(const juce::AudioParameterFloat& parameter, const juce::String& text)
{
    const juce::String name = parameter.getName(100);
    const juce::String id = parameter.getParameterID();
    // Handled before leadingNumber, which would read "-inf" as 0 rather than as silence.
    if (id.endsWith("gain"))
        return gainFromText(text);
    const double v = leadingNumber(text);
    // Checked before the unit-range test: "50" gives 0.5.
    if (id == "pulseWidth")
        return v / 100.0;
    // Any "k" in the text scales the number: "2.5k" and "2.5 kHz" both give 2500.
    if (name.contains("(Hz)") && text.containsIgnoreCase("k"))
        return v * 1'000.0;
    // "30 ms" gives 0.03, while "1.5 s" or a bare "1.5" stays in seconds.
    if (name.contains("(s)") && text.containsIgnoreCase("ms"))
        return v / 1'000.0;
    if (id.endsWith("pan"))
    {
        if (text.containsIgnoreCase("center"))
            return 0.0;
        // Any "l" in the text means left: "25 L" gives -0.25, "25 R" gives 0.25, and "-25" also
        // gives -0.25.
        return text.containsIgnoreCase("l") ? -std::abs(v) / 100.0 : v / 100.0;
    }
    // Typed percentages of 0-1 ranges: "25" gives 0.25.
    if (isUnitRange(parameter.range))
        return v / 100.0;
    // Everything else is the bare number: "4.00 : 1" gives 4, "+1.0 st" gives 1, and "Off" gives
    // 0.
    return v;
}

std::span<const std::string_view> studioParameterOrder(std::string_view kind) noexcept
{
    if (kind == "compressor")
        return compressorOrder;
    if (kind == "eq")
        return eqOrder;
    if (kind == "delay")
        return delayOrder;
    if (kind == "limiter")
        return limiterOrder;
    // Kinds without a fixed order get an empty span.
    return {};
}

bool isParameterShown(std::string_view kind, int selectedPad, int selectedSection,
                      std::string_view parameterId)
{
    // Excluded for every kind, before any section rule is applied.
    if (parameterId == "character" || parameterId == "master")
        return false;
    // The trailing "." keeps pad 1 from also showing the ids of pads 10-15. Drum Synth ids without
    // a pad prefix are never shown.
    if (kind == "drumsynth")
        return parameterId.starts_with("pad" + std::to_string(selectedPad) + ".");
    if (kind == "polysynth")
    {
        const bool sound = isOneOf(parameterId, polySoundIds);
        const bool envelope = isOneOf(parameterId, polyEnvelopeIds);
        if (selectedSection == 0)
            return sound;
        if (selectedSection == 1)
            return envelope;
        // Any section other than 0 and 1, negative ones included, shows the ids in neither list.
        return !sound && !envelope;
    }
    if (kind == "fmkeys")
        return isOneOf(parameterId, fmEnvelopeIds) == (selectedSection != 0);
    // Effects have no sections, so every remaining parameter is shown.
    return true;
}

juce::String studioParameterGroup(std::string_view kind, std::string_view parameterId)
{
    const std::string_view id = withoutPadPrefix(parameterId);
    // The level and blend groups are checked before the kind, so compressor "mix" is BLEND and a
    // pad's gain is LEVEL.
    if (isOneOf(id, { "gain", "pan", "output", "makeup", "master" }))
        return "LEVEL";
    if (id == "mix" || id == "width")
        return "BLEND";
    if (kind == "compressor")
    {
        if (id == "attack" || id == "release")
            return "RESPONSE";
        return id == "sidechainHP" ? "DETECTOR" : "DYNAMICS";
    }
    if (kind == "limiter")
        return id == "release" ? "RECOVERY" : "PEAK CONTROL";
    if (kind == "eq")
        return id == "low" ? "LOW SHELF" : id == "high" ? "HIGH SHELF" : "MID BAND";
    if (kind == "delay")
        return id == "feedback" ? "REPEATS" : "TIMING";
    if (kind == "reverb")
        return id == "damping" ? "TONE" : "SPACE";
    // Every saturation id other than the level and blend ones falls here.
    if (kind == "saturation")
        return "HARMONICS";
    if (kind == "filter")
        return "FILTER";
    // Reached only by instruments and the effect kinds not matched above. The check comes before
    // the envelope tests, so "keytrack" is FILTER rather than FILTER ENVELOPE.
    if (isOneOf(id, { "cutoff", "resonance", "keytrack" }))
        return "FILTER";
    if (kind == "bitcrusher")
        return "DIGITAL TEXTURE";
    if (kind == "gate")
        return "RHYTHM";
    if (isOneOf(id, { "attack", "decay", "sustain", "release" }))
        return "AMPLITUDE";
    // Catches "filterEnv", "filterDecay" and "filterSustain".
    if (id.starts_with("filter"))
        return "FILTER ENVELOPE";
    // Catches "modDecay", "modSustain", "lfoRate" and "lfoDepth".
    if (id.starts_with("mod") || id.starts_with("lfo"))
        return "MODULATION";
    if (isOneOf(id, { "mono", "glide", "choke" }))
        return "PERFORMANCE";
    if (id == "velocity" || id == "velocityTone")
        return "EXPRESSION";
    // Remaining pad ids such as engine, tune, tone, noise and transient.
    if (kind == "drumsynth")
        return "DRUM VOICE";
    return kind == "fmkeys" ? "FM TONE" : "OSCILLATORS";
}

juce::String studioInactiveReason(std::string_view kind, std::string_view parameterId,
                                  const std::function<double(std::string_view)>& valueOf)
{
    const std::string_view id = parameterId;
    // The reverb's width is not Studio-only, while the Poly Synth's width listed in studioOnlyIds
    // is.
    const bool studioOnly = isOneOf(id, studioOnlyIds) && !(kind == "reverb" && id == "width");
    // A character below 0.5 selects the Classic engine. This test runs first, so its reason wins
    // over the delay and Poly Synth ones.
    if (valueOf("character") < 0.5 && (studioOnly || (kind == "compressor" && id == "mix")))
        return "Studio engine only";
    // Both delay checks split at 0.5, so at any sync value exactly one of time and division is
    // reported inactive.
    if (kind == "delay" && id == "time" && valueOf("sync") > 0.5)
        return "Tempo sync active";
    if (kind == "delay" && id == "division" && valueOf("sync") <= 0.5)
        return "Enable tempo sync";
    if (kind == "polysynth")
    {
        // Glide only acts in Mono mode, and stereo width only acts on polyphonic voices.
        if (id == "glide" && valueOf("mono") <= 0.5)
            return "Select Mono mode";
        if (id == "width" && valueOf("mono") > 0.5)
            return "Polyphonic voices only";
        // Wave values are rounded to choice indices. pulseWidth stays active while either
        // oscillator's index is 2, the value this check treats as Pulse.
        constexpr double pulse = 2.0;
        if (id == "pulseWidth" && std::round(valueOf("wave1")) != pulse &&
            std::round(valueOf("wave2")) != pulse)
            return "Select Pulse waveform";
    }
    // An empty string means the parameter is active.
    return {};
}

juce::String studioSubtitle(std::string_view kind)
{
    if (kind == "drumsynth")
        return "16 synthesized pads | select and hold to audition";
    if (kind == "polysynth")
        return "Two oscillators | independent filter envelope | stereo voice spread";
    if (kind == "fmkeys")
        return "Two operators | velocity-shaped tone | independent modulation envelope";
    if (kind == "limiter")
        return "Stereo sample-peak limiting | 64-sample lookahead";
    if (kind == "saturation")
        return "Studio antialiasing | aligned dry / wet | 1-sample compensated latency";
    // Used for every effect without its own line above.
    return "Stereo processing | live parameter editing | A/B comparison";
}

juce::String studioSectionCaption(std::string_view kind, int selection)
{
    if (kind == "drumsynth")
        return "Selected pad: " + studioPadName(selection);
    const int selectedSection = selection;
    if (kind == "polysynth")
    {
        if (selectedSection == 0)
            return "OSCILLATORS  /  FILTER    |    build the tone";
        if (selectedSection == 1)
            return "AMPLITUDE + FILTER ENVELOPES    |    shape each note";
        // Any section other than 0 and 1, matching isParameterShown.
        return "PERFORMANCE + MOTION    |    glide, movement and stereo";
    }
    if (kind == "fmkeys")
        return selectedSection == 0 ? "MODULATOR  /  CARRIER  /  FILTER    |    shape the harmonics"
                                    : "AMPLITUDE + MODULATOR ENVELOPES    |    body and brightness";
    if (kind == "compressor")
        return "DETECTOR  /  GAIN REDUCTION  /  PARALLEL MIX";
    if (kind == "saturation")
        return "DRIVE  /  HARMONICS  /  DRY / WET  /  OUTPUT";
    if (kind == "eq")
        return "LOW SHELF  /  MID BAND  /  HIGH SHELF";
    if (kind == "delay")
        return "TIME / TEMPO  /  REPEATS  /  DRY / WET";
    if (kind == "reverb")
        return "ROOM  /  DAMPING  /  STEREO  /  DRY / WET";
    if (kind == "limiter")
        return "INPUT GAIN  /  SAMPLE-PEAK CEILING  /  RECOVERY";
    if (kind == "filter")
        return "FILTER TYPE  /  CUTOFF / RESONANCE  /  DRY / WET";
    if (kind == "chorus")
        return "MOVEMENT  /  DEPTH  /  DRY / WET";
    if (kind == "bitcrusher")
        return "BIT DEPTH  /  SAMPLE HOLD  /  DRY / WET";
    // Reached by the gate and by any kind not listed above.
    return "TEMPO  /  RHYTHM  /  SMOOTHING";
}

} // namespace quillvane
