/*
 * Helpers for the Studio editor text tests: the thirteen kinds, a factory that builds the matching
 * processor for a kind, float-parameter lookup and host-style setting on any AudioProcessor, and a
 * snapshot of getStateInformation.
 */
#pragma once

#include "instruments/BuiltinInstrumentProcessor.h"
#include "instruments/StockProcessor.h"
#include "instruments/editors/StudioEditorTexts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillvane::tests
{

// The thirteen kinds that StudioEditor edits: three instruments, then the ten stock effects.
inline constexpr std::array<std::string_view, 13> studioKinds {
    "drumsynth", "polysynth", "fmkeys", "eq",     "compressor", "saturation", "delay",
    "reverb",    "limiter",   "chorus", "filter", "bitcrusher", "gate"
};

// Kinds that isStudioInstrument accepts become a BuiltinInstrumentProcessor; any other kind goes
// to StockProcessor, whose constructor refuses unknown ids.
inline std::unique_ptr<juce::AudioPluginInstance> makeStudioProcessor(std::string_view kind)
{
    if (isStudioInstrument(kind))
        return std::make_unique<BuiltinInstrumentProcessor>(std::string(kind));
    return std::make_unique<StockProcessor>(std::string(kind));
}

// Skips parameters that are not AudioParameterFloat, then matches by parameter id, and throws
// std::logic_error when nothing matches.
inline juce::AudioParameterFloat& floatParameterOf(juce::AudioProcessor& processor, std::string_view id)
{
    for (juce::AudioProcessorParameter* parameter : processor.getParameters())
        if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*>(parameter))
            if (floatParameter->getParameterID().toStdString() == id)
                return *floatParameter;
    throw std::logic_error("no parameter " + std::string(id));
}

// Sets a parameter's plain value the way a host does.
inline void setPlainValue(juce::AudioProcessor& processor, std::string_view id, float value)
{
    juce::AudioParameterFloat& parameter = floatParameterOf(processor, id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

// Copies the processor's saved state into a fresh block.
inline juce::MemoryBlock stateOf(juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

} // namespace quillvane::tests
