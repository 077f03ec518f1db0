/*
 * Checks a bounce plan before it is used. It covers the format and encoding combinations, stem
 * count, sample rate, tail and tick range, then the exact-second edges. Next it checks that each
 * stored frame count is still what rounding its stored seconds at the stored rate gives, and
 * finally the length limit. validateExactEdges owns the one case where the end may lie past the
 * song end: an exact-seconds end within one 8 kHz frame that coincides with the end of an uncut
 * source audio clip on a stem track.
 */
#include "delivery/bounce/BouncePlan.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "delivery/bounce/BounceLookups.h"
#include "delivery/bounce/BounceTiming.h"
#include "document/model/Song.h"
#include "project/packages/RuntimeErrors.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace quillvane
{

namespace
{

// One frame at the lowest output rate: how far an exact source edge may lie past the song end.
constexpr double exactEdgeAllowanceSeconds = 0.000125;
constexpr double timeEpsilon = 1e-9;

bool isWholeSampleRate(double rate) noexcept
{
    // Rejects NaN and infinities first, then out-of-range or fractional rates such as 44100.5.
    return std::isfinite(rate) && rate >= 8000.0 && rate <= 192000.0 && rate == std::floor(rate);
}

// Whether `frames` is what llround gives for `value`; a value that rounds to no frame count
// (negative, not finite or out of range) never matches.
bool matchesRoundedFrames(std::uint64_t frames, double value) noexcept
{
    // The upper bound keeps the value inside the range of long long, so llround's result is
    // defined before it is compared as unsigned.
    if (!std::isfinite(value) || value < 0.0 || value >= 9.0e18)
        return false;
    return static_cast<std::uint64_t>(std::llround(value)) == frames;
}

// The frames of `clip` that fit before the song end at its source's rate.
std::uint64_t clipFramesToSongEnd(const Song& song, const AudioClip& clip, double songEnd)
{
    const auto sourceRate = clip.asset->sampleRate;
    if (!clip.audioTiming.has_value())
        return audioFramesToArrangementEnd(song, clip.start, sourceRate);
    // With an exact start time the count comes from seconds. The small subtraction keeps a whole
    // count from rounding up: a clip at 9 s in a 10 s song at 48000 Hz gives 48000, not 48001,
    // when the product lands a hair above 48000. A clip starting past the song end gives 0.
    const double frames = std::ceil((songEnd - *clip.audioTiming) * static_cast<double>(sourceRate) - 1e-7);
    return frames > 0.0 ? static_cast<std::uint64_t>(frames) : 0;
}

// True when a stem track holds a clip that meets three conditions. It starts inside the
// arrangement, all its frames fit before the song end, and its end time equals the plan's end
// within timeEpsilon. Only track stems are searched, since node stems carry no trackIds.
bool someStemClipEndsAt(const MidiBouncePlan& plan, double songEnd)
{
    const Song& song = *plan.song;
    const std::int64_t endTick = arrangementEndTick(song);
    for (const auto& stem : plan.stems)
        for (const auto& trackId : stem.trackIds)
            for (const auto& clip : findBounceTrack(song, trackId).audioClips)
            {
                if (clip.asset == nullptr || clip.start < 0 || clip.start >= endTick)
                    continue;
                if (clipFramesToSongEnd(song, clip, songEnd) < clip.frameCount)
                    continue;
                const double clipEnd = audioClipStartSeconds(song, clip) + audioClipDurationSeconds(clip);
                if (std::abs(clipEnd - plan.endSeconds) <= timeEpsilon)
                    return true;
            }
    return false;
}

} // namespace

void MidiBouncePlan::validate() const
{
    // Formats 0 to 2 in the message's order: WAV, AIFF, MP3. AIFF is allowed only with 24-bit PCM,
    // and MP3 only at two rates and four bitrates.
    requireOrThrow(fileFormat <= 2, "Choose WAV, AIFF or MP3 audio export.");
    requireOrThrow(encoding == WavEncoding::pcm24 || encoding == WavEncoding::float32,
                   "Choose a supported audio encoding.");
    requireOrThrow(fileFormat != 1 || encoding == WavEncoding::pcm24,
                   "AIFF export uses 24-bit PCM. Choose WAV for 32-bit float headroom.");
    requireOrThrow(fileFormat != 2 || ((sampleRate == 44100.0 || sampleRate == 48000.0) &&
                                       (mp3BitrateKbps == 128 || mp3BitrateKbps == 192 ||
                                        mp3BitrateKbps == 256 || mp3BitrateKbps == 320)),
                   "Choose MP3 at 44.1/48 kHz and 128, 192, 256 or 320 kbps.");
    requireOrThrow(song != nullptr && !stems.empty() && stems.size() <= maximumBounceStems,
                   "Choose existing tracks or MIDI regions to bounce.");
    requireOrThrow(isWholeSampleRate(sampleRate),
                   "Bounce sample rate must be an integer from 8,000 to 192,000 Hz.");
    requireOrThrow(std::isfinite(tailSeconds) && tailSeconds >= 0.0 && tailSeconds <= 10.0,
                   "Bounce tail must be between 0 and 10 seconds.");
    requireOrThrow(startTick >= 0 && startTick < endTick && endTick <= arrangementEndTick(*song),
                   "Choose a nonempty bounce range inside the song.");
    validateExactEdges();

    // Each stored frame count must still equal the rounded product of its seconds and the rate,
    // e.g. 48000 Hz with startSeconds 1.5 needs startFrame 72000. With exact seconds the length,
    // not the end, is rounded, as planning does. startFrame <= endFrame is tested first so the
    // unsigned subtraction cannot wrap.
    const bool startMatches = matchesRoundedFrames(startFrame, sampleRate * startSeconds);
    const bool endMatches = exactSeconds ? startFrame <= endFrame &&
                                               matchesRoundedFrames(endFrame - startFrame,
                                                                    (endSeconds - startSeconds) * sampleRate)
                                         : matchesRoundedFrames(endFrame, sampleRate * endSeconds);
    const bool tailMatches = matchesRoundedFrames(tailFrames, sampleRate * tailSeconds);
    requireOrThrow(startMatches && endMatches && tailMatches, "The bounce timing snapshot has changed.");

    // Rate times the longest allowed duration in seconds. The total must also equal tail plus
    // range exactly, so the three counts agree.
    const auto frameLimit = static_cast<std::uint64_t>(sampleRate) * maximumBounceSecondsWithTail;
    requireOrThrow(startFrame < endFrame && totalFrames == tailFrames + (endFrame - startFrame) &&
                       totalFrames <= frameLimit,
                   "This bounce exceeds two hours plus ten seconds of effect tails.");
}

void MidiBouncePlan::validateExactEdges() const
{
    // Checked again here because validateExactEdges may also be called on its own.
    requireOrThrow(song != nullptr, "Choose existing tracks or MIDI regions to bounce.");
    const double songEnd = songEndSeconds(*song);
    const char* outside = "Choose exact audio edges inside the song.";
    requireOrThrow(std::isfinite(startSeconds) && std::isfinite(endSeconds) && startSeconds >= 0.0 &&
                       startSeconds < songEnd && startSeconds < endSeconds &&
                       endSeconds <= songEnd + exactEdgeAllowanceSeconds + timeEpsilon,
                   outside);
    if (endSeconds <= songEnd + timeEpsilon)
        return;

    // The end lies past the song end by less than one 8 kHz frame: only the end of a source clip
    // may sit there, because its last frame is where the song was cut to begin with.
    requireOrThrow(exactSeconds, outside);
    // The end frame planning would compute, start plus rounded length, may be at most one past the
    // song end's frame. At 44100 Hz with a 10 s song, an end at 10.0001 s from 0 gives 441004
    // frames against a limit of 441001. It is refused even though it lies within the seconds
    // allowance.
    const long long start = std::llround(startSeconds * sampleRate);
    const long long length = std::llround((endSeconds - startSeconds) * sampleRate);
    requireOrThrow(
        std::llround(songEnd * sampleRate) + 1 >= start + length,
        "This exact source edge exceeds the output sample rounding range. Choose the song range or use the "
        "source sample rate.");
    // Last, the end must be exactly where a retained stem clip ends.
    requireOrThrow(someStemClipEndsAt(*this, songEnd),
                   "The requested endpoint is not a retained source-audio edge inside the song.");
}

} // namespace quillvane
