// "Take Lanes & Comp" on a virtual display: its layout, texts and fields, what the host calls and
// the keys, the take canvas driven by the synthesised mouse, and applying a comp on a headless
// Workspace (rendered on the job thread, archived in "Project History", one Undo step).

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "platform/Sha256.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::uuid;
using Panel = RecordingTakeEditorPanel;

// Destination track ids of every audio group built here; the names table below maps them to the
// "Bass" and "Keys" labels that the group box joins.
const std::string bassTrack = "track-bass";
const std::string keysTrack = "track-keys";

// A pass and how much of the group it recorded on the Keys track (0: nothing).
struct PassSpec
{
    // Label shown for the pass in the pass box and on its canvas lane.
    std::string name;
    // Bass always records the whole group length and only Keys can be shorter. A value of 0 makes
    // addAudioGroup skip the Keys source, take and lane, and the panel then lists the pass as
    // "(input missing)".
    std::uint64_t keysFrames;
};

// One audio group at 48 kHz on Bass and Keys; each take has 1,000 retained frames on either
// side. Its active comp plays the first pass throughout.
void addAudioGroup(RecordingState& state, std::uint64_t base, const std::string& name, std::uint64_t length,
                   const std::vector<PassSpec>& passes)
{
    RecordingGroup group;
    group.id = uuid(base);
    group.name = name;
    group.destinationTrackIds = { bassTrack, keysTrack };
    group.length = length;
    // Ids are handed out in sequence from base + 1: two per pass, three per recorded track, then
    // two for the comp and its segment. For threePasses at base 100 that is 3 × (2 + 6) + 2 = 26
    // ids, up to uuid(126), so a second group added at base 300 cannot collide.
    std::uint64_t next = base + 1;
    for (const PassSpec& spec : passes)
    {
        const RecordingPass pass { uuid(next++), spec.name, uuid(next++) };
        group.passes.push_back(pass);
        for (const std::string& track : group.destinationTrackIds)
        {
            // Bass gets the whole length and Keys its own count, so a pass with keysFrames below
            // length covers only the start of the group on Keys.
            const std::uint64_t frames = track == keysTrack ? spec.keysFrames : length;
            if (frames == 0)
                continue;
            RecordingAudioSource source;
            source.id = uuid(next++);
            source.assetId = "asset-" + source.id;
            source.name = "Take source";
            source.sha256 = testing::digest('c');
            // The source holds the take plus 1,000 frames before and after it. For 96,000 recorded
            // frames that is 98,000 frames, or 392,000 bytes at four bytes per frame.
            source.frameCount = frames + 2000;
            source.byteCount = source.frameCount * 4;
            state.audioSources.push_back(source);
            const std::string take = uuid(next++);
            // The take starts 1,000 frames into its source and lasts exactly the recorded frames.
            // This length is what makes Take 2 of threePasses partial on Keys.
            state.takes.push_back(RecordingAudioTake { take, source.id, 1000, frames });
            const std::string lane = uuid(next++);
            state.lanes.push_back({ lane, group.id, pass.id, track, take, "", false });
            // laneIds list the lanes in build order: pass by pass, with Bass before Keys.
            group.laneIds.push_back(lane);
        }
    }
    RecordingComp comp;
    comp.id = uuid(next++);
    comp.groupId = group.id;
    comp.name = name + " comp";
    // One segment covers the whole group on the first pass, so a freshly loaded panel already
    // matches the active comp and keeps Apply disabled until something else is chosen.
    comp.segments = { { uuid(next++), 0, length, group.passes.front().id, 0 } };
    group.compIds = { comp.id };
    group.activeCompId = comp.id;
    state.groups.push_back(group);
    state.comps.push_back(comp);
}

// Document identity and base digest shared by every state here; with no groups it is also the
// empty project the panel must handle.
RecordingState baseState()
{
    RecordingState state;
    state.documentId = uuid(1);
    state.generationId = uuid(2);
    state.baseSha256 = testing::digest('b');
    return state;
}

