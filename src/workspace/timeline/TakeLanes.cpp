/*
 * Builds the timeline's take lanes from the retained recording choices, converts between timeline
 * positions and positions inside a take, and lays out the take controls. takeLanesFrom joins each
 * recording lane to its group, take and destination track, places it in ticks and seconds, and
 * attaches either the retained audio or a window onto the MIDI capsule's notes, plus the active
 * comp's segments. laneSourcePositionAtX, laneTickAtPosition and lanePhraseRange convert in both
 * directions, through seconds for audio and through ticks for MIDI. takeStripLayout and takeStripY
 * are pure geometry for the controls.
 */
#include "workspace/timeline/TakeLanes.h"

#include "document/model/AudioAsset.h"
#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <variant>

namespace quillvane::desktop
{
namespace
{

// A linear search that returns the first item with the id, or nullptr when there is none.
template <typename Item>
const Item* byId(const std::vector<Item>& items, const std::string& id)
{
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
    return found == items.end() ? nullptr : &*found;
}

const RecordingTake* takeById(const std::vector<RecordingTake>& takes, const std::string& id)
{
    const auto found = std::find_if(takes.begin(), takes.end(),
                                    [&](const RecordingTake& take) { return recordingTakeId(take) == id; });
    return found == takes.end() ? nullptr : &*found;
}

// Caps at a quarter of the int64 maximum, so adding two capped values, such as a window start and
// its length, still fits.
std::int64_t toTick(std::uint64_t value)
{
    return static_cast<std::int64_t>(std::min<std::uint64_t>(
        value, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 4)));
}

// A sample rate of 0 counts as 1, so frame and second conversions never divide by zero.
double rateOf(const TimelineTrackState& lane)
{
    return static_cast<double>(std::max<std::uint32_t>(lane.sampleRate, 1));
}

} // namespace

std::vector<Note> TakeLaneNotes::placed() const
{
    std::vector<Note> notes;
    forEach(
        [&](std::int64_t start, std::int64_t length, const Note& note)
        {
            Note copy = note;
            copy.start = start;
            copy.length = length;
            notes.push_back(std::move(copy));
        });
    return notes;
}

TakeLaneMap takeLanesFrom(const Song& song, const RecordingSessionState* choices)
{
    TakeLaneMap lanes;
    // Without choices or a Recording State the map is empty.
    if (choices == nullptr || !choices->state.has_value())
        return lanes;
    const RecordingState& state = *choices->state;
    const RecordingSessionResources* resources = choices->resources.get();

    std::map<std::string, std::pair<double, std::int64_t>> groupStarts; // seconds and tick
    std::map<std::string, int> trackIndexById;
    // emplace keeps the first index when two tracks share an id.
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        trackIndexById.emplace(song.tracks[i].id, static_cast<int>(i));

    for (const RecordingLane& source : state.lanes)
    {
        const RecordingGroup* group = byId(state.groups, source.groupId);
        const RecordingTake* take = takeById(state.takes, source.takeId);
        const auto track = trackIndexById.find(source.destinationTrackId);
        // A lane whose group, take or destination track cannot be found is skipped.
        if (group == nullptr || take == nullptr || track == trackIndexById.end())
            continue;

        TimelineTrackState lane;
        lane.row.trackIndex = track->second;
        lane.row.trackId = source.destinationTrackId;
        lane.row.laneId = source.id;
        lane.row.groupId = source.groupId;
        lane.row.passId = source.passId;
        lane.row.label = source.name;
        // Starts at the group's length; the take's own frame count or tick length narrows it
        // below.
        lane.length = group->length;
        lane.sampleRate = group->sampleRate;
        lane.audio = group->kind == RecordingMediaKind::audio;

        // The song's timing is asked once per group: every lane of a group starts together.
        auto start = groupStarts.find(group->id);
        if (start == groupStarts.end())
        {
            double seconds = 0.0;
            // An audio group with an absolute start whose denominator is not 0 is placed by that
            // fraction of seconds; otherwise the group's start tick is converted to seconds. Audio
            // lanes then take their tick from those seconds, while MIDI lanes keep the group's
            // start tick.
            if (lane.audio && group->absoluteStart.has_value() && group->absoluteStart->denominator != 0)
                seconds = static_cast<double>(group->absoluteStart->numerator) /
                          static_cast<double>(group->absoluteStart->denominator);
            else
                seconds = secondsAtTick(song, toTick(group->startTick));
            start = groupStarts
                        .emplace(group->id, std::pair { seconds, lane.audio ? song.tickAtSeconds(seconds)
                                                                            : toTick(group->startTick) })
                        .first;
        }
        lane.startSeconds = start->second.first;
        lane.startTick = start->second.second;

        // Media is attached only when the resources retain the audio source; otherwise the lane
        // still gets its position and length.
        if (const auto* audio = std::get_if<RecordingAudioTake>(take))
        {
            if (resources != nullptr)
                if (const auto found = resources->audioOriginals.find(audio->audioSourceId);
                    found != resources->audioOriginals.end())
                    lane.media = found->second;
            lane.sourceStart = audio->sourceStartFrame;
            lane.length = std::min(audio->frameCount, lane.length);
        }
        else if (const auto* midi = std::get_if<RecordingMidiTake>(take))
        {
            lane.sourceStart = midi->sourceStartTick;
            lane.length = std::min(midi->lengthTick, lane.length);
            if (resources != nullptr)
                if (const auto found = resources->midiCapsuleSongs.find(midi->midiSourceId);
                    found != resources->midiCapsuleSongs.end() && found->second != nullptr)
                    if (const Track* capsuleTrack = found->second->findTrack(midi->sourceTrackId))
                    {
                        // The window covers capsule ticks from sourceStart to sourceStart + length
                        // and is placed at the lane's start. Example: source start 960, length
                        // 1920 and lane start 3840 show a capsule note at 1200 at tick 4080.
                        const std::int64_t from = toTick(lane.sourceStart);
                        lane.notes = TakeLaneNotes(found->second, capsuleTrack->notes.data(),
                                                   capsuleTrack->notes.size(), from,
                                                   from + toTick(lane.length), lane.startTick);
                    }
        }

        // Audio ends through seconds, so tempo changes count; for example, 96000 frames at 48000
        // Hz end two seconds after the start. MIDI ends at the start tick plus its length.
        lane.endTick =
            lane.audio
                ? song.tickAtSeconds(lane.startSeconds + static_cast<double>(lane.length) / rateOf(lane))
                : lane.startTick + toTick(lane.length);

        // Segments come only from an active comp that can be found in the state.
        if (group->activeCompId.has_value())
            if (const RecordingComp* comp = byId(state.comps, *group->activeCompId))
                lane.segments = comp->segments;

        // A later lane with the same id replaces an earlier one.
        lanes[source.id] = std::move(lane);
    }
    return lanes;
}

