#pragma once

#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BounceRequest.h"

#include <memory>

namespace quillvane
{

struct Song;

// Checks a bounce or export request against the song and turns it into a plan: a private
// snapshot of the song, the stems in render order and the range in ticks, seconds and frames.
// Pure and fast enough to run on every change of the options panel; the song is never changed.
// Refusals are std::runtime_error with the user's text (the first failing check wins); the
// refusals of the document operations it calls pass through unchanged.
[[nodiscard]] std::shared_ptr<const MidiBouncePlan> planMidiBounce(const Song& song,
                                                                   const MidiBounceRequest& request);

} // namespace quillvane
