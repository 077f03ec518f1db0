#pragma once

#include "document/model/FactoryPreset.h"
#include "instruments/ParameterValues.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

// The 74 factory presets in catalogue order. Built once on first use (thread-safe) and never
// changed; references stay valid until process exit.
[[nodiscard]] const std::vector<FactoryPreset>& factoryPresetCatalog();

// The entry with exactly this id (byte for byte). std::invalid_argument "Unknown Quillvane
// factory preset." when there is none.
[[nodiscard]] const FactoryPreset& factoryPreset(std::string_view id);

// The current values of a preset: every parameter of its instrument or effect (the gate's
// `smooth` aside) with `character` 1; a Vuzuz Odi preset gives its factory patch's values.
[[nodiscard]] ParameterValues factoryPresetValues(std::string_view id);

// The values applied to states made before the current factory sounds (may be empty). They
// never hold `character`.
[[nodiscard]] ParameterValues legacyFactoryPresetValues(std::string_view id);

} // namespace quillvane
