/*
 * Tests proposeCommonTakeComps, which looks over a published capture's take groups and points each
 * group's proposal at the latest pass that every armed destination recorded. It also tests
 * proposeLatestTakeComp, which adds one comp to a group. scene() builds a publication by hand: an
 * audio group on "voc" and a MIDI group on "lead", each already proposing its last pass as "Latest
 * complete take", together with the TrackRecordingCapture those passes claim to come from. Each
 * test shapes its passes with PassPlan entries. It then checks which pass the comps use, how group
 * lengths are cut, which notices are added, and whether the session state is replaced or left as
 * it was.
 */
#include "recording/publication/CommonTakeProposal.h"

#include "document/recordings/RecordingSessionState.h"
#include "recording/capture/RecordingIdentities.h"
#include "recording/capture/TrackRecordingCapture.h"
#include "recording/publication/CapturePublication.h"

#include "recording/RecordingStateFixture.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::uuid;

// Both constants describe one second, so scaled lengths convert directly: three quarters is 36,000
// frames and 1,440 ticks.
constexpr std::uint64_t frames = 48'000; // one second
constexpr std::int64_t ticks = 1'920;    // one second at 120 BPM

// How one destination recorded one pass.
struct Entry
{
    // False leaves this destination out of the pass entirely, in both the capture and the state.
    bool present = true;
    // In frames. A MIDI pass's end tick is derived from this value too.
    std::uint64_t length = frames;
    bool complete = true;
    // False makes a MIDI pass with no events. scene() puts it in the capture but retains no pass
    // for it.
    bool events = true; // MIDI only
};

struct PassPlan
{
    Entry audio;
    Entry midi;
};

// A publication of one audio group on "voc" and one MIDI group on "lead", one pass each per
// planned pass, each group with its own proposal on its last pass, and the capture it came from.
// Pass p starts at capture frame p x 100,000 and tick 0.
struct Scene
{
    CapturePublication publication;
    TrackRecordingCapture capture;
    // Retained pass ids in pass order. A pass that was absent or silent adds no entry, so a
    // position here can differ from the pass index.
    std::vector<std::string> audioPasses;
    std::vector<std::string> midiPasses;

    // group(0) is the audio group and group(1) the MIDI group only when both groups have passes.
    // scene() leaves out groups that have none.
    const RecordingState& state() const { return *publication.sessionState->state; }
    const RecordingGroup& group(std::size_t n) const { return state().groups[n]; }
    const RecordingComp& comp(std::size_t n) const { return state().comps[n]; }
};

RecordingGroup group(std::string id, std::string name, RecordingMediaKind kind, std::string destination)
{
    RecordingGroup made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.kind = kind;
    made.destinationTrackIds = { std::move(destination) };
    return made;
}

