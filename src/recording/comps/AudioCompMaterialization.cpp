/*
 * Places an audio comp's rendered takes into the song, cutting existing clips around the comp's
 * time range. materializeAudioComp validates the base song and the recording state first. If the
 * comp is already active and nothing foreign sounds in its range, it returns them unchanged.
 * Otherwise it rebuilds: it deletes the clips placed by every comp of the group, marks the comp
 * active, and punches out whatever else sounds in the range, using cropAudioClipForPunch for the
 * remnants. It then renders the comp, adds one clip per rendered destination, and dematerializes
 * any other group whose clip was punched. All edits happen on copies held in the returned
 * CompMaterialization, both of which are validated again before returning.
 */
#include "recording/comps/AudioCompMaterialization.h"

#include "audio/clips/AudioClipPlacementEdits.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowPlan.h"
#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RetainedRecordings.h"
#include "project/serialization/ProjectSongValidation.h"
#include "recording/RecordingSongValidation.h"
#include "recording/RecordingStateError.h"
#include "recording/RecordingStateValidation.h"
#include "recording/capture/PunchRemnants.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

[[noreturn]] void refuse(const char* message)
{
    throw RecordingStateError(message);
}

// A track counts whether it is the source or the audio side of a freeze link.
bool inFrozenLink(const Song& song, const std::string& trackId)
{
    return std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(),
                       [&](const FrozenTrackLink& link)
                       { return link.sourceTrackId == trackId || link.audioTrackId == trackId; });
}

// Returns -1 when the track is missing, since deleteAudioClip takes a track index.
int indexOfTrack(const Song& song, const std::string& trackId)
{
    for (std::size_t n = 0; n < song.tracks.size(); ++n)
        if (song.tracks[n].id == trackId)
            return static_cast<int>(n);
    return -1;
}

double clipEndSeconds(const Song& song, const AudioClip& clip)
{
    // A tempo-follow clip ends at its end tick converted to seconds; any other clip ends after its
    // frame duration counted from its start in seconds.
    if (clip.tempoFollow.has_value())
        return secondsAtTick(song, audioClipEndTick(song, clip));
    return audioClipStartSeconds(song, clip) + audioClipDurationSeconds(clip);
}

// A clip sounds inside (t, u) unless it only touches it; a nanosecond of slack absorbs the
// rounding of clip ends computed from frames.
bool overlapsRange(const Song& song, const AudioClip& clip, double t, double u)
{
    // A clip that ends exactly at t, or starts exactly at u, does not overlap.
    return audioClipStartSeconds(song, clip) < u - 1e-9 && clipEndSeconds(song, clip) > t + 1e-9;
}

RecordingGroup& groupOf(RecordingState& state, const std::string& groupId)
{
    const auto group = std::find_if(state.groups.begin(), state.groups.end(),
                                    [&](const RecordingGroup& g) { return g.id == groupId; });
    if (group == state.groups.end())
        refuse("The comp being edited no longer exists.");
    return *group;
}

// The audio clip edits refuse with std::invalid_argument; a comp reports the same text as its
// own refusal.
template <typename Action>
auto asCompRefusal(Action&& action)
{
    // A RecordingStateError is rethrown before the invalid_argument handler runs, so it passes
    // through unchanged.
    try
    {
        return action();
    }
    catch (const RecordingStateError&)
    {
        throw;
    }
    catch (const std::invalid_argument& error)
    {
        throw RecordingStateError(error.what());
    }
}

} // namespace

