/*
 * Builds a format-1 Standard MIDI File for a song selection. buildStandardMidiFile normalizes the
 * selection and writes the header, then adds a conductor chunk from conductorEvents and one chunk
 * per selected MIDI track from trackChunkData. Both kinds of chunk collect MidiExportEvent records
 * with a tick relative to the selection origin and an order class, sort them with
 * sortForSerialization, and serialize them to the same end tick. Refusals from document services
 * (std::invalid_argument) are rethrown by asExportRefusal as std::runtime_error with the same
 * text.
 */
#include "delivery/midi/StandardMidiFileWriter.h"

#include "delivery/midi/MidiChannelAssignment.h"
#include "delivery/midi/MidiExportNotes.h"
#include "document/generators/MusicalScales.h"
#include "document/mixer/MidiAutomationEvents.h"
#include "document/time/MidiTempoEncoding.h"
#include "document/time/MusicalTime.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane
{
namespace
{

// 960 is written into the header as the division, so every tick written to this file is counted in
// these units.
constexpr std::uint16_t division = 960;
// The tolerance and the budget are passed to midiTempoEvents when the tempo map is built.
constexpr double tempoToleranceSeconds = 0.001;
constexpr std::uint64_t tempoEventBudget = 65'536;
constexpr std::int32_t majorScale = 0;
constexpr std::int32_t naturalMinorScale = 1;
// Pedals that are still down at the end of the range get a value-0 control change there.
constexpr std::array<std::int32_t, 3> releasedPedals = { 64, 66, 69 }; // sustain, sostenuto, hold 2

// Sharps (positive) or flats (negative) by key pitch class.
constexpr std::array<std::int8_t, 12> majorKeySignatures = { 0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5 };
constexpr std::array<std::int8_t, 12> minorKeySignatures = { -3, 4, -1, 6, 1, -4, 3, -2, 5, 0, -5, 2 };

// The document's services refuse with std::invalid_argument; an export refusal is a
// std::runtime_error with the same text.
template <typename Action>
auto asExportRefusal(Action&& action) -> decltype(action())
{
    try
    {
        return action();
    }
    catch (const std::invalid_argument& error)
    {
        throw std::runtime_error(error.what());
    }
}

void addEvent(std::vector<MidiExportEvent>& events, std::int64_t tick, std::int32_t orderClass,
              MidiBytes bytes)
{
    events.push_back({ tick, orderClass, std::move(bytes) });
}

// Meta events and the program first at a tick, then controllers, note-offs and note-ons;
// events that agree on both keep the order in which they were added.
void sortForSerialization(std::vector<MidiExportEvent>& events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiExportEvent& a, const MidiExportEvent& b)
                     { return a.tick != b.tick ? a.tick < b.tick : a.orderClass < b.orderClass; });
}

std::size_t pitchClass(std::int32_t key) noexcept
{
    // Maps negative keys into 0 to 11 as well. For example, -1 gives (-1 + 12) % 12 = 11, and 14
    // gives 2.
    return static_cast<std::size_t>(((key % 12) + 12) % 12);
}

void emitKey(std::vector<MidiExportEvent>& events, const ProjectSettings& settings)
{
    const auto scaleId = asExportRefusal([&] { return effectiveScaleId(settings); });
    // Only major and natural minor can be written as an FF 59 key signature. Every other scale
    // gets a text event with its display name instead.
    if (scaleId == majorScale || scaleId == naturalMinorScale)
    {
        const bool minor = scaleId == naturalMinorScale;
        const auto sharps = (minor ? minorKeySignatures : majorKeySignatures)[pitchClass(settings.key)];
        // A negative count becomes a two's-complement byte. For example, -3 is written as 0xFD.
        addEvent(events, 0, MidiExportEvent::metaOrProgram,
                 makeMetaEvent(
                     0x59, { static_cast<std::uint8_t>(sharps), static_cast<std::uint8_t>(minor ? 1 : 0) }));
        return;
    }
    const auto name = asExportRefusal([&] { return scaleDisplayName(settings.key, scaleId); });
    addEvent(events, 0, MidiExportEvent::metaOrProgram, makeTextMetaEvent(0x01, "Quillvane scale: " + name));
}

