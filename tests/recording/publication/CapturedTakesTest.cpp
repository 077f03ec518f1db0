/*
 * Tests publishCapturedTakes, which turns a finished loop capture into a recording state of take
 * groups, and requireConfirmed, which judges the result of a recording save. loopCapture builds a
 * capture of several loop passes on one MIDI track and one audio track, and each test changes that
 * capture or its storage context before publishing. The fixture's context records every checkpoint
 * name in steps, so tests can check the order of the storage work and can cancel it partway
 * through. Refusals are read back as text through tests::failure, which gives "accepted" when
 * nothing was thrown. The last fixture test carries a published state into a retained save under
 * "Project History".
 */
#include "recording/publication/CapturedTakes.h"

#include "document/recordings/RecordingSessionState.h"
#include "platform/Sha256.h"
#include "recording/RecordingStateError.h"
#include "recording/capture/RecordingIdentities.h"
#include "recording/capture/TrackRecordingCapture.h"
#include "recording/publication/RetainedRecordingSave.h"

#include "document/support/PatternTestSongs.h"
#include "recording/RecordingProjectFixture.h"
#include "recording/RecordingStorageFixture.h"
#include "recording/takes/TakeTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// One loop pass is the beat from bar 2 (tick 3,840, two seconds at 120 BPM): 960 ticks, 24,000
// frames at 48 kHz. Pass p begins at capture frame p x 24,000 and reads its own window of one
// shared mono original.
constexpr std::int64_t loopStart = 3'840;
// Tick 3,840 is two seconds, so one second holds 1,920 ticks. That makes 960 ticks half a second,
// and 0.5 × 48,000 = 24,000 frames.
constexpr std::int64_t loopTicks = 960;
constexpr std::int64_t loopFrames = 24'000;
constexpr std::uint32_t rate = 48'000;

// A capture of the MIDI track "lead" and the mono audio track "voc" over `passes` loop passes;
// the last one stops halfway when `lastPartial`. Each MIDI pass holds one note and a controller
// at its end tick.
TrackRecordingCapture loopCapture(std::uint32_t passes, bool lastPartial)
{
    TrackRecordingCapture capture;
    Song song = testing::takeSong();
    song.tracks.push_back(test::audioTrack("voc"));
    song.arrangementBars = song.arrangementBarCount();
    // startSnapshot and baseSong start out equal. Timing checks that compare them then pass until
    // a case edits baseSong, as the tempo case does.
    capture.startSnapshot = song;
    capture.baseSong = song;
    capture.cleanFinish = true;
    capture.audioDestinations = { "voc" };
    capture.midiDestinations = { "lead" };

    // Every audio pass points at this one asset, which is why publication keeps a single audio
    // source. With three passes it holds 72,000 frames, all set to 0.25.
    auto media = std::make_shared<AudioAsset>();
    media->id = "take-voc";
    media->name = "Voc take";
    media->sampleRate = rate;
    media->channels = 1;
    media->floatSamples.assign(static_cast<std::size_t>(loopFrames) * passes, 0.25f);
    // The checksum is the real SHA-256 of the PCM bytes, so the digest check accepts it. The
    // "digest that is not verified" case only has to replace this value.
    media->checksum = platform::sha256Hex(testing::floatPcmBytes(media->floatSamples));
    for (std::uint32_t p = 0; p < passes; ++p)
    {
        // Only the last pass can be partial. It runs 12,000 frames and 480 ticks, so a partial
        // pass ends at tick 4,320.
        const bool partial = lastPartial && p + 1 == passes;
        const std::int64_t frames = partial ? loopFrames / 2 : loopFrames;
        const std::int64_t endTick = loopStart + (partial ? loopTicks / 2 : loopTicks);
        // The fence for pass p is p × 24,000, so pass 2 starts at frame 48,000. The same value
        // goes into audio captureStart and MIDI startSample, and the "fences differ" case breaks
        // that shared pass start.
        const std::uint64_t fence = static_cast<std::uint64_t>(p) * loopFrames;

        RecordedAudioPass audio;
        audio.trackId = "voc";
        audio.media = media;
        // Each pass reads its own window of the shared original: pass 2 reads frames 48,000 to
        // 72,000.
        audio.sourceOffset = static_cast<std::int64_t>(fence);
        audio.length = frames;
        audio.startTick = loopStart;
        // 2.0 seconds is tick 3,840 at 1,920 ticks per second, so timelineStart agrees with
        // startTick.
        audio.timelineStart = 2.0;
        audio.captureStart = fence;
        audio.captureEnd = fence + static_cast<std::uint64_t>(frames);
        audio.passIndex = p;
        audio.endTick = endTick;
        audio.complete = partial ? 0 : 1;
        capture.audioTakes.push_back(audio);

        CapturedMidiPass midi;
        midi.trackId = "lead";
        midi.passIndex = static_cast<std::int32_t>(p);
        midi.startTick = loopStart;
        midi.endTick = endTick;
        midi.startSample = fence;
        midi.endSample = fence + static_cast<std::uint64_t>(frames);
        midi.complete = !partial;
        // A pitch of 60 + p lets EachMidiCapsuleHoldsItsOwnPass tell the passes apart. The note
        // spans loopStart+100 to loopStart+300, which stays inside even a halved 480-tick pass.
        midi.midi.notes = { testing::takeNote(loopStart + 100, 200, 60 + static_cast<std::int32_t>(p)) };
        // The controller sits exactly on the pass's end tick, the boundary that the first refusal
        // case shows is still kept.
        midi.midi.controllers = { testing::takeController(endTick, 1, 64) };
        capture.midiTakes.push_back(midi);
    }
    return capture;
}

