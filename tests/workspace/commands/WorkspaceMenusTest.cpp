// The View menu and the context menus of a headless Workspace: what the View menu lists and ticks,
// that a clip, track or piano tools menu does nothing once what it was opened for changed, and
// what the piano tools do to a pattern.

#include "workspace/core/Workspace.h"

#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/support/MenuEntries.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/ClipEdits.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "shell/Appearance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Tests for the View menu and the context menus of a headless `Workspace`. `describe` flattens a
// `juce::PopupMenu` into one string per entry, so a whole menu can be compared with an expected
// list. The stale-menu tests follow one pattern: build a menu or prepared track menu, change the
// selection, the document or `jobRunning`, then run an item or answer, and expect nothing to
// change. A menu built afresh is then shown to act. The piano-tools tests set a pattern's notes
// with one committed edit, choose a tool from a fresh menu and check the resulting notes.
// `keysTrack` is the track index these tests use; `ContextMenusTest::SetUp` requires it to hold at
// least two MIDI clips.
constexpr int keysTrack = 2;

// One line per entry as a reader checks it: "3001 Focus timeline\tF6 [x]" (ticked), "(3020 Hide)"
// (disabled), "-" for a separator, "Browser >" for a submenu; items of a submenu start with its
// path.
std::vector<std::string> describe(const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    for (const auto& entry : tests::menuEntries(menu))
    {
        // Top-level entries have an empty path and get no prefix; submenu items get "Path: ".
        std::string line = entry.path.empty() ? "" : entry.path + ": ";
        if (entry.text == "-")
            line += "-";
        else if (entry.submenu)
            line += entry.text + " >";
        else
        {
            std::string item = std::to_string(entry.id) + " " + entry.text;
            if (!entry.shortcut.empty())
                item += "\t" + entry.shortcut;
            if (entry.ticked)
                item += " [x]";
            // A disabled item is wrapped whole, tick included, as in "(3021 Hide)".
            line += entry.enabled ? item : "(" + item + ")";
        }
        lines.push_back(line);
    }
    return lines;
}

class WorkspaceMenusTest : public tests::WorkspaceTest
{
protected:
    // The appearance commands change a global mode, so dark is restored to keep it from leaking
    // into later tests.
    void TearDown() override { setAppearanceMode(appearanceDark); }

    // Rebuilds the View menu on every call, so it reflects the current state. The returned
    // reference points into `entries`, so it lasts only until the next call. A missing id fails
    // the expectation and returns an empty entry.
    [[nodiscard]] const tests::MenuEntry& viewItem(int id)
    {
        entries = tests::menuEntries(workspace.createViewMenu());
        const auto* entry = tests::menuItem(entries, id);
        EXPECT_NE(entry, nullptr) << id;
        static const tests::MenuEntry none;
        return entry != nullptr ? *entry : none;
    }

    Workspace workspace { true };
    std::vector<tests::MenuEntry> entries;
};

