/*
 * Decodes the audio of an MP3 or ASF file into planar float through FFmpeg, which reaches the
 * caller's descriptor only via readPacket and seekPacket: a positional read at an offset kept in
 * Impl. open builds a session, decodes the whole stream once to count its frames, then builds a
 * fresh session from byte 0. read walks a session forward through the pending buffer, skipping
 * frames before its start, and rebuilds the session for an earlier frame or after a failure.
 * closeSession keeps rate, channel count, frame count and the pending vectors across every reopen.
 */
#include "platform/FfmpegAudioDecoder.h"

#include "platform/FileDescriptors.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace quillvane::platform
{
namespace
{

constexpr int ioBufferBytes = 64 * 1024;

// Containers the decoder stands in for: MP3 and the Advanced Systems Format of Windows Media.
// Anything else FFmpeg could probe (playlists, concatenation lists, image sequences) may name
// further files or URLs, so it is never admitted.
constexpr const char* admittedDemuxers = "mp3,asf";

// What decodeNext ended with: a non-empty frame pending, the decoder drained, or any failure.
enum class DecodeStep
{
    frame,
    end,
    error,
};

// Installed as the format context's io_open, so any attempt by a demuxer to open another resource
// fails with EPERM.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

void quietenLibraryLog()
{
    // FFmpeg reports every odd frame on stderr; the import reports failures itself.
    static std::once_flag once;
    // The log level is process-wide, so call_once sets it once, from whichever thread opens the
    // first decoder; it also quietens every other FFmpeg user in the process.
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

} // namespace

struct FfmpegAudioDecoder::Impl
{
    explicit Impl(int fileDescriptor)
        : descriptor(fileDescriptor)
    {
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { closeSession(); }

    // Borrowed from the caller; closeSession and the destructor never close it.
    int descriptor;
    std::int64_t offset = 0; // where FFmpeg's next read lands in the file

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* converter = nullptr;
    // The sample format the current converter was built for, or -1 when there is none.
    int convertedFormat = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    // Set once the demuxer reached end of file and the decoder was sent its flush; an EAGAIN after
    // that is an error rather than a request for input.
    bool inputEnded = false;

    int rate = 0;
    std::uint32_t channelCount = 0;
    std::uint64_t frameCount = 0;
    // Set when the counting pass stopped at a decode error instead of the stream's end, so
    // frameCount covers only what decoded before that error.
    bool countEndedInError = false;

    // The decoded frames not yet handed out cover stream frames [position, position + pendingCount).
    std::vector<std::vector<float>> pending;
    // Index in each channel vector of the first frame not yet handed out.
    std::size_t pendingOffset = 0;
    std::size_t pendingCount = 0;
    std::uint64_t position = 0;

    // pread at the tracked offset leaves the descriptor's own file position untouched. Errors come
    // back as AVERROR(errno), a zero-byte read as AVERROR_EOF, and a negative size is read as
    // zero.
    static int readPacket(void* opaque, std::uint8_t* buffer, int size)
    {
        auto& self = *static_cast<Impl*>(opaque);
        const std::int64_t got =
            readAtOffset(self.descriptor, buffer, static_cast<std::size_t>(std::max(size, 0)), self.offset);
        if (got < 0)
            return AVERROR(errno);
        if (got == 0)
            return AVERROR_EOF;
        self.offset += got;
        return static_cast<int>(got);
    }

    // Seeking only moves the tracked offset, since every read is positional; AVSEEK_SIZE asks for
    // the file size, and the AVSEEK_FORCE bit is ignored.
    static std::int64_t seekPacket(void* opaque, std::int64_t target, int whence)
    {
        auto& self = *static_cast<Impl*>(opaque);
        struct stat status
        {
        };
        const auto fileSize = [&]() -> std::int64_t
        {
            if (::fstat(self.descriptor, &status) != 0)
                return AVERROR(errno);
            return static_cast<std::int64_t>(status.st_size);
        };
        if ((whence & AVSEEK_SIZE) != 0)
            return fileSize();
        std::int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE)
        {
            case SEEK_SET:
                break;
            case SEEK_CUR:
                base = self.offset;
                break;
            case SEEK_END:
                base = fileSize();
                if (base < 0)
                    return base;
                break;
            default:
                return AVERROR(EINVAL);
        }
        // Rejects a sum that would pass INT64_MAX or fall below zero: SEEK_CUR from offset 1000
        // with target -2000 gives -1000, so EINVAL.
        if ((target > 0 && base > INT64_MAX - target) || base + target < 0)
            return AVERROR(EINVAL);
        self.offset = base + target;
        return self.offset;
    }

    // Frees in reverse order of building; rate, channelCount, frameCount, countEndedInError and
    // the pending vectors are left as they are.
    void closeSession() noexcept
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&converter);
        convertedFormat = -1;
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io != nullptr)
        {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        streamIndex = -1;
        inputEnded = false;
        pendingOffset = 0;
        pendingCount = 0;
        position = 0;
    }

    // Prefers the first audio stream marked default; otherwise av_find_best_stream, which returns
    // a negative error when the file has no audio.
    [[nodiscard]] int chooseStream() const
    {
        for (unsigned i = 0; i < format->nb_streams; ++i)
        {
            const AVStream* stream = format->streams[i];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
                (stream->disposition & AV_DISPOSITION_DEFAULT) != 0)
                return static_cast<int>(i);
        }
        return av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }

    // Opens the file from its first byte, ready to decode its first frame.
    [[nodiscard]] bool openSession()
    {
        // Every session starts clean at byte 0; an early return below leaves a partial session
        // that the next closeSession or the destructor frees.
        closeSession();
        offset = 0;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferBytes));
        if (buffer == nullptr)
            return false;
        io =
            avio_alloc_context(buffer, ioBufferBytes, 0, this, &Impl::readPacket, nullptr, &Impl::seekPacket);
        if (io == nullptr)
        {
            av_free(buffer);
            return false;
        }
        format = avformat_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = io;
        // With this flag, avformat_close_input leaves the I/O context for closeSession to free.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->io_open = &refuseNestedOpen;
        // The whitelist limits probing to the admitted demuxers; the empty name is not opened,
        // since all data arrives through pb.
        format->format_whitelist = av_strdup(admittedDemuxers);
        if (format->format_whitelist == nullptr || avformat_open_input(&format, "", nullptr, nullptr) < 0)
            return false; // a failed open has freed the format context and set it null
        if (avformat_find_stream_info(format, nullptr) < 0)
            return false;

        streamIndex = chooseStream();
        if (streamIndex < 0)
            return false;
        // Discarding every other stream keeps the demuxer from delivering its packets, and
        // decodeNext still drops any that arrive.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (static_cast<int>(i) != streamIndex)
                format->streams[i]->discard = AVDISCARD_ALL;

        const AVStream* stream = format->streams[streamIndex];
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (decoder == nullptr || decoder->type != AVMEDIA_TYPE_AUDIO)
            return false;
        codec = avcodec_alloc_context3(decoder);
        if (codec == nullptr || avcodec_parameters_to_context(codec, stream->codecpar) < 0)
            return false;
        codec->pkt_timebase = stream->time_base;
        codec->thread_count = 1;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet != nullptr && frame != nullptr && codec->sample_rate > 0 &&
               codec->ch_layout.nb_channels > 0;
    }

    // Moves the decoded frame into `pending` as planar float. False when its rate or channel
    // count differs from the stream's, or its format cannot be converted.
    [[nodiscard]] bool takeFrame()
    {
        const int count = frame->nb_samples;
        // Rate and channel count were fixed at open, so a frame whose layout changes midway fails
        // the read.
        if (frame->sample_rate != rate || frame->ch_layout.nb_channels != static_cast<int>(channelCount) ||
            count < 0)
            return false;
        const auto samples = static_cast<std::size_t>(count);
        // Channel vectors only grow, so one allocation is reused across frames, and a vector may
        // be longer than pendingCount.
        for (auto& channel : pending)
            if (channel.size() < samples)
                channel.resize(samples);

        switch (frame->format)
        {
            case AV_SAMPLE_FMT_FLTP:
                for (std::uint32_t c = 0; c < channelCount; ++c)
                    std::memcpy(pending[c].data(), frame->extended_data[c], samples * sizeof(float));
                break;
            case AV_SAMPLE_FMT_FLT:
            {
                // Interleaved float holds frame i of channel c at i * channelCount + c: with two
                // channels, frame 3 of channel 1 is element 7.
                const auto* interleaved = reinterpret_cast<const float*>(frame->extended_data[0]);
                for (std::size_t i = 0; i < samples; ++i)
                    for (std::uint32_t c = 0; c < channelCount; ++c)
                        pending[c][i] = interleaved[i * channelCount + c];
                break;
            }
            default:
            {
                // Any other format goes through swresample to planar float at the same rate and
                // layout; the converter is rebuilt only when the source format changes.
                if (converter == nullptr || convertedFormat != frame->format)
                {
                    swr_free(&converter);
                    if (swr_alloc_set_opts2(&converter, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, rate,
                                            &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                            rate, 0, nullptr) < 0 ||
                        swr_init(converter) < 0)
                        return false;
                    convertedFormat = frame->format;
                }
                std::vector<std::uint8_t*> outputs(channelCount);
                for (std::uint32_t c = 0; c < channelCount; ++c)
                    outputs[c] = reinterpret_cast<std::uint8_t*>(pending[c].data());
                const int converted =
                    swr_convert(converter, outputs.data(), count,
                                const_cast<const std::uint8_t**>(frame->extended_data), count);
                if (converted != count)
                    return false;
                break;
            }
        }
        // Overwrites the pending range, so it must run only once earlier frames are consumed: read
        // and countFrames call decodeNext only when pendingCount is zero.
        pendingOffset = 0;
        pendingCount = samples;
        return true;
    }

    // Decodes until the next non-empty frame is pending, the stream ends or something fails.
    [[nodiscard]] DecodeStep decodeNext()
    {
        while (true)
        {
            // Drains every frame the decoder holds before feeding it another packet; a frame with
            // no samples is skipped.
            int result = avcodec_receive_frame(codec, frame);
            if (result == 0)
            {
                const bool taken = takeFrame();
                av_frame_unref(frame);
                if (!taken)
                    return DecodeStep::error;
                if (pendingCount > 0)
                    return DecodeStep::frame;
                continue;
            }
            if (result == AVERROR_EOF)
                return DecodeStep::end;
            if (result != AVERROR(EAGAIN) || inputEnded)
                return DecodeStep::error;

            result = av_read_frame(format, packet);
            if (result == AVERROR_EOF)
            {
                // A null packet flushes the decoder so its delayed frames come out, after which it
                // reports AVERROR_EOF.
                inputEnded = true;
                if (avcodec_send_packet(codec, nullptr) < 0)
                    return DecodeStep::error;
                continue;
            }
            if (result < 0)
                return DecodeStep::error;
            if (packet->stream_index != streamIndex)
            {
                av_packet_unref(packet);
                continue;
            }
            result = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            if (result < 0)
                return DecodeStep::error;
        }
    }

    // Counts every frame the stream delivers, then opens it again for reading.
    [[nodiscard]] bool countFrames()
    {
        // A decode error ends the count at the frames decoded so far and sets countEndedInError;
        // the result only reports whether the stream could be opened again.
        std::uint64_t total = 0;
        while (true)
        {
            const DecodeStep step = decodeNext();
            if (step == DecodeStep::end)
                break;
            if (step == DecodeStep::error)
            {
                countEndedInError = true;
                break;
            }
            total += pendingCount;
            pendingCount = 0;
        }
        frameCount = total;
        return openSession();
    }
};

