// Steps inside a headless Workspace: what it shows of the focused pattern, the gestures with
// synthesised mouse events and keys, the one commit path and the audition's note timing.

#include "workspace/core/Workspace.h"

#include "workspace/dock/DockPanel.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/ClipEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "instruments/BuiltinSoundStates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Left-button modifier used by `gesture` unless a test passes others.
const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };

// One "Drums" track playing the Drum Synth with an empty four-bar pattern "Drums 1" placed at 0,
// and an audio track after it.
Song drumSong()
{
    // Steps below assume 3,840 ticks per bar and 240-tick steps, so the 15,360-tick end is four
    // bars of sixteen steps.
    Song song = makeDefaultSong("Untitled project", ProjectSettings {});
    Track& drums = song.tracks.front();
    drums.name = "Drums";
    // Clearing the sampler leaves the built-in drum synth as the track's sound.
    drums.sampler.reset();
    drums.instrument = makeBuiltinInstrumentState("drumsynth", "");
    song.explicitEndTick = 15'360;
    Track audio;
    audio.id = "audio-1";
    audio.name = "Audio 1";
    audio.trackKind = 1;
    song.tracks.push_back(std::move(audio));
    return song;
}

class ChannelRackTest : public tests::WorkspaceTest
{
protected:
    // Each test starts from the four-bar empty "Drums 1" pattern with the drum track selected.
    void SetUp() override { open(drumSong()); }

    void open(Song song)
    {
        workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        // Selecting track 0 and clearing the clip lets `refresh` focus the piano roll on the
        // track's pattern, which `pattern()` reads.
        workspace.selectedTrackIndex = 0;
        workspace.selectedClipId.clear();
        workspace.refresh();
        // The rack needs a size before `rebuild`, since cell bounds and hit-testing come from its
        // layout.
        rack().setSize(1'000, 520);
        rack().rebuild();
    }

    [[nodiscard]] Workspace::ChannelRack& rack() { return *workspace.channelRack; }
    // The pattern Steps edits is the one the piano roll focuses.
    [[nodiscard]] const MidiPattern& pattern() { return *workspace.pianoRoll->focusedPattern(); }
    // Copies the notes, so a later commit that replaces the pattern leaves the copy as it was.
    [[nodiscard]] std::vector<Note> notes() { return { pattern().notes.begin(), pattern().notes.end() }; }
    [[nodiscard]] std::string status() const { return workspace.statusLine.getText().toStdString(); }
    [[nodiscard]] std::size_t undoSteps() const { return workspace.documentSession.undoStepCount(); }

    // Replaces the focused pattern's notes (and length) outside Steps, as another editor would.
    void setNotes(std::vector<Note> content, std::int64_t length = -1)
    {
        Song song = workspace.documentSession.song();
        // The edit is made against the pattern's current revision; re-expanding placements makes
        // the clips pick up the new content before the commit.
        replacePatternContent(song, pattern().id, pattern().revision, std::move(content), {}, length);
        expandPatternPlacements(song);
        // Committed through the document session like any editor's edit, then the Workspace and
        // rack are rebuilt so Steps shows the new revision.
        workspace.documentSession.commitEdit(std::move(song),
                                             workspace.documentSession.captureEditContext({}, false), "");
        workspace.refresh();
        rack().rebuild();
    }

    void changeSong(const std::function<void(Song&)>& change)
    {
        Song song = workspace.documentSession.song();
        change(song);
        workspace.documentSession.commitEdit(std::move(song),
                                             workspace.documentSession.captureEditContext({}, false), "");
        workspace.refresh();
        rack().rebuild();
    }

    // 240 ticks is one sixteenth step.
    static Note hit(std::int64_t start, std::int32_t pitch, std::int32_t velocity, bool locked = false)
    {
        Note made;
        made.start = start;
        made.length = 240;
        made.pitch = pitch;
        made.velocity = velocity;
        made.locked = locked;
        return made;
    }

    [[nodiscard]] juce::Point<float> cellCentre(int pitch, int step)
    {
        const auto& rows = rack().rows;
        // Finds the row holding `pitch`; stepBounds wants the row relative to the first visible
        // one.
        const int row = static_cast<int>(std::find(rows.begin(), rows.end(), pitch) - rows.begin());
        return rack().stepBounds(row - rack().firstVisibleRow, step).getCentre();
    }

    // Both the event and its originator are the rack, with `down` as the press position and a
    // click count of 1.
    juce::MouseEvent event(juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at,
                 mods,
                 1.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &rack(),
                 &rack(),
                 now,
                 down,
                 now,
                 1,
                 false };
    }

