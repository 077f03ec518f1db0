/*
 * Provides the logic behind the fade dialog, independent of any UI. collectFadeTargets turns a
 * track and clip selection into a FadeDraft that holds copies of the clips and the shortest clip
 * duration. The panel builds FadeEdits with parseFadeMilliseconds, and validateFadeEdits checks
 * them against that draft. applyFadeEdits then verifies that the song still matches the draft and
 * writes the edits into a copy of the song. fadePreviewWindow chooses the stretch of time the
 * envelope preview draws.
 */
#include "workspace/workflow/FadeEdits.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioEditFrame.h"
#include "document/model/Song.h"
#include "document/model/Track.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <stdexcept>
#include <system_error>

namespace quillvane::desktop
{
namespace
{

constexpr const char* selectClipsText = "Select unlocked audio clips to edit their fades.";
constexpr const char* noDurationText = "The selected clip has no valid audio duration.";
constexpr const char* emptyFieldText = "Enter a fade duration in milliseconds.";
constexpr const char* badNumberText = "Fade duration must be a finite, non-negative number in milliseconds.";
constexpr const char* tooSmallText = "The fade duration is too small to store.";
constexpr const char* noClipsText = "Select audio clips before editing fades.";
constexpr const char* tooLongText =
    "Each fade must fit the shortest selected clip. Shorten the duration or select fewer clips.";
constexpr const char* badCurveText = "Choose a supported fade curve.";
constexpr const char* trackChangedText =
    "The selected track changed. Close Fades and select its audio clips again.";
constexpr const char* audioChangedText =
    "The selected audio changed. Close Fades and select its clips again.";

constexpr const char* curveNames[fadeCurveCount] = { "Linear", "Equal power", "Slow", "Fast" };
constexpr const char* curveDescriptions[fadeCurveCount] = {
    "A straight, even change in amplitude.",
    "Sine curve; useful for overlapping unrelated sounds.",
    "Squared curve; stays softer for more of the fade.",
    "Square-root curve; reaches higher gain sooner.",
};

// Only space, tab, carriage return and newline are trimmed; any other character reaches from_chars
// and makes the parse fail.
bool isFadeSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const AudioClip* findClip(const Track& track, const std::string& clipId)
{
    // Linear search that returns the first clip with the id, or null if none matches.
    for (const AudioClip& clip : track.audioClips)
        if (clip.id == clipId)
            return &clip;
    return nullptr;
}

void checkFade(const std::optional<double>& seconds, double shortestSeconds)
{
    if (!seconds.has_value())
        return;
    const double value = *seconds;
    // Accepts zero or a normal positive double no longer than the shortest clip; NaN, infinities,
    // negatives and subnormals are refused.
    const bool storable = value == 0.0 || std::fpclassify(value) == FP_NORMAL;
    if (!std::isfinite(value) || value < 0.0 || !storable || value > shortestSeconds)
        throw std::invalid_argument(tooLongText);
}

void checkCurve(const std::optional<int>& curve)
{
    // Casting to unsigned turns a negative curve into a huge value, so a single comparison refuses
    // both -1 and anything from fadeCurveCount upwards.
    if (curve.has_value() && static_cast<unsigned>(*curve) >= static_cast<unsigned>(fadeCurveCount))
        throw std::invalid_argument(badCurveText);
}

} // namespace

const char* fadeCurveName(int curve) noexcept
{
    // Out-of-range curves fall back to entry 0 instead of reading past the array.
    return curve >= 0 && curve < fadeCurveCount ? curveNames[curve] : curveNames[0];
}

const char* fadeCurveDescription(int curve) noexcept
{
    return curve >= 0 && curve < fadeCurveCount ? curveDescriptions[curve] : curveDescriptions[0];
}

FadeDraft collectFadeTargets(const Song& song, const std::string& trackId,
                             const std::vector<std::string>& clipIds)
{
    const auto track = std::find_if(song.tracks.begin(), song.tracks.end(),
                                    [&](const Track& candidate) { return candidate.id == trackId; });
    // Refuses a missing track, a trackKind other than 1, a locked track or an empty selection.
    if (track == song.tracks.end() || track->trackKind != 1 || track->locked || clipIds.empty())
        throw std::invalid_argument(selectClipsText);

    FadeDraft draft;
    draft.trackId = trackId;
    // Starts at the largest double, so the first clip's duration always replaces it.
    draft.shortestSeconds = std::numeric_limits<double>::max();
    std::set<std::string> taken;
    for (const std::string& clipId : clipIds)
    {
        const AudioClip* clip = findClip(*track, clipId);
        // Every id is checked for existence and locks before duplicates are skipped, so a repeated
        // id that is locked still fails.
        if (clip == nullptr || clip->locked)
            throw std::invalid_argument(selectClipsText);
        // A duplicate id is copied only once and does not shorten shortestSeconds twice.
        if (!taken.insert(clipId).second)
            continue;
        const double duration = audioClipDurationSeconds(*clip);
        if (!std::isfinite(duration) || !(duration > 0.0))
            throw std::invalid_argument(noDurationText);
        draft.shortestSeconds = std::min(draft.shortestSeconds, duration);
        draft.clips.push_back(*clip);
    }
    return draft;
}

double parseFadeMilliseconds(std::string_view text)
{
    while (!text.empty() && isFadeSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isFadeSpace(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        throw std::invalid_argument(emptyFieldText);

    // std::from_chars reads the classic form (no locale, no white space) but refuses the plus
    // sign that people type; take it off here, once, and never before a second sign.
    std::string_view digits = text;
    if (digits.front() == '+')
    {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-' || digits.front() == '+')
            throw std::invalid_argument(badNumberText);
    }
    double milliseconds = 0.0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, milliseconds, std::chars_format::general);
    // The whole text was read but does not fit in a double. A negative exponent means too small,
    // for example "1e-400"; otherwise it is too large, for example "1e400". Negative text skips
    // this branch and is refused as a bad number below.
    if (error == std::errc::result_out_of_range && stop == end && digits.front() != '-')
    {
        // A positive number whose exponent lies far below what a double holds; one far above it
        // is not finite.
        const auto exponent = digits.find_first_of("eE");
        if (exponent != std::string_view::npos && exponent + 1 < digits.size() && digits[exponent + 1] == '-')
            throw std::invalid_argument(tooSmallText);
        throw std::invalid_argument(badNumberText);
    }
    if (error != std::errc() || stop != end)
        throw std::invalid_argument(badNumberText);
    if (!std::isfinite(milliseconds) || milliseconds < 0.0)
        throw std::invalid_argument(badNumberText);
    if (milliseconds == 0.0)
        return 0.0; // "-0" stores as plain zero
    const double seconds = milliseconds / 1000.0;
    // Dividing by 1000 can produce a subnormal; for example, "1e-306" ms becomes 1e-309 s, which
    // is below the smallest normal double and is refused as too small.
    if (std::fpclassify(seconds) != FP_NORMAL)
        throw std::invalid_argument(tooSmallText);
    return seconds;
}

void validateFadeEdits(const FadeDraft& draft, const FadeEdits& edits)
{
    // An empty draft fails first, which lets callers such as refreshPreview rely on clips.front().
    if (draft.clips.empty())
        throw std::invalid_argument(noClipsText);
    checkFade(edits.fadeIn, draft.shortestSeconds);
    checkFade(edits.fadeOut, draft.shortestSeconds);
    checkCurve(edits.fadeInCurve);
    checkCurve(edits.fadeOutCurve);
}

Song applyFadeEdits(const Song& song, const FadeDraft& draft, const FadeEdits& edits)
{
    validateFadeEdits(draft, edits);
    const auto track = std::find_if(song.tracks.begin(), song.tracks.end(),
                                    [&](const Track& candidate) { return candidate.id == draft.trackId; });
    // Looks the track up again by id, because the song may have changed since the draft was
    // collected.
    if (track == song.tracks.end() || track->locked || track->trackKind != 1)
        throw std::invalid_argument(trackChangedText);
    for (const AudioClip& drafted : draft.clips)
    {
        const AudioClip* clip = findClip(*track, drafted.id);
        // Each drafted copy must still compare equal to the clip in the song, so edits made
        // meanwhile are not overwritten with stale fields.
        if (clip == nullptr || clip->locked || !(*clip == drafted))
            throw std::invalid_argument(audioChangedText);
    }

    // One clip edit over the whole selection, on the audio edits' common frame: the locks of each
    // changed clip are checked as setAudioClipFades and setAudioClipFadeCurves check them, and the
    // result is validated once rather than once per clip and side, which would make Apply grow
    // with the square of the selection.
    Song copy = song;
    // Finds the track in the copy by the same position it has in the original song.
    Track& edited = findAudioTrack(copy, static_cast<int>(track - song.tracks.begin()));
    bool changed = false;
    for (const AudioClip& drafted : draft.clips)
    {
        const double fadeIn = edits.fadeIn.value_or(drafted.fadeInSeconds);
        const double fadeOut = edits.fadeOut.value_or(drafted.fadeOutSeconds);
        const int fadeInCurve = edits.fadeInCurve.value_or(drafted.fadeInCurve);
        const int fadeOutCurve = edits.fadeOutCurve.value_or(drafted.fadeOutCurve);
        // Written as != so that a NaN would count as a change and reach validation.
        const bool lengths = fadeIn != drafted.fadeInSeconds || fadeOut != drafted.fadeOutSeconds;
        const bool curves = fadeInCurve != drafted.fadeInCurve || fadeOutCurve != drafted.fadeOutCurve;
        // Clips whose values would not change are neither lock-checked nor written.
        if (!lengths && !curves)
            continue;
        AudioClip& clip = findAudioClip(edited, drafted.id);
        checkAudioClipLocks(copy, edited, clip);
        if (lengths)
        {
            clip.fadeInSeconds = fadeIn;
            clip.fadeOutSeconds = fadeOut;
        }
        if (curves)
        {
            clip.fadeInCurve = fadeInCurve;
            clip.fadeOutCurve = fadeOutCurve;
        }
        changed = true;
    }
    if (!changed)
        return song;
    validateAudioClips(copy);
    return copy;
}

FadePreviewWindow fadePreviewWindow(const AudioClip& clip, int viewMode)
{
    const double duration = audioClipDurationSeconds(clip);
    // The fade views show at least 10 ms and 1.25 times the fade length, capped at the clip
    // duration; for example, a 0.2 s fade-in on a 3 s clip shows 0–0.25 s.
    constexpr double shortestView = 0.01;
    if (viewMode == 2)
        return { 0.0, std::min(duration, std::max(1.25 * clip.fadeInSeconds, shortestView)) };
    if (viewMode == 3)
        return { duration - std::min(duration, std::max(1.25 * clip.fadeOutSeconds, shortestView)),
                 duration };
    return { 0.0, duration };
}

} // namespace quillvane::desktop
