#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillvane
{

// The sample format of a WAV export, stored as a 32-bit integer.
enum class WavEncoding : std::int32_t
{
    pcm16 = 0,
    pcm24 = 1,
    float32 = 2,
};

// The complete header of a stereo export, written once before the data because the frame count
// is known in advance (the file is never seeked back): 44 bytes of RIFF, 80 bytes of RF64 when
// the data no longer fits a 32-bit RIFF size, or 54 bytes of AIFF (always 24-bit).
struct AudioFileHeader
{
    std::array<unsigned char, 80> bytes {};
    std::size_t size = 0;
};

// The largest data size a plain RIFF file holds; larger WAV data switches to RF64.
inline constexpr std::uint64_t maximumRiffDataBytes = 4294967259ULL;
// The largest data size whose AIFF "FORM" size (data + 46) fits 32 bits.
inline constexpr std::uint64_t maximumAiffDataBytes = 4294967249ULL;

[[nodiscard]] std::uint32_t bytesPerSample(bool aiff, WavEncoding encoding) noexcept;

// The header for `frames` stereo frames at the whole-number `rate`. The caller has checked the
// encoding and that frames × block align cannot overflow (and, for AIFF, fits its limit).
[[nodiscard]] AudioFileHeader buildAudioFileHeader(bool aiff, WavEncoding encoding, std::uint32_t rate,
                                                   std::uint64_t frames) noexcept;

// The sample rate as a 32-bit whole number, halves rounded away from zero.
[[nodiscard]] std::uint32_t roundedSampleRate(double sampleRate) noexcept;

// The ten bytes of an AIFF sample rate: an 80-bit extended number, big-endian.
[[nodiscard]] std::array<unsigned char, 10> aiffExtendedRate(std::uint32_t rate) noexcept;

} // namespace quillvane
