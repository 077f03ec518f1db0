#pragma once

#include "document/model/AudioAsset.h"
#include "document/model/AudioClip.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// Estimates a recording's tempo and beats for the user to review: spectral flux of a decimated
// copy (1,024-point Hann frames about 10 ms apart, 32 log-spaced bands), onsets picked from it,
// tempo candidates from its autocorrelation between 40 and 240 BPM, and beats tracked by
// dynamic programming. Bounded (7,210 s of audio, 800,000 analysis frames), cancellable,
// and never throws: every outcome is a status. Nothing in the document changes.

enum class AudioTimingStatus : int
{
    detected = 0,
    uncertain = 1,
    noPulse = 2,
    tooShort = 3,
    cancelled = 4,
    unsupported = 5,
};

struct AudioTempoCandidate
{
    double bpm = 0.0;
    double score = 0.0; // normalised autocorrelation, 0-1
};

struct AudioTimingAnalysis
{
    AudioTimingStatus status = AudioTimingStatus::unsupported;
    double bpm = 0.0;
    double confidence = 0.0;
    std::string sourceId;
    std::uint64_t startFrame = 0;
    std::uint64_t frameCount = 0;
    std::vector<std::uint64_t> onsetFrames;
    std::vector<std::uint64_t> beatFrames;
    std::vector<AudioTempoCandidate> tempoCandidates; // at most 4, best first

    [[nodiscard]] bool usable() const noexcept
    {
        return status == AudioTimingStatus::detected || status == AudioTimingStatus::uncertain;
    }
};

// frameCount 0 means to the end of the asset.
[[nodiscard]] AudioTimingAnalysis analyzeAudioTiming(const AudioAsset& asset, std::uint64_t startFrame,
                                                     std::uint64_t frameCount,
                                                     const std::atomic<bool>* cancel);

// The range the clip plays: a tempo-following clip's original over its played source range,
// else the clip's own source window. A clip without a source: status 5, nothing read.
[[nodiscard]] AudioTimingAnalysis analyzeAudioClipTiming(const AudioClip& clip,
                                                         const std::atomic<bool>* cancel);

[[nodiscard]] bool isTimingAnalysisCancelled(const std::atomic<bool>* cancel) noexcept;

} // namespace quillvane