FfmpegAudioDecoder::FfmpegAudioDecoder(std::unique_ptr<Impl> state)
    : impl(std::move(state))
{
}

FfmpegAudioDecoder::~FfmpegAudioDecoder() = default;

std::unique_ptr<FfmpegAudioDecoder> FfmpegAudioDecoder::open(int descriptor)
{
    quietenLibraryLog();
    auto state = std::make_unique<Impl>(descriptor);
    if (!state->openSession())
        return nullptr;
    // Rate and channel count come from the first session and stay fixed; every later frame is
    // checked against them.
    state->rate = state->codec->sample_rate;
    state->channelCount = static_cast<std::uint32_t>(state->codec->ch_layout.nb_channels);
    state->pending.assign(state->channelCount, {});
    if (!state->countFrames() || state->frameCount == 0)
        return nullptr;
    // The rebuilt session must report the same rate and layout as the first one.
    if (state->codec->sample_rate != state->rate ||
        state->codec->ch_layout.nb_channels != static_cast<int>(state->channelCount))
        return nullptr;
    return std::unique_ptr<FfmpegAudioDecoder>(new FfmpegAudioDecoder(std::move(state)));
}

double FfmpegAudioDecoder::sampleRate() const noexcept
{
    return static_cast<double>(impl->rate);
}

