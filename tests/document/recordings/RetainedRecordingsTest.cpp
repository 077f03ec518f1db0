/*
 * Checks the rules for retained recordings: normalising a session state against its Song, matching
 * retained originals and MIDI capsules to their descriptors, refusing reuse of a source identity
 * for different media, and reconciling recordings after a song edit. Most tests copy a fixture
 * state into a mutable object, apply one change per table case and compare the resulting
 * RecordingStateError message, or "accepted". The services double can inject a refusal from the
 * state rules, and the project serialization double counts project checks. Reconcile tests hold
 * the pre-edit song in a shared pointer so detached entries can be compared to that exact object.
 */
#include "document/recordings/RetainedRecordings.h"

#include "document/support/DocumentSessionServicesDouble.h"
#include "document/support/ProjectSerializationDouble.h"
#include "document/support/RecordingFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::recordingsForTracks;
using test::songWithAudioTracks;

// Runs the action and turns a RecordingStateError into its message so case tables can compare
// plain strings. Any other exception escapes and fails the test, and "accepted" comes back when
// nothing throws.
template <typename Action>
std::string refusalOf(Action action)
{
    try
    {
        action();
    }
    catch (const RecordingStateError& error)
    {
        return error.what();
    }
    return "accepted";
}

// Copies the pointed-to state into a new non-const object so a case can edit it without touching
// the fixture. Shared pointers inside, such as resources, still point at the fixture's objects, so
// cases that edit resources build a new resources object first.
std::shared_ptr<RecordingSessionState> mutableCopy(const std::shared_ptr<const RecordingSessionState>& state)
{
    return std::make_shared<RecordingSessionState>(*state);
}

// Gives a case its own resources object, so replacing an original does not alter the fixture used
// by later cases.
std::shared_ptr<RecordingSessionResources> mutableResources(const RecordingSessionState& state)
{
    return std::make_shared<RecordingSessionResources>(*state.resources);
}

// Builds a one-group detached entry from a fresh one-track fixture and pairs it with a copy of the
// given song. Its explanation is the same text that reconcile writes when it cuts a group loose.
RetainedRecording detachedEntry(const Song& captured)
{
    const auto attached = recordingsForTracks(1);
    return { *attached->state, std::make_shared<const Song>(captured), attached->resources,
             "Restore the original recorded track before applying its retained takes." };
}

class RetainedRecordingsTest : public ::testing::Test
{
protected:
    // Double for the session services; tests set its state refusal to make the state rules fail.
    test::DocumentSessionServicesDouble services;
    // Two audio tracks, the shape the two-group fixtures are normalised against.
    Song song = songWithAudioTracks(2);
};

