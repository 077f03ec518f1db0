#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

// One parameter of a built-in instrument: id, display name, linear range, step (0 for a
// continuous value) and default.
struct InstrumentParameterSpec
{
    std::string id;
    std::string name;
    float minimum;
    float maximum;
    float step;
    float defaultValue;
};

// The instrument's parameters in creation order, `character` included; empty for an id other
// than "drumsynth", "polysynth" and "fmkeys". Saved blobs, the editor and both sound engines
// address parameters by position in this list, so the order is part of the file format.
[[nodiscard]] std::vector<InstrumentParameterSpec> builtinInstrumentParameters(std::string_view instrumentId);

// "Drum Synth", "Poly Synth", "FM Keys"; empty for any other id.
[[nodiscard]] std::string_view builtinInstrumentDisplayName(std::string_view instrumentId) noexcept;

// Positions of the Poly Synth's parameters.
namespace poly_param
{
inline constexpr int wave1 = 0;
inline constexpr int wave2 = 1;
inline constexpr int oscMix = 2;
inline constexpr int detune = 3;
inline constexpr int sub = 4;
inline constexpr int noise = 5;
inline constexpr int cutoff = 6;
inline constexpr int resonance = 7;
inline constexpr int attack = 8;
inline constexpr int decay = 9;
inline constexpr int sustain = 10;
inline constexpr int release = 11;
inline constexpr int mono = 12;
inline constexpr int glide = 13;
inline constexpr int filterEnv = 14;
inline constexpr int lfoRate = 15;
inline constexpr int lfoDepth = 16;
inline constexpr int master = 17;
inline constexpr int character = 18;
inline constexpr int filterDecay = 19;
inline constexpr int filterSustain = 20;
inline constexpr int keytrack = 21;
inline constexpr int velocityTone = 22;
inline constexpr int width = 23;
inline constexpr int pulseWidth = 24;
inline constexpr int octave2 = 25;
inline constexpr int count = 26;
} // namespace poly_param

// Positions of the FM Keys parameters.
namespace fm_param
{
inline constexpr int ratio = 0;
inline constexpr int index = 1;
inline constexpr int tone = 2;
inline constexpr int velocity = 3;
inline constexpr int attack = 4;
inline constexpr int decay = 5;
inline constexpr int sustain = 6;
inline constexpr int release = 7;
inline constexpr int drive = 8;
inline constexpr int master = 9;
inline constexpr int character = 10;
inline constexpr int modDecay = 11;
inline constexpr int modSustain = 12;
inline constexpr int keytrack = 13;
inline constexpr int width = 14;
inline constexpr int count = 15;
} // namespace fm_param

// The Drum Synth: pad p's parameters sit at perPad x p + key, then "master" and `character`.
namespace drum_param
{
inline constexpr int engine = 0;
inline constexpr int tune = 1;
inline constexpr int decay = 2;
inline constexpr int tone = 3;
inline constexpr int noise = 4;
inline constexpr int transient = 5;
inline constexpr int drive = 6;
inline constexpr int gain = 7;
inline constexpr int pan = 8;
inline constexpr int choke = 9;
inline constexpr int perPad = 10;
inline constexpr int pads = 16;
inline constexpr int firstNote = 36;
inline constexpr int master = pads * perPad;
inline constexpr int character = master + 1;
inline constexpr int count = character + 1;
} // namespace drum_param

} // namespace quillvane
