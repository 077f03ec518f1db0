/*
 * Streams produced float PCM into a private temporary file in chunks, writing each sample as
 * little-endian bytes and hashing the same bytes with SHA-256. The constructor validates the shape
 * and duration, checks free disk space, reserves one chunk buffer in the memory-render budget and
 * creates the file. append converts and writes chunk by chunk. finish commits the file, opens it
 * as an AudioPCMSource, and then either reads a small fixed-length result into memory or keeps the
 * source behind the asset. Impl's destructor closes the descriptor and deletes the file unless a
 * source has taken it, so an unfinished writer leaves no file behind.
 */
#include "project/media/AudioMediaWriter.h"

#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/AudioMediaStore.h"
#include "project/media/MediaFiles.h"
#include "project/packages/RuntimeErrors.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::uint32_t lowestSampleRate = 8000;
constexpr std::uint32_t highestSampleRate = 192000;
constexpr std::uint64_t longestFixedSeconds = 7210;
constexpr std::uint64_t longestOpenEndedSeconds = 7200;
// Cap on PCM bytes: with 4-byte samples, stereo allows at most 16 GiB / 8 = 2,147,483,648 frames.
constexpr std::uint64_t largestSampleBytes = 16ull * 1024 * 1024 * 1024;
// Frames per chunk; this also sets the size of the chunk buffer.
constexpr std::uint64_t chunkFrames = 65536;
// Free space required beyond the media size itself.
constexpr std::uint64_t spaceMargin = 16ull * 1024 * 1024;
// Largest fixed-length result that finish may read back into memory.
constexpr std::uint64_t largestResidentResult = 8ull * 1024 * 1024;

[[noreturn]] void refuseAppend()
{
    throw std::invalid_argument("Audio writer failed or received more frames than declared.");
}

} // namespace

struct AudioMediaWriter::Impl
{
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ~Impl()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        if (!temporaryPath.empty())
        {
            std::error_code ignored;
            std::filesystem::remove(temporaryPath, ignored);
        }
    }

    void releaseBuffer() noexcept
    {
        std::vector<unsigned char>().swap(chunk);
        reservation.reset();
    }

    platform::Sha256Context hash;
    std::string name;
    std::filesystem::path temporaryPath; // empty once handed to a source or deleted
    std::shared_ptr<RenderReservation> reservation;
    std::vector<unsigned char> chunk;
    int descriptor = -1;
    std::uint32_t sampleRate = 44100;
    std::uint32_t channels = 2;
    std::uint64_t declaredFrames = 0;
    std::uint64_t writtenFrames = 0;
    // Set by any exception in append or finish and by abort; once set, append and finish refuse.
    bool failed = false;
    Mode mode = Mode::fixedLength;
};

AudioMediaWriter::AudioMediaWriter(std::string name, std::uint32_t sampleRate, std::uint32_t channels,
                                   std::uint64_t frames)
    : AudioMediaWriter(std::move(name), sampleRate, channels, frames, Mode::fixedLength)
{
}

AudioMediaWriter AudioMediaWriter::openEnded(std::string name, std::uint32_t sampleRate,
                                             std::uint32_t channels, std::uint64_t maximumFrames)
{
    return AudioMediaWriter(std::move(name), sampleRate, channels, maximumFrames, Mode::openEnded);
}

AudioMediaWriter::AudioMediaWriter(std::string name, std::uint32_t sampleRate, std::uint32_t channels,
                                   std::uint64_t frames, Mode mode)
{
    auto state = std::make_unique<Impl>();
    const std::uint64_t longest = mode == Mode::openEnded ? longestOpenEndedSeconds : longestFixedSeconds;
    // Example: at 48,000 Hz a fixed-length writer accepts up to 48,000 × 7,210 = 346,080,000
    // frames, and an open-ended one up to 345,600,000.
    const bool valid = (channels == 1 || channels == 2) && sampleRate >= lowestSampleRate &&
                       sampleRate <= highestSampleRate && frames >= 1 &&
                       frames <= std::uint64_t { sampleRate } * longest &&
                       frames <= largestSampleBytes / (std::uint64_t { channels } * 4);
    if (!valid)
        throw std::invalid_argument("Audio source exceeds its duration or 16 GiB limit.");

    state->name = std::move(name);
    state->sampleRate = sampleRate;
    state->channels = channels;
    state->declaredFrames = frames;
    state->mode = mode;
    openSha256Context(state->hash);

    const std::uint64_t mediaBytes = frames * channels * 4;
    // The folder the file will land in, which is not the temporary folder when that one is
    // held in memory.
    const std::filesystem::path folder = privateMediaDirectory();
    // Checked once, up front, for the full declared or maximum size plus 16 MiB.
    requireOrThrow(
        std::filesystem::space(folder.empty() ? std::filesystem::temp_directory_path() : folder).available >=
            mediaBytes + spaceMargin,
        "Not enough disk space to prepare audio media.");

    // Stereo reserves 2 × 65,536 × 4 = 524,288 bytes. The reservation comes before the buffer and
    // the file, so a refusal by the budget creates no file.
    const std::uint64_t chunkBytes = std::uint64_t { channels } * chunkFrames * 4;
    state->reservation = reserveMemoryRender(chunkBytes);
    state->chunk.assign(static_cast<std::size_t>(chunkBytes), 0);

    TemporaryMediaFile file = createPrivateMediaFile("quillvane-pcm-", "Create private audio media");
    // The descriptor and path move into Impl, whose destructor now closes and deletes them; impl
    // is assigned last, so a throw before this point yields no writer.
    state->descriptor = std::exchange(file.descriptor, -1);
    state->temporaryPath = std::exchange(file.path, {});
    impl = std::move(state);
}

