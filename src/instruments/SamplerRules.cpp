/*
 * Checks sampler settings before a song uses them and throws std::invalid_argument with user text
 * at the first broken rule. validateSongSamplers walks the tracks that have a sampler, checks the
 * track kind, runs validateSampler, and checks each zone's output routing. validateSampler checks
 * type, polyphony, glide and pad notes, then calls validateSamplerZone for the main zone and each
 * pad. validateSamplerZone checks ranges, then calls validateSource and tests the window and loop
 * against zoneEndFrame.
 */
#include "instruments/SamplerRules.h"

#include "document/model/Song.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::uint64_t maxSourceBytes = 0x400000000; // 16 GiB
// A window may hold at most this / (channels × 4) frames: 16,777,216 for mono and 8,388,608 for
// stereo.
constexpr std::uint64_t maxWindowBytes = 67'108'864;  // 64 MiB of float PCM
// The frame limit is sampleRate times this; for example, 48,000 Hz allows 346,080,000 frames.
constexpr std::uint64_t maxSourceSeconds = 7'210;
constexpr std::size_t maxPads = 16;

bool inRange(float value, float low, float high) noexcept
{
    // NaN and infinities fail because isfinite is tested before the bounds.
    return std::isfinite(value) && value >= low && value <= high;
}

void validateSource(const AudioAsset& source)
{
    const auto frames = source.frameCount();
    if (source.id.empty() || (source.channels != 1 && source.channels != 2) || source.sampleRate < 8'000 ||
        source.sampleRate > 192'000 || frames == 0 ||
        frames > std::uint64_t { source.sampleRate } * maxSourceSeconds)
        throw std::invalid_argument(
            "Sampler source must be identified nonempty mono/stereo audio at8–192kHz and at most two hours.");
    // A source that fills both 16-bit and float sample lists is refused, since nothing would say
    // which one to play.
    if ((!source.samples.empty() && !source.floatSamples.empty()) ||
        source.sampleDataBytes() > maxSourceBytes)
        throw std::invalid_argument("Sampler source is ambiguous or exceeds16GiB.");
    if (source.isResident())
    {
        const auto count = source.floatSamples.empty() ? source.samples.size() : source.floatSamples.size();
        // For example, 7 interleaved values with 2 channels leave half a frame, so the source is
        // refused.
        if (count % source.channels != 0)
            throw std::invalid_argument("Sampler source contains incomplete stereo frames.");
        if (!std::all_of(source.floatSamples.begin(), source.floatSamples.end(),
                         [](float sample) { return std::isfinite(sample); }))
            throw std::invalid_argument("Sampler source contains nonfinite PCM.");
    }
}

bool isBusDestination(const Song& song, const std::string& id)
{
    // A valid destination is a routing node id or the id of a track with kitMixRouted set.
    return std::any_of(song.routingNodes.begin(), song.routingNodes.end(),
                       [&](const RoutingNode& node) { return node.id == id; }) ||
           std::any_of(song.tracks.begin(), song.tracks.end(),
                       [&](const Track& track) { return track.kitMixRouted && track.id == id; });
}

void checkOutput(const Song& song, const Track& track, const SamplerZone& zone)
{
    if (zone.output.empty())
        return;
    // An empty output means the zone plays through its own track, and naming its own track is
    // refused.
    if (zone.output == track.id || !isBusDestination(song, zone.output))
        throw std::invalid_argument("Sampler pad output references a missing bus/return destination.");
}

} // namespace

std::uint64_t zoneEndFrame(const SamplerZone& zone) noexcept
{
    if (zone.end != 0)
        return zone.end;
    return zone.source != nullptr ? zone.source->frameCount() : 0;
}

void validateSamplerZone(const SamplerZone& zone)
{
    if (zone.rootKey < 0 || zone.rootKey > 127 || !inRange(zone.gain, 0.0f, 4.0f) ||
        !inRange(zone.pan, -1.0f, 1.0f) || !inRange(zone.tune, -48.0f, 48.0f))
        throw std::invalid_argument("Sampler tuning, gain, pan or root note is invalid.");
    if (!inRange(zone.attack, 0.0f, 30.0f) || !inRange(zone.decay, 0.0f, 30.0f) ||
        !inRange(zone.sustain, 0.0f, 1.0f) || !inRange(zone.release, 0.0f, 30.0f))
        throw std::invalid_argument("Sampler envelope values are invalid.");
    // The unsigned cast turns negative groups into huge values, so a single test rejects both
    // below 0 and above 16.
    if (static_cast<std::uint32_t>(zone.chokeGroup) > 16u)
        throw std::invalid_argument("Sampler choke groups must be0–16.");

    if (zone.source == nullptr)
    {
        // A slot without a source must keep every boundary at zero and looping off.
        if (zone.start != 0 || zone.end != 0 || zone.loopStart != 0 || zone.loopEnd != 0 || zone.loop)
            throw std::invalid_argument("An empty sampler slot cannot have sample boundaries.");
        return;
    }

    const auto& source = *zone.source;
    validateSource(source);
    const auto end = zoneEndFrame(zone);
    // start < end guarantees a nonempty window, so the subtraction below cannot wrap.
    if (!(zone.start < end && end <= source.frameCount()))
        throw std::invalid_argument("Sampler source start/end must fit the sample.");
    if (end - zone.start > maxWindowBytes / (std::uint64_t { source.channels } * 4))
        throw std::invalid_argument("Select a sampler source window smaller than64MiB.");
    // Loop points are checked only when looping is on, and must satisfy start ≤ loopStart <
    // loopEnd ≤ end.
    if (zone.loop && !(zone.start <= zone.loopStart && zone.loopStart < zone.loopEnd && zone.loopEnd <= end))
        throw std::invalid_argument("Sampler loop points must fit inside the source window.");
}

void validateSampler(const SamplerState& sampler)
{
    if (sampler.type != 0 && sampler.type != 1)
        throw std::invalid_argument("Unknown sampler type.");
    if (sampler.voices < 1 || sampler.voices > 64 || !inRange(sampler.glide, 0.0f, 10.0f))
        throw std::invalid_argument("Sampler voices or portamento value is invalid.");
    if (sampler.pads.size() > maxPads)
        throw std::invalid_argument("A drum rack supports16 pads.");
    validateSamplerZone(sampler.zone);

    std::array<bool, 128> used {};
    for (const auto& pad : sampler.pads)
    {
        // The note range is checked before `used` is indexed, so the array access stays within
        // 0–127.
        if (pad.note < 0 || pad.note > 127 || used[static_cast<std::size_t>(pad.note)])
            throw std::invalid_argument("Drum pad note assignments must be unique MIDI pitches.");
        used[static_cast<std::size_t>(pad.note)] = true;
        validateSamplerZone(pad.zone);
    }
}

void validateSongSamplers(const Song& song)
{
    for (const auto& track : song.tracks)
    {
        if (!track.sampler.has_value())
            continue;
        // Only trackKind 0 may hold a sampler.
        if (track.trackKind != 0)
            throw std::invalid_argument("A sampler must belong to a MIDI instrument track.");
        const auto& sampler = *track.sampler;
        validateSampler(sampler);
        checkOutput(song, track, sampler.zone);
        for (const auto& pad : sampler.pads)
            checkOutput(song, track, pad.zone);
    }
}

} // namespace quillvane
