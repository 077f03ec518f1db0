// The eight main menus of a headless Workspace: their items, ids, texts, shortcut texts, enabled
// and ticked states in the states a user meets, and that building them changes nothing.

#include "workspace/commands/MainMenus.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/MenuEntries.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "delivery/bounce/BounceRequest.h"
#include "document/mixer/TrackFreeze.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::menuEntries;
using tests::MenuEntry;
using tests::menuItem;

// Menus are built two ways: through createMainMenu, which reads the live Workspace, and through
// buildMainMenu on a MainMenuState value, where a test sets focus, recording and scan flags
// directly on the state. menuEntries flattens a menu into entries carrying path, text, id,
// shortcut, enabled and ticked, and menuItem finds an entry by id. Tests change the Workspace
// (selection, job flag, freeze, engine, choosers) and then read the entries. One test checks that
// building any menu, including out-of-range indices, leaves document, selection and engine
// untouched. Indices 0 to 7 are File, Edit, View, Track, Clip, Transport, Tools and Help.
class MainMenusTest : public tests::WorkspaceTest
{
protected:
    // Builds menu index from the current Workspace and flattens it. The entries are a snapshot, so
    // a test calls this again after each change.
    [[nodiscard]] std::vector<MenuEntry> menu(int index) const
    {
        return menuEntries(workspace.createMainMenu(index));
    }

    // Expects every id to be present in the menu with the given enabled state.
    static void expectEnabled(const std::vector<MenuEntry>& entries, std::initializer_list<int> ids,
                              bool enabled)
    {
        for (int id : ids)
        {
            SCOPED_TRACE(id);
            const auto* item = menuItem(entries, id);
            // ASSERT_NE returns only from this helper, so a missing id stops the checks on the
            // rest of the list while the calling test carries on.
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->enabled, enabled);
        }
    }

    // Joins the entries of all eight menus, so an id can be found whichever menu holds it.
    [[nodiscard]] std::vector<MenuEntry> allMenus() const
    {
        std::vector<MenuEntry> all;
        for (int index = 0; index < 8; ++index)
            for (auto& entry : menu(index))
                all.push_back(std::move(entry));
        return all;
    }

    // Each test gets its own Workspace, constructed with true as in the other Workspace tests.
    Workspace workspace { true };
};

TEST_F(MainMenusTest, TheEightNamesAndAnyOtherIndexGivesAnEmptyMenu)
{
    EXPECT_EQ(Workspace::mainMenuNames(),
              juce::StringArray({ "File", "Edit", "View", "Track", "Clip", "Transport", "Tools", "Help" }));
    // Indices below 0 or from 8 upward give an empty menu; each of 0 to 7 gives a non-empty one.
    for (int index : { -1, 8, 100 })
        EXPECT_EQ(workspace.createMainMenu(index).getNumItems(), 0) << index;
    for (int index : { 0, 1, 2, 3, 4, 5, 6, 7 })
        EXPECT_GT(workspace.createMainMenu(index).getNumItems(), 0) << index;
}

TEST_F(MainMenusTest, BuildingEveryMenuChangesNeitherTheDocumentNorTheSelectionNorTheEngine)
{
    // Playback, a track, a two-track clip selection and a status text are set first, so a menu
    // build that touched any of them would show up.
    workspace.attempt([&] { workspace.togglePlayback(); });
    ASSERT_TRUE(workspace.engine.isPlaying());
    workspace.selectedTrackIndex = 2;
    workspace.selectedClipId = workspace.documentSession.song().tracks[2].midiClips[0].id;
    workspace.selectedClipIds = { workspace.selectedClipId };
    workspace.timelineClipSelection = { { "part-1", workspace.selectedClipId }, { "drum-kit", "clip-1" } };
    workspace.statusLine.setText("Before", juce::dontSendNotification);

    const auto revision = workspace.documentSession.revision();
    const auto identity = workspace.documentSession.identity();
    const auto undoSteps = workspace.documentSession.undoStepCount();
    const auto schedule = workspace.engine.diagnostics().preparedScheduleGeneration;
    const auto clipSelection = workspace.timelineClipSelection;
    const auto clipIds = workspace.selectedClipIds;
    const Song song = workspace.documentSession.song();

    // Three rounds over indices -1 to 8 include two out-of-range indices and would catch a change
    // that only builds up on repeated calls.
    for (int round = 0; round < 3; ++round)
        for (int index = -1; index <= 8; ++index)
            (void)workspace.createMainMenu(index);

    EXPECT_EQ(workspace.documentSession.revision(), revision);
    EXPECT_EQ(workspace.documentSession.identity(), identity);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), undoSteps);
    EXPECT_EQ(workspace.documentSession.song(), song);
    EXPECT_EQ(workspace.selectedTrackIndex, 2);
    EXPECT_EQ(workspace.selectedClipIds, clipIds);
    EXPECT_EQ(workspace.timelineClipSelection, clipSelection);
    EXPECT_TRUE(workspace.engine.isPlaying());
    EXPECT_EQ(workspace.engine.diagnostics().preparedScheduleGeneration, schedule);
    EXPECT_EQ(workspace.statusLine.getText(), "Before");
}

