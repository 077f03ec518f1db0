#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace quillvane
{

// Read handle on one immutable PCM media file: headerless, interleaved, little-endian samples,
// either 32-bit float or 16-bit signed, 1 or 2 channels. The file's owner knows its format and
// length and passes them to openAudioPCMSource, which checks the file has exactly that size,
// keeps it open for the source's whole life and, for a private temporary file, deletes it when
// the last shared pointer goes.
//
// The song model holds sources inside AudioAsset and links nothing of the media store, so the
// facts it compares (frames, size, format, content identity) are virtual and header-visible,
// and a test of the model can stand in its own source through the protected constructor. Every
// source of the program itself is made by openAudioPCMSource and carries the store's state;
// the reads below work only on those (a stand-in has none: reads throw std::logic_error, peak
// and the realtime reads answer silence).
class AudioPCMSource
{
public:
    struct Impl; // the media store's state of an opened source

    // prefetch(drainRequests, 0) serves the source's pending block requests instead of a range.
    static constexpr std::uint64_t drainRequests = ~std::uint64_t { 0 };

    virtual ~AudioPCMSource() = default;

    AudioPCMSource(const AudioPCMSource&) = delete;
    AudioPCMSource& operator=(const AudioPCMSource&) = delete;

    [[nodiscard]] virtual std::uint64_t frameCount() const noexcept = 0;

    // Frames x channels x 4 for float PCM, x 2 for 16-bit PCM.
    [[nodiscard]] virtual std::uint64_t byteSize() const noexcept = 0;

    [[nodiscard]] virtual bool isFloat() const noexcept = 0;

    // What makes two sources hold the same audio: the lower-case hexadecimal SHA-256 of the
    // PCM bytes when the source knows it, otherwise empty (content unknown). The store names
    // content through the asset's checksum, so its own sources answer empty.
    [[nodiscard]] virtual std::string_view contentIdentity() const noexcept = 0;

    // Copies `length` raw file bytes from `offset`. std::out_of_range "Audio read exceeds the
    // immutable source." outside the file; std::runtime_error "Audio media is missing,
    // unreadable or truncated." when the file cannot be read.
    void readBytes(std::uint64_t offset, std::uint64_t length, void* destination) const;

    // Writes `count` x channels interleaved floats, 16-bit samples scaled by 1/32,768. Throws as
    // readBytes, and std::runtime_error "Audio media contains nonfinite PCM." for a NaN or
    // infinite float sample.
    void readFrames(std::uint64_t startFrame, std::uint64_t count, float* destination) const;

    // Makes the blocks covering the range resident in the media store's block cache, reading
    // on the calling thread; startFrame == drainRequests serves the pending requests instead.
    // Read errors propagate as readFrames throws them.
    void prefetch(std::uint64_t startFrame, std::uint64_t count) const;

    // The largest absolute sample of `channel` over the range, from the peak levels; 0 while
    // they are not built (a block request is left then) or for arguments outside the source.
    // Never reads the file.
    [[nodiscard]] float peak(std::uint64_t startFrame, std::uint64_t count,
                             std::uint32_t channel) const noexcept;

    // Builds the peak levels once (the peak worker calls this for every live source).
    void buildPeakLevels() const;

    // The store's state, null for a stand-in.
    [[nodiscard]] Impl* storeState() const noexcept { return mediaState; }

protected:
    AudioPCMSource() noexcept = default;
    explicit AudioPCMSource(Impl& storeState) noexcept
        : mediaState(&storeState)
    {
    }

private:
    Impl* const mediaState = nullptr;
};

// Opens a PCM media file the program wrote. `temporary`: the file is private to this process
// and the source deletes it at its end (only while the name still leads to the same file).
// std::invalid_argument "Invalid or oversized disk audio source." for 0 or more than 2
// channels, a rate outside 8,000..192,000, no frames, more than 7,210 seconds or more than
// 16 GiB; std::system_error (errno) "Open audio media" when the file cannot be opened or is not
// a regular file (a final symbolic link is refused); std::runtime_error "Audio media has an
// unexpected size or file type." when its size differs from the expected one;
// std::logic_error on a thread that is preserving live recovery audio (the operation it runs
// must only rename or delete).
[[nodiscard]] std::shared_ptr<AudioPCMSource> openAudioPCMSource(const std::filesystem::path& path,
                                                                 std::uint32_t channels, bool isFloat,
                                                                 std::uint64_t frames,
                                                                 std::uint32_t sampleRate, bool temporary);

} // namespace quillvane