TEST_F(RetainedRecordingsTest, NormalisationRefusesWhatItCannotOwn)
{
    // A null state normalises to null, and so does a state with no attached state and no detached
    // entries, rather than an empty object.
    EXPECT_EQ(normalizeRecordingSessionState(nullptr, song, services), nullptr);
    EXPECT_EQ(normalizeRecordingSessionState(std::make_shared<const RecordingSessionState>(), song, services),
              nullptr);

    // Each case below starts from a fresh copy of this two-group state, so changes never
    // accumulate across cases.
    const auto attached = recordingsForTracks(2);
    struct Case
    {
        const char* what;
        std::function<void(RecordingSessionState&)> change;
        std::string expected;
    };
    const Case cases[] = {
        { "leftover originals", [](RecordingSessionState& s) { s.state.reset(); },
          "Unattached recording sources require explicit recovery ownership." },
        { "originals beside detached entries only",
          [&](RecordingSessionState& s)
          {
              // Dropping the attached state while its resources stay behind leaves originals that
              // only the detached entry could claim, and they do not belong to it.
              s.state.reset();
              s.detached.push_back(detachedEntry(song));
          },
          "Detached originals must belong to their recovery entries." },
        { "detached entry without its song",
          [&](RecordingSessionState& s)
          {
              s.detached.push_back(detachedEntry(song));
              // An entry without its captured song cannot be checked against the song it was taken
              // from.
              s.detached.back().capturedSong = nullptr;
          },
          "A detached recording needs one group, its captured Song and a bounded explanation." },
        { "detached entry with two groups",
          [&](RecordingSessionState& s)
          {
              s.detached.push_back(detachedEntry(song));
              // Replaces the single group with a two-group state, which a detached entry may not
              // hold.
              s.detached.back().state = *recordingsForTracks(2)->state;
          },
          "A detached recording needs one group, its captured Song and a bounded explanation." },
        { "explanation of 1025 bytes",
          [&](RecordingSessionState& s)
          {
              s.detached.push_back(detachedEntry(song));
              // One byte over the bound; the 1024-byte explanation checked after the loop is
              // accepted.
              s.detached.back().explanation.assign(1025, 'x');
          },
          "A detached recording needs one group, its captured Song and a bounded explanation." },
        { "state that does not fit the song",
          [](RecordingSessionState& s) { s.state->groups[0].destinationTrackIds = { "gone" }; },
          "Recording destination/source track is absent from its Song." },
        { "too many originals",
          [](RecordingSessionState& s)
          {
              // Adds 4097 null owners on top of the fixture's; the expected message shows the
              // count limit is reported before the null owners are.
              auto resources = std::make_shared<RecordingSessionResources>(*s.resources);
              for (int index = 0; index < 4097; ++index)
                  resources->midiCapsuleOwners["owner-" + std::to_string(index)] = nullptr;
              s.resources = resources;
          },
          "Recording resource count exceeds version-1 limits." },
    };
    for (const auto& c : cases)
    {
        auto state = mutableCopy(attached);
        c.change(*state);
        // The result is discarded because only the thrown message matters here.
        EXPECT_EQ(refusalOf([&] { (void)normalizeRecordingSessionState(state, song, services); }), c.expected)
            << c.what;
    }

    // Boundary case: exactly 1024 bytes of explanation passes.
    auto explained = mutableCopy(attached);
    explained->detached.push_back(detachedEntry(song));
    explained->detached.back().explanation.assign(1024, 'x');
    EXPECT_NE(normalizeRecordingSessionState(explained, song, services), nullptr);
}

TEST_F(RetainedRecordingsTest, NormalisationRunsTheStateRulesAndTheCapturedSongCheck)
{
    auto state = mutableCopy(recordingsForTracks(1));
    state->detached.push_back(detachedEntry(song));
    // The services double now refuses the state rules with this message, and normalisation passes
    // it through unchanged.
    services.stateRefusal = "Invalid recording state serial or identity.";
    EXPECT_EQ(refusalOf([&] { (void)normalizeRecordingSessionState(state, song, services); }),
              "Invalid recording state serial or identity.");
    // Clearing the refusal lets the next call get past the state rules to the project check.
    services.stateRefusal.clear();

    tests::ProjectSerializationDouble refusing("Project must contain 1–64 tracks.");
    // The project refusal is a std::invalid_argument rather than a RecordingStateError, so
    // refusalOf would let it escape; EXPECT_THROW is used instead.
    EXPECT_THROW((void)normalizeRecordingSessionState(state, song, services), std::invalid_argument);
    EXPECT_EQ(refusing.calls(), 1u) << "the detached entry's captured song goes through the project check";
}

TEST_F(RetainedRecordingsTest, SharedResourcesStaySharedInThePrivateCopy)
{
    auto state = mutableCopy(recordingsForTracks(1));
    state->detached.push_back(detachedEntry(song));
    state->detached.push_back(detachedEntry(song));
    // Both detached entries now point at one resources object.
    const auto shared = std::make_shared<const RecordingSessionResources>(*state->detached[0].resources);
    state->detached[0].resources = shared;
    state->detached[1].resources = shared;

    const auto normalized = normalizeRecordingSessionState(state, song, services);
    ASSERT_NE(normalized, nullptr);
    EXPECT_NE(normalized.get(), state.get());
    // Normalisation does not keep the caller's resources object; the entries get a new one.
    EXPECT_NE(normalized->detached[0].resources, shared) << "a private copy";
    // The copy is made once per distinct input object, so entries that shared resources going in
    // still share them coming out.
    EXPECT_EQ(normalized->detached[0].resources, normalized->detached[1].resources) << "made once";
    // Equality here is by content, since the pointers differ.
    EXPECT_TRUE(equalRecordingSessionStates(normalized, state));
}

