/*
 * Turns a playback-only song prepared for one pattern into one that plays the pattern through the
 * document's full mixer. assemblePatternPlaybackSong first checks that the document and the
 * playback song still agree on the pattern, the reference placement, the destination and the kit
 * owner. It then copies the automation window, which can still refuse, and only then overwrites
 * the playback song's tracks and master settings. Every refusal is a std::invalid_argument
 * carrying text for the user.
 */
#include "workspace/core/PatternPlaybackAssembly.h"

#include "document/mixer/AutomationRangeCopy.h"
#include "document/model/ClipRef.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// The limit is checked twice: on a count taken before copying, and again on what each copied lane
// adds.
constexpr std::uint64_t maxWindowAutomationPoints = 1'000'000;

[[noreturn]] void refusePatternPlayback(const char* message)
{
    throw std::invalid_argument(message);
}

[[noreturn]] void refuseAutomation()
{
    refusePatternPlayback(
        "Pattern monitoring automation exceeds one million points. Shorten the source or simplify its "
        "curves.");
}

// The points a lane holds inside [from, to): a lower bound of what copying the window yields,
// found without copying, so a window far over the limit is refused at once.
std::uint64_t pointsInside(const AutomationLane& lane, std::int64_t from, std::int64_t to)
{
    // lower_bound needs each lane's points sorted by tick; with ticks 0, 10, 20 and 30 and the
    // window [10, 30), the count is 2.
    const auto byTick = [](const AutomationPoint& point, std::int64_t tick) { return point.tick < tick; };
    const auto first = std::lower_bound(lane.points.begin(), lane.points.end(), from, byTick);
    const auto last = std::lower_bound(first, lane.points.end(), to, byTick);
    return static_cast<std::uint64_t>(last - first);
}

std::vector<AutomationLane> windowAutomation(const Song& song, std::int64_t origin, std::int64_t length)
{
    // Points before tick 0 are never taken; a zero length or a window ending at or before tick 0
    // copies none.
    const std::int64_t from = std::max<std::int64_t>(origin, 0);
    const std::int64_t to = origin + length;
    std::uint64_t inside = 0;
    // The running sum is checked lane by lane, so the refusal comes at the first lane that crosses
    // the limit.
    if (from < to)
        for (const auto& lane : song.automationLanes)
            if ((inside += pointsInside(lane, from, to)) > maxWindowAutomationPoints)
                refuseAutomation();

    std::vector<AutomationLane> lanes;
    lanes.reserve(song.automationLanes.size());
    std::uint64_t copied = 0;
    for (const auto& lane : song.automationLanes)
    {
        // Every lane keeps its identity and target even when its window is empty, so the lane list
        // matches the song's.
        auto& copy = lanes.emplace_back();
        copy.id = lane.id;
        copy.targetId = lane.targetId;
        copy.target = lane.target;
        copy.parameterId = lane.parameterId;
        copy.pluginSlotId = lane.pluginSlotId;
        copy.controllerNumber = lane.controllerNumber;
        copy.readMode = lane.readMode;
        copy.revision = lane.revision;
        if (from >= to)
            continue;
        copy.points = copyAutomationRange(lane, from, to);
        // Shifted by from - origin, which is zero unless origin is negative; with origin -100, the
        // copied points move 100 ticks later.
        for (auto& point : copy.points)
            point.tick += from - origin;
        if ((copied += copy.points.size()) > maxWindowAutomationPoints)
            refuseAutomation();
    }
    return lanes;
}

void silence(Track& track)
{
    // Only content is cleared; mute and solo are left for the caller to set.
    track.notes.clear();
    track.controllers.clear();
    track.phrases.clear();
    track.audioClips.clear();
    track.midiClips.clear();
    track.sharedKitSources.clear();
}

} // namespace

