/*
 * Serializes a Song into the project text format, either into a returned string or into a stream
 * the caller passes in. writeProjectText validates the song, collects its media inventory and
 * checks the requested version, then hands off to writeDocument. writeDocument emits the sections
 * in a fixed order. Each helper writes a keyword and its fields, plus count lines ahead of each
 * list, so the order of the calls is the layout of the text. Several late tables
 * (performancePatterns, tempoCurves, patternMeters, sectionAnchors, chordAnchors) walk the same
 * song lists as earlier records and carry no ids of their own, so entries pair with those records
 * by position.
 */
#include "project/serialization/ProjectText.h"

#include "project/packages/ProjectMediaInventory.h"
#include "project/packages/RuntimeErrors.h"
#include "project/serialization/ProjectSongValidation.h"
#include "project/text/ProjectTextFormat.h"
#include "project/text/ProjectTextFrozenTracks.h"
#include "project/text/ProjectTextPlugins.h"
#include "project/text/ProjectTextRouting.h"
#include "project/text/ProjectTextSampler.h"
#include "project/text/ProjectTextTracks.h"
#include "project/text/ProjectTextWriting.h"

#include <sstream>

namespace quillvane
{
namespace
{

// Each record has one keyword followed by bare fields, so a field is identified only by its place
// in the sequence; inserting or reordering a write shifts every later field of the record.
void writeSongHeaderRecords(std::ostream& out, const Song& song)
{
    const auto& settings = song.settings;
    writeKeyword(out, "title");
    writeTextField(out, song.title);
    writeKeyword(out, "engine");
    writeTextField(out, song.engine);
    writeKeyword(out, "settings");
    writeUInt64Field(out, settings.seed);
    writeReal64Field(out, settings.tempo);
    writeInt32Field(out, settings.key);
    writeBooleanField(out, settings.minor);
    writeBooleanField(out, settings.settingsFlag);
    writeReal32Field(out, settings.energy);
    writeReal32Field(out, settings.density);
    writeReal32Field(out, settings.variation);
    writeReal32Field(out, settings.swing);
    writeReal32Field(out, settings.tightness);
    writeTextField(out, settings.style);
    writeTextField(out, settings.prompt);
    writeKeyword(out, "scale");
    writeInt32Field(out, settings.scaleId);
    writeKeyword(out, "composition");
    writeReal32Field(out, settings.melodicComplexity);
    writeReal32Field(out, settings.harmonicComplexity);
    writeReal32Field(out, settings.repetition);
    // The count line comes before the records it announces; an empty history writes a count of 0
    // and no generation records.
    writeCountLine(out, "generationHistory", song.generationHistory.size());
    for (const auto& record : song.generationHistory)
    {
        writeKeyword(out, "generation");
        writeTextField(out, record.model);
        writeTextField(out, record.prompt);
        writeTextField(out, record.summary);
    }
}

// Writes the harmonyLocked flag, then one record per section. Tick anchors for the same sections
// are written later by writeTimingTables, in this same order.
void writeSections(std::ostream& out, const Song& song)
{
    writeKeyword(out, "harmonyLocked");
    writeBooleanField(out, song.harmonyLocked);
    writeCountLine(out, "sections", song.sections.size());
    for (const auto& section : song.sections)
    {
        writeKeyword(out, "section");
        writeTextField(out, section.id);
        writeTextField(out, section.name);
        writeInt32Field(out, section.kind);
        writeInt32Field(out, section.startBar);
        writeInt32Field(out, section.bars);
        writeReal32Field(out, section.energy);
        writeBooleanField(out, section.locked);
    }
}

void writeTimeline(std::ostream& out, const Song& song)
{
    writeCountLine(out, "chords", song.chords.size());
    for (const auto& chord : song.chords)
    {
        writeKeyword(out, "chord");
        writeInt32Field(out, chord.bar);
        writeInt32Field(out, chord.rootPitchClass);
        writeTextField(out, chord.symbol);
        // Each chord carries its own pitch count ahead of the pitches, so a triad writes 3
        // followed by three pitch fields.
        writeInt32Field(out, static_cast<std::int32_t>(chord.pitches.size()));
        for (const auto pitch : chord.pitches)
            writeInt32Field(out, pitch);
    }
    writeCountLine(out, "tempos", song.tempos.size());
    for (const auto& point : song.tempos)
    {
        writeKeyword(out, "tempo");
        writeInt64Field(out, point.tick);
        writeReal64Field(out, point.bpm);
    }
    writeCountLine(out, "markers", song.markers.size());
    for (const auto& marker : song.markers)
    {
        writeKeyword(out, "marker");
        writeTextField(out, marker.id);
        writeTextField(out, marker.name);
        writeInt64Field(out, marker.tick);
        writeUInt64Field(out, marker.color);
    }
    writeKeyword(out, "loopRange");
    // The presence flag is always written, and start and end only when a range exists, so an
    // absent loop range is just the keyword and false.
    writeBooleanField(out, song.loopRange.has_value());
    if (song.loopRange.has_value())
    {
        writeInt64Field(out, song.loopRange->start);
        writeInt64Field(out, song.loopRange->end);
    }
    writeKeyword(out, "arrangementBars");
    writeInt32Field(out, song.arrangementBars);
}

// Writes lists nested inside each pattern record: first its notes, then its controller events,
// each list behind its own count line.
void writePatterns(std::ostream& out, const Song& song)
{
    writeCountLine(out, "patterns", song.patterns.size());
    for (const auto& pattern : song.patterns)
    {
        writeKeyword(out, "pattern");
        writeTextField(out, pattern.id);
        writeTextField(out, pattern.name);
        writeInt64Field(out, pattern.length);
        writeUInt64Field(out, pattern.revision);
        writeCountLine(out, "patternNotes", pattern.notes.size());
        for (const auto& note : pattern.notes)
        {
            writeKeyword(out, "patternNote");
            writeInt64Field(out, note.start);
            writeInt64Field(out, note.length);
            writeInt32Field(out, note.pitch);
            writeInt32Field(out, note.velocity);
            writeBooleanField(out, note.locked);
            writeTextField(out, note.id);
            writeReal32Field(out, note.probability);
            writeInt32Field(out, note.ratchets);
            writeInt64Field(out, note.swingOffset);
        }
        writeCountLine(out, "patternControllers", pattern.controllers.size());
        for (const auto& event : pattern.controllers)
        {
            writeKeyword(out, "patternController");
            writeInt64Field(out, event.tick);
            writeInt32Field(out, event.controller);
            writeInt32Field(out, event.value);
            writeTextField(out, event.id);
        }
    }
}

// Writes the master channel, its effect plug-ins and then a per-pattern table of note variation
// seeds.
void writeMaster(std::ostream& out, const Song& song)
{
    writeKeyword(out, "masterChannel");
    writeReal32Field(out, song.masterGain);
    writeReal32Field(out, song.masterPan);
    writeBooleanField(out, song.masterMute);
    writeUInt64Field(out, song.masterRevision);
    writeCountLine(out, "masterEffects", song.masterEffects.size());
    for (const auto& effect : song.masterEffects)
        writePluginLine(out, effect);
    // Repeats song.patterns in the same order as writePatterns, writing each note count and then
    // one seed per note. The i-th seed belongs to the i-th patternNote of that pattern.
    writeCountLine(out, "performancePatterns", song.patterns.size());
    for (const auto& pattern : song.patterns)
    {
        writeKeyword(out, "performancePattern");
        writeTextField(out, pattern.id);
        writeUInt64Field(out, pattern.notes.size());
        for (const auto& note : pattern.notes)
            writeUInt32Field(out, note.variationSeed);
    }
}

// Shared by the song's meter list and each pattern's meter list: the tick, the time signature,
// then a count of click groups followed by each group.
void writeMeter(std::ostream& out, const MeterPoint& meter)
{
    writeKeyword(out, "meter");
    writeInt64Field(out, meter.tick);
    writeInt32Field(out, meter.numerator);
    writeInt32Field(out, meter.denominator);
    writeUInt64Field(out, meter.clickGroups.size());
    for (const auto group : meter.clickGroups)
        writeInt32Field(out, group);
}

// Writes timing data that sits beside earlier records rather than inside them. Tempo curves follow
// song.tempos and anchors follow sections and chords, all matched by position.
void writeTimingTables(std::ostream& out, const Song& song)
{
    writeKeyword(out, "timingState");
    writeInt32Field(out, static_cast<std::int32_t>(song.tempoMode));
    writeInt64Field(out, song.explicitEndTick);
    // One unlabelled entry per tempo point from writeTimeline. The four ramp fields appear only
    // when hasRamp is true, so entries differ in length.
    writeCountLine(out, "tempoCurves", song.tempos.size());
    for (const auto& point : song.tempos)
    {
        writeInt32Field(out, static_cast<std::int32_t>(point.curve));
        writeBooleanField(out, point.hasRamp);
        if (point.hasRamp)
        {
            writeInt64Field(out, point.rampStartTick);
            writeInt64Field(out, point.rampEndTick);
            writeReal64Field(out, point.rampStartBpm);
            writeReal64Field(out, point.rampEndBpm);
        }
    }
    writeCountLine(out, "meters", song.meters.size());
    for (const auto& meter : song.meters)
        writeMeter(out, meter);
    // Writes one patternMeter record for every pattern, including patterns with no meters, which
    // get a count of 0.
    writeCountLine(out, "patternMeters", song.patterns.size());
    for (const auto& pattern : song.patterns)
    {
        writeKeyword(out, "patternMeter");
        writeTextField(out, pattern.id);
        writeUInt64Field(out, pattern.meters.size());
        for (const auto& meter : pattern.meters)
            writeMeter(out, meter);
    }
    // Two ticks per section, in the order of the section records written by writeSections.
    writeCountLine(out, "sectionAnchors", song.sections.size());
    for (const auto& section : song.sections)
    {
        writeInt64Field(out, section.startTick);
        writeInt64Field(out, section.lengthTicks);
    }
    // One tick per chord, matching the chord records of writeTimeline by position.
    writeCountLine(out, "chordAnchors", song.chords.size());
    for (const auto& chord : song.chords)
        writeInt64Field(out, chord.tick);
}

// Writes the whole document in one pass; the sequence of calls below is the section order of the
// format.
void writeDocument(std::ostream& out, const Song& song, std::int32_t version,
                   const io_detail::ProjectMediaInventory& media, const AudioAssetWriteOptions& mediaOptions)
{
    // Runs before any text so the stream is set up for every field that follows.
    prepareProjectTextOutput(out);
    writeProjectTextHeader(out, version);
    writeSongHeaderRecords(out, song);
    writeAudioAssetSection(out, media, mediaOptions);
    writeSections(out, song);
    writeTrackRecords(out, song);
    writeTimeline(out, song);
    writePatterns(out, song);
    writeClipTracks(out, song);
    writeEventTracks(out, song);
    writeSamplerTracks(out, song);
    writeRoutingSection(out, song);
    writeFrozenTrackSection(out, song);
    writeMaster(out, song);
    writePerformanceTracks(out, song);
    writeSharedKitTracks(out, song);
    writePresentationTracks(out, song);
    writeTimingTables(out, song);
    // Step-row tracks exist only in the newest version; a document written at
    // manifestProjectTextVersion leaves them out entirely.
    if (version >= newestProjectTextVersion)
        writeStepRowTracks(out, song);
    writeProjectTextEnd(out);

    // The size is checked only after the end marker, so an oversized document is written in full
    // before the throw. tellp returns -1 on a failed stream, and the position >= 0 test turns that
    // into the same error.
    const std::streamoff position = out.tellp();
    requireOrThrow(
        position >= 0 && position <= static_cast<std::streamoff>(projectTextByteLimit),
        "The serialized project exceeds the 128 MiB project limit. Shorten recordings or remove unused "
        "project content.");
}

} // namespace

// Returns the text when destination is null. When a destination is given, it writes there and
// returns an empty string.
std::string writeProjectText(const Song& song, const std::filesystem::path& packagePath,
                             std::ostream* destination, std::int32_t version,
                             const ProjectMediaNameMap* mediaNames)
{
    // Validation runs before media collection or version checks, so an invalid song throws before
    // anything is written.
    validateProjectSong(song, false, true);
    const auto media = io_detail::collectProjectMedia(song);
    requireOrThrow(version == manifestProjectTextVersion || version == newestProjectTextVersion,
                   "Unsupported project write version.");

    AudioAssetWriteOptions mediaOptions;
    mediaOptions.packagePath = packagePath;
    mediaOptions.mediaNames = mediaNames;
    // A caller-supplied destination is treated as a measuring stream, so media fields are only
    // counted in it, not stored or encoded.
    mediaOptions.measuring = destination != nullptr;
    if (destination != nullptr)
    {
        writeDocument(*destination, song, version, media, mediaOptions);
        return {};
    }
    std::ostringstream text;
    // With both bits set, any failed write throws at once instead of leaving truncated text to be
    // returned.
    text.exceptions(std::ios_base::badbit | std::ios_base::failbit);
    writeDocument(text, song, version, media, mediaOptions);
    // Calling str() on an rvalue stream (C++20) moves the buffer out instead of copying it.
    return std::move(text).str();
}

} // namespace quillvane