// Take 2 records only 48,000 of the 96,000 frames on Keys, giving one partial pass between two
// complete ones.
RecordingState threePasses()
{
    RecordingState state = baseState();
    addAudioGroup(state, 100, "Verse vocal", 96'000,
                  { { "Take 1", 96'000 }, { "Take 2", 48'000 }, { "Take 3", 96'000 } });
    return state;
}

// At 48 kHz the default 72,000 frames are 1.5 seconds, which is the "1.5" the To field shows in
// seconds.
RecordingState onePass(std::uint64_t length = 72'000)
{
    RecordingState state = baseState();
    addAudioGroup(state, 100, "Bass line", length, { { "Take 1", length } });
    return state;
}

// A MIDI group of one bar on Keys with one pass.
void addMidiGroup(RecordingState& state)
{
    RecordingGroup group;
    group.id = uuid(500);
    group.name = "Keys part";
    group.kind = RecordingMediaKind::midi;
    group.unit = RecordingTimeUnit::ticks;
    // A tick-based MIDI group carries no sample rate. Its 3,840-tick length is what the To field
    // later shows as 4 quarter notes.
    group.sampleRate = 0;
    group.destinationTrackIds = { keysTrack };
    group.length = 3840;
    group.passes = { { uuid(501), "Take 1", uuid(502) } };
    // The take's first id, uuid(503), is the one the lane below refers to.
    state.takes.push_back(RecordingMidiTake { uuid(503), uuid(504), "capsule-track", 0, 3840 });
    state.lanes.push_back({ uuid(505), group.id, uuid(501), keysTrack, uuid(503), "", false });
    group.laneIds = { uuid(505) };
    RecordingComp comp;
    comp.id = uuid(506);
    comp.groupId = group.id;
    comp.segments = { { uuid(507), 0, 3840, uuid(501), 0 } };
    group.compIds = { comp.id };
    group.activeCompId = comp.id;
    state.groups.push_back(group);
    state.comps.push_back(comp);
}

// Display names for the two destination tracks, passed to the panel on construction and on every
// reload.
const Panel::TrackNames names { { bassTrack, "Bass" }, { keysTrack, "Keys" } };

// A panel with counting callbacks, shown in a window of its own.
struct ShownPanel
{
    // Counters filled by the panel's apply, reload and close callbacks. They are declared before
    // panel, so they exist before any callback can run.
    int applied = 0;
    int reloads = 0;
    int closes = 0;
    // Every comp handed to the apply callback, in order, so a test can compare the last one with
    // the panel's draft.
    std::vector<RecordingComp> appliedComps;
    Panel panel;
    // Members are built in declaration order, so the window receives an already constructed panel
    // and is destroyed before it.
    tests::ui::ShownWindow window { panel };

    // Callbacks are passed in the order apply, reload, close. The two after the names ignore their
    // string arguments, and the second always answers false.
    explicit ShownPanel(RecordingState state)
        : panel(
              std::move(state),
              [this](const RecordingComp& comp)
              {
                  ++applied;
                  appliedComps.push_back(comp);
              },
              [this] { ++reloads; }, [this] { ++closes; }, names,
              [](const std::string&, const std::string&) {},
              [](const std::string&, const std::string&) { return false; })
    {
        // Runs the messages queued while the window was shown, so each test starts after that work
        // has run.
        tests::ui::dispatchPendingMessages();
    }
};

// Bounds are relative to the parent, which for the panel's direct children means panel
// coordinates.
juce::Rectangle<int> boundsOf(const juce::Component& component)
{
    return component.getBounds();
}

class TakeEditorWindowTest : public ::testing::Test
{
protected:
    // A fatal failure inside the display helper stops SetUp, so no test body runs without a
    // display.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
};

TEST_F(TakeEditorWindowTest, LaysOutEveryControlAndFocusesThemInOrder)
{
    ShownPanel shown(threePasses());
    Panel& panel = shown.panel;
    // Each full-width row spans 776 pixels between 12-pixel margins: 12 + 776 + 12 = 800.
    ASSERT_EQ(panel.getWidth(), 800);
    ASSERT_EQ(panel.getHeight(), 560);
    EXPECT_EQ(panel.getName(), "Take Lanes & Comp");

    // Expected bounds of every direct child; on a mismatch the loop below prints the control's
    // name.
    const struct
    {
        const juce::Component* component;
        juce::Rectangle<int> bounds;
    } layout[] = {
        { &panel.headingLabel, { 12, 12, 70, 28 } },
        { &panel.groupBox, { 82, 12, 526, 28 } },
        { &panel.reloadButton, { 616, 12, 172, 28 } },
        { &panel.instructionsLabel, { 12, 48, 776, 42 } },
        { &panel.summaryLabel, { 12, 90, 776, 28 } },
        { &panel.viewport, { 12, 118, 776, 254 } },
        { &panel.passBox, { 12, 380, 180, 28 } },
        { &panel.unitsBox, { 200, 380, 130, 28 } },
        { &panel.auditionButton, { 338, 380, 130, 28 } },
        { &panel.fromLabel, { 12, 413, 40, 28 } },
        { &panel.fromEditor, { 52, 413, 287, 28 } },
        { &panel.toLabel, { 339, 413, 34, 28 } },
        { &panel.toEditor, { 373, 413, 287, 28 } },
        { &panel.choosePhraseButton, { 668, 413, 120, 28 } },
        { &panel.crossfadeLabel, { 12, 446, 112, 28 } },
        { &panel.crossfadeEditor, { 124, 446, 76, 28 } },
        { &panel.curveBox, { 208, 446, 132, 28 } },
        { &panel.setCrossfadesButton, { 348, 446, 132, 28 } },
        { &panel.statusLabel, { 12, 478, 776, 36 } },
        { &panel.closeButton, { 518, 518, 150, 30 } },
        { &panel.applyButton, { 676, 518, 112, 30 } },
    };
    for (const auto& entry : layout)
        EXPECT_EQ(boundsOf(*entry.component), entry.bounds) << entry.component->getName();

    // The 21 children match the 21 table entries, so no child goes unchecked. The canvas is not
    // among them because it sits inside the viewport.
    EXPECT_EQ(panel.getNumChildComponents(), 21);
    for (juce::Component* child : panel.getChildren())
        EXPECT_TRUE(child->isVisible());
    // Tab order differs from reading order: Audition comes before the units box to its left, and
    // Apply comes before Close.
    const juce::Component* order[] = {
        &panel.groupBox,           &panel.reloadButton,    panel.canvas.get(), &panel.passBox,
        &panel.auditionButton,     &panel.unitsBox,        &panel.fromEditor,  &panel.toEditor,
        &panel.choosePhraseButton, &panel.crossfadeEditor, &panel.curveBox,    &panel.setCrossfadesButton,
        &panel.applyButton,        &panel.closeButton
    };
    // Explicit focus orders are numbered 1 to 14 along this array.
    for (int n = 0; n < 14; ++n)
        EXPECT_EQ(order[n]->getExplicitFocusOrder(), n + 1) << order[n]->getName();
    // The canvas is the viewport's viewed component rather than a direct child of the panel.
    EXPECT_EQ(panel.canvas->getParentComponent(), panel.viewport.getViewedComponent()->getParentComponent());
    EXPECT_EQ(panel.viewport.getViewedComponent(), panel.canvas.get());

    // The canvas grows with the passes and never gets narrower than the viewport's content.
    RecordingState four = baseState();
    addAudioGroup(four, 100, "Four", 1000, { { "1", 1000 }, { "2", 1000 }, { "3", 1000 }, { "4", 1000 } });
    panel.reloadProjectChoices(four, names);
    EXPECT_EQ(panel.canvas->getHeight(), 254);
    RecordingState five = baseState();
    addAudioGroup(five, 100, "Five", 1000,
                  { { "1", 1000 }, { "2", 1000 }, { "3", 1000 }, { "4", 1000 }, { "5", 1000 } });
    panel.reloadProjectChoices(five, names);
    EXPECT_EQ(panel.canvas->getHeight(), 272);
    // The width is the viewport's 776 pixels minus the scroll bar thickness.
    EXPECT_EQ(panel.canvas->getWidth(), 776 - panel.viewport.getScrollBarThickness());
    EXPECT_EQ(panel.canvas->getName(), "Recorded take lanes and current comp choices");
}

TEST_F(TakeEditorWindowTest, TellsWhatTheGroupsHoldAndWhatCanBeDone)
{
    ShownPanel shown(onePass());
    Panel& panel = shown.panel;
    // Group items join the destination track names, the pass count and the group name.
    EXPECT_EQ(panel.groupBox.getItemText(0), "Bass, Keys | 1 pass | Bass line");
    EXPECT_EQ(panel.summaryLabel.getText(), "1 passes | 2 linked tracks | 1 phrases | current choice");
    EXPECT_EQ(panel.canvas->getDescription(), "Take 1: 0 to 72000 source frames, source offset 0");
    EXPECT_FALSE(panel.applyButton.isEnabled()) << "the loaded comp is already the current choice";

    // No groups: only reload and close.
    panel.reloadProjectChoices(baseState(), names);
    EXPECT_EQ(panel.summaryLabel.getText(),
              "No take groups yet. Arm a track and record. Enable the main Loop button for multiple takes.");
    EXPECT_EQ(panel.passBox.getNumItems(), 0) << "no \"Silence\" without a group";
    EXPECT_EQ(panel.canvas->getDescription(), "No comp phrase choices.");
    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &panel.groupBox, &panel.passBox, &panel.auditionButton, &panel.unitsBox, &panel.fromEditor,
             &panel.toEditor, &panel.choosePhraseButton, &panel.crossfadeEditor, &panel.curveBox,
             &panel.setCrossfadesButton, &panel.applyButton, panel.canvas.get() })
        EXPECT_FALSE(control->isEnabled()) << control->getName();
    EXPECT_TRUE(panel.reloadButton.isEnabled());
    EXPECT_TRUE(panel.closeButton.isEnabled());

    // Every pass lacks a linked input: nothing to pick or hear.
    RecordingState missing = baseState();
    addAudioGroup(missing, 100, "Broken", 1000, { { "Take 1", 0 }, { "Take 2", 0 } });
    panel.reloadProjectChoices(missing, names);
    ASSERT_EQ(panel.passBox.getNumItems(), 3);
    // getItemText takes a zero-based index while isItemEnabled takes the one-based item id, hence
    // item - 1 and item.
    for (int item = 1; item <= 2; ++item)
    {
        EXPECT_TRUE(panel.passBox.getItemText(item - 1).endsWith(" (input missing)"));
        EXPECT_FALSE(panel.passBox.isItemEnabled(item));
    }
    EXPECT_EQ(panel.passBox.getItemText(2), "Silence");
    // Id 0 means nothing is selected, because the pass the comp plays cannot be chosen.
    EXPECT_EQ(panel.passBox.getSelectedId(), 0);
    EXPECT_FALSE(panel.auditionButton.isEnabled());

    // A reload that brings a new recording opens it, even with another selected before.
    RecordingState two = threePasses();
    addAudioGroup(two, 300, "Chorus", 1000, { { "Take 1", 1000 } });
    // Loading one group first puts item 1 in the selection, so the next reload has to move away
    // from a previous choice.
    panel.reloadProjectChoices(threePasses(), names);
    ASSERT_EQ(panel.selectedGroupItem, 1);
    panel.reloadProjectChoices(two, names);
    EXPECT_EQ(panel.selectedGroupItem, 2);
    EXPECT_EQ(panel.passBox.getNumItems(), 2) << "the chorus's one pass and silence";

    // A partial pass says so; the pass the comp plays is picked with its whole range.
    panel.reloadProjectChoices(threePasses(), names);
    EXPECT_EQ(panel.passBox.getItemText(0), "Take 1");
    EXPECT_EQ(panel.passBox.getItemText(1), "Take 2 (partial)");
    EXPECT_EQ(panel.passBox.getSelectedId(), 1);
    EXPECT_EQ(panel.phraseEnd, 96'000u);
}

TEST_F(TakeEditorWindowTest, PhraseFieldsKeepExactPositionsAcrossUnits)
{
    ShownPanel shown(onePass());
    Panel& panel = shown.panel;
    EXPECT_EQ(panel.unitsBox.getItemText(0), "Seconds");
    EXPECT_EQ(panel.fromEditor.getText(), "0");
    EXPECT_EQ(panel.toEditor.getText(), "1.5");
    EXPECT_EQ(panel.fromEditor.getTooltip(), "Resolved start: 0 source frames");
    EXPECT_EQ(panel.toEditor.getTooltip(), "Exclusive end: 72000 source frames");

    // Id 2 is the source-frame unit; the same positions reappear as frame counts.
    panel.unitsBox.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(panel.fromEditor.getText(), "0");
    EXPECT_EQ(panel.toEditor.getText(), "72000");
    EXPECT_FALSE(panel.hasPrivateDraft()) << "switching units alone is no edit";

    // A typed value is read in the unit it was typed in; an unreadable one keeps the units.
    panel.unitsBox.setSelectedId(1, juce::sendNotificationSync);
    // 1.25 seconds at 48 kHz is 60,000 frames, and switching back to seconds shows exactly 1.25
    // again.
    panel.toEditor.setText("1.25", true);
    panel.unitsBox.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(panel.toEditor.getText(), "60000");
    panel.unitsBox.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(panel.toEditor.getText(), "1.25");
    // An unreadable field blocks the switch. The units stay on seconds, the status names the rule,
    // and phraseEnd keeps the last readable value, 60,000.
    panel.toEditor.setText("abc", true);
    panel.unitsBox.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(panel.unitsBox.getSelectedId(), 1);
    EXPECT_EQ(panel.statusLabel.getText(), "Enter a finite nonnegative number.");
    EXPECT_EQ(panel.phraseEnd, 60'000u);
}

TEST_F(TakeEditorWindowTest, CrossfadesAreCheckedAndOnlyForAudio)
{
    ShownPanel shown(threePasses());
    Panel& panel = shown.panel;
    EXPECT_FALSE(panel.hasPrivateDraft());
    panel.crossfadeEditor.setText("7", true);
    EXPECT_TRUE(panel.hasPrivateDraft()) << "an edited crossfade is work to keep";

    // Pass 3 for the second half makes one boundary to fade.
    panel.unitsBox.setSelectedId(2, juce::sendNotificationSync);
    panel.fromEditor.setText("48000", true);
    panel.toEditor.setText("96000", true);
    panel.passBox.setSelectedId(3, juce::sendNotificationSync);
    panel.choosePhraseButton.triggerClick();
    tests::ui::dispatchPendingMessages();
    ASSERT_EQ(panel.draftComp.segments.size(), 2u) << panel.statusLabel.getText();
    EXPECT_EQ(panel.summaryLabel.getText(), "3 passes | 2 linked tracks | 2 phrases | draft, Apply to hear");

    // Each case sets the crossfade, clicks the button, then counts the draft's transitions. A
    // refused value leaves the count from the case before it.
    const struct
    {
        const char* text;
        const char* status;
        std::size_t transitions;
    } cases[] = {
        { "5", "", 1 },
        { "0.02", "Use zero or a crossfade of at least two source frames.", 1 },
        { "1001", "Enter a crossfade from 0 to 1000 milliseconds.", 1 },
        { "-1", "Enter a finite nonnegative number.", 1 },
        { "0.01", "", 0 },
    };
    // At 48 kHz, 0.02 ms is 0.96 frames and is refused as under two frames. 0.01 ms is 0.48
    // frames; it is accepted and leaves no transition.
    for (const auto& example : cases)
    {
        panel.crossfadeEditor.setText(example.text, true);
        panel.setCrossfadesButton.triggerClick();
        tests::ui::dispatchPendingMessages();
        EXPECT_EQ(panel.statusLabel.getText(), example.status) << example.text;
        EXPECT_EQ(panel.draftComp.transitions.size(), example.transitions) << example.text;
    }

    // A MIDI group switches the units to musical ones and turns off the crossfade controls, which
    // apply only to audio. Its 3,840 ticks show as 4 quarter notes.
    RecordingState midi = baseState();
    addMidiGroup(midi);
    panel.reloadProjectChoices(midi, names);
    EXPECT_EQ(panel.unitsBox.getItemText(0), "Quarter notes");
    EXPECT_EQ(panel.unitsBox.getItemText(1), "Musical ticks");
    EXPECT_EQ(panel.toEditor.getText(), "4");
    EXPECT_EQ(panel.toEditor.getTooltip(), "Exclusive end: 3840 musical ticks");
    EXPECT_TRUE(panel.passBox.isEnabled());
    EXPECT_FALSE(panel.crossfadeEditor.isEnabled());
    EXPECT_FALSE(panel.curveBox.isEnabled());
    EXPECT_FALSE(panel.setCrossfadesButton.isEnabled());
}

TEST_F(TakeEditorWindowTest, HostAnswersAndKeysReachTheRightPlace)
{
    // Two groups, so selectGroup below has another recording to try to open.
    RecordingState two = threePasses();
    addAudioGroup(two, 300, "Chorus", 1000, { { "Take 1", 1000 } });
    ShownPanel shown(two);
    Panel& panel = shown.panel;
    // Both Ctrl+Return and Ctrl+Shift+Return are tried as Apply shortcuts.
    const juce::KeyPress ctrlReturn(juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress ctrlShiftReturn(
        juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);

    // The key is consumed even though Apply is disabled, yet no apply callback runs.
    EXPECT_TRUE(panel.keyPressed(ctrlReturn));
    EXPECT_EQ(shown.applied, 0) << "Apply is disabled for the current choice";

    // The items are the three passes, then Silence. Id 4 puts silence on the first half second,
    // 24,000 frames, and leaves Take 1 after it.
    panel.passBox.setSelectedId(4, juce::sendNotificationSync); // Silence
    panel.fromEditor.setText("0", true);
    panel.toEditor.setText("0.5", true);
    panel.choosePhraseButton.triggerClick();
    tests::ui::dispatchPendingMessages();
    ASSERT_EQ(panel.draftComp.segments.size(), 2u) << panel.statusLabel.getText();
    ASSERT_TRUE(panel.applyButton.isEnabled());
    EXPECT_TRUE(panel.keyPressed(ctrlReturn));
    EXPECT_TRUE(panel.keyPressed(ctrlShiftReturn));
    // Both shortcuts call the apply callback with the current draft, and the draft stays in the
    // panel afterwards.
    ASSERT_EQ(shown.applied, 2);
    EXPECT_EQ(shown.appliedComps.back(), panel.draftComp);

    // A pending draft blocks opening the Chorus group. The selection stays on item 1 and the
    // status says why.
    panel.selectGroup(uuid(300));
    EXPECT_EQ(panel.statusLabel.getText(),
              "Apply this draft or reload project choices before opening another recording.");
    EXPECT_EQ(panel.selectedGroupItem, 1);

    // While processing, Close becomes an enabled cancel button and Apply is disabled. Escape
    // reaches the close callback.
    panel.setProcessing(true, "Preparing comp and preserving its original takes...");
    EXPECT_EQ(panel.closeButton.getButtonText(), "Cancel processing");
    EXPECT_TRUE(panel.closeButton.isEnabled());
    EXPECT_FALSE(panel.applyButton.isEnabled());
    EXPECT_TRUE(panel.summaryLabel.getText().endsWith(" | preparing comp"));
    EXPECT_TRUE(panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(shown.closes, 1);
    // Captures the processing state as an image file.
    auto shot = tests::ui::snapshotOf(panel);
    EXPECT_TRUE(tests::ui::saveShot(shot, "take-editor-processing.png"));
    panel.setProcessing(false, {});
    EXPECT_EQ(panel.closeButton.getButtonText(), "Close");

    // A project change keeps the draft unchanged but blocks Apply until a reload.
    const RecordingComp draft = panel.draftComp;
    panel.markProjectChanged({});
    EXPECT_EQ(panel.statusLabel.getText(),
              "The project changed. Reload project choices before applying this draft.");
    EXPECT_TRUE(panel.summaryLabel.getText().endsWith(" | project changed"));
    EXPECT_EQ(panel.draftComp, draft);
    EXPECT_TRUE(panel.hasPrivateDraft());
    EXPECT_FALSE(panel.applyButton.isEnabled());
    // Shift+Escape is not handled, so it returns false and does not close.
    EXPECT_FALSE(
        panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(shown.closes, 1);

    // The reload button reaches the host's reload callback exactly once.
    panel.reloadButton.triggerClick();
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(shown.reloads, 1);
}

TEST_F(TakeEditorWindowTest, CanvasGesturesChoosePhrasesOfTheirLane)
{
    ShownPanel shown(threePasses());
    Panel& panel = shown.panel;
    Panel::TakeCanvas& canvas = *panel.canvas;
    tests::ui::SyntheticMouse mouse;
    // The time axis runs from x = 160 to 12 pixels short of the right edge, and xAt maps a
    // fraction of the group length onto it. The pass-name column lies left of 160.
    const float axis = static_cast<float>(canvas.getWidth() - 172);
    const auto xAt = [&](double fraction) { return 160.0f + static_cast<float>(fraction) * axis; };
    // Lane rows start at y = 66 and are 40 pixels tall, with lane n showing pass n. The point used
    // is 16 pixels into the row.
    const auto laneY = [](int lane) { return 66.0f + 40.0f * static_cast<float>(lane) + 16.0f; };
    // Presses, passes a midpoint and releases on one lane, then runs queued messages so the choice
    // lands before the checks.
    const auto drag = [&](int lane, float fromX, float toX)
    {
        mouse.press(canvas, { fromX, laneY(lane) });
        mouse.dragTo(canvas, { (fromX + toX) / 2, laneY(lane) });
        mouse.dragTo(canvas, { toX, laneY(lane) });
        mouse.release(canvas, { toX, laneY(lane) });
        tests::ui::dispatchPendingMessages();
    };

    // A name click on the partial pass takes its whole available range, even after a move.
    mouse.press(canvas, { 40.0f, laneY(1) });
    mouse.dragTo(canvas, { xAt(0.9), laneY(1) });
    mouse.release(canvas, { xAt(0.9), laneY(1) });
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(panel.passBox.getSelectedId(), 2);
    EXPECT_EQ(panel.phraseStart, 0u);
    EXPECT_EQ(panel.phraseEnd, 48'000u);
    ASSERT_EQ(panel.draftComp.segments.size(), 2u) << panel.statusLabel.getText();
    EXPECT_EQ(panel.draftComp.segments[0].passId, panel.state.groups[0].passes[1].id);

    // A tiny drag is a click; right to left equals left to right; drags clamp at both ends.
    drag(2, xAt(0.5), xAt(0.5005));
    EXPECT_EQ(panel.phraseStart, 0u);
    EXPECT_EQ(panel.phraseEnd, 96'000u);
    // A quarter of 96,000 is 24,000. The backwards drag must land within 200 frames of it and
    // match the forward drag exactly.
    drag(0, xAt(0.75), xAt(0.25));
    const std::uint64_t backwardsStart = panel.phraseStart;
    const std::uint64_t backwardsEnd = panel.phraseEnd;
    drag(0, xAt(0.25), xAt(0.75));
    EXPECT_EQ(panel.phraseStart, backwardsStart);
    EXPECT_EQ(panel.phraseEnd, backwardsEnd);
    EXPECT_NEAR(static_cast<double>(backwardsStart), 24'000.0, 200.0);
    // A drag past the left edge clamps to 0, and one past the right edge clamps to 96,000. The
    // press point, 48,000, is the other end in both cases.
    drag(2, xAt(0.5), -50.0f);
    EXPECT_EQ(panel.phraseStart, 0u);
    EXPECT_EQ(panel.phraseEnd, 48'000u);
    drag(2, xAt(0.5), static_cast<float>(canvas.getWidth()) + 50.0f);
    EXPECT_EQ(panel.phraseStart, 48'000u);
    EXPECT_EQ(panel.phraseEnd, 96'000u);
    EXPECT_EQ(panel.statusLabel.getText(), "");

    // Beyond the partial pass's coverage the choice is refused; the fields show the attempt.
    const RecordingComp before = panel.draftComp;
    drag(1, xAt(0.25), xAt(0.75));
    EXPECT_EQ(panel.statusLabel.getText(),
              "That pass does not contain this entire phrase on every linked track.");
    EXPECT_EQ(panel.draftComp, before);

    // The draft row starts nothing; Escape cancels a drag, a second one closes.
    mouse.press(canvas, { xAt(0.5), 65.0f });
    EXPECT_FALSE(canvas.dragging);
    mouse.release(canvas, { xAt(0.5), 65.0f });
    // Escape during a drag only cancels it; the close callback runs only on a second Escape with
    // no drag under way.
    mouse.press(canvas, { xAt(0.2), laneY(0) });
    mouse.dragTo(canvas, { xAt(0.4), laneY(0) });
    ASSERT_TRUE(canvas.dragging);
    EXPECT_TRUE(canvas.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(canvas.dragging);
    EXPECT_EQ(shown.closes, 0);
    mouse.release(canvas, { xAt(0.4), laneY(0) });
    EXPECT_EQ(panel.draftComp, before) << "a cancelled drag chooses nothing";
    EXPECT_TRUE(canvas.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(shown.closes, 1);
    // The canvas presents itself to accessibility as a group.
    auto handler = canvas.getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::group);

    // A lane without a linked input says so.
    RecordingState missing = threePasses();
    addAudioGroup(missing, 300, "Broken", 1000, { { "Take 1", 1000 }, { "Take 2", 0 } });
    panel.reloadProjectChoices(missing, names);
    ASSERT_EQ(panel.selectedGroupItem, 2);
    mouse.press(canvas, { 40.0f, laneY(1) });
    mouse.release(canvas, { 40.0f, laneY(1) });
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(panel.statusLabel.getText(),
              "This pass is missing a linked input. Choose an available pass or explicit silence.");
}

TEST_F(TakeEditorWindowTest, Shots)
{
    ShownPanel shown(threePasses());
    Panel& panel = shown.panel;
    // Frames 30,000 to 44,000 given to Take 2 lie inside its Keys coverage and split Take 1 into a
    // part before and a part after: three segments.
    panel.unitsBox.setSelectedId(2, juce::sendNotificationSync);
    panel.fromEditor.setText("30000", true);
    panel.toEditor.setText("44000", true);
    panel.passBox.setSelectedId(2, juce::sendNotificationSync);
    panel.choosePhraseButton.triggerClick();
    tests::ui::dispatchPendingMessages();
    ASSERT_EQ(panel.draftComp.segments.size(), 3u) << panel.statusLabel.getText();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(panel), "take-editor.png"));

    // The empty state is captured as an image too.
    panel.reloadProjectChoices(baseState(), names);
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(panel), "take-editor-empty.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
