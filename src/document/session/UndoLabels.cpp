/*
 * Chooses the undo label for a change by comparing the song before and after, and returns the
 * label of the first category that differs in a fixed priority order. Track count, freeze, tempo,
 * time signature and automation are checked first. Then tracks at equal positions are compared in
 * one pass into TrackDifferences, and song-level checks are interleaved with the track categories.
 * When no category matches, the result is "Edit project", or "Rename project" if only the title
 * changed.
 */
#include "document/session/UndoLabels.h"

#include "document/model/Song.h"

#include <algorithm>
#include <cstddef>

namespace quillvane
{
namespace
{

// What differs between the tracks at equal positions; gathered in one pass.
struct TrackDifferences
{
    // Each flag is true when any track position differs in that respect.
    bool instrument = false;
    bool sampler = false;
    bool effects = false;
    bool routing = false;
    bool audioClips = false;
    bool midiClips = false;
    bool notes = false;
    bool controllers = false;
    bool gain = false;
    bool pan = false;
    bool mute = false;
    bool solo = false;
    bool locked = false;
    bool name = false;
    // Totals over all tracks, not per track, so the counted labels compare song-wide counts.
    std::size_t audioClipsBefore = 0;
    std::size_t audioClipsAfter = 0;
    std::size_t notesBefore = 0;
    std::size_t notesAfter = 0;
};

void compareTracks(const Track& b, const Track& a, TrackDifferences& d)
{
    // `b` is the track before and `a` the track after. A change of program, kind or role also
    // counts as an instrument change.
    d.instrument = d.instrument || b.instrument != a.instrument || b.program != a.program ||
                   b.trackKind != a.trackKind || b.role != a.role;
    d.sampler = d.sampler || b.sampler != a.sampler;
    d.effects = d.effects || b.effects != a.effects;
    d.routing = d.routing || b.outputTarget != a.outputTarget || b.sends != a.sends ||
                b.midiChannel != a.midiChannel || b.sharedKitOwnerID != a.sharedKitOwnerID ||
                b.padNote != a.padNote || b.sharedKit != a.sharedKit;
    d.audioClips = d.audioClips || b.audioClips != a.audioClips;
    d.midiClips = d.midiClips || b.midiClips != a.midiClips || b.sharedKitSources != a.sharedKitSources;
    d.notes = d.notes || b.notes != a.notes;
    d.controllers = d.controllers || b.controllers != a.controllers;
    d.gain = d.gain || b.gain != a.gain;
    d.pan = d.pan || b.pan != a.pan;
    d.mute = d.mute || b.mute != a.mute;
    d.solo = d.solo || b.solo != a.solo;
    d.locked = d.locked || b.locked != a.locked;
    d.name = d.name || b.name != a.name;
    // Counts accumulate at every position, changed or not. If one track gains a clip while another
    // loses one, the totals match and the label stays "Edit audio clips".
    d.audioClipsBefore += b.audioClips.size();
    d.audioClipsAfter += a.audioClips.size();
    d.notesBefore += b.notes.size();
    d.notesAfter += a.notes.size();
}

// Every track of `before` has an equal track somewhere in `after`.
bool isReorder(const Song& before, const Song& after)
{
    // Uses Track equality and checks only that each old track is found somewhere; the two track
    // counts are already known to be equal here.
    return std::all_of(
        before.tracks.begin(), before.tracks.end(),
        [&](const Track& track)
        { return std::find(after.tracks.begin(), after.tracks.end(), track) != after.tracks.end(); });
}

std::string countedLabel(const char* label, std::size_t before, std::size_t after, const char* more,
                         const char* fewer)
{
    // More items after the change gives the `more` label, fewer gives `fewer`, and an equal count
    // gives the plain label.
    if (after > before)
        return more;
    if (after < before)
        return fewer;
    return label;
}

} // namespace

std::string undoLabelFor(const Song& before, const Song& after)
{
    const auto& b = before;
    const auto& a = after;
    if (b.tracks.size() != a.tracks.size())
    {
        const bool added = a.tracks.size() > b.tracks.size();
        const auto difference = added ? a.tracks.size() - b.tracks.size() : b.tracks.size() - a.tracks.size();
        std::string label = added ? "Add track" : "Delete track";
        // Going from 4 tracks to 6 gives "Add tracks"; going from 4 to 3 gives "Delete track".
        if (difference > 1)
            label += 's';
        return label;
    }
    if (b.frozenTracks != a.frozenTracks)
        return "Change track freeze";
    if (b.tempoMode != a.tempoMode || b.tempos != a.tempos || b.settings.tempo != a.settings.tempo)
        return "Change tempo";
    if (b.meters != a.meters)
        return "Change time signature";
    if (b.automationLanes != a.automationLanes)
        return "Edit automation";

    TrackDifferences d;
    for (std::size_t position = 0; position < b.tracks.size(); ++position)
    {
        // The first position whose id differs ends the comparison. The flags gathered for earlier
        // positions are then discarded.
        if (b.tracks[position].id != a.tracks[position].id)
            return isReorder(b, a) ? "Reorder tracks" : "Edit tracks";
        compareTracks(b.tracks[position], a.tracks[position], d);
    }

    // The checks below run in priority order, so an edit that changes both an instrument and some
    // notes is labelled "Change instrument".
    if (d.instrument)
        return "Change instrument";
    if (d.sampler)
        return "Edit sampler";
    if (d.effects || b.masterEffects != a.masterEffects)
        return "Edit plug-ins";
    if (d.routing || b.routingNodes != a.routingNodes)
        return "Edit routing";
    if (d.audioClips)
        return countedLabel("Edit audio clips", d.audioClipsBefore, d.audioClipsAfter, "Add audio clips",
                            "Delete audio clips");
    if (d.midiClips)
        return "Edit MIDI clips";
    if (d.notes)
        return countedLabel("Edit notes", d.notesBefore, d.notesAfter, "Add notes", "Delete notes");
    if (d.controllers)
        return "Edit MIDI expression";
    if (b.patterns != a.patterns)
        return "Edit patterns";
    if (d.gain || b.masterGain != a.masterGain)
        return "Change volume";
    if (d.pan || b.masterPan != a.masterPan)
        return "Change pan";
    if (d.mute || b.masterMute != a.masterMute)
        return "Change mute";
    if (d.solo)
        return "Change solo";
    if (d.locked)
        return "Change track lock";
    if (d.name)
        return "Rename track";
    if (b.sections != a.sections || b.arrangementBars != a.arrangementBars ||
        b.explicitEndTick != a.explicitEndTick)
        return "Edit arrangement";
    if (b.markers != a.markers)
        return "Edit markers";
    if (b.loopRange != a.loopRange)
        return "Change loop range";
    if (b.settings.key != a.settings.key || b.settings.minor != a.settings.minor ||
        b.settings.scaleId != a.settings.scaleId)
        return "Change key or scale";
    if (b.chords != a.chords || b.harmonyLocked != a.harmonyLocked)
        return "Edit harmony";
    if (b.settings != a.settings)
        return "Change project settings";
    // Reached when no listed category differs: an unchanged title means the difference lies in
    // something not checked above.
    if (b.title == a.title)
        return "Edit project";
    return "Rename project";
}

} // namespace quillvane
