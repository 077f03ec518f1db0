// The refresh hub: coalesced side-panel syncs, the title, the selection repairs, the piano roll's
// centring and the "Add effect" state; and the pure sizes it computes.

#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/ViewSizes.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/panels/audio/AudioEditor.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/mixer/Mixer.h"
#include "workspace/panels/routing/RoutingEditor.h"
#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "document/model/Song.h"
#include "instruments/BuiltinSoundStates.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using WorkspaceRefreshTest = tests::WorkspaceTest;

// Index of the starter's "Keys" track, which has two MIDI clips.
constexpr int keysTrack = 2;

TEST_F(WorkspaceRefreshTest, TenRefreshesInOneTurnSyncEachSidePanelOnce)
{
    Workspace workspace(true);
    // Waits first so the baselines are taken after the constructor's own panel sync.
    waitForWorkspaceIdle(workspace);
    const int soundSyncs = workspace.soundEditor->syncCount();
    const int browserSyncs = workspace.browser->syncCount();
    const int automationSyncs = workspace.automationEditor->syncCount();
    const int mixerRebuilds = workspace.mixer->rebuildCount();
    const int stepsRebuilds = workspace.channelRack->rebuildCount();
    const int audioSyncs = workspace.audioEditor->syncCount();
    const int routingSyncs = workspace.routingEditor->syncCount();

    // Each refresh only sets panelSyncPending and leaves the sync to be dispatched later. Ten
    // calls in one turn therefore give one sync or rebuild per side panel, and the flag is cleared
    // when it runs.
    for (int i = 0; i < 10; ++i)
        workspace.refresh();
    EXPECT_TRUE(workspace.panelSyncPending);
    waitForWorkspaceIdle(workspace);
    EXPECT_EQ(workspace.mixer->rebuildCount(), mixerRebuilds + 1);
    EXPECT_EQ(workspace.channelRack->rebuildCount(), stepsRebuilds + 1);
    EXPECT_EQ(workspace.audioEditor->syncCount(), audioSyncs + 1);
    EXPECT_EQ(workspace.routingEditor->syncCount(), routingSyncs + 1);

    EXPECT_EQ(workspace.soundEditor->syncCount(), soundSyncs + 1);
    EXPECT_EQ(workspace.browser->syncCount(), browserSyncs + 1);
    EXPECT_EQ(workspace.automationEditor->syncCount(), automationSyncs + 1);
    EXPECT_FALSE(workspace.panelSyncPending);
}

TEST_F(WorkspaceRefreshTest, ASyncPostedBeforeTheWorkspaceWentDoesNothing)
{
    auto workspace = std::make_unique<Workspace>(true);
    waitForWorkspaceIdle(*workspace);
    // The posted sync outlives the Workspace. Dispatching afterwards must find the Workspace gone
    // and do nothing.
    workspace->refresh();
    ASSERT_TRUE(workspace->panelSyncPending);
    workspace.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20); // must not touch the dead Workspace
}

TEST_F(WorkspaceRefreshTest, TheTitleAndProjectNameCarryTheUnsavedMark)
{
    Workspace workspace(true);
    juce::String title;
    // The title joins the brand and the project name with a separator. While unsaved, " *" is
    // added to the title and the name label, but not to the tooltip.
    workspace.onTitleChanged = [&](const juce::String& text) { title = text; };
    workspace.refresh();
    EXPECT_EQ(title, juce::String::fromUTF8("Quillvane \xe2\x80\x94 Untitled project *"));
    EXPECT_EQ(workspace.projectNameLabel.getText(), "Untitled project *");
    EXPECT_EQ(workspace.projectNameLabel.getTooltip(), "Untitled project");
    EXPECT_EQ(workspace.brandLabel.getText(), "Quillvane");

    // Editing the title goes through edit, which refreshes and calls onTitleChanged again.
    workspace.edit([](Song& song) { song.title = "Night drive"; });
    EXPECT_EQ(title, juce::String::fromUTF8("Quillvane \xe2\x80\x94 Night drive *"));
}