TEST_F(MainMenusTest, TheFileMenuListsItsItemsInOrderWithTemplatesDemosAndExports)
{
    struct Line
    {
        std::string path;
        std::string text;
        int id;
        std::string shortcut;
    };
    // Each line gives path, text, id and shortcut. A path names the submenu an item sits in, with
    // / between levels. Separators have the text - and id 0, and submenu headers also have id 0.
    const std::vector<Line> expected {
        { "", "Home: templates and setup", 1013, "" },
        { "", "-", 0, "" },
        { "", "New project", 1001, "Ctrl+N" },
        { "", "New from template", 0, "" },
        { "New from template", "Blank", 10000, "" },
        { "New from template", "Trap", 10001, "" },
        { "New from template", "Boom-Bap", 10002, "" },
        { "New from template", "Lo-Fi", 10003, "" },
        { "New from template", "House", 10004, "" },
        { "New from template", "Techno", 10005, "" },
        { "New from template", "Loop Maker", 10006, "" },
        { "", "Factory demos", 0, "" },
        { "Factory demos", "Trap", 11001, "" },
        { "Factory demos", "Boom-Bap", 11002, "" },
        { "Factory demos", "Lo-Fi", 11003, "" },
        { "Factory demos", "House", 11004, "" },
        { "Factory demos", "Techno", 11005, "" },
        { "Factory demos", "Loop Maker", 11006, "" },
        { "", "Open project...", 1002, "Ctrl+O" },
        { "", "Save", 1003, "Ctrl+S" },
        { "", "Save as...", 1004, "Ctrl+Shift+S" },
        { "", "-", 0, "" },
        { "", "Import audio or MIDI...", 1060, "Ctrl+I" },
        { "", "Import audio...", 1005, "" },
        { "", "Import MIDI...", 1006, "" },
        { "", "Export", 0, "" },
        { "Export", "Export song (WAV / AIFF / MP3)...", 1007, "Ctrl+E" },
        { "Export", "AIFF mix (24-bit)...", 1008, "" },
        { "Export", "Export stems (WAV / AIFF / MP3)...", 1011, "Ctrl+Shift+E" },
        { "Export", "Loop / selection...", 1050, "" },
        { "Export", "Advanced routing export...", 1051, "" },
        { "Export", "Quick MP3 (320 kbps)", 0, "" },
        { "Export/Quick MP3 (320 kbps)", "Song mix...", 1052, "" },
        { "Export/Quick MP3 (320 kbps)", "All-track stems...", 1053, "" },
        { "Export/Quick MP3 (320 kbps)", "Selected-track stems...", 1054, "" },
        { "Export/Quick MP3 (320 kbps)", "Active pattern loop...", 1055, "" },
        { "Export", "-", 0, "" },
        { "Export", "MIDI file...", 1009, "" },
        { "Export", "MIDI stems...", 1010, "" },
        { "", "-", 0, "" },
        { "", "Exit", 1012, "Alt+F4" },
    };
    const auto entries = menu(0);
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(entries[i].path, expected[i].path);
        EXPECT_EQ(entries[i].text, expected[i].text);
        EXPECT_EQ(entries[i].id, expected[i].id);
        EXPECT_EQ(entries[i].shortcut, expected[i].shortcut);
        EXPECT_FALSE(entries[i].ticked);
        // In a fresh Workspace nothing in the File menu is ticked, and every item except the
        // separators is enabled.
        EXPECT_TRUE(entries[i].enabled || entries[i].text == "-");
    }
}

