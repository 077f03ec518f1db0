#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quillvane
{
struct AudioAsset;
struct AudioClip;
} // namespace quillvane

namespace quillvane::desktop
{

// The source tempo of an imported audio source and how it was found. Detection prefers tempo
// metadata embedded in the file (ACID and ASWG tempo values, Apple loop beat counts), recognises
// one-shot samples, and otherwise estimates the tempo from the first 30 seconds of audio.
struct AudioImportTempo
{
    double bpm = 0.0;        // 0 when none was found
    double confidence = 0.0; // 1 for metadata, the analysis' confidence for an estimate
    bool uncertain = false;  // an uncertain estimate, or two embedded tempos that disagree
    int provenance = 0;      // 0 none (or a one-shot), 1 embedded metadata, 2 estimate
    std::string text;        // the explanation shown to the user

    bool operator==(const AudioImportTempo&) const = default;
};

// The remembered source tempos, by importTempoKey; entries never change once stored.
using ImportTempoMap = std::map<std::string, std::shared_ptr<const AudioImportTempo>>;

// A file's metadata as its audio-format reader reports it, keys matched exactly.
using AudioFileMetadata = std::map<std::string, std::string>;

// The detection of an import's reading job (worker thread): the metadata of the file at `path`
// when its reader agrees with the decoded `asset` (rate, channels and length), else an estimate.
// Throws std::runtime_error "Audio tempo analysis cancelled." once `cancel` is set.
[[nodiscard]] AudioImportTempo detectImportTempo(const std::filesystem::path& path,
                                                 const std::shared_ptr<const AudioAsset>& asset,
                                                 const std::atomic<bool>* cancel);

// The tempo the metadata states for a file of `durationSeconds`; provenance 0 when none.
[[nodiscard]] AudioImportTempo readLoopTempoMetadata(const AudioFileMetadata& metadata,
                                                     double durationSeconds);

// A value as a plain finite number (blanks around it allowed, nothing else); none when missing,
// empty, longer than 128 bytes or not such a number.
[[nodiscard]] std::optional<double> metadataNumber(const AudioFileMetadata& metadata, const std::string& key);

// Whether the file marks itself as a one-shot sample rather than a loop.
[[nodiscard]] bool isOneShotMetadata(const AudioFileMetadata& metadata);

// The beat analysis of at most the first 30 seconds of the asset.
[[nodiscard]] AudioImportTempo estimateImportTempo(const AudioAsset& asset, const std::atomic<bool>* cancel);

// Exactly two decimals, whatever the locale: 120.00.
[[nodiscard]] std::string formatBpm(double bpm);

// The key clips share their remembered source tempo under: the source range a clip plays (of
// its original when it follows tempo); empty for a clip without a source.
[[nodiscard]] std::string importTempoKey(const AudioClip& clip);

} // namespace quillvane::desktop
