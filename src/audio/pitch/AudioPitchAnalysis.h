#pragma once

#include "audio/cleanup/AudioCleanupCallbacks.h"
#include "audio/cleanup/AudioCleanupOptions.h"
#include "project/media/AudioMediaBudgets.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

struct AudioPitchAnalysisOptions
{
    double minPitchHz = 60.0;
    double maxPitchHz = 1'000.0;
    double minNoteMs = 80.0;
    double silenceDbfs = -50.0;
};

enum class AudioPitchVoicing : std::int32_t
{
    voiced = 0,
    silent = 1,  // RMS below the silence level
    unclear = 2, // loud enough, but no pitch was accepted or the stereo channels disagree
};

// One 10 ms analysis frame.
struct AudioPitchFrame
{
    std::uint64_t frame = 0; // centre, as an offset into the span
    double pitch = 0.0;      // fractional MIDI note (69 = 440 Hz); 0 when none was accepted
    double confidence = 0.0; // 0 unless voiced
    double level = 0.0;      // linear RMS of the chosen channel's window
    AudioPitchVoicing voicing = AudioPitchVoicing::silent;
};

// One note region: the measurements, then what the user may edit.
struct AudioPitchNote
{
    std::uint64_t startFrame = 0;
    std::uint64_t frameCount = 0;
    double detectedPitch = 0.0; // median pitch, fractional MIDI note
    double confidence = 0.0;
    double level = 0.0;
    int targetNote = 0;    // 0..127
    double cents = 0.0;    // -100..100, added to targetNote
    double strength = 1.0; // share of the correction applied, 0..1
    bool enabled = false;

    bool operator==(const AudioPitchNote&) const = default;
};

// The melody of one span. The reservation holds this analysis's share of the memory-render
// budget for as long as any copy of it lives.
struct AudioPitchAnalysis
{
    AudioCleanupSource source;
    std::vector<AudioPitchFrame> frames;
    std::vector<AudioPitchNote> notes; // ordered, not overlapping
    std::uint64_t hopFrames = 0;
    std::shared_ptr<RenderReservation> reservation;
};

class AudioPitchCancelled : public std::runtime_error
{
public:
    AudioPitchCancelled()
        : std::runtime_error("Pitch processing cancelled.")
    {
    }
};

// std::invalid_argument unless the span is mono or stereo audio at 8–192 kHz, inside its
// recording and at most 7,210 seconds long.
void checkPitchSource(const AudioCleanupSource& source);

// Cancel poll, progress report (when set), cancel poll; a cancel throws AudioPitchCancelled.
void reportPitchProgress(const AudioCleanupCallbacks& callbacks, double value);

// The span the clip plays (its tempo-follow original's window for a tempo-following clip), with
// the clip lookup's checks.
[[nodiscard]] AudioCleanupSource pitchSourceForClip(const Song& song, int trackIndex,
                                                    const std::string& clipId);

// Measures one pitch per 10 ms frame on a copy of the audio decimated to at most 12 kHz and
// groups steady voiced runs into note regions. Refusals are std::invalid_argument (the source
// before the options, before any work); the memory-render budget's errors pass through; a
// cancel throws AudioPitchCancelled.
[[nodiscard]] AudioPitchAnalysis analyzeAudioPitch(const AudioCleanupSource& source,
                                                   const AudioPitchAnalysisOptions& options,
                                                   const AudioCleanupCallbacks& callbacks);

// The element at index n / 2 of the values in ascending order (the upper middle for an even
// count).
[[nodiscard]] double pitchMedian(std::vector<double> values);

} // namespace quillvane
