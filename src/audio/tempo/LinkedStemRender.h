#pragma once

#include "document/model/AudioAsset.h"
#include "document/model/AudioClip.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

// The rendering core of tempo following and of the pitch-preserving stretch: one stretcher run
// over every channel of every stem, driven by one output-to-source map, so stems that share
// timing stay sample-aligned. Runs on the caller's (background) thread; media goes to new
// private files through AudioMediaWriter, which deletes them again when a run fails or is
// cancelled.

// Renders `outputFrames` frames of each stem (1 to 64 clips of one rate and one frame count),
// reading stem frame `sourcePosition(x)` at output frame x, and returns one new asset per stem,
// in stem order, named the stem's name + " · Tempo render". A reversed stem reads its source
// backwards and its render is stored forwards again (the clip's flag plays it backwards). Stems
// that play the same frames of the same asset share one asset. `cancel` (may be empty) is asked
// once per 256 output frames and per reread block: std::runtime_error "Audio processing
// cancelled.". Refusals are std::invalid_argument.
[[nodiscard]] std::vector<std::shared_ptr<const AudioAsset>>
renderLinkedStemTiming(const std::vector<AudioClip>& stems, std::uint64_t outputFrames,
                       const std::function<double(double)>& sourcePosition,
                       const std::function<bool()>& cancel);

// The stretcher input frame for output position x: the input latency plus the mapped source
// position, rounded. std::invalid_argument when the sum is not finite or above 2^31 - 1.
[[nodiscard]] std::int64_t
timingSourcePosition(int inputLatency, const std::function<double(double)>& sourcePosition, double x);

// The audio of `render` backwards, as new media named `name`, written in 65,536-frame blocks;
// `cancel` is asked before each block ("Audio processing cancelled.").
[[nodiscard]] std::shared_ptr<const AudioAsset> writeReversedAudio(const AudioAsset& render, std::string name,
                                                                   const std::function<bool()>& cancel);

} // namespace quillvane