TEST_F(WorkspaceRefreshTest, TheSelectionIsRepairedAndTheControlsShowTheSelectedTrack)
{
    Workspace workspace(true);
    // Index 20 is past the eight tracks, so refresh clamps it to the last one: index 7, chooser id
    // 8, since ids start at 1. An unknown clip id is cleared.
    workspace.selectedTrackIndex = 20;
    workspace.selectedClipId = "no such clip";
    workspace.refresh();
    EXPECT_EQ(workspace.selectedTrackIndex, 7);
    EXPECT_TRUE(workspace.selectedClipId.empty());
    EXPECT_EQ(workspace.trackChooser.getNumItems(), 8);
    EXPECT_EQ(workspace.trackChooser.getSelectedId(), 8);
    EXPECT_EQ(workspace.trackNameLabel.getText(), "Audio 2");
    EXPECT_EQ(workspace.instrumentButton.getButtonText(), "Choose instrument");
    // "Audio 2" is an audio track, so it offers no instrument and no patterns.
    EXPECT_EQ(workspace.patternChooser.getNumItems(), 0);

    // A selected clip that is not in the selection becomes the first selected one.
    workspace.selectedTrackIndex = keysTrack;
    const auto& clips = workspace.documentSession.song().tracks[keysTrack].midiClips;
    ASSERT_EQ(clips.size(), 2u);
    // Only the second clip is selected, so refresh makes it selectedClipId. The pattern chooser
    // lists both clips and selects id 2.
    workspace.selectedClipIds = { clips[1].id };
    workspace.selectedClipId.clear();
    workspace.refresh();
    EXPECT_EQ(workspace.selectedClipId, clips[1].id);
    EXPECT_EQ(workspace.patternChooser.getNumItems(), 2);
    EXPECT_EQ(workspace.patternChooser.getSelectedId(), 2);
    EXPECT_EQ(workspace.trackNameLabel.getText(), "Keys");
    EXPECT_NE(workspace.instrumentButton.getButtonText(), "Choose instrument");

    workspace.selectedTrackIndex = 1; // "Bass / 808": a sampler, no instrument
    workspace.refresh();
    EXPECT_EQ(workspace.instrumentButton.getButtonText(), "Sampler / Drum Rack");

    // Key A minor of the starter: item 10 of the keys, Natural minor of the scales.
    EXPECT_EQ(workspace.keyChooser.getSelectedId(), 10);
    EXPECT_EQ(workspace.scaleChooser.getText(), "Natural minor");
    // The starter's tempo shows both on the slider and, with two decimals, in the chooser.
    EXPECT_EQ(workspace.tempoSlider.getValue(), 120.0);
    EXPECT_EQ(workspace.tempoChooser.getText(), "120.00");
}

TEST_F(WorkspaceRefreshTest, ThePianoRollCentresOnTheSelectedTracksNotes)
{
    Workspace workspace(true);
    // The constructor's refresh centred on the drum kit, then showed note 48 at the top.
    EXPECT_EQ(workspace.pianoViewport.getViewPositionY(), 632);
    // The rows are those of the note height setting, raised while the viewport is short.
    const int row = workspace.pianoRoll->rowHeight();
    // One row per MIDI note, 128 in all. The view's top sits (127 - centre pitch) rows down.
    EXPECT_EQ(workspace.pianoRoll->getHeight(), row * 128);

    workspace.selectedTrackIndex = keysTrack;
    workspace.edit(
        [&](Song& song)
        {
            auto* pattern = song.findPattern(song.tracks[keysTrack].midiClips.front().patternId);
            std::vector<Note> notes;
            // Three notes averaging 100 replace the pattern of the first Keys clip. The edit's
            // refresh sees a newly selected track and centres on them.
            for (const int pitch : { 98, 100, 102 })
            {
                Note note;
                note.pitch = pitch;
                note.id = "note-" + std::to_string(pitch);
                notes.push_back(note);
            }
            pattern->notes = notes;
        });
    // Average 100, plus 8, kept within 96.
    EXPECT_EQ(workspace.pianoViewport.getViewPositionY(), (127 - 96) * row);

    // The same track again does not scroll back.
    workspace.pianoViewport.setViewPosition(0, 400);
    workspace.refresh();
    EXPECT_EQ(workspace.pianoViewport.getViewPositionY(), 400);
}

