/*
 * Lets preset tests read a processor's float parameters back as plain values keyed by parameter
 * id. plainValue looks up one id and throws logic_error when the processor has no float parameter
 * with that id.
 */
#pragma once

#include "instruments/ParameterValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace quillvane::tests
{

// Every float parameter of a processor by id, with its current plain value.
inline ParameterValues plainValues(juce::AudioProcessor& processor)
{
    ParameterValues values;
    // Parameters that are not AudioParameterFloat are skipped, so they never appear in the map.
    for (auto* parameter : processor.getParameters())
        if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*>(parameter))
            values.emplace(floatParameter->getParameterID().toStdString(), floatParameter->get());
    return values;
}

inline float plainValue(juce::AudioProcessor& processor, std::string_view id)
{
    const auto values = plainValues(processor);
    const auto found = values.find(std::string(id));
    if (found == values.end())
        throw std::logic_error("no parameter " + std::string(id));
    return found->second;
}

} // namespace quillvane::tests
