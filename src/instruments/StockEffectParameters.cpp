/*
 * Holds constant tables of parameter specs (id, label, range, default) for the ten stock effects,
 * plus helpers to look them up by effect id. `StockProcessor` creates its parameters from these
 * lists in order and then reads them by position, so index 0 of a table is `param(0)` at run time.
 * The `character` spec and the compressor's later specs are kept outside the main tables so they
 * can be appended after them.
 */
#include "instruments/StockEffectParameters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillvane
{
namespace
{

// The label lists the seven choices `divisionNoteLength` maps rounded values 0 to 6 to; the delay
// and the gate share it.
constexpr std::string_view divisionName = "Division (whole/half/quarter/eighth/16th/triplet/dotted)";

// Each table's order is the index order the Classic and Studio engines read with `param(i)`;
// inserting or reordering entries shifts every later index.
constexpr std::array eq {
    StockParameterSpec { "low", "Low gain (dB)", -18.0f, 18.0f, 0.0f },
    StockParameterSpec { "mid", "Mid gain (dB)", -18.0f, 18.0f, 0.0f },
    StockParameterSpec { "high", "High gain (dB)", -18.0f, 18.0f, 0.0f },
    StockParameterSpec { "frequency", "Mid frequency (Hz)", 100.0f, 10'000.0f, 1'000.0f },
};

constexpr std::array compressor {
    StockParameterSpec { "threshold", "Threshold (dB)", -60.0f, 0.0f, -18.0f },
    StockParameterSpec { "ratio", "Ratio", 1.0f, 20.0f, 4.0f },
    StockParameterSpec { "attack", "Attack (ms)", 0.1f, 200.0f, 10.0f },
    StockParameterSpec { "release", "Release (ms)", 10.0f, 1'000.0f, 100.0f },
    StockParameterSpec { "makeup", "Makeup (dB)", 0.0f, 24.0f, 0.0f },
};

// Kept out of `compressor` so these specs follow `character` and the earlier indices stay
// unchanged.
constexpr std::array compressorLate {
    StockParameterSpec { "knee", "Knee (dB)", 0.0f, 18.0f, 6.0f },
    StockParameterSpec { "mix", "Wet mix", 0.0f, 1.0f, 1.0f },
    StockParameterSpec { "sidechainHP", "Detector highpass (Hz)", 0.0f, 400.0f, 0.0f },
};

constexpr std::array saturation {
    StockParameterSpec { "drive", "Drive (dB)", 0.0f, 30.0f, 8.0f },
    StockParameterSpec { "mix", "Wet mix", 0.0f, 1.0f, 0.5f },
    StockParameterSpec { "output", "Output (dB)", -24.0f, 6.0f, 0.0f },
};

constexpr std::array delay {
    StockParameterSpec { "time", "Time (ms)", 1.0f, 2'000.0f, 375.0f },
    StockParameterSpec { "feedback", "Feedback", 0.0f, 0.95f, 0.35f },
    StockParameterSpec { "mix", "Wet mix", 0.0f, 1.0f, 0.25f },
    StockParameterSpec { "sync", "Tempo sync (off/on)", 0.0f, 1.0f, 0.0f },
    StockParameterSpec { "division", divisionName, 0.0f, 6.0f, 3.0f },
};

constexpr std::array reverb {
    StockParameterSpec { "size", "Room size", 0.0f, 1.0f, 0.6f },
    StockParameterSpec { "damping", "Damping", 0.0f, 1.0f, 0.5f },
    StockParameterSpec { "mix", "Wet mix", 0.0f, 1.0f, 0.25f },
    StockParameterSpec { "width", "Stereo width", 0.0f, 1.0f, 1.0f },
};

constexpr std::array limiter {
    StockParameterSpec { "ceiling", "Ceiling (dB)", -18.0f, 0.0f, -1.0f },
    StockParameterSpec { "release", "Release (ms)", 10.0f, 1'000.0f, 80.0f },
};

constexpr std::array chorus {
    StockParameterSpec { "rate", "Rate (Hz)", 0.03f, 8.0f, 0.4f },
    StockParameterSpec { "depth", "Depth", 0.0f, 1.0f, 0.5f },
    StockParameterSpec { "mix", "Wet mix", 0.0f, 1.0f, 0.3f },
};

constexpr std::array filter {
    StockParameterSpec { "mode", "Mode (lowpass/highpass/bandpass)", 0.0f, 2.0f, 0.0f },
    StockParameterSpec { "cutoff", "Cutoff (Hz)", 20.0f, 20'000.0f, 2'500.0f },
    StockParameterSpec { "resonance", "Resonance", 0.0f, 0.9f, 0.2f },
    StockParameterSpec { "mix", "Wet mix", 0.0f, 1.0f, 1.0f },
};

constexpr std::array bitcrusher {
    StockParameterSpec { "bits", "Bit depth", 2.0f, 24.0f, 12.0f },
    StockParameterSpec { "downsample", "Sample hold", 1.0f, 64.0f, 4.0f },
    StockParameterSpec { "mix", "Wet mix", 0.0f, 1.0f, 0.35f },
};

constexpr std::array gate {
    StockParameterSpec { "division", divisionName, 0.0f, 6.0f, 3.0f },
    StockParameterSpec { "depth", "Depth", 0.0f, 1.0f, 1.0f },
    StockParameterSpec { "duty", "Open fraction", 0.05f, 0.95f, 0.5f },
    StockParameterSpec { "offset", "Beat offset", 0.0f, 1.0f, 0.0f },
    StockParameterSpec { "smooth", "Smoothing (ms)", 0.1f, 50.0f, 3.0f },
};

// The default 1.0 selects the Studio engine, because `processBlock` uses Studio when this value is
// above 0.5.
constexpr StockParameterSpec character { "character", "Sound engine", 0.0f, 1.0f, 1.0f };

} // namespace

// Exact, case-sensitive comparison against the ten ids; anything else, including an empty view,
// gets an empty span.
std::span<const StockParameterSpec> stockEffectParameters(std::string_view effectId) noexcept
{
    if (effectId == "eq")
        return eq;
    if (effectId == "compressor")
        return compressor;
    if (effectId == "saturation")
        return saturation;
    if (effectId == "delay")
        return delay;
    if (effectId == "reverb")
        return reverb;
    if (effectId == "limiter")
        return limiter;
    if (effectId == "chorus")
        return chorus;
    if (effectId == "filter")
        return filter;
    if (effectId == "bitcrusher")
        return bitcrusher;
    if (effectId == "gate")
        return gate;
    return {};
}

const StockParameterSpec& stockCharacterParameter() noexcept
{
    return character;
}

std::span<const StockParameterSpec> compressorLateParameters() noexcept
{
    return compressorLate;
}

// Two ids get fixed words; any other id has only its first character upper-cased, and only if it
// is an ASCII letter from a to z, e.g. "bitcrusher" becomes "Bitcrusher".
std::string stockEffectDisplayWord(std::string_view effectId)
{
    if (effectId == "eq")
        return "EQ";
    if (effectId == "gate")
        return "Rhythmic Gate";
    std::string word(effectId);
    if (!word.empty() && word.front() >= 'a' && word.front() <= 'z')
        word.front() = static_cast<char>(word.front() - 'a' + 'A');
    return word;
}

double divisionNoteLength(double division) noexcept
{
    // Lengths in quarter notes: an eighth is 0.5, an eighth-note triplet 1/3 and a dotted eighth
    // 0.75.
    static constexpr std::array<double, 7> lengths { 4.0, 2.0, 1.0, 0.5, 0.25, 1.0 / 3.0, 0.75 };
    // NaN and infinities count as 0, a whole note. Any finite value is rounded half away from
    // zero, so 2.6 gives 3, an eighth.
    const double rounded = std::isfinite(division) ? std::round(division) : 0.0;
    // Clamping before the cast keeps the index within 0 to 6 for any input, e.g. 9 gives a dotted
    // eighth and -3 a whole note.
    return lengths[static_cast<std::size_t>(std::clamp(rounded, 0.0, 6.0))];
}

} // namespace quillvane
