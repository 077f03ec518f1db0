#pragma once

#include "document/model/AudioAsset.h"
#include "document/model/Song.h"
#include "document/recordings/RecordingState.h"
#include "document/recordings/RecordingStorageOptions.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillvane
{

inline constexpr std::uint64_t retainedMediaByteLimit = 17'179'869'184; // 16 GiB per PCM file

// The copies and checks of a recording project save and load. Each streams through one 1 MiB
// buffer, so memory stays constant for sources of up to 16 GiB, and writes only new files
// inside a private staging folder; what a failure leaves there goes with that folder.
// Refusals are RecordingStateError unless noted; RecordingStorageCancelled at every named step.

// Room for `bytes` plus 16 MiB in `directory`: "Not enough disk space to stage the recording
// project." (above 1 TiB without asking the disk); std::filesystem::filesystem_error "space".
void requireProjectStagingSpace(const std::filesystem::path& directory, std::uint64_t bytes);

// Writes every byte; std::system_error "Write recording project (check free space)".
void writeRecordingProjectBytes(int descriptor, const std::byte* data, std::size_t count);

// Copies a source that must not change into the new file `target`, then proves the flushed copy
// has `expectedSha256`. Named steps "before-source-open", "copy-block" per 1 MiB,
// "before-file-flush", then those of the digest. "Recording source exceeds its size limit.",
// "Recording source changed before copying.", "Recording source ended while copying.",
// "Recording source changed while copying.", "Copied recording source checksum differs.";
// std::system_error "Open recording source", "Stage immutable recording source", "Read recording
// source", "Flush immutable recording source".
void copyImmutableRecordingSource(const std::filesystem::path& source, const std::filesystem::path& target,
                                  const std::string& expectedSha256, std::uint64_t byteLimit,
                                  const RecordingStorageOptions& options);

// Writes the PCM bytes of a retained asset as a headerless file whose SHA-256 must be the
// source's, hashing (and for float PCM checking, as checkRecordingPcmSamples) each block as it
// is written; the flushed file is then known to a RecordingVerificationScope. Something already
// at `target` is only verified ("Duplicate audio source checksum differs."). Named step
// "write-original-block" per 1 MiB. "Retained original audio checksum differs.", "Recording PCM
// contains a nonfinite sample."; std::system_error "Stage retained audio source", "Flush
// retained audio source".
void writeRetainedOriginal(const AudioAsset& asset, const RecordingAudioSource& source,
                           const std::filesystem::path& target, const RecordingStorageOptions& options);

// Copies a MIDI capsule package: its "Project.plv" (expected `projectSha256`, at most 128 MiB)
// and the media file of every audio asset of `song` (at most 16 GiB each), then checks the tree.
void copyMidiCapsulePackage(const std::filesystem::path& source, const std::filesystem::path& target,
                            const std::string& projectSha256, const Song& song,
                            const RecordingStorageOptions& options);

// Checks a whole tree before it is published or after something moved into it: no link
// anywhere ("Recording project paths cannot follow symbolic links."), only folders and regular
// files, at most 8 folders below the top ("Recording project nesting is too deep."); each folder's
// entries are made durable. Named step "flush-project-directory" per entry.
// std::filesystem::filesystem_error "directory_iterator::directory_iterator",
// "directory_iterator::operator++", "directory_entry::symlink_status".
void flushProjectDirectory(const std::filesystem::path& directory, const RecordingStorageOptions& options,
                           int depth = 0);

} // namespace quillvane
