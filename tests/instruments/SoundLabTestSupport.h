/*
 * Helpers that build sound lab plugin slots from a description and an optional base64 state. The
 * encoder produces standard padded base64, the form the state reader's strict decoder accepts.
 */
#pragma once

#include "document/model/PluginState.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::test
{

// Encodes three bytes at a time into four characters, writing '=' for characters past the real
// data. For example, "Man" gives "TWFu".
inline std::string base64(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3)
    {
        // The last group may hold one or two bytes; the missing ones stay zero in group.
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (count > 1)
            group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (count > 2)
            group |= bytes[i + 2];
        for (std::size_t j = 0; j < 4; ++j)
            text += j <= count ? alphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
    return text;
}

// A Vuzuz Odi slot with the given description text and optional blob.
inline PluginState soundLabSlot(std::string description, std::string state = {})
{
    // Every field except description and state is fixed here. The tests change identifier,
    // instrument or bypassed on the returned slot to see how the reader and the drum-kit check
    // react.
    PluginState slot;
    slot.id = "instrument";
    slot.name = "Quillvane Vuzuz Odi";
    slot.format = "Quillvane";
    slot.identifier = "quillvane.instrument.aisynth";
    slot.instrument = true;
    slot.description = std::move(description);
    slot.state = std::move(state);
    return slot;
}

inline std::string presetDescription(std::string_view preset)
{
    // The preset text goes in unescaped, so it must not contain a double quote.
    return "<QUILLVANE instrument=\"aisynth\" preset=\"" + std::string(preset) + "\"/>";
}

} // namespace quillvane::test
