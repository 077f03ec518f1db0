/*
 * Converts a Standard MIDI File into imported Tracks, pitch-bend lanes, tempo and meter maps, and
 * messages for the user. readStandardMidiFile walks the bytes and calls MidiImporter's callbacks
 * in file order. Per-chunk state lives in SourceTrack and is reset at each beginTrack and
 * endTrack, while the counters, tempo and meter events, messages and result span the whole file.
 * endTrack splits each source chunk into one Track per port and channel it used, and endFile then
 * builds the tempo and meter maps and fixes the message list. Messages are a set, so each distinct
 * sentence appears once.
 */
#include "delivery/midi/MidiImport.h"

#include "delivery/midi/MidiTrackNames.h"
#include "delivery/midi/StandardMidiFileReader.h"
#include "document/time/MusicalTime.h"
#include "project/packages/WholeFileIo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

constexpr std::uint64_t midiFileByteLimit = 64ull * 1024 * 1024;
constexpr std::int64_t maximumEvents = 2'000'000;
constexpr std::int64_t maximumItems = 1'000'000;
constexpr std::size_t maximumTempoEvents = 65'536;
constexpr std::size_t maximumMeterEvents = 65'536;
constexpr std::size_t maximumTracks = 64;
constexpr std::size_t trackNameByteLimit = 65'536;
// 2^28 - 1 is the largest four-byte variable-length value; it bounds the source timeline in
// toImportTick.
constexpr std::int64_t largestDeltaTime = 268'435'455; // four-byte variable-length value
// Zero-based channel 9 is General MIDI's percussion channel 10.
constexpr int drumChannel = 9;
constexpr std::int32_t drumRole = 2; // hats and cymbals
constexpr std::int32_t melodicRole = 5;

struct MidiImportTempoEvent
{
    // Source tick and track are kept on both event kinds so sortBySourceTime can order events
    // across tracks before their ticks are converted.
    std::int64_t sourceTick = 0;
    std::int32_t sourceTrack = 0;
    double bpm = 0.0;
};

struct MidiImportMeterEvent
{
    std::int64_t sourceTick = 0;
    std::int32_t sourceTrack = 0;
    MeterPoint meter;
};

struct OpenNote
{
    // Stored in the file's own division and converted only when the note closes.
    std::int64_t sourceStart = 0;
    std::int32_t velocity = 0;
};

