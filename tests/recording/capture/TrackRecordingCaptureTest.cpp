/*
 * Tests two checks. TrackRecordingCapture::checkDestinations compares each armed destination in
 * startSnapshot, the song when recording began, and in baseSong, the song as it is now.
 * requireOutsideLockedSections refuses a recording whose span, in seconds, overlaps a locked
 * section. The destination check applies its count limit before looking up any track, then checks
 * presence, repeats, kind, editability, locks at start, freezing and changes during capture. The
 * kind argument is 1 for audio destinations and 0 for MIDI ones, as these tests pass it.
 */
#include "recording/capture/TrackRecordingCapture.h"

#include "document/model/Song.h"

#include "document/support/PatternTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// 64 audio tracks "a0".."a63" and the MIDI track "t1", the same when recording began and now.
TrackRecordingCapture audioCapture()
{
    // Start and base songs begin as equal copies, so each case changes only what it needs. Index 0
    // is "t1" and audio track aN sits at index N + 1, which is why the cases edit tracks[1] for a0
    // and tracks[4] for a3.
    TrackRecordingCapture capture;
    Song song = test::patternSong();
    for (int i = 0; i < 64; ++i)
        song.tracks.push_back(test::audioTrack("a" + std::to_string(i)));
    capture.startSnapshot = song;
    capture.baseSong = song;
    for (int i = 0; i < 64; ++i)
        capture.audioDestinations.push_back("a" + std::to_string(i));
    capture.midiDestinations = { "t1" };
    return capture;
}

TEST(RecordingDestinations, CountIsCheckedBeforeAnyLookup)
{
    const TrackRecordingCapture capture = audioCapture();
    // 64 destinations is the limit and is accepted.
    EXPECT_EQ(tests::refusal([&] { capture.checkDestinations(capture.audioDestinations, 1); }), "accepted");
    EXPECT_EQ(tests::refusal([&] { capture.checkDestinations(capture.midiDestinations, 0); }), "accepted");
    // 65 unknown ids are refused for their count, which shows the count is checked before any
    // track is looked up.
    std::vector<std::string> tooMany(65, "no-such-track");
    EXPECT_EQ(tests::refusal([&] { capture.checkDestinations(tooMany, 1); }),
              "Too many recording destinations.");
}

TEST(RecordingDestinations, EachRefusal)
{
    const std::string changedKind = "A recording destination changed kind or is not an editable track. "
                                    "Recover the captured takes separately.";
    // Each case edits one thing in a fresh capture; a case with no change keeps both songs as
    // built. Kit sharing, kit-mix routing and the wrong kind all share the changedKind text.
    const struct
    {
        const char* what;
        std::vector<std::string> destinations;
        std::int32_t kind;
        std::function<void(TrackRecordingCapture&)> change;
        std::string expected;
    } cases[] = {
        { "empty id", { "a0", "" }, 1, {}, "A recording destination is missing or duplicated." },
        { "twice", { "a0", "a1", "a0" }, 1, {}, "A recording destination is missing or duplicated." },
        { "gone now",
          { "a0" },
          1,
          [](auto& c) { c.baseSong.tracks.erase(c.baseSong.tracks.begin() + 1); },
          "The armed MIDI track no longer exists. The take is retained for recovery." },
        { "audio listed as MIDI", { "t1", "a0" }, 0, {}, changedKind },
        { "MIDI listed as audio", { "t1" }, 1, {}, changedKind },
        { "split kit", { "t1" }, 0, [](auto& c) { c.baseSong.tracks[0].sharedKit = true; }, changedKind },
        { "kit-mix channel",
          { "a0" },
          1,
          [](auto& c) { c.baseSong.tracks[1].kitMixRouted = true; },
          changedKind },
        { "locked at start",
          { "a0" },
          1,
          [](auto& c) { c.startSnapshot.tracks[1].locked = true; },
          "Unlock the recorded destination before preparing its takes." },
        { "frozen after start",
          { "a0", "a5" },
          1,
          [](auto& c)
          {
              // The link exists only in baseSong, so a5 became the frozen audio of "t1" after
              // recording began.
              FrozenTrackLink link;
              link.sourceTrackId = "t1";
              link.audioTrackId = "a5";
              c.baseSong.frozenTracks.push_back(link);
          },
          "A recording destination was frozen. The captured takes need recovery." },
        { "clip edited",
          { "a3" },
          1,
          [](auto& c) { c.baseSong.tracks[4].audioClips = { AudioClip {} }; },
          "The recorded audio destination changed during capture. Recover the original takes separately." },
        { "kit owner changed",
          { "a3" },
          1,
          [](auto& c) { c.baseSong.tracks[4].sharedKitOwnerID = "kit"; },
          "The recorded audio destination changed during capture. Recover the original takes separately." },
    };
    for (const auto& example : cases)
    {
        TrackRecordingCapture capture = audioCapture();
        if (example.change)
            example.change(capture);
        EXPECT_EQ(tests::refusal([&] { capture.checkDestinations(example.destinations, example.kind); }),
                  example.expected)
            << example.what;
    }
}

TEST(RecordingDestinations, MidiDestinationNeedsItsTakeContext)
{
    TrackRecordingCapture capture = audioCapture();
    // A change to the MIDI track's gain after start alone is refused; the exact text is not fixed
    // here.
    capture.baseSong.tracks[0].gain = 0.2f;
    EXPECT_NE(tests::refusal([&] { capture.checkDestinations(capture.midiDestinations, 0); }), "accepted");
}

TEST(RecordingLockedSections, ComparedInSecondsFromEitherKindOfSection)
{
    // 120 BPM 4/4: a bar lasts two seconds. Locked bars 2-3 (ticks 7,680-15,360, 4-8 s).
    Song song = test::patternSong();
    Section bars;
    bars.locked = true;
    bars.startBar = 2;
    bars.bars = 2;
    song.sections = { bars };
    // A 4.0 s span from 0 ends exactly at the section start, 4 s, and passes; 4.001 s reaches
    // inside. Tick 15,360 is the section end at 8 s, so a span starting there is clear, while
    // 15,359 is one tick inside. From 3,840 (2 s), 20 s covers the whole section.
    const struct
    {
        std::int64_t startTick;
        double duration;
        bool refused;
    } cases[] = {
        { 0, 4.0, false },     { 0, 4.001, true },    { 15'360, 10.0, false },
        { 15'359, 1.0, true }, { 3'840, 20.0, true },
    };
    const auto check = [&](const Song& checked)
    {
        for (const auto& example : cases)
            EXPECT_EQ(tests::refusal(
                          [&] {
                              requireOutsideLockedSections(checked, example.startTick, example.duration);
                          }) != "accepted",
                      example.refused)
                << example.startTick << " + " << example.duration;
    };
    check(song);
    Song anchored = song;
    anchored.sections[0].startBar = 0; // anchored sections ignore their bars
    // The same 7,680–15,360 span, given in ticks this time, so every case expects the same
    // outcome.
    anchored.sections[0].startTick = 7'680;
    anchored.sections[0].lengthTicks = 7'680;
    check(anchored);
    // An unlocked section never refuses, even for a 100 s span.
    song.sections[0].locked = false;
    EXPECT_EQ(tests::refusal([&] { requireOutsideLockedSections(song, 0, 100.0); }), "accepted");
    song.sections[0].locked = true;
    EXPECT_EQ(tests::refusal([&] { requireOutsideLockedSections(song, 0, 4.001); }),
              "A retained recording overlaps a locked section. Unlock it or recover the takes separately.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
