/*
 * Moves one edge of an audio clip to a tick and stretches its audio to fill the new span without
 * changing pitch. stretchAudioClipEdge sends a tempo-following clip to stretchTempoClip, which
 * sets a new musical start and length and renders again. It sends a plain clip to
 * stretchPlainClip, which takes its target start and frame count from planAudioClipEdgeStretch and
 * writes new media through renderLinkedStemTiming. Each path edits a copy of the Song and assigns
 * it back only at the end, so a thrown refusal leaves the caller's song as it was.
 */
#include "audio/tempo/AudioClipEdgeStretch.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioLimits.h"
#include "audio/clips/AudioProcessingHistory.h"
#include "audio/tempo/LinkedStemRender.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowEdits.h"
#include "audio/tempo/TempoFollowRender.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

// The smallest clip frame count planAudioClipEdgeStretch accepts once the edge actually moves.
constexpr std::uint64_t minStretchFrames = 256;
// planAudioClipEdgeStretch uses the large limit when arrangementBars is above zero, else the small
// one, and divides it by channels times 4 bytes to cap the stretched frame count.
constexpr std::uint64_t smallSourceLimit = 67'108'864;     // 64 MiB
constexpr std::uint64_t largeSourceLimit = 17'179'869'184; // 16 GiB

// The bytes of every distinct source the song keeps (clips, tempo originals, histories).
struct RetainedAudio
{
    // Ids already counted, so a source reached from several clips or history steps adds its bytes
    // once.
    std::unordered_set<std::string> ids;
    std::uint64_t bytes = 0;

    void count(const std::shared_ptr<const AudioAsset>& source)
    {
        // A null source adds nothing; insert().second is false for an id already present, which is
        // what skips repeats.
        if (source != nullptr && ids.insert(source->id).second)
            bytes += source->sampleDataBytes();
    }

    // Templated so the same code counts live clips and the source clips kept in history; a
    // tempo-following clip also holds its original source.
    template <typename Clip>
    void countClip(const Clip& clip)
    {
        count(clip.asset);
        if (clip.tempoFollow.has_value())
            count(clip.tempoFollow->originalSource);
    }
};

// Walks every track's clips and each clip's sourceHistory, so sources reachable only from history
// still count against the budget.
RetainedAudio retainedAudio(const Song& song)
{
    RetainedAudio retained;
    for (const auto& track : song.tracks)
        for (const auto& clip : track.audioClips)
        {
            retained.countClip(clip);
            for (const auto& step : clip.sourceHistory)
                for (const auto& source : step.sourceClips)
                    retained.countClip(source);
        }
    return retained;
}

// Path of a tempo-following clip: a new musical start and length, then a render.
void stretchTempoClip(Song& song, int trackIndex, const std::string& clipId, std::int64_t tick,
                      bool startEdge)
{
    // All edits go to the copy; song is replaced only on the last line, so a failed require or
    // lock check leaves it untouched.
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& clip = findAudioClip(track, clipId);
    // Snapshot of the clip before the change; it becomes the processing step that reverts the
    // stretch.
    const auto before = makeAudioSourceClip(clip);
    const auto& block = *clip.tempoFollow;
    const auto end = clip.start + block.lengthTicks;
    const auto start = startEdge ? tick : clip.start;
    // Example: start 100 and lengthTicks 50 give end 150; dragging the start to 120 gives start
    // 120 and length 30, dragging the end to 180 gives start 100 and length 80.
    const auto length = (startEdge ? end : tick) - start;
    // length >= 1 refuses an edge dragged onto or past the other; the last test keeps the clip
    // inside the arrangement without adding start and length.
    require(length >= 1 && start >= 0 && arrangementEndTick(copy) - start >= length,
            "Invalid musical stretch edge.");
    // An edge dropped where it already is commits nothing.
    if (start == clip.start && length == block.lengthTicks)
        return;

    // Start and length change together, so a shrink at the arrangement end or beside a locked
    // section is judged by where the clip ends up, not by a half-done move.
    checkAudioClipLocks(copy, track, clip);
    clip.start = start;
    (void)applyAudioClipMusicalLength(copy, clip, length);
    // The check before the change covers where the clip was; this one covers where it lands.
    checkAudioClipLocks(copy, track, clip);
    validateAudioClips(copy);

    // Renders the copy's tempo clips again, this one included, so its media matches the new start
    // and length; the clip is then found again by index and id rather than through the earlier
    // reference.
    refreshTempoAudioClips(copy, {});
    auto& stretched = findAudioClip(findAudioTrack(copy, trackIndex), clipId);
    appendProcessingStep(stretched, "Pitch-preserving tempo stretch", { before });
    validateAudioClips(copy);
    song = std::move(copy);
}