// Every test gets a storage root from RecordingStorageTest, and any checkpoint names it records go
// into steps.
class CapturedTakesTest : public testing::RecordingStorageTest
{
protected:
    // Holds the project check rules for the whole life of each test.
    const testing::ScopedProjectCheckRules rules;
    // Filled with checkpoint names by the options that context() builds, in the order publication
    // reaches them.
    std::vector<std::string> steps;

    // Builds a new context on each call, so a test can change one hook on its own copy.
    RecordingStorageContext context()
    {
        RecordingStorageContext made;
        made.recordingRoot = root;
        made.options = recording(steps);
        return made;
    }

    // Returns the refusal text, or "accepted" when publishing throws nothing.
    std::string refusalOf(const TrackRecordingCapture& capture)
    {
        return tests::failure([&] { (void)publishCapturedTakes(capture, context()); });
    }
};

// Throws out_of_range with the missing name, so a test fails instead of reading a group that isn't
// there.
const RecordingGroup& groupNamed(const RecordingState& state, const std::string& name)
{
    for (const auto& group : state.groups)
        if (group.name == name)
            return group;
    throw std::out_of_range(name);
}

TEST_F(CapturedTakesTest, ThreeLoopPassesBecomeOneAudioAndOneMidiGroupOfThreeTakes)
{
    const TrackRecordingCapture capture = loopCapture(3, false);
    const CapturePublication publication = publishCapturedTakes(capture, context());

    ASSERT_TRUE(publication.published);
    EXPECT_TRUE(publication.freshState);
    const RecordingState& state = *publication.sessionState->state;
    EXPECT_EQ(state.baseSha256, std::string(64, '0'));
    ASSERT_EQ(state.groups.size(), 2u);
    EXPECT_EQ(state.groups[0].name, "Recorded audio takes");
    EXPECT_EQ(state.groups[1].name, "Recorded MIDI takes");
    // groupIds follow the order of state.groups: audio first, then MIDI.
    EXPECT_EQ(publication.groupIds, (std::vector<std::string> { state.groups[0].id, state.groups[1].id }));
    EXPECT_EQ(publication.proposedCompIds.size(), 2u);
    // Three passes in each of two groups give six lanes and six takes.
    EXPECT_EQ(state.lanes.size(), 6u);
    EXPECT_EQ(state.takes.size(), 6u);
    EXPECT_EQ(state.audioSources.size(), 1u) << "every pass reads the one original";
    EXPECT_EQ(state.midiSources.size(), 3u) << "one capsule per MIDI pass";
    std::set<std::string> captureIds;
    for (const auto& group : state.groups)
    {
        ASSERT_EQ(group.passes.size(), 3u);
        for (std::size_t p = 0; p < 3; ++p)
        {
            EXPECT_EQ(group.passes[p].name, "Take " + std::to_string(p + 1));
            captureIds.insert(group.passes[p].captureId);
        }
        EXPECT_EQ(group.startTick, static_cast<std::uint64_t>(loopStart));
    }
    // All six passes, audio and MIDI alike, carry one shared capture identity.
    EXPECT_EQ(captureIds.size(), 1u);
    // The audio group is measured in frames (24,000) and the MIDI group in ticks (960).
    EXPECT_EQ(state.groups[0].length, static_cast<std::uint64_t>(loopFrames));
    EXPECT_EQ(state.groups[1].length, static_cast<std::uint64_t>(loopTicks));
    // Here takes lists the audio takes first. The third one starts 2 × 24,000 = 48,000 frames into
    // the shared original.
    const auto& third = std::get<RecordingAudioTake>(state.takes[2]);
    EXPECT_EQ(third.sourceStartFrame, 2u * loopFrames);

    const std::vector<std::string> expected {
        "before-recorded-take-groups",
        "before-retain-audio-passes",
        "retain-audio-pass",
        "retain-audio-pass",
        "retain-audio-pass",
        "before-retain-midi-passes",
        "retain-midi-pass",
        "after-midi-capsule",
        "retain-midi-pass",
        "after-midi-capsule",
        "retain-midi-pass",
        "after-midi-capsule",
        "after-recorded-take-groups",
    };
    // The capsule writes add steps of their own, so only the named steps are compared and their
    // order checked.
    const std::set<std::string> named(expected.begin(), expected.end());
    std::vector<std::string> seen;
    for (const auto& step : steps)
        if (named.contains(step))
            seen.push_back(step);
    EXPECT_EQ(seen, expected);
    EXPECT_GT(steps.size(), seen.size()) << "the capsules report their own steps in between";
}

