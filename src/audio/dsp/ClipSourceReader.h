#pragma once

#include "document/model/AudioAsset.h"
#include "document/model/AudioClip.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quillvane
{

// One audio clip's source as the time stretcher and the offline renders see it: frame 0 is
// the clip's first frame in playback order (the last source frame for a reversed clip),
// frames outside the clip read 0, and a mono source gives its one channel for every channel
// asked. The source is read in 65,536-frame blocks, aligned to multiples of 65,536, so that
// per-sample reads do not touch the media store. Reads of the asset may throw (disk errors);
// those pass to the caller. Not for the audio thread: a cache refill may read the disk.
class ClipSourceReader
{
public:
    // Reads count frames from startFrame as interleaved floats (readAudioAssetFrames).
    using FrameReader = void (*)(const AudioAsset& asset, std::uint64_t startFrame, std::uint64_t count,
                                 float* destination);

    static constexpr std::int64_t cacheFrames = 65'536;

    explicit ClipSourceReader(const AudioClip& clip);
    // The same with another frame reader (a test counts reads this way).
    ClipSourceReader(const AudioClip& clip, FrameReader reader);

    [[nodiscard]] float sample(std::int64_t frame, int channel);

    [[nodiscard]] const AudioClip& clip() const noexcept { return source; }

private:
    AudioClip source;
    FrameReader read;
    std::int64_t assetChannels = 0;
    std::int64_t assetFrames = 0;
    std::vector<float> cache;
    std::int64_t cacheFirst = -1;
    std::int64_t cacheCount = 0;
};

// One stretcher channel of a ClipChannelInput: which reader and which of its source channels.
struct ClipChannel
{
    ClipSourceReader* reader = nullptr;
    int sourceChannel = 0;
};

// Several clip sources as the channels of one stretcher (linked stems), shifted by a common
// frame offset. A non-owning view: the readers and the list outlive it.
struct ClipChannelInput
{
    std::span<const ClipChannel> channels;
    std::int64_t frameOffset = 0;

    float sample(int channel, std::int64_t frame)
    {
        const ClipChannel& entry = channels[static_cast<std::size_t>(channel)];
        return entry.reader->sample(frame + frameOffset, entry.sourceChannel);
    }
};

// One reader as a stretcher input: stretcher channel c reads source channel c.
struct ClipReaderInput
{
    ClipSourceReader& reader;

    float sample(int channel, std::int64_t frame) { return reader.sample(frame, channel); }
};

} // namespace quillvane