TEST_F(WorkspaceRefreshTest, AddEffectSaysWhyItIsDisabled)
{
    Workspace workspace(true);
    // Enabled for the starter's selected track 0, which still has room for inserts.
    EXPECT_TRUE(workspace.addEffectButton.isEnabled());
    EXPECT_EQ(workspace.addEffectButton.getTooltip(),
              "Choose an effect for this track. Up to eight inserts per channel.");

    // A running job disables the button; only the enabled state is checked here.
    workspace.jobRunning = true;
    workspace.refresh();
    EXPECT_FALSE(workspace.addEffectButton.isEnabled());
    workspace.jobRunning = false;

    workspace.selectedTrackIndex = -1;
    workspace.refresh();
    EXPECT_FALSE(workspace.addEffectButton.isEnabled());
    EXPECT_EQ(workspace.addEffectButton.getTooltip(), "Select a track before adding effects.");

    workspace.selectedTrackIndex = keysTrack;
    workspace.edit(
        [](Song& song)
        {
            auto& effects = song.tracks[keysTrack].effects;
            // Fills the channel up to eight stock EQ inserts, the limit the tooltip names.
            while (effects.size() < 8)
                effects.push_back(makeStockEffectState("eq"));
        });
    ASSERT_EQ(workspace.documentSession.song().tracks[keysTrack].effects.size(), 8u);
    EXPECT_FALSE(workspace.addEffectButton.isEnabled());
    EXPECT_EQ(workspace.addEffectButton.getTooltip(),
              "This channel already has eight effects. Remove an insert before adding another.");
}

// A song whose end is set only by explicitEndTick, with no arrangement bars.
Song songEndingAt(std::int64_t endTick)
{
    Song song;
    song.arrangementBars = 0;
    song.explicitEndTick = endTick;
    return song;
}

TEST(TimelineContentWidth, ShowsTheArrangementAndEightBarsMoreAtLeastAsWideAsTheView)
{
    // At 0.03125 px per tick, a 3840-tick bar is 120 px. This end at 3.5 bars rounds up to 4,
    // eight more make 12 bars or 1440 px, and a 24 px margin gives 1464.
    const Song midBarThree = songEndingAt(3 * 3840 + 1920);
    struct Case
    {
        const char* name;
        double pixelsPerTick;
        int view;
        int width;
    };
    // Scales that are not finite and positive fall back to the view width. A negative view still
    // gives a width of 1, and a huge scale is capped at the last case's value.
    const Case cases[] = {
        { "to the start of bar 12 and a margin", 0.03125, 800, 1'464 },
        { "a view wider than that", 0.03125, 2'000, 2'000 },
        { "NaN pixels per tick", std::numeric_limits<double>::quiet_NaN(), 800, 800 },
        { "no pixels per tick", 0.0, 800, 800 },
        { "negative pixels per tick", -1.0, 800, 800 },
        { "infinite pixels per tick", std::numeric_limits<double>::infinity(), 800, 800 },
        { "an empty view", 0.0, -16, 1 },
        { "far too many pixels", 1e6, 800, 1'073'741'823 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timelineContentWidth(midBarThree, c.pixelsPerTick, c.view), c.width);
    }
    // An empty arrangement counts its first bar.
    EXPECT_EQ(timelineContentWidth(songEndingAt(0), 0.03125, 10), 9 * 120 + 24);
}

TEST(PianoCentrePitch, DrumRacksLowOthersHigherNotesByTheirAverage)
{
    const auto notesAt = [](std::vector<int> pitches)
    {
        std::vector<Note> notes;
        for (const int pitch : pitches)
        {
            Note note;
            note.pitch = pitch;
            notes.push_back(note);
        }
        return notes;
    };
    // With no notes, drum racks centre on 48 and other tracks on 72.
    EXPECT_EQ(pianoCentrePitch(true, {}), 48);
    EXPECT_EQ(pianoCentrePitch(false, {}), 72);
    EXPECT_EQ(pianoCentrePitch(true, notesAt({ 60, 61 })), 68); // 60 (integer division) + 8
    EXPECT_EQ(pianoCentrePitch(false, notesAt({ 100 })), 96);
    // Average 0 plus 8 is raised to 40, as 108 was lowered to 96 just above.
    EXPECT_EQ(pianoCentrePitch(false, notesAt({ 0, 1 })), 40);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
