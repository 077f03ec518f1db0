#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{

// One step of a tempo-follow render plan: a clip tick and the frame offset it lands on.
struct TempoAnchor
{
    std::int64_t tick = 0;
    std::uint64_t frame = 0;

    bool operator==(const TempoAnchor&) const = default;
};

// Pins a frame of the original recording to a musical position.
struct AudioWarpMarker
{
    std::string id;
    std::uint64_t sourceFrame = 0;
    std::int64_t tick = 0;
    bool pinned = false;

    bool operator==(const AudioWarpMarker&) const = default;
};

// The tempo-follow block of an audio clip: the clip keeps a musical length and its audio is
// rendered again from `originalSource` so that the recording follows the song's tempo.
struct AudioClipTempoFollow
{
    std::shared_ptr<const AudioAsset> originalSource;
    std::uint64_t sourceStartFrame = 0;
    std::uint64_t sourceFrameCount = 0;
    std::int64_t sourceLengthTicks = 0;
    std::int64_t offsetTicks = 0;
    std::int64_t lengthTicks = 0;
    std::int64_t renderedOffsetTicks = 0;
    std::int64_t renderedLengthTicks = 0;
    bool renderedReversed = false;
    std::vector<TempoAnchor> tempoAnchors;
    std::vector<AudioWarpMarker> warpMarkers;
    std::vector<AudioWarpMarker> renderedWarpMarkers;
    std::uint64_t renderedContext = 0;
    std::int64_t warpDownbeat = 0;

    friend bool operator==(const AudioClipTempoFollow& a, const AudioClipTempoFollow& b) noexcept
    {
        return equalAudioAssets(a.originalSource, b.originalSource) &&
               a.sourceStartFrame == b.sourceStartFrame && a.sourceFrameCount == b.sourceFrameCount &&
               a.sourceLengthTicks == b.sourceLengthTicks && a.offsetTicks == b.offsetTicks &&
               a.lengthTicks == b.lengthTicks && a.renderedOffsetTicks == b.renderedOffsetTicks &&
               a.renderedLengthTicks == b.renderedLengthTicks && a.renderedReversed == b.renderedReversed &&
               a.tempoAnchors == b.tempoAnchors && a.warpMarkers == b.warpMarkers &&
               a.renderedWarpMarkers == b.renderedWarpMarkers && a.renderedContext == b.renderedContext &&
               a.warpDownbeat == b.warpDownbeat;
    }
};

using TempoFollowState = AudioClipTempoFollow;

// A snapshot of an audio clip kept in a processing history: the clip's values without its own
// history and render stamp.
struct AudioSourceClip
{
    std::string id;
    std::string name;
    std::string groupId;
    std::int64_t start = 0;
    std::uint64_t sourceStartFrame = 0;
    std::uint64_t frameCount = 0;
    float gain = 1.0f;
    bool locked = false;
    bool muted = false;
    bool reversed = false;
    std::uint32_t color = 0;
    double fadeInSeconds = 0.0;
    double fadeOutSeconds = 0.0;
    std::int32_t fadeInCurve = 0;
    std::int32_t fadeOutCurve = 0;
    std::shared_ptr<const AudioAsset> asset;
    std::optional<AudioClipTempoFollow> tempoFollow;
    std::optional<double> audioTiming;
    std::string timingGroupId;

    AudioSourceClip();
    AudioSourceClip(const AudioSourceClip&);
    AudioSourceClip(AudioSourceClip&&) noexcept;
    AudioSourceClip& operator=(const AudioSourceClip&);
    AudioSourceClip& operator=(AudioSourceClip&&) noexcept;
    ~AudioSourceClip();
    friend bool operator==(const AudioSourceClip& a, const AudioSourceClip& b) noexcept
    {
        return a.id == b.id && a.name == b.name && a.groupId == b.groupId && a.start == b.start &&
               a.sourceStartFrame == b.sourceStartFrame && a.frameCount == b.frameCount && a.gain == b.gain &&
               a.locked == b.locked && a.muted == b.muted && a.reversed == b.reversed && a.color == b.color &&
               a.fadeInSeconds == b.fadeInSeconds && a.fadeOutSeconds == b.fadeOutSeconds &&
               a.fadeInCurve == b.fadeInCurve && a.fadeOutCurve == b.fadeOutCurve &&
               equalAudioAssets(a.asset, b.asset) && a.tempoFollow == b.tempoFollow &&
               a.audioTiming == b.audioTiming && a.timingGroupId == b.timingGroupId;
    }
};

// One processing step of a clip and the source clips it consumed.
struct AudioSourceHistoryEntry
{
    std::string processing;
    std::vector<AudioSourceClip> sourceClips;

    bool operator==(const AudioSourceHistoryEntry&) const = default;
};

// An audio clip as the song holds it. Copies share the asset; equality compares every member,
// the unsaved render stamp included.
struct AudioClip
{
    std::string id;
    std::string name;
    std::int64_t start = 0;
    std::uint64_t sourceStartFrame = 0;
    std::uint64_t frameCount = 0;
    float gain = 1.0f;
    bool locked = false;
    std::shared_ptr<const AudioAsset> asset;
    double fadeInSeconds = 0.0;
    double fadeOutSeconds = 0.0;
    bool muted = false;
    bool reversed = false;
    std::uint32_t color = 0;
    std::int32_t fadeInCurve = 0; // 0 linear, 1 equal power, 2 slow, 3 fast
    std::int32_t fadeOutCurve = 0;
    std::string groupId;
    std::vector<AudioSourceHistoryEntry> sourceHistory;
    std::int64_t releaseTailFrames = 0; // render stamp; not saved
    std::optional<AudioClipTempoFollow> tempoFollow;
    std::optional<double> audioTiming; // absolute start in seconds of a clip anchored to time
    std::string timingGroupId;

    AudioClip();
    AudioClip(const AudioClip&);
    AudioClip(AudioClip&&) noexcept;
    AudioClip& operator=(const AudioClip&);
    AudioClip& operator=(AudioClip&&) noexcept;
    ~AudioClip();
    friend bool operator==(const AudioClip& a, const AudioClip& b) noexcept
    {
        return a.id == b.id && a.name == b.name && a.start == b.start &&
               a.sourceStartFrame == b.sourceStartFrame && a.frameCount == b.frameCount && a.gain == b.gain &&
               a.locked == b.locked && equalAudioAssets(a.asset, b.asset) &&
               a.fadeInSeconds == b.fadeInSeconds && a.fadeOutSeconds == b.fadeOutSeconds &&
               a.muted == b.muted && a.reversed == b.reversed && a.color == b.color &&
               a.fadeInCurve == b.fadeInCurve && a.fadeOutCurve == b.fadeOutCurve && a.groupId == b.groupId &&
               a.sourceHistory == b.sourceHistory && a.releaseTailFrames == b.releaseTailFrames &&
               a.tempoFollow == b.tempoFollow && a.audioTiming == b.audioTiming &&
               a.timingGroupId == b.timingGroupId;
    }
};

} // namespace quillvane
