/*
 * Builds the parameter table once. It lists 27 global rows in fixed order, then 13 rows for each
 * of the 16 drum pads. Pad row ids are "padN." plus a key, and their names are the pad name plus a
 * suffix. padKinds and padNames are parallel arrays indexed by pad number, and each pad's kind
 * picks several of its defaults.
 */
#include "instruments/SoundLabParameters.h"

namespace quillvane
{
namespace
{

// These numbers are what a pad's "type" row stores, and that row has a range of 0-7.
enum PadKind
{
    kick = 0,
    snare = 1,
    clap = 2,
    hat = 3,
    tom = 4,
    rim = 5,
    percussion = 6,
    cymbal = 7,
};

// Several pads share a kind. Pads 4, 5 and 8 are toms, and pad 13, named Shaker, uses the hat
// kind.
constexpr std::array<PadKind, soundLabPadCount> padKinds { kick, rim,        snare,      clap,  tom, tom,
                                                           hat,  percussion, tom,        rim,   hat, cymbal,
                                                           clap, hat,        percussion, cymbal };

constexpr std::array<const char*, soundLabPadCount> padNames {
    "Kick",     "Rim",   "Snare",    "Clap",   "Low Tom", "Mid Tom", "Closed Hat", "Percussion",
    "High Tom", "Rim 2", "Open Hat", "Cymbal", "Clap 2",  "Shaker",  "Metal Perc", "Ride"
};

std::vector<SoundLabParameterSpec> buildTable()
{
    // Fields run id, name, minimum, maximum, default, step. Step 1 marks whole-number rows such as
    // mode and mono.
    std::vector<SoundLabParameterSpec> table = {
        { "mode", "Sound mode", 0.0f, 3.0f, 1.0f, 1.0f },
        { "root", "Audition root (MIDI)", 0.0f, 127.0f, 36.0f, 1.0f },
        { "fine", "Fine tune (cents)", -100.0f, 100.0f, 0.0f, 0.0f },
        { "output", "Output", 0.0f, 1.0f, 0.35f, 0.0f },
        { "wave1", "Oscillator 1", 0.0f, 3.0f, 0.0f, 1.0f },
        { "wave2", "Oscillator 2", 0.0f, 3.0f, 3.0f, 1.0f },
        { "blend", "Oscillator blend", 0.0f, 1.0f, 0.12f, 0.0f },
        { "detune", "Detune (cents)", -40.0f, 40.0f, 0.0f, 0.0f },
        { "sub", "Sub octave", 0.0f, 1.0f, 0.0f, 0.0f },
        { "noise", "Noise", 0.0f, 1.0f, 0.0f, 0.0f },
        { "cutoff", "Filter cutoff (Hz)", 25.0f, 20000.0f, 2400.0f, 0.0f },
        { "resonance", "Resonance", 0.0f, 0.85f, 0.08f, 0.0f },
        { "attack", "Attack (s)", 0.0005f, 3.0f, 0.003f, 0.0f },
        { "decay", "Decay (s)", 0.01f, 6.0f, 0.5f, 0.0f },
        { "sustain", "Sustain", 0.0f, 1.0f, 0.8f, 0.0f },
        { "release", "Release (s)", 0.005f, 8.0f, 0.15f, 0.0f },
        { "filterEnv", "Filter envelope (Hz)", 0.0f, 16000.0f, 1000.0f, 0.0f },
        { "filterDecay", "Filter decay (s)", 0.01f, 5.0f, 0.3f, 0.0f },
        { "drive", "Drive (dB)", 0.0f, 18.0f, 2.0f, 0.0f },
        { "width", "Voice width", 0.0f, 1.0f, 0.0f, 0.0f },
        { "lfoRate", "Motion rate (Hz)", 0.03f, 16.0f, 0.4f, 0.0f },
        { "lfoDepth", "Motion depth", 0.0f, 1.0f, 0.0f, 0.0f },
        { "mono", "Mono / legato", 0.0f, 1.0f, 1.0f, 1.0f },
        { "glide", "Glide (s)", 0.0f, 1.5f, 0.055f, 0.0f },
        { "pitchDrop", "Pitch drop (semitones)", 0.0f, 36.0f, 0.0f, 0.0f },
        { "pitchDecay", "Pitch fall (s)", 0.001f, 1.0f, 0.018f, 0.0f },
        { "tone", "Harmonic body", 0.0f, 1.0f, 0.3f, 0.0f },
    };
    // Reserves room for the pad rows so the push_backs below never reallocate.
    table.reserve(soundLabParameterCount);
    for (std::size_t pad = 0; pad < soundLabPadCount; ++pad)
    {
        const PadKind kind = padKinds[pad];
        const std::string prefix = "pad" + std::to_string(pad) + ".";
        const std::string name = std::string(padNames[pad]) + " ";
        // Body note by kind: kick 31, tom 45, snare 54, anything else 72.
        const float root = kind == kick ? 31.0f : kind == tom ? 45.0f : kind == snare ? 54.0f : 72.0f;
        // Pad 10, the open hat, gets 0.4 so it rings longer than the other hat-kind pads at 0.12.
        const float decay = kind == kick ? 0.3f : kind == cymbal ? 0.65f : pad == 10 ? 0.4f : 0.12f;
        const float noise = kind == kick ? 0.04f : (kind == tom || kind == rim) ? 0.15f : 0.7f;
        const float gain = kind == kick ? 0.9f : kind == snare ? 0.72f : kind == hat ? 0.4f : 0.6f;
        // Pads 6 and 10, the closed and open hats, share choke group 1, so striking one fades the
        // other. Every other pad starts in group 0.
        const float choke = pad == 6 || pad == 10 ? 1.0f : 0.0f;
        const float pitchDrop = kind == kick ? 24.0f : kind == tom ? 5.0f : 0.0f;
        // For pad 3 the key "gain" becomes the id "pad3.gain" and the name "Clap gain".
        const auto row = [&](const char* key, const char* suffix, float minimum, float maximum, float value,
                             float step) {
            table.push_back({ prefix + key, name + suffix, minimum, maximum, value, step });
        };
        row("type", "type", 0.0f, 7.0f, static_cast<float>(kind), 1.0f);
        row("root", "body note", 24.0f, 96.0f, root, 1.0f);
        row("fine", "fine (cents)", -100.0f, 100.0f, 0.0f, 0.0f);
        row("decay", "decay (s)", 0.015f, 4.0f, decay, 0.0f);
        row("tone", "tone", 0.0f, 1.0f, 0.55f, 0.0f);
        row("noise", "noise", 0.0f, 1.0f, noise, 0.0f);
        row("transient", "transient", 0.0f, 1.0f, 0.3f, 0.0f);
        row("drive", "drive (dB)", 0.0f, 18.0f, 2.0f, 0.0f);
        row("gain", "gain", 0.0f, 1.0f, gain, 0.0f);
        row("pan", "pan", -1.0f, 1.0f, 0.0f, 0.0f);
        row("choke", "choke", 0.0f, 8.0f, choke, 1.0f);
        row("pitchDrop", "pitch drop", 0.0f, 36.0f, pitchDrop, 0.0f);
        row("pitchDecay", "pitch fall (s)", 0.001f, 1.0f, 0.013f, 0.0f);
    }
    return table;
}

} // namespace

const std::vector<SoundLabParameterSpec>& soundLabParameterTable()
{
    // A function-local static is built once in a thread-safe way on first call, and later calls
    // return the same vector.
    static const std::vector<SoundLabParameterSpec> table = buildTable();
    return table;
}

const std::array<const char*, soundLabPadCount>& soundLabDrumPadNames() noexcept
{
    return padNames;
}

} // namespace quillvane