// Builds the state and the capture side by side from one plan, so each test can make the two agree
// or differ on purpose.
Scene scene(const std::vector<PassPlan>& plan)
{
    Scene s;
    RecordingState state;
    state.documentId = uuid(1);
    state.generationId = uuid(2);
    state.baseSha256 = std::string(64, '0');
    // Counter for new identities. It starts above the fixed arguments 1, 2, 3, 10 and 11, and each
    // new record takes the next number.
    std::uint64_t next = 100;
    RecordingGroup audio = group(uuid(10), "Recorded audio takes", RecordingMediaKind::audio, "voc");
    audio.length = frames;
    RecordingGroup midi = group(uuid(11), "Recorded MIDI takes", RecordingMediaKind::midi, "lead");
    midi.unit = RecordingTimeUnit::ticks;
    // MIDI groups are measured in ticks and carry no sample rate.
    midi.sampleRate = 0;
    midi.length = static_cast<std::uint64_t>(ticks);
    s.capture.audioDestinations = { "voc" };
    s.capture.midiDestinations = { "lead" };
    for (std::uint32_t p = 0; p < plan.size(); ++p)
    {
        // The fence for pass p is p × 100,000, so pass 2 starts at 200,000. With the one-second
        // lengths used here, passes never overlap.
        const std::uint64_t fence = p * 100'000ull;
        if (plan[p].audio.present)
        {
            const Entry& e = plan[p].audio;
            RecordedAudioPass take;
            take.trackId = "voc";
            take.passIndex = p;
            take.length = static_cast<std::int64_t>(e.length);
            take.captureStart = fence;
            take.captureEnd = fence + e.length;
            // endTick = length × 1,920 / 48,000. A full 48,000-frame pass ends at tick 1,920; a
            // three-quarter pass ends at 1,440.
            take.endTick = static_cast<std::int64_t>(e.length * ticks / frames);
            take.complete = e.complete ? 1 : 0;
            s.capture.audioTakes.push_back(take);

            const std::string pass = uuid(next++), source = uuid(next++), takeId = uuid(next++),
                              lane = uuid(next++);
            // Every pass carries the same capture identity, uuid(3).
            audio.passes.push_back({ pass, "Take " + std::to_string(p + 1), uuid(3) });
            s.audioPasses.push_back(pass);
            // The byte size is frames × 4 because the source is mono f32le, which uses 4 bytes per
            // frame.
            state.audioSources.push_back({ source, "asset-" + std::to_string(p), "Source",
                                           std::string(64, 'a'), RecordingSampleFormat::f32le, 48000, 1,
                                           frames, frames * 4 });
            // The retained take always covers the whole second. Only the capture records how far
            // the pass really ran.
            state.takes.push_back(RecordingAudioTake { takeId, source, 0, frames });
            state.lanes.push_back({ lane, audio.id, pass, "voc", takeId, "Take", false });
            audio.laneIds.push_back(lane);
        }
        if (plan[p].midi.present)
        {
            const Entry& e = plan[p].midi;
            CapturedMidiPass take;
            take.trackId = "lead";
            take.passIndex = static_cast<std::int32_t>(p);
            take.startSample = fence;
            take.endSample = fence + e.length;
            take.endTick = static_cast<std::int64_t>(e.length * ticks / frames);
            take.complete = e.complete;
            if (e.events)
                take.midi.notes.push_back({});
            s.capture.midiTakes.push_back(take);
            // The silent pass stays in the capture, so the proposal can see that this destination
            // recorded nothing.
            if (!e.events)
                continue; // a silent pass is not retained
            const std::string pass = uuid(next++), source = uuid(next++), takeId = uuid(next++),
                              lane = uuid(next++);
            midi.passes.push_back({ pass, "Take " + std::to_string(p + 1), uuid(3) });
            s.midiPasses.push_back(pass);
            state.midiSources.push_back({ source, "Recorded MIDI pass", std::string(64, 'e') });
            state.takes.push_back(
                RecordingMidiTake { takeId, source, "lead", 0, static_cast<std::uint64_t>(ticks) });
            state.lanes.push_back({ lane, midi.id, pass, "lead", takeId, "Take", false });
            midi.laneIds.push_back(lane);
        }
    }
    // A group with no passes gets no comp and is left out of the state.
    for (RecordingGroup* group : { &audio, &midi })
    {
        if (group->passes.empty())
            continue;
        RecordingComp comp;
        comp.id = uuid(next++);
        comp.groupId = group->id;
        comp.name = "Latest complete take";
        // One segment spans 0 to the group length on the group's last retained pass.
        comp.segments = { { uuid(next++), 0, group->length, group->passes.back().id, 0 } };
        group->compIds = { comp.id };
        state.comps.push_back(comp);
        s.publication.proposedCompIds.push_back(comp.id);
        s.publication.groupIds.push_back(group->id);
        state.groups.push_back(*group);
    }
    // A new shared session is made, so tests can tell a replaced state from an edited one.
    auto session = std::make_shared<RecordingSessionState>();
    session->state = state;
    s.publication.sessionState = session;
    s.publication.published = true;
    return s;
}

constexpr const char* partialNotice = "No complete pass contains every armed destination. The comp uses only "
                                      "their latest common recorded range; "
                                      "longer source tails remain retained.";
constexpr const char* noneNotice = "No pass contains all armed audio and MIDI destinations. All captured "
                                   "originals are retained; no incomplete group was made audible.";

