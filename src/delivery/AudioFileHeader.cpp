/*
 * Builds the fixed header of a stereo export file in memory, in one of three layouts chosen by
 * format and data size: RIFF WAV, RF64 WAV or AIFF. HeaderWriter appends text tags and little- or
 * big-endian integers to the header's byte array and advances its size, so the calls must come in
 * file order. writeFormat writes the body of the fmt chunk that both WAV layouts share.
 */
#include "delivery/AudioFileHeader.h"

#include <cmath>
#include <cstring>

namespace quillvane
{
namespace
{

class HeaderWriter
{
public:
    explicit HeaderWriter(AudioFileHeader& header)
        : header_(header)
    {
    }

    // Copies the four characters without the terminating null.
    void text(const char (&characters)[5])
    {
        std::memcpy(header_.bytes.data() + header_.size, characters, 4);
        header_.size += 4;
    }
    void little(std::uint64_t value, int bytes)
    {
        // Lowest byte first: 0x1234 written with two bytes gives 0x34 0x12.
        for (int i = 0; i < bytes; ++i)
            header_.bytes[header_.size++] = static_cast<unsigned char>(value >> (8 * i));
    }
    void big(std::uint64_t value, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            header_.bytes[header_.size++] = static_cast<unsigned char>(value >> (8 * i));
    }
    void raw(const unsigned char* data, std::size_t count)
    {
        std::memcpy(header_.bytes.data() + header_.size, data, count);
        header_.size += count;
    }

private:
    AudioFileHeader& header_;
};

void writeFormat(HeaderWriter& out, WavEncoding encoding, std::uint32_t rate, std::uint32_t sampleBytes)
{
    // Two channels per frame; 24-bit samples give a block align of 6.
    const std::uint32_t blockAlign = 2 * sampleBytes;
    out.little(16, 4);
    // In the WAV standard, format tag 3 means IEEE float and 1 means integer PCM.
    out.little(encoding == WavEncoding::float32 ? 3 : 1, 2);
    out.little(2, 2);
    out.little(rate, 4);
    // For example, 48000 Hz with a block align of 6 gives 288000 bytes per second.
    out.little(static_cast<std::uint32_t>(rate * blockAlign), 4); // a 32-bit product, as stored
    out.little(blockAlign, 2);
    out.little(sampleBytes * 8, 2);
}

} // namespace

std::uint32_t bytesPerSample(bool aiff, WavEncoding encoding) noexcept
{
    // AIFF is always 24-bit, whatever the encoding.
    if (aiff)
        return 3;
    switch (encoding)
    {
        case WavEncoding::pcm16:
            return 2;
        case WavEncoding::pcm24:
            return 3;
        case WavEncoding::float32:
            return 4;
    }
    return 0;
}

std::uint32_t roundedSampleRate(double sampleRate) noexcept
{
    return static_cast<std::uint32_t>(std::llround(sampleRate));
}

std::array<unsigned char, 10> aiffExtendedRate(std::uint32_t rate) noexcept
{
    std::array<unsigned char, 10> bytes {};
    if (rate == 0)
        return bytes;
    int exponent = 0;
    // frexp gives rate = mantissa × 2^exponent, with the mantissa in [0.5, 1). The 80-bit format
    // has an explicit leading 1 bit and an exponent bias of 16383, so storing mantissa × 2^64
    // needs a bias of 16383 − 1. For example, 44100 gives exponent 16 and a biased value of 16398
    // (0x400E).
    const double mantissa = std::frexp(static_cast<double>(rate), &exponent); // 0.5 <= m < 1
    const auto biased = static_cast<std::uint16_t>(exponent + 16382);
    const auto fraction = static_cast<std::uint64_t>(std::ldexp(mantissa, 64));
    bytes[0] = static_cast<unsigned char>(biased >> 8);
    bytes[1] = static_cast<unsigned char>(biased);
    for (int i = 0; i < 8; ++i)
        bytes[2 + i] = static_cast<unsigned char>(fraction >> (8 * (7 - i)));
    return bytes;
}

AudioFileHeader buildAudioFileHeader(bool aiff, WavEncoding encoding, std::uint32_t rate,
                                     std::uint64_t frames) noexcept
{
    AudioFileHeader header;
    HeaderWriter out(header);
    const std::uint32_t sampleBytes = bytesPerSample(aiff, encoding);
    const std::uint64_t dataBytes = frames * 2 * sampleBytes;
    if (aiff)
    {
        out.text("FORM");
        // FORM counts everything after its own size field: 4 (AIFF) + 26 (COMM chunk) + 16 (SSND
        // header) = 46 bytes before the data.
        out.big(dataBytes + 46, 4);
        out.text("AIFF");
        out.text("COMM");
        out.big(18, 4);
        out.big(2, 2);
        out.big(frames, 4);
        out.big(24, 2);
        const auto extended = aiffExtendedRate(rate);
        out.raw(extended.data(), extended.size());
        out.text("SSND");
        // The SSND size also counts its offset and block-size fields, both written as zero.
        out.big(dataBytes + 8, 4);
        out.big(0, 4);
        out.big(0, 4);
        return header;
    }
    if (dataBytes <= maximumRiffDataBytes)
    {
        out.text("RIFF");
        // 36 = 4 (WAVE) + 24 (fmt chunk) + 8 (data chunk header).
        out.little(dataBytes + 36, 4);
        out.text("WAVE");
        out.text("fmt ");
        writeFormat(out, encoding, rate, sampleBytes);
        out.text("data");
        out.little(dataBytes, 4);
        return header;
    }
    out.text("RF64");
    // RF64 sets the 32-bit sizes to all ones and carries the real sizes in ds64.
    out.little(0xFFFFFFFFULL, 4);
    out.text("WAVE");
    out.text("ds64");
    // 28 = the 8-byte RIFF size + the 8-byte data size + the 8-byte sample count + the 4-byte
    // table length, which is 0.
    out.little(28, 4);
    // 72 = 4 (WAVE) + 36 (ds64 chunk) + 24 (fmt chunk) + 8 (data chunk header), giving an 80-byte
    // header in all.
    out.little(dataBytes + 72, 8);
    out.little(dataBytes, 8);
    out.little(frames, 8);
    out.little(0, 4);
    out.text("fmt ");
    writeFormat(out, encoding, rate, sampleBytes);
    out.text("data");
    out.little(0xFFFFFFFFULL, 4);
    return header;
}

} // namespace quillvane
