/*
 * Tests editing a comp draft: chooseCompPhrase gives a range of the group to a pass or to silence,
 * splitting segments and drawing new identities only when something changes. setCompCrossfades
 * adds, renews or removes transitions at boundaries where the source jumps. compState builds one
 * two-track audio group with a full, a partial and a missing pass, which drives coverage checks
 * through passCoverageEnd. The tests also cover the following. A CompEditBasis must give the same
 * drafts, refusals and identity counts as the plain state. Drafts that no longer match the state
 * are refused. Identity factories must yield unused identities, and random ones are distinct
 * version-4 UUIDs.
 */
#include "recording/comps/CompDraft.h"

#include "document/recordings/RecordingStateError.h"
#include "recording/RecordingStateValidation.h"

#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::uuid;

// 2 s at 48 kHz, the length of the one take group in frames.
constexpr std::uint64_t groupLength = 96'000;
// Source frames kept before and after each take, so the take starts 1,000 frames into its source.
constexpr std::uint64_t preRoll = 1'000;

const std::string groupId = uuid(10);
const std::string passA = uuid(11);
const std::string passB = uuid(13);
const std::string passPartial = uuid(15); // half as long on the second track
const std::string passMissing = uuid(17); // nothing on the second track
const std::string compId = uuid(20);
const std::string wholeSegment = uuid(21);

// One audio group of 96,000 frames at 48 kHz over two linked tracks and four passes, each take
// with 1,000 frames of retained source on either side, and a comp that plays pass A throughout.
RecordingState compState()
{
    RecordingState state;
    state.documentId = uuid(1);
    state.generationId = uuid(2);
    state.baseSha256 = testing::digest('b');

    RecordingGroup group;
    group.id = groupId;
    group.name = "Vocal";
    group.destinationTrackIds = { "track-1", "track-2" };
    group.length = groupLength;
    group.compIds = { compId };
    const std::vector<std::string> passes { passA, passB, passPartial, passMissing };
    // Starts at 100 so source, take and lane identities stay clear of the fixed ones above and of
    // uuid(200 + p).
    std::uint64_t next = 100;
    for (std::size_t p = 0; p < passes.size(); ++p)
    {
        group.passes.push_back({ passes[p], "Pass " + std::to_string(p + 1), uuid(200 + p) });
        for (const auto& track : group.destinationTrackIds)
        {
            const bool second = track == "track-2";
            // The missing pass gets no source, take or lane on track-2 at all.
            if (second && passes[p] == passMissing)
                continue;
            // Example: the partial pass has 48,000 frames on track-2, while every other track and
            // pass has 96,000.
            const auto frames = second && passes[p] == passPartial ? groupLength / 2 : groupLength;
            RecordingAudioSource source;
            source.id = uuid(next++);
            source.assetId = "asset-" + source.id;
            source.name = "Take source";
            source.sha256 = testing::digest('c');
            // Example: 96,000 take frames plus 1,000 on each side gives 98,000 source frames,
            // stored at 4 bytes each.
            source.frameCount = frames + 2 * preRoll;
            source.byteCount = source.frameCount * 4;
            state.audioSources.push_back(source);
            const auto takeId = uuid(next++);
            state.takes.push_back(RecordingAudioTake { takeId, source.id, preRoll, frames });
            const auto laneId = uuid(next++);
            state.lanes.push_back({ laneId, groupId, passes[p], track, takeId, "", false });
            group.laneIds.push_back(laneId);
        }
    }
    state.groups.push_back(group);

    RecordingComp comp;
    comp.id = compId;
    comp.groupId = groupId;
    comp.name = "Comp";
    // Plays pass A over the whole group, with source offsets equal to group positions.
    comp.segments = { { wholeSegment, 0, groupLength, passA, 0 } };
    state.comps.push_back(comp);
    return state;
}

// Identities 1001, 1002, ... in the order they are asked for, counting the calls.
struct CountingFactory
{
    int calls = 0;
    // The returned function captures this, so the factory must outlive it; each call
    // pre-increments, so the first identity is uuid(1001).
    TakeEditIdentityFactory make()
    {
        return [this] { return uuid(1000 + static_cast<std::uint64_t>(++calls)); };
    }
};