void checkPatternPlaybackTrack(const Song& song, std::int32_t trackIndex)
{
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size())
        refusePatternPlayback("The pattern's instrument no longer exists. Select the pattern again.");
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    if (track.trackKind == 1 || track.sharedKit)
        refusePatternPlayback("Select a MIDI instrument or named drum part for pattern playback.");
}

Song assemblePatternPlaybackSong(const Song& song, Song playback, std::int32_t trackIndex,
                                 const MidiPattern& pattern, const std::string& referenceClipId)
{
    // Checked before the index is used to reach the source track.
    checkPatternPlaybackTrack(song, trackIndex);
    const Track& source = song.tracks[static_cast<std::size_t>(trackIndex)];

    const MidiPattern* current = song.findPattern(pattern.id);
    const MidiPattern* played = playback.findPattern(pattern.id);
    // Both songs must hold a pattern equal to the one passed, and its length must equal the
    // playback song's arrangement end; any mismatch refuses.
    if (current == nullptr || played == nullptr || !(*current == pattern) || !(*played == pattern) ||
        pattern.length != arrangementEndTick(playback))
        refusePatternPlayback(
            "The pattern changed while its playback graph was prepared. Select the pattern again.");

    std::int64_t origin = 0;
    if (!referenceClipId.empty())
    {
        const MidiClip* reference = song.findMidiClip(ClipRef { source.id, referenceClipId });
        if (reference == nullptr || reference->patternId != pattern.id)
            refusePatternPlayback(
                "The pattern's automation reference placement changed. Select the pattern placement again.");
        // Without a reference, origin stays 0 and the window starts at tick 0.
        origin = pattern.placementOrigin(*reference);
    }

    const Track* playedTrack = playback.findTrack(source.id);
    // The playback song must give the played track exactly one MIDI clip, and that clip must place
    // this pattern.
    if (playedTrack == nullptr || playedTrack->midiClips.size() != 1 ||
        playedTrack->midiClips.front().patternId != pattern.id)
        refusePatternPlayback("The pattern's playback destination changed. Select the pattern again.");
    // Copied because playback.tracks is replaced below, which would leave playedTrack dangling;
    // kitOwner is copied for the same reason.
    Track destination = *playedTrack;

    std::optional<Track> kitOwner;
    if (!source.sharedKitOwnerID.empty())
    {
        const Track* owner = playback.findTrack(source.sharedKitOwnerID);
        if (owner == nullptr || !owner->sharedKit)
            refusePatternPlayback(
                "The pattern's shared drum instrument no longer exists. Select the drum part again.");
        kitOwner = *owner;
    }

    // The automation is copied first: it is the one step that can still refuse, and the song
    // handed in stays untouched until it has passed.
    auto lanes = windowAutomation(song, origin, pattern.length);

    // Taking the document's tracks carries over their mixer settings; the loop below clears only
    // their content.
    playback.tracks = song.tracks;
    for (auto& track : playback.tracks)
    {
        silence(track);
        // The played track sounds even when it is muted or another track is soloed in the
        // document: that is what was asked to be heard.
        track.solo = false;
        // The destination takes its mute and content from the playback song's track, while its
        // audio clips and kit sources stay cleared. The else-if keeps the destination from also
        // being treated as the kit owner.
        if (track.id == destination.id)
        {
            track.mute = destination.mute;
            track.notes = destination.notes;
            track.controllers = destination.controllers;
            track.phrases = destination.phrases;
            track.midiClips = destination.midiClips;
        }
        else if (kitOwner.has_value() && track.id == kitOwner->id)
        {
            track.mute = kitOwner->mute;
            track.sharedKitSources = kitOwner->sharedKitSources;
        }
    }
    playback.automationLanes = std::move(lanes);
    // The master strip comes from the document, like the tracks.
    playback.masterGain = song.masterGain;
    playback.masterPan = song.masterPan;
    playback.masterMute = song.masterMute;
    playback.masterEffects = song.masterEffects;
    playback.masterRevision = song.masterRevision;
    return playback;
}

} // namespace quillvane::desktop
