#pragma once

#include "project/packages/ProjectMediaInventory.h"
#include "project/text/ProjectAssetMap.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <string>

namespace quillvane
{

// The "audioAssets" section of the project text: every asset the song references, once, with
// its format and its audio. The audio is either embedded as canonical Base64 of the PCM bytes
// (storage 0) or kept in the package's Media folder and referenced by its content name
// (storage 1). Per asset, an "audioAsset" line: id, name, sample rate, channels, frame count,
// sample format (0 16-bit, 1 float; from version 8), storage (from version 8), media field.

// Asset id -> media file name ("<digest>.pcm"): how the full state document of a package names
// the media its compatible manifest stored or embedded.
using ProjectMediaNameMap = std::map<std::string, std::string, std::less<>>;

struct AudioAssetWriteOptions
{
    std::filesystem::path packagePath;               // not empty: store each asset's media in the package
    const ProjectMediaNameMap* mediaNames = nullptr; // set: name each asset's media from this map
    bool measuring = false; // counting only: each media field is skipped by a seek of its length
};

// Writes the section for an inventory made by collectProjectMedia. In measuring mode nothing is
// stored, read or encoded: the put position moves forward by the field's length (68 for a
// media name, the Base64 length of the PCM otherwise), which a counting stream counts as
// written. An id missing from `mediaNames` throws std::out_of_range. After each record the
// write position must not pass 128 MiB, else std::runtime_error "Embedded audio and plug-in
// state exceed the 128 MiB project limit. Shorten source recordings or remove unused clips.".
// Storing and encoding errors propagate.
void writeAudioAssetSection(std::ostream& out, const io_detail::ProjectMediaInventory& inventory,
                            const AudioAssetWriteOptions& options);

struct AudioAssetReadOptions
{
    std::filesystem::path packagePath; // empty when a project file is read on its own
    // The assets of the package's compatible manifest, while its full state document is read:
    // records must then name exactly those assets' media, which are shared rather than loaded.
    const ProjectAssetMap* windowsStateMedia = nullptr;
};

// What one document version allows one asset, and all of them together, to claim.
struct AudioAssetLimits
{
    std::uint64_t longestSeconds = 0;
    std::uint64_t largestAssetBytes = 0;
    std::uint64_t budgetBytes = 0;
    std::uint64_t mediaFieldBytes = 0;
};

[[nodiscard]] AudioAssetLimits audioAssetLimits(std::int32_t version, bool packageMedia) noexcept;

// The running media budget of one document.
class AudioAssetBudget
{
public:
    // Checks one asset against its version's limits and admits its bytes, which it returns.
    // std::runtime_error "Audio asset exceeds its duration or media size limit." (no frames, too
    // long, too large) or "Project media exceeds its memory budget." (when the bytes accepted so
    // far already exceed this asset's budget, or this asset exceeds what is left of it).
    std::uint64_t admit(const AudioAssetLimits& limits, std::uint32_t sampleRate, std::uint32_t channels,
                        std::uint64_t frames, bool isFloat);

    [[nodiscard]] std::uint64_t acceptedBytes() const noexcept { return accepted; }

private:
    std::uint64_t accepted = 0;
};

// Reads the section (nothing below version 3, which has none) into a new asset map: each asset
// checked, its media loaded and verified (or, for a full state document, matched against and
// shared with the manifest's asset), and bounded in memory. Throws std::runtime_error: "Audio
// asset IDs must be unique and nonempty.", "Audio assets require 8–192 kHz mono or stereo
// PCM.", "Unknown audio storage format.", the two AudioAssetBudget texts, "Windows state
// references absent project media.", "Windows state no longer matches the project's media.",
// "Windows state must reference existing media without duplicating PCM.", and the errors of
// the field readers and the media loading unchanged.
[[nodiscard]] ProjectAssetMap readAudioAssetSection(std::istream& in, std::int32_t version,
                                                    const AudioAssetReadOptions& options);

} // namespace quillvane
