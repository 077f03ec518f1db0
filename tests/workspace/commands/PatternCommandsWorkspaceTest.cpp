// The pattern and note commands in a headless Workspace: what each commits, that it is one undo
// step, what a refusal says and that a refused command selects nothing new.

#include "workspace/core/Workspace.h"

#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/ClipEdits.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Each test drives one Workspace command against the pattern the piano roll focuses on the track
// at index 2. It then reads back the committed song, the status line and the undo step count.
// SetUp and setContent record that count in `steps`, so a test counts only the steps its own
// command adds. focused() is read again after every command, so assertions always see whatever
// pattern the roll shows at that moment. Refusals are checked by leaving the pattern, the song,
// the step count or the clip selection exactly as they were.
constexpr int keysTrack = 2;
constexpr int audioTrack = 6;

// Fields not set here keep Note's defaults; the humanize test expects an untouched note's velocity
// to read 90.
Note note(std::int64_t start, std::int64_t length, std::int32_t pitch, std::string id, bool locked = false)
{
    Note made;
    made.start = start;
    made.length = length;
    made.pitch = pitch;
    made.id = std::move(id);
    made.locked = locked;
    return made;
}

class PatternCommandsWorkspaceTest : public tests::WorkspaceTest
{
protected:
    // Clearing the clip id and refreshing lets the workspace pick the pattern to focus for the
    // keys track. A failed ASSERT_NE stops SetUp, so the test bodies never run with a null focus.
    void SetUp() override
    {
        workspace.selectedTrackIndex = keysTrack;
        workspace.selectedClipId.clear();
        workspace.refresh();
        ASSERT_NE(focused(), nullptr);
        // Baseline for the "steps + n" checks in each test.
        steps = workspace.documentSession.undoStepCount();
    }

    [[nodiscard]] const MidiPattern* focused() const { return workspace.pianoRoll->focusedPattern(); }
    [[nodiscard]] std::string status() const { return workspace.statusLine.getText().toStdString(); }

    // Gives the focused pattern these notes and controller events, as a step of its own.
    void setContent(std::vector<Note> notes, std::vector<ControllerEvent> controllers = {})
    {
        Song song = workspace.documentSession.song();
        const MidiPattern* pattern = focused();
        replacePatternContent(song, pattern->id, pattern->revision, std::move(notes), std::move(controllers),
                              -1);
        // The content goes in as its own commit with an empty label, and the baseline is then
        // taken again. The command under test is therefore always compared against a count that
        // already includes this setup step.
        ASSERT_TRUE(workspace.documentSession.commitEdit(
            std::move(song), workspace.documentSession.captureEditContext({}, false), ""));
        steps = workspace.documentSession.undoStepCount();
    }

    [[nodiscard]] std::vector<Note> notes() const
    {
        // Copies the notes so that a later command cannot change the snapshot a test compares
        // against.
        return { focused()->notes.begin(), focused()->notes.end() };
    }
    // The focused pattern's note with this id (the pattern keeps its notes in time order).
    [[nodiscard]] Note byId(const std::string& id) const
    {
        for (const Note& candidate : focused()->notes)
            if (candidate.id == id)
                return candidate;
        ADD_FAILURE() << "no note " << id;
        return {};
    }

    // The tick is turned into seconds through the song's tempo before seeking. Audio output is
    // ensured first, so the engine exists when the seek runs.
    void playheadAt(std::int64_t tick)
    {
        workspace.ensureAudioOutput();
        workspace.engine.seek(secondsAtTick(workspace.documentSession.song(), tick));
    }

    Workspace workspace { true };
    std::size_t steps = 0;
};

