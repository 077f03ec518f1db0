/*
 * Re-renders an audio track's clips from the arrangement into short stereo media placed in the
 * stem's pattern time. renderPatternDetectorAudio copies the arrangement, keeps only this track's
 * clips and refreshes its tempo-following clips. clipWindow then works out where each clip falls
 * relative to the placement origin and the local song end. renderClipWindow resamples that part
 * through BlockedSourceReader with fades and reversal applied, and makePatternLocal swaps the new
 * media in and clears what is now baked into it.
 */
#include "delivery/bounce/PatternDetectorAudio.h"

#include "audio/clips/AudioClipTime.h"
#include "audio/tempo/TempoFollowRender.h"
#include "delivery/bounce/BounceLookups.h"
#include "delivery/bounce/BouncePlan.h"
#include "document/model/Song.h"
#include "engine/AudioRenderSink.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::uint64_t chunkFrames = 65'536;

// Reads a clip's source one aligned block of 65,536 frames at a time, so memory does not grow
// with the clip.
class BlockedSourceReader
{
public:
    explicit BlockedSourceReader(const AudioAsset& source)
        : asset(source)
        , channels(std::max<std::uint32_t>(source.channels, 1))
        , totalFrames(source.frameCount())
        , block(chunkFrames * channels)
    {
    }

    // Left uses channel 0, right channel 1 (channel 0 again for a mono source).
    [[nodiscard]] std::pair<float, float> frame(std::uint64_t index)
    {
        // The block holding `index` starts at the multiple of 65,536 at or below it: index 70,000
        // loads the block starting at 65,536.
        const auto first = index / chunkFrames * chunkFrames;
        if (first != loadedFirst)
        {
            // The last block of a source is shorter; a block start at or past the source end gives
            // count 0 and the read is refused.
            const auto count = std::min(chunkFrames, totalFrames > first ? totalFrames - first : 0);
            if (count == 0 || index >= first + count)
                throw std::out_of_range("Audio read exceeds the source window.");
            readAudioAssetFrames(asset, first, count, block.data());
            loadedFirst = first;
            loadedCount = count;
        }
        if (index - loadedFirst >= loadedCount)
            throw std::out_of_range("Audio read exceeds the source window.");
        const auto* samples = block.data() + (index - loadedFirst) * channels;
        return { samples[0], channels > 1 ? samples[1] : samples[0] };
    }

private:
    const AudioAsset& asset;
    std::uint32_t channels;
    std::uint64_t totalFrames;
    std::vector<float> block;
    // UINT64_MAX is never a block start, so the first read always loads.
    std::uint64_t loadedFirst = UINT64_MAX;
    std::uint64_t loadedCount = 0;
};

struct ClipWindow
{
    double clipStart = 0.0;   // f: where the clip starts, in pattern seconds
    double renderStart = 0.0; // s0: the time of the first rendered frame
    // The tick the rendered clip is placed on.
    std::int64_t startTick = 0;
    // The length of the new media, counted from renderStart.
    std::uint64_t frames = 0;
};

void checkCancel(const AudioRenderControl& control)
{
    if (control.cancel && control.cancel())
        throw std::runtime_error("Audio bounce cancelled.");
}

// Renders clip time [renderStart − clipStart, …) of `clip` at `rate`, with its fades, into a
// new stereo asset of `frames` frames.
std::shared_ptr<const AudioAsset> renderClipWindow(const AudioClip& clip, const ClipWindow& window,
                                                   double rate, const AudioRenderControl& control)
{
    // The writer is sized up front: the window's frames at the plan's rate, two channels.
    AudioMediaWriter writer(clip.name, static_cast<std::uint32_t>(rate), 2, window.frames);
    BlockedSourceReader reader(*clip.asset);
    const auto duration = audioClipDurationSeconds(clip);
    const double sourceRate = clip.asset->sampleRate;
    const auto lastFrame = static_cast<double>(clip.frameCount - 1);
    std::vector<float> interleaved(chunkFrames * 2);

    for (std::uint64_t chunkStart = 0; chunkStart < window.frames; chunkStart += chunkFrames)
    {
        checkCancel(control);
        const auto count = std::min(chunkFrames, window.frames - chunkStart);
        for (std::uint64_t k = 0; k < count; ++k)
        {
            // x is clip time for output frame chunkStart + k: output seconds plus the gap between
            // render start and clip start. Frames outside [0, duration) are silence.
            const auto x = static_cast<double>(chunkStart + k) / rate + window.renderStart - window.clipStart;
            float left = 0.0f;
            float right = 0.0f;
            if (x >= 0.0 && x < duration)
            {
                const auto gain = audioClipFadeGain(clip, x);
                // The source position is clamped to the clip's last frame, then mirrored for a
                // reversed clip, so clip time 0 reads the clip's final frame.
                auto position = std::min(sourceRate * x, lastFrame);
                if (clip.reversed)
                    position = lastFrame - position;
                // Linear interpolation between neighbouring frames: position 10.25 gives 0.75 of
                // frame 10 plus 0.25 of frame 11; the neighbour is clamped, so the last frame
                // pairs with itself.
                const auto whole = std::floor(position);
                const auto weight = static_cast<float>(position - whole);
                const auto i = static_cast<std::uint64_t>(whole);
                const auto next = std::min(clip.frameCount - 1, i + 1);
                // Frame indices are relative to the clip and are offset into the asset by
                // sourceStartFrame.
                const auto [l0, r0] = reader.frame(clip.sourceStartFrame + i);
                const auto [l1, r1] = reader.frame(clip.sourceStartFrame + next);
                left = (l0 + (l1 - l0) * weight) * gain;
                right = (r0 + (r1 - r0) * weight) * gain;
            }
            interleaved[2 * k] = left;
            interleaved[2 * k + 1] = right;
        }
        writer.append(interleaved.data(), count);
    }
    return writer.finish();
}

