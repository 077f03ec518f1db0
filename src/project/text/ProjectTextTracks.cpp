/*
 * Writes and reads the track records and the per-track tables that follow them in the project
 * text. readTrackRecords builds the song's tracks from the main records, and older format versions
 * are read without the fields they lack. Each later table (clip, event, performance, shared kit,
 * presentation, step row) must list every song track in order, checked by id, and fills in fields
 * of those existing tracks. Counts are checked against document-wide budgets that shrink as they
 * are read: one for notes, controllers and phrases together, one for audio clips, and one for
 * placements in each placement table. The writers always emit the newest layout.
 */
#include "project/text/ProjectTextTracks.h"

#include "project/packages/RuntimeErrors.h"
#include "project/text/ListSegmentMeasures.h"
#include "project/text/ProjectTextFormat.h"
#include "project/text/ProjectTextPlugins.h"
#include "project/text/ProjectTextReading.h"
#include "project/text/ProjectTextWriting.h"

#include <algorithm>
#include <string>

namespace quillvane
{
namespace
{

// Format versions from which a track record carries plug-ins, then the track kind and audio clips,
// then region ids on notes, controllers and phrases.
constexpr std::int32_t firstVersionWithPlugins = 2;
constexpr std::int32_t firstVersionWithAudio = 3;
constexpr std::int32_t firstVersionWithRegionIds = 6;
constexpr std::int64_t maxTrackEffects = 8;
constexpr std::int64_t maxPlacementNames = 16'384;

// Lists grow as their items are read rather than being sized from the count up front, so a
// short text that claims a long list costs no more memory than it actually carries.
constexpr std::int64_t largestReservation = 4096;

template <typename Items>
void reserveFor(Items& items, std::int64_t count)
{
    items.reserve(static_cast<std::size_t>(std::min(count, largestReservation)));
}

// The shared placement layout, used by midiClip lines and, followed by origin ids, by
// sharedKitSource lines.
void writePlacementFields(std::ostream& out, const MidiClip& clip)
{
    writeTextField(out, clip.id);
    writeTextField(out, clip.patternId);
    writeInt64Field(out, clip.start);
    writeInt64Field(out, clip.sourceOffset);
    writeInt64Field(out, clip.length);
    writeBooleanField(out, clip.loop);
    writeInt32Field(out, clip.transpose);
    writeBooleanField(out, clip.muted);
    writeBooleanField(out, clip.locked);
}

// Reads the fields in the order writePlacementFields writes them. The name and origin ids are left
// to the tables read later.
MidiClip readPlacementFields(std::istream& in)
{
    MidiClip clip;
    clip.id = readText(in);
    clip.patternId = readText(in);
    clip.start = readInt64(in);
    clip.sourceOffset = readInt64(in);
    clip.length = readInt64(in);
    clip.loop = readBool(in);
    clip.transpose = readInt32(in);
    clip.muted = readBool(in);
    clip.locked = readBool(in);
    return clip;
}

// Always writes the newest layout: the track kind, region ids, and the plug-in and audio-clip
// lists are all present.
void writeTrackRecord(std::ostream& out, const Track& track)
{
    writeKeyword(out, "track");
    writeTextField(out, track.id);
    writeTextField(out, track.name);
    writeInt32Field(out, track.role);
    writeInt32Field(out, track.midiChannel);
    writeInt32Field(out, track.program);
    writeReal32Field(out, track.gain);
    writeReal32Field(out, track.pan);
    writeBooleanField(out, track.mute);
    writeBooleanField(out, track.solo);
    writeBooleanField(out, track.locked);
    writeUInt64Field(out, track.revision);
    writeKeyword(out, "trackKind");
    writeInt32Field(out, track.trackKind);

    writeCountLine(out, "notes", track.notes.size());
    // The note lines follow the count line, and the reader reads noteCount of them in this field
    // order.
    writeListSegment(out, ListSegment::recordNotes, track.notes,
                     [&](std::ostream& o)
                     {
                         for (const auto& note : track.notes)
                         {
                             writeKeyword(o, "note");
                             writeInt64Field(o, note.start);
                             writeInt64Field(o, note.length);
                             writeInt32Field(o, note.pitch);
                             writeInt32Field(o, note.velocity);
                             writeBooleanField(o, note.locked);
                             writeTextField(o, note.regionId);
                         }
                     });
    writeCountLine(out, "controllers", track.controllers.size());
    writeListSegment(out, ListSegment::recordControllers, track.controllers,
                     [&](std::ostream& o)
                     {
                         for (const auto& event : track.controllers)
                         {
                             writeKeyword(o, "controller");
                             writeInt64Field(o, event.tick);
                             writeInt32Field(o, event.controller);
                             writeInt32Field(o, event.value);
                             writeTextField(o, event.regionId);
                         }
                     });
    writeCountLine(out, "phrases", track.phrases.size());
    writeListSegment(out, ListSegment::recordPhrases, track.phrases,
                     [&](std::ostream& o)
                     {
                         for (const auto& phrase : track.phrases)
                         {
                             writeKeyword(o, "phrase");
                             writeInt64Field(o, phrase.start);
                             writeInt64Field(o, phrase.length);
                             writeTextField(o, phrase.label);
                             writeTextField(o, phrase.regionId);
                         }
                     });

    // The instrument is written as a count of 0 or 1 so that the reader can bound it with
    // readCount.
    writeCountLine(out, "instrument", track.instrument.has_value() ? 1 : 0);
    if (track.instrument.has_value())
        writePluginLine(out, *track.instrument);
    writeCountLine(out, "effects", track.effects.size());
    for (const auto& effect : track.effects)
        writePluginLine(out, effect);
    writeCountLine(out, "audioClips", track.audioClips.size());
    for (const auto& clip : track.audioClips)
        writeAudioClip(out, clip);
}

// Reads one track record; `items` is what is left of the document's budget of notes,
// controllers and phrases, `audioClips` of its audio clips.
Track readTrackRecord(std::istream& in, const AudioClipReadContext& clips, std::int64_t& items,
                      std::int64_t& audioClips)
{
    const auto version = clips.version;
    // The version in the read context decides which fields this record has. Records before version
    // 6 leave the region ids at their defaults.
    const bool regionIds = version >= firstVersionWithRegionIds;
    expectKeyword(in, "track");
    Track track;
    track.id = readText(in);
    track.name = readText(in);
    track.role = readInt32(in);
    track.midiChannel = readInt32(in);
    track.program = readInt32(in);
    track.gain = readReal32(in);
    track.pan = readReal32(in);
    track.mute = readBool(in);
    track.solo = readBool(in);
    track.locked = readBool(in);
    track.revision = readUInt64(in);
    // Before version 3 there is no trackKind keyword, and the track keeps Track's default kind.
    if (version >= firstVersionWithAudio)
    {
        expectKeyword(in, "trackKind");
        track.trackKind = readInt32(in);
    }

    // The note count is bounded by the whole remaining item budget.
    const auto noteCount = readCount(in, "notes", items);
    reserveFor(track.notes, noteCount);
    for (std::int64_t index = 0; index < noteCount; ++index)
    {
        expectKeyword(in, "note");
        Note note;
        note.start = readInt64(in);
        note.length = readInt64(in);
        note.pitch = readInt32(in);
        note.velocity = readInt32(in);
        note.locked = readBool(in);
        if (regionIds)
            note.regionId = readText(in);
        track.notes.push_back(std::move(note));
    }
    // Controllers may use only what the notes have left: with 100 items left and 60 notes, at most
    // 40 controllers. Phrases then get what both have left, so 60 notes and 30 controllers allow
    // 10 phrases.
    const auto controllerCount = readCount(in, "controllers", items - noteCount);
    reserveFor(track.controllers, controllerCount);
    for (std::int64_t index = 0; index < controllerCount; ++index)
    {
        expectKeyword(in, "controller");
        ControllerEvent event;
        event.tick = readInt64(in);
        event.controller = readInt32(in);
        event.value = readInt32(in);
        if (regionIds)
            event.regionId = readText(in);
        track.controllers.push_back(std::move(event));
    }
    const auto phraseCount = readCount(in, "phrases", items - noteCount - controllerCount);
    reserveFor(track.phrases, phraseCount);
    for (std::int64_t index = 0; index < phraseCount; ++index)
    {
        expectKeyword(in, "phrase");
        Phrase phrase;
        phrase.start = readInt64(in);
        phrase.length = readInt64(in);
        phrase.label = readText(in);
        if (regionIds)
            phrase.regionId = readText(in);
        track.phrases.push_back(std::move(phrase));
    }
    // The budget is charged once, after all three lists, and the next track's record is bounded by
    // what remains.
    items -= noteCount + controllerCount + phraseCount;

    if (version >= firstVersionWithPlugins)
    {
        // A count of 0 means no instrument, and readCount rejects anything above 1.
        if (readCount(in, "instrument", 1) == 1)
            track.instrument = readPluginLine(in);
        const auto effectCount = readCount(in, "effects", maxTrackEffects);
        // effectCount is at most 8, so it is reserved in full.
        track.effects.reserve(static_cast<std::size_t>(effectCount));
        for (std::int64_t index = 0; index < effectCount; ++index)
            track.effects.push_back(readPluginLine(in));
    }
    if (version >= firstVersionWithAudio)
    {
        // Audio clips draw on their own document budget, which is charged before the clips are
        // read.
        const auto clipCount = readCount(in, "audioClips", audioClips);
        audioClips -= clipCount;
        reserveFor(track.audioClips, clipCount);
        for (std::int64_t index = 0; index < clipCount; ++index)
            track.audioClips.push_back(readAudioClip(in, clips));
    }
    return track;
}

// The count line of a table, which must list every track.
void readTableCount(std::istream& in, std::string_view keyword, const Song& song, const char* mismatch)
{
    // The count is first bounded by 64 and must then equal the song's track count exactly.
    const auto count = readCount(in, keyword, maxTrackTableEntries);
    requireOrThrow(static_cast<std::size_t>(count) == song.tracks.size(), mismatch);
}

void expectTrackEntry(std::istream& in, std::string_view keyword, const Track& track, const char* mismatch)
{
    expectKeyword(in, keyword);
    requireOrThrow(readText(in) == track.id, mismatch);
}

void writeTrackEntry(std::ostream& out, std::string_view keyword, const Track& track)
{
    writeKeyword(out, keyword);
    writeTextField(out, track.id);
}

void writePlacementNames(std::ostream& out, const std::vector<MidiClip>& clips)
{
    writeCountLine(out, "placementNames", clips.size());
    for (const auto& clip : clips)
    {
        writeKeyword(out, "placementName");
        writeTextField(out, clip.id);
        writeTextField(out, clip.name);
    }
}

// Names are matched to placements by position and checked by id, so the names must list the
// placements in the order they were read.
void readPlacementNames(std::istream& in, std::vector<MidiClip>& clips)
{
    const auto count = readCount(in, "placementNames", maxPlacementNames);
    requireOrThrow(static_cast<std::size_t>(count) == clips.size(), "Placement name count mismatch.");
    for (auto& clip : clips)
    {
        expectKeyword(in, "placementName");
        requireOrThrow(readText(in) == clip.id, "Placement name identity mismatch.");
        clip.name = readText(in);
    }
}

} // namespace

void writeTrackRecords(std::ostream& out, const Song& song)
{
    writeCountLine(out, "tracks", song.tracks.size());
    for (const auto& track : song.tracks)
        writeTrackRecord(out, track);
}

void readTrackRecords(std::istream& in, Song& song, const AudioClipReadContext& clips)
{
    // Both budgets start full here and are shared by every track record in the document.
    const auto count = readCount(in, "tracks", maxProjectTextTracks);
    std::int64_t items = maxTrackPerformanceItems;
    std::int64_t audioClips = maxProjectAudioClips;
    std::vector<Track> tracks;
    // The reservation is capped at 64 tracks, whatever the count claims.
    tracks.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, maxTrackTableEntries)));
    for (std::int64_t index = 0; index < count; ++index)
        tracks.push_back(readTrackRecord(in, clips, items, audioClips));
    // The song's tracks are replaced only after every record has been read, and every later table
    // is checked against these tracks.
    song.tracks = std::move(tracks);
}

