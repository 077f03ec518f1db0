#pragma once

#include "document/model/PluginState.h"
#include "instruments/SoundLabParameters.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillvane
{

// The saved forms of a Vuzuz Odi sound. A slot's PluginState carries a short description text
// (a factory preset name and optional parameter values, in a small XML-like dialect read byte
// by byte) and, when captured, the patch blob in Base64. The readers are strict and bounded:
// every length is checked before it is used, nothing is skipped, and a refusal names its cause
// (std::invalid_argument); nothing is returned unless the whole patch validates.

// The Vuzuz Odi patch blob: "YSIA", version, seed, name, count, then (id, float) pairs in the
// patch's order, little-endian, texts NUL-terminated.
[[nodiscard]] std::vector<std::uint8_t> writeSoundLabState(const SoundLabPatch& patch);

// The validated patch of a Vuzuz Odi slot: from its blob when `state` is set (the description
// must still be valid), else from its description.
[[nodiscard]] SoundLabPatch parseSoundLabState(const PluginState& state);

// Standard Base64 with padding, at most 1,398,104 characters (1 MiB of data).
[[nodiscard]] std::vector<std::uint8_t> decodeSoundLabBase64(std::string_view text);

// True when the slot is not bypassed, parses, and plays the drum kit (mode 0). Never throws.
[[nodiscard]] bool isSoundLabDrumKit(const PluginState& state) noexcept;

} // namespace quillvane
