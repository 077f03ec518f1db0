/*
 * Tests readStandardMidiFile, which reads a Standard MIDI File and reports its header, tracks and
 * events through MidiFileEvents callbacks. It throws std::runtime_error on the first defect.
 * EventLog writes each callback it receives as one line, so a test compares the whole call
 * sequence, order included, as one string. readFailure and readLog wrap a read for refusal and
 * acceptance cases, and rawTrack is used where the track bytes, End of Track included, must be
 * exact.
 */
#include "delivery/midi/StandardMidiFileReader.h"

#include "MidiFileBytes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace test;

// Records what the reader hands on, one line per call (event counting left out).
class EventLog final : public MidiFileEvents
{
public:
    // Lines joined by "; " in callback order.
    std::string text;

    void header(const MidiFileHeader& h) override
    {
        add("header " + std::to_string(h.format) + " " + std::to_string(h.trackCount) + " " +
            std::to_string(h.division));
    }
    // Track indexes start at 0, as the logs show.
    void beginTrack(int index) override { add("track " + std::to_string(index)); }
    void beforeEvent() override {}
    void advance(std::uint32_t delta) override
    {
        // Zero deltas are left out, so only real advances of time appear as "+n".
        if (delta != 0)
            add("+" + std::to_string(delta));
    }
    void channelEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override
    {
        char line[32];
        // Two uppercase hex digits per byte; the 32-byte buffer holds the 8 characters and the
        // terminating NUL.
        std::snprintf(line, sizeof line, "%02X %02X %02X", status, data1, data2);
        add(line);
    }
    void systemExclusive() override { add("sysex"); }
    // Only the length is logged, so a 64 KiB name yields a short line.
    void trackName(std::string_view name) override { add("name " + std::to_string(name.size())); }
    void marker() override { add("marker"); }
    void port(std::uint8_t value) override { add("port " + std::to_string(value)); }
    void tempo(std::uint32_t microseconds) override { add("tempo " + std::to_string(microseconds)); }
    void timeSignature(std::uint8_t numerator, std::uint8_t exponent) override
    {
        add("meter " + std::to_string(numerator) + "/2^" + std::to_string(exponent));
    }
    void keySignature() override { add("key"); }
    void endTrack() override { add("end"); }
    void endFile() override { add("file"); }

private:
    // The separator goes only between lines, never before the first.
    void add(const std::string& line) { text += text.empty() ? line : "; " + line; }
};