// First-in, first-out notes of one channel and pitch that are still sounding.
class OpenNoteQueue
{
public:
    [[nodiscard]] bool empty() const noexcept { return head == entries.size(); }
    void push(OpenNote note) { entries.push_back(note); }
    // Callers check empty() first. Consumed entries are dropped once the queue empties, or once
    // more than 64 entries and more than half of the vector have been consumed, so a long-lived
    // queue does not grow without bound.
    OpenNote pop()
    {
        const auto note = entries[head++];
        if (head == entries.size())
        {
            entries.clear();
            head = 0;
        }
        else if (head > 64 && head * 2 > entries.size())
        {
            entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        return note;
    }

private:
    std::vector<OpenNote> entries;
    std::size_t head = 0;
};

// The working state of one track chunk, discarded when the chunk is finished. Channel keys
// are port x 16 + channel; open notes are keyed by channel key x 128 + pitch.
struct SourceTrack
{
    std::int32_t index = 0;
    std::int64_t sourceTick = 0;
    std::int32_t port = 0;
    std::string name;
    // std::map keeps channel keys sorted, so endTrack emits a chunk's tracks by port, then by
    // channel.
    std::map<std::int32_t, Track> channelTracks;
    std::map<std::int32_t, OpenNoteQueue> openNotes;
    std::map<std::int32_t, AutomationLane> bendLanes;
    // Channel keys that have already received their one program.
    std::set<std::int32_t> programmed;
};

std::string decimal(std::int64_t value)
{
    return std::to_string(value);
}

// printf's "%f" in the classic locale, whatever the user's locale is.
std::string fixedSixDecimals(double value)
{
    // The largest finite double has 309 integer digits, so 400 chars hold any value in fixed
    // notation with six decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

class MidiImporter final : public MidiFileEvents
{
public:
    // Moves the result out, so it gives the import only once, after the reader has finished.
    ImportedMidi take() { return std::move(result); }

    // The source file's ticks per quarter note, which every toImportTick call divides by.
    void header(const MidiFileHeader& fileHeader) override { division = fileHeader.division; }

    void beginTrack(int trackIndex) override
    {
        // Fresh state for each chunk; the port stays 0 until a port meta event arrives.
        track = SourceTrack {};
        track.index = trackIndex;
    }

    void beforeEvent() override
    {
        // Checked before counting, so the two-millionth event is accepted and the next one is
        // refused.
        if (eventCount + 1 > maximumEvents)
            throw std::runtime_error("Imported MIDI exceeds two million events.");
        ++eventCount;
    }

    void advance(std::uint32_t deltaTicks) override
    {
        // The conversion runs only for its range check, so an overlong file fails as soon as its
        // clock passes the limit.
        track.sourceTick += deltaTicks;
        (void)toImportTick(track.sourceTick);
    }

    void channelEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override
    {
        // Port 1, channel 2 gives key 18.
        const std::int32_t key = track.port * 16 + (status & 0x0F);
        switch (status & 0xF0)
        {
            case 0x90:
                // A note-on with velocity 0 is a note-off by MIDI convention.
                if (data2 > 0)
                    noteOn(key, data1, data2);
                else
                    noteOff(key, data1);
                return;
            case 0x80:
                noteOff(key, data1);
                return;
            case 0xB0:
                controlChange(key, data1, data2);
                return;
            case 0xE0:
                pitchBend(key, data1, data2);
                return;
            case 0xC0:
                programChange(key, data1);
                return;
            default: // 0xA0 polyphonic aftertouch, 0xD0 channel pressure
                messages.insert("Aftertouch events were omitted because this release does not model them.");
                return;
        }
    }

    void systemExclusive() override
    {
        messages.insert(
            "System-exclusive messages were omitted; instrument-specific setup must be recreated in "
            "the destination.");
    }

    // The sanitized name may add its own messages to the shared set.
    void trackName(std::string_view bytes) override { track.name = sanitizeMidiTrackName(bytes, messages); }

    void marker() override
    {
        messages.insert("Source section markers are not imported into the arrangement.");
    }

    void port(std::uint8_t portIndex) override { track.port = portIndex; }

    void tempo(std::uint32_t microsecondsPerQuarter) override
    {
        if (tempoEvents.size() >= maximumTempoEvents)
            throw std::runtime_error("Imported MIDI exceeds 65,536 tempo events.");
        // 500,000 microseconds per quarter note gives 120 BPM. Events keep their source ticks and
        // are converted in finishTempo.
        tempoEvents.push_back({ track.sourceTick, track.index, 60'000'000.0 / microsecondsPerQuarter });
    }

    void timeSignature(std::uint8_t numerator, std::uint8_t denominatorExponent) override
    {
        if (numerator < 1 || numerator > 64 || denominatorExponent > 6)
            throw std::runtime_error("MIDI meter exceeds the supported 1–64 numerator/denominator range.");
        if (meterEvents.size() >= maximumMeterEvents)
            throw std::runtime_error("Imported MIDI exceeds 65,536 meter events.");
        MeterPoint meter;
        meter.numerator = numerator;
        // Exponent 3 gives denominator 8, and the check above caps the denominator at 64.
        meter.denominator = 1 << denominatorExponent;
        meterEvents.push_back({ track.sourceTick, track.index, std::move(meter) });
    }

    void keySignature() override
    {
        messages.insert("Source key metadata is not applied; set project key and harmony explicitly.");
    }

    void endTrack() override;
    void endFile() override;

private:
    // The nearest Song tick (halves rounded up) of a tick of the file's division.
    [[nodiscard]] std::int64_t toImportTick(std::int64_t sourceTick) const
    {
        // A source tick beyond division × 268,435,455 / ticksPerQuarterNote would convert past the
        // largest four-byte delta time.
        if (sourceTick < 0 || sourceTick > division * largestDeltaTime / ticksPerQuarterNote)
            throw std::runtime_error("Imported MIDI exceeds the supported timeline length.");
        // Rounds to nearest with halves rounded up: at division 1920, source tick 1 gives (960 +
        // 960) / 1920 = 1, and at division 96, tick 1 gives 10.
        const auto tick = (sourceTick * ticksPerQuarterNote + division / 2) / division;
        if (tick > maxArrangementTicks)
            throw std::runtime_error(
                "Imported MIDI exceeds the supported 120,000-quarter-note timeline length.");
        return tick;
    }

    Track& importedChannelTrack(std::int32_t key)
    {
        const auto found = track.channelTracks.find(key);
        if (found != track.channelTracks.end())
            return found->second;
        const auto portIndex = key / 16;
        const auto channel = key % 16;
        Track created;
        // Source chunk 0, port 0, channel 9 gives the id "import-1-ch10" with the drum role; on
        // port 1 the id becomes "import-1-port2-ch10".
        created.id = "import-" + decimal(track.index + 1);
        if (portIndex != 0)
            created.id += "-port" + decimal(portIndex + 1);
        created.id += "-ch" + decimal(channel + 1);
        created.role = channel == drumChannel ? drumRole : melodicRole;
        created.midiChannel = channel;
        created.program = 0;
        created.locked = true;
        return track.channelTracks.emplace(key, std::move(created)).first->second;
    }

    void countItem(const char* message)
    {
        // Shared by notes, controllers and pitch bends; each caller passes the sentence to show.
        if (itemCount + 1 > maximumItems)
            throw std::runtime_error(message);
        ++itemCount;
    }

    void noteOn(std::int32_t key, std::int32_t pitch, std::int32_t velocity)
    {
        // The queue key is key × 128 + pitch: key 18 and pitch 60 give 2364.
        auto& queue = track.openNotes[key * 128 + pitch];
        if (!queue.empty())
            messages.insert(
                "Overlapping same-pitch notes were preserved. Receiving instruments may interpret "
                "retriggers differently.");
        // Creating the channel track here means a note that never closes still has a track when
        // endTrack closes it.
        queue.push({ track.sourceTick, velocity });
        (void)importedChannelTrack(key);
    }

    void noteOff(std::int32_t key, std::int32_t pitch)
    {
        const auto found = track.openNotes.find(key * 128 + pitch);
        if (found == track.openNotes.end() || found->second.empty())
        {
            messages.insert("Unmatched note-off messages were omitted.");
            return;
        }
        // Pairing is first in, first out: note-ons at 0 and 100 with note-offs at 150 and 300 give
        // notes 0–150 and 100–300.
        const auto open = found->second.pop();
        addImportedNote(key, pitch, open.sourceStart, track.sourceTick, open.velocity);
    }

    void addImportedNote(std::int32_t key, std::int32_t pitch, std::int64_t sourceStart,
                         std::int64_t sourceEnd, std::int32_t velocity)
    {
        countItem("Imported MIDI exceeds one million notes and controller events.");
        const auto start = toImportTick(sourceStart);
        const auto end = toImportTick(sourceEnd);
        // Conversion can also collapse a short note: at division 3840, source ticks 0 and 1 both
        // become 0, and the note gets length 1.
        if (end <= start)
            messages.insert("Zero-length notes were expanded to one internal tick.");
        Note note;
        note.start = start;
        note.length = std::max<std::int64_t>(1, end - start);
        note.pitch = pitch;
        note.velocity = velocity;
        note.locked = true;
        note.probability = 1.0f;
        note.ratchets = 1;
        note.swingOffset = 0;
        note.variationSeed = 0;
        importedChannelTrack(key).notes.push_back(std::move(note));
    }

    void controlChange(std::int32_t key, std::int32_t controller, std::int32_t value)
    {
        auto& target = importedChannelTrack(key);
        countItem("Imported MIDI exceeds one million notes and controller events.");
        ControllerEvent event;
        event.tick = toImportTick(track.sourceTick);
        event.controller = controller;
        event.value = value;
        target.controllers.push_back(std::move(event));
    }

    void pitchBend(std::int32_t key, std::int32_t leastSignificant, std::int32_t mostSignificant)
    {
        const auto& target = importedChannelTrack(key);
        countItem("Imported MIDI exceeds one million notes, controllers and pitch-bend events.");
        auto& lane = track.bendLanes[key];
        if (lane.id.empty())
        {
            lane.id = target.id + "-pitch-bend";
            lane.targetId = target.id;
            lane.target = AutomationTarget::pitchBend;
        }
        AutomationPoint point;
        point.tick = toImportTick(track.sourceTick);
        // Maps the 14-bit value 0..16383 onto -1..1: 0 gives -1, 16383 gives 1, and 8192 gives
        // about 0.00006.
        point.value = (mostSignificant * 128 + leastSignificant) / 8191.5 - 1.0;
        point.curve = AutomationCurve::hold;
        // itemCount was just incremented, so each point id in the file is distinct.
        point.id = target.id + "-bend-" + decimal(itemCount);
        // Only one point per tick is kept, and the later message replaces the earlier one.
        if (!lane.points.empty() && lane.points.back().tick == point.tick)
        {
            lane.points.back() = std::move(point);
            messages.insert("Pitch-bend messages sharing an internal tick retain their final value.");
        }
        else
        {
            lane.points.push_back(std::move(point));
        }
    }

    void programChange(std::int32_t key, std::int32_t program)
    {
        auto& target = importedChannelTrack(key);
        // insert reports true only for the first program change of this key. Later ones with the
        // same program are accepted without a message.
        if (track.programmed.insert(key).second)
        {
            target.program = program;
            if (track.sourceTick != 0)
                messages.insert("A nonzero-time program change was applied as the track's initial program.");
        }
        else if (target.program != program)
        {
            messages.insert(
                "Program changes after the initial assignment were omitted; each internal track has one "
                "program.");
        }
    }

    void finishTempo();
    void finishMeter();

    std::int64_t division = ticksPerQuarterNote;
    std::int64_t eventCount = 0;
    std::int64_t itemCount = 0;
    std::vector<MidiImportTempoEvent> tempoEvents;
    std::vector<MidiImportMeterEvent> meterEvents;
    std::set<std::string> messages;
    SourceTrack track;
    ImportedMidi result;
};

void MidiImporter::endTrack()
{
    // A chunk's own end tick counts toward the file end even when the chunk yields no track.
    const auto end = toImportTick(track.sourceTick);
    result.endTick = std::max(result.endTick, end);

    // Notes still open are closed at the chunk's end tick. The queue key splits back into channel
    // key and pitch by /128 and %128.
    for (auto& [openKey, queue] : track.openNotes)
    {
        while (!queue.empty())
        {
            messages.insert("Unclosed notes were ended at the source track's declared end.");
            const auto open = queue.pop();
            addImportedNote(openKey / 128, openKey % 128, open.sourceStart, track.sourceTick, open.velocity);
        }
    }

    // Names get a port and channel suffix only when the chunk fed more than one channel track.
    const bool suffixed = track.channelTracks.size() > 1;
    for (auto& [key, channelTrack] : track.channelTracks)
    {
        const auto bend = track.bendLanes.find(key);
        const bool hasBend = bend != track.bendLanes.end();
        if (channelTrack.notes.empty() && channelTrack.controllers.empty() && !hasBend)
            continue; // a channel that only carried program changes

        // An unnamed chunk at index 0 becomes "Imported 1".
        std::string name = track.name.empty() ? "Imported " + decimal(track.index + 1) : track.name;
        if (suffixed)
        {
            const auto portIndex = key / 16;
            std::string suffix;
            if (portIndex != 0)
                suffix += " · Port " + decimal(portIndex + 1);
            suffix += " · Ch " + decimal(key % 16 + 1);
            // The base name is shortened to leave room for the suffix, so that the whole name, for
            // example "Piano · Ch 2", fits trackNameByteLimit.
            name = shortenUtf8ToByteLimit(name, trackNameByteLimit - suffix.size(), messages) + suffix;
        }
        channelTrack.name = std::move(name);

        auto& notes = channelTrack.notes;
        // Notes were appended in note-off order. This sort orders them by start, then pitch, and
        // equal ones keep that order.
        std::stable_sort(notes.begin(), notes.end(),
                         [](const Note& a, const Note& b)
                         { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });

        // The track end is at least tick 1 and never before the last note end, controller or bend
        // point.
        std::int64_t trackEnd = std::max<std::int64_t>(1, end);
        for (const auto& note : notes)
            trackEnd = std::max(trackEnd, note.start + note.length);
        for (const auto& event : channelTrack.controllers)
            trackEnd = std::max(trackEnd, event.tick);
        if (hasBend)
        {
            for (const auto& point : bend->second.points)
                trackEnd = std::max(trackEnd, point.tick);
        }
        if (trackEnd > maxArrangementTicks)
            throw std::runtime_error(
                "Imported MIDI notes exceed the supported 120,000-quarter-note timeline length.");

        // Counted per emitted channel track, so one chunk that uses many channels can reach the
        // limit on its own.
        if (result.tracks.size() >= maximumTracks)
            throw std::runtime_error("Imported MIDI exceeds the 64-track project limit.");
        result.trackEndTicks[channelTrack.id] = trackEnd;
        result.endTick = std::max(result.endTick, trackEnd);
        if (hasBend)
            result.pitchBendLanes.push_back(std::move(bend->second));
        result.tracks.push_back(std::move(channelTrack));
    }
    track = SourceTrack {};
}

// Simultaneous events sort with the first (conductor) track last, so it takes priority;
// within one track the file order stays.
template <typename Event>
void sortBySourceTime(std::vector<Event>& events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) {
                         return a.sourceTick != b.sourceTick ? a.sourceTick < b.sourceTick
                                                             : a.sourceTrack > b.sourceTrack;
                     });
}