TEST_F(WorkspaceMenusTest, TheViewMenuListsItsCommandsInOrderAndIsMainMenuTwo)
{
    workspace.showPanel(3, false);
    // Dark is set so that "3060 Dark" is the ticked appearance in the expected list.
    setAppearanceMode(appearanceDark);
    const std::vector<std::string> expected {
        "3000 Balanced workspace",
        "3001 Focus timeline\tF6",
        "3002 Focus editor",
        "3003 Reset layout and dock all panels",
        "3006 Maximize / restore main window",
        "-",
        "3004 Show / hide editor\tF7",
        "3005 Show / hide browser\tF8 [x]",
        "-",
        "Browser >",
        "Browser: 3010 Show [x]",
        "Browser: 3020 Hide",
        "Browser: 3030 Float in its own window",
        "Browser: 3040 Dock in workspace [x]",
        "Piano roll >",
        "Piano roll: 3011 Show",
        "Piano roll: (3021 Hide)",
        "Piano roll: 3031 Float in its own window",
        "Piano roll: 3041 Dock in workspace [x]",
        "Sound >",
        "Sound: 3012 Show",
        "Sound: (3022 Hide)",
        "Sound: 3032 Float in its own window",
        "Sound: 3042 Dock in workspace [x]",
        "Mixer >",
        "Mixer: 3013 Show",
        "Mixer: (3023 Hide)",
        "Mixer: 3033 Float in its own window",
        "Mixer: 3043 Dock in workspace [x]",
        "Audio >",
        "Audio: 3014 Show",
        "Audio: (3024 Hide)",
        "Audio: 3034 Float in its own window",
        "Audio: 3044 Dock in workspace [x]",
        "Steps >",
        "Steps: 3015 Show",
        "Steps: (3025 Hide)",
        "Steps: 3035 Float in its own window",
        "Steps: 3045 Dock in workspace [x]",
        "Automation >",
        "Automation: 3016 Show",
        "Automation: (3026 Hide)",
        "Automation: 3036 Float in its own window",
        "Automation: 3046 Dock in workspace [x]",
        "Routing >",
        "Routing: 3017 Show",
        "Routing: (3027 Hide)",
        "Routing: 3037 Float in its own window",
        "Routing: 3047 Dock in workspace [x]",
        "-",
        "3050 Show tempo graph",
        "3051 Live keyboard",
        "3052 Fit arrangement horizontally\tCtrl+0",
        "3053 Zoom timeline in\t+",
        "3054 Zoom timeline out\t-",
        "3055 Make timeline tracks taller",
        "3056 Make timeline tracks shorter",
        "-",
        "3064 Show Hover Help",
        "Appearance >",
        "Appearance: 3060 Dark [x]",
        "Appearance: 3061 Light",
        "Appearance: 3062 Follow System",
        "Appearance: -",
        "Appearance: 3063 Increase Contrast",
    };
    // The starter layout: the browser docked and shown, the editors hidden.
    ASSERT_TRUE(workspace.isPanelVisible(0));
    // `editorMode` is the current editor's panel index; it starts hidden, which is why each
    // editor's Hide item is disabled.
    ASSERT_FALSE(workspace.isPanelVisible(workspace.editorMode));
    EXPECT_EQ(describe(workspace.createViewMenu()), expected);
    // Main menu 2 must give exactly the View menu.
    EXPECT_EQ(describe(workspace.createMainMenu(2)), expected);
}

TEST_F(WorkspaceMenusTest, FocusTimelineIsTickedExactlyWhenBrowserAndEditorAreBothHidden)
{
    struct Case
    {
        bool browser;
        bool editor;
        bool ticked;
    };
    // All four browser and editor combinations; only both hidden ticks "Focus timeline".
    for (const auto& c : { Case { true, true, false }, Case { true, false, false },
                           Case { false, true, false }, Case { false, false, true } })
    {
        workspace.browserVisible = c.browser;
        workspace.editorVisible = c.editor;
        EXPECT_EQ(viewItem(3001).ticked, c.ticked) << "browser " << c.browser << ", editor " << c.editor;
    }
}