TEST_F(PatternCommandsWorkspaceTest,
       ANewPatternStartsOnTheSixteenthNearestThePlayheadAndIsSelectedOnceCommitted)
{
    const std::size_t patterns = workspace.documentSession.song().patterns.size();
    const std::size_t before = workspace.documentSession.undoStepCount();
    playheadAt(1'000);
    workspace.performPatternMenuItem(1);

    const Song& song = workspace.documentSession.song();
    ASSERT_EQ(song.patterns.size(), patterns + 1);
    EXPECT_EQ(song.patterns.back().name, "Pattern " + std::to_string(patterns + 1));
    // 15,360 is four bars of 3,840 ticks.
    EXPECT_EQ(song.patterns.back().length, 15'360);
    const MidiClip& clip = song.tracks[keysTrack].midiClips.back();
    EXPECT_EQ(clip.start, 960);
    EXPECT_EQ(clip.length, 15'360);
    EXPECT_EQ(workspace.selectedClipId, clip.id);
    EXPECT_EQ(focused()->id, song.patterns.back().id) << "the roll shows the new pattern";
    EXPECT_EQ(workspace.documentSession.undoStepCount(), before + 1);

    // Two bars before the end the clip is cut there; the pattern keeps its four bars.
    const std::int64_t end = arrangementEndTick(workspace.documentSession.song());
    playheadAt(end - 1'920);
    workspace.performPatternMenuItem(1);
    const MidiClip& cut = workspace.documentSession.song().tracks[keysTrack].midiClips.back();
    EXPECT_EQ(cut.start, end - 1'920);
    EXPECT_EQ(cut.length, 1'920);
    EXPECT_EQ(workspace.documentSession.song().patterns.back().length, 15'360);

    // At the end nothing is added, the new pattern included, and the selection stays.
    const std::string selected = workspace.selectedClipId;
    const std::size_t count = workspace.documentSession.song().patterns.size();
    playheadAt(end);
    workspace.performPatternMenuItem(1);
    EXPECT_EQ(status(), "Place the pattern inside the arrangement.");
    EXPECT_EQ(workspace.documentSession.song().patterns.size(), count);
    EXPECT_EQ(workspace.selectedClipId, selected);
}

TEST_F(PatternCommandsWorkspaceTest, AResizeIsOneUndoStepAndRefusesToCutALockedNote)
{
    ControllerEvent held;
    held.tick = 100;
    held.controller = 64;
    held.value = 127;
    setContent({ note(0, 480, 60, "a"), note(3'000, 1'920, 62, "b"), note(3'840, 240, 64, "c") }, { held });

    // Menu item 4 shortens the pattern to 3,840. "a" is untouched, "b" (3,000 + 1,920) is cut to
    // 3,840 − 3,000 = 840, and "c", which starts at 3,840, is dropped. Controller 64 is still at
    // 127 when the pattern ends, so a closing event with value 0 is added at 3,840.
    workspace.performPatternMenuItem(4);
    EXPECT_EQ(focused()->length, 3'840);
    const auto cut = notes();
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].length, 840);
    ASSERT_EQ(focused()->controllers.size(), 2u);
    EXPECT_EQ(focused()->controllers[1].tick, 3'840);
    EXPECT_EQ(focused()->controllers[1].value, 0);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);
    ASSERT_TRUE(workspace.documentSession.undo());
    EXPECT_EQ(notes().size(), 3u);

    // The locked note would be cut by the same resize, so the whole edit is refused. The pattern
    // stays equal to the copy taken before it and no step is added.
    setContent({ note(0, 480, 60, "a"), note(3'000, 1'920, 62, "locked", true) });
    const MidiPattern before = *focused();
    workspace.performPatternMenuItem(4);
    EXPECT_EQ(status(), "This edit would change a locked source note.");
    EXPECT_EQ(*focused(), before);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps);
}

TEST_F(PatternCommandsWorkspaceTest, QuantizeTransposeAndHumanizeLeaveLockedNotesAndMakeOneStepEach)
{
    setContent({ note(130, 100, 60, "a"), note(110, 100, 120, "b"), note(130, 100, 64, "locked", true) });
    workspace.snapTicks = 240;
    // On a 240 grid, "a" at 130 rounds up to 240 and "b" at 110 rounds down to 0. The locked note
    // stays at 130 even though it shares a's start.
    workspace.quantizeFocusedPattern();
    EXPECT_EQ(byId("a").start, 240);
    EXPECT_EQ(byId("b").start, 0);
    EXPECT_EQ(byId("locked").start, 130);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);

    // Item 7 raises pitches by 12: 60 becomes 72, while 120 would reach 132 and is held at 127.
    workspace.performPatternMenuItem(7);
    EXPECT_EQ(byId("a").pitch, 72);
    EXPECT_EQ(byId("b").pitch, 127);
    EXPECT_EQ(byId("locked").pitch, 64);

    // Humanize goes in pattern order, skipping the locked note: -6 for the first, +3 for the
    // second.
    const auto ordered = notes();
    workspace.performPatternMenuItem(9);
    std::vector<std::int32_t> changes;
    // Each change is looked up by id against the copy taken before the command, so any reordering
    // by start time does not affect the comparison.
    for (const Note& before : ordered)
        if (!before.locked)
            changes.push_back(byId(before.id).velocity - before.velocity);
    EXPECT_EQ(changes, (std::vector<std::int32_t> { -6, 3 }));
    EXPECT_EQ(byId("locked").velocity, 90);
    // Quantize, transpose and humanize each add exactly one step.
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 3);
}

TEST_F(PatternCommandsWorkspaceTest, SnapToScaleMovesOnlyTheSelectedUnlockedNotes)
{
    // A natural minor, the starter's scale: C# goes to C, F# to F (the lower of two equally near).
    setContent({ note(0, 240, 61, "a"), note(240, 240, 66, "b"), note(480, 240, 61, "locked", true),
                 note(720, 240, 61, "unselected") });
    workspace.pianoRoll->pruneSelection();
    // Selection keys are "event:" followed by the note id; the locked note is selected on purpose
    // to show that it is still skipped.
    workspace.pianoRoll->selectedKeys = { "event:a", "event:b", "event:locked" };
    workspace.snapSelectedNotesToScale();
    EXPECT_EQ(byId("a").pitch, 60);
    EXPECT_EQ(byId("b").pitch, 65);
    EXPECT_EQ(byId("locked").pitch, 61);
    EXPECT_EQ(byId("unselected").pitch, 61);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);
    EXPECT_EQ(workspace.pianoRoll->selectedKeys,
              (std::vector<std::string> { "event:a", "event:b", "event:locked" }))
        << "event keys follow their notes through the edit";

    // An empty selection must not commit anything, not even an empty step.
    workspace.pianoRoll->selectedKeys.clear();
    workspace.snapSelectedNotesToScale();
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1) << "nothing selected, nothing done";
}

TEST_F(PatternCommandsWorkspaceTest, AStepsRowOpensThePianoRollOnItsPitch)
{
    // MIDI 60 is named C4 and 0 is named C-1, so the octave number is the MIDI note divided by 12,
    // minus 1.
    workspace.showStepRowInPiano(60);
    EXPECT_EQ(status(), "Piano: C4 / MIDI 60. Draw enters notes in the same pattern used by Steps.");
    EXPECT_FALSE(workspace.editTargetIsTimeline);
    EXPECT_EQ(workspace.editorMode, 1);
    workspace.showStepRowInPiano(0);
    EXPECT_EQ(status(), "Piano: C-1 / MIDI 0. Draw enters notes in the same pattern used by Steps.");

    // A marker text makes it visible when a refusal leaves the status line alone instead of
    // writing to it.
    workspace.statusLine.setText("unchanged", juce::dontSendNotification);
    // 128 is past the MIDI range of 0 to 127, so nothing happens.
    workspace.showStepRowInPiano(128);
    EXPECT_EQ(status(), "unchanged");
    workspace.selectedTrackIndex = audioTrack;
    workspace.showStepRowInPiano(60);
    EXPECT_EQ(status(), "unchanged");
}

TEST_F(PatternCommandsWorkspaceTest, AnInstrumentPresetOnAnAudioTrackAddsAPartWithItsFirstPattern)
{
    workspace.selectedTrackIndex = audioTrack;
    const std::size_t tracks = workspace.documentSession.song().tracks.size();
    workspace.loadPreset("polysynth-2");

    const Song& song = workspace.documentSession.song();
    ASSERT_EQ(song.tracks.size(), tracks + 1);
    const Track& part = song.tracks.back();
    const std::string name = part.name;
    EXPECT_FALSE(name.empty());
    // The new part is appended, so its index equals the old track count.
    EXPECT_EQ(workspace.selectedTrackIndex, static_cast<int>(tracks));
    ASSERT_FALSE(part.midiClips.empty());
    EXPECT_EQ(workspace.selectedClipId, part.midiClips.front().id);
    EXPECT_EQ(part.midiClips.front().start, 0);
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->name, name + " 1");
    EXPECT_EQ(focused()->length, 15'360);
    // Fails if the load created the first pattern twice under the same name.
    for (const MidiPattern& pattern : song.patterns)
        EXPECT_TRUE(pattern.name != name + " 1" || pattern.id == focused()->id)
            << "one first pattern, not two";
    EXPECT_TRUE(part.instrument.has_value());
    // Adding the track, its clip and its pattern together counts as one undo step.
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);

    // An 808 preset leaves a sampler and no instrument; another instrument takes the sampler away.
    workspace.loadPreset("808-1");
    EXPECT_FALSE(workspace.documentSession.song().tracks.back().instrument.has_value());
    EXPECT_TRUE(workspace.documentSession.song().tracks.back().sampler.has_value());
    workspace.loadPreset("polysynth-1");
    EXPECT_TRUE(workspace.documentSession.song().tracks.back().instrument.has_value());
    EXPECT_FALSE(workspace.documentSession.song().tracks.back().sampler.has_value());
}

TEST_F(PatternCommandsWorkspaceTest, PresetRefusalsSayWhatIsMissing)
{
    // 1,000 is past the end of the track list, so no track is selected.
    workspace.selectedTrackIndex = 1'000;
    const Song before = workspace.documentSession.song();
    workspace.loadPreset("reverb-1");
    EXPECT_EQ(status(), "Select a track before loading an effect preset.");
    workspace.loadPreset("no-such-preset");
    EXPECT_EQ(status(), "Unknown Quillvane factory preset.");
    // Neither refusal changed the song.
    EXPECT_EQ(workspace.documentSession.song(), before);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
