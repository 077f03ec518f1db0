#pragma once

#include "recording/publication/CapturePublication.h"

namespace quillvane
{

struct RecordingStorageContext;
struct TrackRecordingCapture;

// A finished capture becomes retained originals before anything else happens to it: every
// captured pass of every destination is checked against the clock and the songs it was recorded
// with, then kept as a take with one lane per destination, in one audio and one MIDI take group,
// each with a proposed comp of its latest pass that covers every destination. Nothing here
// touches the document: the result is a new session state that the caller saves first and only
// then may commit, so a take is never lost to a refusal further on.
//
// Works on the capture's values and private files only (each MIDI pass is written as a capsule
// below the context's recording root); the publication job calls it on the job thread. The named
// steps, in order: "before-recorded-take-groups", "before-retain-audio-passes", one
// "retain-audio-pass" per audio pass, "before-retain-midi-passes", per MIDI pass "retain-midi-pass"
// then the capsule's own steps and "after-midi-capsule", last "after-recorded-take-groups".
//
// Refusals are RecordingStateError with the musician's text (the destination check may throw
// std::invalid_argument), RecordingStorageCancelled when the cancel query answers true at a
// step, and whatever the song validation, the MIDI take placement and the capsule throw. A
// capture without any retained pass gives an unpublished result.
[[nodiscard]] CapturePublication publishCapturedTakes(const TrackRecordingCapture& capture,
                                                      const RecordingStorageContext& context);

} // namespace quillvane
