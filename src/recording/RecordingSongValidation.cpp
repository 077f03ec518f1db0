/*
 * Checks a Recording State against the Song it belongs to and against the Songs of its MIDI source
 * capsules, after the state's own rules have passed. validateRecordingStateForSong sets the order:
 * each retained audio source is compared with every base asset object of the same identity; each
 * group's destination tracks and extent are checked against the base arrangement and its tempo;
 * every MIDI source must have a capsule before any MIDI take is checked inside one; and each
 * comp's materialized artifacts must exist in the base. Each check fails through
 * requireRecordingRule or findRecordingTrack, so the first broken rule ends validation with its
 * message.
 */
#include "recording/RecordingSongValidation.h"

#include "document/model/AudioAsset.h"
#include "recording/RecordingIdentityIndex.h"
#include "recording/RecordingStateError.h"
#include "recording/RecordingStateValidation.h"
#include "recording/RecordingValueRules.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillvane
{

namespace
{
// Audio groups must land on tracks of this kind. MIDI groups and MIDI takes must land on tracks of
// any other kind.
constexpr std::int32_t audioTrackKind = 1;
// Caps an audio group's end at two hours of base time, even when the arrangement runs longer (see
// the std::min below).
constexpr double twoHoursSeconds = 7'200.0;
// Slack added to the end limit, so a finish computed in floating point a hair past the limit still
// passes.
constexpr double secondsTolerance = 1e-9;

// Linear search by exact identity that returns the first match. It returns null instead of
// throwing, so callers that must test an optional owner can do so themselves.
const Track* findTrack(const Song& song, std::string_view trackId)
{
    const auto found = std::find_if(song.tracks.begin(), song.tracks.end(),
                                    [&](const Track& track) { return track.id == trackId; });
    return found == song.tracks.end() ? nullptr : &*found;
}

// Every audio asset the song refers to, by asset identity. One identity may be held by more
// than one asset object; each is compared.
class BaseAssets
{
public:
    // Gathers assets from every place a Song can hold one. For each clip this means its asset, its
    // tempo-follow original, and the same two for each source clip in its source history. It also
    // takes each sampler's main zone and every pad zone.
    explicit BaseAssets(const Song& song)
    {
        for (const auto& track : song.tracks)
        {
            for (const auto& clip : track.audioClips)
            {
                add(clip.asset);
                if (clip.tempoFollow)
                    add(clip.tempoFollow->originalSource);
                for (const auto& entry : clip.sourceHistory)
                {
                    for (const auto& source : entry.sourceClips)
                    {
                        add(source.asset);
                        if (source.tempoFollow)
                            add(source.tempoFollow->originalSource);
                    }
                }
            }
            if (track.sampler)
            {
                add(track.sampler->zone.source);
                for (const auto& pad : track.sampler->pads)
                    add(pad.zone.source);
            }
        }
    }

    // Null means no base asset uses this identity, so a retained source with that identity has
    // nothing to conflict with.
    [[nodiscard]] const std::vector<const AudioAsset*>* find(std::string_view assetId) const
    {
        const auto found = assets.find(assetId);
        return found == assets.end() ? nullptr : &found->second;
    }

private:
    // Null assets are skipped. An object reached through several paths is stored once, so it is
    // compared once. Distinct objects that share an identity are all kept, and each is checked.
    void add(const std::shared_ptr<const AudioAsset>& asset)
    {
        if (asset == nullptr)
            return;
        auto& held = assets[asset->id];
        if (std::find(held.begin(), held.end(), asset.get()) == held.end())
            held.push_back(asset.get());
    }

    // std::less<> allows lookup by string_view without building a std::string.
    std::map<std::string, std::vector<const AudioAsset*>, std::less<>> assets;
};

// Sample rate, channel count, frame count, byte count and float-ness must all agree. For example,
// an f32le source against an asset whose isFloat is false fails. The content digest is compared
// only when the asset reports one; an asset without a digest matches on format alone.
bool describesSamePcm(const AudioAsset& asset, const RecordingAudioSource& source)
{
    if (asset.sampleRate != source.sampleRate || asset.channels != source.channels ||
        asset.frameCount() != source.frameCount || asset.sampleDataBytes() != source.byteCount ||
        asset.isFloat() != (source.sampleFormat == RecordingSampleFormat::f32le))
        return false;
    const auto digest = asset.contentIdentity();
    return digest.empty() || digest == source.sha256;
}

// Sources whose asset identity no base asset uses are skipped. For any identity the base does use,
// every asset object holding it must describe the same PCM as the source.
void checkSourcesAgainstBase(const RecordingState& state, const Song& base)
{
    const BaseAssets assets(base);
    for (const auto& source : state.audioSources)
    {
        const auto* held = assets.find(source.assetId);
        if (held == nullptr)
            continue;
        for (const auto* asset : *held)
            requireRecordingRule(describesSamePcm(*asset, source),
                                 "Retained recording source conflicts with a base asset identity.");
    }
}

// An audio group needs an audio-kind track, and a MIDI group needs a track of another kind.
// Neither may be a shared kit or have an auxiliary owner. A drum part, marked by a non-empty
// sharedKitOwnerID, is allowed only in a MIDI group. Its owner must exist (otherwise
// findRecordingTrack throws its absent-track message) and must be a shared kit.
void checkDestination(const RecordingGroup& group, const Song& base, const std::string& trackId)
{
    const auto& track = findRecordingTrack(base, trackId);
    const bool audioGroup = group.kind == RecordingMediaKind::audio;
    requireRecordingRule((track.trackKind == audioTrackKind) == audioGroup && !track.sharedKit &&
                             !track.auxiliaryOwner,
                         "Recording track has an incompatible kind or owner role.");
    if (track.sharedKitOwnerID.empty())
        return;
    requireRecordingRule(!audioGroup, "Recorded drum part has no valid shared instrument owner.");
    requireRecordingRule(findRecordingTrack(base, track.sharedKitOwnerID).sharedKit,
                         "Recorded drum part has no valid shared instrument owner.");
}

void checkGroupExtent(const RecordingGroup& group, const Song& base)
{
    const std::int64_t end = arrangementEndTick(base);
    // startTick is at most the timeline ceiling here, so it converts exactly.
    const auto startTick = static_cast<std::int64_t>(group.startTick);
    // Checked first so that end - startTick below is never negative.
    requireRecordingRule(startTick <= end, "Recording starts after the base arrangement.");
    if (group.kind == RecordingMediaKind::midi)
    {
        // MIDI lengths are ticks. For example, with end 3840 and startTick 960, the length may be
        // at most 2880.
        requireRecordingRule(group.length <= static_cast<std::uint64_t>(end - startTick),
                             "MIDI recording group extends past the base arrangement.");
        return;
    }
    // The audio start in seconds comes from the exact rational anchor when there is one. Otherwise
    // it is the tempo-mapped time of startTick.
    const double start = group.absoluteStart ? static_cast<double>(group.absoluteStart->numerator) /
                                                   static_cast<double>(group.absoluteStart->denominator)
                                             : secondsAtTick(base, startTick);
    // Length is in frames. For example, 96000 frames at 48000 Hz ends 2.0 seconds after the start.
    const double finish = start + static_cast<double>(group.length) / static_cast<double>(group.sampleRate);
    const double limit = std::min(secondsAtTick(base, end), twoHoursSeconds) + secondsTolerance;
    // The finiteness tests also reject a start or finish that the division turned into infinity or
    // NaN.
    requireRecordingRule(std::isfinite(start) && start >= 0.0 && std::isfinite(finish) && finish <= limit,
                         "Audio recording group extends past the base arrangement.");
    // The anchor must round-trip: converting its seconds back to a tick has to give exactly
    // startTick, so the two start descriptions cannot disagree.
    if (group.absoluteStart)
        requireRecordingRule(base.tickAtSeconds(start) == startTick,
                             "Absolute recording anchor does not match its resolved base tick.");
}

// Checks a MIDI take against its capsule Song, not the base. A missing drum-part owner here is
// tested with findTrack, so it reports the drum-part message instead of the absent-track one.
void checkMidiTake(const RecordingMidiTake& take, const Song& capsule)
{
    const auto& track = findRecordingTrack(capsule, take.sourceTrackId);
    requireRecordingRule(track.trackKind != audioTrackKind && !track.sharedKit && !track.auxiliaryOwner,
                         "Recording track has an incompatible kind or owner role.");
    if (!track.sharedKitOwnerID.empty())
    {
        const auto* owner = findTrack(capsule, track.sharedKitOwnerID);
        requireRecordingRule(owner != nullptr && owner->sharedKit,
                             "Recorded drum part has no valid shared instrument owner.");
    }
    const std::int64_t end = arrangementEndTick(capsule);
    // Both tick fields are at most the timeline ceiling here.
    const auto start = static_cast<std::int64_t>(take.sourceStartTick);
    const auto length = static_cast<std::int64_t>(take.lengthTick);
    // start <= end is tested first, so end - start cannot go negative. For example, with end 1920
    // and start 960, lengthTick may be at most 960.
    requireRecordingRule(start <= end && length <= end - start,
                         "Retained MIDI take extends past its source capsule.");
}

// The reference's track must exist in the base. Audio and MIDI clips must sit on that track. A
// pattern must exist song-wide and also be used by some MIDI clip on that track.
void checkArtifact(const RecordingCompReference& reference, const RecordingGroup& group, const Song& base)
{
    const auto& track = findRecordingTrack(base, reference.trackId);
    switch (reference.kind)
    {
        case RecordingArtifactKind::audioClip:
            requireRecordingRule(std::any_of(track.audioClips.begin(), track.audioClips.end(),
                                             [&](const AudioClip& clip) { return clip.id == reference.id; }),
                                 "Comp audio clip is absent from the base.");
            return;
        case RecordingArtifactKind::midiClip:
            requireRecordingRule(std::any_of(track.midiClips.begin(), track.midiClips.end(),
                                             [&](const MidiClip& clip) { return clip.id == reference.id; }),
                                 "Comp MIDI clip is absent from the base.");
            return;
        case RecordingArtifactKind::pattern:
            requireRecordingRule(
                std::any_of(base.patterns.begin(), base.patterns.end(),
                            [&](const MidiPattern& pattern) { return pattern.id == reference.id; }) &&
                    std::any_of(track.midiClips.begin(), track.midiClips.end(),
                                [&](const MidiClip& clip) { return clip.patternId == reference.id; }),
                "Comp pattern is absent or belongs to another destination.");
            return;
        case RecordingArtifactKind::automationLane:
        {
            // The lane may belong to a destination or to the kit owner a drum-part destination shares.
            const bool relatedOwner =
                std::any_of(group.destinationTrackIds.begin(), group.destinationTrackIds.end(),
                            [&](const std::string& destination)
                            {
                                if (destination == reference.trackId)
                                    return true;
                                const auto* destinationTrack = findTrack(base, destination);
                                return destinationTrack != nullptr &&
                                       !destinationTrack->sharedKitOwnerID.empty() &&
                                       destinationTrack->sharedKitOwnerID == reference.trackId;
                            });
            // Beyond belonging to a related owner, the lane itself must exist and target exactly
            // reference.trackId.
            requireRecordingRule(relatedOwner &&
                                     std::any_of(base.automationLanes.begin(), base.automationLanes.end(),
                                                 [&](const AutomationLane& lane) {
                                                     return lane.id == reference.id &&
                                                            lane.targetId == reference.trackId;
                                                 }),
                                 "Comp automation has a missing or unrelated owner.");
            return;
        }
    }
    // Reached only when reference.kind matches none of the cases above.
    throw RecordingStateError("Unknown recording enum value.");
}
} // namespace

const Track& findRecordingTrack(const Song& song, std::string_view trackId)
{
    const auto* track = findTrack(song, trackId);
    requireRecordingRule(track != nullptr, "Recording destination/source track is absent from its Song.");
    return *track;
}

void validateRecordingStateForSong(const RecordingState& state, const Song& base,
                                   const RecordingCapsuleSongs& capsules)
{
    // Intrinsic rules come first. The casts in checkGroupExtent and checkMidiTake rely on the
    // timeline ceiling those rules enforce.
    validateRecordingState(state);
    checkSourcesAgainstBase(state, base);

    for (const auto& group : state.groups)
    {
        for (const auto& destination : group.destinationTrackIds)
            checkDestination(group, base, destination);
        checkGroupExtent(group, base);
    }

    // Every MIDI source must have a non-null capsule before any take is visited. The take loop
    // below dereferences its capsule lookup directly and depends on this loop having run first.
    for (const auto& source : state.midiSources)
    {
        const auto found = capsules.find(source.id);
        requireRecordingRule(found != capsules.end() && found->second != nullptr,
                             "A recording MIDI source capsule was not supplied for attachment validation.");
    }
    for (const auto& take : state.takes)
    {
        if (const auto* midi = std::get_if<RecordingMidiTake>(&take))
            checkMidiTake(*midi, *capsules.find(midi->midiSourceId)->second);
    }

    // Groups are indexed by identity once, so each comp resolves its group through
    // requireRecordingEntity instead of a scan.
    const auto groups = indexRecordingIdentities(state.groups);
    for (const auto& comp : state.comps)
    {
        const auto& group = requireRecordingEntity(groups, comp.groupId);
        for (const auto& reference : comp.materialized)
            checkArtifact(reference, group, base);
    }
}

} // namespace quillvane
