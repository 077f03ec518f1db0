#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

// The Vuzuz Odi instrument keeps its whole sound in 235 float parameters: 27 global rows, then
// 13 rows for each of its 16 drum pads. The table fixes their ids, names, ranges, defaults and
// steps (0 = continuous); its order is the processor's parameter order. Ids are stored in
// projects and presets and may never change.
struct SoundLabParameterSpec
{
    std::string id;
    std::string name;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    float step = 0.0f;
};

inline constexpr std::size_t soundLabGlobalRows = 27;
inline constexpr std::size_t soundLabPadCount = 16;
inline constexpr std::size_t soundLabRowsPerPad = 13;
inline constexpr std::size_t soundLabParameterCount =
    soundLabGlobalRows + soundLabPadCount * soundLabRowsPerPad;

// Built once, on first use from any thread, and read-only afterwards.
[[nodiscard]] const std::vector<SoundLabParameterSpec>& soundLabParameterTable();

// The drum names of pads 0-15 (MIDI notes 36-51): "Kick" ... "Ride".
[[nodiscard]] const std::array<const char*, soundLabPadCount>& soundLabDrumPadNames() noexcept;

// A complete set of values for the 235 parameters, with a name and the voices' noise seed.
// `values` is ordered by id in byte order, the order the saved blob lists them in.
struct SoundLabPatch
{
    std::int32_t version = 1;
    std::int64_t seed = 42;
    std::string name = "Midnight Sub";
    std::map<std::string, float> values;

    bool operator==(const SoundLabPatch&) const = default;
};

} // namespace quillvane
