#include "engine/graph/LimiterInputGain.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace quillvane
{
namespace
{

constexpr const char* linkAttribute = "limiterInputGainFor";

bool isStockCompressor(const PluginState& state)
{
    return state.format == "Quillvane" && state.identifier == "quillvane.stock.compressor" &&
           !state.instrument;
}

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
    if (limiterSlotId.empty() || !isStockCompressor(state))
        return false;
    const auto root = juce::parseXML(juce::String::fromUTF8(state.description.c_str()));
    return root != nullptr && root->hasTagName("QUILLVANE") &&
           root->getStringAttribute("effect") == "compressor" &&
           root->getStringAttribute(linkAttribute) == juce::String::fromUTF8(limiterSlotId.c_str());
}

void relinkLimiterInputGains(const std::vector<PluginState>& source, std::vector<PluginState>& copy)
{
    if (source.size() != copy.size())
        return;
    for (std::size_t i = 0; i < source.size(); ++i)
        if (!sameButSlotId(source[i], copy[i]))
            return;

    for (std::size_t j = 0; j < source.size(); ++j)
        for (std::size_t k = 0; k < source.size(); ++k)
        {
            if (!isStockLimiter(source[k]) || copy[k].id.empty() ||
                !isLimiterInputGainFor(source[j], source[k].id))
                continue;
            if (auto root = juce::parseXML(juce::String::fromUTF8(copy[j].description.c_str())))
            {
                root->setAttribute(linkAttribute, juce::String::fromUTF8(copy[k].id.c_str()));
                copy[j].description = root->toString().toStdString();
            }
            break;
        }
}

} // namespace quillvane
