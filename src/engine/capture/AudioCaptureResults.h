/*
 * Plain value types that a capture reports: take status, per-track min/max overviews, per-pass
 * views and progress snapshots, plus a lookup of the user-facing text for a failure reason.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct AudioTakeStatus
{
    std::uint64_t captureId = 0;
    std::uint64_t framesAtStop = 0;
    bool started = false;
    bool finished = false;
    bool writerDone = false;
    std::int32_t reason = 0;
    std::string message;
};

// Holds the left and right extremes over the media frames from firstFrame to firstFrame +
// frameCount. For mono, the right values repeat the left.
struct RecordingOverviewPeak
{
    std::uint64_t firstFrame = 0;
    std::uint64_t frameCount = 0;
    float leftMinimum = 0.0f;
    float leftMaximum = 0.0f;
    float rightMinimum = 0.0f;
    float rightMaximum = 0.0f;
};

struct RecordingOverview
{
    std::string trackId;
    std::uint32_t channelCount = 1;
    std::vector<RecordingOverviewPeak> peaks; // at most maximumOverviewPeaks
};

// When the peak cap is reached, addOverviewPeaks halves the list instead of growing it.
inline constexpr std::size_t maximumOverviewPeaks = 4096;

struct AudioCapturePassView
{
    std::int32_t passIndex = 0;
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::uint8_t inProgress = 0;
    std::uint8_t complete = 0;
};

struct AudioCaptureProgress
{
    std::uint64_t captureId = 0;
    double sampleRate = 0.0;
    bool started = false;
    bool finished = false;
    std::int32_t reason = 0;
    std::vector<AudioCapturePassView> passes;
    std::vector<RecordingOverview> overviews;
};

// Why a capture failed, as the user reads it; empty for 0.
[[nodiscard]] const char* audioCaptureReasonText(std::int32_t reason) noexcept;

} // namespace quillvane
