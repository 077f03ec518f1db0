#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillvane
{

// One parameter of a stock effect: id, display name, linear range and default.
struct StockParameterSpec
{
    std::string_view id;
    std::string_view name;
    float minimum;
    float maximum;
    float defaultValue;
};

// The effect's own parameters in creation order, without `character` and without the
// compressor's three later additions; empty for an id that names no stock effect.
[[nodiscard]] std::span<const StockParameterSpec> stockEffectParameters(std::string_view effectId) noexcept;

// `character` ("Sound engine"), created after every effect's own parameters.
[[nodiscard]] const StockParameterSpec& stockCharacterParameter() noexcept;

// The compressor's parameters created after `character`: knee, mix, sidechainHP.
[[nodiscard]] std::span<const StockParameterSpec> compressorLateParameters() noexcept;

// "EQ", "Rhythmic Gate", or the id with its first letter in upper case.
[[nodiscard]] std::string stockEffectDisplayWord(std::string_view effectId);

// The note length in quarter notes that a `division` value selects (rounded, clamped to 0-6):
// whole, half, quarter, eighth, sixteenth, eighth-note triplet, dotted eighth.
[[nodiscard]] double divisionNoteLength(double division) noexcept;

} // namespace quillvane
