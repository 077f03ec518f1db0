/*
 * Tests the rule checks for Recording State, the text budget, index validation and generation
 * matching. Each case mutates a fresh copy of the fixture's valid state or index and compares the
 * single resulting error text. The outcome helper turns a call into "valid", an error message, or
 * a message prefixed with "capacity: " for capacity errors. Refusal cases pin which rule reports
 * first when a mutation breaks several, and acceptance cases sit exactly at each limit. The
 * accessor helpers assume the fixture's element order.
 */
#include "recording/RecordingStateValidation.h"
#include "recording/RecordingStateError.h"

#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace testing::ids;
using testing::digest;
using testing::uuid;

// Capacity errors are caught first, so they get the prefix even if they also match the second
// clause. Exceptions of other types escape and fail the test.
std::string outcome(const std::function<void()>& check)
{
    try
    {
        check();
    }
    catch (const RecordingStateCapacityError& error)
    {
        return std::string("capacity: ") + error.what();
    }
    catch (const RecordingStateError& error)
    {
        return error.what();
    }
    return "valid";
}

std::string validated(const RecordingState& state)
{
    return outcome([&] { validateRecordingState(state); });
}

// The accessors assume the fixture's order: the audio group and comp come first and the MIDI ones
// second, and the first two takes are audio takes.
RecordingGroup& audioGroupOf(RecordingState& state)
{
    return state.groups[0];
}
RecordingGroup& midiGroupOf(RecordingState& state)
{
    return state.groups[1];
}
RecordingAudioSource& source1Of(RecordingState& state)
{
    return state.audioSources[0];
}
RecordingAudioTake& take1Of(RecordingState& state)
{
    return std::get<RecordingAudioTake>(state.takes[0]);
}
RecordingAudioTake& take2Of(RecordingState& state)
{
    return std::get<RecordingAudioTake>(state.takes[1]);
}
RecordingComp& audioCompOf(RecordingState& state)
{
    return state.comps[0];
}
RecordingComp& midiCompOf(RecordingState& state)
{
    return state.comps[1];
}

// Replaces the audio comp by three phrases, [0, 300) pass 1, [300, 310) pass 2 and
// [310, 1000) pass 1, with crossfades of the given lengths at 300 and at 310.
void useThreePhraseComp(RecordingState& state, std::uint64_t firstFade, std::uint64_t secondFade)
{
    auto& comp = audioCompOf(state);
    comp.segments = { { uuid(40), 0, 300, pass1, 0 },
                      { uuid(41), 300, 310, pass2, 300 },
                      { uuid(42), 310, 1000, pass1, 310 } };
    comp.transitions = { { uuid(43), uuid(40), uuid(41), 300, firstFade, RecordingCrossfadeCurve::linear },
                         { uuid(44), uuid(41), uuid(42), 310, secondFade, RecordingCrossfadeCurve::fast } };
}

// Ids fall in ranges no fixture id uses. Every pass shares the capture uuid(900'000), and the
// group gets no lanes, comps or destinations.
RecordingGroup extraGroup(std::uint64_t n, std::size_t passes)
{
    RecordingGroup group;
    group.id = uuid(1000 + n);
    for (std::size_t i = 0; i < passes; ++i)
        group.passes.push_back({ uuid(100'000 + n * 1000 + i), "", uuid(900'000) });
    return group;
}

TEST(RecordingStateValidation, FixtureIsValid)
{
    EXPECT_EQ(validated(testing::validRecordingState()), "valid");
}

