// The timeline gesture check: an audio clip's gain and fade gestures preview without touching the
// document and commit exactly once on release. A vertical gain drag changes only the gain, by the
// gain rule, as one Undo step; drags at silence and at the maximum saturate, and one that changes
// nothing adds no step; a click on a fade handle keeps its exact duration; Alt on a handle stays a
// fine fade gesture; a fade whose document was replaced changes nothing. Duplicate Track refuses
// every unfinished interaction (a stale Audio panel draft, a header mix gesture, a tempo entry, a
// file dialog) and otherwise inserts and selects one copy as one Undo step.

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/DocumentReads.h"
#include "selfcheck/support/Expect.h"

#include "audio/clips/AudioAssetMakers.h"
#include "audio/clips/AudioClipSettingEdits.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioTrackEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "engine/ArrangementEngine.h"
#include "engine/live/LiveEngine.h"
#include "shell/TextEntry.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/audio/AudioEditor.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/panels/mixer/Mixer.h"
#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/pianoroll/VelocityLane.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/timeline/ClipGestureRules.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/timeline/TrackRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// Tool ids for selectTimelineTool.
constexpr int selectTool = 1;
constexpr int fadeTool = 3;
constexpr int gainTool = 8;
// The value timeline.gestureKind holds while a fade handle is dragged.
constexpr int fadeGesture = 3;
// Upper bound for waitForTimelineIdle before it throws.
constexpr std::uint32_t idleLimitMs = 10'000;

const juce::ModifierKeys noKeys;
// Alt held with the left button, which turns a fade-handle drag into the fine fade gesture.
const juce::ModifierKeys altLeft(juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);

// The prepared song with the index and id needed to find its one audio clip; audioTrackIndex is
// overwritten by addAudioTrack.
struct Fixture
{
    Song song;
    int audioTrackIndex = 1;
    std::string clipId;
};

// The drum track, then "Audio fade" with one four-second clip at 3840: fade-in 0.0051234567 s
// (slow curve), fade-out 0.125 s (fast curve).
Fixture makeFixture()
{
    Fixture fixture;
    Song& song = fixture.song;
    song = makeDefaultSong("Timeline gesture fixture", ProjectSettings {});
    expect(!song.tracks.empty(), "The timeline gesture fixture has no track.");
    // Keeping just the first track makes the index addAudioTrack returns predictable.
    song.tracks.erase(song.tracks.begin() + 1, song.tracks.end());
    fixture.audioTrackIndex = addAudioTrack(song, "Audio fade");
    const std::shared_ptr<const AudioAsset> source =
        makeAudioAssetFromPcm("Fade", 8'000, 1, std::vector<float>(32'000, 0.2f));
    fixture.clipId = addAudioClip(song, fixture.audioTrackIndex, source, 3'840, 0, 0);
    setAudioClipFades(song, fixture.audioTrackIndex, fixture.clipId, 0.0051234567, 0.125);
    setAudioClipFadeCurves(song, fixture.audioTrackIndex, fixture.clipId, 2, 3);
    return fixture;
}

// Pumps the message loop 10 ms at a time until neither a worker job nor a panel sync is pending,
// and throws after idleLimitMs naming both flags.
void waitForTimelineIdle(Workspace& workspace)
{
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        const bool busy = workspace.jobRunning.load();
        const bool refreshing = workspace.panelSyncPending;
        if (!busy && !refreshing)
            return;
        if (juce::Time::getMillisecondCounter() - start > idleLimitMs)
            throw std::runtime_error(
                "Timeline test preparation timed out (busy=" + std::to_string(busy ? 1 : 0) +
                ", refreshingPanels=" + std::to_string(refreshing ? 1 : 0) + ").");
    }
}

// Opens a copy of `song` with the audio track selected and no clip selected; returns the song as
// the document holds it.
Song replaceTimelineFixture(Workspace& workspace, const Song& song, int audioTrackIndex)
{
    workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = audioTrackIndex;
    workspace.selectedClipId.clear();
    // Clears the timeline's clip selection too, so nothing from a previous check carries over.
    workspace.setTimelineClipSelection({}, {});
    workspace.refresh();
    waitForTimelineIdle(workspace);
    return songOf(workspace);
}

const AudioClip& fixtureClip(const Song& song, const Fixture& fixture)
{
    // at throws if audioTrackIndex is outside the track list.
    const auto& clips = song.tracks.at(static_cast<std::size_t>(fixture.audioTrackIndex)).audioClips;
    const auto found = std::find_if(clips.begin(), clips.end(),
                                    [&fixture](const AudioClip& clip) { return clip.id == fixture.clipId; });
    expect(found != clips.end(), "The timeline gesture fixture lost its audio clip.");
    return *found;
}

