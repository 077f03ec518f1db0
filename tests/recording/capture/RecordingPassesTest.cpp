/*
 * Tests how captured audio and MIDI takes are grouped into per-pass lists of pointers, each list
 * in the order of the destination list, and how the latest pass shared by all destinations is
 * picked. groupAudioTakesByPass and groupMidiTakesByPass cap the input at 16,384 takes, then check
 * takes in capture order. They refuse at the first take whose destination is unknown, whose pass
 * lies outside 0..255, or whose destination repeats within its pass. MIDI takes without events are
 * still checked but are left out of the lists. findLatestCommonAudioPass and
 * findLatestCommonMidiPass read those maps together with a destination count.
 */
#include "recording/capture/RecordingPasses.h"

#include "document/recordings/RecordingStateError.h"

#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The destination order used by the grouping tests; each pass lists its takes in this order, not
// in capture order.
const std::vector<std::string> destinations { "a", "b" };

// Builds an audio take; the complete flag is stored as an integer here.
RecordedAudioPass audioTake(std::string trackId, std::uint32_t pass, std::int64_t length = 100,
                            bool complete = true)
{
    RecordedAudioPass take;
    take.trackId = std::move(trackId);
    take.passIndex = pass;
    take.length = length;
    take.complete = complete ? 1 : 0;
    return take;
}

// Builds a MIDI take running length ticks from tick 3840, with one default note unless withEvents
// is false. The pass index is signed so that a negative pass can be tried.
CapturedMidiPass midiTake(std::string trackId, std::int32_t pass, std::int64_t length = 100,
                          bool complete = true, bool withEvents = true)
{
    CapturedMidiPass take;
    take.trackId = std::move(trackId);
    take.passIndex = pass;
    take.startTick = 3840;
    take.endTick = 3840 + length;
    take.complete = complete;
    if (withEvents)
        take.midi.notes.push_back(Note {});
    return take;
}

// Collects the track ids of one pass in the map's order; at() throws if that pass is missing.
template <typename Take>
std::vector<std::string> listed(const RecordingPassMap<Take>& passes, std::uint32_t pass)
{
    std::vector<std::string> ids;
    for (const auto* take : passes.at(pass))
        ids.push_back(take->trackId);
    return ids;
}