void writeClipTracks(std::ostream& out, const Song& song)
{
    writeCountLine(out, "clipTracks", song.tracks.size());
    for (const auto& track : song.tracks)
    {
        writeTrackEntry(out, "clipTrack", track);
        // The placement count is a plain unsigned field, not a count line, so the reader bounds it
        // itself.
        writeUInt64Field(out, track.midiClips.size());
        for (const auto& clip : track.midiClips)
        {
            writeKeyword(out, "midiClip");
            writePlacementFields(out, clip);
        }
    }
}

void readClipTracks(std::istream& in, Song& song)
{
    readTableCount(in, "clipTracks", song, "Pattern track count mismatch.");
    std::uint64_t placements = 0;
    for (auto& track : song.tracks)
    {
        expectTrackEntry(in, "clipTrack", track, "Pattern track identity mismatch.");
        const auto count = readUInt64(in);
        // placements never exceeds maxProjectPlacements, so the subtraction cannot wrap. The
        // budget is shared by all tracks of this table.
        requireOrThrow(count <= maxProjectPlacements - placements, "Too many pattern placements.");
        placements += count;
        std::vector<MidiClip> clips;
        reserveFor(clips, static_cast<std::int64_t>(count));
        for (std::uint64_t index = 0; index < count; ++index)
        {
            expectKeyword(in, "midiClip");
            clips.push_back(readPlacementFields(in));
        }
        // Placements are replaced track by track, so a failure leaves earlier tracks holding their
        // new placements.
        track.midiClips = std::move(clips);
    }
}

