/*
 * Opens a PCM media file (mono or stereo, 16-bit integer or 32-bit float) as a source registered
 * with the media store, and reads it back. openAudioPCMSource validates the shape, opens the file
 * without following a final link, checks that its type and size match the declared shape, sizes
 * the block table for cache slots, and registers a weak pointer under the registry mutex.
 * readBytes does bounds-checked positioned reads under the source's mutex; readFrames reads in
 * chunks and decodes the samples into floats. Impl's destructor frees the peak levels, closes the
 * descriptor, and deletes a temporary file only while its path still names the file that was
 * opened.
 */
#include "document/model/AudioPCMSource.h"

#include "platform/FileDescriptors.h"
#include "project/media/AudioPCMSourceState.h"
#include "project/media/MediaFiles.h"
#include "project/packages/RuntimeErrors.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::uint32_t lowestSampleRate = 8000;
constexpr std::uint32_t highestSampleRate = 192000;
constexpr std::uint64_t longestSeconds = 7210;
constexpr std::uint64_t largestSampleBytes = 16ull * 1024 * 1024 * 1024;
// Caps the scratch buffer of readFrames: 65,536 stereo float frames take 512 KiB.
constexpr std::uint64_t readChunkFrames = 65536;

// Read only, existing file, a final symbolic link refused.
constexpr int openFlags = platform::OpenFlag::readOnly | platform::OpenFlag::noFollow | 0x10000000;

// The source as the program makes it: the handle owns the store's state.
class StoredPCMSource final : public AudioPCMSource
{
public:
    // The base receives the state's address before the member takes ownership. Moving the
    // unique_ptr does not move the state, so that address stays valid.
    explicit StoredPCMSource(std::unique_ptr<Impl> storeState) noexcept
        : AudioPCMSource(*storeState)
        , impl(std::move(storeState))
    {
    }

    std::uint64_t frameCount() const noexcept override { return impl->frames; }
    std::uint64_t byteSize() const noexcept override { return impl->byteSize(); }
    bool isFloat() const noexcept override { return impl->isFloat; }
    std::string_view contentIdentity() const noexcept override { return {}; }

private:
    std::unique_ptr<Impl> impl;
};

[[noreturn]] void throwOutsideSource()
{
    throw std::out_of_range("Audio read exceeds the immutable source.");
}

// Media files are little-endian, like every machine the program runs on, so a sample is read
// as it lies.
static_assert(std::endian::native == std::endian::little, "PCM media is decoded in place");

float decodeFloat(const unsigned char* bytes) noexcept
{
    float value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

float decodeInt16(const unsigned char* bytes) noexcept
{
    std::int16_t value;
    std::memcpy(&value, bytes, sizeof value);
    // Scales into [-1, 1): -32768 becomes -1.0 and 32767 about 0.99997.
    return static_cast<float>(value) * (1.0f / 32768.0f);
}

} // namespace