TEST_F(RetainedRecordingsTest, OriginalsMustMatchTheirDescriptors)
{
    const auto attached = recordingsForTracks(1);
    const RecordingState& state = *attached->state;
    // Id of the fixture's single audio source, used to replace or drop its original.
    const std::string sourceId = state.audioSources[0].id;

    struct Case
    {
        const char* what;
        std::function<void(RecordingSessionResources&)> change;
        std::string expected;
    };
    const Case cases[] = {
        { "matching", [](RecordingSessionResources&) {}, "accepted" },
        { "extra original",
          [](RecordingSessionResources& r) { r.audioOriginals["other"] = test::recordedAudio("x"); },
          "Recording resources must exactly match their source descriptors." },
        { "null original", [&](RecordingSessionResources& r) { r.audioOriginals[sourceId] = nullptr; },
          "A retained audio original is missing." },
        { "other frame count",
          [&](RecordingSessionResources& r)
          { r.audioOriginals[sourceId] = test::recordedAudio("group-a1-asset", 479); },
          "A retained audio original does not match its descriptor." },
        { "other asset id",
          [&](RecordingSessionResources& r) { r.audioOriginals[sourceId] = test::recordedAudio("renamed"); },
          "A retained audio original does not match its descriptor." },
        { "16-bit samples",
          [&](RecordingSessionResources& r)
          {
              // A new asset object is built instead of editing the fixture's asset, which other
              // cases still read.
              auto asset = std::make_shared<AudioAsset>(*r.audioOriginals[sourceId]);
              // Moves the audio from float samples to integer samples; the descriptor refuses the
              // result.
              asset->samples.assign(asset->floatSamples.size() * 2, 0);
              asset->floatSamples.clear();
              r.audioOriginals[sourceId] = asset;
          },
          "A retained audio original does not match its descriptor." },
        { "other digest",
          [&](RecordingSessionResources& r)
          {
              auto asset = std::make_shared<AudioAsset>(*r.audioOriginals[sourceId]);
              // A checksum different from the descriptor's digest is refused.
              asset->checksum = std::string(64, 'c');
              r.audioOriginals[sourceId] = asset;
          },
          "A retained audio original does not match its descriptor." },
        { "same digest",
          [&](RecordingSessionResources& r)
          {
              auto asset = std::make_shared<AudioAsset>(*r.audioOriginals[sourceId]);
              // A new asset object whose checksum equals the descriptor's digest is accepted, so
              // originals are compared by value and not by pointer.
              asset->checksum = std::string(64, 'a');
              r.audioOriginals[sourceId] = asset;
          },
          "accepted" },
    };
    for (const auto& c : cases)
    {
        auto resources = mutableResources(*attached);
        c.change(*resources);
        EXPECT_EQ(refusalOf([&] { checkResourcesMatchDescriptors(state, resources, services); }), c.expected)
            << c.what;
    }
    // Null resources are refused while the state describes sources.
    EXPECT_EQ(refusalOf([&] { checkResourcesMatchDescriptors(state, nullptr, services); }),
              "Recording original sources are missing.");
    // With no sources there is nothing to match, so null resources are accepted.
    EXPECT_EQ(refusalOf([&] { checkResourcesMatchDescriptors(RecordingState {}, nullptr, services); }),
              "accepted");
}