TEST_F(MainMenusTest, WithoutASelectedTrackTheTrackItemsAndAudioToolsAreDisabled)
{
    // An index past the end of the track list counts as no selected track.
    workspace.selectedTrackIndex = 99;
    const auto all = allMenus();
    expectEnabled(all, { 4003, 4060, 4004, 4011, 4012, 4009, 4010, 4013, 4050, 1054 }, false);
    expectEnabled(all, { 2003, 4014, 4008, 4005, 4006, 4007, 6007 }, false); // MIDI only
    expectEnabled(all, { 4001, 4002, 1060, 2004, 5001 }, true);

    struct Tool
    {
        int id;
        const char* text;
        const char* keys;
        bool enabled;
    };
    const std::vector<Tool> tools {
        { 9001, "Select", "1", true },
        { 9006, "Move", "2 / V", true },
        { 9002, "Trim", "3 / T", true },
        { 9003, "Fade", "4 / F", false },
        { 9004, "Scissors / Split", "5 / B", true },
        { 9005, "Erase", "6", true },
        { 9007, "Slip source", "7", false },
        { 9008, "Clip gain", "8 / G", false },
        { 9009, "Loop / Repeat", "9 / R", false },
        { 9010, "Time stretch", "0", false },
    };
    // Only the entries inside the Tools menu's Timeline tool submenu are gathered, to check their
    // order.
    const auto toolsMenu = menu(6);
    std::vector<int> order;
    for (const auto& entry : toolsMenu)
        if (entry.path == "Timeline tool")
            order.push_back(entry.id);
    // Menu order is not id order: Move, with id 9006, comes second, right after Select.
    EXPECT_EQ(order, (std::vector<int> { 9001, 9006, 9002, 9003, 9004, 9005, 9007, 9008, 9009, 9010 }));
    for (const auto& tool : tools)
    {
        SCOPED_TRACE(tool.text);
        const auto* item = menuItem(toolsMenu, tool.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text, tool.text);
        EXPECT_EQ(item->shortcut, tool.keys);
        EXPECT_EQ(item->enabled, tool.enabled);
        EXPECT_EQ(item->ticked, tool.id == 9001); // the Workspace starts on Select
    }

    // On the audio track every tool is offered, and the MIDI-only items stay off.
    workspace.selectedTrackIndex = 6;
    // On track 6, the audio track, the tools that are off above (Fade, and Slip source through
    // Time stretch) are enabled, while the MIDI-only items stay disabled.
    const auto onAudio = allMenus();
    expectEnabled(onAudio, { 9001, 9003, 9006, 9007, 9008, 9009, 9010, 4003, 4004, 4009 }, true);
    expectEnabled(onAudio, { 2003, 4014, 4008, 4005, 4006, 4007, 6007 }, false);
}

TEST_F(MainMenusTest, WhileAJobRunsOnlyTheAlwaysItemsStayEnabled)
{
    workspace.jobRunning = true;
    const auto all = allMenus();
    // The menus are built while jobRunning is set, and the flag is cleared at once; the checks
    // read the captured entries.
    workspace.jobRunning = false;

    // These ids stay enabled while a job runs. The next list, which includes New project and Play,
    // follows the job gate and turns off.
    expectEnabled(all, { 5002, 1012, 1013, 5013, 5017, 7001, 7002, 7003, 7004, 2060 }, true);
    expectEnabled(all, { 1001, 1002, 1003, 1004, 1060, 5001, 5005, 5009, 6001, 6002, 9001, 9101, 9201, 4001 },
                  false);
    // Without a text editor in focus the clipboard items follow the gate.
    expectEnabled(all, { 2001, 2002, 2005, 2006, 2007, 2008, 2009, 2010 }, false);
    // The submenus that are always open stay open; the others close.
    EXPECT_TRUE(tests::submenuNamed(all, "Timeline tool")->enabled);
    EXPECT_TRUE(tests::submenuNamed(all, "Position display")->enabled);
    // Recording count-in, Export and New from template close with the gate, while Timeline tool
    // and Position display stay open.
    EXPECT_FALSE(tests::submenuNamed(all, "Recording count-in")->enabled);
    EXPECT_FALSE(tests::submenuNamed(all, "Export")->enabled);
    EXPECT_FALSE(tests::submenuNamed(all, "New from template")->enabled);
}

