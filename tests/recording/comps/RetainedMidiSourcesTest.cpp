/*
 * Checks that retainedMidiSourceMap returns an empty map when there are no resources, and refuses
 * when an owner entry has no capsule.
 */
#include "recording/comps/RetainedMidiSources.h"

#include "document/recordings/RecordingSessionState.h"

#include "support/Refusal.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(RetainedMidiSources, AnEntryWithoutItsCapsuleRefuses)
{
    RecordingSessionResources resources;
    EXPECT_TRUE(retainedMidiSourceMap(resources).empty());
    // A key mapped to a null owner counts as an entry without its capsule.
    resources.midiCapsuleOwners["source-a"] = nullptr;
    EXPECT_EQ(tests::refusal([&] { (void)retainedMidiSourceMap(resources); }),
              "A retained MIDI source is missing.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
