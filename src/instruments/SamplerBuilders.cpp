/*
 * Builds sampler parts that the realtime player can use as they are. makeMelodicSampler assembles
 * a one-zone sampler and makes that zone resident. makeResidentZone either counts a source that is
 * already in memory against the resident budget or replaces a disk-backed source with an in-memory
 * window of it.
 */
#include "instruments/SamplerBuilders.h"

#include "instruments/SamplerRules.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/SampleWindows.h"

#include <stdexcept>
#include <utility>

namespace quillvane
{

SamplerState makeMelodicSampler(std::shared_ptr<const AudioAsset> source, int rootKey)
{
    if (source == nullptr)
        throw std::invalid_argument("Choose a source sample.");

    // A default zone holds the default envelope, unity gain and no loop.
    SamplerState sampler;
    sampler.type = 0;
    sampler.zone = SamplerZone {};
    sampler.zone.source = std::move(source);
    sampler.zone.rootKey = rootKey;
    sampler.mono = false;
    sampler.legato = false;
    sampler.glide = 0.08f;
    sampler.voices = 64;

    validateSamplerZone(sampler.zone);
    sampler.zone = makeResidentZone(sampler.zone);
    validateSampler(sampler);
    return sampler;
}

SamplerZone makeResidentZone(const SamplerZone& zone)
{
    validateSamplerZone(zone);
    if (zone.source == nullptr)
        return zone;

    if (zone.source->isResident())
    {
        reserveResidentAudio(zone.source);
        return zone;
    }

    // With start 1,000, end 5,000 and a loop of 2,000-3,000, the window holds 4,000 frames from
    // 1,000, and the zone becomes start 0, end 4,000 and loop 1,000-2,000.
    const auto end = zoneEndFrame(zone);
    SamplerZone resident = zone;
    resident.source = sampleWindowAsset(zone.source, zone.start, end - zone.start);
    resident.start = 0;
    resident.end = end - zone.start;
    // Without a loop the loop points are set to zero rather than rebased.
    resident.loopStart = zone.loop ? zone.loopStart - zone.start : 0;
    resident.loopEnd = zone.loop ? zone.loopEnd - zone.start : 0;
    return resident;
}

} // namespace quillvane