AudioPCMSource::Impl::~Impl()
{
    // Exchanged to null, so the levels are freed once and their bytes are returned to the peak
    // budget once.
    if (AudioPeakLevels* levels = peakLevels.exchange(nullptr, std::memory_order_acquire))
    {
        peakBudgetTotal().fetch_sub(levels->bytes);
        delete levels;
    }
    if (descriptor >= 0)
        ::close(descriptor);
    if (temporary && !path.empty())
    {
        // Only the file this source opened: one that was replaced or moved away stays.
        platform::WindowsFileIdentity current;
        // If the identity query fails, the file is left in place.
        if (platform::queryPathIdentity(path, current) == 0 &&
            (current.type & platform::FileType::mask) == platform::FileType::regular &&
            (identity.type & platform::FileType::mask) == platform::FileType::regular &&
            current.volume == identity.volume && current.fileIndex == identity.fileIndex)
        {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
}

AudioPCMSource::Impl& requireStoreState(const AudioPCMSource& source)
{
    AudioPCMSource::Impl* state = source.storeState();
    // A source not made by openAudioPCMSource has no store state.
    if (state == nullptr)
        throw std::logic_error("The audio source is not held by the media store.");
    return *state;
}

std::shared_ptr<AudioPCMSource> openAudioPCMSource(const std::filesystem::path& path, std::uint32_t channels,
                                                   bool isFloat, std::uint64_t frames,
                                                   std::uint32_t sampleRate, bool temporary)
{
    const std::uint64_t bytesPerSample = isFloat ? 4 : 2;
    const bool valid = (channels == 1 || channels == 2) && sampleRate >= lowestSampleRate &&
                       sampleRate <= highestSampleRate && frames >= 1 &&
                       frames <= std::uint64_t { sampleRate } * longestSeconds &&
                       frames <= largestSampleBytes / (channels * bytesPerSample);
    if (!valid)
        throw std::invalid_argument("Invalid or oversized disk audio source.");

    // Refused before any lock is taken.
    if (preservingLiveAudioOnThisThread())
        throw std::logic_error(
            "Audio media cannot be opened while this thread preserves live recovery audio.");
    AudioMediaStore& store = AudioMediaStore::instance();
    // Held through the whole open, so the workers' registry snapshot never sees a half-made entry.
    const std::scoped_lock lock(store.registryMutex);

    auto state = std::make_unique<AudioPCMSource::Impl>();
    // Never 0, because the counter starts at 1, so it cannot equal the slots' no-source marker.
    state->sourceId = takeMediaId();
    state->path = path;
    state->channels = channels;
    state->isFloat = isFloat;
    state->frames = frames;
    state->sampleRate = sampleRate;

    state->descriptor = platform::openRegularFile(path, openFlags, 0);
    if (state->descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "Open audio media");

    platform::WindowsFileIdentity identity;
    // The size must match exactly: 1,000 stereo float frames need 8,000 bytes.
    const bool expected = platform::queryDescriptorIdentity(state->descriptor, identity) == 0 &&
                          (identity.type & platform::FileType::mask) == platform::FileType::regular &&
                          identity.size >= 0 &&
                          static_cast<std::uint64_t>(identity.size) == state->byteSize();
    requireOrThrow(expected, "Audio media has an unexpected size or file type.");

    state->identity = identity;
    // Rounded up: 100,000 frames need 2 blocks.
    state->blockCount = (frames + audioBlockFrames - 1) / audioBlockFrames;
    state->blockTable = std::make_unique<std::atomic<AudioBlockSlot*>[]>(state->blockCount);

    // Only an opened source deletes its file: a failed open leaves the file to its owner. So
    // the registry entry is made first and the file handed over last, when nothing can fail.
    store.registry.emplace_back();
    auto source = std::make_shared<StoredPCMSource>(std::move(state));
    source->storeState()->temporary = temporary;
    store.registry.back() = source;
    return source;
}

void AudioPCMSource::readBytes(std::uint64_t offset, std::uint64_t length, void* destination) const
{
    const Impl& source = requireStoreState(*this);
    const std::uint64_t size = source.byteSize();
    // Written as a subtraction so that offset + length cannot overflow.
    if (offset > size || size - offset < length)
        throwOutsideSource();
    // One mutex per source, so reads on its descriptor take turns.
    const std::scoped_lock lock(source.mutex);
    readFullyAt(source.descriptor, offset, destination, length);
}

void AudioPCMSource::readFrames(std::uint64_t startFrame, std::uint64_t count, float* destination) const
{
    const Impl& source = requireStoreState(*this);
    if (startFrame > source.frames || source.frames - startFrame < count)
        throwOutsideSource();
    if (count == 0)
        return;

    const std::uint32_t bytesPerSample = source.bytesPerSample();
    const std::uint64_t frameBytes = std::uint64_t { source.channels } * bytesPerSample;
    // Sized for at most one chunk, reused for every chunk and never zeroed, because each read
    // fills it.
    const auto scratch = std::make_unique_for_overwrite<unsigned char[]>(
        static_cast<std::size_t>(std::min(count, readChunkFrames) * frameBytes));
    std::uint64_t done = 0;
    while (done < count)
    {
        const std::uint64_t chunk = std::min(count - done, readChunkFrames);
        readBytes((startFrame + done) * frameBytes, chunk * frameBytes, scratch.get());
        const std::uint64_t samples = chunk * source.channels;
        float* out = destination + done * source.channels;
        if (source.isFloat)
        {
            for (std::uint64_t i = 0; i < samples; ++i)
            {
                const float value = decodeFloat(scratch.get() + i * 4);
                // Only float media can hold NaN or infinity; 16-bit samples always decode to
                // finite values.
                if (!std::isfinite(value))
                    throwRuntimeError("Audio media contains nonfinite PCM.");
                out[i] = value;
            }
        }
        else
        {
            for (std::uint64_t i = 0; i < samples; ++i)
                out[i] = decodeInt16(scratch.get() + i * 2);
        }
        done += chunk;
    }
}

} // namespace quillvane