TEST_F(RetainedRecordingsTest, MidiCapsulesAndTheirOwnersMustAgree)
{
    RecordingState state;
    state.midiSources.push_back({ "midi-1", "Pass", std::string(64, 'd') });
    const auto capsuleSong = std::make_shared<const Song>(songWithAudioTracks(0));
    auto owner = std::make_shared<RecordingMidiCapsule>();
    owner->digest = std::string(64, 'd');
    owner->song = std::make_shared<const Song>(*capsuleSong); // equal, not the same object

    auto resources = std::make_shared<RecordingSessionResources>();
    resources->midiCapsuleSongs["midi-1"] = capsuleSong;
    resources->midiCapsuleOwners["midi-1"] = owner;
    // Owner and capsule hold equal songs in different objects and are accepted, so songs are
    // compared by value.
    EXPECT_EQ(refusalOf([&] { checkResourcesMatchDescriptors(state, resources, services); }), "accepted");

    // The owner's digest no longer equals the descriptor's digest.
    owner->digest = std::string(64, 'e');
    EXPECT_EQ(refusalOf([&] { checkResourcesMatchDescriptors(state, resources, services); }),
              "A retained MIDI package owner does not match its immutable source.");
    owner->digest = std::string(64, 'd');
    // An owner keyed by an id with no descriptor is reported as an owner mismatch too.
    resources->midiCapsuleOwners["midi-2"] = owner;
    EXPECT_EQ(refusalOf([&] { checkResourcesMatchDescriptors(state, resources, services); }),
              "A retained MIDI package owner does not match its immutable source.");
    resources->midiCapsuleOwners.erase("midi-2");
    // A null capsule song is reported as missing before any owner comparison.
    resources->midiCapsuleSongs["midi-1"] = nullptr;
    EXPECT_EQ(refusalOf([&] { checkResourcesMatchDescriptors(state, resources, services); }),
              "A retained MIDI capsule is missing.");
}

TEST_F(RetainedRecordingsTest, SourceIdentitiesKeepTheirMeaning)
{
    const auto previous = normalizeRecordingSessionState(recordingsForTracks(1), song, services);
    const std::string sourceId = previous->state->audioSources[0].id;

    // Other audio under the same id.
    auto replaced = mutableCopy(previous);
    auto resources = mutableResources(*replaced);
    // Frame count and byte count are changed together so the descriptor stays consistent with its
    // new original; only the reuse of the id is refused.
    resources->audioOriginals[sourceId] = test::recordedAudio("group-a1-asset", 960);
    replaced->resources = resources;
    replaced->state->audioSources[0].frameCount = 960;
    replaced->state->audioSources[0].byteCount = 960 * 4;
    EXPECT_EQ(refusalOf([&] { checkSourceIdentityReuse(previous, replaced); }),
              "Use a new source identity when replacing retained audio.");

    // The same original under a new name is the same source; dropping it altogether is fine.
    auto renamed = mutableCopy(previous);
    // The name is not part of a source's identity.
    renamed->state->audioSources[0].name = "Renamed";
    EXPECT_EQ(refusalOf([&] { checkSourceIdentityReuse(previous, renamed); }), "accepted");
    // A null or empty next state drops the source, which is allowed.
    EXPECT_EQ(refusalOf([&] { checkSourceIdentityReuse(previous, nullptr); }), "accepted");
    EXPECT_EQ(refusalOf([&] { checkSourceIdentityReuse(previous, recordingsForTracks(0)); }), "accepted");

    // One state that uses an id for two different originals.
    auto conflicting = mutableCopy(previous);
    auto entry = detachedEntry(song);
    // The detached entry comes from a one-track fixture, so its source has the same id as the
    // attached one; a different frame count makes the two descriptions conflict. Passing null as
    // previous shows the conflict is found inside one state.
    entry.state.audioSources[0].frameCount = 1;
    conflicting->detached.push_back(entry);
    EXPECT_EQ(refusalOf([&] { checkSourceIdentityReuse(nullptr, conflicting); }),
              "One recording source identity describes conflicting originals.");
}

TEST_F(RetainedRecordingsTest, ReconcileKeepsThePointerWhenNothingItOwnsChanged)
{
    // Reconcile results are compared by pointer, so "unchanged" means the same object comes back.
    const auto current = normalizeRecordingSessionState(recordingsForTracks(2), song, services);
    const auto before = std::make_shared<const Song>(song);
    // Names, colour, lock and master gain do not change what the recorded groups play, so none of
    // them touches the recordings.
    const std::function<void(Song&)> harmless[] = {
        [](Song&) {},
        [](Song& s) { s.tracks[0].name = "Renamed track"; },
        [](Song& s) { s.tracks[0].audioClips[0].name = "Renamed clip"; },
        [](Song& s) { s.tracks[0].audioClips[0].color = 0x00FF00; },
        [](Song& s) { s.tracks[0].audioClips[0].locked = true; },
        [](Song& s) { s.masterGain = 0.5f; },
    };
    for (const auto& change : harmless)
    {
        Song after = song;
        change(after);
        EXPECT_EQ(reconcileRecordingsWithEdit(current, before, after, services), current);
    }
    // With no recordings there is nothing to reconcile.
    EXPECT_EQ(reconcileRecordingsWithEdit(nullptr, before, song, services), nullptr);
}

