/*
 * Streams rendered stereo float frames into an uncompressed WAV or 24-bit AIFF file through a
 * StagedExportFile. begin checks the rate, frame count, name, destination and free space, then
 * creates the temporary file and writes a header built from the declared frame count. write
 * encodes frames into a fixed buffer and appends them, and finish publishes only once exactly the
 * declared frames have arrived. A failed write sets failed_, which blocks every later write and
 * finish.
 */
#include "delivery/FileRenderSink.h"

#include "delivery/StagedExportFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace quillvane
{
namespace
{

// Bytes encoded per file write. Both 4- and 6-byte frames divide it exactly, while 8-byte float
// frames fill 8191 frames (65528 bytes).
constexpr std::size_t encodeBufferBytes = 65532;
// Room the file system must have beyond the data: 16 MiB plus the largest header.
constexpr std::uint64_t spaceMarginBytes = 16777216 + 80;

void putLittle(unsigned char* out, std::uint32_t value, int bytes) noexcept
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// AIFF samples are 24-bit big-endian, scaled by 8388608 and clamped, so 1.0 becomes 8388607 (7F FF
// FF) and -1.0 becomes -8388608 (80 00 00). For pcm16, 0.5 × 32767 = 16383.5 rounds to 16384
// (bytes 00 40). Negatives wrap in the uint32 cast but keep their two's-complement low bytes, so
// -1.0 gives -32767 (bytes 01 80).
void encodeSample(float sample, bool aiff, WavEncoding encoding, unsigned char* out) noexcept
{
    if (aiff)
    {
        const double clamped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
        const long long value = std::clamp(std::llround(clamped * 8388608.0), -8388608LL, 8388607LL);
        const auto bits = static_cast<std::uint32_t>(value);
        out[0] = static_cast<unsigned char>(bits >> 16);
        out[1] = static_cast<unsigned char>(bits >> 8);
        out[2] = static_cast<unsigned char>(bits);
        return;
    }
    switch (encoding)
    {
        case WavEncoding::pcm16:
        {
            const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
            putLittle(out, static_cast<std::uint32_t>(std::lround(scaled)), 2);
            return;
        }
        case WavEncoding::pcm24:
        {
            const double clamped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
            putLittle(out, static_cast<std::uint32_t>(std::llround(clamped * 8388607.0)), 3);
            return;
        }
        case WavEncoding::float32:
        {
            std::uint32_t bits = 0;
            // The float's bit pattern is copied unchanged, then written low byte first whatever
            // the host byte order.
            std::memcpy(&bits, &sample, sizeof bits);
            putLittle(out, bits, 4);
            return;
        }
    }
}

class FileRenderSink final : public AudioRenderSink
{
public:
    FileRenderSink(std::filesystem::path destination, bool aiff, WavEncoding encoding)
        : destination_(std::move(destination))
        , aiff_(aiff)
        , encoding_(encoding)
    {
    }

    // Every check runs before create, so a rejected begin leaves no temporary file.
    void begin(double sampleRate, std::uint64_t totalFrames) override
    {
        // A sink that already holds an open or staged file refuses a second begin. Zero frames, or
        // a rate outside 8 to 192 kHz, is also rejected.
        if (file_.isOpen() || !file_.temporaryPath().empty() || totalFrames == 0 ||
            !std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 192000.0)
            throw std::invalid_argument("Cannot export malformed audio.");
        const auto code = static_cast<std::int32_t>(encoding_);
        if (code < 0 || code > 2)
            throw std::invalid_argument("Choose a supported WAV encoding.");
        if (!StagedExportFile::hasUsableFileName(destination_))
            throw std::invalid_argument("Choose a valid audio file name.");
        bytesPerSample_ = bytesPerSample(aiff_, encoding_);
        blockAlign_ = 2 * bytesPerSample_;
        // Keeps totalFrames × blockAlign, plus header room, inside 64 bits before the
        // multiplication below.
        if (totalFrames > std::numeric_limits<std::uint64_t>::max() / blockAlign_ - 80)
            throw std::invalid_argument("Audio export is too large.");
        declaredFrames_ = totalFrames;
        const std::uint64_t dataBytes = totalFrames * blockAlign_;
        // AIFF caps both its data bytes and its frame count; WAV has no such check here.
        if (aiff_ && (dataBytes > maximumAiffDataBytes || totalFrames > 4294967295ULL))
            throw std::invalid_argument(
                "This AIFF would exceed 4 GiB. Choose WAV; RF64 is used automatically for large exports.");
        StagedExportFile::requireRegularDestination(
            destination_, "Inspect audio destination",
            "Choose a regular audio file destination, not a directory, device or pipe.");
        StagedExportFile::requireSpace(destination_, dataBytes + spaceMarginBytes,
                                       "Not enough disk space for this audio export.");
        file_.create(destination_, ".audio-XXXXXX", "Create audio export");
        const AudioFileHeader header =
            buildAudioFileHeader(aiff_, encoding_, roundedSampleRate(sampleRate), totalFrames);
        if (!file_.write(header.bytes.data(), header.size))
            throw std::runtime_error("Could not finish writing audio. Check free disk space.");
    }

    // Frames may arrive over any number of calls, but their sum must stay within the declared
    // count. Null channels pass only with zero frames, and a bad count throws without marking the
    // sink failed.
    void write(const float* left, const float* right, std::uint64_t frames) override
    {
        if (failed_ || !file_.isOpen() || frames > declaredFrames_ - writtenFrames_ ||
            (frames > 0 && (left == nullptr || right == nullptr)))
            throw std::invalid_argument("Audio export received an unexpected frame count.");
        // With pcm24, frames take 6 bytes, so each pass encodes 65532 / 6 = 10922 frames. A
        // 30000-frame call therefore writes 10922, 10922 and 8156.
        const std::uint64_t chunkFrames = encodeBufferBytes / blockAlign_;
        for (std::uint64_t done = 0; done < frames;)
        {
            const std::uint64_t count = std::min(chunkFrames, frames - done);
            unsigned char* out = buffer_.data();
            for (std::uint64_t i = done; i < done + count; ++i)
            {
                // Chunks written before a non-finite sample stay in the temporary file, but
                // failed_ keeps finish from publishing it.
                if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                {
                    failed_ = true;
                    throw std::invalid_argument("Audio contains a non-finite sample.");
                }
                encodeSample(left[i], aiff_, encoding_, out);
                encodeSample(right[i], aiff_, encoding_, out + bytesPerSample_);
                out += blockAlign_;
            }
            if (!file_.write(buffer_.data(), static_cast<std::size_t>(out - buffer_.data())))
            {
                failed_ = true;
                throw std::runtime_error("Could not finish writing audio. Check free disk space.");
            }
            done += count;
        }
        // Counted only once the whole call succeeded, so a call that throws adds nothing.
        writtenFrames_ += frames;
    }

    void finish() override
    {
        // A short render never replaces the destination.
        if (failed_ || !file_.isOpen() || writtenFrames_ != declaredFrames_)
            throw std::runtime_error("Audio export ended before all frames were rendered.");
        file_.publish(destination_, "Could not flush audio export.", "Could not close audio export.",
                      "Replace audio export");
    }

private:
    std::filesystem::path destination_;
    bool aiff_;
    WavEncoding encoding_;
    StagedExportFile file_;
    std::uint32_t bytesPerSample_ = 0;
    std::uint32_t blockAlign_ = 0;
    std::uint64_t declaredFrames_ = 0;
    std::uint64_t writtenFrames_ = 0;
    bool failed_ = false;
    std::array<unsigned char, encodeBufferBytes> buffer_ {};
};

} // namespace

std::unique_ptr<AudioRenderSink> createWavRenderSink(const std::filesystem::path& destination,
                                                     WavEncoding encoding)
{
    return std::make_unique<FileRenderSink>(destination, false, encoding);
}

std::unique_ptr<AudioRenderSink> createAiffRenderSink(const std::filesystem::path& destination)
{
    // The encoding argument is fixed; encodeSample ignores it for AIFF and always writes 24-bit
    // samples.
    return std::make_unique<FileRenderSink>(destination, true, WavEncoding::pcm24);
}

void writeRenderedAudioWav(const RenderedAudio& audio, const std::filesystem::path& destination,
                           WavEncoding encoding)
{
    // Checked before the sink exists, so mismatched channels create no file. An empty buffer fails
    // in begin because of its zero frame count.
    if (audio.left.size() != audio.right.size())
        throw std::invalid_argument("Cannot export malformed audio buffer.");
    const auto sink = createWavRenderSink(destination, encoding);
    sink->begin(audio.sampleRate, audio.left.size());
    sink->write(audio.left.data(), audio.right.data(), audio.left.size());
    sink->finish();
}

} // namespace quillvane
