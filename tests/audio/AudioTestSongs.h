/*
 * Builders shared by the audio tests: a song with one audio track, locked sections by bars or by
 * ticks, resident float or 16-bit assets filled with one constant value, and clips placed over an
 * asset. Tests edit the returned values in place to break one rule at a time.
 */
#pragma once

#include "document/model/AudioAsset.h"
#include "document/model/Song.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace quillvane::tests
{

// 120 BPM (1,920 ticks a second) over `bars` 4/4 bars, with one audio track "audio-1".
inline Song songWithAudioTrack(std::int32_t bars = 8)
{
    Song song;
    song.arrangementBars = bars;
    Track track;
    track.id = "audio-1";
    track.name = "Audio";
    // Kind 1 is what the audio lookups accept; a default Track is refused as not audio.
    track.trackKind = 1;
    song.tracks.push_back(std::move(track));
    return song;
}

inline Section sectionOfBars(std::int32_t startBar, std::int32_t bars, bool locked = true)
{
    Section section;
    // Only the bar fields are set; the tick fields keep their defaults.
    section.startBar = startBar;
    section.bars = bars;
    section.locked = locked;
    return section;
}

inline Section sectionOfTicks(std::int64_t startTick, std::int64_t lengthTicks, bool locked = true)
{
    Section section;
    // Only the tick fields are set, for sections anchored by ticks.
    section.startTick = startTick;
    section.lengthTicks = lengthTicks;
    section.locked = locked;
    return section;
}

inline std::shared_ptr<AudioAsset> floatAsset(std::string id, std::uint64_t frames,
                                              std::uint32_t channels = 1, std::uint32_t rate = 48'000,
                                              float value = 0.25f)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    // The name is the id plus " name", which addAudioClip copies into the clips it creates.
    asset->name = asset->id + " name";
    asset->sampleRate = rate;
    asset->channels = channels;
    // Holds frames × channels samples, all equal to value.
    asset->floatSamples.assign(static_cast<std::size_t>(frames * channels), value);
    return asset;
}

inline std::shared_ptr<AudioAsset> pcm16Asset(std::string id, std::uint64_t samples,
                                              std::uint32_t channels = 1, std::uint32_t rate = 48'000)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->sampleRate = rate;
    asset->channels = channels;
    // Takes a sample count, not a frame count, and sets no name.
    asset->samples.assign(static_cast<std::size_t>(samples), std::int16_t { 100 });
    return asset;
}

inline AudioClip clipOf(std::string id, std::shared_ptr<const AudioAsset> asset, std::int64_t start = 0,
                        std::uint64_t frames = 0)
{
    AudioClip clip;
    clip.id = std::move(id);
    clip.name = "Clip";
    clip.start = start;
    // Zero frames means the whole asset. The asset is read before it is moved, so it must not be
    // null.
    clip.frameCount = frames != 0 ? frames : asset->frameCount();
    clip.asset = std::move(asset);
    return clip;
}

} // namespace quillvane::tests
