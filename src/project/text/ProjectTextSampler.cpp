/*
 * Writes and reads each track's sampler: a sampler line with its main zone, its pads each with a
 * zone of their own, and a per-track table that says whether a sampler is present. A zone stores
 * its source by asset id. On reading, the id is looked up in the asset map, the map's entry is
 * kept in the zone, and the id is recorded in the referenced ids. Each sampler is handed to the
 * installed song rules only once it has been read in full.
 */
#include "project/text/ProjectTextSampler.h"

#include "document/model/SongRules.h"
#include "project/packages/RuntimeErrors.h"
#include "project/text/ProjectTextReading.h"
#include "project/text/ProjectTextWriting.h"

#include <cstdint>

namespace quillvane
{
namespace
{

constexpr std::int64_t maxSamplerPads = 16;
constexpr std::int64_t maxTrackTableEntries = 64;

} // namespace

void writeSamplerZone(std::ostream& out, const SamplerZone& zone)
{
    writeKeyword(out, "zone");
    // A zone without a source is written as an empty id, which the reader takes to mean no source.
    writeTextField(out, zone.source != nullptr ? std::string_view(zone.source->id) : std::string_view {});
    writeUInt64Field(out, zone.start);
    writeUInt64Field(out, zone.end);
    writeUInt64Field(out, zone.loopStart);
    writeUInt64Field(out, zone.loopEnd);
    writeBooleanField(out, zone.loop);
    writeBooleanField(out, zone.reverse);
    writeInt32Field(out, zone.rootKey);
    writeReal32Field(out, zone.gain);
    writeReal32Field(out, zone.pan);
    writeReal32Field(out, zone.tune);
    writeReal32Field(out, zone.attack);
    writeReal32Field(out, zone.decay);
    writeReal32Field(out, zone.sustain);
    writeReal32Field(out, zone.release);
    writeInt32Field(out, zone.chokeGroup);
    writeTextField(out, zone.output);
}

void writeSamplerState(std::ostream& out, const SamplerState& sampler)
{
    writeKeyword(out, "sampler");
    writeInt32Field(out, sampler.type);
    writeBooleanField(out, sampler.mono);
    writeBooleanField(out, sampler.legato);
    writeReal32Field(out, sampler.glide);
    writeInt32Field(out, sampler.voices);
    writeSamplerZone(out, sampler.zone);
    writeCountLine(out, "pads", sampler.pads.size());
    for (const auto& pad : sampler.pads)
    {
        writeKeyword(out, "pad");
        writeInt32Field(out, pad.note);
        writeTextField(out, pad.name);
        writeBooleanField(out, pad.oneShot);
        writeSamplerZone(out, pad.zone);
    }
}

SamplerZone readSamplerZone(std::istream& in, const ProjectAssetMap& assets, ReferencedAssetIds& referenced)
{
    expectKeyword(in, "zone");
    SamplerZone zone;
    const auto mediaId = readText(in);
    // An empty id leaves zone.source at its default, while a non-empty id must be declared in
    // assets.
    if (!mediaId.empty())
    {
        const auto asset = assets.find(mediaId);
        requireOrThrow(asset != assets.end(), "Sampler references missing media.");
        zone.source = asset->second;
        // The id is recorded only after the lookup has succeeded, so referenced receives declared
        // ids only.
        referenced.insert(mediaId);
    }
    zone.start = readUInt64(in);
    zone.end = readUInt64(in);
    zone.loopStart = readUInt64(in);
    zone.loopEnd = readUInt64(in);
    zone.loop = readBool(in);
    zone.reverse = readBool(in);
    zone.rootKey = readInt32(in);
    zone.gain = readReal32(in);
    zone.pan = readReal32(in);
    zone.tune = readReal32(in);
    zone.attack = readReal32(in);
    zone.decay = readReal32(in);
    zone.sustain = readReal32(in);
    zone.release = readReal32(in);
    zone.chokeGroup = readInt32(in);
    zone.output = readText(in);
    return zone;
}

SamplerState readSamplerState(std::istream& in, const ProjectAssetMap& assets, ReferencedAssetIds& referenced)
{
    expectKeyword(in, "sampler");
    SamplerState sampler;
    sampler.type = readInt32(in);
    sampler.mono = readBool(in);
    sampler.legato = readBool(in);
    sampler.glide = readReal32(in);
    sampler.voices = readInt32(in);
    sampler.zone = readSamplerZone(in, assets, referenced);
    const auto padCount = readCount(in, "pads", maxSamplerPads);
    // padCount is at most 16, so it is reserved in full.
    sampler.pads.reserve(static_cast<std::size_t>(padCount));
    for (std::int64_t index = 0; index < padCount; ++index)
    {
        expectKeyword(in, "pad");
        SamplerPad pad;
        pad.note = readInt32(in);
        pad.name = readText(in);
        pad.oneShot = readBool(in);
        pad.zone = readSamplerZone(in, assets, referenced);
        sampler.pads.push_back(std::move(pad));
    }
    // Validation runs on the complete sampler, pads included, before it reaches a track. A
    // rejection leaves the track's earlier sampler untouched, because the assignment happens only
    // after the return.
    songRules()->validateSampler(sampler);
    return sampler;
}

void writeSamplerTracks(std::ostream& out, const Song& song)
{
    writeCountLine(out, "samplerTracks", song.tracks.size());
    for (const auto& track : song.tracks)
    {
        writeKeyword(out, "samplerTrack");
        writeTextField(out, track.id);
        // The presence flag comes before the record so the reader knows whether a sampler line
        // follows.
        writeBooleanField(out, track.sampler.has_value());
        if (track.sampler.has_value())
            writeSamplerState(out, *track.sampler);
    }
}

void readSamplerTracks(std::istream& in, Song& song, const ProjectAssetMap& assets,
                       ReferencedAssetIds& referenced)
{
    const auto count = readCount(in, "samplerTracks", maxTrackTableEntries);
    // The table must have one entry per song track, in song order, and each is checked by id.
    requireOrThrow(static_cast<std::size_t>(count) == song.tracks.size(), "Sampler track count mismatch.");
    for (auto& track : song.tracks)
    {
        expectKeyword(in, "samplerTrack");
        requireOrThrow(readText(in) == track.id, "Sampler track identity mismatch.");
        // A flag of 1 must be followed by a sampler record, and a flag of 0 clears any sampler the
        // track already had.
        if (readBool(in))
            track.sampler = readSamplerState(in, assets, referenced);
        else
            track.sampler.reset();
    }
}

} // namespace quillvane
