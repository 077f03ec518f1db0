/*
 * Turns a project text held in memory into a Song: the caller's bytes are wrapped in a read-only
 * stream buffer, the header gives the format version, and each block is then read in the fixed
 * order of the text, with blocks newer than that version skipped so the song keeps its
 * default-made values there. Each list's count is read with readCount against a fixed cap before
 * any of its items. Some later blocks walk lists read earlier (patterns, tempos, sections, chords)
 * and must agree with them in count and identity. After "END", every embedded asset must be used
 * by some clip and the song must pass validateProjectSong; any refusal throws, so no partial song
 * is returned.
 */
#include "project/serialization/ProjectText.h"

#include "document/generators/MusicalScales.h"
#include "document/patterns/PatternValidation.h"
#include "document/time/MeterMap.h"
#include "project/packages/RuntimeErrors.h"
#include "project/serialization/ProjectSongValidation.h"
#include "project/text/ProjectTextAudioClips.h"
#include "project/text/ProjectTextFormat.h"
#include "project/text/ProjectTextFrozenTracks.h"
#include "project/text/ProjectTextPlugins.h"
#include "project/text/ProjectTextReading.h"
#include "project/text/ProjectTextRouting.h"
#include "project/text/ProjectTextSampler.h"
#include "project/text/ProjectTextTracks.h"

#include <algorithm>
#include <istream>
#include <streambuf>

