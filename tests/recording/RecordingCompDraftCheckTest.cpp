/*
 * Checks that RecordingCompDraftCheck, built once from a state and the id of the comp being
 * edited, judges an edited draft the same way validateRecordingState judges the whole state with
 * that draft swapped in. outcomeOf turns any check into a comparable string, and wholeOutcome
 * builds the reference answer from a copy of the state. The cases cover faults inside the draft,
 * clashes with comps checked before and after it, and faults elsewhere in the state that must be
 * reported before the draft's own.
 */
#include "recording/RecordingStateError.h"
#include "recording/RecordingStateValidation.h"

#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace testing::ids;
using testing::uuid;

// The capacity handler is listed first so it wins whenever both handlers would match, and its
// prefix tells a capacity refusal from an ordinary one. Any other exception type escapes and fails
// the test.
std::string outcomeOf(const std::function<void()>& check)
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

// What the whole validation says about the state with `draft` in place of its comp.
std::string wholeOutcome(RecordingState state, const RecordingComp& draft)
{
    // The state is taken by value, so the swap never reaches the caller. A draft whose id matches
    // no comp leaves the state as it was.
    const auto found = std::find_if(state.comps.begin(), state.comps.end(),
                                    [&](const RecordingComp& comp) { return comp.id == draft.id; });
    if (found != state.comps.end())
        *found = draft;
    return outcomeOf([&] { validateRecordingState(state); });
}

RecordingComp compOf(const RecordingState& state, const std::string& id)
{
    // The search result is dereferenced unchecked, so id must name a comp in state.
    return *std::find_if(state.comps.begin(), state.comps.end(),
                         [&](const RecordingComp& comp) { return comp.id == id; });
}

// The check that proves the rest once must refuse every draft exactly as the whole validation
// does, including where the draft meets comps checked before or after it and where a fault of
// the rest comes first. The fixture's audio comp is checked before its MIDI comp.
TEST(RecordingCompDraftCheck, RefusesEveryDraftAsTheWholeValidationDoes)
{
    struct Case
    {
        const char* name;
        std::string openComp;
        std::function<void(RecordingState&)> breakRest;
        std::function<void(RecordingComp&)> edit;
        std::string expected;
        // False where breakRest damages the state, so the check cannot vouch for the rest ahead of
        // any draft.
        bool provedRest = true;
    };
    const std::string duplicate = "Duplicate recording identity across entity kinds.";
    const std::string sharedArtifact = "A base artifact is claimed by more than one comp reference.";
    const Case cases[] = {
        { "a valid split",
          audioComp,
          {},
          [](RecordingComp& c)
          {
              // Three segments that tile the group, the last with a fresh id and ending at frame
              // 1000 (the next case's 1001 is past the group's end).
              c.segments = { { segmentA, 0, 500, pass1, 0 },
                             { segmentB, 500, 750, pass2, 500 },
                             { uuid(900), 750, 1000, pass2, 750 } };
          },
          "valid" },
        { "a range past the group",
          audioComp,
          {},
          [](RecordingComp& c) { c.segments[1].end = 1001; },
          "Invalid comp segment range." },
        { "an identity claimed before the comp",
          audioComp,
          {},
          [](RecordingComp& c) { c.segments[0].id = lane1; },
          duplicate },
        { "an identity a later comp claims",
          audioComp,
          {},
          [](RecordingComp& c) { c.transitions[0].id = midiSegment; },
          duplicate },
        { "a later comp's identity behind an earlier fault",
          audioComp,
          {},
          [](RecordingComp& c)
          {
              // The transition fault inside the draft is reported before the identity clash with
              // the later comp, so its message wins.
              c.transitions[0].id = midiSegment;
              c.transitions[0].lengthFrames = 1;
          },
          "Comp transition needs adjacent non-silent segments." },
        { "another group named",
          audioComp,
          {},
          [](RecordingComp& c) { c.groupId = midiGroup; },
          "Comp is listed by the wrong group." },
        { "an artifact an earlier comp claims",
          midiComp,
          {},
          [](RecordingComp& c) {
              // The audio comp, checked before this MIDI draft, already claims clip-1, which
              // exercises a clash with an earlier comp.
              c.materialized.push_back({ "track-m", RecordingArtifactKind::audioClip, "clip-1" });
          },
          sharedArtifact },
        { "an artifact a later comp claims behind a kind fault",
          audioComp,
          {},
          [](RecordingComp& c) {
              // The wrong artifact kind inside the draft is reported before the clash with the
              // later MIDI comp's mclip-1.
              c.materialized.push_back({ "track-m", RecordingArtifactKind::midiClip, "mclip-1" });
          },
          "Audio comp claims non-audio base artifacts." },
        { "a capture's identity",
          midiComp,
          {},
          [](RecordingComp& c) { c.segments[0].id = capture1; },
          "Capture provenance collides with another recording identity." },
        { "too many segments",
          audioComp,
          {},
          [](RecordingComp& c) { c.segments.resize(16'385, c.segments[0]); },
          "capacity: Too many recording segments or transitions." },
        { "too much text",
          midiComp,
          {},
          [](RecordingComp& c) { c.name.assign(recordingStateTextBudget, 'x'); },
          "capacity: Recording text exceeds its document limit." },
        { "a fault of the rest before the draft's", audioComp, [](RecordingState& s) { s.serial = 0; },
          [](RecordingComp& c) { c.segments.resize(16'385, c.segments[0]); },
          "Invalid recording state serial or identity.", false },
        { "a fault of the rest after a valid draft", audioComp,
          [](RecordingState& s) { s.lanes[2].passId = pass1; }, [](RecordingComp&) {},
          "Take lane has no owning group/pass.", false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingState state = testing::validRecordingState();
        if (c.breakRest)
            c.breakRest(state);
        // The draft starts as a copy of the open comp taken from the possibly broken state, then
        // receives the case's edit.
        RecordingComp draft = compOf(state, c.openComp);
        c.edit(draft);
        // The check is built before it sees the draft, so anything it proved can come only from
        // the rest of the state.
        const RecordingCompDraftCheck check(state, c.openComp);
        EXPECT_EQ(check.provedRest(), c.provedRest);
        // The draft check and the whole validation must give the same string for the same draft.
        EXPECT_EQ(outcomeOf([&] { check.check(draft); }), c.expected);
        EXPECT_EQ(wholeOutcome(state, draft), c.expected);
        // The check can be asked again, and a refused draft leaves nothing behind.
        EXPECT_EQ(outcomeOf([&] { check.check(compOf(state, c.openComp)); }),
                  wholeOutcome(state, compOf(state, c.openComp)));
    }
}

TEST(RecordingCompDraftCheck, ADraftOfAnotherCompIsCheckedWithTheWholeState)
{
    const RecordingState state = testing::validRecordingState();
    const RecordingCompDraftCheck check(state, audioComp);
    RecordingComp other = compOf(state, midiComp);
    // A draft of the MIDI comp, not the comp the check was built for, must still be tested against
    // everything, including lane1 whose identity it copies.
    other.segments[0].id = lane1;
    EXPECT_EQ(outcomeOf([&] { check.check(other); }), "Duplicate recording identity across entity kinds.");
    // The unedited MIDI comp passes, so the earlier refusal came from the edit alone.
    EXPECT_EQ(outcomeOf([&] { check.check(compOf(state, midiComp)); }), "valid");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
