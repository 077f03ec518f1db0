/*
 * Creates fresh PluginState values for built-in instrument and stock effect slots. Before building
 * one, it checks the kind against the two display-name tables and, for an instrument, checks that
 * a named factory preset belongs to that kind. Each description is the small QUILLVANE XML text
 * that createBuiltinProcessor later reads back, always written with soundVersion 2. Slot ids come
 * from slotId, which joins the steady clock to a per-family atomic counter.
 */
#include "instruments/BuiltinSoundStates.h"

#include "instruments/FactoryPresets.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace quillvane
{

namespace
{

// Relaxed increments suffice, because only the distinctness of each counter value matters, not its
// ordering against other memory.
std::atomic<std::uint64_t> instrumentSlotCounter { 0 };
std::atomic<std::uint64_t> stockSlotCounter { 0 };

using KindName = std::pair<std::string_view, std::string_view>;

constexpr std::array<KindName, 4> instrumentKinds { {
    { "drumsynth", "Drum Synth" },
    { "polysynth", "Poly Synth" },
    { "fmkeys", "FM Keys" },
    { "aisynth", "Vuzuz Odi" },
} };

constexpr std::array<KindName, 10> stockKinds { {
    { "eq", "EQ" },
    { "compressor", "Compressor" },
    { "saturation", "Saturation" },
    { "delay", "Delay" },
    { "reverb", "Reverb" },
    { "limiter", "Limiter" },
    { "chorus", "Chorus" },
    { "filter", "Filter" },
    { "bitcrusher", "Bitcrusher" },
    { "gate", "Rhythmic Gate" },
} };

template <std::size_t N>
std::string_view lookUp(const std::array<KindName, N>& table, std::string_view kind) noexcept
{
    // A linear search of a small table; an unknown kind yields an empty view, which the callers
    // test in order to refuse it.
    for (const auto& [key, name] : table)
        if (key == kind)
            return name;
    return {};
}

std::string slotId(const char* family, std::atomic<std::uint64_t>& counter)
{
    const auto n = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::int64_t clock = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
    // For example, the third instrument slot made by the process, with the clock at 5000000, gets
    // "builtin-5000000-3".
    return std::string(family) + std::to_string(clock) + "-" + std::to_string(n);
}

} // namespace

std::string_view builtinInstrumentKindName(std::string_view kind) noexcept
{
    return lookUp(instrumentKinds, kind);
}

std::string_view stockEffectKindName(std::string_view kind) noexcept
{
    return lookUp(stockKinds, kind);
}

PluginState makeBuiltinInstrumentState(const std::string& kind, const std::string& presetId)
{
    const auto displayName = builtinInstrumentKindName(kind);
    if (displayName.empty())
        throw std::invalid_argument("Unknown Quillvane instrument.");
    // An empty presetId is accepted and written as preset="", which createBuiltinProcessor reads
    // as no preset, so it loads the instrument's default preset instead.
    if (!presetId.empty() && factoryPreset(presetId).kind != kind)
        throw std::invalid_argument("Factory preset belongs to a different instrument.");

    PluginState state;
    state.id = slotId("builtin-", instrumentSlotCounter);
    state.name = "Quillvane " + std::string(displayName);
    state.format = "Quillvane";
    state.identifier = "quillvane.instrument." + kind;
    state.description =
        "<QUILLVANE soundVersion=\"2\" instrument=\"" + kind + "\" preset=\"" + presetId + "\"/>";
    state.instrument = true;
    return state;
}

PluginState makeStockEffectState(const std::string& kind)
{
    const auto displayName = stockEffectKindName(kind);
    if (displayName.empty())
        throw std::invalid_argument("Unknown Quillvane stock effect.");

    PluginState state;
    state.id = slotId("stock-", stockSlotCounter);
    state.name = "Quillvane " + std::string(displayName);
    state.format = "Quillvane";
    state.identifier = "quillvane.stock." + kind;
    // The description has no preset attribute, so createBuiltinProcessor applies no factory values
    // to an effect and it keeps the processor's own defaults.
    state.description = "<QUILLVANE soundVersion=\"2\" effect=\"" + kind + "\"/>";
    return state;
}

} // namespace quillvane