std::uint64_t laneSourcePositionAtX(const Song& song, const TimelineTrackState& lane, double x,
                                    double pixelsPerTick)
{
    // The negated comparison also rejects a NaN scale.
    if (!(pixelsPerTick > 0.0) || !std::isfinite(x))
        return 0;
    // x is rounded to the nearest tick; a tick at or before the lane's start gives 0, and one at
    // or after its end gives the full length.
    const double exact = std::round(x / pixelsPerTick);
    if (!(exact > static_cast<double>(lane.startTick)))
        return 0;
    if (exact >= static_cast<double>(lane.endTick))
        return lane.length;
    const auto tick = static_cast<std::int64_t>(exact);
    if (!lane.audio)
        return std::min(static_cast<std::uint64_t>(tick - lane.startTick), lane.length);
    // For audio the tick goes through seconds, so tempo changes count. Frames are capped at
    // 1.8e19, below the uint64 maximum, so the cast is defined.
    const double frames = std::round((secondsAtTick(song, tick) - lane.startSeconds) * rateOf(lane));
    if (!(frames > 0.0))
        return 0;
    return std::min(static_cast<std::uint64_t>(std::min(frames, 1.8e19)), lane.length);
}

std::int64_t laneTickAtPosition(const Song& song, const TimelineTrackState& lane, std::uint64_t position)
{
    // This reverses laneSourcePositionAtX: it adds ticks for MIDI and goes through seconds for
    // audio.
    if (!lane.audio)
        return toTick(position) + lane.startTick;
    return song.tickAtSeconds(static_cast<double>(position) / rateOf(lane) + lane.startSeconds);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> lanePhraseRange(const Song& song,
                                                                       const TimelineTrackState& lane,
                                                                       double startX, double endX,
                                                                       double pixelsPerTick)
{
    const std::uint64_t a = laneSourcePositionAtX(song, lane, startX, pixelsPerTick);
    const std::uint64_t b = laneSourcePositionAtX(song, lane, endX, pixelsPerTick);
    // Equal positions give no range, for example when both x's lie before the lane's start and
    // both map to 0.
    if (std::min(a, b) >= std::max(a, b))
        return std::nullopt;
    return std::pair { std::min(a, b), std::max(a, b) };
}

TakeStripLayout takeStripLayout(int viewportLeft, int visibleWidth) noexcept
{
    // w is the visible width minus 8, limited to 0..600. Audition takes up to 105 px, Use the next
    // 105, Exact the next 72, and the label the rest minus 10. Example: visible width 200 gives w
    // 192, so Audition gets 105, Use 87, Exact 0 and the label 0.
    const int w = std::min(std::max(visibleWidth - 8, 0), 600);
    const int e = std::min(w, 105);
    const int g = std::min(w - e, 105);
    const int l = std::min(w - e - g, 72);
    TakeStripLayout strip;
    strip.auditionX = viewportLeft + 5;
    // Each control gives up 2 px as a gap; an Audition share under 3 px gives width 0.
    strip.auditionWidth = e < 3 ? 0 : e - 2;
    strip.useX = viewportLeft + 5 + e;
    strip.useWidth = std::max(g - 2, 0);
    strip.exactX = viewportLeft + 5 + e + g;
    strip.exactWidth = std::max(l - 2, 0);
    strip.labelX = viewportLeft + 9 + e + g + l;
    strip.labelWidth = std::max(w - e - g - l - 10, 0);
    return strip;
}

int takeStripY(int trackRowIndex, int groupEndIndex, int rowHeight, int visibleTop) noexcept
{
    const int trackBottom = timelineRulerBand + trackRowIndex * rowHeight + rowHeight;
    const int groupEnd = groupEndIndex * rowHeight + 2;
    // The strip follows the visible top but goes no lower than groupEndIndex * rowHeight + 2 and
    // no higher than the bottom of the track's own row, then moves 1 pixel down.
    return std::min(groupEnd, std::max(trackBottom, visibleTop)) + 1;
}

} // namespace quillvane::desktop
