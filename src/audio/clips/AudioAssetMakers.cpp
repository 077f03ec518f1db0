/*
 * Builds a new shared AudioAsset from PCM held in memory. A local helper creates the asset with a
 * fresh "audio-" id, the name, the rate and the channel count. Each public maker moves the samples
 * into the float or the 16-bit field and runs validateAudioAsset. It then calls boundResidentAudio
 * with the byte threshold for that format.
 */
#include "audio/clips/AudioAssetMakers.h"

#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioSourceRules.h"
#include "project/media/ResidentAudioSpill.h"

#include <utility>

namespace quillvane
{
namespace
{

// Thresholds passed to boundResidentAudio, one for each sample format; the 16-bit limit is eight
// times the float one.
constexpr std::uint64_t residentFloatThreshold = 8'388'608;  // 8 MiB
constexpr std::uint64_t residentPcm16Threshold = 67'108'864; // 64 MiB

std::shared_ptr<AudioAsset> newAsset(const std::string& name, unsigned sampleRate, unsigned channels)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = makeUniqueAudioId("audio-");
    asset->name = name;
    asset->sampleRate = sampleRate;
    asset->channels = channels;
    return asset;
}

} // namespace

std::shared_ptr<AudioAsset> makeAudioAssetFromPcm(const std::string& name, unsigned sampleRate,
                                                  unsigned channels, std::vector<float>&& samples)
{
    auto asset = newAsset(name, sampleRate, channels);
    asset->floatSamples = std::move(samples);
    // A moved-from vector is valid but unspecified, so clear() guarantees the caller is left
    // holding an empty vector.
    samples.clear();
    validateAudioAsset(*asset);
    boundResidentAudio(asset, residentFloatThreshold);
    return asset;
}

std::shared_ptr<AudioAsset> makeAudioAssetFromPcm16(const std::string& name, unsigned sampleRate,
                                                    unsigned channels, std::vector<std::int16_t>&& samples)
{
    auto asset = newAsset(name, sampleRate, channels);
    asset->samples = std::move(samples);
    samples.clear();
    validateAudioAsset(*asset);
    boundResidentAudio(asset, residentPcm16Threshold);
    return asset;
}

} // namespace quillvane
