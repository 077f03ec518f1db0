/*
 * Pins the low-level byte encoders of MIDI export to exact hex. It covers variable-length delta
 * times, text and tempo meta events, big-endian integers, chunks, and whole-track serialization
 * with its closing End of Track. outcome turns either the produced bytes or a runtime_error
 * message into one string, so accepted and refused cases share a table.
 */
#include "delivery/midi/MidiFileEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Uppercase two-digit hex joined by single spaces; the buffer holds a space, two digits and the
// terminator.
std::string hex(const MidiBytes& bytes)
{
    std::string text;
    for (const auto byte : bytes)
    {
        char digits[4];
        std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
        text += digits;
    }
    return text;
}

template <typename Action>
std::string outcome(Action&& action)
{
    try
    {
        return hex(action());
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
}

// Each byte carries seven bits, with the high bit set on all but the last. So 128 is 81 00, and
// 2^28 - 1 is FF FF FF 7F, the largest value four bytes hold; 2^28 and above are refused.
TEST(MidiFileEncoding, WritesShortestVariableLengthValues)
{
    struct Case
    {
        std::uint64_t value;
        const char* bytes;
    };
    const Case cases[] = {
        { 0, "00" },
        { 127, "7F" },
        { 128, "81 00" },
        { 8'192, "C0 00" },
        { 16'383, "FF 7F" },
        { 16'384, "81 80 00" },
        { 268'435'455, "FF FF FF 7F" },
        { 268'435'456, "MIDI delta time exceeds the four-byte limit." },
        { ~std::uint64_t { 0 }, "MIDI delta time exceeds the four-byte limit." },
    };
    for (const auto& item : cases)
        EXPECT_EQ(outcome(
                      [&]
                      {
                          MidiBytes bytes;
                          appendVariableLength(bytes, item.value);
                          return bytes;
                      }),
                  item.bytes)
            << item.value;
}

TEST(MidiFileEncoding, WritesMetaEventsAndChunks)
{
    EXPECT_EQ(hex(makeTextMetaEvent(0x03, "K")), "FF 03 01 4B");
    EXPECT_EQ(hex(makeTextMetaEvent(0x01, std::string(200, 'a'))).substr(0, 11), "FF 01 81 48");
    // 120 BPM is 500,000 microseconds per quarter, 07 A1 20. 4 BPM is 15,000,000, E4 E1 C0, which
    // still fits in three bytes. Above, the 200-byte text takes the two-byte length 81 48.
    EXPECT_EQ(hex(makeTempoMetaEvent(120.0)), "FF 51 03 07 A1 20");
    EXPECT_EQ(hex(makeTempoMetaEvent(4.0)), "FF 51 03 E4 E1 C0");
    MidiBytes file;
    appendUint16BigEndian(file, 0x03C0);
    appendChunk(file, "MTrk", { 0x00, 0xFF, 0x2F, 0x00 });
    EXPECT_EQ(hex(file), "03 C0 4D 54 72 6B 00 00 00 04 00 FF 2F 00");
}

TEST(MidiFileEncoding, EndsEveryTrackAtItsDeclaredEnd)
{
    const MidiExportEvent program { 0, MidiExportEvent::metaOrProgram, { 0xC0, 0x05 } };
    const MidiExportEvent note { 960, MidiExportEvent::noteOn, { 0x90, 0x3C, 0x64 } };
    struct Case
    {
        const char* name;
        std::vector<MidiExportEvent> events;
        std::int64_t end;
        const char* bytes;
    };
    // The delta to the declared end is written on End of Track: 3,840 becomes 9E 00, 7,680 for an
    // empty track becomes BC 00, and an event exactly at 960 leaves a delta of 0. Events after the
    // end, out of order or before 0 are refused, and a final gap of 2^28 ticks exceeds four bytes.
    const Case cases[] = {
        { "last event at 0, end 3,840", { program }, 3840, "00 C0 05 9E 00 FF 2F 00" },
        { "an empty track", {}, 7680, "BC 00 FF 2F 00" },
        { "an event at the end", { program, note }, 960, "00 C0 05 87 40 90 3C 64 00 FF 2F 00" },
        { "an event past the end", { program, note }, 959, "MIDI event outside declared range." },
        { "events out of order", { note, program }, 3840, "MIDI event outside declared range." },
        { "an event before 0", { { -1, 0, { 0xC0, 0x05 } } }, 3840, "MIDI event outside declared range." },
        { "a gap longer than four bytes hold",
          { program },
          268'435'456,
          "MIDI delta time exceeds the four-byte limit." },
    };
    for (const auto& item : cases)
        EXPECT_EQ(outcome([&] { return serializeMidiTrack(item.events, item.end); }), item.bytes)
            << item.name;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
