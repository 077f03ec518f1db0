/*
 * Mixes selected clips of one audio track into a single new stereo clip that replaces them.
 * consolidate works on a copy of the Song. It gathers and checks the selection, then picks the
 * output rate and length. It streams the mix block by block, with one ClipSourceReader per clip,
 * into an AudioMediaWriter. Finally it builds the replacement clip with a processing step that
 * lists the sources, and move-assigns the copy back. Because the Song is replaced only at that
 * last step, a throw anywhere before it leaves the caller's Song as it was.
 */
#include "audio/clips/AudioClipConsolidation.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioLimits.h"
#include "audio/clips/AudioProcessingHistory.h"
#include "audio/dsp/ClipSourceReader.h"
#include "audio/tempo/RefreshedTempoSong.h"
#include "document/model/Song.h"
#include "project/media/AudioMediaWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace quillvane
{
namespace
{

constexpr std::size_t maxClips = 256;
constexpr std::uint32_t lowestRate = 44'100;
constexpr std::uint64_t overlapWorkSeconds = 1'845'760; // 256 clips x 7,210 seconds
// Output block size in frames; the mix buffer holds this many interleaved stereo frames.
constexpr std::uint64_t blockFrames = 65'536;

// One clip's place in the mix.
struct MixedClip
{
    const AudioClip* clip = nullptr;
    std::int64_t firstFrame = 0; // output frame of the clip's start
    std::int64_t frames = 0;     // output frames it covers
    double sourceRate = 0.0;
    // Index of the clip's last frame; the interpolation clamps its upper neighbour here so it
    // never asks the reader for a frame past the clip.
    std::int64_t lastSourceFrame = 0;
};

std::string consolidate(Song& song, int trackIndex, const std::vector<std::string>& clipIds)
{
    validateAudioClips(song);
    require(!clipIds.empty() && clipIds.size() <= maxClips,
            "Select between1 and256 audio clips to consolidate.");
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);

    const auto endTick = arrangementEndTick(copy);
    const double endSeconds = secondsAtTick(copy, endTick);
    // Start these at the arrangement end so any clip lowers them; latest starts at zero and only
    // rises.
    std::int64_t earliestTick = endTick;
    double earliest = endSeconds;
    double latest = 0.0;
    bool anchored = false;
    std::unordered_set<std::string> ids;
    std::vector<AudioSourceClip> sources;
    std::vector<AudioClip> clips;
    for (const auto& id : clipIds)
    {
        // The set insert fails on a repeated id, so duplicates are refused before any clip is
        // read.
        require(ids.insert(id).second, "A consolidation selection contains a duplicate clip.");
        const auto& clip = findAudioClip(track, id);
        checkAudioClipLocks(copy, track, clip);
        const double start = audioClipStartSeconds(copy, clip);
        earliestTick = std::min(earliestTick, clip.start);
        earliest = std::min(earliest, start);
        latest = std::max(latest, start + audioClipDurationSeconds(clip));
        anchored = anchored || clip.audioTiming.has_value();
        sources.push_back(makeAudioSourceClip(clip));
        clips.push_back(clip);
    }

    // Output rate is the highest clip rate, never below 44,100; for clips at 48,000 and 22,050 Hz
    // it is 48,000.
    std::uint32_t rate = lowestRate;
    for (const auto& clip : clips)
        rate = std::max(rate, clip.asset->sampleRate);
    const double r = rate;
    // Length is the smaller of the frames to the arrangement end (floored, with 1e-8 so a product
    // just under a whole frame still counts it) and the frames to the latest clip end (ceiled).
    // For example, with earliest 1.0 s, latest end 3.5 s, end 10 s and 48,000 Hz, this gives
    // min(432,000, 120,000) = 120,000.
    const double toEnd = std::floor((endSeconds - earliest) * r + 1e-8);
    const double toLatest = std::ceil((latest - earliest) * r);
    const double length = std::min(toEnd, toLatest);
    require(length > 0.0 && length <= static_cast<double>(audio_limits::maxSourceFrames(rate)),
            "Consolidated audio must fit two hours.");
    const auto frames = static_cast<std::uint64_t>(length);
    requireProcessedAudioBudget(song, frames, 2);

    AudioMediaWriter writer("Consolidated audio", rate, 2, frames);
    std::deque<ClipSourceReader> readers; // stable addresses, one 65,536-frame cache each
    std::vector<MixedClip> mixed;
    for (const auto& clip : clips)
    {
        // readers[k] and mixed[k] describe the same clip, because both are appended in the same
        // loop.
        readers.emplace_back(clip);
        MixedClip entry;
        // Points into `clips`, which is not resized after this loop, so the pointer stays valid
        // for the whole mix.
        entry.clip = &clip;
        entry.firstFrame = std::llround((audioClipStartSeconds(copy, clip) - earliest) * r);
        entry.frames = static_cast<std::int64_t>(std::ceil(audioClipDurationSeconds(clip) * r));
        entry.sourceRate = clip.asset->sampleRate;
        entry.lastSourceFrame = static_cast<std::int64_t>(clip.frameCount) - 1;
        mixed.push_back(entry);
    }

    // Caps the total output frames summed over all clips, so heavily overlapping selections are
    // refused partway instead of running unbounded.
    const std::uint64_t workLimit = std::uint64_t { rate } * overlapWorkSeconds;
    std::uint64_t work = 0;
    std::vector<float> block(static_cast<std::size_t>(blockFrames) * 2);
    for (std::uint64_t h = 0; h < frames; h += blockFrames)
    {
        const auto n = std::min(blockFrames, frames - h);
        // Clips add into the block, so it must start silent; only the first n stereo frames are
        // used and cleared.
        std::fill_n(block.begin(), n * 2, 0.0f);
        const auto blockStart = static_cast<std::int64_t>(h);
        const auto blockEnd = static_cast<std::int64_t>(h + n);
        for (std::size_t k = 0; k < mixed.size(); ++k)
        {
            const auto& entry = mixed[k];
            const AudioClip& clip = *entry.clip;
            // Muted or zero-gain clips add nothing and are not counted against the work limit.
            if (clip.muted || clip.gain == 0.0f)
                continue;
            const auto from = std::max(blockStart, entry.firstFrame);
            // The clip's span is clipped to its own end, the output length and this block.
            const auto to =
                std::min({ entry.firstFrame + entry.frames, static_cast<std::int64_t>(frames), blockEnd });
            if (from >= to)
                continue;
            work += static_cast<std::uint64_t>(to - from);
            require(work <= workLimit, "Too much overlapping consolidation work.");

            auto& reader = readers[k];
            for (auto j = from; j < to; ++j)
            {
                // t is seconds since the clip start at the output rate, and p is the matching
                // fractional source frame, read by linear interpolation. For example, at 48,000 Hz
                // out and 44,100 Hz in, the offset 1 gives p = 0.91875. That is i = 0 and next =
                // 1, so v = s0 + 0.91875·(s1 − s0).
                const double t = static_cast<double>(j - entry.firstFrame) / r;
                const float g = audioClipFadeGain(clip, t) * clip.gain;
                const double p = entry.sourceRate * t;
                const double below = std::floor(p);
                const auto i = static_cast<std::int64_t>(below);
                const auto next = std::min(i + 1, entry.lastSourceFrame);
                float* out = block.data() + static_cast<std::size_t>(j - blockStart) * 2;
                // The output is always two channels; each channel index is passed straight to the
                // reader.
                for (int c = 0; c < 2; ++c)
                {
                    const float s0 = reader.sample(i, c);
                    const float s1 = reader.sample(next, c);
                    const auto v = static_cast<float>(s0 + (s1 - s0) * (p - below));
                    out[c] = static_cast<float>(out[c] + v * g);
                }
            }
        }
        writer.append(block.data(), n);
    }

    const AudioClip& first = clips.front();
    AudioClip result;
    result.id = makeUniqueAudioId("clip-");
    result.name = clips.size() == 1 ? first.name + " consolidated" : "Consolidated audio";
    // If any selected clip is anchored to seconds, the result is anchored at the earliest start,
    // and its tick comes from the tempo timeline rather than the earliest clip tick.
    result.start = earliestTick;
    if (anchored)
    {
        result.audioTiming = earliest;
        result.start = std::llround(song.tempoTimeline()->tickAtSeconds(earliest));
    }
    result.frameCount = frames;
    result.color = first.color;
    // The group is kept only when every selected clip shares it.
    if (std::all_of(clips.begin(), clips.end(),
                    [&](const AudioClip& clip) { return clip.groupId == first.groupId; }))
        result.groupId = first.groupId;
    // Source history carries over only for a single clip; for several clips the new Consolidate
    // step is the only record.
    if (clips.size() == 1)
        result.sourceHistory = first.sourceHistory;
    result.asset = writer.finish();
    appendProcessingStep(result, "Consolidate", std::move(sources));
    // The new clip must pass the track's locks before the originals are removed.
    checkAudioClipLocks(copy, track, result);

    erase_if(track.audioClips, [&](const AudioClip& clip) { return ids.contains(clip.id); });
    auto id = result.id;
    track.audioClips.push_back(std::move(result));
    // The whole copy is revalidated before it replaces the caller's Song.
    validateAudioClips(copy);
    song = std::move(copy);
    return id;
}

} // namespace

// Runs consolidate under editWithCurrentTempoRenders, which hands it the Song to edit.
std::string consolidateAudioClips(Song& song, int trackIndex, const std::vector<std::string>& clipIds)
{
    return editWithCurrentTempoRenders(song, [&](Song& current)
                                       { return consolidate(current, trackIndex, clipIds); });
}

} // namespace quillvane