// Where the clip falls in pattern time, or nothing when no part of it sounds in the window.
std::optional<ClipWindow> clipWindow(const AudioClip& clip, const MidiBouncePlan& plan, const Song& localSong)
{
    ClipWindow window;
    if (clip.audioTiming.has_value())
        window.clipStart = *clip.audioTiming - secondsAtTick(*plan.arrangementSong, plan.placementOriginTick);
    else
        window.clipStart = static_cast<double>(clip.start - plan.placementOriginTick) * 60.0 /
                           (localSong.settings.tempo * 960.0);
    // The window ends at the clip end or the local song end, whichever is first, and begins no
    // earlier than 0; a clip wholly before 0 or past the end gives nothing.
    const auto end = std::min(window.clipStart + audioClipDurationSeconds(clip), songEndSeconds(localSong));
    const auto begin = std::max(window.clipStart, 0.0);
    if (begin >= end)
        return std::nullopt;
    // Rendering starts on the tick found for `begin`, and renderStart is that tick's own time, so
    // the media lines up with its clip's start tick. Frames are counted from there to `end`.
    window.startTick = localSong.tickAtSeconds(begin);
    window.renderStart = secondsAtTick(localSong, window.startTick);
    const auto frames = std::llround((end - window.renderStart) * plan.sampleRate);
    // Zero frames, or more than the rate times 7,210 seconds, is refused.
    if (frames <= 0 || static_cast<double>(frames) > plan.sampleRate * 7'210.0)
        throw std::runtime_error("Pattern detector audio exceeds the two-hour source limit.");
    window.frames = static_cast<std::uint64_t>(frames);
    return window;
}

void makePatternLocal(AudioClip& clip, std::shared_ptr<const AudioAsset> asset, const ClipWindow& window)
{
    clip.asset = std::move(asset);
    clip.start = window.startTick;
    clip.sourceStartFrame = 0;
    clip.frameCount = window.frames;
    clip.reversed = false;
    clip.fadeInSeconds = 0.0;
    clip.fadeOutSeconds = 0.0;
    clip.tempoFollow.reset();
    clip.audioTiming.reset();
    clip.timingGroupId.clear();
    clip.sourceHistory.clear();
}

} // namespace

void renderPatternDetectorAudio(Track& track, const MidiBouncePlan& plan, const Song& localSong,
                                const AudioRenderControl& control)
{
    if (plan.arrangementSong == nullptr || track.audioClips.empty())
        return;

    // Works on a copy; clearing every other track's clips means the tempo refresh below only
    // processes this track's clips.
    auto arrangement = *plan.arrangementSong;
    for (auto& other : arrangement.tracks)
        if (other.id != track.id)
            other.audioClips.clear();
    refreshTempoAudioClips(arrangement, control.cancel);

    std::vector<AudioClip> rendered;
    // If the copy has no track with this id, the track ends up with no clips.
    if (const auto* source = arrangement.findTrack(track.id); source != nullptr)
        for (const auto& clip : source->audioClips)
        {
            if (clip.asset == nullptr || clip.muted)
                continue;
            const auto window = clipWindow(clip, plan, localSong);
            if (!window.has_value())
                continue;
            // Starts from a copy of the clip, so the fields makePatternLocal does not reset carry
            // over.
            auto local = clip;
            makePatternLocal(local, renderClipWindow(clip, *window, plan.sampleRate, control), *window);
            rendered.push_back(std::move(local));
        }
    // The clips are replaced only after every clip has rendered, so a throw partway leaves the
    // track's clips untouched.
    track.audioClips = std::move(rendered);
}

} // namespace quillvane
