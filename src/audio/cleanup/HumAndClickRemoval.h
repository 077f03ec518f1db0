#pragma once

#include "audio/cleanup/AudioCleanupOptions.h"
#include "audio/cleanup/AudioCleanupResult.h"
#include "audio/cleanup/CleanupProgress.h"

namespace quillvane
{

// The first cleanup stage, in one pass of 65,536-frame blocks: click repair, then a chain of hum
// notches (one per harmonic, in increasing frequency) over the repaired signal. Each block is
// read with W + 66 frames of context on both sides when clicks are repaired, so a click across a
// block edge is judged alike in both blocks and counted once; the filter states run on across
// blocks. Writes new media " — cleanup" of the input's length, or returns the input itself when
// no notch runs and no click was repaired (the unfinished media is then deleted).
//
// Expects valid options and a validated span; `counters` receives the click counts and
// `progressScale` is this stage's share of the run. Refusals are std::invalid_argument; a cancel
// throws AudioCleanupCancelled.
[[nodiscard]] AudioCleanupSource removeHumAndClicks(const AudioCleanupSource& input,
                                                    const AudioCleanupOptions& options,
                                                    AudioCleanupResult& counters, CleanupProgress& progress,
                                                    double progressScale);

} // namespace quillvane
