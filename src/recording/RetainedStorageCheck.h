#pragma once

#include "document/model/Song.h"
#include "document/recordings/RecordingStorageOptions.h"

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillvane
{

// The check a save runs over everything retained before it publishes: bounded folders, only
// files and folders, PCM named by its digest, generation folders and capsules that agree with
// what they hold, one length per digest, and at most 1 TiB of retained PCM.

// One way in which a PCM stream is described (by a Song's asset or a retained audio source).
struct RetainedPcmShape
{
    std::uint64_t byteCount = 0;
    std::uint64_t frameCount = 0;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::int32_t sampleFormat = 0; // 1 for 32-bit float, 0 for 16-bit

    auto operator<=>(const RetainedPcmShape&) const = default;
};

struct RetainedPcmEntry
{
    std::uint64_t byteLength = 0; // the one length every holder of the digest agrees on
    std::set<RetainedPcmShape> shapes;
};

// PCM digest (lower-case hex) -> its entry.
using RetainedPcmTally = std::map<std::string, RetainedPcmEntry, std::less<>>;

inline constexpr std::uint64_t retainedPcmCeiling = 1'099'511'627'776; // 1 TiB

// Adds the digest (its length must agree with an earlier one: "Retained PCM checksum has
// inconsistent lengths.") and, when given, the shape.
void noteRetainedPcm(RetainedPcmTally& tally, const std::string& digest, std::uint64_t byteLength,
                     const std::optional<RetainedPcmShape>& shape);

// Every audio medium of the song, by asset identity, each after the named step
// "retained-asset-check": its checksum (or the digest of its PCM when it has none) with its shape.
void noteSongRetainedPcm(RetainedPcmTally& tally, const RecordingStorageOptions& options, const Song& song);

// The retained bytes counted once per distinct shape of each digest (once when it has none) must
// not exceed 1 TiB: "Retained recording PCM exceeds 1 TiB."
void requireRetainedPcmWithinCeiling(const RetainedPcmTally& tally);

// Walks the roots (missing ones skipped) after tallying `song` and, when given, the Song of the
// target project: at most 8 levels below a root and 1,048,576 entries in all ("Retained recording
// storage exceeds its directory limits."), no link anywhere, only regular files and folders
// ("Retained recording storage contains an unsupported file type."), every capsule "Midi/
// <digest>.plvp" checked as stored, every ".pcm" named by its digest ("Retained PCM filename does
// not match its checksum."), every "Generations/<id>/state.json" holding generation <id>
// ("Retained recording generation directory is inconsistent."); then the 1 TiB ceiling. A
// folder reached from two roots is examined once. Named step "retained-storage-check" per entry.
void checkRetainedStorage(const std::vector<std::filesystem::path>& roots, const Song& song,
                          const std::optional<std::filesystem::path>& targetProject,
                          const RecordingStorageOptions& options);

} // namespace quillvane