TEST_F(RetainedRecordingsTest, ChangedOutputWithdrawsTheCompClaim)
{
    const auto current = normalizeRecordingSessionState(recordingsForTracks(2), song, services);
    const auto before = std::make_shared<const Song>(song);
    const std::function<void(Song&)> changes[] = {
        [](Song& s) { s.tracks[0].audioClips[0].start = 960; },
        [](Song& s) { s.tracks[0].audioClips[0].gain = 0.5f; },
        // Without the clip the comp's claim fails; without the claim the group still fits.
        [](Song& s) { s.tracks[0].audioClips.clear(); },
    };
    for (const auto& change : changes)
    {
        Song after = song;
        change(after);
        const auto reconciled = reconcileRecordingsWithEdit(current, before, after, services);
        // Any change to the comp's output yields a new state object.
        ASSERT_NE(reconciled, current);
        ASSERT_TRUE(reconciled->state.has_value());
        ASSERT_EQ(reconciled->state->groups.size(), 2u);
        EXPECT_TRUE(reconciled->detached.empty());
        // The comp claim is withdrawn: no active comp and no materialized clips, but the group
        // stays attached.
        EXPECT_FALSE(reconciled->state->groups[0].activeCompId.has_value());
        EXPECT_TRUE(reconciled->state->comps[0].materialized.empty());
        EXPECT_EQ(reconciled->state->groups[1], current->state->groups[1]) << "the other group is untouched";
        EXPECT_EQ(reconciled->state->comps[1], current->state->comps[1]);
    }
}

TEST_F(RetainedRecordingsTest, GroupsThatNoLongerFitAreCutLooseWithTheirReason)
{
    const auto current = normalizeRecordingSessionState(recordingsForTracks(2), song, services);
    const auto before = std::make_shared<const Song>(song);

    Song retyped = song;
    // Changing the kind of the second track makes group-a2 no longer fit its destination.
    retyped.tracks[1].trackKind = 0;
    const auto reconciled = reconcileRecordingsWithEdit(current, before, retyped, services);
    ASSERT_EQ(reconciled->detached.size(), 1u);
    const auto& entry = reconciled->detached[0];
    EXPECT_EQ(entry.explanation, "Restore the original recorded track before applying its retained takes.");
    // Pointer comparison: the entry keeps the pre-edit song object itself, not a copy.
    EXPECT_EQ(entry.capturedSong, before);
    // The state is cut down to the one group but otherwise left as it was.
    EXPECT_EQ(entry.state, restrictToGroups(*current->state, { "group-a2" }))
        << "kept as it was, comp claim included";
    ASSERT_NE(entry.resources, nullptr);
    EXPECT_EQ(entry.resources->audioOriginals.size(), 1u);
    EXPECT_EQ(reconciled->state->groups.size(), 1u);
    // The resources are split so the attached state and the detached entry each hold one original.
    EXPECT_EQ(reconciled->resources->audioOriginals.size(), 1u)
        << "the attached state keeps only its own originals";
    // The reconciled result must itself normalise against the edited song.
    EXPECT_NO_THROW((void)normalizeRecordingSessionState(reconciled, retyped, services));
}

