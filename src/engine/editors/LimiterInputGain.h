#pragma once

#include "document/model/PluginState.h"

#include <string>
#include <vector>

namespace quillvane
{

// Driving a stock limiter harder: a visible stock compressor directly before it, held at ratio
// 1:1 and 100 % mix, whose makeup gain (0 to +24 dB) is the boost. The compressor names the
// limiter's slot id in the attribute `limiterInputGainFor` of its description, so limiter
// presets and A/B leave the boost alone and every version that plays the stock compressor plays
// it. These are pure operations on an effect chain (the ordered inserts of a track, bus or the
// master); they run wherever the edit runs.

// Format "Quillvane", identifier "quillvane.stock.limiter", not an instrument slot.
[[nodiscard]] bool isStockLimiter(const PluginState& state);

// Whether `state` is a stock compressor whose description names `limiterSlotId` in
// `limiterInputGainFor`. Its bypassed flag is not looked at; an empty id never matches.
[[nodiscard]] bool isLimiterInputGainFor(const PluginState& state, const std::string& limiterSlotId);

// The insert for `limiter` with makeup `gainDb` (a fresh stock-effect slot id, name "Limiter
// input gain"). std::invalid_argument "Choose a stock limiter and input gain from 0 to 24 dB."
// unless the limiter is a stock limiter with a slot id and the gain is finite and within 0-24.
[[nodiscard]] PluginState makeLimiterInputGainState(const PluginState& limiter, float gainDb);

// Inserts a 0 dB input gain directly before the limiter with this slot id and returns the new
// insert's slot id. std::runtime_error with the text the workspace shows when the limiter is
// missing, not a stock limiter or bypassed, already has its insert, already sits behind another
// limiter's insert, or the chain holds eight inserts. A refusal leaves the chain unchanged.
std::string addLimiterInputGain(std::vector<PluginState>& chain, const std::string& limiterSlotId);

// After `copy` was made from `source` under new slot ids (a duplicated track): every input
// gain insert of the copy names the copy's limiter. Changes nothing unless the copy is a plain
// copy (same length, every state equal to its source but for the slot id).
void relinkLimiterInputGains(const std::vector<PluginState>& source, std::vector<PluginState>& copy);

} // namespace quillvane