AudioClip cropAudioClipForPunch(const Song& song, const AudioClip& clip, std::uint64_t from, std::uint64_t to,
                                std::int64_t startTick, std::int64_t endTick, bool newId)
{
    const std::uint64_t length = clip.frameCount;
    // The kept range [from, to) is counted in clip frames and must be non-empty; from 0 to
    // frameCount keeps the whole clip.
    if (!(from < to && to <= length) || clip.asset == nullptr || clip.asset->sampleRate == 0)
        refuse("A punch remainder must retain source frames.");
    // `at` turns a frame count into seconds; at 48000 Hz, frame 24000 is 0.5 s.
    const double rate = clip.asset->sampleRate;
    const auto at = [rate](std::uint64_t frame) { return static_cast<double>(frame) / rate; };
    const bool cutsHead = from > 0;
    const bool cutsTail = to < length;
    // A head cut refuses when the fade-in reaches past the cut point, because part of the fade
    // would be lost.
    if (cutsHead && clip.fadeInSeconds > at(from) + 1e-12)
        refuse("Punch crosses an existing fade-in. Shorten the fade or choose another range.");
    // A tail cut crosses a fade-in that reaches past it, and a fade-out unless that starts
    // ((L - 1) / r - fade seconds in) at or after the last kept frame, so it goes whole.
    if (cutsTail &&
        (clip.fadeInSeconds > at(to) + 1e-12 ||
         (clip.fadeOutSeconds != 0.0 && at(length - 1) - clip.fadeOutSeconds + 1e-12 < at(to - 1))))
        refuse("Punch crosses an existing fade. Shorten the fade or choose another range.");
    // After a head cut, a fade-out longer than the whole kept piece would not fit inside it.
    if (cutsHead && clip.fadeOutSeconds > at(to - from) + 1e-12)
        refuse("Punch crosses an existing fade-out. Shorten the fade or choose another range.");

    AudioClip piece = clip;
    if (newId)
        piece.id = makeUniqueAudioId("clip-");
    // A reversed clip reads its source from the end: with length 1000 and kept range 200 to 700,
    // the source start moves by 300, not 200.
    piece.sourceStartFrame += clip.reversed ? length - to : from;
    piece.frameCount = to - from;
    if (cutsHead)
        piece.fadeInSeconds = 0.0;
    if (cutsTail)
        piece.fadeOutSeconds = 0.0;

    // Without tempo follow, only a head cut moves the start; a tail cut just shortens frameCount.
    if (!clip.tempoFollow.has_value())
    {
        if (cutsHead)
        {
            const double seconds = audioClipStartSeconds(song, clip) + at(from);
            // The tick is derived from the exact seconds, and audioTiming keeps those seconds.
            piece.start = song.tickAtSeconds(seconds);
            piece.audioTiming = seconds;
        }
        return piece;
    }

    auto& block = *piece.tempoFollow;
    const auto& old = *clip.tempoFollow;
    // A tempo-follow piece takes its tick range from the caller rather than from frames.
    piece.start = startTick;
    block.lengthTicks = endTick - startTick;
    // A reversed offset is measured from the clip's end. With clip start 0, length 1920 and
    // endTick 1440, the offset grows by 480.
    block.offsetTicks += clip.reversed ? clip.start + old.lengthTicks - endTick : startTick - clip.start;
    // The piece keeps playing its share of the existing render: its window and anchors are
    // those of the new range, and the render must still be the one this song asks for.
    block.renderedOffsetTicks = block.offsetTicks;
    block.renderedLengthTicks = block.lengthTicks;
    try
    {
        block.tempoAnchors = planTempoFollowRender(song, piece);
    }
    catch (const std::invalid_argument&)
    {
        refuse(
            "This Follow-tempo crop cannot retain the existing render exactly. Choose another punch range.");
    }
    // The new anchors must end on the piece's last frame, and the stored render context must still
    // match this song, or the old render cannot be reused.
    if (block.tempoAnchors.empty() || block.tempoAnchors.back().frame != piece.frameCount ||
        block.renderedContext != tempoFollowRenderIdentity(song, piece))
        refuse(
            "This Follow-tempo crop cannot retain the existing render exactly. Choose another punch range.");
    if (!isTempoFollowRenderCurrent(song, piece))
        refuse("Prepare the current Follow-tempo render before punching.");
    return piece;
}