std::vector<MidiExportEvent> conductorEvents(const Song& song, const MidiExportSelection& selection)
{
    const auto origin = selection.origin();
    std::vector<MidiExportEvent> events;
    // The song title becomes the conductor track's name at tick 0.
    addEvent(events, 0, MidiExportEvent::metaOrProgram, makeTextMetaEvent(0x03, song.title));

    const auto meters = asExportRefusal([&] { return song.meterMap(); });
    // The meter in force at the origin is written at tick 0, so the range starts with the right
    // meter even if that meter began earlier.
    emitTimeSignature(events, *meters, meters->pointAt(origin), 0);
    for (const auto& point : meters->points())
    {
        // A point exactly at the origin was already written by the call above. Points at or after
        // toTick are not written.
        if (point.tick > origin && point.tick < selection.toTick)
            emitTimeSignature(events, *meters, point, point.tick - origin);
    }

    emitKey(events, song.settings);

    const auto tempos = asExportRefusal(
        [&]
        {
            return midiTempoEvents(songTempoTimeline(song), origin, selection.toTick, tempoToleranceSeconds,
                                   tempoEventBudget);
        });
    for (const auto& change : tempos)
        addEvent(events, change.tick - origin, MidiExportEvent::metaOrProgram,
                 makeTempoMetaEvent(change.bpm));

    for (const auto& section : song.sections)
    {
        const auto start = song.sectionStartTick(section);
        // Only sections that start inside the range get a marker (meta type 06). A section that
        // began before the range gets none.
        if (start >= selection.fromTick && start < selection.toTick)
            addEvent(events, start - origin, MidiExportEvent::metaOrProgram,
                     makeTextMetaEvent(0x06, section.name));
    }
    sortForSerialization(events);
    return events;
}

std::vector<MidiControllerValue> controllerStream(const Song& song, const Track& track)
{
    // Automation that fails the document's checks refuses the whole export.
    const auto automation = asExportRefusal([&] { return midiAutomationEvents(song, track.id); });
    std::vector<MidiControllerValue> values;
    values.reserve(track.controllers.size() + automation.size());
    for (const auto& event : track.controllers)
        values.push_back({ event.tick, event.controller, event.value, false });
    for (const auto& event : automation)
        values.push_back({ event.tick, event.controller, event.value, event.pitchBend });
    // Stored controller events are added before automation values. The stable sort keeps that
    // order at equal ticks, so a stored event comes first in the stream.
    std::stable_sort(values.begin(), values.end(),
                     [](const MidiControllerValue& a, const MidiControllerValue& b)
                     { return a.tick < b.tick; });
    return values;
}

// Controllers and pitch bends of one track: values before the range are chased to its start
// (every controller change, only the last pitch bend), values inside it follow, and pedals
// still held at the end are released there.
void emitControllers(std::vector<MidiExportEvent>& events, const Song& song, const Track& track,
                     const MidiExportSelection& selection, std::int32_t channel)
{
    const auto origin = selection.origin();
    const auto endTick = selection.toTick - origin;
    // A value exactly at toTick is written only when the range ends at the arrangement end, where
    // nothing follows.
    const bool includesEnd = selection.toTick == arrangementEndTick(song);
    // These pointers point into `values` and are read only before the function returns, while
    // `values` still exists.
    std::array<const MidiControllerValue*, releasedPedals.size()> lastPedal {};
    const auto emit = [&](const MidiControllerValue& value, std::int64_t tick)
    {
        emitControllerValue(events, channel, value, tick);
        for (std::size_t i = 0; i < releasedPedals.size(); ++i)
        {
            if (!value.pitchBend && value.controller == releasedPedals[i])
                lastPedal[i] = &value;
        }
    };

    const auto values = controllerStream(song, track);
    const MidiControllerValue* chasedBend = nullptr;
    for (const auto& value : values)
    {
        // `values` is sorted by tick, so the first value at or after fromTick ends the chase.
        if (value.tick >= selection.fromTick)
            break;
        if (value.pitchBend)
            chasedBend = &value;
        else
            emit(value, selection.fromTick - origin);
    }
    // Only the last pitch bend before the range matters, so it alone is written, after the chased
    // controllers at the same tick.
    if (chasedBend != nullptr)
        emit(*chasedBend, selection.fromTick - origin);
    for (const auto& value : values)
    {
        if ((value.tick >= selection.fromTick && value.tick < selection.toTick) ||
            (value.tick == selection.toTick && includesEnd))
            emit(value, value.tick - origin);
    }

    for (std::size_t i = 0; i < releasedPedals.size(); ++i)
    {
        // A pedal is treated as down when its last value is 64 or more. Such a pedal gets a
        // value-0 event at endTick, so the range does not end with a held pedal.
        if (lastPedal[i] != nullptr && lastPedal[i]->value >= 64)
            emitControllerValue(events, channel, { 0, releasedPedals[i], 0, false }, endTick);
    }
}