TEST_F(MainMenusTest, ClipsOnTwoTracksAllowOnlyBounceExportAndLoop)
{
    const Song& song = workspace.documentSession.song();
    const std::string keys = song.tracks[2].midiClips[0].id;
    const std::string keysSecond = song.tracks[2].midiClips[1].id;
    workspace.selectedTrackIndex = 0;
    workspace.selectedClipId = "clip-1";
    workspace.selectedClipIds = { "clip-1" };
    // The timeline selection holds one clip on drum-kit and one on part-1, so it spans two tracks
    // even though selectedClipIds lists only clip-1.
    workspace.timelineClipSelection = { { "drum-kit", "clip-1" }, { "part-1", keys } };
    ASSERT_TRUE(workspace.clipSelectionSpansTracks());
    const auto bounce = workspace.selectedClipsForBounce();
    // Bounce takes its clips from the timeline selection, as MIDI clips in the order given, with
    // no audio clips and no note selection.
    EXPECT_EQ(bounce.midiClips, (std::vector<ClipRef> { { "drum-kit", "clip-1" }, { "part-1", keys } }));
    EXPECT_TRUE(bounce.audioClips.empty());
    EXPECT_FALSE(bounce.notes.has_value());

    auto clip = menu(4);
    // Across tracks the single-track clip items are off, and only the next list stays on, along
    // with 5510 in the Transport menu.
    expectEnabled(clip, { 8009, 8010, 8008, 8001, 8002, 8003, 8007 }, false);
    expectEnabled(clip, { 8080, 1050, 8012, 8081, 6007 }, true);
    expectEnabled(menu(5), { 5510 }, true);

    // Two clips of one track: the single-track items come back, and Join needs both.
    workspace.selectedTrackIndex = 2;
    workspace.selectedClipId = keys;
    workspace.selectedClipIds = { keys, keysSecond };
    workspace.timelineClipSelection = { { "part-1", keys }, { "part-1", keysSecond } };
    ASSERT_FALSE(workspace.clipSelectionSpansTracks());
    clip = menu(4);
    // Two clips of part-1 bring the single-track items back, and 8008 is on only while both clips
    // are selected.
    expectEnabled(clip, { 8009, 8010, 8008, 8001, 8002, 8003, 8007, 8080, 1050 }, true);
    expectEnabled(clip, { 8004, 8005, 8006, 8064, 8060, 8061, 8063 }, false); // audio only
    expectEnabled(clip, { 8011 }, false);                                     // nothing on the clipboard

    workspace.selectedClipIds = { keys };
    workspace.timelineClipSelection = { { "part-1", keys } };
    // With one clip left, 8008 turns off while 8009 and 8001 stay on.
    expectEnabled(menu(4), { 8008 }, false);
    expectEnabled(menu(4), { 8009, 8001 }, true);

    // No clip at all: no bounce, no loop around the selection.
    workspace.selectedClipId.clear();
    workspace.selectedClipIds.clear();
    workspace.timelineClipSelection.clear();
    // With no clip selected, 8080, 1050 and 8009 turn off, and so does 5510 in Transport.
    expectEnabled(menu(4), { 8080, 1050, 8009 }, false);
    expectEnabled(menu(5), { 5510 }, false);
}

