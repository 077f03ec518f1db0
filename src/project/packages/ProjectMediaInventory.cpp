/*
 * Gathers every audio asset a song uses into one map keyed by asset id, and turns a single asset
 * into bytes or padded Base64 for embedding. InventoryBuilder holds the map together with running
 * byte totals, so every limit is checked as each new id arrives. collectProjectMedia drives it
 * over the tracks in a fixed order, and that order decides which asset an id keeps and which error
 * is reported first. encodeEmbeddedMedia reads through embeddedMediaBytes, so the 64 MiB refusal
 * applies to it as well.
 */
#include "project/packages/ProjectMediaInventory.h"

#include "project/media/AudioAssetReads.h"
#include "project/packages/RuntimeErrors.h"

namespace quillvane::io_detail
{
namespace
{

class InventoryBuilder
{
public:
    // A song with arrangementBars of zero or less gets the 80 MiB sketch budget; any positive
    // count gets 1 TiB.
    explicit InventoryBuilder(const Song& song)
        : totalLimit(song.arrangementBars > 0 ? arrangedProjectMediaLimit : sketchProjectMediaLimit)
    {
    }

    void visit(const std::shared_ptr<const AudioAsset>& asset)
    {
        requireOrThrow(asset != nullptr, "An audio source is missing.");
        // try_emplace inserts only when the id is new, so a repeated id leaves the first asset in
        // place.
        const auto [entry, inserted] = inventory.try_emplace(asset->id, asset);
        if (!inserted)
        {
            // A repeat passes when it is the same object or compares equal. Returning here keeps
            // its bytes from being counted twice.
            requireOrThrow(entry->second == asset || *entry->second == *asset,
                           "Different media shares the same asset identity.");
            return;
        }

        // Each sum stays within its limit, so "what is left" never wraps.
        const std::uint64_t size = asset->sampleDataBytes();
        // An asset without a disk source keeps its samples in memory, so it also counts against
        // the 128 MiB resident total. For example, with 100 MiB already resident, a 30 MiB asset
        // fails because only 28 MiB are left.
        if (asset->diskSource == nullptr)
        {
            requireOrThrow(size <= residentProjectMediaLimit - residentBytes,
                           "Resident audio exceeds128MiB. Use disk-backed media for long sources.");
            residentBytes += size;
        }
        requireOrThrow(size <= totalLimit - totalBytes, "Project media exceeds its memory budget.");
        totalBytes += size;
        // This is checked after the insert, so the 257th distinct id is the one that throws.
        requireOrThrow(inventory.size() <= projectMediaAssetLimit, "Too many media assets.");
    }

    // Works for any clip type with an asset and an optional tempoFollow; the original is visited
    // right after the clip's own asset.
    template <typename Clip>
    void visitClipSources(const Clip& clip)
    {
        visit(clip.asset);
        if (clip.tempoFollow)
            visit(clip.tempoFollow->originalSource);
    }

    void visitSamplerZone(const SamplerZone& zone)
    {
        if (zone.source != nullptr)
            visit(zone.source);
    }

    ProjectMediaInventory inventory;

private:
    const std::uint64_t totalLimit;
    std::uint64_t residentBytes = 0;
    std::uint64_t totalBytes = 0;
};

} // namespace

ProjectMediaInventory collectProjectMedia(const Song& song)
{
    InventoryBuilder builder(song);
    for (const Track& track : song.tracks)
    {
        for (const AudioClip& clip : track.audioClips)
        {
            builder.visitClipSources(clip);
            for (const AudioSourceHistoryEntry& entry : clip.sourceHistory)
                for (const AudioSourceClip& source : entry.sourceClips)
                    builder.visitClipSources(source);
        }
        if (track.sampler)
        {
            builder.visitSamplerZone(track.sampler->zone);
            for (const SamplerPad& pad : track.sampler->pads)
                builder.visitSamplerZone(pad.zone);
        }
    }
    return std::move(builder.inventory);
}

std::string embeddedMediaBytes(const AudioAsset& asset)
{
    const std::uint64_t size = asset.sampleDataBytes();
    // The size is checked before the string is allocated, so an oversized asset is refused without
    // reading or allocating anything.
    requireOrThrow(size <= embeddedMediaLimit, "Large audio must be saved in a portable .plvp project.");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    readAudioAssetBytes(asset, 0, size, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

std::string encodeEmbeddedMedia(const AudioAsset& asset)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string bytes = embeddedMediaBytes(asset);
    std::string text;
    text.reserve(static_cast<std::size_t>(embeddedMediaTextLength(bytes.size())));

    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // whole is the largest multiple of three; for example, 5 bytes give whole 3 and rest 2.
    const std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3)
    {
        const std::uint32_t group = (std::uint32_t { data[i] } << 16) | (std::uint32_t { data[i + 1] } << 8) |
                                    std::uint32_t { data[i + 2] };
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(alphabet[(group >> 6) & 63]);
        text.push_back(alphabet[group & 63]);
    }
    const std::size_t rest = bytes.size() - whole;
    // The one or two remaining bytes are zero-extended into a group. Two bytes give three
    // characters and one '=', and one byte gives two characters and "==". So 5 bytes encode to 8
    // characters, as embeddedMediaTextLength promises.
    if (rest > 0)
    {
        std::uint32_t group = std::uint32_t { data[whole] } << 16;
        if (rest == 2)
            group |= std::uint32_t { data[whole + 1] } << 8;
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(rest == 2 ? alphabet[(group >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

} // namespace quillvane::io_detail
