/*
 * Loads an audio asset's PCM either from a verified, content-named file in a package's Media
 * folder or from embedded Base64, refusing NaN or infinite float samples on the way. Package media
 * is checked for size, digest and an unchanged file identity before use. At most 8 MiB is read
 * into memory; anything larger is opened in place. Embedded media is first size-checked against
 * its Base64 length. It is then either decoded into a string for loadResidentPcm, or decoded,
 * hashed and written in one pass into a private staging file that a disk source then owns.
 */
#include "project/packages/ProjectMediaLoading.h"

#include "platform/FilePaths.h"
#include "platform/Sha256.h"
#include "project/media/AlignedMediaBuffer.h"
#include "project/media/MediaFiles.h"
#include "project/packages/ProjectMediaDigests.h"
#include "project/packages/ProjectMediaFiles.h"
#include "project/packages/RuntimeErrors.h"
#include "project/packages/WholeFileIo.h"
#include "project/text/Base64Checks.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quillvane
{
namespace
{

// Resident loading copies file bytes straight into sample vectors, which yields the stored
// little-endian values only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "resident PCM is kept as little-endian samples");

constexpr std::uint64_t spaceMargin = 16ull * 1024 * 1024;
constexpr std::uint64_t scanChunkFrames = 65'536;
constexpr std::size_t digestTextLength = 64;
// A float with all eight exponent bits set is infinity or NaN whatever its mantissa, so
// isNonFinite tests only those bits.
constexpr std::uint32_t floatExponentBits = 0x7F800000;

[[nodiscard]] constexpr bool isNonFinite(std::uint32_t word) noexcept
{
    return (word & floatExponentBits) == floatExponentBits;
}

std::string_view referenceDigest(std::string_view reference) noexcept
{
    // For a valid reference this is the 64-character hex digest before ".pcm"; a shorter string is
    // returned whole.
    return reference.substr(0, std::min(reference.size(), digestTextLength));
}

bool isLink(const std::filesystem::path& path)
{
    // symlink_status does not follow a final link, so this sees the link itself; a missing path is
    // not a link.
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path));
}

// Decodes canonical padded Base64 (checked beforehand) and hands the first `byteCount` bytes to
// `sink` in order. For float media every completed little-endian word is checked. Returns the
// number of bytes produced.
template <typename Sink>
std::uint64_t decodeEmbeddedMedia(std::string_view text, std::uint64_t byteCount, bool isFloat, Sink&& sink)
{
    // Padding counts as zero here, because the byte limit, not the padding, ends the output.
    const auto value = [](char character) { return character == '=' ? 0 : base64Value(character); };
    std::uint64_t produced = 0;
    std::uint32_t word = 0;
    // Each four characters give a 24-bit group whose bytes come out at shifts 16, 8 and 0. Output
    // stops once byteCount bytes are produced, so padding bytes are never emitted.
    for (std::size_t i = 0; i + 4 <= text.size() && produced < byteCount; i += 4)
    {
        const auto group =
            static_cast<std::uint32_t>(base64Value(text[i]) << 18 | base64Value(text[i + 1]) << 12 |
                                       value(text[i + 2]) << 6 | value(text[i + 3]));
        for (int shift = 16; shift >= 0 && produced < byteCount; shift -= 8)
        {
            const auto byte = static_cast<unsigned char>(group >> shift);
            if (isFloat)
            {
                // Bytes join into a little-endian word by their position within each run of four:
                // the first byte of a word restarts it, and the fourth completes it for the check.
                const unsigned position = static_cast<unsigned>(produced % 4);
                word = position == 0 ? byte : word | std::uint32_t { byte } << (8 * position);
                if (position == 3 && isNonFinite(word))
                    throwRuntimeError("Media contains nonfinite audio.");
            }
            sink(byte);
            ++produced;
        }
    }
    return produced;
}

// The staging file lives in this user's private media folder rather than in the shared
// temporary folder itself, where another user could read the audio or swap the file.
TemporaryMediaFile createEmbeddedStagingFile()
{
    try
    {
        return createPrivateMediaFile("quillvane-embedded-", "Cannot stage embedded project audio.");
    }
    catch (const std::system_error&)
    {
        // A system_error from creating the file is reported as the runtime error text listed for
        // staging failures.
        throwRuntimeError("Cannot stage embedded project audio.");
    }
}

