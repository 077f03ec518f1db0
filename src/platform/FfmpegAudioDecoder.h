#pragma once

#include <cstdint>
#include <memory>

namespace quillvane::platform
{

// Decodes the audio of an MP3 or Windows Media (ASF, WMA, WMV, WM) file with FFmpeg, reading
// an already opened descriptor through positional reads only, so the caller decides once what
// is opened (a FIFO or device never reaches FFmpeg) and FFmpeg never opens anything itself:
// only the MP3 and ASF demuxers are admitted and every nested open is refused.
//
// The decoder is shaped for import, which needs an exact length before it writes a byte:
// - `frames` is exactly what `read` delivers. It comes from a counting pass over the whole
//   stream at open, with the encoder delay and padding the container states (a LAME tag)
//   already removed, because the lengths containers state are estimates.
// - A read from any start frame is sample-exact: reads that go forward continue the decode,
//   a read that goes back decodes again from the start and drops what comes before it.
// - Rate and channel count stay as stored; only the sample format is converted, to float.
// - Of several audio streams the one marked default is used (else FFmpeg's best).
//
// One thread uses a decoder at a time. The descriptor stays the caller's and must outlive it.
class FfmpegAudioDecoder
{
public:
    // Null when the content is not an MP3 or ASF stream with decodable audio, or when the
    // counting pass finds no audio at all. Never throws for what the file holds.
    [[nodiscard]] static std::unique_ptr<FfmpegAudioDecoder> open(int descriptor);

    FfmpegAudioDecoder(const FfmpegAudioDecoder&) = delete;
    FfmpegAudioDecoder& operator=(const FfmpegAudioDecoder&) = delete;
    ~FfmpegAudioDecoder();

    [[nodiscard]] double sampleRate() const noexcept;
    [[nodiscard]] std::uint32_t channels() const noexcept;
    [[nodiscard]] std::uint64_t frames() const noexcept;

    // Writes frames [startFrame, startFrame + count) as float into destinations[channel] for
    // each channel below `destinationCount` whose pointer is not null. False, with the
    // destinations unspecified, for a range past `frames`, a read or decode error, or a
    // stream that ends early (also when the counting pass ended in a decode error and the
    // range reaches that point).
    [[nodiscard]] bool read(float* const* destinations, std::uint32_t destinationCount,
                            std::uint64_t startFrame, std::uint64_t count);

private:
    struct Impl;
    explicit FfmpegAudioDecoder(std::unique_ptr<Impl> state);

    std::unique_ptr<Impl> impl;
};

} // namespace quillvane::platform