    // A press at `at`, a drag by `dy` pixels (none when 0) and the release there.
    void gesture(juce::Point<float> at, float dy = 0.0f, juce::ModifierKeys mods = left)
    {
        rack().mouseDown(event(at, mods, at));
        const auto to = at.translated(0.0f, dy);
        // A zero `dy` sends no drag at all, so the release lands where the press did.
        if (dy != 0.0f)
            rack().mouseDrag(event(to, mods, at));
        rack().mouseUp(event(to, mods, at));
    }

    Workspace workspace { true };
};

TEST_F(ChannelRackTest, ShowsTheFocusedPatternAsDrumRowsByStepsUnderItsTitle)
{
    // The title names the panel, track, pattern and project, joined by slashes and an em dash.
    EXPECT_EQ(workspace.dockPanels[5]->title,
              juce::String::fromUTF8("Steps / Drums / Drums 1 \xe2\x80\x94 Untitled project"));
    // Sixteen drum rows, pitches 36 to 51, and one bar of sixteen steps per view out of four bars.
    ASSERT_EQ(rack().rows.size(), 16u);
    EXPECT_EQ(rack().rows.front(), 36);
    EXPECT_EQ(rack().rows.back(), 51);
    EXPECT_EQ(rack().selectedRow, 36) << "an empty pattern selects the row nearest 36";
    EXPECT_EQ(rack().stepCount(), 16);
    EXPECT_EQ(rack().bars.size(), 4u);
    EXPECT_EQ(rack().barChooser.getNumItems(), 4);
    EXPECT_EQ(rack().barChooser.getText(), "Bar 1 / 4");
    EXPECT_TRUE(rack().canEdit());
    EXPECT_TRUE(rack().isViewCurrent());

    // One bar more than 4,096 bars of 3,840 ticks: Steps shows no columns and refuses edits.
    setNotes({}, 3'840 * 4'097);
    EXPECT_EQ(rack().unavailableMessage,
              "This pattern is too long for Steps. Use Piano to edit it, or create a shorter pattern.");
    EXPECT_EQ(rack().stepCount(), 0);
    EXPECT_FALSE(rack().canEdit());

    // Exactly 4,096 bars is still shown, one chooser entry per bar.
    setNotes({}, 3'840 * 4'096);
    EXPECT_TRUE(rack().unavailableMessage.isEmpty());
    EXPECT_EQ(rack().barChooser.getNumItems(), 4'096);

    // Selecting the audio track leaves Steps with no rows and drops the pattern from the title.
    workspace.selectedTrackIndex = 1;
    workspace.refresh();
    rack().rebuild();
    EXPECT_TRUE(rack().rows.empty()) << "an audio track has no rows";
    EXPECT_EQ(workspace.dockPanels[5]->title,
              juce::String::fromUTF8("Steps / Audio 1 \xe2\x80\x94 Untitled project"));
}

TEST_F(ChannelRackTest, AnEditOfThePatternKeepsThePageAndAnotherDocumentResetsIt)
{
    setNotes({ hit(0, 40, 90) });
    rack().barsPerView = 1;
    // With one bar per view, showing bar 2 starts the page there: its first step is at 2 × 3,840 =
    // 7,680.
    rack().showBar(2, true);
    EXPECT_EQ(rack().focusedBar, 2);
    EXPECT_EQ(rack().pageStartBar(), 2);
    EXPECT_EQ(rack().steps.front().tick, 7'680);

    setNotes({ hit(0, 40, 90), hit(240, 40, 90) });
    EXPECT_EQ(rack().focusedBar, 2) << "a new revision of the same pattern keeps the page";

    rack().selectedStep = 3;
    // Opening a document resets the page to bar 0 and clears the selected step.
    open(drumSong());
    EXPECT_EQ(rack().focusedBar, 0);
    EXPECT_EQ(rack().selectedStep, -1);
    EXPECT_EQ(rack().steps.front().tick, 0);
}

TEST_F(ChannelRackTest, ASharedDrumPartShowsItsPadLessTheClipTranspose)
{
    Song song = drumSong();
    Track& kit = song.tracks.front();
    kit.sharedKit = true;
    // The kit keeps its clips as shared sources; the pad part on track index 2 plays the pattern.
    kit.sharedKitSources.assign(kit.midiClips.begin(), kit.midiClips.end());
    kit.midiClips = {};
    kit.notes = {};
    kit.controllers = {};
    kit.phrases = {};
    Track part;
    part.id = "snare-part";
    part.name = "Snare";
    part.sharedKitOwnerID = kit.id;
    part.padNote = 38;
    MidiPattern partPattern;
    partPattern.id = "pattern-snare";
    partPattern.name = "Snare 1";
    partPattern.length = 15'360;
    MidiClip clip;
    clip.id = "clip-snare";
    clip.patternId = partPattern.id;
    clip.length = 15'360;
    clip.transpose = 2;
    part.midiClips.push_back(clip);
    song.tracks.push_back(std::move(part));
    song.patterns.push_back(std::move(partPattern));
    expandPatternPlacements(song);
    open(std::move(song));
    workspace.selectedTrackIndex = 2;
    workspace.refresh();
    rack().rebuild();

    // The part's one row is its pad 38 less the clip transpose of 2, which gives 36.
    EXPECT_EQ(rack().rows, (std::vector<int> { 36 }));
    EXPECT_EQ(rack().rowPitchFor(36), 38) << "names and mix settings use the pad itself";
}

TEST_F(ChannelRackTest, AClickTogglesAHitAsOneUndoStepEach)
{
    const auto before = undoSteps();
    workspace.newNoteVelocity = 100;
    // Step 3 × 240 ticks gives the start of 720; the new hit takes Workspace's newNoteVelocity.
    gesture(cellCentre(38, 3));
    auto added = notes();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].start, 720);
    EXPECT_EQ(added[0].length, 240);
    EXPECT_EQ(added[0].pitch, 38);
    EXPECT_EQ(added[0].velocity, 100);
    EXPECT_FLOAT_EQ(added[0].probability, 1.0f);
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Edit steps");
    // Cells are indexed row × 16 + step; rows run 36, 37, 38, so pitch 38 is row 2.
    EXPECT_EQ(rack().hits.cellNote[1 * 16 + 3], -1) << "row 38 is the third row";
    EXPECT_EQ(rack().hits.cellNote[2 * 16 + 3], 0);

    // A second click on the same cell removes the hit and is an undo step of its own.
    gesture(cellCentre(38, 3), 2.0f);
    EXPECT_TRUE(notes().empty()) << "a 2-pixel drag is still a click";
    EXPECT_EQ(undoSteps(), before + 2);
}