// Every reason Duplicate Track is unavailable, in a fixed order, each followed by "; ".
std::string duplicationBlockers(Workspace& workspace)
{
    std::string blockers;
    const auto add = [&blockers](const std::string& text) { blockers += text + "; "; };
    // Each failed condition adds its own entry, so the message lists every blocker at once rather
    // than stopping at the first.
    if (!workspace.editingAllowed())
        add("not editable");
    if (workspace.jobRunning.load())
        add("worker busy");
    if (workspace.panelSyncPending)
        add("panels refreshing");
    if (workspace.fileChooserOpen)
        add("file dialog");
    const Track* track = workspace.selectedTrack();
    if (track == nullptr)
        add("no selected track");
    if (workspace.pianoRoll != nullptr &&
        (workspace.pianoRoll->gestureActive || workspace.pianoRoll->boxSelecting))
        add("piano gesture");
    if (workspace.timeline->gestureContext.has_value())
        add("timeline gesture");
    if (workspace.velocityLane != nullptr && workspace.velocityLane->gestureContext.has_value())
        add("velocity gesture");
    if (workspace.mixGestureContext.has_value())
        add("mix gesture");
    if (isTextEntryActive(workspace))
        add("active numeric editor");
    if (workspace.mixer != nullptr &&
        (workspace.mixer->isInteracting() || isTextEntryActive(*workspace.mixer)))
        add("mixer draft");
    if (workspace.channelRack != nullptr &&
        (workspace.channelRack->editInProgress() || workspace.channelRack->draft.has_value() ||
         isTextEntryActive(*workspace.channelRack)))
        add("steps draft");
    if (workspace.automationEditor != nullptr && workspace.automationEditor->gestureContext.has_value())
        add("automation draft");
    if (workspace.audioEditor != nullptr && workspace.audioEditor->hasPendingChanges())
        add("audio draft");
    if (workspace.soundEditor != nullptr &&
        (workspace.soundEditor->hasPendingChanges() || isTextEntryActive(*workspace.soundEditor)))
        add("sound draft");
    // Every visible track header row is inspected for an unsaved draft or an open text entry.
    for (int row = 0; row < workspace.getNumRows(); ++row)
        if (const auto* header =
                dynamic_cast<const Workspace::TrackRow*>(workspace.trackList.getComponentForRowNumber(row));
            header != nullptr && (header->hasDraft() || isTextEntryActive(*header)))
            add("track header " + std::to_string(row));
    // Only a text editor that is focused and inside this workspace counts.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focused != nullptr && dynamic_cast<juce::TextEditor*>(focused) != nullptr &&
        workspace.isParentOf(focused))
        add("focused text editor: " + focused->getName().toStdString());
    // Modal components are listed anywhere in the application, not just inside the workspace.
    for (int i = 0; i < juce::Component::getNumCurrentlyModalComponents(); ++i)
        if (const auto* modal = juce::Component::getCurrentlyModalComponent(i))
            add("modal: " + modal->getName().toStdString());
    if (track != nullptr)
    {
        try
        {
            // The song's own duplication rule; its refusal message is appended rather than
            // propagated.
            songOf(workspace).requireDuplicableTrack(track->id);
        }
        catch (const std::exception& refusal)
        {
            add(std::string("validation: ") + refusal.what());
        }
    }
    return blockers;
}

} // namespace

// Declared here, outside the anonymous namespace, because checkDuplicationBlockers calls it while
// its definition comes later.
void requireDuplicableTrack(Workspace& workspace);

