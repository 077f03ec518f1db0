/*
 * Tests quantizeNotes, which returns a quantized copy of a note list for a pattern length and
 * NoteQuantizeOptions giving grid, strength and mode (start, end or length). It throws
 * std::invalid_argument for a bad request or a bad source note. failureOf turns a call into its
 * error text, with an empty string for success, so the refusal cases fit in one table.
 */
#include "document/edits/NoteQuantize.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Only start and length are set; all other fields keep their defaults.
Note note(std::int64_t start, std::int64_t length)
{
    Note result;
    result.start = start;
    result.length = length;
    return result;
}

// Catches only std::invalid_argument; the quantized notes are discarded.
std::string failureOf(const std::vector<Note>& notes, std::int64_t patternLength, NoteQuantizeOptions options)
{
    try
    {
        static_cast<void>(quantizeNotes(notes, patternLength, options));
        return {};
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
}

TEST(NoteQuantize, MovesStartsEndsOrLengthsTowardTheGrid)
{
    const struct
    {
        const char* what;
        Note in;
        std::int64_t patternLength;
        NoteQuantizeOptions options;
        std::int64_t start;
        std::int64_t length;
    } cases[] = {
        { "half-way start", note(130, 100), 3840, { 240, 0.5, NoteQuantizeMode::start }, 185, 100 },
        { "full start", note(130, 100), 3840, { 240, 1.0, NoteQuantizeMode::start }, 240, 100 },
        { "start rounds half away from zero",
          note(120, 10),
          3840,
          { 240, 1.0, NoteQuantizeMode::start },
          240,
          10 },
        { "start kept inside the pattern",
          note(15'300, 50),
          15'360,
          { 960, 1.0, NoteQuantizeMode::start },
          15'310,
          50 },
        { "end", note(0, 1000), 3840, { 960, 1.0, NoteQuantizeMode::end }, 0, 960 },
        { "end half-way", note(100, 1000), 3840, { 960, 0.5, NoteQuantizeMode::end }, 100, 930 },
        { "end never below one tick", note(10, 20), 3840, { 240, 1.0, NoteQuantizeMode::end }, 10, 1 },
        { "end kept inside the pattern",
          note(3000, 790),
          3800,
          { 960, 1.0, NoteQuantizeMode::end },
          3000,
          800 },
        { "length", note(50, 500), 3840, { 240, 1.0, NoteQuantizeMode::length }, 50, 480 },
        { "length never below one tick", note(50, 100), 3840, { 240, 1.0, NoteQuantizeMode::length }, 50, 1 },
        { "length kept inside the pattern",
          note(3700, 130),
          3840,
          { 240, 1.0, NoteQuantizeMode::length },
          3700,
          140 },
    };
    // Cases like "end never below one tick" clamp: end 30 snaps to 0 and the length becomes 1.
    // "length kept inside" snaps 130 to 240, but 3,700 + 240 passes 3,840, so the length is 140.
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        auto in = item.in;
        // Every input carries a swing of 40. Start mode clears it, and end and length modes keep
        // it.
        in.swingOffset = 40;
        const auto out = quantizeNotes({ in }, item.patternLength, item.options);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].start, item.start);
        EXPECT_EQ(out[0].length, item.length);
        EXPECT_EQ(out[0].swingOffset, item.options.mode == NoteQuantizeMode::start ? 0 : 40);
    }
}

TEST(NoteQuantize, LockedNotesAreNeitherCheckedNorMoved)
{
    // At -50 this note would fail the note check, but locked notes are copied untouched.
    auto locked = note(-50, 10);
    locked.locked = true;
    const std::vector<Note> notes = { note(130, 100), locked, note(130, 100) };
    const auto out = quantizeNotes(notes, 3840, { 240, 1.0, NoteQuantizeMode::start });
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].start, 240);
    EXPECT_EQ(out[1], locked);
    EXPECT_EQ(out[2].start, 240); // equal notes stay separate and in order
}

TEST(NoteQuantize, ZeroStrengthReturnsTheNotesAsTheyAre)
{
    const std::vector<Note> notes = { note(130, 100), note(-5, 0) };
    // Strength 0 returns the list unchanged, even with a negative-start, zero-length note that
    // other strengths refuse.
    EXPECT_EQ(quantizeNotes(notes, 3840, { 240, 0.0, NoteQuantizeMode::length }), notes);
}

TEST(NoteQuantize, RefusesInvalidRequestsAndNotes)
{
    constexpr const char* badRequest = "Choose a valid quantize grid, strength and pattern length.";
    constexpr const char* badNote = "Repair the invalid source note before quantizing.";
    const std::vector<Note> fine = { note(0, 960) };
    auto swung = note(960, 10);
    // A swing of 961 ticks, one past 960, makes the note invalid.
    swung.swingOffset = 961;
    const struct
    {
        const char* what;
        std::vector<Note> notes;
        std::int64_t patternLength;
        NoteQuantizeOptions options;
        const char* error;
    } cases[] = {
        { "no pattern", fine, 0, { 240, 1.0, NoteQuantizeMode::start }, badRequest },
        { "pattern too long", fine, 268'435'456, { 240, 1.0, NoteQuantizeMode::start }, badRequest },
        { "longest pattern", fine, 268'435'455, { 240, 1.0, NoteQuantizeMode::start }, "" },
        { "no grid", fine, 3840, { 0, 1.0, NoteQuantizeMode::start }, badRequest },
        { "grid beyond the pattern", fine, 3840, { 3841, 1.0, NoteQuantizeMode::start }, badRequest },
        { "strength above 1", fine, 3840, { 240, 1.5, NoteQuantizeMode::start }, badRequest },
        { "negative strength", fine, 3840, { 240, -0.1, NoteQuantizeMode::start }, badRequest },
        { "NaN strength",
          fine,
          3840,
          { 240, std::numeric_limits<double>::quiet_NaN(), NoteQuantizeMode::start },
          badRequest },
        { "unknown mode",
          fine,
          3840,
          { 240, 1.0, static_cast<NoteQuantizeMode>(3) },
          "Choose start, end or length quantization." },
        { "note before the pattern", { note(-1, 10) }, 3840, { 240, 1.0, NoteQuantizeMode::start }, badNote },
        { "note past the pattern", { note(3800, 41) }, 3840, { 240, 1.0, NoteQuantizeMode::end }, badNote },
        { "empty note", { note(0, 0) }, 3840, { 240, 1.0, NoteQuantizeMode::length }, badNote },
        { "swing beyond a quarter", { swung }, 3840, { 240, 1.0, NoteQuantizeMode::start }, badNote },
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(failureOf(item.notes, item.patternLength, item.options), item.error);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