TEST(RecordingPassesTest, TakesAreGroupedByPassInDestinationOrder)
{
    // The takes are captured out of order, yet pass 1 lists "a" before "b" because the destination
    // list does; 255 is the highest pass accepted.
    const std::vector<RecordedAudioPass> audio { audioTake("b", 1), audioTake("a", 0), audioTake("a", 1),
                                                 audioTake("b", 255) };
    const auto audioPasses = groupAudioTakesByPass(audio, destinations);
    ASSERT_EQ(audioPasses.size(), 3u);
    EXPECT_EQ(listed(audioPasses, 0), (std::vector<std::string> { "a" }));
    EXPECT_EQ(listed(audioPasses, 1), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(listed(audioPasses, 255), (std::vector<std::string> { "b" }));
    // The map holds pointers into the caller's vector, so that vector has to outlive the result.
    EXPECT_EQ(audioPasses.at(1)[0], &audio[2]); // points into the caller's vector

    // A MIDI take without events passes the checks but is not listed.
    const std::vector<CapturedMidiPass> midi { midiTake("b", 0), midiTake("a", 0, 100, true, false),
                                               midiTake("a", 1) };
    const auto midiPasses = groupMidiTakesByPass(midi, destinations);
    // Pass 0 keeps only "b", because the take for "a" in that pass has no events.
    ASSERT_EQ(midiPasses.size(), 2u);
    EXPECT_EQ(listed(midiPasses, 0), (std::vector<std::string> { "b" }));
    EXPECT_EQ(listed(midiPasses, 1), (std::vector<std::string> { "a" }));

    // No takes and no destinations give an empty map, not a refusal.
    EXPECT_TRUE(groupMidiTakesByPass({}, {}).empty());
}

TEST(RecordingPassesTest, FirstBadTakeInCaptureOrderRefusesTheGrouping)
{
    const char* unknown = "A take has an unknown destination or pass index.";
    const char* repeats = "A recording pass repeats a destination.";
    struct Case
    {
        const char* name;
        std::vector<CapturedMidiPass> takes;
        std::vector<std::string> destinations;
        const char* refusal;
    };
    // The first failing take in capture order decides the text. In "bad pass before repetition",
    // the pass 300 take comes before the repeat of "a", so the unknown refusal wins. A take
    // without events still claims its destination in its pass, so a later take for the same
    // destination counts as a repeat.
    const std::vector<Case> cases {
        { "pass 256", { midiTake("a", 256) }, destinations, unknown },
        { "negative pass", { midiTake("a", -1) }, destinations, unknown },
        { "unknown destination", { midiTake("c", 0) }, destinations, unknown },
        { "no destinations", { midiTake("a", 0) }, {}, unknown },
        { "destination compared exactly", { midiTake("A", 0) }, destinations, unknown },
        { "repeated destination",
          { midiTake("a", 3), midiTake("b", 3), midiTake("a", 3) },
          destinations,
          repeats },
        { "repeated after an unlisted empty take",
          { midiTake("a", 0, 100, true, false), midiTake("a", 0) },
          destinations,
          repeats },
        { "bad pass before repetition",
          { midiTake("a", 0), midiTake("a", 300), midiTake("a", 0) },
          destinations,
          unknown },
        { "repetition before an unknown destination",
          { midiTake("a", 0), midiTake("a", 0), midiTake("z", 0) },
          destinations,
          repeats },
        { "same destination in two passes",
          { midiTake("a", 0), midiTake("a", 1) },
          destinations,
          "accepted" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tests::refusal([&] { (void)groupMidiTakesByPass(c.takes, c.destinations); }), c.refusal);
    }

    // Audio takes obey the same 0..255 pass range.
    const std::vector<RecordedAudioPass> audio { audioTake("a", 256) };
    EXPECT_EQ(tests::refusal([&] { (void)groupAudioTakesByPass(audio, destinations); }), unknown);
}

// 256 passes of 64 destinations is the most a recording holds; one more take is refused before
// any take is read (the extra takes here would otherwise be refused for their destination).
TEST(RecordingPassesTest, AtMost16384Takes)
{
    std::vector<std::string> tracks;
    for (int index = 0; index < 64; ++index)
        tracks.push_back("track-" + std::to_string(index));
    std::vector<RecordedAudioPass> takes;
    for (std::uint32_t pass = 0; pass < 256; ++pass)
        for (const auto& track : tracks)
            takes.push_back(audioTake(track, pass));
    // 256 passes × 64 destinations = 16,384 takes, exactly the limit, and the grouping accepts
    // them.
    const auto passes = groupAudioTakesByPass(takes, tracks);
    EXPECT_EQ(passes.size(), 256u);
    // Pass 255 is the latest; every take there is complete and 100 long, so the expected value is
    // pass 255, found, length 100, complete.
    EXPECT_EQ(findLatestCommonAudioPass(passes, tracks.size()),
              (RecordingCommonPass { 255, true, 100, true }));

    // The 16,385th take would be refused for its unknown destination, but the count check comes
    // first and decides the text.
    takes.push_back(audioTake("unknown", 999));
    const auto error = tests::refusal([&] { (void)groupAudioTakesByPass(takes, tracks); });
    EXPECT_EQ(error, "Too many retained recording lanes.");

    // MIDI grouping has the same limit: 16,385 identical takes are refused on count alone.
    std::vector<CapturedMidiPass> midi(16'385, midiTake("unknown", 999));
    EXPECT_EQ(tests::refusal([&] { (void)groupMidiTakesByPass(midi, tracks); }),
              "Too many retained recording lanes.");
}

TEST(RecordingPassesTest, RefusalsAreRecordingStateErrors)
{
    const std::vector<RecordedAudioPass> takes { audioTake("c", 0) };
    // Refusals are thrown as RecordingStateError, so callers can catch that one type.
    EXPECT_THROW((void)groupAudioTakesByPass(takes, destinations), RecordingStateError);
}

// The latest complete pass wins over any partial one; among partial passes the latest wins with
// the range all its takes share.
TEST(RecordingPassesTest, LatestCommonPass)
{
    struct Case
    {
        const char* name;
        std::vector<CapturedMidiPass> takes;
        RecordingCommonPass expected;
    };
    // In "only partial passes", pass 3 beats pass 1, and its shortest take is 60 long. A pass
    // where only "a" has a take, or where one take is 0 long, is skipped in favour of pass 0. The
    // -10 case ends at tick 3830, before its start at 3840, so it counts as zero length; with the
    // only pass ruled out, the result is the empty value.
    const std::vector<Case> cases {
        { "complete passes beat a later partial one",
          { midiTake("a", 0), midiTake("b", 0), midiTake("a", 2), midiTake("b", 2),
            midiTake("a", 3, 50, false), midiTake("b", 3) },
          { 2, true, 100, true } },
        { "only partial passes: the latest, its shortest take",
          { midiTake("a", 1, 80, false), midiTake("b", 1), midiTake("a", 3, 70),
            midiTake("b", 3, 60, false) },
          { 3, true, 60, false } },
        { "complete takes of unequal length are partial",
          { midiTake("a", 0, 100), midiTake("b", 0, 90) },
          { 0, true, 90, false } },
        { "a pass lacking a destination is never chosen",
          { midiTake("a", 0, 100, false), midiTake("b", 0), midiTake("a", 1) },
          { 0, true, 100, false } },
        { "a pass with a zero-length take is never chosen",
          { midiTake("a", 0, 100, false), midiTake("b", 0), midiTake("a", 1, 0), midiTake("b", 1) },
          { 0, true, 100, false } },
        { "a take that ends before it starts counts as zero length",
          { midiTake("a", 0, -10), midiTake("b", 0) },
          {} },
        { "a pass without events for one destination lacks it",
          { midiTake("a", 0), midiTake("b", 0, 100, true, false) },
          {} },
        { "nothing", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto passes = groupMidiTakesByPass(c.takes, destinations);
        EXPECT_EQ(findLatestCommonMidiPass(passes, destinations.size()), c.expected);
    }

    // Pass 5 holds a take of length -1, so pass 4 is chosen: it shares min(48,000, 47,000) =
    // 47,000 and is partial because "b" is incomplete.
    const std::vector<RecordedAudioPass> audio { audioTake("a", 4, 48'000), audioTake("b", 4, 47'000, false),
                                                 audioTake("a", 5, -1), audioTake("b", 5) };
    EXPECT_EQ(findLatestCommonAudioPass(groupAudioTakesByPass(audio, destinations), 2),
              (RecordingCommonPass { 4, true, 47'000, false }));
    // With a destination count of zero, no pass is chosen.
    EXPECT_EQ(findLatestCommonAudioPass(groupAudioTakesByPass(audio, destinations), 0),
              RecordingCommonPass {});
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
