#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quillvane
{

// Streams audio the program produces (renders, imports, processed clips, comps, recorded
// takes) into a private float PCM media file, hashing the bytes as they go, and turns the
// finished file into a new AudioAsset: a result of at most 8 MiB is read back into memory (and
// counted in the resident budget), anything else stays on disk behind an AudioPCMSource. A
// writer yields one complete asset or nothing: a failed, aborted or abandoned writer deletes
// its file. Its one chunk buffer (channels x 256 KiB) is counted in the memory-render budget
// from construction until finish, abort or destruction.
//
// One thread uses a writer at a time; it has no locking of its own.
class AudioMediaWriter
{
public:
    // Fixed length: finish requires exactly `frames` frames (at most 7,210 seconds).
    // std::invalid_argument "Audio source exceeds its duration or 16 GiB limit." for 0 or more
    // than 2 channels, a rate outside 8,000..192,000, no frames, too long or over 16 GiB;
    // std::runtime_error "Not enough disk space to prepare audio media." below the PCM size plus
    // 16 MiB free; the reserveMemoryRender errors; std::system_error "Create private audio
    // media" when the file cannot be made.
    AudioMediaWriter(std::string name, std::uint32_t sampleRate, std::uint32_t channels,
                     std::uint64_t frames);

    // Open-ended (audio capture): finish accepts any count from one frame up to
    // `maximumFrames` (at most 7,200 seconds); the result always stays on disk.
    [[nodiscard]] static AudioMediaWriter openEnded(std::string name, std::uint32_t sampleRate,
                                                    std::uint32_t channels, std::uint64_t maximumFrames);

    AudioMediaWriter(AudioMediaWriter&& other) noexcept;
    AudioMediaWriter& operator=(AudioMediaWriter&& other) noexcept;
    AudioMediaWriter(const AudioMediaWriter&) = delete;
    AudioMediaWriter& operator=(const AudioMediaWriter&) = delete;
    ~AudioMediaWriter();

    // Appends `count` interleaved frames. Refused, leaving the writer as it was:
    // std::invalid_argument "Audio writer failed or received more frames than declared." after
    // a failure or finish, or beyond the declared frames; "Audio writer requires PCM for every
    // appended frame." for frames without data. Failing the writer: std::invalid_argument
    // "Audio processing produced nonfinite PCM." at the first NaN or infinity (earlier chunks
    // stay written), the write error of the media files, "Cannot checksum project media.".
    void append(const float* interleaved, std::uint64_t count);

    [[nodiscard]] std::uint64_t writtenFrames() const noexcept;

    // The finished asset: id "audio-disk-<pid>-<n>", the writer's name, rate and channels, and
    // the SHA-256 of the file as its checksum. std::runtime_error "Audio processing ended before
    // the complete source was written." (the writer unchanged) after a failure, with nothing
    // written, or (fixed length) short of the declared frames; otherwise its errors ("Could not
    // flush processed audio media.", "Could not close processed audio media.", the open and
    // read errors of the source, the resident budget's) fail the writer.
    [[nodiscard]] std::shared_ptr<AudioAsset> finish();

    // Discards the media now (fails the writer).
    void abort() noexcept;

private:
    struct Impl;
    enum class Mode : std::int32_t
    {
        fixedLength = 0,
        openEnded = 1,
    };

    AudioMediaWriter(std::string name, std::uint32_t sampleRate, std::uint32_t channels, std::uint64_t frames,
                     Mode mode);

    std::unique_ptr<Impl> impl;
};

} // namespace quillvane