std::uint32_t FfmpegAudioDecoder::channels() const noexcept
{
    return impl->channelCount;
}

std::uint64_t FfmpegAudioDecoder::frames() const noexcept
{
    return impl->frameCount;
}

bool FfmpegAudioDecoder::read(float* const* destinations, std::uint32_t destinationCount,
                              std::uint64_t startFrame, std::uint64_t count)
{
    Impl& state = *impl;
    // Compares count with the frames left instead of adding, so a huge count cannot wrap: with 100
    // frames and start 90, count 10 passes and count 11 fails.
    if (startFrame > state.frameCount || count > state.frameCount - startFrame)
        return false;
    if (count == 0)
        return true;
    // The counting pass could not decode past the last counted frame, so neither can this.
    if (state.countEndedInError && startFrame + count == state.frameCount)
        return false;
    // A fresh session is built after a failure, which left format null, or for a start before the
    // decode position, which closeSession resets to 0.
    if (state.format == nullptr || startFrame < state.position)
        if (!state.openSession())
        {
            state.closeSession();
            return false;
        }

    const std::uint32_t copied = std::min(destinationCount, state.channelCount);
    std::uint64_t written = 0;
    while (written < count)
    {
        // Decodes only once pending is empty; the count says frames remain, so reaching the end
        // fails just like an error.
        if (state.pendingCount == 0 && state.decodeNext() != DecodeStep::frame)
        {
            state.closeSession(); // the next read starts over
            return false;
        }
        const std::uint64_t target = startFrame + written;
        // Frames before the start are dropped from pending: from position 0 with target 1500 and
        // frames of 1000, the first frame is dropped whole and 500 of the second before copying
        // begins.
        if (state.position < target)
        {
            const auto skipped = static_cast<std::size_t>(
                std::min<std::uint64_t>(state.pendingCount, target - state.position));
            state.pendingOffset += skipped;
            state.pendingCount -= skipped;
            state.position += skipped;
            continue;
        }
        const auto taken =
            static_cast<std::size_t>(std::min<std::uint64_t>(state.pendingCount, count - written));
        // A null destination is skipped, yet its frames are still consumed along with the others.
        for (std::uint32_t c = 0; c < copied; ++c)
            if (destinations[c] != nullptr)
                std::memcpy(destinations[c] + written, state.pending[c].data() + state.pendingOffset,
                            taken * sizeof(float));
        state.pendingOffset += taken;
        state.pendingCount -= taken;
        state.position += taken;
        written += taken;
    }
    return true;
}

} // namespace quillvane::platform