CompMaterialization materializeAudioComp(const Song& base, const RecordingSessionState& session,
                                         const RecordingComp& comp, const RecordingCapsuleSongs& capsules,
                                         const RecordingTakeAudio& takeAudio,
                                         const RecordingCompRenderControl& control)
{
    if (!session.state)
        refuse("The comp being edited no longer exists.");
    validateProjectSong(base);
    validateRecordingStateForSong(*session.state, base, capsules);

    const auto stored = std::find_if(session.state->comps.begin(), session.state->comps.end(),
                                     [&](const RecordingComp& c) { return c.id == comp.id; });
    if (stored == session.state->comps.end() || stored->groupId != comp.groupId)
        refuse("The comp being edited no longer exists.");
    // The draft must name the same materialized artifacts as the stored comp, so it cannot take
    // over or drop clips.
    if (stored->materialized != comp.materialized)
        refuse("A comp draft cannot claim or replace unrelated base artifacts.");

    // The song and state are copied here; every later edit goes to these copies.
    CompMaterialization result { base, *session.state, false, {} };
    Song& song = result.song;
    RecordingState& state = result.state;
    // The group is copied rather than referenced, because its entry in state.groups is modified
    // further down.
    const RecordingGroup group = groupOf(state, comp.groupId);
    if (group.kind != RecordingMediaKind::audio || group.sampleRate == 0)
        refuse("Choose an audio take group for this edit.");

    // An exact absolute start is preferred; a zero denominator falls back to the start tick. For
    // example, 441/2 gives t = 220.5 s.
    const double t = group.absoluteStart && group.absoluteStart->denominator != 0
                         ? static_cast<double>(group.absoluteStart->numerator) /
                               static_cast<double>(group.absoluteStart->denominator)
                         : secondsAtTick(base, static_cast<std::int64_t>(group.startTick));
    // With a length of 96000 at 48000 Hz, u is t + 2 s.
    const double u = t + static_cast<double>(group.length) / group.sampleRate;

    // The clips this group's comps placed, by destination and clip id.
    std::set<std::pair<std::string, std::string>> ownClips;
    // Collects the clips of every comp in the group, not just this one, so a clip placed by an
    // earlier version does not count as foreign.
    for (const auto& other : state.comps)
        if (other.groupId == group.id)
            for (const auto& reference : other.materialized)
                ownClips.emplace(reference.trackId, reference.id);

    // The fast path applies only when this exact comp is already active and has one clip for each
    // destination.
    if (group.activeCompId == comp.id && *stored == comp &&
        comp.materialized.size() == group.destinationTrackIds.size())
    {
        bool foreign = false;
        for (const std::string& destination : group.destinationTrackIds)
            if (const Track* track = base.findTrack(destination))
                for (const auto& clip : track->audioClips)
                    foreign = foreign || (!ownClips.contains({ destination, clip.id }) &&
                                          overlapsRange(base, clip, t, u));
        if (!foreign)
            return result;
        // Something else now plays in the comp's range: the comp is placed again, with every
        // check a first placement passes.
    }

    // These checks run against the base song, before anything in the copy is changed.
    for (const std::string& destination : group.destinationTrackIds)
    {
        const Track* track = base.findTrack(destination);
        if (track == nullptr)
            refuse("A comp destination was removed.");
        if (track->trackKind != 1 || track->locked || track->auxiliaryOwner || track->kitMixRouted)
            refuse("Unlock the original audio destination before editing its comp.");
        if (inFrozenLink(base, destination))
            refuse("Unfreeze the comp destination before choosing takes.");
    }
    // The test is strict on both sides, so a comp that only touches a locked section passes.
    for (const Section& section : base.sections)
        if (section.locked && t < secondsAtTick(base, base.sectionEndTick(section)) &&
            u > secondsAtTick(base, base.sectionStartTick(section)))
            refuse("The comp overlaps a locked section.");

    // Earlier versions of this comp give their clips back.
    for (auto& other : state.comps)
    {
        if (other.groupId != group.id)
            continue;
        for (const auto& reference : other.materialized)
        {
            if (reference.kind != RecordingArtifactKind::audioClip)
                refuse("The audio comp owns an incompatible artifact.");
            const int index = indexOfTrack(song, reference.trackId);
            if (index < 0)
                refuse("A previous comp destination was removed.");
            // Clips are deleted by id from the song copy; a clip that has disappeared surfaces as
            // a comp refusal.
            asCompRefusal([&] { deleteAudioClip(song, index, reference.id); });
        }
        // Every comp of the group ends with no materialized clips, so only the placed comp will
        // own clips afterwards.
        other.materialized.clear();
    }

    auto placed = std::find_if(state.comps.begin(), state.comps.end(),
                               [&](const RecordingComp& c) { return c.id == comp.id; });
    *placed = comp;
    placed->materialized.clear();
    // The group is looked up again because the local `group` is a copy and the state's entry must
    // change.
    groupOf(state, group.id).activeCompId = comp.id;
    validateRecordingState(state);

    // Punch what else plays in the range; a clip of another group's comp displaces that group.
    std::map<std::pair<std::string, std::string>, std::string> otherGroupClips;
    // Records which other group owns each placed clip; if two comps list one clip, emplace keeps
    // the first.
    for (const auto& other : state.comps)
        if (other.groupId != group.id)
            for (const auto& reference : other.materialized)
                otherGroupClips.emplace(std::make_pair(reference.trackId, reference.id), other.groupId);
    // Remnants keep the id of the clip they came from; freshClipId supplies ids for any extra
    // pieces punchRemnants creates.
    const PunchRemainderCrop crop = [](const Song& current, const AudioClip& clip, std::uint64_t from,
                                       std::uint64_t to, std::int64_t startTick, std::int64_t endTick)
    { return cropAudioClipForPunch(current, clip, from, to, startTick, endTick, false); };
    const auto freshClipId = [] { return makeUniqueAudioId("clip-"); };
    for (const std::string& destination : group.destinationTrackIds)
    {
        // The track exists, because every destination was found in the base song and the copy has
        // lost only clips.
        Track& track = *song.findTrack(destination);
        std::vector<AudioClip> kept;
        bool punched = false;
        for (const auto& clip : track.audioClips)
        {
            // Cancellation is checked before each clip, so a long punch can stop part way through;
            // the result is then thrown away.
            throwIfCompRenderCancelled(control);
            if (!overlapsRange(song, clip, t, u))
            {
                kept.push_back(clip);
                continue;
            }
            punched = true;
            for (auto& piece :
                 asCompRefusal([&] { return punchRemnants(song, track, clip, t, u, crop, freshClipId); }))
                kept.push_back(std::move(piece));
            const auto owner = otherGroupClips.find({ destination, clip.id });
            if (owner != otherGroupClips.end() &&
                std::find(result.displacedGroupIds.begin(), result.displacedGroupIds.end(), owner->second) ==
                    result.displacedGroupIds.end())
                result.displacedGroupIds.push_back(owner->second);
        }
        // A track with no overlapping clip keeps its clip list untouched.
        if (punched)
            track.audioClips = std::move(kept);
    }

    placed = std::find_if(state.comps.begin(), state.comps.end(),
                          [&](const RecordingComp& c) { return c.id == comp.id; });
    // Each rendered destination gets a new clip spanning the group's start tick and length.
    for (auto& rendered : renderRecordingComp(state, *placed, takeAudio, control))
    {
        Track& track = *song.findTrack(rendered.trackId);
        AudioClip clip;
        clip.id = makeUniqueAudioId("clip-");
        clip.name = placed->name;
        clip.asset = std::move(rendered.asset);
        clip.start = static_cast<std::int64_t>(group.startTick);
        clip.frameCount = group.length;
        // The exact seconds are stored only when the group has an absolute start, matching how t
        // was chosen.
        if (group.absoluteStart)
            clip.audioTiming = t;
        // The lock check runs before the clip is recorded as an artifact or added to the track.
        asCompRefusal([&] { checkAudioClipLocks(song, track, clip); });
        placed->materialized.push_back({ rendered.trackId, RecordingArtifactKind::audioClip, clip.id });
        track.audioClips.push_back(std::move(clip));
    }
    // Displaced groups are dematerialized only after placement, once each of them is listed a
    // single time.
    for (const std::string& displaced : result.displacedGroupIds)
        dematerializeGroup(state, displaced);

    validateProjectSong(song);
    // The edited song and state are validated together with the capsules before `changed` is set.
    validateRecordingStateForSong(state, song, capsules);
    throwIfCompRenderCancelled(control);
    result.changed = true;
    return result;
}

} // namespace quillvane
