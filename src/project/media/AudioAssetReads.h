#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <memory>

namespace quillvane
{

// Reads of an asset's audio that hide where it lives: in the asset's resident 16-bit or float
// samples, or in its disk source. Any thread may call them at once on a shared asset. The
// realtime single-sample read is audioAssetSample (AudioAssetSample.h).

// A new default asset (44,100 Hz, 2 channels, nothing else), made in one allocation with its
// control block.
[[nodiscard]] std::shared_ptr<AudioAsset> makeAudioAsset();

// Copies raw PCM bytes: the media file's bytes, or the resident samples as little-endian bytes
// (4 per float, 2 per 16-bit sample). std::out_of_range "Audio byte read exceeds source."
// outside AudioAsset::sampleDataBytes; disk read errors propagate.
void readAudioAssetBytes(const AudioAsset& asset, std::uint64_t offset, std::uint64_t length,
                         unsigned char* destination);

// Writes `count` x channels interleaved floats (16-bit samples scaled by 1/32,768).
// std::out_of_range "Audio read exceeds the source window." outside the asset; disk read and
// nonfinite errors propagate.
void readAudioAssetFrames(const AudioAsset& asset, std::uint64_t startFrame, std::uint64_t count,
                          float* destination);

// The largest absolute sample of `channel` over the range, for waveform drawing; never waits
// for the disk. Resident audio is sampled at no more than about 256 evenly spaced frames; disk
// audio answers from its peak levels (0 until they are built). 0 outside the asset.
[[nodiscard]] float audioAssetPeak(const AudioAsset& asset, std::uint64_t startFrame, std::uint64_t count,
                                   std::uint32_t channel) noexcept;

// Makes the range of a disk-backed asset resident in the block cache before it is played;
// nothing for resident audio. Disk read errors propagate.
void prefetchAudioAsset(const AudioAsset& asset, std::uint64_t startFrame, std::uint64_t count);

} // namespace quillvane