TEST(ProposeCommonTakeComps, ChoosesTheLatestPassEveryDestinationRecordedAlike)
{
    // stoppedEarly runs half length and is incomplete. silent is complete and full length but has
    // no events.
    const Entry stoppedEarly { true, frames / 2, false, true };
    const Entry silent { true, frames, true, false };
    struct Case
    {
        const char* name;
        std::vector<PassPlan> plan;
        std::size_t audioPass; // position among the audio group's passes
        std::size_t midiPass;
    };
    // Expected positions: the third pass stopped early in both groups, so the second pass wins. A
    // silent third MIDI pass also rules out the third pass. midiPasses then has only two entries,
    // so position 1 is the second pass.
    const Case cases[] = {
        { "three complete passes", { {}, {}, {} }, 2, 2 },
        { "the third stopped early", { {}, {}, { stoppedEarly, stoppedEarly } }, 1, 1 },
        { "the MIDI destination silent in the third", { {}, {}, { {}, silent } }, 1, 1 },
    };
    for (const Case& c : cases)
    {
        Scene s = scene(c.plan);
        const auto before = s.publication.proposedCompIds;
        ASSERT_TRUE(proposeCommonTakeComps(s.publication, s.capture)) << c.name;
        // When the latest common pass is complete, the existing proposals stay as they were: same
        // ids, same name, no notice and uncut lengths.
        EXPECT_EQ(s.publication.proposedCompIds, before) << c.name;
        EXPECT_TRUE(s.publication.notices.empty()) << c.name;
        EXPECT_EQ(s.comp(0).name, "Latest complete take") << c.name;
        EXPECT_EQ(s.comp(1).name, "Latest complete take") << c.name;
        EXPECT_EQ(s.comp(0).segments.front().passId, s.audioPasses[c.audioPass]) << c.name;
        EXPECT_EQ(s.comp(1).segments.front().passId, s.midiPasses[c.midiPass]) << c.name;
        EXPECT_EQ(s.group(0).length, frames) << c.name;
        EXPECT_EQ(s.group(1).length, static_cast<std::uint64_t>(ticks)) << c.name;
        EXPECT_EQ(s.comp(0).segments.front().start, 0u) << c.name;
        EXPECT_EQ(s.comp(0).segments.front().end, frames) << c.name;
        EXPECT_EQ(s.comp(1).segments.front().end, static_cast<std::uint64_t>(ticks)) << c.name;
    }
}

TEST(ProposeCommonTakeComps, APartialCommonPassIsCutToWhatAllDestinationsShare)
{
    // Pass 1: both recorded, the MIDI take stopped at three quarters; pass 2: audio only.
    Scene s = scene({ { {}, { true, frames * 3 / 4, false, true } }, { {}, { false } } });
    const auto shared = s.publication.sessionState;
    ASSERT_TRUE(proposeCommonTakeComps(s.publication, s.capture));
    EXPECT_NE(s.publication.sessionState, shared); // replaced, not edited in place
    // The earlier shared state still holds the old name, so the change was made on a copy.
    EXPECT_EQ(shared->state->comps[0].name, "Latest complete take");
    EXPECT_EQ(s.comp(0).name, "Latest common partial take");
    EXPECT_EQ(s.comp(1).name, "Latest common partial take");
    EXPECT_EQ(s.comp(0).segments.front().passId, s.audioPasses[0]);
    EXPECT_EQ(s.group(0).length, frames * 3 / 4);
    EXPECT_EQ(s.comp(0).segments.front().end, frames * 3 / 4);
    EXPECT_EQ(s.group(1).length, static_cast<std::uint64_t>(ticks * 3 / 4));
    EXPECT_EQ(s.publication.notices, std::vector<std::string> { partialNotice });
}

TEST(ProposeCommonTakeComps, WithoutACommonPassNothingBecomesAudible)
{
    // The first pass has only audio and the second has only MIDI, so no pass holds both
    // destinations.
    Scene s = scene({ { {}, { false } }, { { false }, {} } });
    const auto shared = s.publication.sessionState;
    EXPECT_FALSE(proposeCommonTakeComps(s.publication, s.capture));
    EXPECT_TRUE(s.publication.proposedCompIds.empty());
    EXPECT_EQ(s.publication.notices, std::vector<std::string> { noneNotice });
    EXPECT_EQ(s.publication.sessionState, shared);
    EXPECT_EQ(s.state().comps.size(), 2u); // the proposals stay retained

    // Fences that disagree make no common pass either.
    Scene moved = scene({ {} });
    // A single sample of difference between the audio and MIDI fences is enough to rule out the
    // pass.
    moved.capture.midiTakes[0].startSample += 1;
    EXPECT_FALSE(proposeCommonTakeComps(moved.publication, moved.capture));
}