TEST_F(CapturedTakesTest, APassStoppedEarlyIsNamedPartialAndTheLatestCompletePassIsProposed)
{
    // Pass 3 stops at half length. That leaves Take 2 (passes[1]) as the latest complete pass that
    // each group should propose.
    const CapturePublication publication = publishCapturedTakes(loopCapture(3, true), context());
    const RecordingState& state = *publication.sessionState->state;
    for (const char* name : { "Recorded audio takes", "Recorded MIDI takes" })
    {
        const RecordingGroup& group = groupNamed(state, name);
        ASSERT_EQ(group.passes.size(), 3u);
        EXPECT_EQ(group.passes[2].name, "Take 3 (partial)");
        ASSERT_EQ(group.compIds.size(), 1u);
        for (const auto& comp : state.comps)
        {
            if (comp.id == group.compIds.front())
            {
                EXPECT_EQ(comp.segments.front().passId, group.passes[1].id) << name;
            }
        }
    }
}

// Each pass's Song is placed ahead of the capsule before it is written: every capsule still holds
// its own pass's note (pass p plays pitch 60 + p), named by its own pass.
TEST_F(CapturedTakesTest, EachMidiCapsuleHoldsItsOwnPass)
{
    // Four passes with the last one partial, so the partial pass must also get a capsule with its
    // own note.
    const CapturePublication publication = publishCapturedTakes(loopCapture(4, true), context());
    const RecordingSessionState& session = *publication.sessionState;
    ASSERT_EQ(session.state->midiSources.size(), 4u);
    for (std::size_t p = 0; p < 4; ++p)
    {
        const RecordingMidiSource& source = session.state->midiSources[p];
        EXPECT_EQ(source.name, "Recorded MIDI pass " + std::to_string(p + 1));
        // at() throws if a MIDI source has no capsule song, which fails the test.
        const std::shared_ptr<const Song>& song = session.resources->midiCapsuleSongs.at(source.id);
        std::vector<std::int32_t> pitches;
        for (const MidiPattern& pattern : song->patterns)
            for (const Note& note : pattern.notes)
                pitches.push_back(note.pitch);
        EXPECT_EQ(pitches, std::vector<std::int32_t> { 60 + static_cast<std::int32_t>(p) }) << source.name;
    }
}

