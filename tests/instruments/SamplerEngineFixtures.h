#pragma once

#include "StereoOutput.h"
#include "document/model/AudioAsset.h"
#include "instruments/SamplerEngine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::tests
{

// Sources whose samples tell what the player read: a ramp holds `first + frame` in every frame
// (so, played at full level, the left output is the read position), a constant holds one value
// (so the output is the envelope level times the gains).
inline std::shared_ptr<AudioAsset> rampSource(std::string id, std::uint64_t frames,
                                              std::uint32_t rate = 48'000, float first = 0.0f)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->sampleRate = rate;
    asset->channels = 1;
    asset->floatSamples.resize(static_cast<std::size_t>(frames));
    for (std::uint64_t i = 0; i < frames; ++i)
        asset->floatSamples[static_cast<std::size_t>(i)] = first + static_cast<float>(i);
    return asset;
}

inline std::shared_ptr<AudioAsset> constantSource(std::string id, std::uint64_t frames, float value,
                                                  std::uint32_t rate = 48'000)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->sampleRate = rate;
    asset->channels = 1;
    asset->floatSamples.assign(static_cast<std::size_t>(frames), value);
    return asset;
}

// A zone that plays its source at full level from the first sample: no attack or decay,
// sustain 1, a one-sample release, and panned hard left so the left gain is exactly 1.
inline SamplerZone flatZone(std::shared_ptr<const AudioAsset> source, int rootKey = 60)
{
    SamplerZone zone;
    zone.source = std::move(source);
    zone.rootKey = rootKey;
    zone.attack = 0.0f;
    zone.decay = 0.0f;
    zone.sustain = 1.0f;
    zone.release = 0.0f;
    zone.pan = -1.0f;
    return zone;
}

inline SamplerState melodicSampler(SamplerZone zone)
{
    SamplerState sampler;
    sampler.type = 0;
    sampler.zone = std::move(zone);
    return sampler;
}

// A Drum Rack with one pad per zone on notes 36, 37, ...
inline SamplerState drumRack(std::vector<SamplerZone> zones, bool oneShot = true)
{
    SamplerState sampler;
    sampler.type = 1;
    int note = 36;
    for (auto& zone : zones)
        sampler.pads.push_back(SamplerPad { note++, "Pad", std::move(zone), oneShot });
    return sampler;
}

inline Stereo renderBlock(SamplerEngine& engine, int frames)
{
    Stereo out { std::vector<float>(static_cast<std::size_t>(frames)),
                 std::vector<float>(static_cast<std::size_t>(frames)) };
    engine.render(out.left.data(), out.right.data(), frames);
    return out;
}

} // namespace quillvane::tests