std::string readFailure(const std::string& file)
{
    EventLog log;
    try
    {
        readStandardMidiFile(file, log);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "accepted";
}

std::string readLog(const std::string& file)
{
    EventLog log;
    readStandardMidiFile(file, log);
    return log.text;
}

// A one-track file whose chunk holds exactly `data`.
std::string rawTrack(const std::string& data)
{
    // Nothing is appended to `data`, so a test can leave out or damage the End of Track event.
    return header(0, 1, 960) + chunk("MTrk", data);
}

// Delta 0, note-on on channel 1, pitch 60; the log shows it as "90 3C 64".
const std::string note = noteOn(0, 0, 60);

struct Refusal
{
    const char* name;
    std::string file;
    const char* message;
};

TEST(StandardMidiFileReader, RefusesEachStructuralDefectWithItsMessage)
{
    // Delta 0, meta 0x2F, length 0; the refusals show that any other length, or any byte after it
    // in the chunk, is rejected.
    const std::string eot = bytes({ 0x00, 0xFF, 0x2F, 0x00 });
    const std::string goodTrack = chunk("MTrk", note + eot);
    // One byte over the 65,536-byte name the grammar test accepts.
    const std::string longName(65'537, 'n');
    // Worked cases: "MTh" is shorter than an 8-byte chunk header; a header length of 5 cannot hold
    // format, track count and division; 0xE728 has the top bit set, which marks SMPTE timing; the
    // declared 9 track bytes exceed the 8 present (4 for the note, 4 for End of Track); a
    // variable-length value uses at most four bytes; running status needs an earlier channel
    // status, and a meta or sysex event clears it; data bytes must be below 0x80; tempo, meter,
    // port and key events need lengths 3, 4, 1 and 2.
    const Refusal cases[] = {
        { "three bytes", "MTh", "Damaged MIDI: chunk or event length exceeds file." },
        { "RIFF", "RIFF" + uint32(4) + "WAVE", "This is not a Standard MIDI File (missing MThd header)." },
        { "header cut short", "MThd" + bytes({ 0, 0 }), "Damaged MIDI: unexpected end of chunk." },
        { "header length 5", "MThd" + uint32(5) + uint16(0) + uint16(1) + bytes({ 3 }) + goodTrack,
          "Damaged MIDI header length." },
        { "header length past file", "MThd" + uint32(60) + uint16(0) + uint16(1) + uint16(960),
          "Damaged MIDI header length." },
        { "format 0 with 2 tracks", header(0, 2, 960) + goodTrack + goodTrack,
          "Only MIDI format 0 and 1 with 1–1024 tracks are supported." },
        { "format 2", header(2, 1, 960) + goodTrack,
          "Only MIDI format 0 and 1 with 1–1024 tracks are supported." },
        { "no tracks", header(1, 0, 960), "Only MIDI format 0 and 1 with 1–1024 tracks are supported." },
        { "1025 tracks", header(1, 1025, 960) + goodTrack,
          "Only MIDI format 0 and 1 with 1–1024 tracks are supported." },
        { "division 0", header(0, 1, 0) + goodTrack,
          "SMPTE-timed MIDI is not supported. Export from the source using ticks per quarter note." },
        { "SMPTE division", header(0, 1, 0xE728) + goodTrack,
          "SMPTE-timed MIDI is not supported. Export from the source using ticks per quarter note." },
        { "byte after the last track", header(0, 1, 960) + goodTrack + bytes({ 0 }),
          "Damaged MIDI: unexpected bytes after declared tracks." },
        { "chunk after the last track", header(0, 1, 960) + goodTrack + chunk("XFIH", ""),
          "Damaged MIDI: unexpected bytes after declared tracks." },
        { "track length one past the file", header(0, 1, 960) + "MTrk" + uint32(9) + note + eot,
          "Damaged MIDI: truncated track chunk." },
        { "other chunk in place of a track", header(0, 1, 960) + chunk("MTrX", note + eot),
          "Damaged MIDI: expected a track chunk." },
        { "second track missing", header(1, 2, 960) + goodTrack,
          "Damaged MIDI: chunk or event length exceeds file." },
        { "five-byte delta", rawTrack(bytes({ 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x90, 60, 1 }) + eot),
          "Damaged MIDI: variable-length value exceeds four bytes." },
        { "running status at chunk start", rawTrack(bytes({ 0x00, 0x3C, 0x64 }) + eot),
          "Damaged MIDI: running status has no channel status." },
        { "running status after meta",
          rawTrack(note + meta(0, 0x01, "x") + bytes({ 0x00, 0x3C, 0x00 }) + eot),
          "Damaged MIDI: running status has no channel status." },
        { "running status after sysex",
          rawTrack(note + bytes({ 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3C, 0x00 }) + eot),
          "Damaged MIDI: running status has no channel status." },
        { "program change data byte", rawTrack(bytes({ 0x00, 0xC5, 0x80 }) + eot),
          "Damaged MIDI channel data byte." },
        { "note velocity byte", rawTrack(bytes({ 0x00, 0x90, 0x3C, 0x80 }) + eot),
          "Damaged MIDI channel data byte." },
        { "timing clock", rawTrack(bytes({ 0x00, 0xF8 }) + eot),
          "Unsupported or damaged MIDI system event." },
        { "byte after End of Track", rawTrack(note + eot + bytes({ 0x00 })),
          "Damaged MIDI: invalid end-of-track event or trailing events." },
        { "End of Track with data", rawTrack(note + bytes({ 0x00, 0xFF, 0x2F, 0x01, 0x00 })),
          "Damaged MIDI: invalid end-of-track event or trailing events." },
        { "event after End of Track", rawTrack(note + eot + note),
          "Damaged MIDI: invalid end-of-track event or trailing events." },
        { "empty chunk", rawTrack(""), "Damaged MIDI: track is missing its end-of-track event." },
        { "chunk without End of Track", rawTrack(note),
          "Damaged MIDI: track is missing its end-of-track event." },
        { "delta without event", rawTrack(note + bytes({ 0x00 })), "Damaged MIDI: unexpected end of chunk." },
        { "event cut by the chunk end", rawTrack(bytes({ 0x00, 0x90, 0x3C })),
          "Damaged MIDI: unexpected end of chunk." },
        { "zero tempo", rawTrack(bytes({ 0x00, 0xFF, 0x51, 0x03, 0, 0, 0 }) + eot),
          "Damaged MIDI tempo event." },
        { "short tempo", rawTrack(bytes({ 0x00, 0xFF, 0x51, 0x02, 7, 0xA1 }) + eot),
          "Damaged MIDI tempo event." },
        { "short meter", rawTrack(bytes({ 0x00, 0xFF, 0x58, 0x03, 4, 2, 24 }) + eot),
          "Damaged MIDI meter event." },
        { "long port", rawTrack(bytes({ 0x00, 0xFF, 0x21, 0x02, 1, 0 }) + eot),
          "Damaged MIDI port-prefix event." },
        { "short key", rawTrack(bytes({ 0x00, 0xFF, 0x59, 0x01, 0 }) + eot), "Damaged MIDI key event." },
        { "name over 64 KiB", rawTrack(meta(0, 0x03, longName) + eot), "MIDI track name exceeds 64 KiB." },
        { "meta past the chunk", rawTrack(bytes({ 0x00, 0xFF, 0x01, 0x10, 'a' }) + eot),
          "Damaged MIDI meta-event length." },
        { "sysex past the chunk", rawTrack(bytes({ 0x00, 0xF0, 0x10, 0x01 }) + eot),
          "Damaged MIDI: event length exceeds chunk." },
    };
    for (const auto& item : cases)
        EXPECT_EQ(readFailure(item.file), item.message) << item.name;
}

TEST(StandardMidiFileReader, ReportsTheFirstDefectInFileOrder)
{
    // A damaged event in the first track wins over trailing bytes and a bad second track.
    const auto file = header(1, 2, 960) + chunk("MTrk", bytes({ 0x00, 0xF8 })) + chunk("MTrk", "") + "junk";
    // The first track's 0xF8 is the defect reported, ahead of the empty second track and the
    // trailing bytes.
    EXPECT_EQ(readFailure(file), "Unsupported or damaged MIDI system event.");
}

TEST(StandardMidiFileReader, DecodesTheEventGrammar)
{
    struct Case
    {
        const char* name;
        std::string file;
        const char* log;
    };
    // The same End of Track bytes the refusal cases use.
    const std::string eot = bytes({ 0x00, 0xFF, 0x2F, 0x00 });
    // Worked values: FF FF FF 7F is 2^28 - 1 = 268,435,455; 80 81 00 is 0·2^14 + 1·2^7 + 0 = 128;
    // 83 60 is 3·128 + 96 = 480. Tempo bytes 07 A1 20 are 500,000 microseconds, and the meter
    // exponent is logged as read, 3 for 6/8. Meta types 0x01, 0x20 and 0x7F raise no logged
    // callback, and F7 with length 0 is the second sysex form.
    const Case cases[] = {
        { "header length 8 skips its extra bytes",
          "MThd" + uint32(8) + uint16(0) + uint16(1) + uint16(96) + bytes({ 0xAA, 0xBB }) +
              chunk("MTrk", note + eot),
          "header 0 1 96; track 0; 90 3C 64; end; file" },
        { "largest four-byte delta", rawTrack(bytes({ 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64 }) + eot),
          "header 0 1 960; track 0; +268435455; 90 3C 64; end; file" },
        { "delta with a leading 0x80 byte", rawTrack(bytes({ 0x80, 0x81, 0x00, 0x90, 0x3C, 0x64 }) + eot),
          "header 0 1 960; track 0; +128; 90 3C 64; end; file" },
        { "running status note-off", rawTrack(bytes({ 0x00, 0x90, 0x3C, 0x64, 0x00, 0x3C, 0x00 }) + eot),
          "header 0 1 960; track 0; 90 3C 64; 90 3C 00; end; file" },
        { "one data byte for program and pressure",
          rawTrack(bytes({ 0x00, 0xC5, 0x05, 0x00, 0x06, 0x00, 0xD1, 0x40, 0x00, 0xE2, 0x00, 0x40 }) + eot),
          "header 0 1 960; track 0; C5 05 00; C5 06 00; D1 40 00; E2 00 40; end; file" },
        { "running status after a channel event in a new track",
          header(1, 2, 960) + chunk("MTrk", note + eot) +
              chunk("MTrk", note + bytes({ 0x10, 0x3C, 0x00 }) + eot),
          "header 1 2 960; track 0; 90 3C 64; end; track 1; 90 3C 64; +16; 90 3C 00; end; file" },
        { "meta events",
          rawTrack(meta(0, 0x03, "Bass") + meta(0, 0x06, "Verse") + meta(0, 0x21, bytes({ 2 })) +
                   meta(0, 0x51, bytes({ 0x07, 0xA1, 0x20 })) + meta(0, 0x58, bytes({ 6, 3, 24, 8 })) +
                   meta(0, 0x59, bytes({ 0xFD, 1 })) + meta(0, 0x01, "text") + meta(0, 0x20, bytes({ 1 })) +
                   meta(0, 0x7F, "") + eot),
          "header 0 1 960; track 0; name 4; marker; port 2; tempo 500000; meter 6/2^3; key; end; file" },
        { "system exclusive both forms",
          rawTrack(bytes({ 0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xF7, 0x00 }) + eot),
          "header 0 1 960; track 0; sysex; sysex; end; file" },
        { "name of exactly 64 KiB", rawTrack(meta(0, 0x03, std::string(65'536, 'n')) + eot),
          "header 0 1 960; track 0; name 65536; end; file" },
        { "End of Track after a delta", rawTrack(bytes({ 0x83, 0x60, 0xFF, 0x2F, 0x00 })),
          "header 0 1 960; track 0; +480; end; file" },
    };
    for (const auto& item : cases)
        EXPECT_EQ(readLog(item.file), item.log) << item.name;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
