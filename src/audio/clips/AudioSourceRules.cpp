/*
 * Checks audio text, single audio sources and the set of sources a song retains, throwing
 * std::invalid_argument with a user-facing message at the first broken rule. validateAudioAsset
 * applies validateAudioText to the asset's id and name. RetainedAudioSources::retain runs
 * validateAudioAsset once per new id and keeps a map from id to source with two running byte
 * totals: all sample data, and resident data only. The resident total is checked against a fixed
 * cap, and the all-data total against a budget that depends on the song's arrangement bars. A
 * validation run creates one RetainedAudioSources and calls retain for every source it meets.
 */
#include "audio/clips/AudioSourceRules.h"

#include "audio/clips/AudioLimits.h"
#include "document/model/Song.h"
#include "platform/Utf8.h"

#include <cmath>
#include <stdexcept>

namespace quillvane
{

void validateAudioText(const std::string& text)
{
    // The size test runs before the UTF-8 scan, so oversized text is refused without being
    // scanned; std::string can hold embedded NUL bytes, which find still catches.
    if (text.size() > audio_limits::maxTextBytes || text.find('\0') != std::string::npos)
        throw std::invalid_argument("Audio names/IDs must fit64 KiB and cannot contain NUL bytes.");
    if (!platform::isValidUtf8(text))
        throw std::invalid_argument("Audio names/IDs must contain valid UTF-8.");
}

void validateAudioAsset(const AudioAsset& asset)
{
    validateAudioText(asset.id);
    validateAudioText(asset.name);
    // validateAudioText lets empty text pass, so the id needs its own emptiness check; an empty
    // name is still accepted.
    if (asset.id.empty())
        throw std::invalid_argument("An audio asset must have an ID.");
    if (asset.channels != 1 && asset.channels != 2)
        throw std::invalid_argument("Audio clips support mono or stereo sources.");
    if (asset.sampleRate < audio_limits::minSampleRate || asset.sampleRate > audio_limits::maxSampleRate)
        throw std::invalid_argument("Audio source sample rate must be between 8,000 and 192,000 Hz.");

    // The frame limit is derived from the sample rate, so it is computed only after the rate has
    // passed its range check.
    const auto maxFrames = audio_limits::maxSourceFrames(asset.sampleRate);
    // A disk-backed source must carry no resident samples. Its frame count and byte size come from
    // the disk source, and the early return skips the sample scan and the resident size checks
    // below.
    if (asset.diskSource != nullptr)
    {
        const auto frames = asset.diskSource->frameCount();
        if (!asset.samples.empty() || !asset.floatSamples.empty() || frames == 0 || frames > maxFrames)
            throw std::invalid_argument("Invalid disk audio source.");
        if (asset.diskSource->byteSize() > audio_limits::maxFloatPcmBytes)
            throw std::invalid_argument("Disk audio source exceeds 16 GiB.");
        return;
    }

    const bool hasFloat = !asset.floatSamples.empty();
    const bool hasPcm16 = !asset.samples.empty();
    const auto sampleCount = hasFloat ? asset.floatSamples.size() : asset.samples.size();
    // Exactly one sample vector must be filled: with none there is no audio, and with both it is
    // unclear which plays. The count must be whole frames, so 5 samples in stereo fail because 5 %
    // 2 = 1. The channel count is already 1 or 2, so the modulo cannot divide by zero.
    if ((!hasFloat && !hasPcm16) || (hasFloat && hasPcm16) || sampleCount % asset.channels != 0)
        throw std::invalid_argument("Audio source PCM is empty, ambiguous or has incomplete frames.");
    // Only float samples can be NaN or infinite; for 16-bit PCM this loop runs over an empty
    // vector.
    for (const float sample : asset.floatSamples)
        if (!std::isfinite(sample))
            throw std::invalid_argument("Audio source contains nonfinite samples.");
    const auto bytes = asset.sampleDataBytes();
    if ((hasPcm16 && bytes > audio_limits::maxPcm16Bytes) ||
        (hasFloat && bytes > audio_limits::maxFloatPcmBytes))
        throw std::invalid_argument("Audio source exceeds the supported media size limit.");
    if (asset.frameCount() > maxFrames)
        throw std::invalid_argument("Audio source exceeds the two-hour source limit.");
}

RetainedAudioSources::RetainedAudioSources(const Song& songToValidate) noexcept
    : song(songToValidate)
{
}

void RetainedAudioSources::retain(const std::shared_ptr<const AudioAsset>& source)
{
    if (source == nullptr)
        throw std::invalid_argument("An audio clip is missing its retained source.");

    // A repeat of a known id returns before any counting, so a shared source adds to the totals
    // once. The source is accepted only when equalAudioAssets matches it with the stored one.
    if (const auto known = sources.find(source->id); known != sources.end())
    {
        if (!equalAudioAssets(known->second, source))
            throw std::invalid_argument("Audio sources have conflicting IDs.");
        return;
    }

    // Only validated sources enter the map. The count limit is tested after insertion, so the
    // source that goes over the limit is the one that throws.
    validateAudioAsset(*source);
    sources.emplace(source->id, source);
    if (sources.size() > audio_limits::maxRetainedSources)
        throw std::invalid_argument(
            "Project exceeds256 embedded audio sources, including history and tempo originals.");

    // Each source is at most 16 GiB and there are at most 256, so neither total can wrap.
    const auto bytes = source->sampleDataBytes();
    dataBytes += bytes;
    // Disk-backed sources add to the data total but not to the resident total, so a large
    // arrangement can grow through disk sources as long as the project budget holds.
    if (source->diskSource == nullptr)
    {
        residentBytes += bytes;
        if (residentBytes > audio_limits::maxRetainedResidentBytes)
            throw std::invalid_argument("Retained resident clip audio exceeds 128 MiB. Use disk-backed "
                                        "sources for larger arrangements.");
    }
    // The budget is read through the song reference taken at construction, so that song must
    // outlive this object.
    if (dataBytes > audio_limits::projectMediaBudget(song.arrangementBars))
        throw std::invalid_argument("Retained audio exceeds the project media budget.");
}

} // namespace quillvane
