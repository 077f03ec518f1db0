/*
 * Builds the parameter tables of the three built-in instruments as lists of
 * InstrumentParameterSpec, and maps an instrument id to its display name.
 * builtinInstrumentParameters picks drumSynth, polySynth or fmKeys by exact id. Each returns its
 * specs in a fixed order, and the drum_param, poly_param and fm_param positions in the header
 * index into that order. The drum list is generated: sixteen pads from padModels with ten
 * parameters each, then master gain and the shared character switch. The two synth lists are
 * written out in full, with character placed at positions 18 and 10.
 */
#include "instruments/BuiltinInstrumentParameters.h"

#include <array>

namespace quillvane
{
namespace
{

// A pad's display label and the default of its engine parameter. The default is held as a float
// because it becomes a spec's default value.
struct PadModel
{
    std::string_view name;
    // Engine number from the list below, 0 to 7, matching the engine parameter's range and its
    // step of 1.
    float engine;
};

// Engine numbers: 0 Kick, 1 Snare, 2 Clap, 3 Hat, 4 Tom, 5 Rim, 6 Percussion, 7 Cymbal.
constexpr std::array<PadModel, drum_param::pads> padModels { {
    { "Kick", 0.0f },
    { "Rim", 5.0f },
    { "Snare", 1.0f },
    { "Clap", 2.0f },
    { "Low Tom", 4.0f },
    { "Mid Tom", 4.0f },
    { "Closed Hat", 3.0f },
    { "Percussion", 6.0f },
    { "High Tom", 4.0f },
    { "Rim 2", 5.0f },
    { "Open Hat", 3.0f },
    { "Cymbal", 7.0f },
    { "Clap 2", 2.0f },
    { "Shaker", 3.0f },
    { "Metal Perc", 6.0f },
    { "Ride", 7.0f },
} };

// The switch between the two sound engines is a stepped 0..1 value that defaults to 1. The
// processor reads any value above 0.5 as Studio, so Studio is the default.
InstrumentParameterSpec character()
{
    return { "character", "Sound engine", 0.0f, 1.0f, 1.0f, 1.0f };
}

std::vector<InstrumentParameterSpec> drumSynth()
{
    std::vector<InstrumentParameterSpec> list;
    // drum_param::count is 162 (16 pads × 10, plus master, plus character), so the pushes below
    // never reallocate.
    list.reserve(drum_param::count);
    for (int pad = 0; pad < drum_param::pads; ++pad)
    {
        const auto& model = padModels[static_cast<std::size_t>(pad)];
        // Ids look like "pad3.tone", and names take the pad model's label, so pad 3's tone is
        // named "Clap Tone".
        const std::string prefix = "pad" + std::to_string(pad) + ".";
        const std::string name(model.name);
        // Pads 0 (Kick) and 10 (Open Hat) default to a 0.5 s decay; every other pad defaults to
        // 0.15 s.
        const bool longDecay = pad == 0 || pad == 10;
        // Pads 6 (Closed Hat) and 10 (Open Hat) start in choke group 1, so on one channel striking
        // either cuts the other. Group 0 means the pad chokes nothing.
        const bool hatGroup = pad == 6 || pad == 10;
        // These ten pushes must follow drum_param's engine..choke order (0-9), because each
        // parameter is addressed at perPad × pad + key.
        list.push_back({ prefix + "engine", name + " Engine", 0.0f, 7.0f, 1.0f, model.engine });
        list.push_back({ prefix + "tune", name + " Tune (semitones)", -24.0f, 24.0f, 0.0f, 0.0f });
        list.push_back(
            { prefix + "decay", name + " Decay (s)", 0.01f, 4.0f, 0.0f, longDecay ? 0.5f : 0.15f });
        list.push_back({ prefix + "tone", name + " Tone", 0.0f, 1.0f, 0.0f, 0.55f });
        list.push_back({ prefix + "noise", name + " Noise", 0.0f, 1.0f, 0.0f, 0.4f });
        list.push_back({ prefix + "transient", name + " Transient", 0.0f, 1.0f, 0.0f, 0.35f });
        list.push_back({ prefix + "drive", name + " Drive (dB)", 0.0f, 24.0f, 0.0f, 2.0f });
        list.push_back({ prefix + "gain", name + " Gain", 0.0f, 1.5f, 0.0f, 0.7f });
        list.push_back({ prefix + "pan", name + " Pan", -1.0f, 1.0f, 0.0f, 0.0f });
        list.push_back({ prefix + "choke", name + " Choke group", 0.0f, 8.0f, 1.0f, hatGroup ? 1.0f : 0.0f });
    }
    // After the 160 pad entries, master lands at 160 and character at 161, matching
    // drum_param::master and drum_param::character.
    list.push_back({ "master", "Master gain", 0.0f, 1.0f, 0.0f, 0.75f });
    list.push_back(character());
    return list;
}

std::vector<InstrumentParameterSpec> polySynth()
{
    // Entry order here is poly_param's order, with character at 18 between master and filterDecay.
    // Inserting or moving an entry shifts every later position and the saved layout.
    return {
        { "wave1", "Oscillator 1 (sine/saw/pulse/triangle)", 0.0f, 3.0f, 1.0f, 1.0f },
        { "wave2", "Oscillator 2 (sine/saw/pulse/triangle)", 0.0f, 3.0f, 1.0f, 2.0f },
        { "oscMix", "Oscillator blend", 0.0f, 1.0f, 0.0f, 0.35f },
        { "detune", "Oscillator 2 detune (cents)", -50.0f, 50.0f, 0.0f, 7.0f },
        { "sub", "Sub level", 0.0f, 1.0f, 0.0f, 0.15f },
        { "noise", "Noise level", 0.0f, 1.0f, 0.0f, 0.0f },
        { "cutoff", "Filter cutoff (Hz)", 30.0f, 20'000.0f, 0.0f, 2'500.0f },
        { "resonance", "Resonance", 0.0f, 0.9f, 0.0f, 0.15f },
        { "attack", "Attack (s)", 0.001f, 4.0f, 0.0f, 0.006f },
        { "decay", "Decay (s)", 0.005f, 4.0f, 0.0f, 0.25f },
        { "sustain", "Sustain", 0.0f, 1.0f, 0.0f, 0.65f },
        { "release", "Release (s)", 0.005f, 6.0f, 0.0f, 0.3f },
        { "mono", "Mono mode", 0.0f, 1.0f, 1.0f, 0.0f },
        { "glide", "Glide (s)", 0.0f, 2.0f, 0.0f, 0.05f },
        { "filterEnv", "Filter envelope (Hz)", 0.0f, 15'000.0f, 0.0f, 1'800.0f },
        { "lfoRate", "LFO rate (Hz)", 0.03f, 20.0f, 0.0f, 0.4f },
        { "lfoDepth", "Filter LFO depth", 0.0f, 1.0f, 0.0f, 0.05f },
        { "master", "Master gain", 0.0f, 1.0f, 0.0f, 0.32f },
        character(),
        { "filterDecay", "Filter decay (s)", 0.01f, 4.0f, 0.0f, 0.35f },
        { "filterSustain", "Filter sustain", 0.0f, 1.0f, 0.0f, 0.15f },
        { "keytrack", "Filter key tracking", 0.0f, 1.0f, 0.0f, 0.5f },
        { "velocityTone", "Velocity to tone", 0.0f, 1.0f, 0.0f, 0.35f },
        { "width", "Voice spread", 0.0f, 1.0f, 0.0f, 0.25f },
        { "pulseWidth", "Pulse width", 0.1f, 0.9f, 0.0f, 0.5f },
        { "octave2", "Oscillator 2 octave", -2.0f, 2.0f, 1.0f, 0.0f },
    };
}

std::vector<InstrumentParameterSpec> fmKeys()
{
    // Entry order here is fm_param's order, with character at 10. Moving an entry shifts every
    // later position and the saved layout.
    return {
        { "ratio", "Modulator ratio", 0.25f, 12.0f, 0.0f, 2.0f },
        { "index", "FM index", 0.0f, 12.0f, 0.0f, 2.0f },
        { "tone", "Tone", 0.0f, 1.0f, 0.0f, 0.6f },
        { "velocity", "Velocity to FM", 0.0f, 1.0f, 0.0f, 0.7f },
        { "attack", "Attack (s)", 0.001f, 4.0f, 0.0f, 0.003f },
        { "decay", "Decay (s)", 0.005f, 6.0f, 0.0f, 0.6f },
        { "sustain", "Sustain", 0.0f, 1.0f, 0.0f, 0.2f },
        { "release", "Release (s)", 0.005f, 6.0f, 0.0f, 0.5f },
        { "drive", "Drive", 0.0f, 1.0f, 0.0f, 0.05f },
        { "master", "Master gain", 0.0f, 1.0f, 0.0f, 0.35f },
        character(),
        { "modDecay", "Modulator decay (s)", 0.01f, 6.0f, 0.0f, 0.32f },
        { "modSustain", "Modulator sustain", 0.0f, 1.0f, 0.0f, 0.12f },
        { "keytrack", "Tone key tracking", 0.0f, 1.0f, 0.0f, 0.4f },
        { "width", "Voice spread", 0.0f, 1.0f, 0.0f, 0.15f },
    };
}

} // namespace

// The comparison is exact and case-sensitive; any other id yields an empty list.
std::vector<InstrumentParameterSpec> builtinInstrumentParameters(std::string_view instrumentId)
{
    if (instrumentId == "drumsynth")
        return drumSynth();
    if (instrumentId == "polysynth")
        return polySynth();
    if (instrumentId == "fmkeys")
        return fmKeys();
    return {};
}

// The processor treats an empty result here as an unknown instrument id.
std::string_view builtinInstrumentDisplayName(std::string_view instrumentId) noexcept
{
    if (instrumentId == "drumsynth")
        return "Drum Synth";
    if (instrumentId == "polysynth")
        return "Poly Synth";
    if (instrumentId == "fmkeys")
        return "FM Keys";
    return {};
}

} // namespace quillvane