TEST_F(ChannelRackTest, ALastColumnOfAShortBarGetsAShortHit)
{
    // A 1,000-tick pattern has five columns at 0, 240, 480, 720 and 960; the last one only reaches
    // 1,000.
    setNotes({}, 1'000);
    ASSERT_EQ(rack().stepCount(), 5);
    gesture(cellCentre(36, 4));
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0].start, 960);
    // The hit is cut at the bar's end: 1,000 − 960 = 40 ticks.
    EXPECT_EQ(notes()[0].length, 40);
}

TEST_F(ChannelRackTest, AVerticalDragPreviewsAndCommitsTheVelocityOnce)
{
    setNotes({ hit(0, 36, 90) });
    const auto before = undoSteps();
    const auto at = cellCentre(36, 0);

    rack().mouseDown(event(at, left, at));
    // Ten pixels up raises velocity by 20, from 90 to 110, in the draft only.
    rack().mouseDrag(event(at.translated(0.0f, -10.0f), left, at));
    ASSERT_TRUE(rack().draft.has_value());
    EXPECT_EQ(rack().draft->notes[0].velocity, 110);
    EXPECT_EQ(notes()[0].velocity, 90) << "a drag only previews";
    EXPECT_EQ(rack().hits.cellVelocity[0], 110) << "the grid shows the draft";
    // The release commits the draft as one undo step.
    rack().mouseUp(event(at.translated(0.0f, -10.0f), left, at));
    EXPECT_EQ(notes()[0].velocity, 110);
    EXPECT_EQ(undoSteps(), before + 1);

    gesture(at, -3.0f);
    EXPECT_EQ(notes()[0].velocity, 116) << "3 px up adds 6";
    EXPECT_EQ(undoSteps(), before + 2);
}

