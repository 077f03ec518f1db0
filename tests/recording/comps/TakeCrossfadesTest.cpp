/*
 * Tests addTakeCrossfades, which compares a comp before and after an edit and adds a linear
 * transition at each new boundary between two different passes of an audio group. Its length
 * starts at five milliseconds, is capped by the shorter neighbouring segment, and is halved until
 * the source material kept around the take can cover it. takeState builds a two-pass group,
 * withSegments varies the comp's segments, and counting supplies transition ids starting at
 * uuid(901), so expectations can name exact ids.
 */
#include "recording/comps/TakeCrossfades.h"

#include "recording/RecordingStateValidation.h"

#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::uuid;

// Fixed ids shared by the fixture and the expectations, kept apart from the numbered ids the
// fixture generates from 100 up.
const std::string groupId = uuid(10);
const std::string passA = uuid(11);
const std::string passB = uuid(12);
const std::string compId = uuid(20);

// One audio group of `length` frames at `rate` over one track and two passes whose takes keep
// `preRoll` frames of source on either side, with a comp that plays pass A throughout.
RecordingState takeState(std::uint32_t rate, std::uint64_t preRoll, std::uint64_t length = 96'000)
{
    RecordingState state;
    state.documentId = uuid(1);
    state.generationId = uuid(2);
    state.baseSha256 = testing::digest('b');
    RecordingGroup group;
    group.id = groupId;
    group.name = "Vocal";
    group.destinationTrackIds = { "track-1" };
    group.sampleRate = rate;
    group.length = length;
    group.compIds = { compId };
    // Each pass uses four consecutive ids (pass entry, source, take, lane), so pass A takes
    // 100–103 and pass B takes 104–107.
    std::uint64_t next = 100;
    for (const auto& pass : { passA, passB })
    {
        group.passes.push_back({ pass, "Pass", uuid(next++) });
        RecordingAudioSource source;
        source.id = uuid(next++);
        source.assetId = "asset-" + source.id;
        source.name = "Take source";
        source.sha256 = testing::digest('c');
        source.sampleRate = rate;
        // The extra 2 × preRoll frames leave preRoll frames of source before and after the take's
        // length.
        source.frameCount = length + 2 * preRoll;
        source.byteCount = source.frameCount * 4;
        state.audioSources.push_back(source);
        const auto takeId = uuid(next++);
        state.takes.push_back(RecordingAudioTake { takeId, source.id, preRoll, length });
        const auto laneId = uuid(next++);
        state.lanes.push_back({ laneId, groupId, pass, "track-1", takeId, "", false });
        group.laneIds.push_back(laneId);
    }
    state.groups.push_back(group);
    RecordingComp comp;
    comp.id = compId;
    comp.groupId = groupId;
    comp.name = "Comp";
    // The last field is where in the pass the segment starts reading; 0 plays pass A from its
    // beginning.
    comp.segments = { { uuid(30), 0, length, passA, 0 } };
    state.comps.push_back(comp);
    return state;
}

// Copies the first comp, keeping its id, group, name and empty transitions, and replaces only the
// segments.
RecordingComp withSegments(const RecordingState& state, std::vector<RecordingCompSegment> segments)
{
    RecordingComp comp = state.comps[0];
    comp.segments = std::move(segments);
    return comp;
}

// The counter sits behind a shared pointer, so copies of the factory advance one sequence: the
// first id handed out is uuid(901).
TakeEditIdentityFactory counting()
{
    auto next = std::make_shared<std::uint64_t>(900);
    return [next] { return uuid(++*next); };
}

TEST(AddTakeCrossfades, ABoundaryBetweenTwoPassesGetsFiveMillisecondsShortenedToTheShorterNeighbour)
{
    struct Case
    {
        std::uint32_t rate;
        std::uint64_t boundary; // pass A before it, pass B after
        std::uint64_t expected;
    };
    // At 48000 Hz, 5 ms is 240 frames, and at 44100 Hz, 220.5 becomes 221. At boundary 100, pass
    // A's segment is only 100 frames long. At 95950, pass B's segment is 50 frames long, so the
    // shorter neighbour sets the length.
    for (const Case& c : { Case { 48'000, 48'000, 240 }, Case { 44'100, 48'000, 221 },
                           Case { 48'000, 100, 100 }, Case { 48'000, 95'950, 50 } })
    {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.boundary);
        const auto state = takeState(c.rate, 1'000);
        const auto comp = withSegments(state, { { uuid(30), 0, c.boundary, passA, 0 },
                                                { uuid(31), c.boundary, 96'000, passB, c.boundary } });
        const auto faded = addTakeCrossfades(state, state.comps[0], comp, counting());
        ASSERT_EQ(faded.transitions.size(), 1u);
        EXPECT_EQ(faded.transitions[0],
                  (RecordingCompTransition { uuid(901), uuid(30), uuid(31), c.boundary, c.expected,
                                             RecordingCrossfadeCurve::linear }));
        // Only transitions are added; the segments pass through unchanged, and the result must
        // still validate as a whole state.
        EXPECT_EQ(faded.segments, comp.segments);
        auto applied = state;
        applied.comps[0] = faded;
        EXPECT_NO_THROW(validateRecordingState(applied));
    }
}

TEST(AddTakeCrossfades, LeavesSilenceContinuousPassesOldBoundariesAndExistingFadesAlone)
{
    const auto state = takeState(48'000, 1'000);
    const RecordingCompSegment a0 { uuid(30), 0, 30'000, passA, 0 };
    const RecordingCompSegment silence { uuid(31), 30'000, 60'000, std::nullopt, 0 };
    const RecordingCompSegment a1 { uuid(32), 60'000, 96'000, passA, 60'000 };
    const RecordingCompSegment aFirst { uuid(33), 0, 40'000, passA, 0 };
    const RecordingCompSegment aNext { uuid(34), 40'000, 96'000, passA, 40'000 };
    const RecordingCompSegment bTail { uuid(35), 40'000, 96'000, passB, 40'000 };
    // An existing fade keeps its own length and curve.
    const RecordingCompTransition fade { uuid(40), uuid(33), uuid(35),
                                         40'000,   64,       RecordingCrossfadeCurve::equalPower };

    struct Case
    {
        const char* name;
        RecordingComp before;
        RecordingComp comp;
    };
    auto faded = withSegments(state, { aFirst, bTail });
    faded.transitions = { fade };
    // None of these cases needs a new fade: silence has no pass, a continuing pass needs no fade,
    // a boundary that exists in the earlier comp is not new, and a boundary that already has a
    // transition is kept.
    const std::vector<Case> cases {
        { "beside silence", state.comps[0], withSegments(state, { a0, silence, a1 }) },
        { "one pass continuing", state.comps[0], withSegments(state, { aFirst, aNext }) },
        { "boundary already in before", withSegments(state, { aFirst, bTail }),
          withSegments(state, { aFirst, bTail }) },
        { "already crossfaded", state.comps[0], faded },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(addTakeCrossfades(state, c.before, c.comp, counting()), c.comp);
    }
}

TEST(AddTakeCrossfades, ARefusedLengthHalvesUntilItFitsTheRetainedSourceOrGoesBelowTwo)
{
    struct Case
    {
        std::uint64_t preRoll;
        std::optional<std::uint64_t> expected;
    };
    // Pass B plays from its own start at the boundary, so the fade reads pass B's pre-roll: 240
    // and 120 frames read more than 50 frames of pre-roll hold; 60 reads 30. With one frame, 3 (1 before
    // the boundary) is the first that fits; with none, not even 2 does.
    for (const Case& c : { Case { 50, 60 }, Case { 1, 3 }, Case { 0, std::nullopt } })
    {
        SCOPED_TRACE(c.preRoll);
        const auto state = takeState(48'000, c.preRoll);
        const auto comp = withSegments(
            state, { { uuid(30), 0, 48'000, passA, 0 }, { uuid(31), 48'000, 96'000, passB, 0 } });
        const auto result = addTakeCrossfades(state, state.comps[0], comp, counting());
        // When no length fits, the boundary is left without a transition rather than given a
        // shorter one.
        if (!c.expected)
        {
            EXPECT_TRUE(result.transitions.empty());
            continue;
        }
        ASSERT_EQ(result.transitions.size(), 1u);
        EXPECT_EQ(result.transitions[0].lengthFrames, *c.expected);
    }
}

TEST(AddTakeCrossfades, NewFadesKeepBoundaryOrderBesideOnesAlreadyThereAndMidiIsUnchanged)
{
    const auto state = takeState(48'000, 1'000);
    const RecordingCompSegment first { uuid(30), 0, 20'000, passA, 0 };
    const RecordingCompSegment second { uuid(31), 20'000, 60'000, passB, 20'000 };
    const RecordingCompSegment third { uuid(32), 60'000, 96'000, passA, 60'000 };
    auto before = withSegments(state, { { uuid(30), 0, 60'000, passA, 0 }, third });
    auto comp = withSegments(state, { first, second, third });
    // An earlier fade on the later boundary stays; the new one goes in front of it.
    comp.transitions = { { uuid(41), uuid(31), uuid(32), 60'000, 100, RecordingCrossfadeCurve::linear } };
    const auto faded = addTakeCrossfades(state, before, comp, counting());
    ASSERT_EQ(faded.transitions.size(), 2u);
    EXPECT_EQ(faded.transitions[0].boundary, 20'000u);
    EXPECT_EQ(faded.transitions[0].lengthFrames, 240u);
    EXPECT_EQ(faded.transitions[1].id, uuid(41));

    // In a MIDI group, a two-pass boundary gets no fade and the comp comes back unchanged.
    auto midi = state;
    midi.groups[0].kind = RecordingMediaKind::midi;
    const auto midiComp = withSegments(state, { first, second });
    EXPECT_EQ(addTakeCrossfades(midi, state.comps[0], midiComp, counting()), midiComp);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