TEST_F(MainMenusTest, EitherTrackOfAFrozenPairOffersOnlyUnfreeze)
{
    workspace.selectedTrackIndex = 2;
    // Before any freeze, the track offers 4014 and 4013 but not 4015.
    expectEnabled(menu(3), { 4014, 4013 }, true);
    expectEnabled(menu(3), { 4015 }, false);

    workspace.edit(
        [](Song& song)
        {
            song.tracks[2].notes.push_back(Note {});
            const Song source = song;
            auto render = std::make_shared<AudioAsset>();
            render->id = "render";
            render->name = "Freeze render";
            render->sampleRate = 8000;
            render->channels = 2;
            // The render is sized to the song's length at 8000 Hz, rounded up, plus 8000 frames
            // (one more second). It holds frames × channels values, all set to 0.25.
            const auto frames = static_cast<std::uint64_t>(
                std::ceil(secondsAtTick(song, arrangementEndTick(song)) * render->sampleRate) + 8000);
            render->floatSamples.assign(frames * render->channels, 0.25f);
            // source is the song as it was before the freeze, and a successful call adds one link
            // to frozenTracks naming part-1's pair.
            applyTrackFreeze(song, source, "part-1", render);
        });
    const Song& song = workspace.documentSession.song();
    // The status line text is attached to the failure message, so a refused freeze explains
    // itself.
    ASSERT_EQ(song.frozenTracks.size(), 1u) << workspace.statusLine.getText().toStdString();
    const auto& link = song.frozenTracks.front();
    int checked = 0;
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
    {
        const auto& id = song.tracks[i].id;
        if (id != link.sourceTrackId && id != link.audioTrackId)
            continue;
        SCOPED_TRACE(id);
        workspace.selectedTrackIndex = static_cast<int>(i);
        const auto track = menu(3);
        expectEnabled(track, { 4015 }, true);
        expectEnabled(track, { 4014, 4013 }, false);
        ++checked;
    }
    // Both tracks of the pair must be found in the song; a link naming a missing track fails here.
    EXPECT_EQ(checked, 2);
}

TEST_F(MainMenusTest, TransportAndToolsFollowTheEngineTogglesAndSelectors)
{
    // The selectors as the toolbar fills them.
    const auto fill = [](juce::ComboBox& box, const juce::StringArray& items)
    {
        // Items are added only once, with ids starting at 1, and id 1 is selected without a
        // notification.
        if (box.getNumItems() == 0)
            box.addItemList(items, 1);
        box.setSelectedId(1, juce::dontSendNotification);
    };
    fill(workspace.countInChooser, { "Count-in: off", "Count-in: 1 bar", "Count-in: 2 bars" });
    fill(workspace.positionDisplayChooser,
         { "Bars / beats", "Clock", "Seconds", "Samples", "Timecode (30 fps)", "Time remaining" });
    fill(workspace.timelineSnapChooser, { "1/4 snap", "1/8 snap", "1/16 snap", "1/32 snap" });
    workspace.edit([](Song& song) { song.loopRange.reset(); });

    auto transport = menu(5);
    EXPECT_EQ(menuItem(transport, 5001)->text, "Play");
    EXPECT_EQ(menuItem(transport, 5001)->shortcut, "Space");
    EXPECT_EQ(menuItem(transport, 5003)->text, "Record armed tracks");
    EXPECT_EQ(menuItem(transport, 5004)->text, "Quick audio take");
    EXPECT_EQ(menuItem(transport, 5503), nullptr);
    EXPECT_TRUE(menuItem(transport, 5011)->ticked);
    EXPECT_FALSE(menuItem(transport, 5009)->ticked);
    // With no loop range in the song, 5512 is disabled, and 5503 is absent while nothing records.
    EXPECT_FALSE(menuItem(transport, 5512)->enabled); // no custom loop range

    workspace.attempt([&] { workspace.togglePlayback(); });
    ASSERT_TRUE(workspace.engine.isPlaying());
    // Each chooser id shows as a tick on base + id. Count-in 2 ticks 5302 and position display 3
    // ticks 5403. In Tools, snap 2 ticks 9202, piano tool 4 ticks 9104 and timeline tool 6 ticks
    // 9006.
    workspace.countInChooser.setSelectedId(2, juce::dontSendNotification);
    workspace.positionDisplayChooser.setSelectedId(3, juce::dontSendNotification);
    workspace.timelineSnapChooser.setSelectedId(2, juce::dontSendNotification);
    workspace.edit([](Song& song) { song.loopRange = TimelineLoopRange { 0, 3840 }; });
    ASSERT_TRUE(workspace.documentSession.song().loopRange.has_value()) << workspace.statusLine.getText();
    workspace.clickToggle.setToggleState(true, juce::dontSendNotification);
    workspace.muteToggle.setToggleState(true, juce::dontSendNotification);
    workspace.loopEnabled = true;
    workspace.keyboardVisible = true;
    workspace.timelineTool = 6;
    workspace.pianoTool = 4;

    transport = menu(5);
    // While the engine plays, item 5001 reads Pause instead of Play.
    EXPECT_EQ(menuItem(transport, 5001)->text, "Pause");
    for (int id : { 5301, 5302, 5303 })
        EXPECT_EQ(menuItem(transport, id)->ticked, id == 5302) << id;
    for (int id = 5401; id <= 5406; ++id)
        EXPECT_EQ(menuItem(transport, id)->ticked, id == 5403) << id;
    EXPECT_TRUE(menuItem(transport, 5010)->ticked);
    EXPECT_TRUE(menuItem(transport, 5009)->ticked);
    EXPECT_TRUE(menuItem(transport, 5013)->ticked);
    EXPECT_TRUE(menuItem(transport, 5512)->enabled);
    // The toggles and flags set above show as ticks on 5010, 5009 and 5013 in Transport and on
    // 4011 in Track, while 4012 stays unticked.
    EXPECT_TRUE(menuItem(menu(3), 4011)->ticked);
    EXPECT_FALSE(menuItem(menu(3), 4012)->ticked);

    const auto tools = menu(6);
    for (int id = 9201; id <= 9204; ++id)
        EXPECT_EQ(menuItem(tools, id)->ticked, id == 9202) << id;
    for (int id = 9101; id <= 9106; ++id)
        EXPECT_EQ(menuItem(tools, id)->ticked, id == 9104) << id;
    for (int id = 9001; id <= 9010; ++id)
        EXPECT_EQ(menuItem(tools, id)->ticked, id == 9006) << id;
    EXPECT_EQ(menuItem(tools, 9106)->text, "Paint");
}