TEST_F(ChannelRackTest, EscapeOrAStaleDocumentEndsADragWithoutAnEdit)
{
    setNotes({ hit(0, 36, 90) });
    const auto before = undoSteps();
    const auto at = cellCentre(36, 0);

    rack().mouseDown(event(at, left, at));
    rack().mouseDrag(event(at.translated(0.0f, -10.0f), left, at));
    // Escape drops the draft, so the release that follows commits nothing.
    EXPECT_TRUE(rack().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    rack().mouseUp(event(at.translated(0.0f, -10.0f), left, at));
    EXPECT_EQ(notes()[0].velocity, 90);
    EXPECT_EQ(undoSteps(), before);
    EXPECT_EQ(rack().hits.cellVelocity[0], 90) << "the grid shows the pattern again";

    // Another edit of the pattern while the drag is under way: the release commits nothing.
    rack().mouseDown(event(at, left, at));
    rack().mouseDrag(event(at.translated(0.0f, -10.0f), left, at));
    // Another edit commits a new revision of the pattern while the drag is still held.
    Song song = workspace.documentSession.song();
    replacePatternContent(song, pattern().id, pattern().revision, { hit(0, 36, 50) }, {}, -1);
    workspace.documentSession.commitEdit(std::move(song),
                                         workspace.documentSession.captureEditContext({}, false), "");
    // The gesture's captured context no longer matches, so the release is dropped and the context
    // cleared.
    rack().mouseUp(event(at.translated(0.0f, -10.0f), left, at));
    EXPECT_EQ(notes()[0].velocity, 50);
    EXPECT_EQ(undoSteps(), before + 1) << "only the other edit";
    EXPECT_FALSE(rack().gestureContext.has_value());
}

TEST_F(ChannelRackTest, ADragOnAnEmptyCellAndTheLaneSetVelocitiesOnly)
{
    setNotes({ hit(0, 36, 90) });
    const auto before = undoSteps();
    // A velocity drag on an empty cell has nothing to change, so no undo step is added and the
    // status and hint say so.
    gesture(cellCentre(36, 5), -3.0f);
    EXPECT_EQ(notes().size(), 1u);
    EXPECT_EQ(status(), "The pattern is unchanged. No edit was added to Undo.");
    EXPECT_EQ(rack().hintLabel.getText(), "The pattern is unchanged. No edit was added to Undo.");
    EXPECT_EQ(undoSteps(), before);

    const auto lane = rack().velocityLaneArea;
    ASSERT_EQ(lane.getHeight(), 31);
    rack().selectedRow = 36;
    // A press 10 px above the bottom of the 31-px velocity lane sets the selected row's hit to 41.
    const juce::Point<float> press { static_cast<float>(lane.getX()) + 5.0f,
                                     static_cast<float>(lane.getBottom() - 10) };
    gesture(press);
    EXPECT_EQ(notes()[0].velocity, 41);
    EXPECT_EQ(undoSteps(), before + 1);
}

TEST_F(ChannelRackTest, LockedHitsAndLockedSectionsAreNotEdited)
{
    // The locked hit is on row 36 at step 1 (240), the cell selected next.
    setNotes({ hit(240, 36, 90, true), hit(0, 38, 90) });
    rack().selectedRow = 36;
    rack().selectedStep = 1;
    const auto before = undoSteps();
    // Delete is refused while the step holds a locked note; nothing is removed or added to Undo.
    EXPECT_TRUE(rack().keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_EQ(status(), "Unlock all notes in this step before clearing it.");
    EXPECT_EQ(notes().size(), 2u);
    EXPECT_EQ(undoSteps(), before);

    changeSong(
        [](Song& song)
        {
            // A locked section over bars 0 and 1 covers the pattern's placement at 0, and Steps
            // stops allowing edits.
            Section section;
            section.id = "locked";
            section.startBar = 0;
            section.bars = 2;
            section.locked = true;
            song.sections.push_back(section);
        });
    EXPECT_FALSE(rack().canEdit());
    const auto steps = undoSteps();
    // With editing disabled, a press starts no gesture and the release commits nothing.
    rack().mouseDown(event(cellCentre(38, 4), left, cellCentre(38, 4)));
    EXPECT_FALSE(rack().gestureContext.has_value()) << "nothing starts";
    rack().mouseUp(event(cellCentre(38, 4), left, cellCentre(38, 4)));
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_EQ(notes().size(), 2u);
}

TEST_F(ChannelRackTest, ArrowKeysMoveTheSelectionAndEnterTogglesIt)
{
    EXPECT_TRUE(rack().keyPressed(juce::KeyPress(juce::KeyPress::rightKey)));
    EXPECT_TRUE(rack().keyPressed(juce::KeyPress(juce::KeyPress::rightKey)));
    // The status counts steps from 1: the selection now at tick 240 is shown as "step 2".
    EXPECT_EQ(status(),
              "Steps: Kick, bar 1, step 2. Enter toggles; Delete removes; drag vertically for velocity.");
    // Down moves from row 36 (Kick) to row 37 (Rim).
    EXPECT_TRUE(rack().keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_EQ(rack().selectedRow, 37);
    EXPECT_EQ(status(),
              "Steps: Rim, bar 1, step 2. Enter toggles; Delete removes; drag vertically for velocity.");

    // Enter adds a hit at the selected cell, at 240 on pitch 37.
    EXPECT_TRUE(rack().keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0].start, 240);
    EXPECT_EQ(notes()[0].pitch, 37);
    EXPECT_EQ(rack().selectedHitHint(), " Hit chance: 100%. Right-click the hit to change its chance.");
    EXPECT_TRUE(rack().keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(rack().selectedHitHint(), "");
}

TEST_F(ChannelRackTest, APatternCommitGrowsThePlacementThatShowedAllOfIt)
{
    MidiPattern longer = pattern();
    longer.length = 30'720;
    // The clip showed the whole 15,360-tick pattern, so doubling the pattern to 30,720 grows the
    // clip and the arrangement end with it.
    EXPECT_TRUE(
        rack().applyPattern(longer, workspace.documentSession.captureEditContext({}, false), true, "Length"));
    const Song& song = workspace.documentSession.song();
    EXPECT_EQ(song.tracks[0].midiClips[0].length, 30'720);
    EXPECT_EQ(arrangementEndTick(song), 30'720);

    // A looping clip keeps its 30,720 length when the pattern shrinks.
    changeSong([](Song& changed) { changed.tracks[0].midiClips[0].loop = true; });
    MidiPattern shorter = pattern();
    shorter.length = 15'360;
    EXPECT_TRUE(rack().applyPattern(shorter, workspace.documentSession.captureEditContext({}, false), true,
                                    "Length"));
    EXPECT_EQ(workspace.documentSession.song().tracks[0].midiClips[0].length, 30'720)
        << "a looping clip keeps its length";

    // A context captured before another commit is stale: applyPattern returns false and reports it
    // in the status line.
    const auto stale = workspace.documentSession.captureEditContext({}, false);
    changeSong([](Song& changed) { changed.tracks[0].name = "Beats"; });
    EXPECT_FALSE(rack().applyPattern(pattern(), stale, false, "Edit steps"));
    EXPECT_EQ(status(), "The pattern changed before this edit could finish. Select its bar and try again.");
}

TEST_F(ChannelRackTest, APlacementMayNotGrowPastTheTimelineLimit)
{
    Song song = drumSong();
    song.tempos.front().bpm = 1'000.0;
    song.settings.tempo = 1'000.0;
    song.tempos.front().rampStartBpm = 1'000.0;
    song.tempos.front().rampEndBpm = 1'000.0;
    // At 1,000 bpm the clip sits at tick 115,000,000, near the end of the timeline, so growing it
    // past 200,000 ticks is refused.
    song.tracks[0].midiClips[0].start = 115'000'000;
    song.explicitEndTick = 115'015'360;
    expandPatternPlacements(song);
    open(std::move(song));
    const auto steps = undoSteps();
    MidiPattern longer = pattern();
    longer.length = 200'001;
    EXPECT_FALSE(
        rack().applyPattern(longer, workspace.documentSession.captureEditContext({}, false), true, "Length"));
    EXPECT_EQ(status(), "The extended placement would exceed the timeline limit.");
    // The refusal adds no undo step and leaves the pattern's length at 15,360.
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_EQ(pattern().length, 15'360);
}

TEST_F(ChannelRackTest, AnAuditionReleasesItsNoteUnlessANewerOneOwnsIt)
{
    std::vector<std::string> sent;
    std::vector<std::function<void()>> releases;
    // The sink logs each note on or off; the scheduler keeps each release to run by hand and
    // checks the 160 ms hold.
    rack().auditionNoteSink = [&](bool on, int pitch, int)
    { sent.push_back((on ? "on " : "off ") + std::to_string(pitch)); };
    rack().auditionScheduler = [&](int milliseconds, std::function<void()> release)
    {
        EXPECT_EQ(milliseconds, 160);
        releases.push_back(std::move(release));
    };

    rack().audition(38); // at 0 ms
    // The same pitch is still held, so the second audition sends off and then on again.
    rack().audition(38); // at 100 ms: the held note restarts
    EXPECT_EQ(sent, (std::vector<std::string> { "on 38", "off 38", "on 38" }));
    ASSERT_EQ(releases.size(), 2u);
    // The first release sees that a newer audition owns pitch 38 and sends nothing.
    releases[0](); // 160 ms: the first release finds a newer audition
    EXPECT_EQ(sent.size(), 3u);
    releases[1](); // 260 ms
    EXPECT_EQ(sent, (std::vector<std::string> { "on 38", "off 38", "on 38", "off 38" }));
    // After the last release no audition pitch is held.
    EXPECT_TRUE(rack().heldAuditionPitches.empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
