#pragma once

#include "document/model/AudioAsset.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace quillvane
{

// Audio file import: a WAV (.wav, .bwf), AIFF, FLAC, Ogg Vorbis, MP3 or Windows Media file on
// the local disk becomes new private media (an AudioMediaWriter asset) for clips and sampler
// pads. The file is decoded block by block, so memory stays bounded whatever its length; a
// failed or cancelled import leaves no media behind, and a file that ends before the data it
// declares is refused rather than filled with silence.
//
// Runs on the caller's thread (a background job); the cancel query is polled once per block of
// 32,768 frames and once more before the media is finished, and the progress report receives
// the fraction done, from 0 to 1. Either may be empty.
//
// Refusals the user can correct are std::invalid_argument: "Choose an audio range of up to two
// hours.", "Choose a regular local audio file.", "Audio exceeds the 16 GiB source limit.",
// "Audio exceeds two hours. Choose a shorter source range.", "The requested audio range begins
// after the recording ends.". What the file or decoder caused, and cancellation, are
// std::runtime_error: "Cannot decode this audio file. Choose WAV, AIFF, FLAC, Ogg, MP3 or a
// Windows Media supported file.", "Import requires mono or stereo audio between 8 and 192
// kHz.", "The selected range contains no audio.", "The audio file ended unexpectedly.", "Audio
// import cancelled.". Errors of the path resolution and the file system
// (std::filesystem::filesystem_error) and of the media writer pass through unchanged.

using AudioImportCancelQuery = std::function<bool()>;
using AudioImportProgress = std::function<void(double)>;

// The one routine behind the entry points: decodes `durationSeconds` (above 0, at most 7,200)
// from `startSeconds` of the file at `path`. Without `isRange`, the whole file must be at most
// two hours long.
[[nodiscard]] std::shared_ptr<AudioAsset> decodeAudioFile(const std::filesystem::path& path,
                                                          double startSeconds, double durationSeconds,
                                                          bool isRange, const AudioImportCancelQuery& cancel,
                                                          const AudioImportProgress& progress);

// The whole file (at most two hours), with the caller's cancel query and progress report.
[[nodiscard]] std::shared_ptr<AudioAsset> importAudioAsset(const std::filesystem::path& path,
                                                           AudioImportCancelQuery cancel,
                                                           AudioImportProgress progress);

// The whole file (at most two hours), without cancel query or progress.
[[nodiscard]] std::shared_ptr<AudioAsset> importAudioFile(const std::filesystem::path& path);

// A range of a file of any length.
[[nodiscard]] std::shared_ptr<AudioAsset> importAudioRange(const std::filesystem::path& path,
                                                           double startSeconds, double durationSeconds,
                                                           AudioImportCancelQuery cancel,
                                                           AudioImportProgress progress);

} // namespace quillvane
