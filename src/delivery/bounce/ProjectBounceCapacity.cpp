#include "audio/clips/AudioClipRules.h"
#include "delivery/bounce/BounceLookups.h"
#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BounceTiming.h"
#include "document/model/Song.h"
#include "project/serialization/ProjectSerialization.h"
#include "project/serialization/ProjectText.h"
#include "project/text/ListSegmentMeasures.h"

#include <cstdint>
#include <ios>
#include <ostream>
#include <set>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace quillvane
{

namespace
{

constexpr std::uint64_t maximumProjectAssets = 256;
constexpr std::uint64_t maximumProjectClips = 4096;
constexpr std::uint64_t legacyProjectByteLimit = 134217728; // 128 MiB
constexpr std::int32_t legacyProjectTextVersion = 14;

const char* const legacyLimitText =
    "The bounced stems would exceed the 128 MiB legacy saved-project limit. Save a "
    "portable project or export WAV stems instead.";

void require(bool condition, const char* message)
{
    if (!condition)
        throw std::runtime_error(message);
}

// A song measured by its arrangement length or by its sections plays under different limits: a
// sections-length song is a legacy project whose audio is embedded in its text.
struct AudioLimits
{
    std::uint64_t budgetBytes = 0;
    std::uint64_t framesPerStem = 0;
};

AudioLimits audioLimits(const Song& song) noexcept
{
    if (song.arrangementBars > 0)
        return { std::uint64_t { 1 } << 40, 2147483648ULL };
    return { 83886080ULL, 8388608ULL };
}

std::uint64_t pcmByteSize(const AudioAsset& asset) noexcept
{
    return asset.frameCount() * asset.channels * (asset.isFloat() ? 4U : 2U);
}

// The distinct assets (by id) that the song embeds, and their PCM bytes.
class EmbeddedAudio
{
public:
    void add(const std::shared_ptr<const AudioAsset>& asset)
    {
        if (asset != nullptr && ids.insert(asset->id).second)
            bytes += pcmByteSize(*asset);
    }

    void add(const std::optional<AudioClipTempoFollow>& tempoFollow)
    {
        if (tempoFollow.has_value())
            add(tempoFollow->originalSource);
    }

    [[nodiscard]] std::uint64_t count() const noexcept { return ids.size(); }
    [[nodiscard]] std::uint64_t usedBytes() const noexcept { return bytes; }

private:
    std::set<std::string> ids;
    std::uint64_t bytes = 0;
};

struct EmbeddedCounts
{
    EmbeddedAudio assets;
    std::uint64_t clips = 0;
};

EmbeddedCounts countEmbeddedAudio(const Song& song)
{
    EmbeddedCounts counts;
    for (const auto& track : song.tracks)
    {
        if (track.sampler.has_value())
        {
            counts.assets.add(track.sampler->zone.source);
            for (const auto& pad : track.sampler->pads)
                counts.assets.add(pad.zone.source);
        }
        for (const auto& clip : track.audioClips)
        {
            ++counts.clips;
            counts.assets.add(clip.asset);
            counts.assets.add(clip.tempoFollow);
            for (const auto& entry : clip.sourceHistory)
                for (const auto& source : entry.sourceClips)
                {
                    counts.assets.add(source.asset);
                    counts.assets.add(source.tempoFollow);
                }
        }
    }
    return counts;
}

// Counts what the project writer writes (a forward seek counts as its length) and refuses the
// write that takes a legacy project text past its limit, so that measuring never holds the text.
class LegacyProjectSizeBuffer final : public std::streambuf
{
public:
    ~LegacyProjectSizeBuffer() override = default;

    [[nodiscard]] std::uint64_t size() const noexcept { return bytes; }

protected:
    int_type overflow(int_type character) override
    {
        if (traits_type::eq_int_type(character, traits_type::eof()))
            return traits_type::not_eof(character);
        count(1);
        return character;
    }

    std::streamsize xsputn(const char_type*, std::streamsize length) override
    {
        if (length > 0)
            count(static_cast<std::uint64_t>(length));
        return length;
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override
    {
        if (direction != std::ios_base::cur || offset < 0)
            return pos_type(off_type(-1));
        count(static_cast<std::uint64_t>(offset));
        return pos_type(static_cast<off_type>(bytes));
    }

private:
    void count(std::uint64_t length)
    {
        require(length <= legacyProjectByteLimit - bytes, legacyLimitText);
        bytes += length;
    }

    std::uint64_t bytes = 0;
};

std::uint64_t legacyProjectTextBytes(const Song& song)
{
    LegacyProjectSizeBuffer buffer;
    std::ostream counter(&buffer);
    // An exception the buffer throws leaves the stream as that same exception.
    counter.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    markMeasuringStream(counter);
    (void)writeProjectText(song, {}, &counter, legacyProjectTextVersion, nullptr);
    return buffer.size();
}

} // namespace

void checkProjectBounceCapacity(const Song& song, const MidiBouncePlan& plan, std::uint64_t stemCount)
{
    plan.validate();

    const std::int64_t insertionTick = plan.arrangementStartTick.value_or(plan.startTick);
    require(
        insertionTick >= 0 && insertionTick < arrangementEndTick(song),
        "The source-local selection maps outside the arrangement. Export a file or select a placement inside "
        "the song.");
    const double startSeconds = plan.arrangementStartTick.has_value()
                                    ? secondsAtTick(song, *plan.arrangementStartTick)
                                    : plan.startSeconds;
    require(startSeconds >= 0.0 && startSeconds < songEndSeconds(song),
            "The exact audio start is outside the arrangement.");
    require(stemCount >= 1 && stemCount <= maximumBounceStems, "Choose at least one bounce stem.");
    validateAudioClips(song);
    require(stemCount + song.tracks.size() <= maximumProjectTracks,
            "The bounce would exceed the 64-track playback limit. Export WAV stems instead.");

    const AudioLimits limits = audioLimits(song);
    const auto rateFrameLimit = static_cast<std::uint64_t>(plan.sampleRate) * maximumBounceSecondsWithTail;
    require(
        plan.totalFrames <= limits.framesPerStem && plan.totalFrames <= rateFrameLimit,
        "The bounce exceeds the two-hour or float-media size limit. Export a WAV or reduce the range/sample "
        "rate.");

    const EmbeddedCounts embedded = countEmbeddedAudio(song);
    require(embedded.assets.count() + stemCount <= maximumProjectAssets &&
                embedded.clips + stemCount <= maximumProjectClips,
            "The bounce exceeds the project's embedded asset or clip count limit.");
    const std::uint64_t used = embedded.assets.usedBytes();
    require(used <= limits.budgetBytes && stemCount * plan.totalFrames * 8 <= limits.budgetBytes - used,
            "All bounced stems exceed the project audio budget. Export WAV stems or choose fewer/shorter "
            "sources.");

    if (song.arrangementBars > 0)
        validateProjectSerialization(song);
    else
    {
        const std::uint64_t textBytes = legacyProjectTextBytes(song);
        const std::uint64_t perStem = (8 * plan.totalFrames + 2) / 3 * 4 + 8192;
        require(stemCount * perStem <= legacyProjectByteLimit - textBytes, legacyLimitText);
    }

    Song lengthened = song;
    applyBounceTail(lengthened, plan);
}

void checkProjectBounceCapacity(const Song& song, const MidiBouncePlan& plan)
{
    checkProjectBounceCapacity(song, plan, plan.stems.size());
}

} // namespace quillvane