TEST_F(WorkspaceMenusTest, TheViewMenuFollowsPanelsFlagsAndAppearanceAsTheCommandsChangeThem)
{
    // Each command chosen through the dispatcher, then the tick or state it changes.
    workspace.performMainMenuCommand(3013); // show the Mixer
    EXPECT_TRUE(viewItem(3013).ticked);
    EXPECT_TRUE(viewItem(3023).enabled);
    // Showing an editor panel also ticks the editor show/hide item.
    EXPECT_TRUE(viewItem(3004).ticked) << "the Mixer is now the shown editor";
    workspace.performMainMenuCommand(3023); // hide it
    EXPECT_FALSE(viewItem(3013).ticked);
    EXPECT_FALSE(viewItem(3023).enabled);

    // Each flag is reached through a pointer so one loop checks both commands: the command flips
    // the flag and the tick follows.
    for (const auto& [id, flag] : std::vector<std::pair<int, bool*>> {
             { 3050, &workspace.tempoGraphVisible }, { 3064, &workspace.hoverHelpVisible } })
    {
        const bool before = *flag;
        workspace.performMainMenuCommand(id);
        EXPECT_NE(*flag, before) << id;
        EXPECT_EQ(viewItem(id).ticked, *flag) << id;
    }

    workspace.performMainMenuCommand(3061);
    // Choosing Light moves the tick from Dark to Light.
    EXPECT_FALSE(viewItem(3060).ticked);
    EXPECT_TRUE(viewItem(3061).ticked);
    workspace.performMainMenuCommand(3062);
    EXPECT_TRUE(viewItem(3062).ticked);
    // Follow System likewise leaves Light unticked; only one appearance mode is ticked at a time.
    EXPECT_FALSE(viewItem(3061).ticked);
    const bool contrast = workspace.increaseContrast;
    workspace.performMainMenuCommand(3063);
    // Increase Contrast flips the flag, whatever it started as.
    EXPECT_EQ(viewItem(3063).ticked, !contrast);
}

// ---- The clip and track menus

// Public: the cases below reach it from lambdas.
class ContextMenusTest : public tests::WorkspaceTest
{
public:
    // Needs two clips on the keys track so a second clip can be selected; each test starts with
    // only the first clip selected.
    void SetUp() override
    {
        const auto& clips = workspace.documentSession.song().tracks[keysTrack].midiClips;
        ASSERT_GE(clips.size(), 2u);
        firstClip = clips[0].id;
        secondClip = clips[1].id;
        workspace.selectTimelineClip(keysTrack, firstClip, false);
        ASSERT_EQ(workspace.selectedClipId, firstClip);
    }

    // A throwaway edit of the song that leaves the selection alone.
    void editSomething()
    {
        Song song = workspace.documentSession.song();
        // Renaming the last track is enough to change the document without touching the clip or
        // track selection.
        song.tracks.back().name += " (edited)";
        ASSERT_TRUE(workspace.documentSession.commitEdit(
            std::move(song), workspace.documentSession.captureEditContext({}, false), ""));
    }

    Workspace workspace { true };
    std::string firstClip;
    std::string secondClip;
};

// What happens between opening a menu and choosing from it.
struct StaleCase
{
    const char* name;
    std::function<void(ContextMenusTest&, Workspace&)> change;
};

