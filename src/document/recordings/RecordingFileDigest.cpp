/*
 * Reads a recording file once, in blocks, and hashes every block with SHA-256. In the same pass it
 * can also check each block as float samples, copy it into a new file and collect it in memory;
 * copyRecordingFile does all of this, and the other readers call it with fewer options. The file's
 * identity is taken by path, again through the open descriptor, and once more after the last
 * block, so bytes from two versions never yield one digest. While a RecordingVerificationScope
 * lives, a thread-local record maps volume and file index to the version last proved and its
 * digest, which lets a later plain digest of that same version skip the read.
 * carryVerifiedRecordingFile keeps that record attached to a file after this thread renames or
 * links it.
 */
#include "document/recordings/RecordingFileDigest.h"

#include "document/recordings/RecordingPathRules.h"
#include "document/recordings/RecordingStateError.h"
#include "platform/FileDescriptors.h"
#include "platform/Sha256.h"
#include "platform/UniqueFileDescriptor.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quillvane
{
namespace
{

// One MiB is the unit of every read, hash, sample check and write, and the buffer is never larger,
// so memory stays bounded whatever the file size.
constexpr std::size_t blockBytes = 1'048'576;
// The same alignment must be passed to the aligned new in makeBlockBuffer and to the aligned
// delete in AlignedDelete.
constexpr std::align_val_t blockAlignment { 32 };

[[noreturn]] void throwSystemError(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

bool isRegular(const platform::WindowsFileIdentity& identity) noexcept
{
    // A negative size is refused along with every non-regular type, so the later casts of size to
    // std::uint64_t never see a negative value.
    return (identity.type & platform::FileType::mask) == platform::FileType::regular && identity.size >= 0;
}

platform::WindowsFileIdentity openIdentity(int descriptor)
{
    platform::WindowsFileIdentity identity;
    // errno is read right after the failing query, before any other call can overwrite it.
    if (platform::queryDescriptorIdentity(descriptor, identity) != 0)
        throwSystemError(errno, "Inspect open recording file");
    return identity;
}

void readExactly(int descriptor, std::byte* buffer, std::size_t length)
{
    // A negative count is an error reported in errno. A count below length means the file ended
    // early, so it is shorter than its inspected size.
    const std::int64_t got = platform::readFully(descriptor, buffer, length);
    if (got < 0)
        throwSystemError(errno, "Read recording source");
    if (static_cast<std::uint64_t>(got) < length)
        throw RecordingStateError("Recording source ended unexpectedly.");
}

struct AlignedDelete
{
    // Aligned storage must be released with the same alignment it was allocated with.
    void operator()(std::byte* bytes) const noexcept { ::operator delete[](bytes, blockAlignment); }
};
using BlockBuffer = std::unique_ptr<std::byte[], AlignedDelete>;

// One zero-filled, 32-byte aligned block, no larger than the file needs.
BlockBuffer makeBlockBuffer(std::uint64_t fileSize)
{
    // A 300-byte file gets a 300-byte buffer and a 5 MiB file gets 1,048,576 bytes. An empty file
    // gets 1 byte, so the allocation never has zero length.
    const auto length =
        static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(fileSize, blockBytes)));
    auto* bytes = static_cast<std::byte*>(::operator new[](length, blockAlignment));
    std::memset(bytes, 0, length);
    return BlockBuffer(bytes);
}

// One sample's bits as the file stores them: 32-bit little-endian.
std::uint32_t sampleBits(const std::byte* sample) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
    {
        std::uint32_t bits = 0;
        // memcpy reads the four bytes at any alignment, without reinterpreting the byte pointer as
        // a wider type.
        std::memcpy(&bits, sample, sizeof bits);
        return bits;
    }
    else
    {
        // On a big-endian host the value is assembled from the stored byte order, lowest byte
        // first.
        return static_cast<std::uint32_t>(sample[0]) | static_cast<std::uint32_t>(sample[1]) << 8 |
               static_cast<std::uint32_t>(sample[2]) << 16 | static_cast<std::uint32_t>(sample[3]) << 24;
    }
}

