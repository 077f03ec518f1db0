/*
 * Checks that adding a bounce's stems as new audio tracks stays within the project's limits,
 * without changing the song. It validates the plan and where it starts, then checks the track
 * count and the frames per stem. It also checks the embedded asset and clip counts and the audio
 * bytes that countEmbeddedAudio collects, and the saved-project size for the song's format. Last,
 * it applies the tail to a copy so that the tail's refusals surface too.
 */
#include "audio/clips/AudioClipRules.h"
#include "delivery/bounce/BounceLookups.h"
#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BounceTiming.h"
#include "document/model/Song.h"
#include "project/packages/RuntimeErrors.h"
#include "project/serialization/ProjectSerialization.h"
#include "project/serialization/ProjectText.h"

#include <cstdint>
#include <set>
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

// A song measured by its arrangement length or by its sections plays under different limits: a
// sections-length song is a legacy project whose audio is embedded in its text.
struct AudioLimits
{
    std::uint64_t budgetBytes = 0;
    std::uint64_t framesPerStem = 0;
};

// A song with an arrangement length gets the larger budget and per-stem frame limit; a
// sections-length song gets the smaller legacy ones.
AudioLimits audioLimits(const Song& song) noexcept
{
    if (song.arrangementBars > 0)
        return { std::uint64_t { 1 } << 40, 2147483648ULL };
    return { 83886080ULL, 8388608ULL };
}

std::uint64_t pcmByteSize(const AudioAsset& asset) noexcept
{
    // Uses 4 bytes per sample for float media and 2 otherwise: a stereo float asset of 1,000
    // frames is 8,000 bytes.
    return asset.frameCount() * asset.channels * (asset.isFloat() ? 4U : 2U);
}

// The distinct assets (by id) that the song embeds, and their PCM bytes.
class EmbeddedAudio
{
public:
    void add(const std::shared_ptr<const AudioAsset>& asset)
    {
        // An asset's bytes count once per id, however many zones, clips or histories refer to it;
        // null assets are skipped.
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
        // Every clip counts toward the clip limit, even when it shares an asset with another.
        for (const auto& clip : track.audioClips)
        {
            ++counts.clips;
            counts.assets.add(clip.asset);
            counts.assets.add(clip.tempoFollow);
            // Assets reachable only through a clip's source history, and the originals behind
            // tempo following, still count toward assets and bytes.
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

std::uint64_t legacyProjectTextBytes(const Song& song)
{
    // Measures the song's text in the legacy text version, handing the measurement the byte limit
    // and its refusal text.
    return measureProjectText(song, {}, legacyProjectTextVersion, legacyProjectByteLimit, legacyLimitText);
}

} // namespace

void checkProjectBounceCapacity(const Song& song, const MidiBouncePlan& plan, std::uint64_t stemCount)
{
    // The plan is validated before any of its fields are read.
    plan.validate();

    // The stems go in at the arrangement start tick when the plan has one, else at its own start
    // tick, which must lie inside the arrangement.
    const std::int64_t insertionTick = plan.arrangementStartTick.value_or(plan.startTick);
    requireOrThrow(
        insertionTick >= 0 && insertionTick < arrangementEndTick(song),
        "The source-local selection maps outside the arrangement. Export a file or select a placement inside "
        "the song.");
    const double startSeconds = plan.arrangementStartTick.has_value()
                                    ? secondsAtTick(song, *plan.arrangementStartTick)
                                    : plan.startSeconds;
    requireOrThrow(startSeconds >= 0.0 && startSeconds < songEndSeconds(song),
                   "The exact audio start is outside the arrangement.");
    requireOrThrow(stemCount >= 1 && stemCount <= maximumBounceStems, "Choose at least one bounce stem.");
    validateAudioClips(song);
    // Each stem becomes one new track.
    requireOrThrow(stemCount + song.tracks.size() <= maximumProjectTracks,
                   "The bounce would exceed the 64-track playback limit. Export WAV stems instead.");

    const AudioLimits limits = audioLimits(song);
    // Frames per stem must fit both the format's limit and the plan's rate times 7,210 seconds.
    const auto rateFrameLimit = static_cast<std::uint64_t>(plan.sampleRate) * maximumBounceSecondsWithTail;
    requireOrThrow(
        plan.totalFrames <= limits.framesPerStem && plan.totalFrames <= rateFrameLimit,
        "The bounce exceeds the two-hour or float-media size limit. Export a WAV or reduce the range/sample "
        "rate.");

    const EmbeddedCounts embedded = countEmbeddedAudio(song);
    requireOrThrow(embedded.assets.count() + stemCount <= maximumProjectAssets &&
                       embedded.clips + stemCount <= maximumProjectClips,
                   "The bounce exceeds the project's embedded asset or clip count limit.");
    const std::uint64_t used = embedded.assets.usedBytes();
    // Testing `used` first keeps the subtraction from wrapping. Stems are counted at 8 bytes per
    // frame: 2 stems of 48,000 frames need 768,000 bytes. With at most 64 stems and at most 2^31
    // frames each, the product stays at or below 2^40.
    requireOrThrow(
        used <= limits.budgetBytes && stemCount * plan.totalFrames * 8 <= limits.budgetBytes - used,
        "All bounced stems exceed the project audio budget. Export WAV stems or choose fewer/shorter "
        "sources.");

    if (song.arrangementBars > 0)
        validateProjectSerialization(song);
    else
    {
        const std::uint64_t textBytes = legacyProjectTextBytes(song);
        // Each stem adds its 8 bytes per frame written as text, four characters per three bytes
        // rounded up, plus 8192: 48,000 frames give 384,000 bytes, 512,000 characters and 520,192
        // in all.
        const std::uint64_t perStem = (8 * plan.totalFrames + 2) / 3 * 4 + 8192;
        requireOrThrow(stemCount * perStem <= legacyProjectByteLimit - textBytes, legacyLimitText);
    }

    // The tail is tried on a copy, so the caller's song is never lengthened.
    Song lengthened = song;
    applyBounceTail(lengthened, plan);
}

void checkProjectBounceCapacity(const Song& song, const MidiBouncePlan& plan)
{
    // Counts one stem per entry in the plan's stem list.
    checkProjectBounceCapacity(song, plan, plan.stems.size());
}

} // namespace quillvane