TEST_F(MainMenusTest, TheDuplicateItemFollowsTheEditFocus)
{
    // With the timeline as edit target, item 2010 duplicates clips and carries two shortcuts;
    // otherwise it duplicates notes.
    workspace.editTargetIsTimeline = true;
    const auto edit = menu(1);
    const auto* item = menuItem(edit, 2010);
    EXPECT_EQ(item->text, "Duplicate selected clips");
    EXPECT_EQ(item->shortcut, "Ctrl+D / Ctrl+B");
    workspace.editTargetIsTimeline = false;
    EXPECT_EQ(menuItem(menu(1), 2010)->text, "Duplicate selected notes");

    // Focus in a track header (the timeline's rows decide that; stated here).
    MainMenuState state = workspace.mainMenuState();
    // trackHeaderFocused is set on a copy of the state. buildMainMenu then retitles 2010 for
    // tracks and gives it Ctrl+D alone.
    state.trackHeaderFocused = true;
    const auto header = menuEntries(buildMainMenu(1, state));
    EXPECT_EQ(menuItem(header, 2010)->text, "Duplicate selected track");
    EXPECT_EQ(menuItem(header, 2010)->shortcut, "Ctrl+D");
}

TEST_F(MainMenusTest, UndoAndRedoFollowTheHistoryAndTextEditorsOpenTheClipboardItems)
{
    expectEnabled(menu(1), { 2001, 2002 }, false);
    workspace.edit([](Song& song) { song.title = "Edited"; });
    expectEnabled(menu(1), { 2001 }, true);
    expectEnabled(menu(1), { 2002 }, false);
    // applyHistory(false) steps back once, so Undo turns off and Redo turns on.
    workspace.applyHistory(false);
    expectEnabled(menu(1), { 2001 }, false);
    expectEnabled(menu(1), { 2002 }, true);

    // Focus is a display matter; the focus cases are stated on a busy Workspace's state.
    workspace.jobRunning = true;
    // The copied state keeps jobRunning true after the Workspace flag is cleared, so each case
    // shows what text focus alone opens.
    MainMenuState busy = workspace.mainMenuState();
    workspace.jobRunning = false;
    struct Case
    {
        const char* what;
        bool textEditor;
        bool writable;
        bool clipboard;
        bool history;
    };
    // With no editor, everything is off. A read-only editor opens the clipboard items but not the
    // history items; only a writable one opens Undo and Redo too. Item 2010 stays off in every
    // case.
    for (const Case& c : { Case { "no editor", false, false, false, false },
                           Case { "read-only editor", true, false, true, false },
                           Case { "writable editor", true, true, true, true } })
    {
        SCOPED_TRACE(c.what);
        busy.textEditorFocused = c.textEditor;
        busy.writableTextEditor = c.writable;
        const auto edit = menuEntries(buildMainMenu(1, busy));
        expectEnabled(edit, { 2005, 2006, 2007, 2008, 2009 }, c.clipboard);
        expectEnabled(edit, { 2001, 2002 }, c.history);
        expectEnabled(edit, { 2010 }, false);
    }
}

