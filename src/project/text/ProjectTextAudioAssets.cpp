/*
 * Writes and reads the audioAssets section of the project text. Writing gives each asset a record
 * with its id, name, rate, channels, frame count, format flag and storage flag, followed by a
 * media field. The media field holds a mapped name, a stored package reference or embedded text,
 * or is only skipped over when measuring. Reading checks each record and admits its size through
 * one AudioAssetBudget shared by the whole section, under limits chosen by version and storage. It
 * then loads the PCM from the package or from the embedded text, or, for Windows state, takes the
 * matching asset from the manifest.
 */
#include "project/text/ProjectTextAudioAssets.h"

#include "project/media/AudioAssetReads.h"
#include "project/media/ResidentAudioSpill.h"
#include "project/packages/ProjectMediaDigests.h"
#include "project/packages/ProjectMediaFiles.h"
#include "project/packages/ProjectMediaLoading.h"
#include "project/packages/RuntimeErrors.h"
#include "project/text/ProjectTextFormat.h"
#include "project/text/ProjectTextReading.h"
#include "project/text/ProjectTextWriting.h"

#include <memory>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::int64_t assetCountLimit = 256;
constexpr std::int32_t firstVersionWithAssets = 3;
constexpr std::int32_t firstVersionWithFormat = 8;
constexpr std::int32_t firstVersionOfLongMedia = 13;
constexpr std::uint64_t mediaReferenceLength = 68;
constexpr std::uint64_t lowestSampleRate = 8'000;
// Used with unsigned subtraction: rate - 8000 <= 184000 accepts 8000 to 192000 Hz, and a rate of
// 7999 wraps to a huge value and fails.
constexpr std::uint64_t sampleRateSpan = 184'000; // up to 192 kHz

constexpr std::uint64_t mib = 1024 * 1024;

std::uint64_t bytesPerSample(bool isFloat) noexcept
{
    return isFloat ? 4 : 2;
}

void writeMediaField(std::ostream& out, const std::shared_ptr<const AudioAsset>& asset, bool packageStorage,
                     const AudioAssetWriteOptions& options)
{
    // Writes the space and quotes but seeks over the body by its known length, so measuring never
    // stores or encodes media. Package references have the fixed reference length.
    if (options.measuring)
    {
        const std::uint64_t length = packageStorage
                                         ? mediaReferenceLength
                                         : io_detail::embeddedMediaTextLength(asset->sampleDataBytes());
        out.put(' ');
        out.put('"');
        out.seekp(static_cast<std::streamoff>(length), std::ios_base::cur);
        out.put('"');
        return;
    }
    // A media name map wins over a package path. map::at throws if an asset id is missing from the
    // map. With neither, the audio is embedded in the text.
    if (options.mediaNames != nullptr)
        writeTextField(out, options.mediaNames->at(asset->id));
    else if (!options.packagePath.empty())
        writeTextField(out, io_detail::storeProjectMedia(asset, options.packagePath));
    else
        writeTextField(out, io_detail::encodeEmbeddedMedia(*asset));
}

// A full state document names the manifest's media and shares its audio: no second copy.
std::shared_ptr<const AudioAsset> manifestAsset(const ProjectAssetMap& manifest, const AudioAsset& record,
                                                std::uint64_t frames, bool isFloat,
                                                std::string_view reference)
{
    const auto found = manifest.find(record.id);
    requireOrThrow(found != manifest.end() && found->second != nullptr,
                   "Windows state references absent project media.");
    const AudioAsset& asset = *found->second;
    // Every property must match, including the reference, which must equal the manifest asset's
    // digest followed by ".pcm".
    const bool matches = asset.name == record.name && asset.sampleRate == record.sampleRate &&
                         asset.channels == record.channels && asset.frameCount() == frames &&
                         asset.isFloat() == isFloat &&
                         reference == io_detail::audioMediaDigest(asset) + ".pcm";
    requireOrThrow(matches, "Windows state no longer matches the project's media.");
    return found->second;
}

} // namespace