void MidiImporter::finishTempo()
{
    sortBySourceTime(tempoEvents);
    auto& points = result.tempoPoints;
    // An initial 120 BPM point at tick 0 is always present; an event that converts to tick 0
    // overwrites its value.
    TempoPoint initial;
    initial.tick = 0;
    initial.bpm = 120.0;
    points.push_back(initial);
    if (tempoEvents.empty())
        messages.insert("The MIDI file has no tempo events; its source tempo defaults to 120 BPM.");

    std::int64_t previousTick = -1;
    double previousBpm = 0.0;
    for (const auto& event : tempoEvents)
    {
        const auto tick = toImportTick(event.sourceTick);
        // Only a change of value at a repeated tick is reported, and a NaN on either side counts
        // as a change.
        if (tick == previousTick &&
            (event.bpm != previousBpm || std::isnan(event.bpm) || std::isnan(previousBpm)))
            messages.insert("Tempo events sharing an internal tick retain the final chronological value; the "
                            "first/conductor track takes priority for simultaneous cross-track conflicts.");
        // Events that convert to the same tick collapse into one point holding the last value in
        // sorted order. For simultaneous events, that is the first track's value.
        if (points.back().tick == tick)
        {
            points.back().bpm = event.bpm;
        }
        else
        {
            TempoPoint point;
            point.tick = tick;
            point.bpm = event.bpm;
            points.push_back(point);
        }
        previousTick = tick;
        previousBpm = event.bpm;
    }
    // The initial point is included in the count, so 65,536 events at nonzero ticks fail here.
    if (points.size() > maximumTempoEvents)
        throw std::runtime_error("Imported MIDI exceeds 65,536 tempo events including its initial tempo.");
}