MidiBytes trackChunkData(const Song& song, const Track& track, const MidiExportSelection& selection,
                         const MidiPortChannel& output, bool usesPorts)
{
    const auto origin = selection.origin();
    const auto channel = output.channel;
    std::vector<MidiExportEvent> events;
    addEvent(events, 0, MidiExportEvent::metaOrProgram, makeTextMetaEvent(0x03, track.name));
    // The port-prefix event is written only when the channel assignment needs ports, so files
    // without ports carry no FF 21 events.
    if (usesPorts)
        addEvent(events, 0, MidiExportEvent::metaOrProgram,
                 makeMetaEvent(0x21, { static_cast<std::uint8_t>(output.port) }));
    // A program change on the track's channel at tick 0, with the program number masked to 7 bits.
    addEvent(events, 0, MidiExportEvent::metaOrProgram,
             { static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(track.program & 0x7F) });

    emitControllers(events, song, track, selection, channel);

    const auto notes = collectTrackExportNotes(song, track, selection);
    // Each note adds exactly two events, a note-on and a note-off.
    events.reserve(events.size() + 2 * notes.size());
    for (const auto& note : notes)
    {
        const auto pitch = static_cast<std::uint8_t>(note.pitch);
        addEvent(events, note.start - origin, MidiExportEvent::noteOn,
                 { static_cast<std::uint8_t>(0x90 | channel), pitch,
                   static_cast<std::uint8_t>(note.velocity & 0x7F) });
        // The note-off is a 0x80 event with velocity 0, placed at the note's end relative to the
        // origin.
        addEvent(events, note.start + note.length - origin, MidiExportEvent::noteOff,
                 { static_cast<std::uint8_t>(0x80 | channel), pitch, 0 });
    }

    sortForSerialization(events);
    return serializeMidiTrack(events, selection.toTick - origin);
}

} // namespace

std::size_t countMidiTracks(const Song& song)
{
    // Counts tracks that pass isMidiTrack. buildStandardMidiFile uses this count to announce the
    // chunks of a whole-song export.
    return static_cast<std::size_t>(std::count_if(song.tracks.begin(), song.tracks.end(), isMidiTrack));
}

void emitTimeSignature(std::vector<MidiExportEvent>& events, const MeterMap& meters, const MeterPoint& point,
                       std::int64_t tick)
{
    std::uint8_t halvings = 0;
    // Counts halvings down to 1 to get log2 of the denominator. For example, 8 gives 4, then 2,
    // then 1, which is 3 halvings.
    for (auto denominator = point.denominator; denominator > 1; denominator /= 2)
        ++halvings;
    const auto clocks =
        std::clamp<std::int64_t>(meters.beatSpanAt(point.tick) * 24 / ticksPerQuarterNote, 1, 255);
    addEvent(events, tick, MidiExportEvent::metaOrProgram,
             makeMetaEvent(0x58, { static_cast<std::uint8_t>(point.numerator), halvings,
                                   static_cast<std::uint8_t>(clocks), 8 }));
}

void emitControllerValue(std::vector<MidiExportEvent>& events, std::int32_t channel,
                         const MidiControllerValue& value, std::int64_t tick)
{
    if (value.pitchBend)
        addEvent(events, tick, MidiExportEvent::controller,
                 { static_cast<std::uint8_t>(0xE0 | channel), static_cast<std::uint8_t>(value.value & 0x7F),
                   static_cast<std::uint8_t>((value.value >> 7) & 0x7F) });
    else
        addEvent(events, tick, MidiExportEvent::controller,
                 { static_cast<std::uint8_t>(0xB0 | channel),
                   static_cast<std::uint8_t>(value.controller & 0x7F),
                   static_cast<std::uint8_t>(value.value & 0x7F) });
}

MidiBytes buildStandardMidiFile(const Song& song, MidiExportSelection& selection)
{
    // The normalized selection is written back to the caller before any check, so the caller sees
    // it even if the export is refused.
    selection = normalizeMidiExportSelection(song, selection);
    // A one-track header announces two chunks; an audio track would leave the second missing.
    requireMidiExportableTracks(song, selection);
    const auto origin = selection.origin();
    const auto endTick = selection.toTick - origin;

    MidiBytes file;
    MidiBytes header;
    appendUint16BigEndian(header, 1);
    // One conductor chunk plus the MIDI tracks for a whole-song export, or conductor plus one for
    // a single selected track. The check above makes sure that count matches the chunks written
    // below.
    const auto trackCount = selection.trackIndex < 0 ? 1 + countMidiTracks(song) : 2;
    appendUint16BigEndian(header, static_cast<std::uint16_t>(trackCount));
    appendUint16BigEndian(header, division);
    appendChunk(file, "MThd", header);
    appendChunk(file, "MTrk", serializeMidiTrack(conductorEvents(song, selection), endTick));

    // Channels are assigned over the whole song, not just the selection, and channels.tracks is
    // indexed by song track index.
    const auto channels = assignMidiChannels(song);
    for (std::size_t index = 0; index < song.tracks.size(); ++index)
    {
        const auto& track = song.tracks[index];
        if (selection.covers(index) && isMidiTrack(track))
            appendChunk(file, "MTrk",
                        trackChunkData(song, track, selection, channels.tracks[index], channels.usesPorts));
    }
    return file;
}

} // namespace quillvane
