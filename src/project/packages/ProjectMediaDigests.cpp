/*
 * Computes SHA-256 digest text for project media and documents. mediaDigest drives a reader over
 * consecutive pieces through one aligned buffer and feeds each piece into the hash. fileDigest and
 * audioMediaDigest supply readers for an open file and an audio asset.
 */
#include "project/packages/ProjectMediaDigests.h"

#include "platform/FileDescriptors.h"
#include "platform/FilePaths.h"
#include "platform/Sha256.h"
#include "platform/UniqueFileDescriptor.h"
#include "project/media/AlignedMediaBuffer.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/MediaFiles.h"
#include "project/packages/RuntimeErrors.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillvane::io_detail
{
namespace
{

// Reads the next `count` bytes of a file in order, whatever the offset asked.
void readSequentially(int descriptor, std::uint64_t count, unsigned char* buffer)
{
    // Ignores the offset the digest loop passes, which works only because mediaDigest asks for
    // pieces in order from 0. A short read, such as 500 bytes when 1000 were asked, throws.
    requireOrThrow(platform::readFully(descriptor, buffer, static_cast<std::size_t>(count)) ==
                       static_cast<std::int64_t>(count),
                   "Project media ended unexpectedly.");
}

} // namespace

std::string mediaDigest(const MediaByteReader& reader, std::uint64_t length)
{
    platform::Sha256Context hash;
    openSha256Context(hash);
    // A length of 0 skips the buffer and the loop, and finishes the digest of no bytes.
    if (length > 0)
    {
        const AlignedMediaBuffer buffer;
        for (std::uint64_t offset = 0; offset < length;)
        {
            const std::uint64_t count = std::min(length - offset, AlignedMediaBuffer::size);
            reader(offset, count, buffer.data());
            updateMediaChecksum(hash, buffer.data(), static_cast<std::size_t>(count));
            offset += count;
        }
    }
    return finishMediaChecksum(hash);
}

std::string textDigest(std::string_view bytes)
{
    platform::Sha256Context hash;
    openSha256Context(hash);
    updateMediaChecksum(hash, bytes.data(), bytes.size());
    return finishMediaChecksum(hash);
}

std::string fileDigest(const std::filesystem::path& path, std::uint64_t length)
{
    // Opened read-only after resolving Windows path forms, without following a final link.
    // UniqueFileDescriptor closes it on return or throw.
    const int opened = platform::openRegularFile(
        platform::resolveWindowsPath(path), platform::OpenFlag::readOnly | platform::OpenFlag::noFollow, 0);
    requireOrThrow(opened >= 0, "Cannot open project media.");
    const platform::UniqueFileDescriptor descriptor(opened);
    return mediaDigest([&](std::uint64_t, std::uint64_t count, unsigned char* buffer)
                       { readSequentially(descriptor.get(), count, buffer); },
                       length);
}

std::string audioMediaDigest(const AudioAsset& asset)
{
    // Offsets pass through unchanged, so each piece is read at its own position. sampleDataBytes
    // bounds the total.
    return mediaDigest([&](std::uint64_t offset, std::uint64_t count, unsigned char* buffer)
                       { readAudioAssetBytes(asset, offset, count, buffer); },
                       asset.sampleDataBytes());
}

} // namespace quillvane::io_detail