void MidiImporter::finishMeter()
{
    sortBySourceTime(meterEvents);
    auto& points = result.meterPoints;
    // A default meter opens the list. A later event at the last point's tick overwrites that
    // point's fields; otherwise it is appended with its converted tick.
    points.push_back(MeterPoint {});
    for (auto& event : meterEvents)
    {
        const auto tick = toImportTick(event.sourceTick);
        if (points.back().tick == tick)
        {
            points.back().numerator = event.meter.numerator;
            points.back().denominator = event.meter.denominator;
            points.back().clickGroups = std::move(event.meter.clickGroups);
        }
        else
        {
            event.meter.tick = tick;
            points.push_back(std::move(event.meter));
        }
    }
}

void MidiImporter::endFile()
{
    // Checked before the maps are built, so a file that has only meta events fails here.
    if (result.tracks.empty())
        throw std::runtime_error("The MIDI file contains no supported note or controller tracks.");
    finishTempo();
    finishMeter();

    // The summary counts the points after collapsing, including the initial tempo and meter.
    messages.insert("Source MIDI starts at " + fixedSixDecimals(result.tempoPoints.front().bpm) + " BPM; " +
                    decimal(static_cast<std::int64_t>(result.tempoPoints.size())) + " tempo and " +
                    decimal(static_cast<std::int64_t>(result.meterPoints.size())) +
                    " meter events. Project timing is kept unless Use file tempo and meter is selected.");
    if (!result.pitchBendLanes.empty())
        messages.insert(
            "Pitch-bend automation is preserved as14-bit messages. Built-in instruments use a "
            "two-semitone bend range; hosted instruments may interpret their RPN pitch-range setup.");
    // The Song's resolution here is 960 PPQ.
    if (division != ticksPerQuarterNote)
        messages.insert("Source timing was rounded from " + decimal(division) + " PPQ to 960 PPQ.");
    messages.insert(
        "Imported tracks and notes are locked. Harmony and musical roles are not inferred; assign "
        "them explicitly before composing around the import.");
    messages.insert("MIDI port/channel combinations are imported as independent tracks. Source channels are "
                    "retained; export may assign separate ports/channels to keep internal instruments "
                    "independent.");
    // The set iterates in sorted order, so messages come out in byte order rather than in the
    // order they arose.
    result.messages.assign(messages.begin(), messages.end());
}

} // namespace

ImportedMidi importMidiBytes(std::string_view bytes)
{
    MidiImporter importer;
    // The reader calls the importer's callbacks in file order; an exception from either side
    // leaves this function without a result.
    readStandardMidiFile(bytes, importer);
    return importer.take();
}

ImportedMidi importMidiFile(const std::filesystem::path& path)
{
    // The whole file is read at once with the 64 MiB limit, then parsed from memory.
    const auto bytes = readWholeFile(path, midiFileByteLimit);
    return importMidiBytes(bytes);
}

} // namespace quillvane
