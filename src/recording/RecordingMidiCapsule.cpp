/*
 * Builds and adopts MIDI capsules. Each capsule is a leased private folder holding
 * "Original.plvp", and it is handed out only after that package is validated.
 * createRecordingMidiCapsule and retainRecordingMidiCapsule both start from leasedState and fill
 * the package. They then store the manifest digest and the Song that validateMidiCapsule returns,
 * and end in completeCapsule, which ties the lease to audio sources before wrapping the State.
 * validateMidiCapsule checks the top-level entries, the schema header and the media set, and
 * compares the manifest digest before and after reading. It reuses a Song already proved for the
 * same digest. Afterwards the capsule object only reads its State.
 */
#include "recording/RecordingMidiCapsule.h"

#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "platform/FileDescriptors.h"
#include "platform/UniqueFileDescriptor.h"
#include "project/packages/LiveRecoveryAudio.h"
#include "project/packages/ProjectMediaInventory.h"
#include "project/packages/ProjectPackageReader.h"
#include "project/packages/ProjectPackageWriter.h"
#include "project/serialization/ProjectSerialization.h"
#include "recording/DirectoryLease.h"
#include "recording/RecordingFolderEntries.h"
#include "recording/RecordingProjectCopies.h"
#include "recording/RecordingProjectPaths.h"
#include "recording/RecordingStoreFiles.h"

#include <cstring>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