// Every refusal leaves nothing published; the text tells the musician the takes are retained.
TEST_F(CapturedTakesTest, CapturesThatNoLongerMatchTheirPassOrClockAreRefused)
{
    // A text of "accepted" marks a change that must still publish. Every other case names the
    // exact refusal text.
    struct Case
    {
        const char* name;
        std::function<void(TrackRecordingCapture&)> change;
        std::string text;
    };
    // The cases probe exact limits. A note from end−100 lasting 101 ticks ends one tick past the
    // pass. A start one sample late is accepted, but 2e-9 seconds more is refused. A window offset
    // of 48,001 plus 24,000 frames overruns the 72,000-frame original.
    const std::vector<Case> cases {
        { "a controller at the pass end is kept",
          [](TrackRecordingCapture& c)
          { c.midiTakes[0].midi.controllers = { testing::takeController(loopStart + loopTicks, 7, 1) }; },
          "accepted" },
        { "a note one tick past the pass",
          [](TrackRecordingCapture& c)
          { c.midiTakes[1].midi.notes = { testing::takeNote(loopStart + loopTicks - 100, 101) }; },
          "A captured MIDI note exceeds its original pass." },
        { "start seconds one sample off",
          [](TrackRecordingCapture& c) { c.audioTakes[1].timelineStart = 2.0 + 1.0 / rate; }, "accepted" },
        { "start seconds one sample and 2e-9 off",
          [](TrackRecordingCapture& c) { c.audioTakes[1].timelineStart = 2.0 + 1.0 / rate + 2e-9; },
          "An audio pass no longer matches its captured musical clock." },
        { "an unclean finish", [](TrackRecordingCapture& c) { c.failureText = "Input lost."; },
          "Capture did not finish cleanly. Retain the originals for recovery before preparing a comp." },
        { "the tempo changed", [](TrackRecordingCapture& c) { c.baseSong.settings.tempo = 90.0; },
          "Project timing changed during capture. Recover the recorded takes separately." },
        { "audio and MIDI fences differ", [](TrackRecordingCapture& c) { c.midiTakes[0].startSample += 1; },
          "Audio and MIDI no longer share the captured pass-start fence. Recover the originals separately." },
        { "passes run backward",
          [](TrackRecordingCapture& c)
          {
              // Pass 1 now starts at frame 10, inside pass 0's frames 0 to 24,000. The MIDI fence
              // moves with it, so ordering is the only thing wrong.
              c.audioTakes[1].captureStart = 10;
              c.audioTakes[1].captureEnd = 10 + loopFrames;
              c.midiTakes[1].startSample = 10;
          },
          "Recorded audio passes overlap or run backward on the capture clock." },
        { "a window past the original", [](TrackRecordingCapture& c) { c.audioTakes[2].sourceOffset += 1; },
          "A captured source window exceeds its immutable audio." },
        { "a digest that is not verified",
          [](TrackRecordingCapture& c)
          {
              // The copy differs from the original only in its checksum. It is installed on every
              // pass, so they still share one original.
              auto media = std::make_shared<AudioAsset>(*c.audioTakes[0].media);
              media->checksum = "ABC";
              for (auto& take : c.audioTakes)
                  take.media = media;
          },
          "A captured audio original lacks verified PCM metadata. Retain it for recovery." },
        { "complete passes of different length",
          [](TrackRecordingCapture& c)
          {
              // Pass 2's MIDI range shrinks by 10 ticks. Its controller, which sat on the old end
              // tick, is removed so nothing lies past the shortened end.
              c.midiTakes[2].endTick -= 10;
              c.midiTakes[2].midi.controllers.clear();
          },
          "Complete MIDI passes changed their capture range." },
    };
    for (const Case& test : cases)
    {
        // Each case starts from a fresh capture of three complete passes.
        TrackRecordingCapture capture = loopCapture(3, false);
        test.change(capture);
        EXPECT_EQ(refusalOf(capture), test.text) << test.name;
    }
}

TEST_F(CapturedTakesTest, ABadFreshIdentityIsRefusedAndACancelStopsAtItsStep)
{
    // Each context below replaces one hook of an otherwise ordinary context.
    RecordingStorageContext zero = context();
    zero.freshUuidSource = [] { return std::string("00000000-0000-0000-0000-000000000000"); };
    EXPECT_EQ(tests::failure([&] { (void)publishCapturedTakes(loopCapture(1, false), zero); }),
              "A fresh recording UUID is invalid or already used. The captured takes are retained.");

    // The same text comes back on every call, so the second fresh identity repeats the first and
    // is refused as already used.
    RecordingStorageContext repeating = context();
    repeating.freshUuidSource = [] { return std::string("6f1c2e3a-1b2c-4d3e-8f40-5a6b7c8d9e0f"); };
    EXPECT_EQ(tests::failure([&] { (void)publishCapturedTakes(loopCapture(1, false), repeating); }),
              "A fresh recording UUID is invalid or already used. The captured takes are retained.");

    // The observer turns on cancel at the first "retain-midi-pass" checkpoint. cancelQuery then
    // reports true, and publishing throws RecordingStorageCancelled instead of returning.
    bool cancel = false;
    RecordingStorageContext cancelling = context();
    cancelling.options.cancelQuery = [&cancel] { return cancel; };
    cancelling.options.checkpointObserver = [&cancel](std::string_view step)
    {
        if (step == "retain-midi-pass")
            cancel = true;
    };
    EXPECT_THROW((void)publishCapturedTakes(loopCapture(3, false), cancelling), RecordingStorageCancelled);
}