TEST_F(MainMenusTest, RecordingTakesAndScansChangeTheirItems)
{
    const MainMenuState idle = workspace.mainMenuState();
    // A fresh Workspace is editing; each case below copies this state and clears editing.
    ASSERT_TRUE(idle.editing);

    MainMenuState take = idle;
    take.editing = false;
    take.midiTakeActive = true;
    auto transport = menuEntries(buildMainMenu(5, take));
    EXPECT_EQ(menuItem(transport, 5003)->text, "Finish recording");
    EXPECT_TRUE(menuItem(transport, 5003)->enabled);
    // A MIDI take retitles 5003 to Finish recording but does not add 5503.
    EXPECT_EQ(menuItem(transport, 5503), nullptr);

    MainMenuState recording = idle;
    recording.editing = false;
    recording.trackRecording = true;
    transport = menuEntries(buildMainMenu(5, recording));
    EXPECT_EQ(menuItem(transport, 5003)->text, "Finish recording");
    EXPECT_TRUE(menuItem(transport, 5003)->enabled);
    // Only track recording adds 5503, the recovery item; a running job then disables both it and
    // 5003.
    ASSERT_NE(menuItem(transport, 5503), nullptr);
    EXPECT_EQ(menuItem(transport, 5503)->text, "Save retained recording recovery...");
    EXPECT_TRUE(menuItem(transport, 5503)->enabled);
    recording.jobRunning = true;
    transport = menuEntries(buildMainMenu(5, recording));
    EXPECT_FALSE(menuItem(transport, 5003)->enabled);
    EXPECT_FALSE(menuItem(transport, 5503)->enabled);

    MainMenuState quick = idle;
    quick.editing = false;
    quick.quickTakeRecording = true;
    transport = menuEntries(buildMainMenu(5, quick));
    EXPECT_EQ(menuItem(transport, 5004)->text, "Stop quick audio take");
    EXPECT_TRUE(menuItem(transport, 5004)->enabled);

    MainMenuState scanning = idle;
    scanning.scanning = true;
    const auto tools = menuEntries(buildMainMenu(6, scanning));
    // While scanning, 6002 and 6003 are off and 6004 is on. The live Workspace is not scanning, so
    // there 6004 is off.
    expectEnabled(tools, { 6002, 6003 }, false);
    expectEnabled(tools, { 6004 }, true);
    expectEnabled(menuEntries(workspace.createMainMenu(6)), { 6004 }, false);
}

TEST_F(MainMenusTest, TheHelpMenu)
{
    const auto help = menu(7);
    // Help holds four items and one separator, and About has id 7004.
    ASSERT_EQ(help.size(), 5u);
    EXPECT_EQ(help[0].text, "Windows user guide...");
    EXPECT_EQ(help[1].text, "Start here / installation instructions...");
    EXPECT_EQ(help[2].text, "Keyboard shortcuts...");
    EXPECT_EQ(help[2].shortcut, "F1");
    EXPECT_EQ(help[3].text, "-");
    EXPECT_EQ(help[4].text, "About Quillvane...");
    EXPECT_EQ(help[4].id, 7004);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