namespace quillvane
{

namespace fs = std::filesystem;

// Everything a capsule holds, filled by the free functions below and only read once the capsule
// wraps it.
struct RecordingMidiCapsule::State
{
    // Holds the private folder; completeCapsule also hands it to retireStoragePreservingLiveAudio
    // together with that folder's path.
    std::shared_ptr<DirectoryLease> lease;
    fs::path packagePath;
    // Lower-case hex SHA-256 of Project.plv; it is also the key under which a proved Song is
    // remembered.
    std::string digest;
    std::shared_ptr<const Song> song;
};

namespace
{

// The exact first bytes a capsule manifest must have; a manifest with any other start is refused
// by validateMidiCapsule.
constexpr std::string_view genuineHeader = "QUILLVANE_PROJECT 13\n";
// Fixed part that footprint() adds to the sizes of the capsule's variable texts.
constexpr std::uint64_t fixedFootprint = 208;

// The UTF-16 length of a UTF-8 text: one unit per code point, two above U+FFFF (a four-byte
// sequence). A byte that is not a continuation byte starts a code point.
std::uint64_t utf16Units(const std::string& text) noexcept
{
    std::uint64_t units = 0;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    // For example "a", "é" and U+1F600 give 1 + 1 + 2 = 4 units: the trailing bytes of é and of
    // the four-byte sequence are continuation bytes and add nothing.
    return units;
}

// Hashes only Project.plv, bounded by the musical document limit; media files are not part of this
// digest.
std::string projectDigest(const fs::path& package, const RecordingStorageOptions& options)
{
    return recordingFileDigest(package / "Project.plv", musicalDocumentByteLimit, options);
}

// Every audio medium a capsule Song refers to lives in "Media" under its checksum.
void requirePortableMedia(const fs::path& package, const Song& song)
{
    // The file names that referenced assets require; as a set, assets sharing one checksum expect
    // a single file.
    std::set<std::string, std::less<>> expected;
    for (const auto& [id, asset] : io_detail::collectProjectMedia(song))
    {
        if (asset->checksum.empty())
            throw RecordingStateError("MIDI capsule must use portable external media.");
        expected.insert(asset->checksum + ".pcm");
    }
    const fs::path media = package / "Media";
    // A package without "Media" passes this check. Only surplus files are refused here, not absent
    // ones.
    if (!recordingProjectItemExists(media))
        return;
    forEachFolderEntry(resolveRecordingProjectPath(media),
                       [&](const fs::path& entry)
                       {
                           // A file not named by an asset checksum is refused; a named one must
                           // still pass inspectRecordingSource.
                           if (!expected.contains(entry.filename().string()))
                               throw RecordingStateError("MIDI capsule contains unreferenced media.");
                           (void)inspectRecordingSource(entry);
                       });
}

// Shares the capsule's lease with every audio source its Song reads from the private folder, so
// the folder outlives them.
std::shared_ptr<const RecordingMidiCapsule>
completeCapsule(std::unique_ptr<RecordingMidiCapsule::State> state)
{
    const fs::path folder = state->lease->path;
    retireStoragePreservingLiveAudio(folder, state->lease, [] {}, {});
    // The capsule is created only here. If an earlier step throws, no capsule exists and the lease
    // goes with the State's unique_ptr.
    return std::make_shared<const RecordingMidiCapsule>(std::move(state));
}

std::unique_ptr<RecordingMidiCapsule::State> leasedState(const fs::path& parent)
{
    auto state = std::make_unique<RecordingMidiCapsule::State>();
    // A fresh private folder under the resolved parent; the package inside it is always
    // "Original.plvp".
    state->lease = privateDirectory(resolveRecordingProjectPath(parent));
    state->packagePath = state->lease->path / "Original.plvp";
    return state;
}

} // namespace

RecordingMidiCapsule::RecordingMidiCapsule(std::unique_ptr<State> made) noexcept
    : state(std::move(made))
{
}

RecordingMidiCapsule::~RecordingMidiCapsule() = default;

const std::string& RecordingMidiCapsule::digest() const noexcept
{
    return state->digest;
}

const std::shared_ptr<const Song>& RecordingMidiCapsule::song() const noexcept
{
    return state->song;
}

std::uint64_t RecordingMidiCapsule::footprint() const noexcept
{
    // For example, a digest capacity of 64 and paths of 10 and 24 UTF-16 units give 208 + 64 + 2 ×
    // 34 = 340.
    return fixedFootprint + state->digest.capacity() +
           2 * (utf16Units(state->lease->path.string()) + utf16Units(state->packagePath.string()));
}

const fs::path& RecordingMidiCapsule::packagePath() const noexcept
{
    return state->packagePath;
}

std::shared_ptr<const RecordingMidiCapsule>
createRecordingMidiCapsule(const Song& song, const fs::path& parent, const RecordingStorageOptions& options)
{
    auto state = leasedState(parent);
    recordingStorageStep(options, "before-capsule-serialization");
    // Only the manifest is ever read back from a capsule, so it is the one text written.
    (void)writeManifestOnlyPackage(song, state->packagePath);
    recordingStorageStep(options, "after-capsule-serialization");
    // The digest is taken from the written file. validateMidiCapsule compares it twice more, so
    // the Song kept was read from exactly these bytes.
    state->digest = projectDigest(state->packagePath, options);
    state->song = validateMidiCapsule(state->packagePath, state->digest, options);
    // Runs only after validation succeeded, so the folder's entries are made durable before the
    // capsule exists.
    flushProjectDirectory(state->packagePath, options);
    return completeCapsule(std::move(state));
}

std::shared_ptr<const RecordingMidiCapsule> retainRecordingMidiCapsule(const fs::path& package,
                                                                       const std::string& digest,
                                                                       const fs::path& parent,
                                                                       const RecordingStorageOptions& options)
{
    const fs::path existing = resolveRecordingProjectPath(package);
    // The source is validated where it lies first; its Song supplies the media list that the copy
    // needs.
    const std::shared_ptr<const Song> source = validateMidiCapsule(existing, digest, options);
    auto state = leasedState(parent);
    // The given digest is stored directly: the copy proves the new manifest has it, and the second
    // validation checks it again.
    state->digest = digest;
    copyMidiCapsulePackage(existing, state->packagePath, digest, *source, options);
    // Validating the copy ties the capsule's Song to its own private files. With the same digest,
    // this can return the Song remembered by the first validation.
    state->song = validateMidiCapsule(state->packagePath, digest, options);
    return completeCapsule(std::move(state));
}

std::shared_ptr<const Song> validateMidiCapsule(const fs::path& package, const std::string& expectedDigest,
                                                const RecordingStorageOptions& options)
{
    // At the top only "Media" (checked as a storage folder) and "Project.plv" (inspected as a
    // file) may appear; any other name is refused.
    requireRecordingStorageDirectory(package);
    const fs::path resolved = resolveRecordingProjectPath(package);
    forEachFolderEntry(resolved,
                       [](const fs::path& entry)
                       {
                           const fs::path path = resolveRecordingProjectPath(entry);
                           const std::string name = path.filename().string();
                           if (name == "Media")
                               requireRecordingStorageDirectory(path);
                           else if (name == "Project.plv")
                               (void)inspectRecordingSource(path);
                           else
                               throw RecordingStateError("MIDI capsule has unsupported supplemental files.");
                       });
    // The first digest check comes before any parsing, so a manifest whose bytes differ from the
    // expected digest is never read as a project.
    if (projectDigest(resolved, options) != expectedDigest)
        throw RecordingStateError("MIDI source manifest checksum changed.");

    // Held open until the end, so the document checked is the one that stays in place.
    const platform::UniqueFileDescriptor manifest(platform::openRegularFile(
        resolved / "Project.plv", platform::OpenFlag::readOnly | platform::OpenFlag::noFollow, 0600));
    if (!manifest.isOpen())
        systemErrorFromErrno("Open MIDI capsule manifest");
    // Exactly the header's length is read. A shorter file makes got smaller than that length and
    // is refused like a wrong header.
    char header[genuineHeader.size()] {};
    const std::int64_t got = platform::readFully(manifest.get(), header, sizeof header);
    if (got < 0)
        systemErrorFromErrno("Read MIDI capsule manifest");
    if (got != static_cast<std::int64_t>(genuineHeader.size()) ||
        std::memcmp(header, genuineHeader.data(), genuineHeader.size()) != 0)
        throw RecordingStateError("MIDI capsule requires genuine schema 13.");

    recordingStorageStep(options, "before-capsule-validation");
    // Within one proving scope a document with these proved bytes was read and checked already.
    std::shared_ptr<const Song> song = provedRecordingSong(expectedDigest);
    // On a miss, the manifest is parsed and checked for serialisation once, then remembered under
    // its digest.
    if (song == nullptr)
    {
        song = std::make_shared<const Song>(readProject(resolved));
        validateProjectSerialization(*song);
        rememberProvedRecordingSong(expectedDigest, song);
    }
    // Needs the Song, because the set of allowed media files comes from its assets.
    requirePortableMedia(resolved, *song);
    // The second digest check follows all reads, so the bytes parsed and the media checked belong
    // to the manifest proved at the start.
    if (projectDigest(resolved, options) != expectedDigest)
        throw RecordingStateError("MIDI source changed during validation.");
    recordingStorageStep(options, "after-capsule-validation");
    return song;
}

} // namespace quillvane
