/*
 * Shared helpers for audio clip edits. They are lookups that throw std::invalid_argument with a
 * user-facing message, the lock check, require, and a generator of random ids. The lookups return
 * references into whichever Song they are given, so an edit calls them on its copy. Like any
 * reference into a vector, a returned clip reference is invalidated by insertion into or erasure
 * from that track's clip list.
 */
#include "audio/clips/AudioEditFrame.h"

#include "document/model/Song.h"
#include "platform/SecureRandom.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace quillvane
{
namespace
{

// Clamps to the int64 limit in the direction of b instead of wrapping on overflow.
std::int64_t saturatedAdd(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace

Track& findAudioTrack(Song& song, int trackIndex)
{
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size())
        throw std::invalid_argument("Select an existing audio track.");
    auto& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    // Only a track whose trackKind is 1 is accepted.
    if (track.trackKind != 1)
        throw std::invalid_argument("Choose an audio track for audio clips.");
    return track;
}

AudioClip& findAudioClip(Track& track, const std::string& clipId)
{
    // This is a linear search; with duplicate ids, the first match wins.
    const auto found = std::find_if(track.audioClips.begin(), track.audioClips.end(),
                                    [&](const AudioClip& clip) { return clip.id == clipId; });
    if (found == track.audioClips.end())
        throw std::invalid_argument("The selected audio clip no longer exists.");
    return *found;
}

void checkAudioClipLocks(const Song& song, const Track& track, const AudioClip& clip)
{
    // The clip's own flag is part of this check, which is why setAudioClipLocked passes a copy
    // with the flag cleared.
    if (track.locked || clip.locked)
        throw std::invalid_argument("Unlock the audio track and clip before editing.");

    // When no section is locked, the time computations below are skipped entirely.
    if (std::none_of(song.sections.begin(), song.sections.end(), [](const Section& s) { return s.locked; }))
        return;

    // The span mirrors audioClipStartSeconds and audioClipDurationSeconds, with a saturating add
    // for a tempo-following end. A clip without an asset or rate gets a zero-length span at its
    // start.
    const double start = clip.audioTiming.has_value() ? *clip.audioTiming : secondsAtTick(song, clip.start);
    double end = start;
    if (clip.tempoFollow.has_value())
        end = secondsAtTick(song, saturatedAdd(clip.start, clip.tempoFollow->lengthTicks));
    else if (clip.asset != nullptr && clip.asset->sampleRate != 0)
        end = start + static_cast<double>(clip.frameCount) / clip.asset->sampleRate;

    for (const auto& section : song.sections)
    {
        if (!section.locked)
            continue;
        const double sectionStart = secondsAtTick(song, song.sectionStartTick(section));
        const double sectionEnd = secondsAtTick(song, song.sectionEndTick(section));
        // The comparisons are strict, so spans that only touch pass. Example: a clip from 2 s to 4
        // s and a section from 4 s to 6 s give 4 > 4, which is false.
        if (start < sectionEnd && end > sectionStart)
            throw std::invalid_argument("The audio clip overlaps a locked section.");
    }
}

void require(bool condition, const std::string& text)
{
    if (!condition)
        throw std::invalid_argument(text);
}

std::string makeUniqueAudioId(const char* prefix)
{
    std::array<std::byte, 16> random {};
    // A failed read throws std::system_error carrying the current errno, not
    // std::invalid_argument.
    if (!platform::fillRandomBytes(random))
        throw std::system_error(errno, std::generic_category(), "Read random bytes for an audio id");
    constexpr char digits[] = "0123456789abcdef";
    std::string id(prefix);
    id.reserve(id.size() + random.size() * 2);
    for (const auto byte : random)
    {
        const auto value = std::to_integer<unsigned>(byte);
        // The high nibble comes first, so each byte becomes two hexadecimal digits in reading
        // order.
        id.push_back(digits[value >> 4]);
        id.push_back(digits[value & 0x0Fu]);
    }
    return id;
}

} // namespace quillvane
