/*
 * Encodes rendered stereo float frames into a constant-bit-rate MP3 with LAME, staged through a
 * StagedExportFile. begin checks rate, bitrate, length, destination and space, then configures the
 * encoder and creates the temporary file. write clamps chunks of up to 8192 frames and appends
 * LAME's output at once. finish flushes the encoder, seeks to offset 0 and overwrites the first
 * frame with LAME's tag before publishing; a failure anywhere sets failed_, after which write and
 * finish refuse.
 */
#include "delivery/Mp3RenderSink.h"

#include "delivery/StagedExportFile.h"
#include "platform/FilePaths.h"

#include <lame.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::size_t chunkFrames = 8192;
// LAME's worst case for one chunk: 1.25 × frames + 7,200 bytes.
constexpr std::size_t mp3BufferBytes = chunkFrames * 5 / 4 + 7200;

class Mp3RenderSink final : public AudioRenderSink
{
public:
    Mp3RenderSink(std::filesystem::path destination, std::int32_t bitrateKbps)
        : destination_(std::move(destination))
        , bitrateKbps_(bitrateKbps)
    {
    }

    // Only the encoder is released here; the StagedExportFile member removes an unpublished
    // temporary file itself.
    ~Mp3RenderSink() override
    {
        if (encoder_ != nullptr)
            lame_close(encoder_);
    }

    Mp3RenderSink(const Mp3RenderSink&) = delete;
    Mp3RenderSink& operator=(const Mp3RenderSink&) = delete;

    void begin(double sampleRate, std::uint64_t totalFrames) override
    {
        // begun_ is set before any check, so each sink allows one begin attempt even when that
        // attempt throws.
        if (begun_)
        {
            failed_ = true;
            throw std::logic_error("MP3 export has already begun.");
        }
        begun_ = true;
        if (sampleRate != 44100.0 && sampleRate != 48000.0)
            throw std::invalid_argument("MP3 export supports 44.1 or 48 kHz.");
        if (bitrateKbps_ != 128 && bitrateKbps_ != 192 && bitrateKbps_ != 256 && bitrateKbps_ != 320)
            throw std::invalid_argument("Choose MP3 at 128, 192, 256 or 320 kbps.");
        // 7210 seconds is two hours plus ten seconds of tail. At 44.1 kHz that is 317,961,000
        // frames, within the 32-bit count given to lame_set_num_samples.
        const auto maximumFrames = static_cast<std::uint64_t>(std::floor(sampleRate * 7210.0));
        if (totalFrames < 1 || totalFrames > maximumFrames)
            throw std::invalid_argument("Choose a nonempty MP3 range of at most two hours plus its tail.");
        if (!StagedExportFile::hasUsableFileName(destination_))
            throw std::invalid_argument("Choose a valid MP3 file name.");
        StagedExportFile::requireRegularDestination(
            destination_, "Inspect MP3 destination",
            "Choose a regular MP3 destination, not a directory, device or pipe.");
        // Bytes per second are kbps × 125, so one minute at 320 kbps estimates 60 × 320 × 125 =
        // 2,400,000 bytes. requireSpace then adds 16 MiB to that.
        const auto estimate = static_cast<std::uintmax_t>(
            std::ceil(static_cast<double>(totalFrames) / sampleRate * bitrateKbps_ * 125.0));
        StagedExportFile::requireSpace(destination_, estimate + 16777216,
                                       "Not enough disk space for this MP3 export.");

        encoder_ = lame_init();
        if (encoder_ == nullptr)
            throw std::runtime_error("Could not create the MP3 encoder.");
        const int rate = static_cast<int>(sampleRate);
        // Fixed stereo CBR at the input rate. bWriteVbrTag makes LAME reserve a tag frame at the
        // start of the stream, which finish later fills in.
        if (lame_set_num_channels(encoder_, 2) < 0 || lame_set_in_samplerate(encoder_, rate) < 0 ||
            lame_set_out_samplerate(encoder_, rate) < 0 || lame_set_brate(encoder_, bitrateKbps_) < 0 ||
            lame_set_VBR(encoder_, vbr_off) < 0 || lame_set_quality(encoder_, 2) < 0 ||
            lame_set_num_samples(encoder_, static_cast<std::uint32_t>(totalFrames)) < 0 ||
            lame_set_bWriteVbrTag(encoder_, 1) < 0)
            throw std::runtime_error("Could not configure the MP3 encoder.");
        // With automatic ID3 off, the file holds only audio frames and the tag frame.
        lame_set_write_id3tag_automatic(encoder_, 0);
        if (lame_init_params(encoder_) < 0)
            throw std::runtime_error("Could not initialize MP3 encoding.");
        // Created only after the encoder accepted its settings, so an encoder failure leaves no
        // file.
        file_.create(destination_, ".mp3-XXXXXX", "Create MP3 export");
        // Set last: if create throws, the file stays closed and write refuses.
        declaredFrames_ = totalFrames;
    }