// Path of a plain clip on a song whose renders are current: new media. False when the edge
// does not move.
bool stretchPlainClip(Song& song, int trackIndex, const std::string& clipId, std::int64_t tick,
                      bool startEdge)
{
    // Every check runs on the unmodified song first, so a refusal throws before any copy or media
    // exists.
    const auto plan = planAudioClipEdgeStretch(song, trackIndex, clipId, tick, startEdge);
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& clip = findAudioClip(track, clipId);
    // The no-move plan keeps start and frame count; false tells stretchAudioClipEdge not to commit
    // its refreshed copy.
    if (plan.startTick == clip.start && plan.frameCount == clip.frameCount)
        return false;
    const auto& source = *clip.asset;
    requireProcessedAudioBudget(song, plan.frameCount, source.channels);

    const double played = static_cast<double>(clip.frameCount);
    const double stretched = static_cast<double>(plan.frameCount);
    // Maps output frame x to source frame played * x / stretched; stretching 48,000 frames to
    // 96,000 reads output frame 1,000 from source frame 500.
    auto render = renderLinkedStemTiming({ clip }, plan.frameCount,
                                         [=](double x) { return played * x / stretched; }, {})
                      .front();
    // The render of a reversed clip is stored in the original's direction; the stretched clip
    // plays forwards, so its media holds the audio in playing order.
    if (clip.reversed)
        render = writeReversedAudio(*render, clip.name + " stretched", {});

    // Taken before asset, start and window change, so the step records the clip as it played.
    appendProcessingStep(clip, "Pitch-preserving stretch", { makeAudioSourceClip(clip) });
    const bool startMoved = plan.startTick != clip.start;
    clip.asset = std::move(render);
    clip.start = plan.startTick;
    // Only a moved start edge changes the stored timing, which becomes the seconds at the new
    // start tick; an end-edge drag leaves it.
    if (clip.audioTiming.has_value() && startMoved)
        clip.audioTiming = secondsAtTick(copy, plan.startTick);
    // The new media holds only the played frames, so the window now covers all of it from frame 0.
    clip.sourceStartFrame = 0;
    clip.frameCount = plan.frameCount;
    clip.reversed = false;
    // Read after frameCount is updated, so fades are capped by the new duration.
    const double duration = audioClipDurationSeconds(clip);
    // Fades scale with the stretch; at ratio 2 a 0.5 s fade becomes 1 s unless the clip is
    // shorter.
    for (double* fade : { &clip.fadeInSeconds, &clip.fadeOutSeconds })
        *fade = std::min(*fade * plan.ratio, duration);
    validateAudioClips(copy);
    song = std::move(copy);
    return true;
}

} // namespace

