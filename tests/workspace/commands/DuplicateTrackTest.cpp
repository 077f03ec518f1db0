// Duplicate Track: the copy, its selection and reset, its refusals, and the rule that lets plug-in
// states (and only they) change while open plug-in windows are saved.

#include "workspace/commands/DuplicateTrack.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "engine/graph/LimiterInputGain.h"
#include "instruments/BuiltinSoundStates.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using DuplicateTrackTest = tests::WorkspaceTest;

// Tests drive duplicateFocusedTrack on a headless Workspace whose starter song has eight tracks,
// with the track at keysTrack as the source whenever one is selected. Each test reads the outcome
// through the document session (track list, revision, undo steps, identity) and through the
// Workspace's selection, status line and stderr. The refusal cases set up the 64-track limit, a
// held mix gesture or a running job. They check that canDuplicateFocusedTrack agrees with what
// duplicateFocusedTrack then does. The last test calls sameSongIgnoringPluginStates on its own,
// using a small hand-built song.
constexpr int keysTrack = 2;

// Builds a stock compressor state, renamed and tagged as the input gain for limiterId. The id is
// written as the limiterInputGainFor attribute on the root element parsed from the state's
// description XML, and the XML is serialised back into description; isLimiterInputGainFor is what
// the tests use to read that link.
PluginState inputGainFor(const std::string& limiterId)
{
    PluginState gain = makeStockEffectState("compressor");
    gain.name = "Limiter input gain";
    auto root = juce::parseXML(juce::String(gain.description));
    root->setAttribute("limiterInputGainFor", juce::String(limiterId));
    gain.description = root->toString().toStdString();
    return gain;
}

TEST_F(DuplicateTrackTest, TheCopyIsSelectedWithNoClipAndTheViewsAreResetAsForAnotherProject)
{
    Workspace workspace(true);
    workspace.selectedTrackIndex = keysTrack;
    workspace.refresh();
    const auto sourceId = workspace.documentSession.song().tracks[keysTrack].id;
    workspace.selectedClipId = workspace.documentSession.song().tracks[keysTrack].midiClips.front().id;
    workspace.selectedClipIds = { workspace.selectedClipId };
    // A draft audition is planted and the audition generation is noted, so the per-project reset
    // that duplication runs can be seen clearing one and bumping the other by exactly one.
    workspace.pendingAuditionSong = workspace.documentSession.song();
    const auto auditions = workspace.auditionGeneration;

    workspace.duplicateFocusedTrack();

    const Song& song = workspace.documentSession.song();
    // The starter song has eight tracks, so one duplicate gives nine; the source stays at
    // keysTrack and the copy lands directly after it, at keysTrack + 1.
    ASSERT_EQ(song.tracks.size(), 9u);
    EXPECT_EQ(song.tracks[keysTrack].id, sourceId);
    EXPECT_EQ(song.tracks[keysTrack + 1].name, "Keys copy");
    EXPECT_EQ(workspace.selectedTrackIndex, keysTrack + 1);
    EXPECT_TRUE(workspace.selectedClipId.empty());
    EXPECT_TRUE(workspace.selectedClipIds.empty());
    EXPECT_TRUE(workspace.timelineClipSelection.empty());
    // The per-project reset ran: the draft audition went, and the shown identity caught up.
    EXPECT_FALSE(workspace.pendingAuditionSong.has_value());
    EXPECT_EQ(workspace.auditionGeneration, auditions + 1);
    EXPECT_EQ(workspace.shownSessionIdentity, workspace.documentSession.identity());
    // The whole duplication is recorded as a single undo step, and the track chooser shows the
    // copy's name.
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 1u);
    EXPECT_EQ(workspace.trackChooser.getText(), "Keys copy");
}

TEST_F(DuplicateTrackTest, At64TracksTheRuleRefusesAndNothingChanges)
{
    Workspace workspace(true);
    workspace.edit(
        [](Song& song)
        {
            // Track 6 is copied by value as a template, and each extra gets its own id and name.
            // Starting from eight tracks, the loop runs 56 times, with i from 0 to 55.
            const Track audio = song.tracks[6];
            for (int i = 0; song.tracks.size() < 64; ++i)
            {
                Track extra = audio;
                extra.id = "extra-audio-" + std::to_string(i);
                extra.name = "Extra " + std::to_string(i);
                song.tracks.push_back(extra);
            }
        });
    ASSERT_EQ(workspace.documentSession.song().tracks.size(), 64u);
    const auto revision = workspace.documentSession.revision();
    // At 64 tracks the query already refuses, before any attempt is made.
    EXPECT_FALSE(workspace.canDuplicateFocusedTrack());

    testing::internal::CaptureStderr();
    workspace.duplicateFocusedTrack();
    const auto written = testing::internal::GetCapturedStderr();

    const std::string refusal =
        "The project already has 64 tracks. Remove an unused track before duplicating.";
    EXPECT_EQ(workspace.statusLine.getText(), juce::String(refusal));
    // The refusal text goes both to the status line and to stderr, where it ends with a newline.
    EXPECT_EQ(written, refusal + "\n");
    // An unchanged revision shows that no edit was committed, and the selection stays at track 0.
    EXPECT_EQ(workspace.documentSession.revision(), revision);
    EXPECT_EQ(workspace.selectedTrackIndex, 0);
}