TEST(RecordingStateValidation, RefusesBrokenStatesWithTheFirstBrokenRule)
{
    struct Case
    {
        const char* name;
        std::function<void(RecordingState&)> mutate;
        std::string result;
    };
    // One message covers identity collisions between different entity kinds, whether a document,
    // group, lane or segment identity is reused.
    const std::string dupAcross = "Duplicate recording identity across entity kinds.";
    // In the header cases, 9,007,199,254,740,992 is 2^53, the first integer that a JSON double can
    // no longer hold exactly.
    const Case cases[] = {
        // Header.
        { "serial 0", [](RecordingState& s) { s.serial = 0; },
          "Invalid recording state serial or identity." },
        { "generation equals document", [](RecordingState& s) { s.generationId = s.documentId; },
          "Invalid recording state serial or identity." },
        { "serial beyond exact range", [](RecordingState& s) { s.serial = 9007199254740992ULL; },
          "Recording integer exceeds the exact JSON range." },
        { "upper-case document",
          [](RecordingState& s) { s.documentId = "00000000-0000-4000-8000-00000000000A"; },
          "Recording UUID must use lowercase hexadecimal." },
        { "short base digest", [](RecordingState& s) { s.baseSha256.pop_back(); },
          "Invalid recording SHA-256." },
        { "entity reuses the document identity",
          [](RecordingState& s) { s.midiSources[0].id = s.documentId; }, dupAcross },
        { "pass reuses a group identity", [](RecordingState& s) { midiGroupOf(s).passes[0].id = audioGroup; },
          dupAcross },
        { "segment reuses a lane identity", [](RecordingState& s) { audioCompOf(s).segments[0].id = lane1; },
          dupAcross },
        // Counts.
        { "65 groups",
          [](RecordingState& s)
          {
              // The fixture's two groups plus 63 more make 65, one above the 64 accepted further
              // down.
              for (std::uint64_t i = 0; i < 63; ++i)
                  s.groups.push_back(extraGroup(i, 0));
          },
          "capacity: Recording entity count exceeds version-1 limits." },
        { "257 comps", [](RecordingState& s) { s.comps.resize(257); },
          "capacity: Recording entity count exceeds version-1 limits." },
        { "257 passes in one group", [](RecordingState& s) { s.groups.push_back(extraGroup(0, 257)); },
          "capacity: Too many recording passes." },
        { "17 groups of 256 passes",
          [](RecordingState& s)
          {
              // Clearing first leaves only the 17 new groups. Each stays within 256 passes, but 17
              // × 256 = 4,352 exceeds the state-wide 4,096.
              s.groups.clear();
              for (std::uint64_t i = 0; i < 17; ++i)
                  s.groups.push_back(extraGroup(i, 256));
          },
          "capacity: Too many recording passes." },
        { "65 destinations",
          [](RecordingState& s) { audioGroupOf(s).destinationTrackIds.resize(65, "track"); },
          "Too many recording group references." },
        { "16,385 segments", [](RecordingState& s) { audioCompOf(s).segments.resize(16'385); },
          "capacity: Too many recording segments or transitions." },
        { "28,673 materialized references",
          [](RecordingState& s)
          {
              // 20,000 plus 8,673 is 28,673. The two comps share one state-wide count.
              audioCompOf(s).materialized.resize(20'000);
              midiCompOf(s).materialized.resize(8'673);
          },
          "capacity: Too many recording materialized references." },
        // Indexes.
        { "repeated lane identity", [](RecordingState& s) { s.lanes[2].id = s.lanes[0].id; },
          "Duplicate recording entity identity." },
        // Audio sources.
        { "three channels", [](RecordingState& s) { source1Of(s).channels = 3; },
          "Recording audio requires mono or stereo channels." },
        { "stereo byte count one short",
          [](RecordingState& s)
          {
              // 48,000 stereo float frames need 48,000 × 2 × 4 = 384,000 bytes, so 383,999 is one
              // short.
              source1Of(s).channels = 2;
              source1Of(s).frameCount = 48'000;
              source1Of(s).byteCount = 383'999;
          },
          "Recording PCM byte count is inconsistent or exceeds 16 GiB." },
        { "one frame over two hours",
          [](RecordingState& s)
          {
              // Two hours at 48 kHz is 48,000 × 7,200 = 345,600,000 frames. The byte count stays
              // at 4 bytes per mono frame, so only the duration rule fails.
              source1Of(s).frameCount = 345'600'001;
              source1Of(s).byteCount = 345'600'001ULL * 4;
          },
          "Recording audio duration exceeds two hours or is empty." },
        { "empty source", [](RecordingState& s) { source1Of(s).frameCount = 0; },
          "Recording audio duration exceeds two hours or is empty." },
        { "s16le byte count",
          [](RecordingState& s) { source1Of(s).sampleFormat = RecordingSampleFormat::s16le; },
          "Recording PCM byte count is inconsistent or exceeds 16 GiB." },
        { "unknown sample format",
          [](RecordingState& s) { source1Of(s).sampleFormat = RecordingSampleFormat { 2 }; },
          "Unknown recording enum value." },
        { "sample rate", [](RecordingState& s) { source1Of(s).sampleRate = 7'999; },
          "Recording sample rate must be 8000 through 192000." },
        { "empty asset identity", [](RecordingState& s) { source1Of(s).assetId.clear(); },
          "Invalid recording UTF-8 text or text length." },
        { "asset shared by different media", [](RecordingState& s) { s.audioSources[1].assetId = "asset-1"; },
          "Conflicting recording sources share a base asset identity." },
        { "more than 1 TiB declared",
          [](RecordingState& s)
          {
              // 100 distinct two-hour stereo float sources at 192 kHz: about 1.006 TiB.
              for (std::uint64_t i = 0; i < 100; ++i)
              {
                  // Each source holds 192,000 × 7,200 frames at 8 bytes, which is 11,059,200,000
                  // bytes. The hundred sources total 1,105,920,000,000 bytes, above the
                  // 1,099,511,627,776 bytes of 1 TiB.
                  RecordingAudioSource big;
                  big.id = uuid(200'000 + i);
                  big.assetId = "big";
                  big.sha256 = testing::digest('1');
                  // Overwriting the first three characters with 100 through 199 keeps each digest
                  // 64 characters long and gives each source a different one.
                  big.sha256.replace(0, 3, std::to_string(100 + i));
                  big.sampleRate = 192'000;
                  big.channels = 2;
                  big.frameCount = 192'000ULL * 7'200;
                  big.byteCount = big.frameCount * 8;
                  big.assetId += std::to_string(i);
                  s.audioSources.push_back(big);
              }
          },
          "capacity: Declared recording audio exceeds 1 TiB." },
        // Takes.
        { "take one frame past its source", [](RecordingState& s) { take1Of(s).sourceStartFrame = 1'001; },
          "Recorded take extends beyond its original PCM." },
        { "empty audio take", [](RecordingState& s) { take1Of(s).frameCount = 0; },
          "Empty recorded audio take." },
        { "take names a missing source", [](RecordingState& s) { take1Of(s).audioSourceId = uuid(999); },
          "Recording reference is missing." },
        { "MIDI take past the ceiling",
          [](RecordingState& s)
          { std::get<RecordingMidiTake>(s.takes[2]).sourceStartTick = 115'200'000 - 3'839; },
          "Recorded MIDI source window exceeds the timeline ceiling." },
        { "empty MIDI take",
          [](RecordingState& s) { std::get<RecordingMidiTake>(s.takes[2]).lengthTick = 0; },
          "Empty recorded MIDI take." },
        { "MIDI take without source track",
          [](RecordingState& s) { std::get<RecordingMidiTake>(s.takes[2]).sourceTrackId.clear(); },
          "Invalid recording UTF-8 text or text length." },
        // Groups.
        { "group without destination", [](RecordingState& s) { audioGroupOf(s).destinationTrackIds.clear(); },
          "Recording group needs a nonempty range and destination." },
        { "repeated destination",
          [](RecordingState& s) { audioGroupOf(s).destinationTrackIds.push_back("track-a"); },
          "Duplicate recording group destination." },
        { "MIDI group with a sample rate", [](RecordingState& s) { midiGroupOf(s).sampleRate = 48'000; },
          "MIDI recording group must use ticks without an audio anchor." },
        { "MIDI group past the ceiling",
          [](RecordingState& s) { midiGroupOf(s).startTick = 115'200'000 - 3'839; },
          "MIDI recording group exceeds the timeline ceiling." },
        { "audio group in ticks", [](RecordingState& s) { audioGroupOf(s).unit = RecordingTimeUnit::ticks; },
          "Audio recording group must use frames." },
        { "absolute start 2/4",
          [](RecordingState& s) {
              // 2/4 is not in lowest terms.
              audioGroupOf(s).absoluteStart = RecordingAbsoluteTime { 2, 4 };
          },
          "Recording absolute time must be a reduced rational." },
        { "absolute start 0/2",
          [](RecordingState& s) {
              // Zero must be written as 0/1, which is accepted below.
              audioGroupOf(s).absoluteStart = RecordingAbsoluteTime { 0, 2 };
          },
          "Recording absolute time must be a reduced rational." },
        { "absolute start 1/192001",
          [](RecordingState& s) {
              // A denominator one past 192,000 is refused with the same message as an unreduced
              // fraction.
              audioGroupOf(s).absoluteStart = RecordingAbsoluteTime { 1, 192'001 };
          },
          "Recording absolute time must be a reduced rational." },
        { "absolute start 7201/1",
          [](RecordingState& s) {
              // 7,201 seconds is past the two-hour limit of 7,200 seconds.
              audioGroupOf(s).absoluteStart = RecordingAbsoluteTime { 7'201, 1 };
          },
          "Recording absolute time exceeds two hours." },
        { "absolute start 7200/1 with a group after it",
          [](RecordingState& s) {
              // The start alone is allowed, but the group's length after it pushes the extent past
              // 7,200 seconds.
              audioGroupOf(s).absoluteStart = RecordingAbsoluteTime { 7'200, 1 };
          },
          "Absolute recording extent exceeds two hours." },
        { "lane listed twice", [](RecordingState& s) { midiGroupOf(s).laneIds.push_back(lane1); },
          "Take lane is listed more than once." },
        { "lane listed by the wrong group",
          [](RecordingState& s) { std::swap(audioGroupOf(s).laneIds[1], midiGroupOf(s).laneIds[0]); },
          "Take lane is listed by the wrong group." },
        { "comp listed by the wrong group",
          [](RecordingState& s) { std::swap(audioGroupOf(s).compIds, midiGroupOf(s).compIds); },
          "Comp is listed by the wrong group." },
        { "active comp of another group", [](RecordingState& s) { audioGroupOf(s).activeCompId = midiComp; },
          "Active comp is not owned by its group." },
        // Lanes.
        { "lane of a foreign pass", [](RecordingState& s) { s.lanes[0].passId = midiPass; },
          "Take lane has no owning group/pass." },
        { "lane on a foreign destination",
          [](RecordingState& s) { s.lanes[0].destinationTrackId = "track-m"; },
          "Take lane has a foreign destination." },
        { "two lanes for one destination and pass", [](RecordingState& s) { s.lanes[1].passId = pass1; },
          "Duplicate lane for one destination/pass." },
        { "MIDI lane with an audio take", [](RecordingState& s) { s.lanes[2].takeId = take1; },
          "MIDI lane references an audio take." },
        { "audio lane with a MIDI take", [](RecordingState& s) { s.lanes[0].takeId = midiTake; },
          "Audio lane references a MIDI take." },
        { "source rate differs from its group",
          [](RecordingState& s)
          {
              source1Of(s).sampleRate = 44'100;
              source1Of(s).frameCount = 2'000;
          },
          "Linked recording source sample rate differs from its group." },
        // Listing and orphans.
        { "unlisted comp",
          [](RecordingState& s)
          {
              // The active comp is cleared too, so the active-comp ownership rule cannot report
              // before the listing rule.
              audioGroupOf(s).compIds.clear();
              audioGroupOf(s).activeCompId.reset();
          },
          "Unlisted recording lane or comp." },
        { "orphan take",
          [](RecordingState& s) {
              // A fresh take that no lane references.
              s.takes.push_back(RecordingAudioTake { uuid(60), source1, 0, 10 });
          },
          "Orphan recording source or take." },
        // Comps.
        { "comp without segments", [](RecordingState& s) { midiCompOf(s).segments.clear(); },
          "Comp has no group listing or segments." },
        { "segment beyond its group", [](RecordingState& s) { audioCompOf(s).segments[1].end = 1'001; },
          "Invalid comp segment range." },
        { "empty segment", [](RecordingState& s) { audioCompOf(s).segments[1].start = 1'000; },
          "Invalid comp segment range." },
        { "segment of a foreign pass",
          [](RecordingState& s) { audioCompOf(s).segments[0].passId = midiPass; },
          "Comp selects a foreign recording pass." },
        { "pass not recorded on every destination",
          [](RecordingState& s) { audioGroupOf(s).destinationTrackIds.push_back("track-b"); },
          "Comp selects an incomplete linked recording pass." },
        { "selection past its take", [](RecordingState& s) { audioCompOf(s).segments[1].sourceStart = 501; },
          "Comp selection exceeds a linked source take." },
        { "silence with an offset",
          [](RecordingState& s)
          {
              // A segment with no pass is silence. The nonzero offset is the only fault here.
              midiCompOf(s).segments[0].passId.reset();
              midiCompOf(s).segments[0].sourceStart = 1;
          },
          "A silent comp segment must have zero source offset." },
        { "gap between segments", [](RecordingState& s) { audioCompOf(s).segments[1].start = 501; },
          "Comp segments must partition the complete group range." },
        { "overlapping segments",
          [](RecordingState& s)
          {
              // sourceStart moves with start, so only the one-frame overlap breaks a rule.
              audioCompOf(s).segments[1].start = 499;
              audioCompOf(s).segments[1].sourceStart = 499;
          },
          "Comp segments must partition the complete group range." },
        { "segments short of the end",
          [](RecordingState& s)
          {
              // The transition is dropped together with the last segment it referenced, so only
              // the shortened coverage fails.
              audioCompOf(s).segments.pop_back();
              audioCompOf(s).transitions.clear();
          },
          "Comp segments do not cover their group's end." },
        { "MIDI comp with a transition",
          [](RecordingState& s)
          {
              // Any transition in a MIDI comp is refused, even one naming the same segment on both
              // sides.
              midiCompOf(s).transitions.push_back(
                  { uuid(61), midiSegment, midiSegment, 0, 2, RecordingCrossfadeCurve::linear });
          },
          "MIDI comps cannot contain audio transitions." },
        { "one-frame crossfade", [](RecordingState& s) { audioCompOf(s).transitions[0].lengthFrames = 1; },
          "Comp transition needs adjacent non-silent segments." },
        { "crossfade off the boundary",
          [](RecordingState& s) { audioCompOf(s).transitions[0].boundary = 501; },
          "Comp transition needs adjacent non-silent segments." },
        { "crossfade into silence",
          [](RecordingState& s)
          {
              // The segment to the right of the transition becomes silent, with the zero offset
              // that silence requires.
              audioCompOf(s).segments[1].passId.reset();
              audioCompOf(s).segments[1].sourceStart = 0;
          },
          "Comp transition needs adjacent non-silent segments." },
        { "crossfade names a missing segment",
          [](RecordingState& s) { audioCompOf(s).transitions[0].rightSegmentId = uuid(99); },
          "Recording reference is missing." },
        { "unknown curve",
          [](RecordingState& s) { audioCompOf(s).transitions[0].curve = RecordingCrossfadeCurve { 4 }; },
          "Unknown recording enum value." },
        { "crossfade wider than the group",
          [](RecordingState& s) { audioCompOf(s).transitions[0].lengthFrames = 1'002; },
          "Comp transition leaves the group range." },
        { "crossfade wider than its phrase", [](RecordingState& s) { useThreePhraseComp(s, 30, 2); },
          "Comp transition leaves its adjacent segments." },
        { "crossfade windows overlap by one frame", [](RecordingState& s) { useThreePhraseComp(s, 20, 2); },
          "Comp transition windows overlap." },
        { "right take starts at its source's first frame",
          [](RecordingState& s)
          {
              // The right take begins at its source's first frame, leaving no earlier frames for
              // the half of the fade before the boundary.
              take2Of(s).sourceStartFrame = 0;
              audioCompOf(s).segments[1].sourceStart = 0;
          },
          "Comp transition needs unavailable source pre-roll." },
        { "left source ends at the boundary",
          [](RecordingState& s)
          {
              // The left take now ends at frame 2,000, its source's end, leaving no frames after
              // the boundary for the second half of the fade.
              take1Of(s).sourceStartFrame = 1'500;
              take1Of(s).frameCount = 500;
          },
          "Comp transition needs unavailable source post-roll." },
        // Base artifacts.
        { "inactive comp owns artifacts", [](RecordingState& s) { audioGroupOf(s).activeCompId.reset(); },
          "Inactive comp claims audible base artifacts." },
        { "artifact claimed twice",
          [](RecordingState& s) { midiCompOf(s).materialized.push_back(midiCompOf(s).materialized[0]); },
          "A base artifact is claimed by more than one comp reference." },
        { "MIDI comp claims an audio clip",
          [](RecordingState& s) { midiCompOf(s).materialized[0].kind = RecordingArtifactKind::audioClip; },
          "MIDI comp claims audio base artifacts." },
        { "audio comp claims a pattern",
          [](RecordingState& s) { audioCompOf(s).materialized[0].kind = RecordingArtifactKind::pattern; },
          "Audio comp claims non-audio base artifacts." },
        { "artifact on a foreign track",
          [](RecordingState& s) { audioCompOf(s).materialized[0].trackId = "track-m"; },
          "Comp artifact belongs to a foreign destination." },
        { "artifact without identity", [](RecordingState& s) { audioCompOf(s).materialized[0].id.clear(); },
          "Invalid recording UTF-8 text or text length." },
        // Capture provenance.
        { "capture equals a lane identity",
          [](RecordingState& s) { audioGroupOf(s).passes[1].captureId = lane2; },
          "Capture provenance collides with another recording identity." },
        { "capture equals the generation",
          [](RecordingState& s) { midiGroupOf(s).passes[0].captureId = s.generationId; },
          "Capture provenance collides with another recording identity." },
    };
    // Each case starts from a fresh fixture, so mutations never accumulate across cases.
    for (const auto& c : cases)
    {
        RecordingState state = testing::validRecordingState();
        c.mutate(state);
        EXPECT_EQ(validated(state), c.result) << c.name;
    }
}

TEST(RecordingStateValidation, AcceptsTheEdgesOfEachRule)
{
    struct Case
    {
        const char* name;
        std::function<void(RecordingState&)> mutate;
    };
    const Case cases[] = {
        { "take ending at its source's last frame",
          [](RecordingState& s) { take1Of(s).sourceStartFrame = 1'000; } },
        { "two sources describing the same media under one asset",
          [](RecordingState& s)
          {
              // Sharing an asset is accepted when the digests also match, unlike the conflicting
              // case above.
              s.audioSources[1].assetId = "asset-1";
              s.audioSources[1].sha256 = source1Of(s).sha256;
          } },
        { "absolute start 0/1",
          [](RecordingState& s) {
              audioGroupOf(s).absoluteStart = RecordingAbsoluteTime { 0, 1 };
          } },
        { "absolute start ending exactly at two hours",
          [](RecordingState& s) {
              // 345,599/48 seconds plus the group's 1,000 frames at 48 kHz, which is 1/48 s, ends
              // at 345,600/48 = 7,200 seconds exactly.
              audioGroupOf(s).absoluteStart = RecordingAbsoluteTime { 345'599, 48 };
          } },
        { "crossfade windows that touch", [](RecordingState& s) { useThreePhraseComp(s, 18, 2); } },
        { "right take with exactly half a fade of pre-roll",
          [](RecordingState& s)
          {
              // The fade is 10 frames wide, and 5 frames of source before the take start give
              // exactly its first half.
              take2Of(s).sourceStartFrame = 5;
              audioCompOf(s).segments[1].sourceStart = 0;
          } },
        { "explicit silence",
          [](RecordingState& s)
          {
              midiCompOf(s).segments[0].passId.reset();
              midiCompOf(s).segments[0].sourceStart = 0;
          } },
        { "inactive comp without artifacts",
          [](RecordingState& s)
          {
              audioGroupOf(s).activeCompId.reset();
              audioCompOf(s).materialized.clear();
          } },
        { "MIDI comp automation on a kit owner track",
          [](RecordingState& s) { midiCompOf(s).materialized[1].trackId = "kit-owner"; } },
        { "one capture shared by two passes",
          [](RecordingState& s) { audioGroupOf(s).passes[1].captureId = capture1; } },
        { "64 groups pass the count limit",
          [](RecordingState& s)
          {
              // The fixture's 2 groups plus 62 copies make exactly 64.
              for (std::uint64_t i = 0; i < 62; ++i)
              {
                  // Each copy of the MIDI group gets fresh group, pass and lane ids, plus a lane
                  // of its own, so no orphan, listing or duplicate rule fires.
                  RecordingGroup group = s.groups[1];
                  group.id = uuid(5'000 + i);
                  group.passes[0].id = uuid(6'000 + i);
                  group.laneIds = { uuid(7'000 + i) };
                  group.compIds.clear();
                  group.activeCompId.reset();
                  s.groups.push_back(group);
                  RecordingLane lane = s.lanes[2];
                  lane.id = uuid(7'000 + i);
                  lane.groupId = group.id;
                  lane.passId = group.passes[0].id;
                  s.lanes.push_back(lane);
              }
          } },
        { "4,096 passes over 16 groups",
          [](RecordingState& s)
          {
              for (std::uint64_t i = 0; i < 16; ++i)
              {
                  // The first group has 253 passes and the other 15 have 256 each, 4,093 in all.
                  // With the fixture's 3 passes the state reaches exactly 4,096.
                  RecordingGroup group = extraGroup(i, i == 0 ? 256 - 3 : 256);
                  group.kind = RecordingMediaKind::midi;
                  group.unit = RecordingTimeUnit::ticks;
                  // MIDI groups must carry no sample rate. A length of 1 and one destination
                  // satisfy the nonempty-group rule.
                  group.sampleRate = 0;
                  group.length = 1;
                  group.destinationTrackIds = { "track-x" };
                  s.groups.push_back(group);
              }
          } },
    };
    for (const auto& c : cases)
    {
        RecordingState state = testing::validRecordingState();
        c.mutate(state);
        EXPECT_EQ(validated(state), "valid") << c.name;
    }
}

// The budget sums every text field once: 36 characters per UUID, 64 per hex digest, plus the
// fixture's other strings.
TEST(RecordingStateValidation, TextBudgetCountsEveryTextOnce)
{
    const RecordingState state = testing::validRecordingState();
    std::uint64_t total = 0;
    // Measure the budget the fixture needs: the smallest limit it passes.
    for (std::uint64_t limit = 0;; ++limit)
    {
        // Scanning upward from zero finds the smallest limit that passes, which is the fixture's
        // exact text total.
        if (outcome([&] { checkRecordingTextBudget(state, limit); }) == "valid")
        {
            total = limit;
            break;
        }
    }
    // documentId, generationId, base digest; sources; MIDI source; groups with passes, lanes,
    // comps; takes; lanes; comps with segments, transitions and artifacts.
    const std::uint64_t expected =
        36 + 36 + 64 + 2 * (36 + 7 + 11 + 64) + (36 + 4 + 64) +
        (36 + 5 + 7 + 2 * (36 + 6 + 36) + 2 * 36 + 36 + 36) + (36 + 4 + 7 + (36 + 6 + 36) + 36 + 36 + 36) +
        2 * (36 + 36) + (36 + 36 + 13) + (2 * (4 * 36 + 7 + 6) + (4 * 36 + 7 + 0)) +
        (36 + 36 + 4 + 2 * (36 + 36) + 3 * 36 + 7 + 6) + (36 + 36 + 0 + (36 + 36) + 7 + 7 + 7 + 11);
    EXPECT_EQ(total, expected);
    // One character below the total is refused as a capacity error.
    EXPECT_EQ(outcome([&] { checkRecordingTextBudget(state, total - 1); }),
              "capacity: Recording text exceeds its document limit.");
}

TEST(RecordingIndexValidation, RefusesBrokenIndexes)
{
    struct Case
    {
        const char* name;
        std::function<void(RecordingIndex&)> mutate;
        std::string result;
    };
    // Fixture indexes must hold 1 through 128 entries with distinct bases, generations and
    // serials.
    const Case cases[] = {
        { "valid", [](RecordingIndex&) {}, "valid" },
        { "no entries", [](RecordingIndex& i) { i.states.clear(); },
          "Recording index requires 1 through 128 entries." },
        { "129 entries", [](RecordingIndex& i) { i.states.resize(129); },
          "Recording index requires 1 through 128 entries." },
        { "upper-case state digest",
          [](RecordingIndex& i) { i.states[0].stateSha256 = std::string(64, 'F'); },
          "Invalid recording SHA-256." },
        { "serial 0", [](RecordingIndex& i) { i.states[1].serial = 0; },
          "Invalid recording index serial or identity." },
        { "generation equals document", [](RecordingIndex& i) { i.states[1].generationId = i.documentId; },
          "Invalid recording index serial or identity." },
        { "repeated base", [](RecordingIndex& i) { i.states[1].baseSha256 = i.states[0].baseSha256; },
          "Duplicate recording index base, generation or serial." },
        { "repeated generation",
          [](RecordingIndex& i) { i.states[1].generationId = i.states[0].generationId; },
          "Duplicate recording index base, generation or serial." },
        { "repeated serial", [](RecordingIndex& i) { i.states[1].serial = i.states[0].serial; },
          "Duplicate recording index base, generation or serial." },
        { "zero document", [](RecordingIndex& i) { i.documentId = "00000000-0000-0000-0000-000000000000"; },
          "Recording identity cannot be the zero UUID." },
    };
    for (const auto& c : cases)
    {
        RecordingIndex index = testing::validRecordingIndex();
        c.mutate(index);
        EXPECT_EQ(outcome([&] { validateRecordingIndex(index); }), c.result) << c.name;
    }
}

// The match checks the state's own base against the given base, finds the index entry for that
// base, and then compares serial and state digest.
TEST(RecordingGenerationMatch, ChecksIdentityDigestsAndSerial)
{
    const RecordingState state = testing::validRecordingState();
    const std::string stateDigest = digest('f');
    struct Case
    {
        const char* name;
        std::function<void(RecordingIndex&, std::string&, std::string&)> mutate;
        std::string result;
    };
    const Case cases[] = {
        { "matching", [](RecordingIndex&, std::string&, std::string&) {}, "valid" },
        { "bad base digest", [](RecordingIndex&, std::string& base, std::string&) { base = "x"; },
          "Invalid recording SHA-256." },
        { "another document", [](RecordingIndex& i, std::string&, std::string&) { i.documentId = uuid(77); },
          "Recording state does not match this musical document." },
        { "state of another base",
          [](RecordingIndex&, std::string& base, std::string&) { base = digest('a'); },
          "Recording state does not match this musical document." },
        { "no entry for the base",
          [](RecordingIndex& i, std::string&, std::string&) { i.states[0].baseSha256 = digest('9'); },
          "No recording generation matches this musical document." },
        { "another serial", [](RecordingIndex& i, std::string&, std::string&) { i.states[0].serial = 4; },
          "Recording generation checksum or identity does not match its index." },
        { "another state digest",
          [](RecordingIndex&, std::string&, std::string& text) { text = digest('8'); },
          "Recording generation checksum or identity does not match its index." },
    };
    for (const auto& c : cases)
    {
        RecordingIndex index = testing::validRecordingIndex();
        // digest('b') is the base that both the fixture state and the first index entry carry.
        std::string base = digest('b');
        std::string text = stateDigest;
        c.mutate(index, base, text);
        EXPECT_EQ(outcome([&] { matchRecordingGeneration(index, state, base, text); }), c.result) << c.name;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