struct VerifiedVersion
{
    // The full identity, so a lookup can confirm that the same version, not merely the same file,
    // was proved.
    platform::WindowsFileIdentity version;
    std::string digest;
    // Whether the proved bytes also passed checkRecordingPcmSamples.
    bool samplesChecked = false;
};

// The thread's record while a RecordingVerificationScope lives, keyed by volume and file index.
struct VerifiedFiles
{
    // Counts the nested scopes on this thread; the map is cleared only when the count returns to
    // zero.
    int depth = 0;
    // One entry per file, keyed by volume and file index, so a newer version of a file replaces
    // the older one.
    std::map<std::pair<std::uint64_t, std::uint64_t>, VerifiedVersion> versions;
};

// Each thread has its own record, so a scope on one thread never answers lookups made on another.
thread_local VerifiedFiles verifiedFiles;

} // namespace

std::filesystem::path resolveRecordingDataPath(const std::filesystem::path& path)
{
    // The texts are given in the field order of RecordingPathRuleTexts: empty, parentTraversal,
    // link, parentNotFolder, inspectionFailed.
    static constexpr RecordingPathRuleTexts texts {
        "Recording data path is empty.",
        "Recording data paths cannot traverse parent folders.",
        "Recording data cannot follow symbolic links.",
        "Recording data parent is not a directory.",
        "Inspect recording path",
    };
    return resolveRecordingPathWithRules(path, texts);
}

std::optional<RecordingFileIdentity> inspectRecordingFile(const std::filesystem::path& path)
{
    const std::filesystem::path resolved = resolveRecordingDataPath(path);
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(resolved, identity) != 0)
    {
        // Only "nothing there" yields no value; every other failed query throws.
        if (errno == ENOENT)
            return std::nullopt;
        throwSystemError(errno, "Inspect recording file");
    }
    // A directory, link or other non-regular entry throws rather than counting as absent.
    if (!isRegular(identity))
        throw RecordingStateError("Recording data must be a regular file.");
    return identity;
}

void writeRecordingData(int descriptor, std::span<const std::byte> bytes)
{
    if (platform::writeFully(descriptor, bytes.data(), bytes.size()) != 0)
        throwSystemError(errno, "Write recording data (check free disk space)");
}

