// The track list beside the timeline in a window: which header each row gets, what a track
// header shows and where, the shared row height dragged at a row's edge, folder rows moved by
// dragging and driven by keys, and the take lanes with their controls.

#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/timeline/TrackHeaderList.h"
#include "workspace/timeline/TrackRow.h"

#include "workspace/support/ShownWorkspace.h"

#include "document/folders/TrackFolderEdits.h"
#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "support/InstalledSongRulesScope.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The folder id used when grouping and in every later check of root order and collapse state.
const std::string boxFolder = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

// Two MIDI take lanes on a track, "Take 1" and "Take 2", over bars 2 and 3.
std::shared_ptr<const RecordingSessionState> twoTakes(const std::string& trackId)
{
    // The group starts at tick 3'840 and runs 7'680 ticks, covering 3'840 to 11'520, which are
    // bars 2 and 3 at 3'840 ticks a bar.
    RecordingState state;
    RecordingGroup group;
    group.id = "group";
    group.kind = RecordingMediaKind::midi;
    group.unit = RecordingTimeUnit::ticks;
    group.sampleRate = 0;
    group.startTick = 3'840;
    group.length = 7'680;
    state.groups = { group };
    auto capsule = std::make_shared<Song>();
    Track source;
    source.id = "capsule";
    // Twelve notes every 640 ticks, each 320 long, fill 0 to 7'680. The pitch steps by 5 mod 12,
    // so i = 3 gives 60 + 15 % 12 = 63.
    for (int i = 0; i < 12; ++i)
    {
        Note note;
        note.start = i * 640;
        note.length = 320;
        note.pitch = 60 + (i * 5) % 12;
        source.notes.push_back(note);
    }
    capsule->tracks.push_back(source);
    for (const char* pass : { "1", "2" })
    {
        // Both takes point at the same capsule "source" over 0 to 7'680. The lanes differ only in
        // id, pass and label, and all of them sit on the given track.
        state.takes.push_back(
            RecordingMidiTake { std::string("take-") + pass, "source", "capsule", 0, 7'680 });
        state.lanes.push_back(
            RecordingLane { std::string("lane-") + pass, "group", std::string("pass-") + pass, trackId,
                            std::string("take-") + pass, std::string("Take ") + pass, false });
    }
    auto resources = std::make_shared<RecordingSessionResources>();
    // The key "source" must match the takes' capsule name, or the takes have no notes to show.
    resources->midiCapsuleSongs["source"] = capsule;
    auto choices = std::make_shared<RecordingSessionState>();
    choices->state = state;
    choices->resources = resources;
    return choices;
}

class TrackHeaderListTest : public tests::ShownWorkspaceTest
{
protected:
    void SetUp() override
    {
        // Hides the start page and refreshes after the shown workspace is set up, so the track
        // list holds rows.
        ShownWorkspaceTest::SetUp();
        workspace->showStartPage(false);
        workspace->refresh();
        tests::ui::dispatchPendingMessages();
    }

    [[nodiscard]] const Song& song() const { return workspace->documentSession.song(); }
    [[nodiscard]] juce::Component* rowComponent(int row) const
    {
        return workspace->trackList.getComponentForRowNumber(row);
    }
    void refreshList()
    {
        // Refreshes the workspace, rebuilds the timeline's rows and then updates the list. The
        // list reads its rows from that layout, so the layout is rebuilt first.
        workspace->refresh();
        workspace->timeline->rebuildRows(false);
        workspace->trackList.updateContent();
        tests::ui::dispatchPendingMessages();
    }
    void groupIntoFolder(const std::vector<std::string>& trackIds)
    {
        // Captures the edit context before changing anything, so the commit is made against the
        // document as it was.
        const EditContext context = workspace->documentSession.captureEditContext({}, false);
        TrackFolderState folders = flatTrackFolderState(song());
        std::vector<TrackFolderChild> items;
        for (const auto& id : trackIds)
            items.push_back({ TrackFolderChildKind::track, id });
        // Groups the tracks into the "Rhythm" folder, starting from a flat folder state of the
        // song.
        groupTrackFolderItems(folders, song(), boxFolder, "Rhythm", items);
        ASSERT_TRUE(workspace->documentSession.commitFolderEdit(folders, context, "Group"));
        refreshList();
    }

    tests::InstalledSongRulesScope rules;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(TrackHeaderListTest, EachKindOfRowGetsItsOwnHeaderAndARowPastTheEndGetsNone)
{
    // Builds a layout with every kind of row: a folder over tracks 1 and 2, and the two take lanes
    // of track 0 expanded.
    groupIntoFolder({ song().tracks[1].id, song().tracks[2].id });
    workspace->timeline->takeServices.collect = [this] { return twoTakes(song().tracks[0].id); };
    // Resetting takeChoicesContext makes the rebuild collect the takes again through the replaced
    // collect.
    workspace->timeline->takeChoicesContext.reset();
    workspace->timeline->rebuildRows(false);
    workspace->timeline->toggleTakesCollapsed(song().tracks[0].id,
                                              workspace->documentSession.captureEditContext({}, false));
    refreshList();

    const auto& rows = workspace->timeline->rowLayout.rows;
    ASSERT_GE(rows.size(), 5u);
    for (int i = 0; i < workspace->getNumRows(); ++i)
    {
        juce::Component* offered = nullptr;
        // With nothing offered, the call creates a header of the row's kind, and the test takes
        // ownership of it.
        std::unique_ptr<juce::Component> made(workspace->refreshComponentForRow(i, false, offered));
        const auto& row = rows[static_cast<std::size_t>(i)];
        if (row.isFolderRow())
            EXPECT_NE(dynamic_cast<Workspace::FolderRow*>(made.get()), nullptr) << i;
        else if (row.isTrackRow())
            EXPECT_NE(dynamic_cast<Workspace::TrackRow*>(made.get()), nullptr) << i;
        else
            EXPECT_NE(dynamic_cast<Workspace::TakeRow*>(made.get()), nullptr) << i;
        // The offered component of another kind goes, one of the same kind is kept.
        juce::Component* kept = made.get();
        // Offers the made component back. A component of the same kind is updated and returned, so
        // the pointer must not change.
        made.reset(workspace->refreshComponentForRow(i, false, made.release()));
        EXPECT_EQ(made.get(), kept) << i;
    }
    auto* offered = new juce::Component;
    // For a row past the end the result is null. By the list model convention the offered
    // component is deleted by the call, so it is not freed here.
    EXPECT_EQ(workspace->refreshComponentForRow(workspace->getNumRows(), false, offered), nullptr);

    // The take rows under the first track.
    auto* take = dynamic_cast<Workspace::TakeRow*>(rowComponent(1));
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->takeButton.getButtonText(), "Take 1");
    EXPECT_EQ(take->takeButton.getName(), "Take 1 on " + juce::String(song().tracks[0].name));
    EXPECT_EQ(
        take->takeButton.getTooltip(),
        "Select this take. Space auditions, Enter applies; drag a phrase in the lane to use part of it.");
    EXPECT_FALSE(take->takeButton.getToggleState());
    // triggerClick acts through a posted message, so the click takes effect only after dispatch.
    take->takeButton.triggerClick();
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(workspace->timeline->selectedLaneId, "lane-1");
    EXPECT_EQ(
        workspace->statusLine.getText(),
        "Take 1 selected. Audition to listen; Use Take applies it. Drag across its lane to choose a phrase.");
    // The row is looked up again because the list may have refreshed its component when the
    // selection changed.
    take = dynamic_cast<Workspace::TakeRow*>(rowComponent(1));
    ASSERT_NE(take, nullptr);
    EXPECT_TRUE(take->takeButton.getToggleState());

    // A pass still being recorded is shown but cannot be chosen.
    RecordingTimelineRow live = rows[1];
    live.laneId.clear();
    live.livePass = true;
    live.label = "Recording pass 1";
    Workspace::TakeRow pass(*workspace);
    pass.sync(live);
    EXPECT_FALSE(pass.takeButton.isEnabled());
    EXPECT_EQ(pass.takeButton.getTooltip(),
              "This pass is being recorded. It becomes available after the completed take is retained.");

    // Gives the workspace a size before syncing the take controls, so the Use button is checked at
    // a laid-out size.
    workspace->setSize(1100, 620);
    tests::ui::dispatchPendingMessages();
    workspace->timeline->syncTakeControls();
    EXPECT_TRUE(workspace->timeline->useButton.isVisible());
    EXPECT_EQ(workspace->timeline->useButton.getButtonText(), "Use Take");
}

TEST_F(TrackHeaderListTest, APressOnATakeLaneSelectsTheTakeAndADragChoosesAPhrase)
{
    auto& timeline = *workspace->timeline;
    std::vector<std::string> used;
    timeline.takeServices.collect = [this] { return twoTakes(song().tracks[0].id); };
    timeline.takeServices.use = [&](const std::string&, const std::string& pass, std::uint64_t start,
                                    std::uint64_t end, bool whole) {
        used.push_back(pass + " " + std::to_string(start) + "-" + std::to_string(end) +
                       (whole ? " whole" : ""));
    };
    timeline.takeChoicesContext.reset();
    timeline.rebuildRows(false);
    timeline.toggleTakesCollapsed(song().tracks[0].id,
                                  workspace->documentSession.captureEditContext({}, false));
    refreshList();
    ASSERT_TRUE(timeline.rowLayout.rows[2].isTakeRow());
    // 28 px above the first row, plus 2.5 row heights, is the middle of row 2, the "Take 2" lane.
    // With 48 px rows that is y = 148.
    const float laneY = 28.0f + 2.5f * static_cast<float>(timeline.rowLayout.rowHeight); // "Take 2"
    // Tick 4'800 lies inside the takes' span of 3'840 to 11'520.
    const float startX = 4'800.0f * timeline.pixelsPerTick;

    // Two presses without a drag: the whole take.
    for (int i = 0; i < 2; ++i)
    {
        mouse.press(timeline, { startX, laneY });
        mouse.release(timeline, { startX, laneY });
    }
    EXPECT_EQ(timeline.selectedLaneId, "lane-2");
    EXPECT_EQ(timeline.useButton.getButtonText(), "Use Take");
    timeline.useButton.triggerClick();
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(used, (std::vector<std::string> { "pass-2 0-0 whole" }));

    // A drag right to left leaves a phrase, used from its smaller to its larger end.
    const float endX = 2.0f * 3'840.0f * timeline.pixelsPerTick; // bar 3, on the grid
    mouse.press(timeline, { endX + 2'000.0f * timeline.pixelsPerTick, laneY });
    mouse.dragTo(timeline, { endX + 3.0f, laneY });
    mouse.release(timeline, { endX + 3.0f, laneY });
    EXPECT_EQ(timeline.useButton.getButtonText(), "Use Phrase");
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*workspace), "take-lanes.png"));
    timeline.useButton.triggerClick();
    tests::ui::dispatchPendingMessages();
    ASSERT_EQ(used.size(), 2u);
    // 3840 is bar 3 counted from the take's start: 7'680 − 3'840. Only the start is checked, since
    // the end comes from a pixel position.
    EXPECT_EQ(used[1].substr(0, 12), "pass-2 3840-");

    // After a zoom change the phrase is dropped, with a word, and Use does nothing.
    timeline.pixelsPerTick *= 2.0f;
    timeline.syncTakeControls();
    EXPECT_EQ(workspace->statusLine.getText(),
              "Timeline zoom changed. Select the phrase again before using it.");
    EXPECT_EQ(timeline.useButton.getButtonText(), "Use Take");
}

// Take lanes draw on their own rows: the selected one on the selection colour, the others on the
// panel colour, each with its take's span, and a phrase chosen by a drag over the selected lane.
TEST_F(TrackHeaderListTest, TakeLanesDrawTheirRowsTheSelectedTakeAndItsPhrase)
{
    auto& timeline = *workspace->timeline;
    timeline.takeServices.collect = [this] { return twoTakes(song().tracks[0].id); };
    timeline.takeChoicesContext.reset();
    timeline.rebuildRows(false);
    timeline.toggleTakesCollapsed(song().tracks[0].id,
                                  workspace->documentSession.captureEditContext({}, false));
    refreshList();
    ASSERT_TRUE(timeline.rowLayout.rows[1].isTakeRow());
    ASSERT_TRUE(timeline.rowLayout.rows[2].isTakeRow());
    const int rowHeight = timeline.rowLayout.rowHeight;
    const auto rowCentre = [&](int row)
    { return 28.0f + (static_cast<float>(row) + 0.5f) * static_cast<float>(rowHeight); };
    const float px = timeline.pixelsPerTick;
    // Dragging across row 2 from tick 4'800 to 7'680 selects lane 2 and chooses that stretch as
    // its phrase.
    mouse.press(timeline, { 4'800.0f * px, rowCentre(2) });
    mouse.dragTo(timeline, { 7'680.0f * px, rowCentre(2) });
    mouse.release(timeline, { 7'680.0f * px, rowCentre(2) });
    ASSERT_EQ(timeline.selectedLaneId, "lane-2");
    ASSERT_EQ(timeline.useButton.getButtonText(), "Use Phrase");

    const juce::Image image = tests::ui::snapshotOf(timeline);
    // `down` pixels below the row's top.
    const auto at = [&](float tick, int row, int down)
    { return image.getPixelAt(static_cast<int>(tick * px), 28 + row * rowHeight + down); };
    // Past the takes' end (bar 3), only the row fill shows.
    EXPECT_EQ(at(13'000.0f, 1, rowHeight / 2), opaquePaletteColour(palette::panel));
    EXPECT_EQ(at(13'000.0f, 2, rowHeight / 2), opaquePaletteColour(palette::selection));
    // Inside the span the track colour shows through; the phrase marks its stretch further (both
    // points between the take's notes, under the label band).
    EXPECT_NE(at(5'520.0f, 1, 26), opaquePaletteColour(palette::panel));
    EXPECT_NE(at(5'520.0f, 2, 26), at(8'720.0f, 2, 26));
    EXPECT_TRUE(tests::ui::saveShot(image, "take-lane-rows.png"));
}

TEST_F(TrackHeaderListTest, ATrackHeaderPlacesItsControlsAndExplainsThem)
{
    workspace->edit(
        [](Song& edited)
        {
            // Appends a track of kind 1 with no takes, so it is the last index.
            Track audio;
            audio.id = "audio-1";
            audio.name = "Audio 1";
            audio.trackKind = 1;
            edited.tracks.push_back(audio);
        });
    const int audioIndex = static_cast<int>(song().tracks.size()) - 1;
    // A row of its own at 220 × 48, outside the list, so its controls sit at fixed pixels.
    Workspace::TrackRow row(*workspace);
    row.setSize(220, 48);
    row.sync(audioIndex);

    // The four buttons of the top line stand 20 px apart, from x = 138 to 198.
    EXPECT_EQ(row.recordArmButton.getX(), 138);
    EXPECT_EQ(row.muteButton.getX(), 158);
    EXPECT_EQ(row.soloButton.getX(), 178);
    EXPECT_EQ(row.automationButton.getX(), 198);
    // The second line starts at y = 24: volume, pan and the monitor button, each 16 px tall.
    EXPECT_EQ(row.monitorButton.getBounds(), juce::Rectangle<int>(166, 24, 50, 16));
    EXPECT_EQ(row.volumeSlider.getBounds(), juce::Rectangle<int>(30, 24, 53, 16));
    EXPECT_EQ(row.panSlider.getBounds(), juce::Rectangle<int>(107, 24, 53, 16));
    EXPECT_FALSE(row.takesButton.isVisible()) << "no takes on this track";
    EXPECT_EQ(row.nameButton.getX(), 6);
    EXPECT_EQ(row.nameButton.getTooltip(),
              "Audio 1 | Audio clips - right-click to add, import, rename, or delete a track");
    EXPECT_EQ(row.monitorButton.getButtonText(), "No input") << "an audio track without an interface";
    EXPECT_TRUE(row.getProperties()["quillvane.trackHeader"]);

    // With takes the name moves right of the takes switch.
    workspace->timeline->takeServices.collect = [] { return twoTakes("audio-1"); };
    workspace->timeline->takeChoicesContext.reset();
    workspace->timeline->rebuildRows(false);
    row.sync(audioIndex);
    EXPECT_TRUE(row.takesButton.isVisible());
    EXPECT_EQ(row.takesButton.getButtonText(), "+");
    EXPECT_EQ(row.takesButton.getName(), "Expand takes: Audio 1");
    EXPECT_EQ(row.nameButton.getX(), 26);
    // The switch acts through a posted message and the row reads its state only on sync, so the
    // test dispatches and then syncs.
    row.takesButton.triggerClick();
    tests::ui::dispatchPendingMessages();
    row.sync(audioIndex);
    EXPECT_EQ(row.takesButton.getButtonText(), "-");
    EXPECT_EQ(row.takesButton.getName(), "Collapse takes: Audio 1");
}

TEST_F(TrackHeaderListTest, LockedTracksAndReadAutomationDisableWhatTheyMust)
{
    const std::string id = song().tracks[2].id;
    workspace->edit(
        [&](Song& edited)
        {
            // A Read volume lane with one point on track 2 disables only the volume slider. Pan
            // and record arm stay enabled.
            AutomationLane lane;
            lane.id = "lane-volume";
            lane.targetId = id;
            lane.target = AutomationTarget::volume;
            AutomationPoint point;
            point.value = 0.25;
            lane.points = { point };
            edited.automationLanes.push_back(lane);
        });
    Workspace::TrackRow row(*workspace);
    row.setSize(220, 48);
    row.sync(2);
    EXPECT_FALSE(row.volumeSlider.isEnabled());
    EXPECT_EQ(row.volumeSlider.getTooltip(),
              "Volume follows Read automation. Turn the lane off to adjust it manually.");
    EXPECT_TRUE(row.panSlider.isEnabled());
    EXPECT_TRUE(row.recordArmButton.isEnabled());
    const auto engine = workspace->engine.trackMixState(id);
    // The engine may hold no state for the track, so its gain is compared only when present.
    if (engine.present)
    {
        EXPECT_FLOAT_EQ(static_cast<float>(row.volumeSlider.getValue()), engine.gain) << "the engine's value";
    }

    // Locking the track disables mute, solo, pan and record arm, and the record arm's tooltip
    // tells why.
    workspace->edit([&](Song& edited) { edited.findTrack(id)->locked = true; });
    row.sync(2);
    EXPECT_FALSE(row.muteButton.isEnabled());
    EXPECT_FALSE(row.soloButton.isEnabled());
    EXPECT_FALSE(row.panSlider.isEnabled());
    EXPECT_FALSE(row.recordArmButton.isEnabled());
    EXPECT_EQ(row.recordArmButton.getTooltip(), "Unlock this track before recording.");
}

TEST_F(TrackHeaderListTest, TheThirdRowsEdgeDraggedThirtyPixelsMakesEveryRowTenTaller)
{
    ASSERT_EQ(workspace->trackHeight, 48);
    auto* third = dynamic_cast<Workspace::TrackRow*>(rowComponent(2));
    ASSERT_NE(third, nullptr);
    // Two pixels above the third row's bottom lies on the edge that resizes.
    const juce::Point<float> edge(40.0f, static_cast<float>(third->getHeight() - 2));
    mouse.press(*third, edge);
    mouse.dragTo(*third, edge.translated(0.0f, 30.0f));
    // Consistent with the edge's travel being shared by the three rows down to it: 30 / 3 = 10,
    // and later 60 / 3 = 20 gives 68.
    EXPECT_EQ(workspace->trackHeight, 58);
    EXPECT_EQ(workspace->statusLine.getText(), "Track height 58 px");
    EXPECT_EQ(workspace->timeline->rowLayout.rowHeight, 58);
    // The far drags show the height held between 48 and 240.
    mouse.dragTo(*third, edge.translated(0.0f, 2'000.0f));
    EXPECT_EQ(workspace->trackHeight, 240);
    mouse.dragTo(*third, edge.translated(0.0f, -2'000.0f));
    EXPECT_EQ(workspace->trackHeight, 48);
    mouse.dragTo(*third, edge.translated(0.0f, 60.0f));
    mouse.release(*third, edge.translated(0.0f, 60.0f));
    EXPECT_EQ(workspace->trackHeight, 68);
    // The release ends the resize, so trackResizing is cleared.
    EXPECT_FALSE(workspace->trackResizing);
    tests::ui::dispatchPendingMessages();

    auto* first = dynamic_cast<Workspace::TrackRow*>(rowComponent(0));
    ASSERT_NE(first, nullptr);
    // A double click on a row's edge puts the height back to 48.
    mouse.doubleClick(*first, juce::Point<float>(40.0f, static_cast<float>(first->getHeight() - 2)));
    EXPECT_EQ(workspace->trackHeight, 48);
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace->trackList), "track-list.png"));
}

TEST_F(TrackHeaderListTest, AFolderDraggedOntoARowMovesBesideOrIntoIt)
{
    groupIntoFolder({ song().tracks[1].id, song().tracks[2].id });
    // Rows: track 0, Rhythm, track 1, track 2, track 3, ...
    auto* folder = dynamic_cast<Workspace::FolderRow*>(rowComponent(1));
    ASSERT_NE(folder, nullptr);
    const int height = folder->getHeight();
    // Lists the ids of the top-level folder items, read from a freshly captured edit context.
    const auto rootIds = [this]
    {
        std::vector<std::string> ids;
        for (const auto& child : workspace->documentSession.captureEditContext({}, false).folders->roots)
            ids.push_back(child.id);
        return ids;
    };

    // A drag shorter than 6 pixels moves nothing.
    const std::size_t steps = workspace->documentSession.undoStepCount();
    // A 4 px drag stays under the 6 px threshold, so no move and no undo step happen.
    mouse.press(folder->nameButton, { 10.0f, 5.0f });
    mouse.dragTo(folder->nameButton, { 10.0f, 9.0f });
    mouse.release(folder->nameButton, { 10.0f, 9.0f });
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps);

    // Onto the lower half of the fifth row (track 3): after it.
    mouse.press(*folder, { 4.0f, 4.0f });
    mouse.dragTo(*folder, { 4.0f, 4.0f + 3.0f * height });
    mouse.release(*folder, { 4.0f, 4.0f + 3.0f * height + height * 0.6f - 4.0f });
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);
    const auto roots = rootIds();
    ASSERT_GE(roots.size(), 3u);
    // Root order after the move: track 0, then track 3, which moved up, then the folder.
    EXPECT_EQ(roots[0], song().tracks[0].id);
    EXPECT_EQ(roots[1], song().tracks[3].id);
    EXPECT_EQ(roots[2], boxFolder);

    // Keys on the folder row: Left collapses, Right expands, Space toggles.
    folder = nullptr;
    // The folder row is searched for again because the move changed which row shows it.
    for (int i = 0; i < workspace->getNumRows() && folder == nullptr; ++i)
        folder = dynamic_cast<Workspace::FolderRow*>(rowComponent(i));
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->isExpanded());
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace->trackList), "folder-rows.png"));
    // Left collapses the folder. The list then rebuilds its rows, so the row is fetched anew
    // before the next key.
    EXPECT_TRUE(folder->keyPressed(juce::KeyPress(juce::KeyPress::leftKey)));
    tests::ui::dispatchPendingMessages();
    const auto collapsed = [this] {
        return workspace->documentSession.captureEditContext({}, false).folders->collapsed.contains(
            boxFolder);
    };
    EXPECT_TRUE(collapsed());
    const auto shownFolderRow = [this]
    {
        Workspace::FolderRow* found = nullptr;
        for (int i = 0; i < workspace->getNumRows() && found == nullptr; ++i)
            found = dynamic_cast<Workspace::FolderRow*>(rowComponent(i));
        return found;
    };
    folder = shownFolderRow();
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(folder->isExpanded());
    // Left on a collapsed folder changes nothing but still reports the key as used.
    EXPECT_TRUE(folder->keyPressed(juce::KeyPress(juce::KeyPress::leftKey))) << "used either way";
    EXPECT_TRUE(collapsed());
    EXPECT_TRUE(shownFolderRow()->keyPressed(juce::KeyPress(juce::KeyPress::rightKey)));
    EXPECT_FALSE(collapsed());
    EXPECT_TRUE(shownFolderRow()->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_TRUE(collapsed());

    // A row that still shows the document before another change leaves its keys unused.
    folder = shownFolderRow();
    const EditContext context = workspace->documentSession.captureEditContext({}, false);
    TrackFolderState renamed = *context.folders;
    renameTrackFolder(renamed, song(), boxFolder, "Beats");
    ASSERT_TRUE(workspace->documentSession.commitFolderEdit(renamed, context, "Rename"));
    EXPECT_FALSE(folder->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_TRUE(collapsed());
}

TEST_F(TrackHeaderListTest, AKeptDisclosureCallbackActsOnlyOnTheLayoutItWasShownFor)
{
    groupIntoFolder({ song().tracks[1].id });
    auto* folder = dynamic_cast<Workspace::FolderRow*>(rowComponent(1));
    ASSERT_NE(folder, nullptr);
    // Copies the disclosure callback before the click. After the click the list shows a newer
    // layout, and this copy belongs to the old one.
    const std::function<void()> kept = folder->disclosureButton.onClick;
    mouse.click(folder->disclosureButton);
    tests::ui::dispatchPendingMessages();
    const auto collapsed = [this] {
        return workspace->documentSession.captureEditContext({}, false).folders->collapsed.contains(
            boxFolder);
    };
    ASSERT_TRUE(collapsed());

    // The list reuses the row for the newer layout; the callback kept from before does nothing.
    const auto revision = workspace->documentSession.revision();
    // The kept callback neither changes the revision nor expands the folder.
    kept();
    EXPECT_EQ(workspace->documentSession.revision(), revision);
    EXPECT_TRUE(collapsed());

    // The row's own callback still toggles, and one kept past its row does nothing.
    auto* shown = dynamic_cast<Workspace::FolderRow*>(rowComponent(1));
    ASSERT_NE(shown, nullptr);
    std::function<void()> current = shown->disclosureButton.onClick;
    {
        // A row synced to the same folder and then destroyed at the end of the block. Its copied
        // callback does nothing once the row is gone.
        auto orphan = std::make_unique<Workspace::FolderRow>(*workspace);
        orphan->sync(workspace->timeline->rowLayout.rows[1]);
        current = orphan->disclosureButton.onClick;
    }
    current();
    EXPECT_EQ(workspace->documentSession.revision(), revision);
    // The callback of the row now on screen still toggles, and it expands the folder again.
    shown->disclosureButton.onClick();
    EXPECT_FALSE(collapsed());
}

TEST_F(TrackHeaderListTest, FocusOnATrackHeaderAimsTheCommandsAtTheTrack)
{
    auto* row = dynamic_cast<Workspace::TrackRow*>(rowComponent(0));
    ASSERT_NE(row, nullptr);
    // The name button is made focusable so it can take the focus. Both the row and its name button
    // count as inside the header, while the timeline does not.
    row->nameButton.setWantsKeyboardFocus(true);
    for (juce::Component* target :
         { static_cast<juce::Component*>(row), static_cast<juce::Component*>(&row->nameButton) })
    {
        target->grabKeyboardFocus();
        // Focus changes arrive through the message loop, so the test waits for them, with 10'000
        // passed to dispatchUntil as its limit.
        ASSERT_TRUE(tests::ui::dispatchUntil([&] { return target->hasKeyboardFocus(false); }, 10'000));
        EXPECT_TRUE(focusInTrackHeader(*workspace));
    }
    workspace->timeline->grabKeyboardFocus();
    ASSERT_TRUE(
        tests::ui::dispatchUntil([&] { return workspace->timeline->hasKeyboardFocus(false); }, 10'000));
    EXPECT_FALSE(focusInTrackHeader(*workspace));
}

TEST_F(TrackHeaderListTest, AFolderRowIsIndentedTenPixelsALevelUpToForty)
{
    Workspace::FolderRow row(*workspace);
    row.setSize(220, 48);
    // x = 4 + 10 × depth, with the depth counted up to 4: depth 0 gives 4, depth 2 gives 24, and
    // depth 5 is held at 44.
    for (const auto& [depth, x] : { std::pair { 0, 4 }, std::pair { 2, 24 }, std::pair { 5, 44 } })
    {
        RecordingTimelineRow descriptor;
        descriptor.folderId = boxFolder;
        descriptor.label = "Rhythm";
        descriptor.depth = depth;
        row.sync(descriptor);
        EXPECT_EQ(row.disclosureButton.getX(), x) << depth;
        EXPECT_EQ(row.disclosureButton.getWidth(), 24);
        // The name follows 27 px after the disclosure's left edge: its 24 px width plus a 3 px
        // gap.
        EXPECT_EQ(row.nameButton.getX(), x + 27) << depth;
    }
    EXPECT_EQ(row.nameButton.getName(), "Folder: Rhythm");
    EXPECT_EQ(row.disclosureButton.getName(), "Rhythm folder");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