namespace quillvane
{
namespace
{

// The first version whose text carries each block; a text of an older version has no such block.
constexpr std::int32_t firstVersionWithComposition = 2;
constexpr std::int32_t firstVersionWithAssets = 3;
constexpr std::int32_t firstVersionWithMarkers = 7;
constexpr std::int32_t firstVersionWithPatterns = 8;
constexpr std::int32_t firstVersionWithScale = 9;
constexpr std::int32_t firstVersionWithMaster = 11;
constexpr std::int32_t firstVersionWithPresentation = 12;
constexpr std::int32_t firstVersionWithTiming = 13;
constexpr std::int32_t firstVersionWithStepRows = 14;

// Caps passed to readCount or checked directly, so an oversized count is refused before any of its
// items are read.
constexpr std::int64_t maxGenerationRecords = 32;
constexpr std::int64_t maxSections = 4096;
constexpr std::int64_t maxChords = 1'000'000;
constexpr std::int64_t maxTempoPoints = 65'536;
constexpr std::int64_t maxMarkers = 256;
constexpr std::int64_t maxPatterns = 4096;
constexpr std::int64_t maxPatternItems = 1'000'000;
constexpr std::int64_t maxMasterEffects = 8;
constexpr std::int64_t maxMeterPoints = 65'536;
constexpr std::uint32_t maxChordPitches = 128;
constexpr std::uint64_t maxMeterBeatGroups = 32;
constexpr std::uint64_t maxMarkerColor = 0xFF'FFFF;

// Lists grow as their items are read rather than being sized from the count up front, so a
// short text that claims a long list costs no more memory than it actually carries.
constexpr std::int64_t largestReservation = 4096;

// Caps the reservation, not the list: a count of 1,000,000 reserves 4096 slots and the vector
// grows past that only as items really arrive, while a count of 10 reserves exactly 10.
template <typename Items>
void reserveFor(Items& items, std::int64_t count)
{
    items.reserve(static_cast<std::size_t>(std::min(count, largestReservation)));
}

// Reads the caller's bytes in place: the text is held in memory already, and a project may be
// up to 128 MiB long.
class TextViewBuffer final : public std::streambuf
{
public:
    // The get area spans the whole text and no put area is set, so the stream can read and seek
    // within the view but cannot write; the view's bytes must outlive the buffer.
    explicit TextViewBuffer(std::string_view text)
    {
        auto* begin = const_cast<char*>(text.data()); // never written through: there is no put area
        setg(begin, begin, begin + text.size());
    }
};

// Reads the song's title, engine, generation settings and generation history, in text order.
void readSongHeaderRecords(std::istream& in, Song& song, std::int32_t version)
{
    auto& settings = song.settings;
    expectKeyword(in, "title");
    song.title = readText(in);
    expectKeyword(in, "engine");
    song.engine = readText(in);
    expectKeyword(in, "settings");
    settings.seed = readUInt64(in);
    settings.tempo = readReal64(in);
    settings.key = readInt32(in);
    settings.minor = readBool(in);
    settings.settingsFlag = readBool(in);
    settings.energy = readReal32(in);
    settings.density = readReal32(in);
    settings.variation = readReal32(in);
    settings.swing = readReal32(in);
    settings.tightness = readReal32(in);
    settings.style = readText(in);
    settings.prompt = readText(in);
    // In a version 9 or later text the scale record comes before the composition record, even
    // though the composition record arrived in an earlier version.
    if (version >= firstVersionWithScale)
    {
        expectKeyword(in, "scale");
        settings.scaleId = readInt32(in);
        (void)effectiveScaleId(settings); // refuses an unknown scale id
    }
    if (version >= firstVersionWithComposition)
    {
        expectKeyword(in, "composition");
        settings.melodicComplexity = readReal32(in);
        settings.harmonicComplexity = readReal32(in);
        settings.repetition = readReal32(in);
    }
    if (version >= firstVersionWithAssets)
    {
        // At most 32 records, so the history is not reserved ahead.
        const auto count = readCount(in, "generationHistory", maxGenerationRecords);
        for (std::int64_t index = 0; index < count; ++index)
        {
            expectKeyword(in, "generation");
            GenerationRecord record;
            record.model = readText(in);
            record.prompt = readText(in);
            record.summary = readText(in);
            song.generationHistory.push_back(std::move(record));
        }
    }
}

// Only each section's bar placement is read here; its tick anchors arrive later with the timing
// tables, matched by position.
void readSections(std::istream& in, Song& song)
{
    expectKeyword(in, "harmonyLocked");
    song.harmonyLocked = readBool(in);
    const auto count = readCount(in, "sections", maxSections);
    reserveFor(song.sections, count);
    for (std::int64_t index = 0; index < count; ++index)
    {
        expectKeyword(in, "section");
        Section section;
        section.id = readText(in);
        section.name = readText(in);
        section.kind = readInt32(in);
        section.startBar = readInt32(in);
        section.bars = readInt32(in);
        section.energy = readReal32(in);
        section.locked = readBool(in);
        song.sections.push_back(std::move(section));
    }
}

void readChordsAndTempos(std::istream& in, Song& song)
{
    const auto chordCount = readCount(in, "chords", maxChords);
    reserveFor(song.chords, chordCount);
    for (std::int64_t index = 0; index < chordCount; ++index)
    {
        expectKeyword(in, "chord");
        Chord chord;
        chord.bar = readInt32(in);
        chord.rootPitchClass = readInt32(in);
        chord.symbol = readText(in);
        const auto pitchCount = readInt32(in);
        // The unsigned cast turns a negative count into a huge value (-1 becomes 4294967295), so
        // this one comparison refuses both negative counts and counts above 128.
        requireOrThrow(static_cast<std::uint32_t>(pitchCount) <= maxChordPitches,
                       "Damaged project: invalid chord size.");
        chord.pitches.resize(static_cast<std::size_t>(pitchCount));
        for (auto& pitch : chord.pitches)
            pitch = readInt32(in);
        song.chords.push_back(std::move(chord));
    }
    // Each tempo point gets only its tick and bpm here; its curve and ramp follow in the timing
    // tables, in the same order.
    const auto tempoCount = readCount(in, "tempos", maxTempoPoints);
    reserveFor(song.tempos, tempoCount);
    for (std::int64_t index = 0; index < tempoCount; ++index)
    {
        expectKeyword(in, "tempo");
        TempoPoint point;
        point.tick = readInt64(in);
        point.bpm = readReal64(in);
        song.tempos.push_back(point);
    }
}

void readMarkers(std::istream& in, Song& song)
{
    // At most 256 markers, so no reservation is made; their id and name use the marker text limit
    // rather than the default one.
    const auto count = readCount(in, "markers", maxMarkers);
    for (std::int64_t index = 0; index < count; ++index)
    {
        expectKeyword(in, "marker");
        Marker marker;
        marker.id = readText(in, markerTextFieldLimit);
        marker.name = readText(in, markerTextFieldLimit);
        marker.tick = readInt64(in);
        const auto color = readUInt64(in);
        // Any value above 0xFFFFFF, for example 0x1000000, is refused before being narrowed to 32
        // bits.
        requireOrThrow(color <= maxMarkerColor, "Timeline marker color must be a 24-bit RGB value.");
        marker.color = static_cast<std::uint32_t>(color);
        song.markers.push_back(std::move(marker));
    }
    expectKeyword(in, "loopRange");
    // False leaves the song's loop range as a default-made song has it.
    if (readBool(in))
    {
        TimelineLoopRange range;
        range.start = readInt64(in);
        range.end = readInt64(in);
        song.loopRange = range;
    }
}

void readPatterns(std::istream& in, Song& song)
{
    // One budget shared by the notes and controllers of all patterns. For example, a first pattern
    // with 600,000 notes and 300,000 controllers leaves 100,000 items for every pattern after it.
    std::int64_t items = maxPatternItems;
    const auto count = readCount(in, "patterns", maxPatterns);
    reserveFor(song.patterns, count);
    for (std::int64_t index = 0; index < count; ++index)
    {
        expectKeyword(in, "pattern");
        MidiPattern pattern;
        pattern.id = readText(in);
        pattern.name = readText(in);
        pattern.length = readInt64(in);
        pattern.revision = readUInt64(in);
        // The remaining budget is the cap, so this count and the controller count below can
        // together never exceed it.
        const auto noteCount = readCount(in, "patternNotes", items);
        items -= noteCount;
        reserveFor(pattern.notes, noteCount);
        for (std::int64_t note = 0; note < noteCount; ++note)
        {
            expectKeyword(in, "patternNote");
            Note value;
            value.start = readInt64(in);
            value.length = readInt64(in);
            value.pitch = readInt32(in);
            value.velocity = readInt32(in);
            value.locked = readBool(in);
            value.id = readText(in);
            value.probability = readReal32(in);
            value.ratchets = readInt32(in);
            value.swingOffset = readInt64(in);
            pattern.notes.push_back(std::move(value));
        }
        const auto controllerCount = readCount(in, "patternControllers", items);
        items -= controllerCount;
        reserveFor(pattern.controllers, controllerCount);
        for (std::int64_t event = 0; event < controllerCount; ++event)
        {
            expectKeyword(in, "patternController");
            ControllerEvent value;
            value.tick = readInt64(in);
            value.controller = readInt32(in);
            value.value = readInt32(in);
            value.id = readText(in);
            pattern.controllers.push_back(std::move(value));
        }
        song.patterns.push_back(std::move(pattern));
    }
}

// Reads the master channel, its effect slots and then one performance record per pattern already
// read.
void readMaster(std::istream& in, Song& song)
{
    expectKeyword(in, "masterChannel");
    song.masterGain = readReal32(in);
    song.masterPan = readReal32(in);
    song.masterMute = readBool(in);
    song.masterRevision = readUInt64(in);
    const auto effectCount = readCount(in, "masterEffects", maxMasterEffects);
    for (std::int64_t index = 0; index < effectCount; ++index)
        song.masterEffects.push_back(readPluginLine(in));

    // Performance records must match the patterns one to one and in the same order.
    const auto count = readCount(in, "performancePatterns", maxPatterns);
    requireOrThrow(static_cast<std::size_t>(count) == song.patterns.size(),
                   "Performance pattern count mismatch.");
    for (auto& pattern : song.patterns)
    {
        expectKeyword(in, "performancePattern");
        // The id is read into its own variable first, so it is consumed before the note count; if
        // the id differs, the short-circuit skips reading the count and the record is refused
        // anyway.
        const bool samePattern = readText(in) == pattern.id;
        requireOrThrow(samePattern && readUInt64(in) == pattern.notes.size(),
                       "Performance pattern identity mismatch.");
        for (auto& note : pattern.notes)
            readValue(in, note.variationSeed);
    }
}

// Reads one meter record; its beat-group count is checked against the cap of 32 before the vector
// is resized.
MeterPoint readMeter(std::istream& in)
{
    expectKeyword(in, "meter");
    MeterPoint meter;
    meter.tick = readInt64(in);
    meter.numerator = readInt32(in);
    meter.denominator = readInt32(in);
    const auto groups = readUInt64(in);
    requireOrThrow(groups <= maxMeterBeatGroups, "Too many meter beat groups.");
    meter.clickGroups.resize(static_cast<std::size_t>(groups));
    for (auto& group : meter.clickGroups)
        group = readInt32(in);
    return meter;
}

void readTimingTables(std::istream& in, Song& song)
{
    expectKeyword(in, "timingState");
    const auto mode = readInt32(in);
    // The unsigned cast accepts only 0 and 1; negative modes become huge and are refused.
    requireOrThrow(static_cast<std::uint32_t>(mode) <= 1, "Invalid project tempo mode.");
    song.tempoMode = static_cast<TempoMode>(mode);
    song.explicitEndTick = readInt64(in);

    // One curve record per tempo point read earlier, matched by index with no keyword per point.
    const auto curveCount = readCount(in, "tempoCurves", maxTempoPoints);
    requireOrThrow(static_cast<std::size_t>(curveCount) == song.tempos.size(), "Tempo curve count mismatch.");
    for (auto& point : song.tempos)
    {
        const auto curve = readInt32(in);
        // Curve values 0 to 2 are accepted; anything else, negatives included, is refused.
        requireOrThrow(static_cast<std::uint32_t>(curve) <= 2, "Invalid tempo curve.");
        point.curve = static_cast<TempoCurve>(curve);
        point.hasRamp = readBool(in);
        // The four ramp fields are present only when the flag is set; otherwise the point keeps
        // its default ramp values.
        if (point.hasRamp)
        {
            point.rampStartTick = readInt64(in);
            point.rampEndTick = readInt64(in);
            point.rampStartBpm = readReal64(in);
            point.rampEndBpm = readReal64(in);
        }
    }

    const auto meterCount = readCount(in, "meters", maxMeterPoints);
    reserveFor(song.meters, meterCount);
    for (std::int64_t index = 0; index < meterCount; ++index)
        song.meters.push_back(readMeter(in));

    const auto patternCount = readCount(in, "patternMeters", maxPatterns);
    requireOrThrow(static_cast<std::size_t>(patternCount) == song.patterns.size(),
                   "Pattern meter count mismatch.");
    for (auto& pattern : song.patterns)
    {
        expectKeyword(in, "patternMeter");
        requireOrThrow(readText(in) == pattern.id, "Pattern meter identity mismatch.");
        const auto points = readUInt64(in);
        // The cap is checked before the reservation, so the cast to a signed count below cannot
        // overflow.
        requireOrThrow(points <= static_cast<std::uint64_t>(maxMeterPoints), "Pattern meter map too large.");
        std::vector<MeterPoint> meters;
        reserveFor(meters, static_cast<std::int64_t>(points));
        for (std::uint64_t index = 0; index < points; ++index)
            meters.push_back(readMeter(in));
        (void)buildMeterMap(meters); // refuses invalid meters with its own text
        pattern.meters = std::move(meters);
    }

    // Two bare numbers per section, start tick then length in ticks, in section order.
    const auto sectionCount = readCount(in, "sectionAnchors", maxSections);
    requireOrThrow(static_cast<std::size_t>(sectionCount) == song.sections.size(),
                   "Section anchor count mismatch.");
    for (auto& section : song.sections)
    {
        section.startTick = readInt64(in);
        section.lengthTicks = readInt64(in);
    }
    // One bare tick per chord, in chord order.
    const auto chordCount = readCount(in, "chordAnchors", maxChords);
    requireOrThrow(static_cast<std::size_t>(chordCount) == song.chords.size(),
                   "Chord anchor count mismatch.");
    for (auto& chord : song.chords)
        chord.tick = readInt64(in);
}

Song readDocument(std::istream& in, const std::filesystem::path& packagePath,
                  const ProjectAssetMap* windowsStateMedia)
{
    Song song;
    const auto version = readProjectTextHeader(in);
    readSongHeaderRecords(in, song, version);

    AudioAssetReadOptions mediaOptions;
    mediaOptions.packagePath = packagePath;
    mediaOptions.windowsStateMedia = windowsStateMedia;
    // Assets are read right after the header records so that the track and sampler readers can
    // resolve clip references against them; each reference used is recorded in `referenced`.
    const auto assets = readAudioAssetSection(in, version, mediaOptions);
    ReferencedAssetIds referenced;
    AudioClipReadBudget clipBudget;
    // The context holds `assets`, `referenced` and `clipBudget` by reference, so these locals must
    // stay alive while the track readers run.
    const AudioClipReadContext clips { version, assets, referenced, clipBudget };

    readSections(in, song);
    readTrackRecords(in, song, clips);
    readChordsAndTempos(in, song);
    if (version >= firstVersionWithMarkers)
        readMarkers(in, song);
    if (version >= firstVersionWithPatterns)
    {
        expectKeyword(in, "arrangementBars");
        song.arrangementBars = readInt32(in);
        readPatterns(in, song);
        readClipTracks(in, song);
        readEventTracks(in, song);
        readSamplerTracks(in, song, assets, referenced);
        readRoutingSection(in, song);
        readFrozenTrackSection(in, song);
    }
    if (version >= firstVersionWithMaster)
    {
        readMaster(in, song);
        readPerformanceTracks(in, song);
        readSharedKitTracks(in, song);
    }
    if (version >= firstVersionWithPresentation)
        readPresentationTracks(in, song);
    if (version >= firstVersionWithTiming)
        readTimingTables(in, song);
    if (version >= firstVersionWithStepRows)
        readStepRowTracks(in, song);
    // Only now: placements are judged against the arrangement's length, and an explicit end
    // tick arrives with the timing tables, after the patterns.
    if (version >= firstVersionWithPatterns)
        validatePatterns(song);
    // Anything between the last block and "END" is refused here, before the song-wide checks run.
    readProjectTextEnd(in);

    // An asset that no clip or sampler zone referenced during the read makes the whole project
    // damaged.
    for (const auto& asset : assets)
        requireOrThrow(referenced.contains(asset.first),
                       "Damaged project: an embedded audio asset is not used by any clip.");
    // The full, non-export check, including the plug-in and embedded-data budgets, runs on every
    // song read.
    validateProjectSong(song, false, true);
    return song;
}

} // namespace

// The buffer is declared before the stream, so it outlives the stream that reads through it; both
// live only for this call, while the song returned owns its own data.
Song parseProjectText(std::string_view text, const std::filesystem::path& packagePath,
                      const ProjectAssetMap* windowsStateMedia)
{
    TextViewBuffer buffer(text);
    std::istream in(&buffer);
    prepareProjectTextInput(in);
    return readDocument(in, packagePath, windowsStateMedia);
}

} // namespace quillvane
