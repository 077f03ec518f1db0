#pragma once

#include "audio/clips/AudioSourceRules.h"
#include "document/model/AudioClip.h"

#include <cstdint>

namespace quillvane
{

struct Song;

// The rule book of the audio side of a song. validateAudioClips runs inside every audio edit
// and wherever a song is accepted (composition check, project files, playback and bounce
// preparation, paste); it throws std::invalid_argument with the text of the first broken rule
// and changes nothing.
void validateAudioClips(const Song& song);

// What one validation run counts across the whole song.
struct AudioClipValidationContext
{
    explicit AudioClipValidationContext(const Song& songToValidate) noexcept
        : sources(songToValidate)
        , song(songToValidate)
    {
    }

    RetainedAudioSources sources;
    std::uint64_t warpMarkers = 0;
    std::uint64_t tempoAnchors = 0;
    const Song& song;
};

// A clip placed on a track is also held to the arrangement; a history snapshot only to its
// own source.
enum class AudioClipRole
{
    placed = 0,
    historySource = 1,
};

// The per-clip rules; both clip records go through the same steps in the same order.
void validateAudioClip(AudioClipValidationContext& context, const AudioClip& clip, AudioClipRole role);
void validateAudioClip(AudioClipValidationContext& context, const AudioSourceClip& clip, AudioClipRole role);

// The frames at `sampleRate` from `tick` to the arrangement end, rounded up, except that a
// value within 1e-7 above a whole frame count gives that count (so tempo arithmetic does not
// make a clip that ends exactly at the end one frame too long).
[[nodiscard]] std::uint64_t audioFramesToArrangementEnd(const Song& song, std::int64_t tick,
                                                        std::uint32_t sampleRate);

} // namespace quillvane