TEST_F(RetainedRecordingsTest, AppliedMidiCompWatchesTheEventsInsideItsRange)
{
    Song midiSong;
    Track track;
    track.id = "m1";
    Note inside;
    // The note covers ticks 3840 to 4800, inside the group's range.
    inside.start = 3840;
    inside.length = 960;
    Note outside = inside;
    outside.start = 20000;
    track.notes = { inside, outside };
    ControllerEvent controller;
    // The group covers 3840 plus 3840, so ticks 3840 up to but not including 7680; 7679 is its
    // last tick.
    controller.tick = 7679;
    track.controllers = { controller };
    midiSong.tracks.push_back(track);

    RecordingState state;
    RecordingGroup group;
    group.id = "midi-group";
    group.kind = RecordingMediaKind::midi;
    group.destinationTrackIds = { "m1" };
    group.startTick = 3840;
    group.length = 3840;
    // Only a group with an active comp has applied output to watch.
    group.activeCompId = "midi-comp";
    state.groups.push_back(group);

    struct Case
    {
        const char* what;
        std::function<void(Track&)> change;
        bool unchanged;
    };
    const Case cases[] = {
        { "nothing", [](Track&) {}, true },
        { "note outside the range", [](Track& t) { t.notes[1].velocity = 10; }, true },
        { "note inside the range", [](Track& t) { t.notes[0].velocity = 10; }, false },
        { "note moved to end at the range start", [](Track& t) { t.notes[0].start = 2880; }, false },
        { "controller at the last tick", [](Track& t) { t.controllers[0].value = 5; }, false },
        { "controller moved to the range end", [](Track& t) { t.controllers[0].tick = 7680; }, false },
        { "new note that ends at the range start",
          [](Track& t)
          {
              Note before;
              before.start = 2880;
              before.length = 960;
              t.notes.insert(t.notes.begin(), before);
          },
          true },
    };
    for (const auto& c : cases)
    {
        // Each case edits a fresh copy and compares it to the unedited song.
        Song after = midiSong;
        c.change(after.tracks[0]);
        // Moving the note to 2880 ends it at 3840 and counts as a change because it left the
        // range, yet a new note ending at 3840 does not: the range end is exclusive. Moving the
        // controller to 7680 also leaves the range and counts.
        EXPECT_EQ(groupOutputUnchanged(group, state, midiSong, after), c.unchanged) << c.what;
    }
    group.activeCompId.reset();
    Song after = midiSong;
    after.tracks[0].notes[0].velocity = 10;
    // The same in-range edit that counted before is ignored once the comp is cleared.
    EXPECT_TRUE(groupOutputUnchanged(group, state, midiSong, after)) << "no applied comp, nothing to watch";
}

TEST_F(RetainedRecordingsTest, RestrictAndDematerialize)
{
    const auto current = recordingsForTracks(2);
    // Restricting keeps only the take, source, lane and comp that belong to the named group, and
    // keeps the document id.
    const RecordingState only = restrictToGroups(*current->state, { "group-a2" });
    ASSERT_EQ(only.groups.size(), 1u);
    EXPECT_EQ(only.groups[0].id, "group-a2");
    ASSERT_EQ(only.takes.size(), 1u);
    EXPECT_EQ(recordingTakeId(only.takes[0]), "group-a2-take");
    ASSERT_EQ(only.audioSources.size(), 1u);
    EXPECT_EQ(only.audioSources[0].id, "group-a2-source");
    EXPECT_EQ(only.lanes.size(), 1u);
    EXPECT_EQ(only.comps.size(), 1u);
    EXPECT_EQ(only.documentId, current->state->documentId);

    RecordingState state = only;
    dematerializeGroup(state, "group-a2");
    EXPECT_FALSE(state.groups[0].activeCompId.has_value());
    EXPECT_TRUE(state.comps[0].materialized.empty());
    // Dematerialising clears the comp's applied output but leaves the takes alone.
    EXPECT_EQ(state.takes, only.takes);
    EXPECT_EQ(refusalOf([&] { dematerializeGroup(state, "group-a1"); }),
              "The retained recording group no longer exists.");

    // Picks from the given resources just the originals the restricted state's sources need.
    const auto resources = resourcesForState(only, current->resources);
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->audioOriginals.size(), 1u);
    // A state with no sources needs no resources and gets null.
    EXPECT_EQ(resourcesForState(RecordingState {}, current->resources), nullptr);
    // A source whose original is absent surfaces as std::out_of_range, not as a
    // RecordingStateError.
    EXPECT_THROW((void)resourcesForState(only, std::make_shared<const RecordingSessionResources>()),
                 std::out_of_range);
    // The requiring variant refuses null resources with its own message.
    EXPECT_EQ(refusalOf([&] { (void)requireResourcesForState(only, nullptr); }),
              "Retained recording resources are missing.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
