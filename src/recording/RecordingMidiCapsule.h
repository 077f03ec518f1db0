#pragma once

#include "document/model/Song.h"
#include "document/recordings/RecordingStorageOptions.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quillvane
{

struct DirectoryLease;

// The Song a MIDI take was captured from, frozen as a private project package "Original.plvp":
// a schema-13 "Project.plv" and, in "Media", one PCM file per audio medium named by its
// checksum. Nothing else may be in it. The capsule is named by the SHA-256 of its "Project.plv".
//
// A capsule is complete or does not exist: it is handed out only after its private package
// passed validateMidiCapsule, and it never changes afterwards; copies of the shared pointer
// share it. Its private folder (a leased ".quillvane-recording-owned-XXXXXX") lives until the
// last owner of the capsule, and of the audio sources its Song reads from that folder, is gone.
class RecordingMidiCapsule
{
public:
    struct State;

    explicit RecordingMidiCapsule(std::unique_ptr<State> state) noexcept;
    ~RecordingMidiCapsule();
    RecordingMidiCapsule(const RecordingMidiCapsule&) = delete;
    RecordingMidiCapsule& operator=(const RecordingMidiCapsule&) = delete;

    // The lower-case hexadecimal SHA-256 of the package's "Project.plv".
    [[nodiscard]] const std::string& digest() const noexcept;

    // The Song read back from the private package when it was validated.
    [[nodiscard]] const std::shared_ptr<const Song>& song() const noexcept;

    // The memory the capsule's own texts take, in bytes (its Song not included): 208 + the
    // digest's reserved capacity + 2 x (the UTF-16 length of the private folder's path + that
    // of the package path).
    [[nodiscard]] std::uint64_t footprint() const noexcept;

    // The package "Original.plvp" inside the private folder.
    [[nodiscard]] const std::filesystem::path& packagePath() const noexcept;

private:
    std::unique_ptr<State> state;
};

// Saves `song` into a new private folder made in `parent` and proves the result. Named steps
// "before-capsule-serialization" and "after-capsule-serialization", then those of the digest,
// the validation and the folder flush. Refusals: writeManifestOnlyPackage's, those of
// validateMidiCapsule and flushProjectDirectory, the lease's; RecordingStorageCancelled. On
// failure the private folder is released and removed.
[[nodiscard]] std::shared_ptr<const RecordingMidiCapsule>
createRecordingMidiCapsule(const Song& song, const std::filesystem::path& parent,
                           const RecordingStorageOptions& options);

// Adopts an existing capsule package (only read) whose "Project.plv" must have `digest`: it is
// validated where it lies, copied into a new private folder in `parent` file by file with every
// digest proved, and the copy validated again.
[[nodiscard]] std::shared_ptr<const RecordingMidiCapsule>
retainRecordingMidiCapsule(const std::filesystem::path& package, const std::string& digest,
                           const std::filesystem::path& parent, const RecordingStorageOptions& options);

// The check of a capsule being made or adopted. Refuses, as RecordingStateError: "MIDI capsule
// has unsupported supplemental files.", "MIDI source manifest checksum changed.", "MIDI capsule
// requires genuine schema 13.", "MIDI capsule must use portable external media.", "MIDI capsule
// contains unreferenced media.", "MIDI source changed during validation."; std::system_error
// "Open MIDI capsule manifest"; the recording project path texts; the reader's and the
// serialisation check's errors. Named steps "before-capsule-validation" and
// "after-capsule-validation". Returns the Song the package reads into.
[[nodiscard]] std::shared_ptr<const Song> validateMidiCapsule(const std::filesystem::path& package,
                                                              const std::string& expectedDigest,
                                                              const RecordingStorageOptions& options);

} // namespace quillvane
