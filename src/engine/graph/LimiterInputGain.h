#pragma once

#include "document/model/PluginState.h"

#include <string>
#include <vector>

namespace quillvane
{

// A stock limiter can be driven harder by an ordinary, visible insert in front of it: a stock
// compressor at ratio 1:1 and 100 % mix whose makeup gain is the boost, tagged with the limiter's
// slot id in the attribute `limiterInputGainFor` of its description's root element. These are pure
// operations on an effect chain (the ordered inserts of a track, bus or the master): the questions,
// adding the insert, and the relink that copies of effect chains need.

// Format "Quillvane", identifier "quillvane.stock.limiter", not an instrument slot.
[[nodiscard]] bool isStockLimiter(const PluginState& state);

// Whether the state is a stock compressor (not an instrument slot) whose description's root
// element QUILLVANE has effect "compressor" and names `limiterSlotId` in limiterInputGainFor.
// False for an empty id and for a description that does not parse. Bypassing is not looked at.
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

// After a chain was copied under new slot ids: every input-gain insert of the copy that named a
// stock limiter of the source now names that limiter's copy. Changes nothing unless the copy is a
// plain copy: the same length, and every state equal to its source but for the slot id.
void relinkLimiterInputGains(const std::vector<PluginState>& source, std::vector<PluginState>& copy);

} // namespace quillvane
