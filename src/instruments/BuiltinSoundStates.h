#pragma once

#include "document/model/PluginState.h"

#include <string>
#include <string_view>

namespace quillvane
{

// The slot states of the built-in sounds. Each carries format "Quillvane", an identifier that
// names the sound's kind ("quillvane.instrument." or "quillvane.stock." + kind) and a short
// description text saying which kind it plays, its factory preset and the generation of the
// factory sounds ("2"). Slot ids are "builtin-" or "stock-", the monotonic clock in
// nanoseconds, "-" and a per-process counter of that family (atomic, first value 1).

// "Drum Synth", "Poly Synth", "FM Keys", "Vuzuz Odi"; empty for any other kind.
[[nodiscard]] std::string_view builtinInstrumentKindName(std::string_view kind) noexcept;

// The display names of the ten stock effects ("EQ" ... "Rhythmic Gate"); empty otherwise.
[[nodiscard]] std::string_view stockEffectKindName(std::string_view kind) noexcept;

// An instrument slot: <QUILLVANE soundVersion="2" instrument="KIND" preset="PRESET"/>, the
// preset possibly empty. std::invalid_argument "Unknown Quillvane instrument.", "Unknown
// Quillvane factory preset." or "Factory preset belongs to a different instrument.".
[[nodiscard]] PluginState makeBuiltinInstrumentState(const std::string& kind, const std::string& presetId);

// A stock effect slot: <QUILLVANE soundVersion="2" effect="KIND"/>. std::invalid_argument
// "Unknown Quillvane stock effect." for a kind outside the ten.
[[nodiscard]] PluginState makeStockEffectState(const std::string& kind);

} // namespace quillvane