// Large embedded media goes straight to a private file: decoded, checked, written and hashed
// through one 1 MiB buffer, so the decoded audio is never held in memory.
void stageEmbeddedMedia(AudioAsset& asset, std::string_view text, std::uint64_t byteCount, bool isFloat,
                        std::uint64_t bytesPerFrame)
{
    const std::filesystem::path temporary =
        platform::resolveWindowsPath(std::filesystem::temp_directory_path());
    const std::uint64_t available = std::filesystem::space(temporary).available;
    // The margin is compared first so the subtraction cannot wrap. For example, with 20 MiB free
    // only 4 MiB remain after the 16 MiB margin, so a 9 MiB asset is refused.
    requireOrThrow(available >= spaceMargin && available - spaceMargin >= byteCount,
                   "Not enough disk space to open embedded project audio.");

    TemporaryMediaFile file = createEmbeddedStagingFile();

    platform::Sha256Context hash;
    openSha256Context(hash);
    const AlignedMediaBuffer buffer;
    std::uint64_t buffered = 0;
    // Writes the buffered bytes, adds exactly those to the hash, then empties the buffer; a write
    // failure is reported with a disk-space hint.
    const auto flush = [&]
    {
        try
        {
            writeFully(file.descriptor, buffer.data(), buffered);
        }
        catch (const std::runtime_error&)
        {
            throwRuntimeError("Could not write embedded project audio. Check free disk space.");
        }
        updateMediaChecksum(hash, buffer.data(), static_cast<std::size_t>(buffered));
        buffered = 0;
    };
    const std::uint64_t decoded = decodeEmbeddedMedia(text, byteCount, isFloat,
                                                      [&](unsigned char byte)
                                                      {
                                                          buffer.data()[buffered++] = byte;
                                                          if (buffered == AlignedMediaBuffer::size)
                                                              flush();
                                                      });
    // Writes the last partial buffer, which may be empty.
    flush();
    // Refuses text that yields fewer bytes than declared.
    requireOrThrow(decoded == byteCount, "Could not finish embedded project audio.");
    commitAndCloseMediaFile(file.descriptor, "Could not finish embedded project audio.",
                            "Could not close embedded project audio.");

    // The file is opened only after it has been fully written and closed; the final true, unlike
    // the package case, hands deletion of the file to the source.
    asset.diskSource = openAudioPCMSource(file.path, asset.channels, isFloat, byteCount / bytesPerFrame,
                                          asset.sampleRate, true);
    file.path.clear(); // the source deletes the file when it goes
    // This is the digest of the decoded bytes, hashed in the same order they were written.
    asset.checksum = finishMediaChecksum(hash);
}

} // namespace

bool isProjectMediaReference(std::string_view reference) noexcept
{
    // 64 + 4 = 68 characters; the hex check looks only at the first 64.
    return reference.size() == digestTextLength + 4 && reference.ends_with(".pcm") &&
           platform::isLowerHexSha256(reference.substr(0, digestTextLength));
}

std::filesystem::path packageMediaPath(const std::filesystem::path& package, std::string_view reference)
{
    requireOrThrow(!package.empty(),
                   "Open the containing .plvp project package instead of its internal Project.plv file.");
    requireOrThrow(isProjectMediaReference(reference), "Invalid project media reference.");
    // Both links are checked on the resolved folder, and a missing folder or file passes.
    const std::filesystem::path folder = platform::resolveWindowsPath(package) / "Media";
    const std::filesystem::path file = folder / reference;
    requireOrThrow(!isLink(folder) && !isLink(file), "Project media cannot redirect outside the package.");
    return file;
}

