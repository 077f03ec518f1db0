/*
 * Checks that a finished capture's destinations and time span still fit the song before its takes
 * are published. checkDestinations looks up each destination in both the start snapshot and the
 * base song and throws at the first problem, in this order: count, empty or repeated id, missing
 * track, kind and editability, lock, freeze, then a per-kind change check.
 * requireOutsideLockedSections measures the recording's span against each locked section in
 * seconds.
 */
#include "recording/capture/TrackRecordingCapture.h"

#include "recording/RecordingStateError.h"
#include "recording/takes/TakeContextChecks.h"

#include <set>
#include <stdexcept>
#include <string_view>

namespace quillvane
{
namespace
{

bool frozenInto(const Song& song, const std::string& trackId)
{
    // A track counts as frozen whether it is the source or the audio side of a link.
    for (const auto& link : song.frozenTracks)
        if (link.sourceTrackId == trackId || link.audioTrackId == trackId)
            return true;
    return false;
}

} // namespace

void TrackRecordingCapture::checkDestinations(const std::vector<std::string>& destinations,
                                              std::int32_t kind) const
{
    if (destinations.size() > maxRecordingDestinations)
        throw RecordingStateError("Too many recording destinations.");
    // The views point into `destinations`, which outlives the set.
    std::set<std::string_view> seen;
    for (const std::string& id : destinations)
    {
        if (id.empty() || !seen.insert(id).second)
            throw RecordingStateError("A recording destination is missing or duplicated.");
        const Track* started = startSnapshot.findTrack(id);
        const Track* base = baseSong.findTrack(id);
        // Unlike every other refusal here, a missing track throws std::invalid_argument rather
        // than RecordingStateError.
        if (started == nullptr || base == nullptr)
            throw std::invalid_argument(
                "The armed MIDI track no longer exists. The take is retained for recovery.");
        const auto uneditable = [kind](const Track& track)
        { return track.trackKind != kind || track.sharedKit || track.auxiliaryOwner; };
        // The kit-mix routing mark is checked only on the base song.
        if (uneditable(*started) || uneditable(*base) || base->kitMixRouted)
            throw RecordingStateError(
                "A recording destination changed kind or is not an editable track. Recover the "
                "captured takes separately.");
        if (started->locked || base->locked)
            throw RecordingStateError("Unlock the recorded destination before preparing its takes.");
        if (frozenInto(startSnapshot, id) || frozenInto(baseSong, id))
            throw RecordingStateError(
                "A recording destination was frozen. The captured takes need recovery.");
        // Kind 1 takes the audio path; every other kind goes through the MIDI take-context check.
        if (kind == 1)
        {
            // The clip lists are compared as whole vectors, so any clip edit during capture
            // refuses, even one outside the recorded range.
            if (started->audioClips.asVector() != base->audioClips.asVector() ||
                started->sharedKitOwnerID != base->sharedKitOwnerID)
                throw RecordingStateError(
                    "The recorded audio destination changed during capture. Recover the "
                    "original takes separately.");
        }
        else
        {
            requireTakeContextUnchanged(baseSong, startSnapshot, id);
        }
    }
}

void requireOutsideLockedSections(const Song& song, std::int64_t startTick, double durationSeconds)
{
    const double start = secondsAtTick(song, startTick);
    for (const Section& section : song.sections)
    {
        if (!section.locked)
            continue;
        // A negative startTick marks a section placed by bars, whose bounds come from tickAtBar
        // instead.
        const bool anchored = section.startTick >= 0;
        const std::int64_t endTick = anchored ? section.startTick + section.lengthTicks
                                              : song.tickAtBar(section.startBar + section.bars);
        // A section that ends at 10 s is skipped for a recording that starts at 10 s.
        if (start >= secondsAtTick(song, endTick))
            continue;
        const std::int64_t beginTick = anchored ? section.startTick : song.tickAtBar(section.startBar);
        // A recording starting at 4 s for 2 s ends at 6 s; a locked section beginning at 6 s is
        // not exceeded, so the recording passes.
        if (start + durationSeconds > secondsAtTick(song, beginTick))
            throw RecordingStateError(
                "A retained recording overlaps a locked section. Unlock it or recover the takes separately.");
    }
}

} // namespace quillvane