TEST_F(ContextMenusTest, AClipMenuItemActsOnlyWhileTheDocumentAndTheClipSelectionAreUnchanged)
{
    // The item checked in each case.
    constexpr int selectAllClips = 8081; // "Select all clips in arrangement"
    const std::vector<StaleCase> cases {
        { "another clip selected",
          [](ContextMenusTest& t, Workspace& w) { w.selectTimelineClip(keysTrack, t.secondClip, false); } },
        { "a clip added to the selection",
          [](ContextMenusTest& t, Workspace& w) { w.selectTimelineClip(keysTrack, t.secondClip, true); } },
        { "the document edited", [](ContextMenusTest& t, Workspace&) { t.editSomething(); } },
        { "a job running", [](ContextMenusTest&, Workspace& w) { w.jobRunning = true; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from the same single-clip selection, and its menu is built before the
        // change.
        workspace.selectTimelineClip(keysTrack, firstClip, false);
        const juce::PopupMenu menu = workspace.createClipContextMenu();
        c.change(*this, workspace);
        const auto selection = workspace.selectedTimelineClips();
        // The item is found and run, but the menu was opened for an older state, so the selection
        // must stay as it was after the change.
        EXPECT_TRUE(tests::runMenuItemAction(menu, selectAllClips));
        EXPECT_EQ(workspace.selectedTimelineClips(), selection);
        // Cleared so the next case, and the final check, can edit again.
        workspace.jobRunning = false;
    }

    workspace.selectTimelineClip(keysTrack, firstClip, false);
    ASSERT_EQ(workspace.selectedTimelineClips().size(), 1u);
    EXPECT_TRUE(tests::runMenuItemAction(workspace.createClipContextMenu(), selectAllClips));
    // With nothing changed, the same item selects all clips in the arrangement, more than the two
    // on the keys track.
    EXPECT_GT(workspace.selectedTimelineClips().size(), 2u) << "an unchanged selection is acted on";
}

TEST_F(ContextMenusTest, ATrackMenuAnswerActsOnlyWhileTheDocumentAndTheSelectedTrackAreUnchanged)
{
    constexpr int deleteTrack = 4004;
    const std::vector<StaleCase> cases {
        { "another track selected", [](ContextMenusTest&, Workspace& w) { w.selectTrack(keysTrack + 1); } },
        { "the document edited", [](ContextMenusTest& t, Workspace&) { t.editSomething(); } },
    };
    const auto trackCount = [&] { return workspace.documentSession.song().tracks.size(); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        workspace.selectTrack(keysTrack);
        const std::size_t tracks = trackCount();
        // The prepared menu carries an `answer` callback; the test calls it with an item id
        // instead of showing the menu.
        auto prepared = workspace.prepareTrackMenu();
        EXPECT_NE(tests::menuItem(tests::menuEntries(prepared.menu), deleteTrack), nullptr);
        c.change(*this, workspace);
        // Answering Delete track after the change must leave the track count unchanged.
        prepared.answer(deleteTrack);
        EXPECT_EQ(trackCount(), tracks);
    }

    workspace.selectTrack(keysTrack);
    const std::string keysId = workspace.selectedTrack()->id;
    const std::size_t tracks = trackCount();
    auto prepared = workspace.prepareTrackMenu();
    // Zero is the answer for a dismissed menu; it must do nothing.
    prepared.answer(0);
    EXPECT_EQ(trackCount(), tracks) << "a dismissed menu does nothing";
    // After a dismissal, the same prepared answer still acts because nothing changed; the keys
    // track is removed.
    prepared.answer(deleteTrack);
    ASSERT_EQ(trackCount(), tracks - 1);
    for (const Track& track : workspace.documentSession.song().tracks)
        EXPECT_NE(track.id, keysId);
}

// ---- The piano tools menu

Note note(std::int64_t start, std::int64_t length, std::int32_t pitch, std::int32_t velocity = 90,
          bool locked = false)
{
    Note made;
    made.start = start;
    made.length = length;
    made.pitch = pitch;
    made.velocity = velocity;
    made.locked = locked;
    return made;
}

// Public: the cases below reach it from lambdas.
class PianoToolsTest : public tests::WorkspaceTest
{
public:
    // Selects the keys track with no clip id and refreshes, which must leave the piano roll
    // focused on a pattern.
    void SetUp() override
    {
        workspace.selectedTrackIndex = keysTrack;
        workspace.selectedClipId.clear();
        workspace.refresh();
        ASSERT_NE(focused(), nullptr);
    }

    [[nodiscard]] const MidiPattern* focused() const { return workspace.pianoRoll->focusedPattern(); }
    [[nodiscard]] std::vector<Note> notes() const
    {
        return { focused()->notes.begin(), focused()->notes.end() };
    }

    // Replaces the focused pattern's notes using its id and current revision, committed as one
    // edit so a tool's own undo step can be counted separately.
    void setNotes(std::vector<Note> notes)
    {
        Song song = workspace.documentSession.song();
        replacePatternContent(song, focused()->id, focused()->revision, std::move(notes), {}, -1);
        ASSERT_TRUE(workspace.documentSession.commitEdit(
            std::move(song), workspace.documentSession.captureEditContext({}, false), ""));
    }

    // Chooses the tool from a freshly built menu, as a user does; one undo step is expected.
    void choose(int code)
    {
        const std::size_t steps = workspace.documentSession.undoStepCount();
        ASSERT_TRUE(tests::runMenuItemAction(workspace.createPianoToolsMenu(), code));
        EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1) << "code " << code;
    }

    Workspace workspace { true };
};

TEST_F(PianoToolsTest, TheMenuListsTheToolsAndEnablesGroovesOnlyForAPatternWithNotes)
{
    ASSERT_TRUE(focused()->notes.empty()) << "the starter patterns are empty";
    const std::vector<std::string> expected {
        "0 Selected pattern",
        "1 Quantize note starts",
        "2 Quantize note ends",
        "3 Quantize note lengths",
        "-",
        "4 Snap notes to current scale",
        "5 Transpose up one octave",
        "6 Transpose down one octave",
        "7 Reverse note timing",
        "8 Humanize velocities",
        "9 Pattern settings...",
        "10 Random Velocity...",
        "(14 Groove templates...)",
        "-",
        "11 Choose instrument...",
        "12 Add insert effect...",
        "13 Edit insert effect...",
    };
    // With an empty pattern, only Groove templates (14) is disabled.
    EXPECT_EQ(describe(workspace.createPianoToolsMenu()), expected);

    setNotes({ note(0, 240, 60) });
    auto entries = tests::menuEntries(workspace.createPianoToolsMenu());
    // One note is enough to enable grooves.
    EXPECT_TRUE(tests::menuItem(entries, 14)->enabled);
    // Item 10 takes its enabled state from the panel's button, not from the pattern.
    workspace.randomVelocityButton.setEnabled(false);
    entries = tests::menuEntries(workspace.createPianoToolsMenu());
    EXPECT_FALSE(tests::menuItem(entries, 10)->enabled) << "follows the panel's Random Velocity button";
    // A running job refuses editing, so grooves turn off again.
    workspace.jobRunning = true;
    entries = tests::menuEntries(workspace.createPianoToolsMenu());
    EXPECT_FALSE(tests::menuItem(entries, 14)->enabled) << "not while editing is refused";
    workspace.jobRunning = false;
}

TEST_F(PianoToolsTest, OctaveTransposeClampsToTheKeyRangeAndLeavesLockedNotesAlone)
{
    // Pitches 120, 60 (locked) and 5. Up an octave gives 132, clamped to 127, and 17; the locked
    // note stays 60.
    setNotes({ note(0, 240, 120), note(240, 240, 60, 90, true), note(480, 240, 5) });
    choose(5);
    auto after = notes();
    EXPECT_EQ(after[0].pitch, 127);
    EXPECT_EQ(after[1].pitch, 60) << "locked";
    EXPECT_EQ(after[2].pitch, 17);
    choose(6);
    // Two octaves down: 127 minus 24 is 103, and 17 minus 24 is -7, clamped to 0.
    choose(6);
    after = notes();
    EXPECT_EQ(after[0].pitch, 103);
    EXPECT_EQ(after[1].pitch, 60);
    EXPECT_EQ(after[2].pitch, 0);
}

TEST_F(PianoToolsTest, ReverseMirrorsNotesInsideTheBarAndQuantizeSnapsStartsToTheGrid)
{
    workspace.performPatternMenuItem(4); // one bar: 3,840 ticks
    ASSERT_EQ(focused()->length, 3'840);
    setNotes({ note(0, 960, 60), note(1'000, 100, 62, 90, true) });
    // Reverse mirrors each note in the bar: a note at 0 lasting 960 ends up at 3,840 minus 960,
    // which is 2,880.
    choose(7);
    auto after = notes();
    ASSERT_EQ(after.size(), 2u);
    // Reads `after` by reference, so after `after` is reassigned below the same lambda looks up
    // the new notes.
    const auto at = [&](std::int32_t pitch)
    {
        for (const Note& n : after)
            if (n.pitch == pitch)
                return n;
        return Note {};
    };
    EXPECT_EQ(at(60).start, 2'880);
    EXPECT_EQ(at(60).length, 960);
    EXPECT_EQ(at(62).start, 1'000) << "locked";

    // The locked note has to stay in any new content.
    workspace.snapTicks = 240;
    // `at(62)` is the locked note from the reversed result, so it still carries its lock into the
    // new content.
    setNotes({ note(250, 100, 60), note(470, 100, 64), at(62) });
    choose(1);
    after = notes();
    // With a 240-tick grid, 250 snaps down to 240 and 470 snaps up to 480.
    EXPECT_EQ(at(60).start, 240);
    EXPECT_EQ(at(64).start, 480);
    EXPECT_EQ(at(62).start, 1'000) << "locked";
}

TEST_F(PianoToolsTest, HumanizeKeepsVelocitiesInRangeAndMovesEachBySevenAtMost)
{
    std::vector<Note> before;
    // 48 notes cycle through velocities 1, 127 and 64 so both ends of the range are tried; note 5
    // is locked.
    for (int i = 0; i < 48; ++i)
        before.push_back(note(i * 60, 60, 40 + i, i % 3 == 0 ? 1 : i % 3 == 1 ? 127 : 64, i == 5));
    setNotes(before);
    choose(8);
    const auto after = notes();
    ASSERT_EQ(after.size(), before.size());
    bool anyChanged = false;
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_GE(after[i].velocity, 1);
        EXPECT_LE(after[i].velocity, 127);
        // Each change is measured against the same note's velocity before the tool ran, and may be
        // at most 7.
        EXPECT_LE(std::abs(after[i].velocity - before[i].velocity), 7) << i;
        anyChanged = anyChanged || after[i].velocity != before[i].velocity;
    }
    EXPECT_EQ(after[5].velocity, before[5].velocity) << "locked";
    // With 47 unlocked notes, at least one velocity must change.
    EXPECT_TRUE(anyChanged);
}

TEST_F(PianoToolsTest, AToolChosenAfterTheSelectionOrTheDocumentChangedDoesNothing)
{
    setNotes({ note(0, 240, 60), note(240, 240, 64) });
    struct Case
    {
        const char* name;
        std::function<void(PianoToolsTest&)> change;
    };
    const std::vector<Case> cases {
        { "the note selection changed",
          [](PianoToolsTest& t) { t.workspace.pianoRoll->selectedKeys.pop_back(); } },
        { "the selection emptied", [](PianoToolsTest& t) { t.workspace.pianoRoll->selectedKeys.clear(); } },
        { "another pattern focused",
          [](PianoToolsTest& t) {
              // Setting a clip id focuses a different pattern from the one the menu was opened
              // for.
              t.workspace.selectedClipId =
                  t.workspace.documentSession.song().tracks[keysTrack].midiClips[1].id;
          } },
        { "another track selected",
          [](PianoToolsTest& t) { t.workspace.selectedTrackIndex = keysTrack + 1; } },
        { "a job running", [](PianoToolsTest& t) { t.workspace.jobRunning = true; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        workspace.selectedTrackIndex = keysTrack;
        workspace.selectedClipId.clear();
        // Both notes are selected before the menu is built, as the stale checks need a selection
        // to change.
        workspace.pianoRoll->selectAll();
        ASSERT_EQ(workspace.selectedNotePositions().size(), 2u);
        const auto before = notes();
        const juce::PopupMenu menu = workspace.createPianoToolsMenu();
        c.change(*this);
        // Transpose up, chosen from the menu built before the change.
        EXPECT_TRUE(tests::runMenuItemAction(menu, 5));
        // The focus is restored before comparing, because `notes()` reads whatever pattern is
        // focused.
        workspace.selectedTrackIndex = keysTrack;
        workspace.selectedClipId.clear();
        workspace.jobRunning = false;
        EXPECT_EQ(notes(), before);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