AudioMediaWriter::AudioMediaWriter(AudioMediaWriter&& other) noexcept = default;
AudioMediaWriter& AudioMediaWriter::operator=(AudioMediaWriter&& other) noexcept = default;
AudioMediaWriter::~AudioMediaWriter() = default;

void AudioMediaWriter::append(const float* interleaved, std::uint64_t count)
{
    // The room test cannot wrap, because writtenFrames never exceeds declaredFrames. These
    // refusals change nothing.
    if (impl == nullptr || impl->failed || impl->descriptor < 0 ||
        impl->declaredFrames - impl->writtenFrames < count)
        refuseAppend();
    if (count > 0 && interleaved == nullptr)
        throw std::invalid_argument("Audio writer requires PCM for every appended frame.");

    Impl& state = *impl;
    try
    {
        for (std::uint64_t done = 0; done < count;)
        {
            // Appending 150,000 stereo frames writes chunks of 65,536, 65,536 and 18,928 frames,
            // each through the same buffer.
            const std::uint64_t frames = std::min(count - done, chunkFrames);
            const std::uint64_t samples = frames * state.channels;
            const float* in = interleaved + done * state.channels;
            unsigned char* out = state.chunk.data();
            for (std::uint64_t i = 0; i < samples; ++i)
            {
                if (!std::isfinite(in[i]))
                    throw std::invalid_argument("Audio processing produced nonfinite PCM.");
                // Shifting out the low byte first gives little-endian bytes whatever the host byte
                // order.
                const auto bits = std::bit_cast<std::uint32_t>(in[i]);
                out[i * 4] = static_cast<unsigned char>(bits);
                out[i * 4 + 1] = static_cast<unsigned char>(bits >> 8);
                out[i * 4 + 2] = static_cast<unsigned char>(bits >> 16);
                out[i * 4 + 3] = static_cast<unsigned char>(bits >> 24);
            }
            writeFully(state.descriptor, out, samples * 4);
            updateMediaChecksum(state.hash, out, static_cast<std::size_t>(samples * 4));
            done += frames;
        }
    }
    catch (...)
    {
        state.failed = true;
        throw;
    }
    // Advanced only after every chunk succeeds; a failure instead marks the writer failed.
    state.writtenFrames += count;
}

std::uint64_t AudioMediaWriter::writtenFrames() const noexcept
{
    return impl == nullptr ? 0 : impl->writtenFrames;
}

std::shared_ptr<AudioAsset> AudioMediaWriter::finish()
{
    // An open-ended writer needs only one written frame; a fixed-length writer needs exactly the
    // declared count.
    if (impl == nullptr || impl->failed || impl->descriptor < 0 || impl->writtenFrames == 0 ||
        (impl->mode == Mode::fixedLength && impl->writtenFrames != impl->declaredFrames))
        throwRuntimeError("Audio processing ended before the complete source was written.");

    Impl& state = *impl;
    try
    {
        commitAndCloseMediaFile(state.descriptor, "Could not flush processed audio media.",
                                "Could not close processed audio media.");

        std::shared_ptr<AudioAsset> asset = makeAudioAsset();
        // The process id plus the process-wide counter give every asset made here a distinct id.
        asset->id = "audio-disk-" + std::to_string(::getpid()) + "-" + std::to_string(takeMediaId());
        asset->name = state.name;
        asset->sampleRate = state.sampleRate;
        asset->channels = state.channels;
        asset->checksum = finishMediaChecksum(state.hash);

        const std::uint64_t frames = state.writtenFrames;
        std::shared_ptr<AudioPCMSource> source =
            openAudioPCMSource(state.temporaryPath, state.channels, true, frames, state.sampleRate, true);
        // From here Impl's destructor no longer deletes the file.
        state.temporaryPath.clear(); // the source owns the file now

        // The estimate is reserved before allocating; reserveResidentAudio then replaces it with
        // the real capacity. Example: 1,000,000 stereo frames make 8,000,000 bytes, which is
        // within 8 MiB and is read back. A result the budget refuses stays on disk.
        if (state.mode == Mode::fixedLength && source->byteSize() <= largestResidentResult &&
            tryReserveResidentAudio(asset, source->byteSize()))
        {
            // Read back into memory; the temporary source deletes the file when it goes below.
            asset->floatSamples.resize(static_cast<std::size_t>(frames * state.channels));
            reserveResidentAudio(asset);
            source->readFrames(0, frames, asset->floatSamples.data());
        }
        else
        {
            asset->diskSource = source;
            // Warms the first two seconds, or the whole source if it is shorter: 96,000 frames at
            // 48,000 Hz.
            source->prefetch(0, std::min(2 * std::uint64_t { state.sampleRate }, frames));
        }
        // Returns the chunk's render reservation now instead of when the writer is destroyed.
        state.releaseBuffer();
        return asset;
    }
    catch (...)
    {
        // Marks the writer failed so that a retried finish is refused.
        state.failed = true;
        throw;
    }
}

void AudioMediaWriter::abort() noexcept
{
    if (impl == nullptr)
        return;
    Impl& state = *impl;
    state.failed = true;
    if (state.descriptor >= 0)
        ::close(std::exchange(state.descriptor, -1));
    if (!state.temporaryPath.empty())
    {
        std::error_code error;
        std::filesystem::remove(state.temporaryPath, error);
        if (!error)
            state.temporaryPath.clear(); // otherwise the destructor tries again
    }
    state.releaseBuffer();
}

} // namespace quillvane
