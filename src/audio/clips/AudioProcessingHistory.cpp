/*
 * Keeps a clip's processing history of earlier clip states and restores those states.
 * makeAudioSourceClip and restoredClip copy the same set of fields between the two record types,
 * and a restored clip starts with an empty sourceHistory. appendProcessingStep keeps only the
 * newest steps. requireProcessedAudioBudget counts every distinct source the song retains before
 * new float audio is added. revertAudioClipProcessing replaces a clip with the clips recorded in
 * its latest step.
 */
#include "audio/clips/AudioProcessingHistory.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioLimits.h"
#include "document/model/Song.h"

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace quillvane
{
namespace
{

// These are the per-source size limits for processed float audio, chosen by whether the song has a
// bar count.
constexpr std::uint64_t smallSourceSizeLimit = 67'108'864;     // 64 MiB
constexpr std::uint64_t largeSourceSizeLimit = 17'179'869'184; // 16 GiB

AudioClip restoredClip(const AudioSourceClip& source)
{
    AudioClip clip;
    clip.id = source.id;
    clip.name = source.name;
    clip.groupId = source.groupId;
    clip.start = source.start;
    clip.sourceStartFrame = source.sourceStartFrame;
    clip.frameCount = source.frameCount;
    clip.gain = source.gain;
    clip.locked = source.locked;
    clip.muted = source.muted;
    clip.reversed = source.reversed;
    clip.color = source.color;
    clip.fadeInSeconds = source.fadeInSeconds;
    clip.fadeOutSeconds = source.fadeOutSeconds;
    clip.fadeInCurve = source.fadeInCurve;
    clip.fadeOutCurve = source.fadeOutCurve;
    clip.asset = source.asset;
    clip.tempoFollow = source.tempoFollow;
    clip.audioTiming = source.audioTiming;
    clip.timingGroupId = source.timingGroupId;
    return clip;
}

// The distinct sources a song retains, by id, and their stored bytes.
class RetainedSourceTally
{
public:
    // Sources are deduplicated by id, so a source shared by many clips adds its bytes once, using
    // the first asset seen with that id. A null source throws.
    void count(const std::shared_ptr<const AudioAsset>& source)
    {
        if (source == nullptr)
            throw std::invalid_argument("A retained audio source is missing.");
        if (ids.insert(source->id).second)
            bytes += source->sampleDataBytes();
    }

    template <typename Clip>
    void countClip(const Clip& clip)
    {
        count(clip.asset);
        // A tempo-following clip retains its original source as well as its rendered asset, so
        // both are counted.
        if (clip.tempoFollow.has_value())
            count(clip.tempoFollow->originalSource);
    }

    [[nodiscard]] std::size_t sources() const noexcept { return ids.size(); }
    [[nodiscard]] std::uint64_t totalBytes() const noexcept { return bytes; }

private:
    std::unordered_set<std::string> ids;
    std::uint64_t bytes = 0;
};

} // namespace

AudioSourceClip makeAudioSourceClip(const AudioClip& clip)
{
    AudioSourceClip source;
    source.id = clip.id;
    source.name = clip.name;
    source.groupId = clip.groupId;
    source.start = clip.start;
    source.sourceStartFrame = clip.sourceStartFrame;
    source.frameCount = clip.frameCount;
    source.gain = clip.gain;
    source.locked = clip.locked;
    source.muted = clip.muted;
    source.reversed = clip.reversed;
    source.color = clip.color;
    source.fadeInSeconds = clip.fadeInSeconds;
    source.fadeOutSeconds = clip.fadeOutSeconds;
    source.fadeInCurve = clip.fadeInCurve;
    source.fadeOutCurve = clip.fadeOutCurve;
    source.asset = clip.asset;
    source.tempoFollow = clip.tempoFollow;
    source.audioTiming = clip.audioTiming;
    source.timingGroupId = clip.timingGroupId;
    return source;
}

void appendProcessingStep(AudioClip& clip, std::string label, std::vector<AudioSourceClip> sources)
{
    // When the list grows past maxHistoryEntries, the oldest step is dropped. With 8 kept, the
    // ninth push erases the front.
    clip.sourceHistory.push_back({ std::move(label), std::move(sources) });
    if (clip.sourceHistory.size() > audio_limits::maxHistoryEntries)
        clip.sourceHistory.erase(clip.sourceHistory.begin());
}

void requireProcessedAudioBudget(const Song& song, std::uint64_t frames, std::uint32_t channels)
{
    const bool large = song.arrangementBars > 0;
    const auto sourceLimit = large ? largeSourceSizeLimit : smallSourceSizeLimit;
    const auto budget = audio_limits::projectMediaBudget(song.arrangementBars);
    // Each channel sample of float audio takes 4 bytes.
    const std::uint64_t frameBytes = std::uint64_t { channels } * 4;
    // The limit is tested by division, so frames × frameBytes is never formed unchecked. Example:
    // stereo gives 8 bytes per frame, so the small limit allows 8,388,608 frames.
    if (channels == 0 || frames == 0 || sourceLimit / frameBytes < frames)
        throw std::invalid_argument("Processed float audio exceeds the project's source size limit.");

    RetainedSourceTally tally;
    for (const auto& track : song.tracks)
        for (const auto& clip : track.audioClips)
        {
            tally.countClip(clip);
            for (const auto& step : clip.sourceHistory)
                for (const auto& source : step.sourceClips)
                    tally.countClip(source);
        }

    const auto retained = tally.totalBytes();
    // The edit is refused once the retained count reaches the limit rather than exceeds it. The
    // subtraction runs only after retained <= budget has been checked, and the product was bounded
    // by the size check above.
    if (tally.sources() >= audio_limits::maxRetainedSources || retained > budget ||
        budget - retained < frames * frameBytes)
        throw std::invalid_argument("Processed float audio plus retained originals exceeds the project audio "
                                    "budget. Remove unused clips or collect media into a portable project.");
}

std::vector<std::string> revertAudioClipProcessing(Song& song, int trackIndex, const std::string& clipId)
{
    validateAudioClips(song);
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& found = findAudioClip(track, clipId);
    // A full copy is taken, because the clip is erased from the vector next and found would no
    // longer refer to it.
    const auto reverted = found;
    checkAudioClipLocks(copy, track, reverted);
    require(!reverted.sourceHistory.empty(), "This clip has no retained processing history.");

    const auto& step = reverted.sourceHistory.back();
    // The erased clip's index is where the restored clips are inserted, in order.
    const auto position = std::distance(track.audioClips.data(), &found);
    track.audioClips.erase(std::next(track.audioClips.begin(), position));

    // The ids are collected after the erase, so the reverted clip's own id is free for the first
    // restored clip.
    std::unordered_set<std::string> ids;
    for (const auto& anyTrack : copy.tracks)
        for (const auto& clip : anyTrack.audioClips)
            ids.insert(clip.id);

    std::vector<std::string> restoredIds;
    restoredIds.reserve(step.sourceClips.size());
    for (std::size_t i = 0; i < step.sourceClips.size(); ++i)
    {
        auto clip = restoredClip(step.sourceClips[i]);
        // The first restored clip takes the reverted clip's id. The others keep their recorded ids
        // unless one is already in use, in which case a fresh id is drawn.
        if (i == 0)
            clip.id = reverted.id;
        if (ids.contains(clip.id))
            clip.id = makeUniqueAudioId("clip-");
        // Each restored id is added to the set, so later clips in the same step cannot reuse it.
        ids.insert(clip.id);
        // Only a single-clip step passes on the remaining history, which is every step but the one
        // being reverted. Clips of a multi-clip step start with no history.
        if (step.sourceClips.size() == 1)
            clip.sourceHistory.assign(reverted.sourceHistory.begin(),
                                      std::prev(reverted.sourceHistory.end()));
        // Each restored clip is checked against locked sections at its own recorded position.
        checkAudioClipLocks(copy, track, clip);
        restoredIds.push_back(clip.id);
        track.audioClips.insert(
            std::next(track.audioClips.begin(), position + static_cast<std::ptrdiff_t>(i)), std::move(clip));
    }
    validateAudioClips(copy);
    song = std::move(copy);
    // The ids are returned in the same order as the restored clips now sit on the track.
    return restoredIds;
}

} // namespace quillvane
