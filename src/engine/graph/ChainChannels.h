#pragma once

#include "engine/graph/GraphNode.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace quillvane
{

// How a node's four-channel working buffer (its pair on 0 and 1, room for a sidechain bus
// after them) meets a plug-in whose buses are mono or carry a sidechain, and how a drum
// instrument's pad outputs leave the kit's main mix for their own routes. Audio thread: no
// locks, no allocation, no I/O.

// A mono main input hears the middle of the pair on channel 0; channel 1 falls silent.
void foldMonoInput(const juce::AudioProcessor& processor, float* const* channels, int frames) noexcept;

// The sidechain pair into the channels of the second input bus when it is enabled: a mono bus
// gets the middle of the pair, a wider one left then right.
void fillSidechainBus(const juce::AudioProcessor& processor, float* const* channels, int channelCount,
                      const float* left, const float* right, int frames) noexcept;

// A plug-in with a single output channel sounds on both sides.
void spreadMonoOutput(const juce::AudioProcessor& processor, float* const* channels, int frames) noexcept;

// Copies each routed pad's output into its aux buffer and takes it out of the pair. False when
// the instrument no longer offers a routed pad's outputs for this block.
[[nodiscard]] bool takePadOutputs(juce::AudioProcessor& instrument, std::vector<AuxOutputBuffer>& auxOutputs,
                                  float* left, float* right, int frames) noexcept;

} // namespace quillvane