TEST_F(CapturedTakesTest, ACaptureWithoutPassesPublishesNothing)
{
    // No audio at all and one MIDI pass with no events: nothing is published and no session state
    // is made.
    TrackRecordingCapture capture = loopCapture(1, false);
    capture.audioTakes.clear();
    capture.audioDestinations.clear();
    capture.midiTakes[0].midi = {};
    const CapturePublication publication = publishCapturedTakes(capture, context());
    EXPECT_FALSE(publication.published);
    EXPECT_EQ(publication.sessionState, nullptr);
}

// The originals are saved as a new package in "Project History" and the save is confirmed.
TEST_F(CapturedTakesTest, TheRetainedOriginalsSaveIntoProjectHistoryAndAreConfirmed)
{
    const TrackRecordingCapture capture = loopCapture(2, false);
    const CapturePublication publication = publishCapturedTakes(capture, context());
    // The save plan is built from the capture's base song and the published session, placed under
    // the storage root.
    const RecordingSavePlan plan = makeRetainedRecordingSaveRequest(
        capture.baseSong, publication.sessionState, root, "Original recorded takes");
    EXPECT_EQ(plan.main.path.parent_path(), root / "Project History");
    // The name is the given title, a 36-character identity of hex digits and dashes, then
    // "-project.plvp".
    EXPECT_TRUE(std::regex_match(plan.main.path.filename().string(),
                                 std::regex("^Original recorded takes [0-9a-f-]{36}-project\\.plvp$")));
    // Saved with empty options. requireConfirmed must then accept the result, with the message
    // shown if it doesn't.
    const RecordingSaveResult result = saveRecordingProject(plan, {});
    EXPECT_NO_THROW(requireConfirmed(result)) << result.message;
    // The saved package is a directory.
    EXPECT_TRUE(fs::is_directory(plan.main.path));
}

TEST(RequireConfirmed, OnlyAConfirmedSaveGoesOnAndAPartlyPublishedOneSaysSo)
{
    const std::string suffix =
        " Some data was published. Keep the current project open and inspect the saved copy "
        "before retrying; rollback has not been assumed.";
    struct Case
    {
        const char* name;
        std::function<void(RecordingSaveResult&)> set;
        std::string text;
    };
    // A status of 0 together with main.confirmed is the only result accepted. A set message
    // replaces the default text. Any published flag, on the main project, the recording index or
    // an archive, appends the suffix.
    const std::vector<Case> cases {
        { "confirmed", [](RecordingSaveResult& r) { r.status = 0, r.main.confirmed = true; }, "accepted" },
        { "saved but unconfirmed", [](RecordingSaveResult& r) { r.status = 0; },
          "The complete recording project was not confirmed saved." },
        { "failed with a message", [](RecordingSaveResult& r) { r.message = "Disk full."; }, "Disk full." },
        { "failed after the project was published",
          [](RecordingSaveResult& r)
          {
              r.message = "Read-back differs.";
              r.main.projectPublished = true;
          },
          "Read-back differs." + suffix },
        { "failed after the index was published",
          [](RecordingSaveResult& r) { r.main.recordingPublished = true; },
          "The complete recording project was not confirmed saved." + suffix },
        { "an archive published",
          [](RecordingSaveResult& r)
          {
              r.archives.emplace_back();
              r.archives.back().publication.projectPublished = true;
          },
          "The complete recording project was not confirmed saved." + suffix },
    };
    for (const Case& test : cases)
    {
        RecordingSaveResult result;
        test.set(result);
        EXPECT_EQ(tests::failure([&] { requireConfirmed(result); }), test.text) << test.name;
    }
    // Status 1 throws RecordingStorageCancelled even though the project was published, so the
    // cancel is reported instead of the partly-published text.
    RecordingSaveResult cancelled;
    cancelled.status = 1;
    cancelled.main.projectPublished = true;
    EXPECT_THROW(requireConfirmed(cancelled), RecordingStorageCancelled);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