    void write(const float* left, const float* right, std::uint64_t frames) override
    {
        // Unlike the WAV sink, a bad count here also marks the sink failed.
        if (failed_ || !file_.isOpen() || frames > declaredFrames_ - writtenFrames_ ||
            (frames > 0 && (left == nullptr || right == nullptr)))
        {
            failed_ = true;
            throw std::invalid_argument("MP3 export received an unexpected frame count.");
        }
        for (std::uint64_t done = 0; done < frames;)
        {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunkFrames, frames - done));
            for (std::size_t i = 0; i < count; ++i)
            {
                const float l = left[done + i];
                const float r = right[done + i];
                if (!std::isfinite(l) || !std::isfinite(r))
                {
                    failed_ = true;
                    throw std::invalid_argument("Audio contains a non-finite sample.");
                }
                leftBlock_[i] = std::clamp(l, -1.0f, 1.0f);
                rightBlock_[i] = std::clamp(r, -1.0f, 1.0f);
            }
            // Each chunk's output is appended before the next chunk reuses mp3Buffer_.
            const int encoded = lame_encode_buffer_ieee_float(encoder_, leftBlock_.data(), rightBlock_.data(),
                                                              static_cast<int>(count), mp3Buffer_.data(),
                                                              static_cast<int>(mp3Buffer_.size()));
            if (encoded < 0)
            {
                failed_ = true;
                throw std::runtime_error("MP3 encoding failed. The previous export is unchanged.");
            }
            append(static_cast<std::size_t>(encoded));
            done += count;
        }
        writtenFrames_ += frames;
    }

    void finish() override
    {
        if (failed_ || !file_.isOpen() || writtenFrames_ != declaredFrames_)
        {
            failed_ = true;
            throw std::runtime_error("MP3 export ended before all frames were rendered.");
        }
        // failed_ stays true until publish succeeds, so a throw from the flush, tag, seek or
        // publish leaves the sink unusable.
        failed_ = true; // until the file is published, every failure below is final
        const int flushed =
            lame_encode_flush(encoder_, mp3Buffer_.data(), static_cast<int>(mp3Buffer_.size()));
        if (flushed < 0)
            throw std::runtime_error("MP3 encoding failed. The previous export is unchanged.");
        append(static_cast<std::size_t>(flushed));
        // The tag must fit mp3Buffer_; zero means LAME produced no tag.
        const std::size_t tagBytes = lame_get_lametag_frame(encoder_, mp3Buffer_.data(), mp3Buffer_.size());
        if (tagBytes < 1 || tagBytes > mp3Buffer_.size())
            throw std::runtime_error("Could not finalize MP3 timing metadata.");
        // StagedExportFile::write writes at the file position, so after this seek the tag
        // overwrites the reserved first frame instead of being appended.
        if (::lseek(file_.descriptor(), 0, SEEK_SET) != 0)
            throw std::runtime_error("Could not seek MP3 timing metadata.");
        append(tagBytes);
        file_.publish(destination_, "Could not flush MP3 export.", "Could not close MP3 export.",
                      "Replace MP3 export");
        failed_ = false;
    }

private:
    // Zero-byte results are skipped, and a short write marks the sink failed.
    void append(std::size_t bytes)
    {
        if (bytes > 0 && !file_.write(mp3Buffer_.data(), bytes))
        {
            failed_ = true;
            throw std::runtime_error("Could not write MP3. Check free disk space.");
        }
    }

    std::filesystem::path destination_;
    std::int32_t bitrateKbps_;
    lame_global_flags* encoder_ = nullptr;
    StagedExportFile file_;
    std::uint64_t declaredFrames_ = 0;
    std::uint64_t writtenFrames_ = 0;
    bool begun_ = false;
    bool failed_ = false;
    std::array<float, chunkFrames> leftBlock_ {};
    std::array<float, chunkFrames> rightBlock_ {};
    std::array<unsigned char, mp3BufferBytes> mp3Buffer_ {};
};

} // namespace

std::unique_ptr<AudioRenderSink> createMp3RenderSink(const std::filesystem::path& destination,
                                                     std::int32_t bitrateKbps)
{
    // The destination passes through platform::resolveWindowsPath before the sink stores it.
    return std::make_unique<Mp3RenderSink>(platform::resolveWindowsPath(destination), bitrateKbps);
}

} // namespace quillvane