// Four tiers: before version 8, before version 13, version 13 or later embedded, and version 13 or
// later in the package. Only the last uses the fixed reference length for the media field.
AudioAssetLimits audioAssetLimits(std::int32_t version, bool packageMedia) noexcept
{
    // The media field of embedded audio is the Base64 length of the largest asset.
    if (version < firstVersionWithFormat)
        return { 600, 64 * mib, 80 * mib, io_detail::embeddedMediaTextLength(64 * mib) };
    if (version < firstVersionOfLongMedia)
        return { 600, 256 * mib, 1024 * mib, io_detail::embeddedMediaTextLength(256 * mib) };
    if (!packageMedia)
        return { 7'210, 256 * mib, 1024 * mib, io_detail::embeddedMediaTextLength(256 * mib) };
    return { 7'210, 16 * 1024 * mib, 1024 * 1024 * mib, mediaReferenceLength };
}

// Checks one asset against the per-asset limits and adds it to the running total. For 10 s of 48
// kHz stereo non-float audio, bytesPerFrame is 4, frames is 480000 and 1,920,000 bytes are
// admitted.
std::uint64_t AudioAssetBudget::admit(const AudioAssetLimits& limits, std::uint32_t sampleRate,
                                      std::uint32_t channels, std::uint64_t frames, bool isFloat)
{
    const std::uint64_t bytesPerFrame = std::uint64_t { channels } * bytesPerSample(isFloat);
    // The zero check guards the division. Comparing frames with largestAssetBytes / bytesPerFrame
    // keeps frames * bytesPerFrame below the limit before it is computed, so the product cannot
    // overflow.
    requireOrThrow(bytesPerFrame != 0 && frames >= 1 && frames <= limits.longestSeconds * sampleRate &&
                       frames <= limits.largestAssetBytes / bytesPerFrame,
                   "Audio asset exceeds its duration or media size limit.");
    const std::uint64_t bytes = frames * bytesPerFrame;
    // A document may mix storages, so what was accepted before can exceed this asset's budget:
    // then nothing is left, rather than "what is left" wrapping around to almost everything.
    requireOrThrow(accepted <= limits.budgetBytes && bytes <= limits.budgetBytes - accepted,
                   "Project media exceeds its memory budget.");
    // The total grows only after both checks pass; a rejected asset adds nothing.
    accepted += bytes;
    return bytes;
}

void writeAudioAssetSection(std::ostream& out, const io_detail::ProjectMediaInventory& inventory,
                            const AudioAssetWriteOptions& options)
{
    // Either a name map or a package path means package storage, and the storage flag written
    // below records that choice.
    const bool packageStorage = !options.packagePath.empty() || options.mediaNames != nullptr;
    writeCountLine(out, "audioAssets", inventory.size());
    for (const auto& [id, asset] : inventory)
    {
        writeKeyword(out, "audioAsset");
        writeTextField(out, id);
        writeTextField(out, asset->name);
        writeUInt32Field(out, asset->sampleRate);
        writeUInt32Field(out, asset->channels);
        writeUInt64Field(out, asset->frameCount());
        writeInt32Field(out, asset->isFloat() ? 1 : 0);
        writeInt32Field(out, packageStorage ? 1 : 0);
        writeMediaField(out, asset, packageStorage, options);

        // Checked after every asset so that oversized media fails as soon as the running position
        // passes the limit, before later assets are written.
        const std::streamoff position = out.tellp();
        requireOrThrow(position <= static_cast<std::streamoff>(projectTextByteLimit),
                       "Embedded audio and plug-in state exceed the 128 MiB project limit. Shorten source "
                       "recordings or remove unused clips.");
    }
}

ProjectAssetMap readAudioAssetSection(std::istream& in, std::int32_t version,
                                      const AudioAssetReadOptions& options)
{
    ProjectAssetMap assets;
    // Documents older than version 3 have no asset section, and nothing is read from the stream.
    if (version < firstVersionWithAssets)
        return assets;

    AudioAssetBudget budget;
    const std::int64_t count = readCount(in, "audioAssets", assetCountLimit);
    for (std::int64_t index = 0; index < count; ++index)
    {
        expectKeyword(in, "audioAsset");
        std::shared_ptr<AudioAsset> asset = makeAudioAsset();
        asset->id = readText(in);
        asset->name = readText(in);
        readValue(in, asset->sampleRate);
        readValue(in, asset->channels);
        const std::uint64_t frames = readUInt64(in);

        // Checked before the media is read, so a duplicate id fails without loading its audio.
        requireOrThrow(!asset->id.empty() && !assets.contains(asset->id),
                       "Audio asset IDs must be unique and nonempty.");
        requireOrThrow(asset->sampleRate - lowestSampleRate <= sampleRateSpan &&
                           (asset->channels == 1 || asset->channels == 2),
                       "Audio assets require 8–192 kHz mono or stereo PCM.");

        std::int32_t format = 0;
        std::int32_t storage = 0;
        if (version >= firstVersionWithFormat)
        {
            format = readInt32(in);
            storage = readInt32(in);
            // The unsigned cast makes negative values fail too: -1 becomes 4294967295, which
            // exceeds 1.
            requireOrThrow(static_cast<std::uint32_t>(format) <= 1 &&
                               static_cast<std::uint32_t>(storage) <= 1,
                           "Unknown audio storage format.");
        }
        // Before version 8, neither flag is read, and both stay 0: not float, not package storage.
        const bool isFloat = format == 1;
        const bool packageStorage = storage == 1;

        const AudioAssetLimits limits = audioAssetLimits(version, packageStorage);
        // Admitting the asset before its media text is read rejects oversized assets early, and
        // the read below is bounded by the tier's media field length.
        const std::uint64_t bytes = budget.admit(limits, asset->sampleRate, asset->channels, frames, isFloat);

        std::string media;
        readQuotedText(in, media, limits.mediaFieldBytes, QuotedTextChecks::raw);

        // In Windows state, assets are shared from the manifest without loading PCM, and
        // boundResidentAudio is not applied to them.
        if (options.windowsStateMedia != nullptr)
        {
            requireOrThrow(packageStorage,
                           "Windows state must reference existing media without duplicating PCM.");
            assets.emplace(asset->id,
                           manifestAsset(*options.windowsStateMedia, *asset, frames, isFloat, media));
            continue;
        }
        if (packageStorage)
            loadPackageMedia(*asset, options.packagePath, media, bytes, isFloat);
        else
            loadEmbeddedMedia(*asset, media, bytes, isFloat);
        // Frees the encoded text before boundResidentAudio runs on the decoded audio.
        media = {};
        boundResidentAudio(asset, residentMediaThreshold);
        // The id is copied first because asset is moved into emplace, which leaves the moved-from
        // object unusable for reading its id.
        const std::string id = asset->id;
        assets.emplace(id, std::move(asset));
    }
    return assets;
}

} // namespace quillvane