void checkRecordingPcmSamples(std::span<const std::byte> bytes)
{
    // For example, 10 bytes are two samples plus 2 leftover bytes, and they are refused before any
    // sample is tested.
    if (bytes.size() % 4 != 0)
        throw RecordingStateError("Recording PCM contains an incomplete float sample.");
    // Whole runs of samples are tested together so that the test vectorises; a run with any
    // infinity or NaN (all exponent bits set) refuses the bytes.
    constexpr std::size_t run = 1024;
    const std::size_t samples = bytes.size() / 4;
    // With 2500 samples the runs are 0–1023, 1024–2047 and 2048–2499; min trims the last one. The
    // first run holding a bad sample throws.
    for (std::size_t first = 0; first < samples; first += run)
    {
        const std::size_t last = std::min(samples, first + run);
        std::uint32_t nonfinite = 0;
        for (std::size_t n = first; n < last; ++n)
            nonfinite |= (sampleBits(bytes.data() + n * 4) & 0x7F80'0000u) == 0x7F80'0000u ? 1u : 0u;
        if (nonfinite != 0)
            throw RecordingStateError("Recording PCM contains a nonfinite sample.");
    }
}

RecordingVerificationScope::RecordingVerificationScope()
{
    ++verifiedFiles.depth;
}

RecordingVerificationScope::~RecordingVerificationScope()
{
    // With depth 2 the inner scope's end leaves depth 1 and keeps the record; only the step from 1
    // to 0 clears it.
    if (--verifiedFiles.depth == 0)
        verifiedFiles.versions.clear();
}

void noteVerifiedRecordingFile(const RecordingFileIdentity& version, const std::string& digest,
                               bool samplesChecked)
{
    if (verifiedFiles.depth == 0)
        return;
    // operator[] creates an empty entry for a new file; its samplesChecked is false, so
    // alsoChecked is false.
    VerifiedVersion& known = verifiedFiles.versions[{ version.volume, version.fileIndex }];
    // The same version proved again keeps whatever either proof covered.
    const bool alsoChecked =
        platform::sameFileVersion(known.version, version) && known.digest == digest && known.samplesChecked;
    // If a version is noted with checked samples and then noted again, with the same digest and
    // checked false, its flag stays true. A changed version or a different digest keeps only the
    // new flag.
    known = { version, digest, samplesChecked || alsoChecked };
}

std::optional<std::string> verifiedRecordingDigest(const RecordingFileIdentity& version, bool samplesChecked)
{
    if (verifiedFiles.depth == 0)
        return std::nullopt;
    const auto found = verifiedFiles.versions.find({ version.volume, version.fileIndex });
    // Answers only for a regular file whose recorded version matches exactly. A request for
    // checked samples needs a checked record, while an unchecked request can be answered by either
    // kind.
    if (found == verifiedFiles.versions.end() || !isRegular(version) ||
        !platform::sameFileVersion(found->second.version, version) ||
        (samplesChecked && !found->second.samplesChecked))
        return std::nullopt;
    return found->second.digest;
}

void carryVerifiedRecordingFile(const RecordingFileIdentity& before, const std::filesystem::path& path)
{
    if (verifiedFiles.depth == 0)
        return;
    const auto found = verifiedFiles.versions.find({ before.volume, before.fileIndex });
    if (found == verifiedFiles.versions.end())
        return;
    platform::WindowsFileIdentity now;
    // The record still matches `before`, and the new name holds the same volume, index, size and
    // modification time. The change time may only stay equal or move forward, because a rename or
    // link advances it.
    const bool same = platform::sameFileVersion(found->second.version, before) &&
                      platform::queryPathIdentity(path, now) == 0 && isRegular(now) &&
                      now.volume == before.volume && now.fileIndex == before.fileIndex &&
                      now.size == before.size && now.modifiedSeconds == before.modifiedSeconds &&
                      now.modifiedNanoseconds == before.modifiedNanoseconds &&
                      std::pair(now.changedSeconds, now.changedNanoseconds) >=
                          std::pair(before.changedSeconds, before.changedNanoseconds);
    if (same)
        found->second.version = now;
    else
        verifiedFiles.versions.erase(found);
}

std::string copyRecordingFile(const std::filesystem::path& source, std::uint64_t byteLimit,
                              const RecordingStorageOptions& options,
                              const std::filesystem::path& destination, bool checkSamples,
                              std::string* contents)
{
    const std::filesystem::path resolved = resolveRecordingDataPath(source);
    const auto inspected = inspectRecordingFile(resolved);
    // A missing file and one above byteLimit fail alike; a byteLimit of 0 admits only empty files.
    if (!inspected || static_cast<std::uint64_t>(inspected->size) > byteLimit)
        throw RecordingStateError("Recording source is missing or oversized.");

    // This step is reached even when the digest is then answered from the record without reading.
    recordingStorageStep(options, "before-source-open");
    const platform::UniqueFileDescriptor input(
        platform::openRegularFile(resolved, platform::OpenFlag::readOnly | platform::OpenFlag::noFollow, 0));
    if (!input.isOpen())
        throwSystemError(errno, "Open recording source");
    const auto opened = openIdentity(input.get());
    // If the name was pointed at another file, or the file changed, between the inspection and the
    // open, the descriptor's identity differs and nothing is read.
    if (!isRegular(opened) || !platform::sameFileVersion(opened, *inspected))
        throw RecordingStateError("Recording source changed before reading.");
    // The record is used only when nothing is to be written or collected, since a copy or the
    // contents needs the bytes anyway.
    if (destination.empty() && contents == nullptr)
        if (auto known = verifiedRecordingDigest(opened, checkSamples))
            return std::move(*known);

    platform::UniqueFileDescriptor output;
    if (!destination.empty())
    {
        const std::filesystem::path target = resolveRecordingDataPath(destination);
        // exclusive together with create refuses an existing destination; 0600 leaves the copy
        // readable and writable by its owner only.
        output.reset(platform::openRegularFile(target,
                                               platform::OpenFlag::writeOnly | platform::OpenFlag::create |
                                                   platform::OpenFlag::exclusive |
                                                   platform::OpenFlag::noFollow,
                                               0600));
        if (!output.isOpen())
            throwSystemError(errno, "Stage recording source");
    }

    platform::Sha256Context hash;
    if (!hash.open())
        throw std::runtime_error("Cannot initialize project media checksum.");
    const auto size = static_cast<std::uint64_t>(inspected->size);
    const BlockBuffer buffer = makeBlockBuffer(size);
    if (contents != nullptr)
    {
        contents->clear();
        contents->reserve(static_cast<std::size_t>(size));
    }

    std::uint64_t done = 0;
    while (done < size)
    {
        recordingStorageStep(options, "read-block");
        // The loop reads exactly the inspected size. A 2.5 MiB file is read as 1 MiB, 1 MiB and
        // 0.5 MiB; an empty file runs no block and yields the digest of no bytes.
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, size - done));
        readExactly(input.get(), buffer.get(), length);
        const std::span<const std::byte> block(buffer.get(), length);
        // Every full block is a whole number of samples, so only the final block can hold a
        // partial one. The check runs before the hash and the write, so a refused block is never
        // copied.
        if (checkSamples)
            checkRecordingPcmSamples(block);
        if (!hash.update(block))
            throw std::runtime_error("Cannot checksum project media.");
        if (output.isOpen())
        {
            recordingStorageStep(options, "write-block");
            writeRecordingData(output.get(), block);
        }
        if (contents != nullptr)
            contents->append(reinterpret_cast<const char*>(block.data()), block.size());
        done += length;
    }

    const auto afterOpen = openIdentity(input.get());
    const auto afterPath = inspectRecordingFile(resolved);
    // The descriptor catches a rewrite of the opened file, and the path catches the name now
    // naming another file. Growth beyond the read size shows up here as a changed version.
    if (!isRegular(afterOpen) || !platform::sameFileVersion(afterOpen, *inspected) || !afterPath ||
        !platform::sameFileVersion(*afterPath, *inspected))
        throw RecordingStateError("Recording source changed while reading.");

    platform::Sha256Digest digest {};
    if (!hash.finish(digest))
        throw std::runtime_error("Cannot finish project media checksum.");
    std::string hex = platform::toLowerHex(digest);
    // The source is noted under its inspected identity, which the checks above found equal to its
    // identity after reading.
    noteVerifiedRecordingFile(*inspected, hex, checkSamples);

    if (output.isOpen())
    {
        recordingStorageStep(options, "before-file-flush");
        if (platform::flushFile(output.get()) != 0)
            throwSystemError(errno, "Flush recording source");
        // The copy holds exactly the bytes just hashed and checked.
        noteVerifiedRecordingFile(openIdentity(output.get()), hex, checkSamples);
    }
    return hex;
}

std::string recordingFileDigest(const std::filesystem::path& path, std::uint64_t byteLimit,
                                const RecordingStorageOptions& options)
{
    // No destination and no contents, so inside a scope this call may be answered from the record.
    return copyRecordingFile(path, byteLimit, options, {}, false, nullptr);
}

std::optional<std::string> optionalRecordingFileDigest(const std::filesystem::path& path,
                                                       std::uint64_t byteLimit,
                                                       const RecordingStorageOptions& options)
{
    // The file is inspected here and again inside the digest; if it vanishes in between, the
    // digest throws "missing or oversized" instead of returning no value.
    if (!inspectRecordingFile(path))
        return std::nullopt;
    return recordingFileDigest(path, byteLimit, options);
}

RecordingFileContents readRecordingFile(const std::filesystem::path& path, std::uint64_t byteLimit,
                                        const RecordingStorageOptions& options)
{
    RecordingFileContents result;
    // Passing contents forces a full read even inside a scope.
    result.digest = copyRecordingFile(path, byteLimit, options, {}, false, &result.bytes);
    return result;
}

} // namespace quillvane