TEST(ProposeCommonTakeComps, RefusesGroupsThatDoNotMatchTheCapture)
{
    Scene missing = scene({ {} });
    // Names a group id that the state does not contain.
    missing.publication.groupIds.push_back(uuid(999));
    EXPECT_EQ(tests::refusal([&] { (void)proposeCommonTakeComps(missing.publication, missing.capture); }),
              "A new recording group is missing.");

    Scene owning = scene({ {} });
    auto session = std::make_shared<RecordingSessionState>(*owning.publication.sessionState);
    // The proposed comp is given an existing audio clip, which a new proposal may not own.
    session->state->comps[0].materialized = { { "voc", RecordingArtifactKind::audioClip, "clip-1" } };
    owning.publication.sessionState = session;
    EXPECT_EQ(tests::refusal([&] { (void)proposeCommonTakeComps(owning.publication, owning.capture); }),
              "A new common pass proposal unexpectedly owns existing music.");

    Scene unnamed = scene({ {} });
    session = std::make_shared<RecordingSessionState>(*unnamed.publication.sessionState);
    // The audio group loses its passes, so the comp's pass id no longer resolves to a retained
    // pass.
    session->state->groups[0].passes.clear();
    unnamed.publication.sessionState = session;
    EXPECT_EQ(tests::refusal([&] { (void)proposeCommonTakeComps(unnamed.publication, unnamed.capture); }),
              "A common recorded pass has no retained identity.");

    Scene unpublished = scene({ {} });
    // Unpublished input gives false without adding a notice.
    unpublished.publication.published = false;
    EXPECT_FALSE(proposeCommonTakeComps(unpublished.publication, unpublished.capture));
    EXPECT_TRUE(unpublished.publication.notices.empty());
}

TEST(ProposeLatestTakeComp, NamesTheProposalByItsCoverage)
{
    RecordingStorageContext context;
    RecordingIdAllocator ids(context);
    RecordingState state;
    RecordingGroup proposed = group(uuid(10), "Recorded MIDI takes", RecordingMediaKind::midi, "lead");
    proposed.length = 960;
    // Maps pass indexes to pass ids. proposeLatestTakeComp looks up the chosen pass's id here.
    const std::map<std::uint32_t, std::string> passIds { { 0, uuid(20) }, { 1, uuid(21) } };

    CapturePublication none;
    // An empty choice means there is no common pass: no comp is added and only the group's notice
    // is recorded.
    proposeLatestTakeComp(state, proposed, {}, passIds, ids, none);
    EXPECT_TRUE(state.comps.empty());
    EXPECT_EQ(none.notices, std::vector<std::string> { "Recorded MIDI takes: no pass contains every armed "
                                                       "destination. Originals are retained; choose recovery "
                                                       "before making a comp." });

    CapturePublication partial;
    // As the name and the segment show, this choice is pass index 1 with length 960 and marked
    // incomplete.
    proposeLatestTakeComp(state, proposed, { 1, true, 960, false }, passIds, ids, partial);
    ASSERT_EQ(state.comps.size(), 1u);
    EXPECT_EQ(state.comps[0].name, "Latest partial take");
    EXPECT_EQ(state.comps[0].groupId, proposed.id);
    ASSERT_EQ(state.comps[0].segments.size(), 1u);
    EXPECT_EQ(state.comps[0].segments[0].passId, uuid(21));
    EXPECT_EQ(state.comps[0].segments[0].end, 960u);
    EXPECT_EQ(proposed.compIds, std::vector<std::string> { state.comps[0].id });
    EXPECT_EQ(partial.proposedCompIds, proposed.compIds);
    EXPECT_EQ(partial.notices,
              std::vector<std::string> { "Recorded MIDI takes: the proposed comp uses the common "
                                         "recorded part of an incomplete pass." });

    CapturePublication complete;
    // A second comp is appended after the partial one, which is why it is read at index 1.
    proposeLatestTakeComp(state, proposed, { 0, true, 960, true }, passIds, ids, complete);
    EXPECT_EQ(state.comps[1].name, "Latest complete take");
    EXPECT_TRUE(complete.notices.empty());

    try
    {
        // Index 7 is not in passIds, so looking up its id throws out_of_range.
        proposeLatestTakeComp(state, proposed, { 7, true, 960, true }, passIds, ids, complete);
        ADD_FAILURE() << "an unknown pass index was accepted";
    }
    catch (const std::out_of_range& error)
    {
        EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