void writeEventTracks(std::ostream& out, const Song& song)
{
    writeCountLine(out, "eventTracks", song.tracks.size());
    for (const auto& track : song.tracks)
    {
        // The event fields are written inline with no per-item keyword, and the reader relies on
        // the note and controller counts matching the track exactly.
        writeTrackEntry(out, "eventTrack", track);
        writeUInt64Field(out, track.notes.size());
        writeUInt64Field(out, track.controllers.size());
        writeListSegment(out, ListSegment::eventNotes, track.notes,
                         [&](std::ostream& o)
                         {
                             for (const auto& note : track.notes)
                             {
                                 writeTextField(o, note.id);
                                 writeReal32Field(o, note.probability);
                                 writeInt32Field(o, note.ratchets);
                                 writeInt64Field(o, note.swingOffset);
                             }
                         });
        writeListSegment(out, ListSegment::eventControllers, track.controllers,
                         [&](std::ostream& o)
                         {
                             for (const auto& event : track.controllers)
                                 writeTextField(o, event.id);
                         });
    }
}

void readEventTracks(std::istream& in, Song& song)
{
    readTableCount(in, "eventTracks", song, "Event track count mismatch.");
    for (auto& track : song.tracks)
    {
        expectKeyword(in, "eventTrack");
        // The id and both counts are all read before a single check, so one error covers a
        // mismatch in any of them.
        const bool sameTrack = readText(in) == track.id;
        const auto notes = readUInt64(in);
        const auto controllers = readUInt64(in);
        requireOrThrow(sameTrack && notes == track.notes.size() && controllers == track.controllers.size(),
                       "Event identity count mismatch.");
        // Only the id, probability, ratchets and swing offset are taken here. The note's other
        // fields come from the track record.
        for (auto& note : track.notes)
        {
            note.id = readText(in);
            note.probability = readReal32(in);
            note.ratchets = readInt32(in);
            note.swingOffset = readInt64(in);
        }
        for (auto& event : track.controllers)
            event.id = readText(in);
    }
}