// Validates the song, then reads and tests a copy; only the returned plan leaves this function.
AudioClipEdgeStretch planAudioClipEdgeStretch(const Song& song, int trackIndex, const std::string& clipId,
                                              std::int64_t tick, bool startEdge)
{
    validateAudioClips(song);
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    const auto& clip = findAudioClip(track, clipId);
    checkAudioClipLocks(copy, track, clip);
    require(tick >= 0 && tick <= arrangementEndTick(copy), "Choose a stretch edge inside the arrangement.");

    const auto endTick = audioClipEndTick(copy, clip);
    // An edge dropped on its current position returns the clip's own span and ratio 1, skipping
    // the length, size and budget checks.
    if (tick == (startEdge ? clip.start : endTick))
        return { clip.start, endTick, clip.frameCount, 1.0 };
    require(clip.frameCount >= minStretchFrames,
            "This clip is too short for pitch-preserving stretching. Use at least256 source frames.");

    const auto& source = *clip.asset;
    const double rate = source.sampleRate;
    const double start = audioClipStartSeconds(copy, clip);
    // The dragged edge takes the time of tick and the other keeps its time in seconds; at 48,000
    // Hz a span from 1.5 s to 3.5 s gives 96,000 frames.
    const double low = startEdge ? secondsAtTick(copy, tick) : start;
    const double high = startEdge ? start + audioClipDurationSeconds(clip) : secondsAtTick(copy, tick);
    const double frames = rate * (high - low);
    const auto sourceLimit = copy.arrangementBars > 0 ? largeSourceLimit : smallSourceLimit;
    require(std::isfinite(frames) && frames >= 1.0 &&
                frames <= static_cast<double>(sourceLimit / (std::uint64_t { source.channels } * 4)),
            "The stretched source must fit64 MiB and contain audio.");

    // Rounded frame count; for a 48,000-frame clip, 96,000 gives ratio 2.0 and passes, 100,000
    // gives about 2.08 and is refused.
    const auto count = static_cast<std::uint64_t>(std::llround(frames));
    const double ratio = static_cast<double>(count) / static_cast<double>(clip.frameCount);
    require(ratio >= 0.5 && ratio <= 2.0,
            "Pitch-preserving stretch supports durations from half to twice the original.");
    require(count <= audio_limits::maxSourceFrames(source.sampleRate),
            "The stretched source must not exceed two hours.");

    const auto newStart = startEdge ? tick : clip.start;
    // A trial clip with the new start, frame count and timing, used only for the lock check at its
    // final place.
    AudioClip moved = clip;
    moved.start = newStart;
    moved.frameCount = count;
    if (moved.audioTiming.has_value())
        moved.audioTiming = low;
    checkAudioClipLocks(copy, track, moved);
    require(audioFramesToArrangementEnd(copy, newStart, source.sampleRate) >= count,
            "Stretched clip exceeds the arrangement. Move the edge earlier or extend the song.");

    const auto retained = retainedAudio(copy);
    const auto budget = audio_limits::projectMediaBudget(copy.arrangementBars);
    const auto added = count * std::uint64_t { source.channels } * 4;
    // The subtraction runs only after retained.bytes <= budget holds, so it cannot wrap; added is
    // the stretched media at 4 bytes per sample.
    require(retained.ids.size() < audio_limits::maxRetainedSources && retained.bytes <= budget &&
                budget - retained.bytes >= added,
            "Stretch plus retained original source exceeds the project audio budget. Remove unused clips or "
            "processing history first.");

    // The end tick comes from the rounded frame count, so rounding shows in endTick rather than in
    // the audio.
    return { newStart, copy.tickAtSeconds(low + static_cast<double>(count) / rate), count, ratio };
}

void stretchAudioClipEdge(Song& song, int trackIndex, const std::string& clipId, std::int64_t tick,
                          bool startEdge)
{
    // A tempo-following clip never reaches the plain-clip plan or the refresh below.
    if (findAudioClip(findAudioTrack(song, trackIndex), clipId).tempoFollow.has_value())
    {
        stretchTempoClip(song, trackIndex, clipId, tick, startEdge);
        return;
    }
    // Renders are current, so the plain stretch works on the song itself.
    if (!tempoAudioClipsNeedRefresh(song))
    {
        (void)stretchPlainClip(song, trackIndex, clipId, tick, startEdge);
        return;
    }
    // Stale renders elsewhere are refreshed first, on a copy that is committed only together with
    // a stretch; the stretch then reads the refreshed song once, without testing it again.
    Song copy = song;
    refreshTempoAudioClips(copy, {});
    if (stretchPlainClip(copy, trackIndex, clipId, tick, startEdge))
        song = std::move(copy);
}

} // namespace quillvane