void loadPackageMedia(AudioAsset& asset, const std::filesystem::path& package, std::string_view reference,
                      std::uint64_t byteCount, bool isFloat)
{
    // The checksum comes from the name rather than from reading; the digest check below is what
    // makes it true of the file.
    asset.checksum = std::string(referenceDigest(reference));
    const std::filesystem::path file = packageMediaPath(package, reference);

    // The identity taken before hashing must equal one taken after it, so a file replaced or
    // rewritten during the digest read is refused even when the digest matches.
    const std::optional<io_detail::ProjectMediaIdentity> before = io_detail::inspectProjectMedia(file);
    requireOrThrow(before && static_cast<std::uint64_t>(before->size) == byteCount &&
                       byteCount <= largestProjectMediaBytes,
                   "Project media is missing, truncated or oversized: " + std::string(reference));
    requireOrThrow(io_detail::fileDigest(file, byteCount) == referenceDigest(reference) &&
                       io_detail::inspectProjectMedia(file) == before,
                   "Project media is modified: " + std::string(reference));

    // Up to 8 MiB is read into memory, with byteCount passed to readWholeFile as its limit.
    if (byteCount <= residentMediaThreshold)
    {
        loadResidentPcm(asset, readWholeFile(file, byteCount), isFloat);
        return;
    }

    // For example, two float channels make 8-byte frames, so 16 MiB holds 2,097,152 frames. Zero
    // channels give zero and fail the check.
    const std::uint64_t bytesPerFrame = std::uint64_t { asset.channels } * (isFloat ? 4 : 2);
    requireOrThrow(bytesPerFrame != 0 && byteCount % bytesPerFrame == 0, "Incomplete project media frames.");
    // The package owns the file: the source never deletes it.
    asset.diskSource =
        openAudioPCMSource(file, asset.channels, isFloat, byteCount / bytesPerFrame, asset.sampleRate, false);
    if (!isFloat)
        return;
    // Every frame is read once, 65,536 frames at a time, into a buffer that is then dropped; only
    // what the reads themselves check or throw matters here.
    const std::uint64_t frames = asset.diskSource->frameCount();
    std::vector<float> scan(static_cast<std::size_t>(scanChunkFrames * asset.channels));
    for (std::uint64_t frame = 0; frame < frames; frame += scanChunkFrames)
        asset.diskSource->readFrames(frame, std::min(scanChunkFrames, frames - frame), scan.data());
}

void loadEmbeddedMedia(AudioAsset& asset, std::string_view base64, std::uint64_t byteCount, bool isFloat)
{
    // The Base64 must decode to exactly the declared size, bounded by 16 GiB; for example, 8
    // characters ending in one '=' give 5 bytes.
    requireOrThrow(canonicalBase64Size(base64, largestProjectMediaBytes) == byteCount,
                   "Audio PCM size does not match its declared frames and channels.");
    const std::uint64_t bytesPerFrame = std::uint64_t { asset.channels } * (isFloat ? 4 : 2);
    // Unlike package media, empty embedded media is refused here.
    requireOrThrow(bytesPerFrame != 0 && byteCount != 0 && byteCount % bytesPerFrame == 0,
                   "Incomplete embedded PCM frames.");

    if (byteCount > residentMediaThreshold)
    {
        stageEmbeddedMedia(asset, base64, byteCount, isFloat, bytesPerFrame);
        return;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(byteCount));
    // Passes false because loadResidentPcm checks every float after copying.
    decodeEmbeddedMedia(base64, byteCount, false,
                        [&](unsigned char byte) { bytes.push_back(static_cast<char>(byte)); });
    loadResidentPcm(asset, bytes, isFloat);
}

void loadResidentPcm(AudioAsset& asset, std::string_view bytes, bool isFloat)
{
    if (isFloat)
    {
        requireOrThrow(bytes.size() % 4 == 0, "Incomplete float audio frames.");
        asset.floatSamples.resize(bytes.size() / 4);
        // The guard keeps memcpy away from the data pointer of an empty vector.
        if (!bytes.empty())
            std::memcpy(asset.floatSamples.data(), bytes.data(), bytes.size());
        for (const float sample : asset.floatSamples)
            if (isNonFinite(std::bit_cast<std::uint32_t>(sample)))
                throwRuntimeError("Media contains nonfinite audio.");
        return;
    }
    requireOrThrow(bytes.size() % 2 == 0, "Incomplete PCM audio frames.");
    asset.samples.resize(bytes.size() / 2);
    if (!bytes.empty())
        std::memcpy(asset.samples.data(), bytes.data(), bytes.size());
}

} // namespace quillvane
