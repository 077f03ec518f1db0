/*
 * Tests how retained recording choices become timeline take lanes, and how the timeline acts on
 * them. takeChoices builds one audio and one MIDI group with their takes, a comp and a MIDI
 * capsule, plus three lanes that each point at a missing group, take or track. takeLanesFrom turns
 * these into a map of lane states keyed by lane id, and the conversion functions map ticks and
 * pixels in a lane to source positions and back. TimelineTakesTest swaps the timeline's take
 * services for lambdas that either return the fixture or throw, and that record each use and
 * preview call. This lets the tests see which actions reach a service and when the choices are
 * collected again.
 */
#include "workspace/timeline/TakeLanes.h"

#include "workspace/core/StarterSong.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Retained take choices at 120 BPM: an audio group starting at 3 s (ticks 5,760 to 9,600 for
// 96,000 frames at 48 kHz) on `audioTrack`, and a MIDI group at tick 3,840 whose take reads
// 1,920 ticks from source tick 960 of a capsule with a note at 900-1,100 on `midiTrack`.
std::shared_ptr<RecordingSessionState> takeChoices(const std::string& audioTrack,
                                                   const std::string& midiTrack)
{
    RecordingState state;
    RecordingGroup audio;
    audio.id = "group-audio";
    audio.kind = RecordingMediaKind::audio;
    audio.sampleRate = 48'000;
    // startTick stays 0; the lane's placement checked below comes from absoluteStart, not from
    // startTick.
    audio.startTick = 0;
    audio.absoluteStart = RecordingAbsoluteTime { 3, 1 };
    audio.length = 96'000;
    audio.activeCompId = "comp-audio";
    RecordingGroup midi;
    midi.id = "group-midi";
    midi.kind = RecordingMediaKind::midi;
    // The MIDI group measures in ticks, so start 3,840 plus length 1,920 gives the lane end of
    // 5,760 checked below.
    midi.unit = RecordingTimeUnit::ticks;
    midi.sampleRate = 0;
    midi.startTick = 3'840;
    midi.length = 1'920;
    state.groups = { audio, midi };
    state.takes = { RecordingAudioTake { "take-audio", "source-audio", 0, 96'000 },
                    RecordingMidiTake { "take-midi", "source-midi", "capsule-track", 960, 1'920 } };
    // Only the first two lanes resolve. The others name group-gone, take-gone or track-gone and
    // get no lane state, though lane-no-group and lane-no-take still get rows on the MIDI track.
    state.lanes = {
        RecordingLane { "lane-audio", "group-audio", "pass-1", audioTrack, "take-audio", "Take 1", false },
        RecordingLane { "lane-midi", "group-midi", "pass-2", midiTrack, "take-midi", "Take 2", false },
        RecordingLane { "lane-no-group", "group-gone", "pass-3", midiTrack, "take-midi", "Take 3", false },
        RecordingLane { "lane-no-take", "group-midi", "pass-4", midiTrack, "take-gone", "Take 4", false },
        RecordingLane { "lane-no-track", "group-midi", "pass-5", "track-gone", "take-midi", "Take 5", false },
    };
    RecordingComp comp;
    comp.id = "comp-audio";
    comp.groupId = "group-audio";
    // This single segment is the one audio.segments entry the tests expect.
    comp.segments = { RecordingCompSegment { "segment", 0, 48'000, "pass-1", 0 } };
    state.comps = { comp };

    auto resources = std::make_shared<RecordingSessionResources>();
    auto capsule = std::make_shared<Song>();
    Track track;
    track.id = "capsule-track";
    // The take reads source ticks 960 to 2,880. The note at 100 is dropped, and the one at 900 is
    // cut to 960–1,100 (length 140). The one at 2,000 lands at 3,840 + 1,040, and the one at 2,870
    // is cut to 10 ticks.
    for (const auto& [start, length] : { std::pair { 100, 200 }, std::pair { 900, 200 },
                                         std::pair { 2'000, 100 }, std::pair { 2'870, 100 } })
    {
        Note note;
        note.start = start;
        note.length = length;
        track.notes.push_back(note);
    }
    capsule->tracks.push_back(track);
    // Keyed by the MIDI take's source id, which is how the lane finds its notes.
    resources->midiCapsuleSongs["source-midi"] = capsule;

    auto choices = std::make_shared<RecordingSessionState>();
    choices->state = state;
    choices->resources = resources;
    return choices;
}

class TakeLanesTest : public ::testing::Test
{
protected:
    tests::InstalledSongRulesScope rules;
    Song song = starterSong();
    // Uses the starter song's first two track ids, so the lanes land on track indexes 0 and 1.
    std::shared_ptr<RecordingSessionState> choices = takeChoices(song.tracks[0].id, song.tracks[1].id);
};

TEST_F(TakeLanesTest, AudioAndMidiLanesArePlacedFromTheirGroupsAndTakes)
{
    ASSERT_DOUBLE_EQ(song.settings.tempo, 120.0);
    const TakeLaneMap lanes = takeLanesFrom(song, choices.get());
    ASSERT_EQ(lanes.size(), 2u) << "lanes whose group, take or track is missing get no state";

    const TimelineTrackState& audio = lanes.at("lane-audio");
    EXPECT_TRUE(audio.audio);
    EXPECT_EQ(audio.startTick, 5'760);
    EXPECT_EQ(audio.endTick, 9'600);
    EXPECT_DOUBLE_EQ(audio.startSeconds, 3.0);
    EXPECT_EQ(audio.length, 96'000u);
    EXPECT_EQ(audio.sampleRate, 48'000u);
    EXPECT_EQ(audio.row.trackIndex, 0);
    EXPECT_EQ(audio.row.label, "Take 1");
    EXPECT_EQ(audio.row.groupId, "group-audio");
    EXPECT_EQ(audio.row.passId, "pass-1");
    ASSERT_EQ(audio.segments.size(), 1u);
    EXPECT_EQ(audio.media, nullptr) << "its source is not retained";

    const TimelineTrackState& midi = lanes.at("lane-midi");
    EXPECT_FALSE(midi.audio);
    EXPECT_EQ(midi.startTick, 3'840);
    EXPECT_EQ(midi.endTick, 5'760);
    EXPECT_EQ(midi.sourceStart, 960u);
    EXPECT_EQ(midi.row.trackIndex, 1);
    EXPECT_TRUE(midi.segments.empty());
    // Notes before the take are left out, notes across its ends are cut to it.
    const std::vector<Note> notes = midi.notes.placed();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].start, 3'840);
    EXPECT_EQ(notes[0].length, 140);
    EXPECT_EQ(notes[1].start, 3'840 + 1'040);
    EXPECT_EQ(notes[2].start, 3'840 + 1'910);
    EXPECT_EQ(notes[2].length, 10);

    // A null state pointer and a default-built state each give an empty map.
    EXPECT_TRUE(takeLanesFrom(song, nullptr).empty());
    // The temporary shared_ptr lives until the end of the full expression, so the raw pointer
    // stays valid during the call.
    EXPECT_TRUE(takeLanesFrom(song, &*std::make_shared<RecordingSessionState>()).empty());
}

// Two builds from the same capsule share note storage. A copy of the state with the MIDI group at
// 7,680 shifts the placed notes by 3,840. The edit below copies the resources and the capsule
// before changing them, so lane maps built earlier still hold the old capsule.
TEST_F(TakeLanesTest, LanesShareTheCapsuleNotesAndFollowAMovedGroupOrAnEditedCapsule)
{
    const TakeLaneMap first = takeLanesFrom(song, choices.get());
    const std::vector<Note> placed = first.at("lane-midi").notes.placed();
    const TakeLaneMap second = takeLanesFrom(song, choices.get());
    EXPECT_TRUE(second.at("lane-midi").notes.sharesStorageWith(first.at("lane-midi").notes))
        << "no build copies the capsule's notes";
    EXPECT_EQ(second.at("lane-midi").notes.placed(), placed);

    // The group moved a bar later: the same notes show at the new start.
    auto moved = std::make_shared<RecordingSessionState>(*choices);
    moved->state->groups[1].startTick = 7'680;
    const TakeLaneMap third = takeLanesFrom(song, moved.get());
    const std::vector<Note> later = third.at("lane-midi").notes.placed();
    ASSERT_EQ(later.size(), placed.size());
    EXPECT_EQ(later[0].start, 7'680);
    EXPECT_EQ(later[0].length, 140);

    // An edit hands over a new capsule (a retained one never changes): the next build shows the
    // edit, while lanes built before it keep showing the capsule they hold, unchanged.
    auto edited = std::make_shared<RecordingSessionState>(*choices);
    auto resources = std::make_shared<RecordingSessionResources>(*choices->resources);
    // Copies the capsule so that the one held by first stays unchanged, as the last check
    // requires.
    auto capsule = std::make_shared<Song>(*resources->midiCapsuleSongs.at("source-midi"));
    // Note index 2 is the one at source 2,000, which is placed at 3,840 + 1,040 and checked as
    // now[1].
    capsule->tracks[0].notes[2].pitch = 72;
    capsule->tracks[0].notes[2].length = 50;
    Note added;
    // Source 1,500 is 540 past the take's source start of 960, so it lands at 3,840 + 540; being
    // appended, it is read as now[3].
    added.start = 1'500;
    added.length = 100;
    capsule->tracks[0].notes.push_back(added);
    resources->midiCapsuleSongs["source-midi"] = capsule;
    edited->resources = resources;
    const TakeLaneMap fourth = takeLanesFrom(song, edited.get());
    const std::vector<Note> now = fourth.at("lane-midi").notes.placed();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[1].start, 3'840 + 1'040);
    EXPECT_EQ(now[1].pitch, 72);
    EXPECT_EQ(now[1].length, 50);
    EXPECT_EQ(now[3].start, 3'840 + 540);
    EXPECT_EQ(now[3].length, 100);
    EXPECT_FALSE(fourth.at("lane-midi").notes.sharesStorageWith(first.at("lane-midi").notes));
    EXPECT_EQ(first.at("lane-midi").notes.placed(), placed);
}

// Audio positions are frames. Tick 6,720 is 960 ticks, or 0.5 s, past the start at 5,760, which is
// 24,000 frames at 48 kHz; ticks before the take give 0 and ticks past it give 96,000. MIDI
// positions are ticks from the group start: 4,800 − 3,840 = 960, clamped to the range 0 to 1,920.
// The pixel values passed in are tick × scale.
TEST_F(TakeLanesTest, TimelinePositionsBecomeSourcePositionsAndBack)
{
    const TakeLaneMap lanes = takeLanesFrom(song, choices.get());
    const TimelineTrackState& audio = lanes.at("lane-audio");
    const TimelineTrackState& midi = lanes.at("lane-midi");
    const double scale = 0.05; // pixels per tick
    struct Case
    {
        const TimelineTrackState* lane;
        double tick;
        std::uint64_t position;
    };
    const Case cases[] = {
        { &audio, 6'720, 24'000 },  // 3.5 s
        { &audio, 5'000, 0 },       // before the take
        { &audio, 9'600, 96'000 },  // its end
        { &audio, 20'000, 96'000 }, // past it
        { &midi, 4'800, 960 },      { &midi, 3'840, 0 }, { &midi, 6'000, 1'920 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(laneSourcePositionAtX(song, *c.lane, c.tick * scale, scale), c.position) << c.tick;

    EXPECT_EQ(laneTickAtPosition(song, audio, 24'000), 6'720);
    EXPECT_EQ(laneTickAtPosition(song, midi, 960), 4'800);

    // A phrase dragged right to left is used from its smaller to its larger position; one
    // without extent is none.
    const auto range = lanePhraseRange(song, midi, 5'000 * scale, 4'000 * scale, scale);
    ASSERT_TRUE(range.has_value());
    // Ticks 5,000 and 4,000 map to 1,160 and 160, and the pair is ordered smaller first.
    EXPECT_EQ(*range, (std::pair<std::uint64_t, std::uint64_t> { 160, 1'160 }));
    // Ticks 100 and 200 both lie before the take, so both clamp to 0 and the phrase spans nothing.
    EXPECT_FALSE(lanePhraseRange(song, midi, 100 * scale, 200 * scale, scale).has_value());
}

// Each row gives the x and width of the audition, use, exact and label controls for a strip at x
// 10. Each x follows from the one before, for example use at 120 = 15 + 103 + 2. As the view
// narrows, the label drops to 0 first (at 250), then exact (at 150), then use (at 0), while
// audition keeps its x.
TEST(TakeStripLayout, NarrowViewsGiveUpTheLabelThenExactThenUse)
{
    struct Case
    {
        int visible;
        TakeStripLayout strip;
    };
    const Case cases[] = {
        { 1'000, { 15, 103, 120, 103, 225, 70, 301, 308 } },
        { 250, { 15, 103, 120, 103, 225, 30, 261, 0 } },
        { 150, { 15, 103, 120, 35, 157, 0, 161, 0 } },
        { 0, { 15, 0, 15, 0, 15, 0, 19, 0 } },
    };
    for (const auto& c : cases)
    {
        const TakeStripLayout strip = takeStripLayout(10, c.visible);
        EXPECT_EQ(std::tuple(strip.auditionX, strip.auditionWidth, strip.useX, strip.useWidth, strip.exactX,
                             strip.exactWidth, strip.labelX, strip.labelWidth),
                  std::tuple(c.strip.auditionX, c.strip.auditionWidth, c.strip.useX, c.strip.useWidth,
                             c.strip.exactX, c.strip.exactWidth, c.strip.labelX, c.strip.labelWidth))
            << c.visible;
    }
    // Right under the track's row, following the view's top, never below the track's lanes.
    EXPECT_EQ(takeStripY(1, 4, 48, 0), 28 + 96 + 1);
    // A view top of 150 moves the strip down to 151. A view top of 400 is held at the bottom of
    // four 48-pixel lanes: 4 × 48 + 2 + 1 = 195.
    EXPECT_EQ(takeStripY(1, 4, 48, 150), 151);
    EXPECT_EQ(takeStripY(1, 4, 48, 400), 4 * 48 + 2 + 1);
}

// collect throws the text in failure when that text is set, and otherwise returns choices. use and
// togglePreview each append a readable line to used, such as "group-midi/pass-2 0-0 whole".
class TimelineTakesTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        timeline.takeServices.collect = [this]
        {
            if (!failure.empty())
                throw std::runtime_error(failure);
            return std::shared_ptr<const RecordingSessionState>(choices);
        };
        timeline.takeServices.use = [this](const std::string& group, const std::string& pass,
                                           std::uint64_t start, std::uint64_t end, bool whole)
        {
            used.push_back(group + "/" + pass + " " + std::to_string(start) + "-" + std::to_string(end) +
                           (whole ? " whole" : ""));
        };
        timeline.takeServices.togglePreview = [this](const std::string& group, const std::string&)
        { used.push_back("preview " + group); };
        collectAgain();
    }

    // Resetting the context makes the next rebuildRows collect the choices afresh.
    void collectAgain()
    {
        timeline.takeChoicesContext.reset();
        timeline.rebuildRows(false);
    }

    [[nodiscard]] EditContext current() const
    {
        // An edit context taken before a document change is stale after it, which the tests below
        // rely on.
        return workspace.documentSession.captureEditContext({}, false);
    }

    Workspace workspace { true };
    Workspace::Timeline& timeline = *workspace.timeline;
    // These must be declared before choices, which is built from these ids.
    std::string audioTrack = workspace.documentSession.song().tracks[0].id;
    std::string midiTrack = workspace.documentSession.song().tracks[1].id;
    std::shared_ptr<RecordingSessionState> choices = takeChoices(audioTrack, midiTrack);
    std::string failure;
    std::vector<std::string> used;
};

// Expanding the MIDI track adds rows for its three lanes: lane-midi, lane-no-group and
// lane-no-take. lane-no-track names a track the song does not have.
TEST_F(TimelineTakesTest, ATakeIsSelectedOnlyWhileItsLaneAndTheDocumentAreCurrent)
{
    ASSERT_TRUE(timeline.takeChoicesCurrent());
    EXPECT_EQ(timeline.takeLanes.size(), 2u);
    EXPECT_TRUE(timeline.hasTakeLanes(midiTrack));
    EXPECT_FALSE(timeline.hasTakeLanes(workspace.documentSession.song().tracks[2].id));

    timeline.toggleTakesCollapsed(midiTrack, current());
    const int rows = timeline.rowCount();
    EXPECT_EQ(rows, static_cast<int>(workspace.documentSession.song().tracks.size()) + 3)
        << "every lane on the track has a row, also those without state";

    timeline.selectTake("lane-no-group", current());
    EXPECT_TRUE(timeline.selectedLaneId.empty()) << "a lane without state cannot be selected";

    const EditContext before = current();
    timeline.selectTake("lane-midi", before);
    EXPECT_EQ(timeline.selectedLaneId, "lane-midi");
    EXPECT_EQ(
        workspace.statusLine.getText(),
        "Take 2 selected. Audition to listen; Use Take applies it. Drag across its lane to choose a phrase.");

    // The whole take, then nothing once the document moved on.
    timeline.syncTakeControls();
    timeline.controlsContext = timeline.takeChoicesContext; // placed, as a shown view does
    timeline.controlsLaneId = timeline.selectedLaneId;
    // Here, action 2 reaches use with the whole take, logged as "0-0 whole".
    timeline.performTakeAction(2);
    EXPECT_EQ(used, (std::vector<std::string> { "group-midi/pass-2 0-0 whole" }));
    const auto placed = timeline.controlsContext;
    workspace.edit([](Song& song) { song.title = "Changed"; });
    timeline.controlsContext = placed; // controls not placed again since the change
    // The edit made the placed context stale, so the action reaches nothing.
    timeline.performTakeAction(2);
    EXPECT_EQ(used.size(), 1u);
    timeline.syncTakeControls();
    timeline.controlsLaneId = "lane-audio"; // placed for another lane
    // Controls placed for a lane other than the selected one act on nothing.
    timeline.performTakeAction(2);
    EXPECT_EQ(used.size(), 1u);
    timeline.selectTake("lane-audio", before);
    EXPECT_EQ(timeline.selectedLaneId, "lane-midi") << "a stale context selects nothing";

    // The take choices are collected again after the change; the selection survives.
    timeline.rebuildRows(false);
    EXPECT_TRUE(timeline.takeChoicesCurrent());
    EXPECT_EQ(timeline.selectedLaneId, "lane-midi");
    EXPECT_EQ(timeline.expandedTakeTracks, (std::set<std::string> { midiTrack }));

    // Another document clears expansions and selection.
    workspace.openStarterProject();
    timeline.rebuildRows(false);
    EXPECT_TRUE(timeline.selectedLaneId.empty());
    EXPECT_TRUE(timeline.expandedTakeTracks.empty());
}

// When collection fails, the status line reports it and the old lanes stay drawn. The context
// counts as current, so no retry happens until the next change, and in the meantime neither the
// action nor Return reaches a service. Once a later change lets collection succeed, Space is
// handled and reaches one.
TEST_F(TimelineTakesTest, AFailedCollectionKeepsTheLanesButActsOnNothingUntilOneSucceeds)
{
    timeline.toggleTakesCollapsed(midiTrack, current());
    timeline.selectTake("lane-midi", current());
    ASSERT_EQ(timeline.selectedLaneId, "lane-midi");

    failure = "the take index is damaged";
    workspace.edit([](Song& song) { song.title = "Changed"; });
    timeline.rebuildRows(false);
    EXPECT_EQ(workspace.statusLine.getText(),
              "Some retained takes require recovery: the take index is damaged");
    EXPECT_EQ(timeline.takeLanes.size(), 2u) << "the previous choices stay drawn";
    EXPECT_TRUE(timeline.takeChoicesCurrent()) << "tried again only after the next change";
    timeline.controlsContext = timeline.takeChoicesContext;
    timeline.controlsLaneId = timeline.selectedLaneId;
    timeline.performTakeAction(2);
    EXPECT_FALSE(timeline.takeKey(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_TRUE(used.empty());

    failure.clear();
    workspace.edit([](Song& song) { song.title = "Again"; });
    timeline.rebuildRows(false);
    EXPECT_TRUE(timeline.takeKey(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_FALSE(used.empty());
}

// While a preview is preparing, Escape requests the job cancel, clears the selected take and drops
// the phrase context. With nothing preparing or selected, Escape is not handled, and an unrelated
// key is not handled either.
TEST_F(TimelineTakesTest, EscapeCancelsAPreparedPreviewAndClearsTheSelection)
{
    bool preparing = true;
    timeline.takeServices.preparing = [&] { return preparing; };
    timeline.selectTake("lane-audio", current());
    timeline.phraseContext = current();
    ASSERT_FALSE(workspace.jobCancelRequested);

    EXPECT_TRUE(timeline.takeKey(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_TRUE(workspace.jobCancelRequested);
    EXPECT_TRUE(timeline.selectedLaneId.empty());
    EXPECT_FALSE(timeline.phraseContext.has_value());
    // Reset so that any effect of the next Escape shows on its own.
    workspace.jobCancelRequested = false;

    preparing = false;
    EXPECT_FALSE(timeline.takeKey(juce::KeyPress(juce::KeyPress::escapeKey))) << "nothing to stop or clear";
    EXPECT_FALSE(timeline.takeKey(juce::KeyPress('a')));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