void writePerformanceTracks(std::ostream& out, const Song& song)
{
    writeCountLine(out, "performanceTracks", song.tracks.size());
    for (const auto& track : song.tracks)
    {
        writeTrackEntry(out, "performanceTrack", track);
        writeUInt64Field(out, track.notes.size());
        writeListSegment(out, ListSegment::performanceSeeds, track.notes,
                         [&](std::ostream& o)
                         {
                             for (const auto& note : track.notes)
                                 writeUInt32Field(o, note.variationSeed);
                         });
        writeUInt64Field(out, track.midiClips.size());
        for (const auto& clip : track.midiClips)
        {
            writeTextField(out, clip.id);
            writeTextField(out, clip.originTrackId);
            writeTextField(out, clip.originClipId);
        }
    }
}

void readPerformanceTracks(std::istream& in, Song& song)
{
    readTableCount(in, "performanceTracks", song, "Performance track count mismatch.");
    for (auto& track : song.tracks)
    {
        expectKeyword(in, "performanceTrack");
        const bool sameTrack = readText(in) == track.id;
        // If the id does not match, the note count is not read, because the check throws anyway.
        requireOrThrow(sameTrack && readUInt64(in) == track.notes.size(),
                       "Performance track identity mismatch.");
        for (auto& note : track.notes)
            readValue(in, note.variationSeed);
        requireOrThrow(readUInt64(in) == track.midiClips.size(), "Performance placement count mismatch.");
        for (auto& clip : track.midiClips)
        {
            // Origins are matched to placements by position and checked by placement id.
            requireOrThrow(readText(in) == clip.id, "Performance placement identity mismatch.");
            clip.originTrackId = readText(in);
            clip.originClipId = readText(in);
        }
    }
}