namespace
{

// The gain rule: g × 10^(d / 200), silence counting as 0.001, kept within 0 ... 2, as a float.
float gainAfterDrag(float gain, double upwardPixels)
{
    // Silence would stay at zero under any factor, hence the floor. Worked: 1.0 with 20 pixels
    // gives 10^0.1 ≈ 1.259; 0 with 200 gives 0.001 × 10 = 0.01; 2.0 with 200 gives 20, clamped
    // back to 2.
    const double from = gain == 0.0f ? 0.001 : static_cast<double>(gain);
    return static_cast<float>(std::clamp(from * std::pow(10.0, upwardPixels / 200.0), 0.0, 2.0));
}

juce::Point<float> gesturePoint(const Workspace& workspace, const Fixture& fixture)
{
    // Tick 4,800 is 960 ticks into the clip, which starts at 3,840; y is 58 pixels into the audio
    // track's row.
    return { 4'800.0f * workspace.timeline->pixelsPerTick,
             static_cast<float>(workspace.trackHeight * fixture.audioTrackIndex + 58) };
}

// Press and drag only, without release, so callers can inspect the document mid-gesture; the drag
// event carries the press position as its origin.
void dragOnTimeline(Workspace& workspace, juce::Point<float> from, juce::Point<float> to,
                    juce::ModifierKeys buttons)
{
    auto& timeline = *workspace.timeline;
    timeline.mouseDown(makeSyntheticMouseEvent(timeline, from, from, buttons));
    timeline.mouseDrag(makeSyntheticMouseEvent(timeline, to, from, buttons));
}

void releaseOnTimeline(Workspace& workspace, juce::Point<float> from, juce::Point<float> at)
{
    auto& timeline = *workspace.timeline;
    timeline.mouseUp(makeSyntheticMouseEvent(timeline, at, from, noKeys));
}

// Takes the song by value and returns the changed copy, leaving the caller's song alone.
Song withGain(Song song, const Fixture& fixture, float gain)
{
    setAudioClipGain(song, fixture.audioTrackIndex, fixture.clipId, gain);
    return song;
}

void checkGainDrag(Workspace& workspace, const Fixture& fixture)
{
    const Song opened = replaceTimelineFixture(workspace, fixture.song, fixture.audioTrackIndex);
    workspace.selectTimelineTool(gainTool);
    const auto from = gesturePoint(workspace, fixture);
    // Negative y is upward, so this is a 20-pixel upward drag.
    const auto to = from.translated(0.0f, -20.0f);
    dragOnTimeline(workspace, from, to, leftButton);
    expect(songOf(workspace) == opened, "Gain preview changed the document before release.");
    releaseOnTimeline(workspace, from, to);
    waitForTimelineIdle(workspace);

    // Expected result is the opened song with only the clip gain replaced, starting from 1.0, so a
    // change to any other field breaks equality.
    const Song gained = withGain(opened, fixture, gainAfterDrag(1.0f, 20.0));
    expect(songOf(workspace) == gained && undoCount(workspace) == 1,
           "Vertical gain drag failed or changed fields other than gain.");
    const bool undone = workspace.documentSession.undo() && songOf(workspace) == opened;
    expect(undone && workspace.documentSession.redo() && songOf(workspace) == gained,
           "Timeline gain Undo/Redo did not restore exact content.");
}

void checkGainSaturation(Workspace& workspace, const Fixture& fixture)
{
    // Three starting gains: silence must rise to 0.01, 1.0 saturates at 2.0, and 2.0 stays at 2.0.
    for (const float gain : { 0.0f, 1.0f, 2.0f })
    {
        replaceTimelineFixture(workspace, fixture.song, fixture.audioTrackIndex);
        workspace.selectTimelineTool(gainTool);
        // Reopened with the chosen gain after the tool is picked, then refreshed, so the drag
        // starts from that level.
        workspace.documentSession.open(withGain(fixture.song, fixture, gain), std::nullopt, false, nullptr,
                                       nullptr);
        workspace.refresh();
        waitForTimelineIdle(workspace);
        const Song opened = songOf(workspace);

        const auto from = gesturePoint(workspace, fixture);
        const auto to = from.translated(0.0f, -200.0f);
        dragOnTimeline(workspace, from, to, leftButton);
        releaseOnTimeline(workspace, from, to);
        waitForTimelineIdle(workspace);

        const Song expected = withGain(opened, fixture, gainAfterDrag(gain, 200.0));
        expect(songOf(workspace) == expected && fixtureClip(songOf(workspace), fixture).gain > 0.0f,
               "Gain drag failed at silence or the maximum clip level.");
        // When the drag changes nothing, as at 2.0, no Undo entry may be added; otherwise exactly
        // one.
        expect(undoCount(workspace) == (expected == opened ? 0u : 1u),
               "Saturated gain gesture made an empty edit or several Undo entries.");
    }
}

juce::Point<float> fadeInHandleCentre(const Workspace& workspace, const Fixture& fixture)
{
    const Song& song = songOf(workspace);
    // Handle geometry for the clip placed 30 pixels into the row, with height trackHeight - 5; the
    // fade-in is only about 5 ms, so a positive handle size must still appear.
    const auto handles =
        audioClipFadeHandles(song, fixtureClip(song, fixture), workspace.timeline->pixelsPerTick,
                             static_cast<double>(workspace.trackHeight * fixture.audioTrackIndex + 30),
                             static_cast<double>(workspace.trackHeight - 5));
    expect(handles.fadeIn.size > 0.0, "The fixture clip shows no fade-in handle.");
    return { static_cast<float>(handles.fadeIn.left + handles.fadeIn.size / 2.0),
             static_cast<float>(handles.fadeIn.top + handles.fadeIn.size / 2.0) };
}

void checkFadeHandle(Workspace& workspace, const Fixture& fixture)
{
    const Song opened = replaceTimelineFixture(workspace, fixture.song, fixture.audioTrackIndex);
    workspace.selectTimelineTool(selectTool);
    const auto handle = fadeInHandleCentre(workspace, fixture);
    auto& timeline = *workspace.timeline;
    timeline.mouseDown(makeSyntheticMouseEvent(timeline, handle, handle, leftButton));
    // A press and release in place must leave the fade-in's 0.0051234567 s intact and add no Undo
    // entry.
    timeline.mouseUp(makeSyntheticMouseEvent(timeline, handle, handle, noKeys));
    waitForTimelineIdle(workspace);
    expect(songOf(workspace) == opened && undoCount(workspace) == 0,
           "Clicking a fade handle changed its exact duration.");

    // Alt keeps the fade gesture and moves it a tenth as fast: 20 pixels are 2 of time.
    const auto dragged = handle.translated(20.0f, 0.0f);
    timeline.mouseDown(makeSyntheticMouseEvent(timeline, handle, handle, altLeft));
    // Checked on press, before any movement, so Alt must not switch the handle to stretch.
    expect(timeline.gestureKind == fadeGesture, "Alt on a fade handle incorrectly selected stretch.");
    timeline.mouseDrag(makeSyntheticMouseEvent(timeline, dragged, handle, altLeft));
    expect(songOf(workspace) == opened, "Fade preview changed live project content.");

    const AudioClip& clip = fixtureClip(opened, fixture);
    const double scale = static_cast<double>(timeline.pixelsPerTick);
    const double x = static_cast<double>(handle.x);
    // Clip seconds spanned by 2 pixels at the handle's x, the Alt drag's 20 pixels at a tenth of
    // the speed.
    const double moved =
        audioClipSecondsAt(opened, clip, (x + 2.0) / scale) - audioClipSecondsAt(opened, clip, x / scale);
    // The new fade-in is clamped to 0 ... the clip's duration, with fade-out and curves left as
    // they were.
    const double fadeIn = std::clamp(clip.fadeInSeconds + moved, 0.0, audioClipDurationSeconds(clip));
    Song expected = opened;
    setAudioClipFades(expected, fixture.audioTrackIndex, fixture.clipId, fadeIn, clip.fadeOutSeconds);

    timeline.mouseUp(makeSyntheticMouseEvent(timeline, dragged, handle, noKeys));
    waitForTimelineIdle(workspace);
    expect(songOf(workspace) == expected && undoCount(workspace) == 1,
           "Fine fade drag lost curves, changed other content or made multiple Undo edits.");
    expect(workspace.documentSession.undo() && songOf(workspace) == opened,
           "Fade Undo lost source precision.");
}

void checkStaleFade(Workspace& workspace, const Fixture& fixture)
{
    replaceTimelineFixture(workspace, fixture.song, fixture.audioTrackIndex);
    workspace.selectTimelineTool(fadeTool);
    const auto from = gesturePoint(workspace, fixture);
    const auto to = from.translated(20.0f, 0.0f);
    dragOnTimeline(workspace, from, to, leftButton);
    // The document is replaced mid-drag without a refresh, so the release still refers to the old
    // one.
    workspace.documentSession.open(fixture.song, std::nullopt, false, nullptr, nullptr);
    const Song replacement = songOf(workspace);
    releaseOnTimeline(workspace, from, to);
    expect(songOf(workspace) == replacement && undoCount(workspace) == 0,
           "A stale fade gesture changed the replacement project.");
    workspace.refresh();
    waitForTimelineIdle(workspace);
}

void checkDuplicationBlockers(Workspace& workspace, const Fixture& fixture)
{
    // A refresh the panels have not caught up with: the Audio panel still shows other fades.
    Song otherFades = fixture.song;
    setAudioClipFades(otherFades, fixture.audioTrackIndex, fixture.clipId, 0.25, 0.5);
    workspace.documentSession.open(otherFades, std::nullopt, false, nullptr, nullptr);
    workspace.refresh();
    waitForTimelineIdle(workspace);
    // Refresh is called without waiting, so the Audio panel still shows the 0.25 s / 0.5 s fades
    // against a document that no longer has them.
    workspace.documentSession.open(fixture.song, std::nullopt, false, nullptr, nullptr);
    workspace.refresh();
    expect(workspace.panelSyncPending && workspace.audioEditor->hasPendingChanges() &&
               !workspace.canDuplicateFocusedTrack(),
           "A pending audio-panel refresh did not retain the duplication draft safeguard.");
    waitForTimelineIdle(workspace);
    // Once idle, the same track must be duplicable again, or the check throws with its blockers.
    requireDuplicableTrack(workspace);

    const int row = workspace.timeline->rowOfTrack(fixture.audioTrackIndex);
    auto* header = dynamic_cast<Workspace::TrackRow*>(workspace.trackList.getComponentForRowNumber(row));
    expect(header != nullptr, "Timeline test could not reach the visible track header.");
    expect(header->volumeSlider.onDragStart != nullptr,
           "Timeline test could not reach the visible track header.");
    // Starting the volume slider's drag by hand opens a header mix gesture; cancelMixPreview ends
    // it without an edit.
    header->volumeSlider.onDragStart();
    expect(!workspace.canDuplicateFocusedTrack(), "Duplicate Track accepted an active header mix gesture.");
    header->cancelMixPreview();
    requireDuplicableTrack(workspace);

    juce::Label* valueBox = nullptr;
    // The last Label child of the tempo slider is taken as its value box.
    for (auto* child : workspace.tempoSlider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            valueBox = label;
    expect(valueBox != nullptr, "BPM input field is missing.");
    valueBox->showEditor();
    expect(!workspace.canDuplicateFocusedTrack(), "Duplicate Track accepted an unfinished tempo input.");
    // true discards the unfinished text.
    valueBox->hideEditor(true);

    workspace.fileChooserOpen = true;
    const bool refusedDuringDialog = !workspace.canDuplicateFocusedTrack();
    // Cleared before expect, so the flag is reset even when the check fails.
    workspace.fileChooserOpen = false;
    expect(refusedDuringDialog, "Duplicate Track accepted a pending native file dialog.");
}

void checkDuplicate(Workspace& workspace, const Fixture& fixture)
{
    const Song before = songOf(workspace);
    const std::size_t undo = undoCount(workspace);
    // Duplication is attempted only when an edit is allowed and a track is selected; the expect
    // below reports any refusal.
    if (workspace.editingAllowed() && workspace.selectedTrack() != nullptr)
        workspace.duplicateFocusedTrack();
    waitForTimelineIdle(workspace);
    // The copy must land right after the audio track, be selected, and add exactly one Undo step.
    expect(songOf(workspace).tracks.size() == before.tracks.size() + 1 &&
               workspace.selectedTrackIndex == fixture.audioTrackIndex + 1 &&
               undoCount(workspace) == undo + 1,
           "Duplicate Track did not insert/select one independent copy as one Undo step.");
    expect(workspace.documentSession.undo() && songOf(workspace) == before,
           "Duplicate Track Undo changed its source.");
}

} // namespace

void requireDuplicableTrack(Workspace& workspace)
{
    // Lists the blockers in the message so a failure shows why duplication was refused.
    if (!workspace.canDuplicateFocusedTrack())
        throw std::runtime_error("Idle unlocked track is unavailable for duplication. Blockers: " +
                                 duplicationBlockers(workspace));
}

void runTimelineGestureChecks()
{
    auto workspace = std::make_unique<Workspace>(true);
    // Waits for startup work before sizing and layout, then hides the start page so the timeline
    // receives events.
    waitForTimelineIdle(*workspace);
    workspace->setSize(1'280, 800);
    workspace->showStartPage(false);
    workspace->applyLayoutPreset(0);

    // One fixture serves every check; each check reopens its own copy, and the blockers check must
    // finish with the workspace idle before Duplicate runs.
    const Fixture fixture = makeFixture();
    checkGainDrag(*workspace, fixture);
    checkGainSaturation(*workspace, fixture);
    checkFadeHandle(*workspace, fixture);
    checkStaleFade(*workspace, fixture);
    checkDuplicationBlockers(*workspace, fixture);
    checkDuplicate(*workspace, fixture);

    // Disables the live engine and unloads the arrangement engine before the workspace is
    // destroyed.
    workspace->liveEngine.disable();
    workspace->engine.unload();
}

} // namespace quillvane::desktop
