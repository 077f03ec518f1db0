#pragma once

// The preparation of a Browser file preview, which runs on a worker thread of its own: the file
// is checked from its header, decoded, and either made into a one-clip song that plays it at its
// own speed (Original) or, for a loop played in time with the song (Sync), analysed for its tempo
// before the user reviews it, and decoded into a loop once the timing is confirmed. The worker
// touches nothing but its PreviewWork; the Browser polls `finished` from its timer.

#include "audio/tempo/BeatAnalysis.h"
#include "document/model/Song.h"
#include "document/session/EditContext.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillvane
{
class BrowserLoopPreview;
struct AudioAsset;
} // namespace quillvane

namespace quillvane::desktop
{

// The timing units of the Browser's chooser and the review dialog (their item ids).
inline constexpr int originalTiming = 0;
inline constexpr int sourceBpmTiming = 1;
inline constexpr int quarterNoteTiming = 2;
inline constexpr int fourFourBarTiming = 3;

// The file patterns the Browser offers for audition.
inline constexpr const char* previewFilePatterns = "wav;wave;aif;aiff;flac;ogg;mp3;m4a;wma";

// A file preview decodes at most 64 MiB of float samples.
inline constexpr std::uint64_t previewDecodedBytes = 67'108'864;
inline constexpr std::uint64_t previewShortestFrames = 64;

inline constexpr const char* previewTooLargeText =
    "Loop audition requires mono or stereo audio up to 64 MiB decoded. Trim a longer recording first.";
inline constexpr const char* previewCancelledText = "Preview cancelled.";
inline constexpr const char* previewFileChangedText =
    "The audio file changed during preview preparation. Select it again.";
inline constexpr const char* reviewedTimingText =
    "Source BPM must be 4-1000. Musical length must be positive "
    "and no more than 120,000 quarter-note beats.";

// One preview request, copied by value: a file, or a factory sound (`key` is then its preset id
// and `file` is empty).
struct PendingPreview
{
    std::string key;
    bool attachToOutput = false;
    EditContext context;
    juce::File file;
    int timingUnit = originalTiming;
    double timingValue = 0.0;
    double deadline = 0.0;
    juce::String timingText;
    bool reviewed = false;
};

// The state one preparation shares between the Browser and its worker.
struct PreviewWork
{
    std::atomic<bool> cancelled { false };
    std::atomic<bool> finished { false }; // the worker's last write; read it before anything else
    PendingPreview request;
    double outputSampleRate = 44'100.0;
    std::shared_ptr<BrowserLoopPreview> loop; // a reviewed Sync preparation
    std::optional<Song> song;                 // an Original preparation
    std::shared_ptr<const AudioAsset> asset;  // given, or decoded here for Sync
    AudioTimingAnalysis analysis;             // an unreviewed Sync preparation
    std::string error;                        // empty on success
    // Run on the worker between decoding and the last look at the file; empty in the program
    // (tests rewrite the file there).
    std::function<void()> afterDecode;
};

// What the timing review shows first: the analysis's verdict (and the suggested tempo when it is
// usable), and what its chooser and field hold.
struct TimingReviewEntry
{
    int unit = sourceBpmTiming;
    juce::String text;
};

// "Detected tempo - ...", "Ambiguous tempo - ..." or "Tempo unknown - ...", with the suggested
// source tempo on a second line when the analysis found one from 4 to 1000 BPM.
[[nodiscard]] juce::String timingReviewStatus(const AudioTimingAnalysis& analysis);

// The request's own timing when it has a text; otherwise source BPM with the usable suggestion in
// six decimals, or nothing.
[[nodiscard]] TimingReviewEntry timingReviewEntry(const PendingPreview& request,
                                                  const AudioTimingAnalysis& analysis);

// The review's message: the status, the file and its length, and what Sync does.
[[nodiscard]] juce::String timingReviewMessage(const juce::String& status, const juce::String& fileName,
                                               double seconds);

// Whether the file's extension is one of previewFilePatterns (any case).
[[nodiscard]] bool isPreviewableAudioFile(const juce::File& file);

// The largest frame count a preview decodes for this many channels.
[[nodiscard]] std::uint64_t largestPreviewFrames(std::uint32_t channels) noexcept;

// A timing text as the Browser reads it: leading white space skipped, one floating-point number
// in the classic locale and nothing after it, finite and above 0; otherwise 0.
[[nodiscard]] double parseTimingText(const juce::String& text);

// The loop's musical length in quarter notes for a unit and value: from the source tempo and the
// file's length, or from beats or 4/4 bars.
[[nodiscard]] double reviewedBeats(int unit, double value, double seconds) noexcept;

// Whether a reviewed timing can make a loop: a positive value, a known unit, a source tempo of
// 4-1000 BPM, and at most 120,000 beats.
[[nodiscard]] bool isReviewedTimingValid(int unit, double value, double beats) noexcept;

// The song that plays a decoded file once at its own speed: one audio track
// "browser-audio-preview" with the whole file from the first tick.
[[nodiscard]] Song originalAuditionSong(const std::shared_ptr<const AudioAsset>& asset);

// The worker's whole run; never throws, and sets `finished` last.
void prepareFilePreview(PreviewWork& work) noexcept;

} // namespace quillvane::desktop
