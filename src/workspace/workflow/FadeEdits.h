#pragma once

// The document side of the Fades editor, free of any window: which clips it edits, how a
// millisecond field reads, which requests are sound, and how they land on a Song. Several clips
// are edited together; a field the musician leaves alone keeps each clip's own value, bit for
// bit, and an edited field sets the same value on every clip. All functions are pure: refusals
// are std::invalid_argument with the text the musician sees, and nothing changes on a refusal.

#include "document/model/AudioClip.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// What the editor was opened on: copies of the selected clips of one audio track as they were,
// in selection order and each once, and the shortest of their durations (the upper bound of
// every fade).
struct FadeDraft
{
    std::string trackId;
    std::vector<AudioClip> clips;
    double shortestSeconds = 0.0;
};

// What the musician asked for; an empty field keeps each clip's own value.
struct FadeEdits
{
    std::optional<double> fadeIn;   // seconds
    std::optional<double> fadeOut;  // seconds
    std::optional<int> fadeInCurve; // 0 linear, 1 equal power, 2 slow, 3 fast
    std::optional<int> fadeOutCurve;
};

inline constexpr int fadeCurveCount = 4;

// "Linear", "Equal power", "Slow", "Fast", and the sentence that describes each; curves outside
// 0-3 answer the linear texts.
[[nodiscard]] const char* fadeCurveName(int curve) noexcept;
[[nodiscard]] const char* fadeCurveDescription(int curve) noexcept;

// The unlocked audio clips `clipIds` of the unlocked audio track `trackId`, each with a usable
// duration; an id given twice is taken once.
[[nodiscard]] FadeDraft collectFadeTargets(const Song& song, const std::string& trackId,
                                           const std::vector<std::string>& clipIds);

// A millisecond field as seconds: the whole text (space, tab, CR and LF around it ignored) is one
// finite, non-negative decimal number in the classic locale, with an optional sign and exponent.
// A positive number too small to store as a normal double is refused rather than rounded to 0.
[[nodiscard]] double parseFadeMilliseconds(std::string_view text);

// Clips to edit, every set fade finite, 0 or normal, and no longer than the shortest clip, and
// every set curve 0-3.
void validateFadeEdits(const FadeDraft& draft, const FadeEdits& edits);

// A copy of `song` with the edits on every clip of the draft. Refuses when the track or any
// clip is no longer as the draft saw it; the clip edits' own refusals pass through unchanged.
[[nodiscard]] Song applyFadeEdits(const Song& song, const FadeDraft& draft, const FadeEdits& edits);

// The stretch of the clip (seconds from its start) that the envelope preview shows: the whole
// clip (view 1), its start (view 2) or its end (view 3), each fade view 1.25 times the fade and
// at least 10 ms long but never more than the clip.
struct FadePreviewWindow
{
    double start = 0.0;
    double end = 0.0;
};
[[nodiscard]] FadePreviewWindow fadePreviewWindow(const AudioClip& clip, int viewMode);

} // namespace quillvane::desktop