TEST_F(DuplicateTrackTest, NotWhileAJobRunsOrAGestureIsHeld)
{
    Workspace workspace(true);
    // A held mix gesture context counts as an active edit: the query refuses and the command
    // prints its reason.
    workspace.mixGestureContext = workspace.documentSession.captureEditContext({}, false);
    EXPECT_FALSE(workspace.canDuplicateFocusedTrack());
    testing::internal::CaptureStderr();
    workspace.duplicateFocusedTrack();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Finish or cancel the active edit or dialog before duplicating this track.\n");
    workspace.mixGestureContext.reset();

    workspace.jobRunning = true;
    workspace.duplicateFocusedTrack(); // not allowed: silently nothing
    workspace.jobRunning = false;
    // With both holds lifted the song still has its eight tracks, so neither refused call edited
    // it, and duplication is allowed again.
    EXPECT_EQ(workspace.documentSession.song().tracks.size(), 8u);
    EXPECT_TRUE(workspace.canDuplicateFocusedTrack());
}

TEST_F(DuplicateTrackTest, TheCopiedInputGainNamesTheCopiedLimiter)
{
    Workspace workspace(true);
    workspace.selectedTrackIndex = keysTrack;
    const PluginState limiter = makeStockEffectState("limiter");
    workspace.edit(
        [&](Song& song) {
            // The gain sits before the limiter it names, and both are set as the source track's
            // whole effect chain in one edit.
            song.tracks[keysTrack].effects = { inputGainFor(limiter.id), limiter };
        });
    ASSERT_EQ(workspace.documentSession.song().tracks[keysTrack].effects.size(), 2u);

    workspace.duplicateFocusedTrack();

    const auto& copy = workspace.documentSession.song().tracks[keysTrack + 1].effects;
    ASSERT_EQ(copy.size(), 2u);
    // The copy's limiter gets a fresh id, and the copied gain is relinked to that id instead of
    // keeping the source limiter's.
    EXPECT_NE(copy[1].id, limiter.id);
    EXPECT_TRUE(isLimiterInputGainFor(copy[0], copy[1].id));
    EXPECT_FALSE(isLimiterInputGainFor(copy[0], limiter.id));
    // The source keeps its own link.
    const auto& source = workspace.documentSession.song().tracks[keysTrack].effects;
    EXPECT_TRUE(isLimiterInputGainFor(source[0], limiter.id));
}

TEST(SameSongIgnoringPluginStates, OnlyPluginStateTextsAndRevisionsMayDiffer)
{
    Song kept;
    Track track;
    track.id = "t";
    track.instrument = makeStockEffectState("eq");
    // The instrument slot holds a stock effect state flagged as an instrument, so the song has a
    // plug-in state in each place the rule covers: instrument, track effect, bus effect and master
    // effect.
    track.instrument->instrument = true;
    track.effects = { makeStockEffectState("delay") };
    kept.tracks = { track };
    RoutingNode bus;
    bus.id = "bus";
    bus.effects = { makeStockEffectState("reverb") };
    kept.routingNodes = { bus };
    kept.masterEffects = { makeStockEffectState("limiter") };

    struct Case
    {
        const char* name;
        std::function<void(Song&)> change;
        bool same;
    };
    // Each case edits a copy of kept and states whether the rule must still call the two songs the
    // same. Only state texts and the track and master revisions may change; a description, bypass
    // flag, effect count, track name or title may not.
    const std::vector<Case> cases = {
        { "unchanged", [](Song&) {}, true },
        { "instrument state", [](Song& s) { s.tracks[0].instrument->state = "AAAA"; }, true },
        { "effect state and track revision",
          [](Song& s)
          {
              s.tracks[0].effects[0].state = "BBBB";
              s.tracks[0].revision = 9;
          },
          true },
        { "master state and revision",
          [](Song& s)
          {
              s.masterEffects[0].state = "CCCC";
              s.masterRevision = 4;
          },
          true },
        { "bus effect state", [](Song& s) { s.routingNodes[0].effects[0].state = "DDDD"; }, true },
        { "effect description", [](Song& s) { s.tracks[0].effects[0].description = "<X/>"; }, false },
        { "effect bypass", [](Song& s) { s.tracks[0].effects[0].bypassed = true; }, false },
        { "an added effect", [](Song& s) { s.tracks[0].effects.push_back(makeStockEffectState("eq")); },
          false },
        { "track name", [](Song& s) { s.tracks[0].name = "Renamed"; }, false },
        { "title", [](Song& s) { s.title = "Other"; }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Song current = kept;
        c.change(current);
        // Each case starts from a fresh copy, so no change leaks into the next case, and
        // SCOPED_TRACE names the case that fails.
        EXPECT_EQ(sameSongIgnoringPluginStates(kept, current), c.same);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