// Returns the RecordingStateError text, or an empty string when the call finishes; other
// exceptions propagate.
std::string refusalOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const RecordingStateError& error)
    {
        return error.what();
    }
    return {};
}

// Arguments follow the segment's field order: id, start, end, pass (nullopt for silence), source
// start.
RecordingCompSegment segment(std::string id, std::uint64_t start, std::uint64_t end,
                             std::optional<std::string> pass, std::uint64_t sourceStart)
{
    return { std::move(id), start, end, std::move(pass), sourceStart };
}

TEST(CompDraftState, TheFixtureIsAValidRecordingState)
{
    EXPECT_NO_THROW(validateRecordingState(compState()));
}

TEST(ChooseCompPhrase, APassInsideOneSegmentCutsItIntoThreeAndMakesNoIdentityWhenAskedAgain)
{
    const auto state = compState();
    CountingFactory factory;
    const auto draft = state.comps[0];

    // The pass B piece takes the second identity and the trailing pass A piece the first, which
    // shows the order identities are drawn in. The leading piece keeps wholeSegment.
    const auto chosen = chooseCompPhrase(state, draft, 24'000, 48'000, passB, factory.make());
    ASSERT_EQ(chosen.segments.size(), 3u);
    EXPECT_EQ(chosen.segments[0], segment(wholeSegment, 0, 24'000, passA, 0));
    EXPECT_EQ(chosen.segments[1], segment(uuid(1002), 24'000, 48'000, passB, 24'000));
    // The trailing piece's source start is 48,000, equal to its group start, so pass A plays on
    // without a jump.
    EXPECT_EQ(chosen.segments[2], segment(uuid(1001), 48'000, groupLength, passA, 48'000));
    EXPECT_EQ(factory.calls, 2);
    EXPECT_EQ(draft, state.comps[0]) << "the draft itself stays as it was";

    auto edited = state;
    edited.comps[0] = chosen;
    // edited holds chosen as its comp, so the draft still matches the state, which
    // chooseCompPhrase requires.
    EXPECT_EQ(chooseCompPhrase(edited, chosen, 24'000, 48'000, passB, factory.make()), chosen);
    // [0, 24,000) already plays pass A, so this choice changes nothing either.
    EXPECT_EQ(chooseCompPhrase(edited, chosen, 0, 24'000, passA, factory.make()), chosen);
    EXPECT_EQ(factory.calls, 2) << "an unchanged phrase needs no identity";
}

TEST(ChooseCompPhrase, SilenceHasNoSourceAndPiecesCutFromSilenceStayAtZero)
{
    auto state = compState();
    CountingFactory factory;
    // Silence gets nullopt and source start 0.
    const auto silent = chooseCompPhrase(state, state.comps[0], 10'000, 20'000, std::nullopt, factory.make());
    ASSERT_EQ(silent.segments.size(), 3u);
    EXPECT_EQ(silent.segments[1], segment(uuid(1002), 10'000, 20'000, std::nullopt, 0));

    state.comps[0] = silent;
    // The same factory keeps counting, so the new pieces get uuid(1003) and uuid(1004). The silent
    // pieces keep source start 0, and the pass B piece starts at 12,000, its group position.
    const auto cut = chooseCompPhrase(state, silent, 12'000, 15'000, passB, factory.make());
    ASSERT_EQ(cut.segments.size(), 5u);
    EXPECT_EQ(cut.segments[1], segment(uuid(1002), 10'000, 12'000, std::nullopt, 0));
    EXPECT_EQ(cut.segments[2], segment(uuid(1004), 12'000, 15'000, passB, 12'000));
    EXPECT_EQ(cut.segments[3], segment(uuid(1003), 15'000, 20'000, std::nullopt, 0));
}

TEST(ChooseCompPhrase, RefusesPhrasesOutsideTheGroupAndPassesThatDoNotCoverThem)
{
    const auto state = compState();
    const auto& draft = state.comps[0];
    // An empty refusal in the cases below means the choice was accepted.
    const std::string outside = "Choose a nonempty phrase within this take group.";
    const std::string uncovered = "That pass does not contain this entire phrase on every linked track.";
    const struct
    {
        std::uint64_t start;
        std::uint64_t end;
        std::optional<std::string> pass;
        std::string refusal;
    } cases[] = {
        { 0, groupLength, passB, "" },
        { 0, groupLength + 1, passB, outside },
        { 500, 500, passB, outside },
        { 600, 500, std::nullopt, outside },
        { 0, groupLength / 2, passPartial, "" },
        { 24'000, groupLength / 2 + 1, passPartial, uncovered },
        { 0, 1, passMissing, uncovered },
        { 0, 1, uuid(999), uncovered },
        { 0, groupLength, std::nullopt, "" },
    };
    // Each case draws from a fresh factory against the same unchanged draft.
    for (const auto& c : cases)
    {
        CountingFactory factory;
        EXPECT_EQ(
            refusalOf([&] { (void)chooseCompPhrase(state, draft, c.start, c.end, c.pass, factory.make()); }),
            c.refusal)
            << c.start << ".." << c.end;
    }
    // The partial pass reaches only 48,000 frames on track-2, so its coverage ends there. The
    // missing pass has nothing on track-2, so its coverage is 0.
    EXPECT_EQ(passCoverageEnd(state, state.groups[0], state.groups[0].passes[2]), groupLength / 2);
    EXPECT_EQ(passCoverageEnd(state, state.groups[0], state.groups[0].passes[3]), 0u);
    auto unlinked = state.groups[0];
    unlinked.destinationTrackIds.clear();
    // With no destination tracks, nothing limits coverage, so it reaches the group length.
    EXPECT_EQ(passCoverageEnd(state, unlinked, state.groups[0].passes[3]), groupLength);
}

// The editor repeats its edits against a basis; a round of edits there must give the same drafts,
// identities, refusals and coverage as the plain state.
TEST(ChooseCompPhrase, ABasisGivesTheSameDraftsRefusalsAndCoverageAsThePlainState)
{
    const auto state = compState();
    // The basis is built from a shared snapshot of the same state and the comp being edited.
    const CompEditBasis basis(std::make_shared<const RecordingState>(state), compId);
    const auto& group = state.groups[0];
    for (const auto& pass : group.passes)
        EXPECT_EQ(basis.passCoverageEnd(group, pass), passCoverageEnd(state, group, pass)) << pass.name;
    auto unlinked = group;
    unlinked.destinationTrackIds.clear();
    EXPECT_EQ(basis.passCoverageEnd(unlinked, group.passes[3]), groupLength);

    // The rounds mix accepted and refused choices; a refused round throws before the assignment,
    // so both drafts carry their previous value into the next round.
    const struct
    {
        std::uint64_t start;
        std::uint64_t end;
        std::optional<std::string> pass;
    } rounds[] = {
        { 1'000, 5'000, passB },
        { 3'000, 4'000, std::nullopt },
        { 0, groupLength / 2, passPartial },
        { 24'000, groupLength, passPartial },
        { 0, 1, passMissing },
        { 2'000, 2'500, passA },
        { 0, groupLength + 1, passB },
        { 90'000, groupLength, passB },
    };
    RecordingComp plainDraft = state.comps[0];
    RecordingComp basisDraft = state.comps[0];
    CountingFactory plainIds;
    CountingFactory basisIds;
    for (const auto& r : rounds)
    {
        const std::string plainRefusal = refusalOf(
            [&]
            { plainDraft = chooseCompPhrase(state, plainDraft, r.start, r.end, r.pass, plainIds.make()); });
        const std::string basisRefusal = refusalOf(
            [&]
            { basisDraft = chooseCompPhrase(basis, basisDraft, r.start, r.end, r.pass, basisIds.make()); });
        EXPECT_EQ(basisRefusal, plainRefusal) << r.start << ".." << r.end;
        EXPECT_EQ(basisDraft, plainDraft) << r.start << ".." << r.end;
    }
    // Both paths asked for the same number of new identities.
    EXPECT_EQ(basisIds.calls, plainIds.calls);

    // A draft that no longer matches its comp, and a new identity the state already holds.
    auto moved = basisDraft;
    moved.groupId = uuid(99);
    EXPECT_EQ(refusalOf([&] { (void)chooseCompPhrase(basis, moved, 0, 10, passB, plainIds.make()); }),
              "The comp or its materialized targets changed while editing.");
    // A factory returning an identity already used as a pass id must be refused rather than
    // produce a duplicate.
    const TakeEditIdentityFactory reused = [] { return passA; };
    EXPECT_EQ(refusalOf([&] { (void)chooseCompPhrase(basis, basisDraft, 0, 10, passB, reused); }),
              "A new take edit identity collides with retained history.");
}

TEST(ChooseCompPhrase, KeepsOnlyTheCrossfadesWhoseNeighboursStillMeet)
{
    auto state = compState();
    const std::string right = uuid(22);
    const std::string fade = uuid(23);
    state.comps[0].segments = { segment(wholeSegment, 0, 48'000, passA, 0),
                                segment(right, 48'000, groupLength, passB, 48'000) };
    // The transition's left and right are the two segments meeting at 48,000, and it uses a linear
    // curve.
    state.comps[0].transitions = { { fade, wholeSegment, right, 48'000, 240,
                                     RecordingCrossfadeCurve::linear } };
    ASSERT_NO_THROW(validateRecordingState(state));
    CountingFactory factory;

    // The right segment keeps its identity and start when only its end is replaced.
    const auto later = chooseCompPhrase(state, state.comps[0], 60'000, 70'000, passA, factory.make());
    EXPECT_EQ(later.transitions, state.comps[0].transitions);

    // The left segment now ends earlier, so its crossfade goes.
    const auto shortened = chooseCompPhrase(state, state.comps[0], 24'000, 48'000, passB, factory.make());
    EXPECT_TRUE(shortened.transitions.empty());

    // The right segment is replaced as a whole.
    const auto replaced = chooseCompPhrase(state, state.comps[0], 48'000, groupLength, passA, factory.make());
    EXPECT_TRUE(replaced.transitions.empty());
}

// Each draft differs from state.comps[0] in one way: it claims a clip, names another group, or has
// an identity the state lacks.
TEST(ChooseCompPhrase, RefusesADraftThatNoLongerMatchesTheState)
{
    const auto state = compState();
    const std::string changed = "The comp or its materialized targets changed while editing.";
    auto owned = state.comps[0];
    owned.materialized = { { "track-1", RecordingArtifactKind::audioClip, "clip-1" } };
    auto moved = state.comps[0];
    moved.groupId = uuid(99);
    auto gone = state.comps[0];
    gone.id = uuid(98);
    for (const auto& draft : { owned, moved, gone })
    {
        CountingFactory factory;
        EXPECT_EQ(refusalOf([&] { (void)chooseCompPhrase(state, draft, 0, 10, passB, factory.make()); }),
                  changed);
        EXPECT_EQ(refusalOf([&] { (void)setCompCrossfades(state, draft, 240, 0, factory.make()); }), changed);
    }
}

TEST(SetCompCrossfades, AddsKeepsRenewsAndRemovesTheFadesBetweenPasses)
{
    auto state = compState();
    CountingFactory factory;
    // The three-way split leaves pass switches at 24,000 and 48,000.
    state.comps[0] = chooseCompPhrase(state, state.comps[0], 24'000, 48'000, passB, factory.make());
    const auto calls = factory.calls;

    // One new transition per pass switch, each with its own new identity; the segments are left
    // unchanged.
    const auto faded = setCompCrossfades(state, state.comps[0], 240, 0, factory.make());
    ASSERT_EQ(faded.transitions.size(), 2u);
    EXPECT_EQ(faded.transitions[0].boundary, 24'000u);
    EXPECT_EQ(faded.transitions[0].leftSegmentId, wholeSegment);
    EXPECT_EQ(faded.transitions[1].boundary, 48'000u);
    EXPECT_EQ(faded.segments, state.comps[0].segments);
    EXPECT_EQ(factory.calls, calls + 2);

    state.comps[0] = faded;
    // The same settings against a draft that already has those fades return it unchanged, and no
    // new identity is drawn.
    EXPECT_EQ(setCompCrossfades(state, faded, 240, 0, factory.make()), faded);
    EXPECT_EQ(factory.calls, calls + 2);

    // Changing the fourth argument from 0 to 1 renews both transitions with new identities and
    // equal-power curves.
    const auto curved = setCompCrossfades(state, faded, 240, 1, factory.make());
    ASSERT_EQ(curved.transitions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_NE(curved.transitions[i].id, faded.transitions[i].id);
        EXPECT_EQ(curved.transitions[i].curve, RecordingCrossfadeCurve::equalPower);
    }

    // A third argument of 0 removes every transition, and on a draft with none, it returns the
    // draft as it was.
    EXPECT_TRUE(setCompCrossfades(state, faded, 0, 0, factory.make()).transitions.empty());
    state.comps[0].transitions.clear();
    EXPECT_EQ(setCompCrossfades(state, state.comps[0], 0, 0, factory.make()), state.comps[0]);
}

TEST(SetCompCrossfades, FadesOnlyWhereTheSourceJumps)
{
    const struct
    {
        RecordingCompSegment second;
        std::size_t fades;
    } cases[] = {
        { segment(uuid(22), 24'000, groupLength, passA, 24'000), 0 },   // one pass running on
        { segment(uuid(22), 24'000, groupLength, passA, 20'000), 1 },   // one pass, a jump back
        { segment(uuid(22), 24'000, groupLength, std::nullopt, 0), 0 }, // silence
    };
    for (const auto& c : cases)
    {
        auto state = compState();
        state.comps[0].segments = { segment(wholeSegment, 0, 24'000, passA, 0), c.second };
        CountingFactory factory;
        EXPECT_EQ(setCompCrossfades(state, state.comps[0], 240, 0, factory.make()).transitions.size(),
                  c.fades)
            << c.second.sourceStart;
    }
}

TEST(SetCompCrossfades, AMidiCompTakesNoCrossfade)
{
    const auto state = testing::validRecordingState();
    // The test treats the fixture's second comp as a MIDI comp.
    const auto& midi = state.comps[1];
    CountingFactory factory;
    EXPECT_EQ(refusalOf([&] { (void)setCompCrossfades(state, midi, 240, 0, factory.make()); }),
              "Audio crossfades apply to audio takes.");
    // With a zero crossfade, the MIDI comp is returned unchanged instead of refused.
    EXPECT_EQ(setCompCrossfades(state, midi, 0, 0, factory.make()), midi);
}

TEST(TakeEditIdentities, RefusesAMissingFactoryAndAnIdentityInUse)
{
    const auto state = compState();
    // Without a factory, asking for a new identity is refused.
    auto none = collectRecordingIdentities(state, state.comps[0], nullptr);
    EXPECT_EQ(refusalOf([&] { (void)newTakeEditIdentity(none); }),
              "A new take edit identity is unavailable.");

    // Each value is already used in the state, as a pass, a pass's third field, a segment, a lane
    // or the document, so each one collides.
    for (const auto& used : { passA, uuid(200), wholeSegment, state.lanes[0].id, state.documentId })
    {
        auto identities = collectRecordingIdentities(state, state.comps[0], [&] { return used; });
        EXPECT_EQ(refusalOf([&] { (void)newTakeEditIdentity(identities); }),
                  "A new take edit identity collides with retained history.")
            << used;
    }
}

TEST(TakeEditIdentities, RandomIdentitiesAreDistinctVersionFourUuids)
{
    // Version-4 form: the third group starts with 4 and the fourth with 8, 9, a or b.
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 10'000; ++i)
    {
        auto identity = randomTakeEditIdentity();
        ASSERT_TRUE(std::regex_match(identity, form)) << identity;
        seen.insert(std::move(identity));
    }
    // All 10,000 identities were distinct.
    EXPECT_EQ(seen.size(), 10'000u);
}

TEST(CompSegmentLabel, NamesSilenceThePassOrAnUnavailablePass)
{
    const auto group = compState().groups[0];
    EXPECT_EQ(compSegmentLabel(group, std::nullopt), "Silence");
    EXPECT_EQ(compSegmentLabel(group, passB), "Pass 2");
    // An id that no pass of the group holds is labelled as unavailable.
    EXPECT_EQ(compSegmentLabel(group, uuid(999)), "Unavailable pass");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
