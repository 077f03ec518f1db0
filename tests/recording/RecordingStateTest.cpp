/*
 * Tests the in-memory Recording State types and the identity index. They check default values,
 * that equality compares members in order, that canonicalizeRecordingState removes order
 * differences, and that indexRecordingIdentities refuses repeated ids while lookups by id are
 * exact.
 */
#include "document/recordings/RecordingState.h"
#include "recording/RecordingIdentityIndex.h"
#include "recording/RecordingStateDocument.h"

#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <utility>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::uuid;

// Each helper sets only the id, so the two takes differ only in which alternative of RecordingTake
// they hold.
RecordingTake audioTakeWithId(const std::string& id)
{
    RecordingAudioTake take;
    take.id = id;
    return take;
}

RecordingTake midiTakeWithId(const std::string& id)
{
    RecordingMidiTake take;
    take.id = id;
    return take;
}

TEST(RecordingState, DefaultsAreTheDocumentedOnes)
{
    const RecordingState state;
    EXPECT_EQ(state.serial, 1u);
    EXPECT_TRUE(state.documentId.empty());
    // Equality with a fresh default confirms the defaults compare equal.
    EXPECT_EQ(state, RecordingState());

    const RecordingAudioSource source;
    EXPECT_EQ(source.sampleFormat, RecordingSampleFormat::f32le);
    EXPECT_EQ(source.sampleRate, 48000u);
    EXPECT_EQ(source.channels, 1u);
    const RecordingGroup group;
    EXPECT_EQ(group.kind, RecordingMediaKind::audio);
    EXPECT_EQ(group.unit, RecordingTimeUnit::frames);
    EXPECT_EQ(group.sampleRate, 48000u);
    EXPECT_FALSE(group.absoluteStart.has_value());
    EXPECT_FALSE(group.activeCompId.has_value());
    EXPECT_EQ(RecordingIndexEntry().serial, 1u);
    EXPECT_EQ(RecordingCompTransition().curve, RecordingCrossfadeCurve::linear);
    EXPECT_EQ(RecordingCompReference().kind, RecordingArtifactKind::audioClip);
}

TEST(RecordingState, EqualityIsMemberWiseAndOrderSensitive)
{
    const RecordingState original = testing::validRecordingState();
    RecordingState swapped = original;
    // Equality compares source order too, so a swap alone makes the states unequal.
    std::swap(swapped.audioSources[0], swapped.audioSources[1]);
    EXPECT_NE(swapped, original);
    // Canonicalizing both sides removes the order difference.
    canonicalizeRecordingState(swapped);
    RecordingState canonical = original;
    canonicalizeRecordingState(canonical);
    EXPECT_EQ(swapped, canonical);

    RecordingGroup half;
    half.absoluteStart = RecordingAbsoluteTime { 1, 2 };
    RecordingGroup twoQuarters;
    twoQuarters.absoluteStart = RecordingAbsoluteTime { 2, 4 };
    // Fractions are compared by their stored numerator and denominator, so 1/2 and 2/4 are
    // unequal.
    EXPECT_NE(half, twoQuarters);
    RecordingGroup absent;
    RecordingGroup zero;
    zero.absoluteStart = RecordingAbsoluteTime { 0, 1 };
    // An unset absolute start is not equal to a start of zero.
    EXPECT_NE(absent, zero);

    const RecordingTake audio = audioTakeWithId(uuid(5));
    const RecordingTake midi = midiTakeWithId(uuid(5));
    EXPECT_NE(audio, midi);
    // Takes of different kinds with the same id are unequal as values, but recordingTakeId still
    // reports the same id.
    EXPECT_EQ(recordingTakeId(audio), recordingTakeId(midi));

    RecordingState renamed = original;
    renamed.lanes[1].collapsed = !renamed.lanes[1].collapsed;
    EXPECT_NE(renamed, original);
}

TEST(RecordingIdentityIndex, IndexesByIdentityAndRefusesRepeats)
{
    std::vector<RecordingLane> lanes(3);
    lanes[0].id = uuid(1);
    lanes[1].id = uuid(2);
    // The second and third lanes share uuid(2), so building the index throws.
    lanes[2].id = uuid(2);
    try
    {
        (void)indexRecordingIdentities(lanes);
        FAIL();
    }
    catch (const RecordingStateError& error)
    {
        EXPECT_STREQ(error.what(), "Duplicate recording entity identity.");
    }

    EXPECT_TRUE(indexRecordingIdentities(std::vector<RecordingComp>()).empty());

    const std::vector<RecordingTake> takes { midiTakeWithId("a-b"), audioTakeWithId("a-c") };
    const auto index = indexRecordingIdentities(takes);
    // The lookup returns a reference to the element inside takes itself, so takes must outlive the
    // index.
    EXPECT_EQ(&requireRecordingEntity(index, "a-c"), &takes[1]);
    try
    {
        (void)requireRecordingEntity(index, "A-C");
        FAIL();
    }
    catch (const RecordingStateError& error)
    {
        EXPECT_STREQ(error.what(), "Recording reference is missing.");
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
