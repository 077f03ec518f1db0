/*
 * Checks how an export selection is validated and normalized before MIDI export. A track index of
 * -1 means every track, a to tick of -1 resolves to the song end, and the range must hold at least
 * one tick inside the song. Also checks the refusals for selections that would export no MIDI
 * track at all.
 */
#include "delivery/midi/MidiExportSelection.h"

#include "MidiExportTestSongs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace test;

// Returns the runtime_error message or "accepted", so each check reads as one string comparison.
std::string failureOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "accepted";
}

TEST(MidiExportSelection, ResolvesTheEndAndChecksTheSelection)
{
    const auto song = exportSong({ midiTrack("Keys", 0), midiTrack("Bass", 1) }); // ends at 30,720
    const std::string range = "Export range must lie inside the song and contain at least one tick.";
    const std::string track = "Select a valid track to export.";
    struct Case
    {
        MidiExportSelection selection;
        std::string outcome; // the normalized to tick, or the refusal
    };
    // With two tracks, -1 is the only accepted negative index and 1 is the last track. The range
    // from 30,719 to 30,720 is the smallest accepted, one tick. Starting at 30,720 with the end
    // left open resolves to an empty range and is refused.
    const Case cases[] = {
        { { -1, 0, -1, false }, "30720" },    { { 1, 7680, -1, true }, "30720" },
        { { -1, 0, 30720, false }, "30720" }, { { -1, 30719, 30720, false }, "30720" },
        { { -1, 0, 0, false }, range },       { { -1, 960, 960, false }, range },
        { { -1, 961, 960, false }, range },   { { -1, -1, 960, false }, range },
        { { -1, 0, 30721, false }, range },   { { -1, 30720, -1, false }, range },
        { { -2, 0, -1, false }, track },      { { 2, 0, -1, false }, track },
        { { -2, 5, 5, false }, track }, // the track is checked first
    };
    for (const auto& item : cases)
    {
        std::string outcome;
        try
        {
            const auto normalized = normalizeMidiExportSelection(song, item.selection);
            outcome = std::to_string(normalized.toTick);
            // Normalizing may change only toTick; the other three fields must pass through
            // unchanged.
            EXPECT_EQ(normalized.fromTick, item.selection.fromTick);
            EXPECT_EQ(normalized.trackIndex, item.selection.trackIndex);
            EXPECT_EQ(normalized.rebase, item.selection.rebase);
        }
        catch (const std::runtime_error& error)
        {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, item.outcome)
            << item.selection.trackIndex << " " << item.selection.fromTick << " " << item.selection.toTick;
    }
}

TEST(MidiExportSelection, RefusesExportsWithoutMidiTracks)
{
    const auto audioOnly = exportSong({ exportAudioTrack("Vocals"), exportAudioTrack("Guitar") });
    const auto mixed = exportSong({ exportAudioTrack("Vocals"), midiTrack("Keys", 0) });
    // A whole-song export of an audio-only song and a one-track export of an audio track get
    // different messages. The mixed song passes as a whole because it has a MIDI track.
    EXPECT_EQ(failureOf(
                  [&] {
                      requireMidiExportableTracks(audioOnly, { -1, 0, -1, false });
                  }),
              "This project contains only audio tracks. Export WAV to preserve their sound.");
    EXPECT_EQ(failureOf(
                  [&] {
                      requireMidiExportableTracks(audioOnly, { 0, 0, -1, false });
                  }),
              "Audio tracks contain recorded sound, not MIDI notes. Export WAV to preserve their sound.");
    EXPECT_EQ(failureOf(
                  [&] {
                      requireMidiExportableTracks(mixed, { 0, 0, -1, false });
                  }),
              "Audio tracks contain recorded sound, not MIDI notes. Export WAV to preserve their sound.");
    EXPECT_EQ(failureOf([&] { requireMidiExportableTracks(mixed, { 1, 0, -1, false }); }), "accepted");
    EXPECT_EQ(failureOf([&] { requireMidiExportableTracks(mixed, { -1, 0, -1, false }); }), "accepted");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