void writeSharedKitTracks(std::ostream& out, const Song& song)
{
    writeCountLine(out, "sharedKitTracks", song.tracks.size());
    for (const auto& track : song.tracks)
    {
        writeTrackEntry(out, "sharedKitTrack", track);
        writeBooleanField(out, track.sharedKit);
        writeTextField(out, track.sharedKitOwnerID);
        writeInt32Field(out, track.padNote);
        writeUInt64Field(out, track.sharedKitSources.size());
        for (const auto& source : track.sharedKitSources)
        {
            writeKeyword(out, "sharedKitSource");
            writePlacementFields(out, source);
            writeTextField(out, source.originTrackId);
            writeTextField(out, source.originClipId);
        }
    }
}

void readSharedKitTracks(std::istream& in, Song& song)
{
    readTableCount(in, "sharedKitTracks", song, "Shared kit track count mismatch.");
    // This table has its own placement budget, separate from the clip table's.
    std::uint64_t placements = 0;
    for (auto& track : song.tracks)
    {
        expectTrackEntry(in, "sharedKitTrack", track, "Shared kit track identity mismatch.");
        track.sharedKit = readBool(in);
        track.sharedKitOwnerID = readText(in);
        track.padNote = readInt32(in);
        const auto count = readUInt64(in);
        // This is the same non-wrapping check as in the clip table.
        requireOrThrow(count <= maxProjectPlacements - placements,
                       "Too many retained drum source placements.");
        placements += count;
        std::vector<MidiClip> sources;
        reserveFor(sources, static_cast<std::int64_t>(count));
        for (std::uint64_t index = 0; index < count; ++index)
        {
            expectKeyword(in, "sharedKitSource");
            // A source reuses the placement layout and then adds its origin track and clip ids.
            auto source = readPlacementFields(in);
            source.originTrackId = readText(in);
            source.originClipId = readText(in);
            sources.push_back(std::move(source));
        }
        track.sharedKitSources = std::move(sources);
    }
}

void writePresentationTracks(std::ostream& out, const Song& song)
{
    writeCountLine(out, "presentationTracks", song.tracks.size());
    for (const auto& track : song.tracks)
    {
        writeTrackEntry(out, "presentationTrack", track);
        writeUInt32Field(out, track.color);
        // Names for the MIDI placements come first, then those for the shared kit sources, and the
        // reader takes them in that order.
        writePlacementNames(out, track.midiClips);
        writePlacementNames(out, track.sharedKitSources);
    }
}

void readPresentationTracks(std::istream& in, Song& song)
{
    readTableCount(in, "presentationTracks", song, "Track appearance count mismatch.");
    for (auto& track : song.tracks)
    {
        expectTrackEntry(in, "presentationTrack", track, "Track appearance identity mismatch.");
        readValue(in, track.color);
        // Names are written into placements already read by the clip and shared kit tables.
        // Without those placements, the name counts cannot match.
        readPlacementNames(in, track.midiClips.mutableVector());
        readPlacementNames(in, track.sharedKitSources);
    }
}

void writeStepRowTracks(std::ostream& out, const Song& song)
{
    writeCountLine(out, "stepRowTracks", song.tracks.size());
    for (const auto& track : song.tracks)
    {
        writeTrackEntry(out, "stepRowTrack", track);
        writeUInt64Field(out, track.stepRows.size());
        // Iterating the std::map writes the rows in ascending pitch order.
        for (const auto& [pitch, row] : track.stepRows)
        {
            writeKeyword(out, "stepRow");
            writeInt32Field(out, pitch);
            writeTextField(out, row.name);
            writeBooleanField(out, row.muted);
            writeBooleanField(out, row.solo);
        }
    }
}

void readStepRowTracks(std::istream& in, Song& song)
{
    readTableCount(in, "stepRowTracks", song, "Step row track count mismatch.");
    for (auto& track : song.tracks)
    {
        expectTrackEntry(in, "stepRowTrack", track, "Step row track identity mismatch.");
        const auto count = readUInt64(in);
        // The count is checked before any row is read. The rows go into a map, so nothing is
        // reserved.
        requireOrThrow(count <= maxStepRowsPerTrackRecord, "Too many step row settings.");
        std::map<std::int32_t, StepRowSettings> rows;
        for (std::uint64_t index = 0; index < count; ++index)
        {
            expectKeyword(in, "stepRow");
            const auto pitch = readInt32(in);
            StepRowSettings row;
            row.name = readText(in, stepRowTextFieldLimit);
            row.muted = readBool(in);
            row.solo = readBool(in);
            // A pitch given twice fails instead of overwriting the first row.
            requireOrThrow(rows.emplace(pitch, std::move(row)).second, "Duplicate step row pitch.");
        }
        // The track's rows are replaced as a whole, also when the count is 0.
        track.stepRows = std::move(rows);
    }
}

} // namespace quillvane
