/*
 * Implements the limiter input gain helpers. It recognises stock limiters and compressors and
 * reads or rewrites a compressor's XML description to test or set its limiterInputGainFor link. It
 * builds the 1:1 compressor insert and adds it to a chain after checks that run before any change.
 * It also repoints links after a chain is copied. Each question parses the description anew with
 * juce::parseXML. A description that does not parse counts as unlinked, and setLinkTarget leaves
 * it as it is.
 */
#include "engine/graph/LimiterInputGain.h"

#include "instruments/FactorySoundStates.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

constexpr const char* linkAttribute = "limiterInputGainFor";
constexpr std::size_t maximumInserts = 8;

bool isStockCompressor(const PluginState& state)
{
    // Same test as for the limiter, with the compressor identifier.
    return state.format == "Quillvane" && state.identifier == "quillvane.stock.compressor" &&
           !state.instrument;
}

std::unique_ptr<juce::XmlElement> parseDescription(const PluginState& state)
{
    return juce::parseXML(juce::String::fromUTF8(state.description.c_str()));
}

// Rewrites the description with the link set, in the framework's default text format.
void setLinkTarget(PluginState& state, const std::string& limiterSlotId)
{
    if (const auto root = parseDescription(state))
    {
        root->setAttribute(linkAttribute, juce::String::fromUTF8(limiterSlotId.c_str()));
        // The whole description is re-serialised, so its text may change beyond the one attribute.
        state.description = root->toString().toStdString();
    }
}

// The first state is taken by value, so overwriting its id makes the comparison ignore only the
// slot id.
bool sameButSlotId(PluginState first, const PluginState& second)
{
    first.id = second.id;
    return first == second;
}

} // namespace

bool isStockLimiter(const PluginState& state)
{
    return state.format == "Quillvane" && state.identifier == "quillvane.stock.limiter" && !state.instrument;
}

bool isLimiterInputGainFor(const PluginState& state, const std::string& limiterSlotId)
{
    // An empty id or a slot that is not a stock compressor answers false without parsing.
    if (limiterSlotId.empty() || !isStockCompressor(state))
        return false;
    const auto root = parseDescription(state);
    return root != nullptr && root->hasTagName("QUILLVANE") &&
           root->getStringAttribute("effect") == "compressor" &&
           root->getStringAttribute(linkAttribute) == juce::String::fromUTF8(limiterSlotId.c_str());
}

PluginState makeLimiterInputGainState(const PluginState& limiter, float gainDb)
{
    // The gain range is inclusive: 24 dB passes, while 24.5 dB and NaN are refused.
    if (!isStockLimiter(limiter) || limiter.id.empty() || !std::isfinite(gainDb) || gainDb < 0.0f ||
        gainDb > 24.0f)
        throw std::invalid_argument("Choose a stock limiter and input gain from 0 to 24 dB.");
    PluginState insert =
        stockEffectPluginState("compressor", { { "ratio", 1.0f }, { "makeup", gainDb }, { "mix", 1.0f } });
    insert.name = "Limiter input gain";
    setLinkTarget(insert, limiter.id);
    return insert;
}

std::string addLimiterInputGain(std::vector<PluginState>& chain, const std::string& limiterSlotId)
{
    std::size_t at = 0;
    // Finds the first slot with the limiter's id; `at` equals the chain size when none has it.
    while (at < chain.size() && chain[at].id != limiterSlotId)
        ++at;
    if (at == chain.size() || !isStockLimiter(chain[at]) || chain[at].bypassed)
        throw std::runtime_error("The limiter changed or is bypassed. Open an active stock limiter first.");
    // A linked insert anywhere in the chain refuses, not only one directly before the limiter.
    for (const PluginState& state : chain)
        if (isLimiterInputGainFor(state, limiterSlotId))
            throw std::runtime_error(
                "This limiter already has an input gain insert. Place it directly before the "
                "limiter and keep its Ratio at 1:1.");
    // A compressor directly before the limiter with any link attribute refuses, whichever limiter
    // it names.
    if (at > 0 && isStockCompressor(chain[at - 1]))
    {
        const auto previous = parseDescription(chain[at - 1]);
        if (previous != nullptr && previous->hasAttribute(linkAttribute))
            throw std::runtime_error(
                "An input gain insert is already directly before this limiter. Adjust that "
                "insert in the mixer; a second boost was not added.");
    }
    // The count is checked last, so the other messages come first. Seven inserts become eight,
    // while eight are refused.
    if (chain.size() >= maximumInserts)
        throw std::runtime_error(
            "This channel already has eight inserts. Remove an unused insert before adding "
            "limiter input gain.");
    // The id is copied before the state is moved into the chain.
    PluginState insert = makeLimiterInputGainState(chain[at], 0.0f);
    std::string insertId = insert.id;
    // Inserting at the limiter's position puts the new slot directly before it and moves the
    // limiter to at + 1.
    chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(at), std::move(insert));
    return insertId;
}

void relinkLimiterInputGains(const std::vector<PluginState>& source, std::vector<PluginState>& copy)
{
    // A size mismatch or any state that differs beyond its slot id leaves the copy as it is.
    if (source.size() != copy.size())
        return;
    for (std::size_t i = 0; i < source.size(); ++i)
        if (!sameButSlotId(source[i], copy[i]))
            return;

    // Positions match between the chain and its copy, so each linked insert j is repointed to the
    // copy of the first stock limiter k that it names. For example, a source of [compressor linked
    // to L1, limiter L1] copied under ids [X, Y] leaves copy[0] naming Y.
    for (std::size_t j = 0; j < source.size(); ++j)
        for (std::size_t k = 0; k < source.size(); ++k)
        {
            if (!isStockLimiter(source[k]) || copy[k].id.empty() ||
                !isLimiterInputGainFor(source[j], source[k].id))
                continue;
            setLinkTarget(copy[j], copy[k].id);
            break;
        }
}

} // namespace quillvane
