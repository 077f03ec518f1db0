// The transport, editor and layout check, on the desktop scenario's workspace: the playback mode,
// display, zoom, tempo and quantize controls change what they claim and nothing else; every
// control of every editor panel stays inside the window from 944 x 535 up; Focus timeline and both
// dividers resize the timeline; every panel floats, hides, reopens, gives way to Home and docks
// again on reset. It leaves the workspace at 1600 x 928 with the reset layout and the Piano roll.

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/support/Expect.h"

#include "selfcheck/harness/SyntheticPointer.h"
#include "workspace/commands/TempoEdits.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/panels/audio/AudioEditor.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/mixer/Mixer.h"
#include "workspace/panels/routing/RoutingEditor.h"
#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/pianoroll/PianoRoll.h"

#include "audio/clips/AudioAssetMakers.h"
#include "audio/clips/AudioTrackEdits.h"
#include "document/mixer/AutomationEdits.h"
#include "document/mixer/RoutingEdits.h"
#include "document/model/AudioClip.h"
#include "document/model/AutomationLane.h"
#include "document/model/MidiPattern.h"
#include "document/model/SamplerState.h"
#include "document/model/Song.h"
#include "document/patterns/PatternPlayback.h"
#include "instruments/SamplerBuilders.h"
#include "project/serialization/ProjectSerialization.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// The eight panel indices 0 to 7, each floated, hidden and reopened by the floating-panel check.
constexpr int panelCount = 8;
// The panel index that setEditorPanel takes for the Piano roll; the sweep checks the piano grid
// and its buttons only at this index.
constexpr int pianoPanelIndex = 1;
// The layout preset that docks every panel again, applied both after the floating-panel check and
// at the very end.
constexpr int resetLayoutPreset = 3;

// Nine window sizes, smallest first, from 944 x 535 up to 1600 x 928; the sweep tries each with
// all four hover-help and tempo-graph combinations and all seven editor panels, 9 x 4 x 7 = 252
// layouts.
const std::array<std::pair<int, int>, 9> sweepSizes { {
    { 944, 535 },
    { 960, 600 },
    { 1024, 640 },
    { 1180, 760 },
    { 1248, 730 },
    { 1280, 680 },
    { 1280, 720 },
    { 1440, 900 },
    { 1600, 928 },
} };

// Reads the piano roll's focused pattern afresh on each call and fails the check when there is
// none; the checks call it again after each edit rather than keep an earlier result.
const MidiPattern& layoutFocusedPattern(const Workspace& workspace)
{
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    expect(pattern != nullptr, "The piano roll has no focused pattern.");
    return *pattern;
}

// The track as pattern playback must play it: the authored track's settings with the expected
// song's material for it, and no other material.
Track isolatedTrack(const Track& authored, const Song& expected)
{
    // Starts from a full copy so the authored track's own settings survive, then empties every
    // kind of material before adding back the expected song's.
    Track track = authored;
    track.notes = {};
    track.controllers = {};
    track.phrases = {};
    track.audioClips = {};
    track.midiClips = {};
    // A vector-like member cleared with clear() rather than assigned, like the assignments above
    // it empties the track's shared kit sources.
    track.sharedKitSources.clear();
    // Matches by id, not position; if no expected track has this id the track keeps no material at
    // all.
    for (const Track& source : expected.tracks)
        if (source.id == authored.id)
        {
            // Audio clips are not copied back here, so the isolated track holds no audio clips
            // whatever the expected song has.
            track.notes = source.notes;
            track.controllers = source.controllers;
            track.phrases = source.phrases;
            track.midiClips = source.midiClips;
            track.sharedKitSources = source.sharedKitSources;
        }
    return track;
}

// Compares only the routing nodes and the master channel's gain, pan, mute and effects; tracks,
// tempo and patterns are left to the other comparisons.
bool sameMaster(const Song& a, const Song& b)
{
    return a.routingNodes == b.routingNodes && a.masterGain == b.masterGain && a.masterPan == b.masterPan &&
           a.masterMute == b.masterMute && a.masterEffects == b.masterEffects;
}

void runPatternPlaybackChecks(Workspace& workspace)
{
    // A copy, not a reference, so the end of this check can prove the authored document stayed
    // unchanged while the engine played something else.
    const Song authored = workspace.documentSession.song();
    const MidiPattern& pattern = layoutFocusedPattern(workspace);
    // The song pattern playback is expected to build from the selected track, the focused pattern
    // and the selected clip; the played song is compared against it part by part.
    const Song expected =
        patternPlaybackSong(authored, workspace.selectedTrackIndex, pattern.id, workspace.selectedClipId);

    // Switches to pattern playback through the button's own handler, so the check covers what a
    // click does.
    workspace.patternPlaybackButton.onClick();
    // The song the engine is playing, which differs from the document while pattern playback is
    // on.
    const Song played = workspace.engineSong();
    // Runs the played song through the project serialization check as well, so the derived song is
    // held to the same rules as a saved project.
    validateProjectSerialization(played);
    // The pattern's own song holds the pattern's track; the transport plays every track of the
    // project beside it, silent but for that material.
    expect(workspace.patternPlayback && played.tracks.size() == authored.tracks.size() &&
               layoutFocusedPattern(workspace).length == arrangementEndTick(played) &&
               played.tempos == expected.tempos && played.meters == expected.meters &&
               played.loopRange == expected.loopRange,
           "Pattern playback did not isolate the selected pattern.");
    // Bounded by both sizes so a track-count mismatch already reported above cannot index past
    // either vector.
    for (std::size_t i = 0; i < played.tracks.size() && i < authored.tracks.size(); ++i)
        expect(played.tracks[i] == isolatedTrack(authored.tracks[i], expected),
               "Pattern playback changed an input channel or retained unrelated arranged music.");
    // Routing and the master channel must come through unchanged, and the document itself must
    // still equal the copy taken at the start.
    expect(sameMaster(played, authored) && workspace.documentSession.song() == authored,
           "Pattern monitoring changed routing, the master channel or the authored project.");

    // Going back to song playback must make the engine play exactly the document's song again.
    workspace.songPlaybackButton.onClick();
    expect(!workspace.patternPlayback && workspace.engineSong() == workspace.documentSession.song(),
           "Song playback did not restore the arrangement.");

    // A background job in progress: the switch must be refused.
    workspace.jobRunning = true;
    // The switch is asked for through attempt while jobRunning is set; the check then only
    // requires that the playback mode did not change.
    workspace.attempt([&] { workspace.setPatternPlayback(true); });
    // Cleared straight away so later phases do not see a job that is not running.
    workspace.jobRunning = false;
    expect(!workspace.patternPlayback, "Playback mode changed while an operation was running.");
}

void runDisplayAndZoomChecks(Workspace& workspace)
{
    // Choice 2 must relabel the position display as minutes and seconds; choice 1 is selected
    // again afterwards.
    workspace.positionDisplayChooser.setSelectedId(2, juce::sendNotificationSync);
    expect(workspace.positionModeLabel.getText() == "MINUTES / SECONDS",
           "The transport display selector did not change units.");
    workspace.positionDisplayChooser.setSelectedId(1, juce::sendNotificationSync);

    // Synchronous notifications make each slider's handler run before the next line, so the
    // geometry can be read straight after.
    workspace.pianoZoomSlider.setValue(0.0, juce::sendNotificationSync);
    workspace.noteHeightSlider.setValue(16.0, juce::sendNotificationSync);
    workspace.trackHeightSlider.setValue(72.0, juce::sendNotificationSync);
    // At zoom position 0 the piano view must span 3,840 ticks, and the note and track height
    // sliders must set the row height and track height exactly.
    expect(workspace.pianoViewTicks == 3'840 && workspace.pianoRoll->rowHeight() == 16 &&
               workspace.trackHeight == 72,
           "Editor zoom controls did not update their view geometry.");
    // Leaves the sliders at 2.0, 8 and 48 for the phases that follow.
    workspace.pianoZoomSlider.setValue(2.0, juce::sendNotificationSync);
    workspace.noteHeightSlider.setValue(8.0, juce::sendNotificationSync);
    workspace.trackHeightSlider.setValue(48.0, juce::sendNotificationSync);
}

void runTempoChecks(Workspace& workspace)
{
    // Resets the view before the tempo edits.
    workspace.resetView();
    // Calls the tempo edit directly with the first argument false and 135 BPM; the check then
    // expects Fixed mode and 135 BPM at tick 0.
    workspace.edit([](Song& song) { applyTempoMode(song, false, 135.0); });
    // The edit runs as a workspace job; reading the song before it finishes would see the old
    // tempo.
    waitForWorkspaceJob(workspace);
    {
        // Scoped so this reference is not used after the later edits.
        const Song& song = workspace.documentSession.song();
        expect(song.tempoMode == TempoMode::fixed && song.bpmAtTick(0) == 135.0,
               "Tempo dialog did not change audible tempo in Fixed mode.");
    }

    // Typing 128 into the tempo picker must move the tempo at tick 0 to 128 BPM, within 0.001.
    workspace.tempoChooser.setText("128", juce::sendNotificationSync);
    waitForWorkspaceJob(workspace);
    expect(std::abs(workspace.documentSession.song().bpmAtTick(0) - 128.0) <= 0.001,
           "Tempo picker did not change playback tempo.");

    // Each chooser change starts its own job, so each is waited for before the next; choice 2 must
    // give the tempo map mode and curve choice 2 a linear first tempo point.
    workspace.tempoModeChooser.setSelectedId(2, juce::sendNotificationSync);
    waitForWorkspaceJob(workspace);
    workspace.tempoCurveChooser.setSelectedId(2, juce::sendNotificationSync);
    waitForWorkspaceJob(workspace);
    // Taken only after both waits, so it reflects both chooser edits.
    const Song& song = workspace.documentSession.song();
    expect(song.tempoMode == TempoMode::tempoMap && !song.tempos.empty() &&
               song.tempos[0].curve == TempoCurve::linear,
           "Tempo map controls did not update the project.");
}

void runQuantizeCheck(Workspace& workspace)
{
    const MidiPattern& pattern = layoutFocusedPattern(workspace);
    // Copies the existing notes so the replacement adds one note and keeps the rest.
    std::vector<Note> notes(pattern.notes.begin(), pattern.notes.end());
    Note offGrid;
    // Start 247 lies 7 ticks after 240; after quantizing, the check expects the first note of the
    // pattern to start at 240.
    offGrid.start = 247;
    offGrid.length = 240;
    offGrid.pitch = 36;
    offGrid.velocity = 100;
    notes.push_back(offGrid);
    workspace.replacePatternNotes(std::move(notes));
    waitForWorkspaceJob(workspace);
    // Quantizes with the grid the piano roll has selected.
    workspace.quantizeButton.onClick();
    waitForWorkspaceJob(workspace);
    // Read again after the job, since the quantize replaced the pattern's notes.
    const MidiPattern& quantized = layoutFocusedPattern(workspace);
    expect(!quantized.notes.empty() && quantized.notes[0].start == 240,
           "Piano quantize control did not apply the selected grid.");
}

void runAutomationChecks(Workspace& workspace)
{
    expect(workspace.automationEditor != nullptr, "The workspace has no Automation editor.");
    Workspace::AutomationEditor& editor = *workspace.automationEditor;
    // Adds a lane through the button, then refreshes so that selectedLane can see it.
    editor.addButton.onClick();
    editor.refreshLanes();
    const AutomationLane* lane = editor.selectedLane();
    expect(lane != nullptr, "Automation lane was not created.");
    // Copied out because the edit below replaces the song the lane pointer points into.
    const std::string laneId = lane->id;
    workspace.edit(
        [&](Song& song) {
            // Sets the new lane's points to a single point at tick 0 with value 0.5.
            replaceAutomationPoints(song, laneId, 0, { AutomationPoint { 0, 0.5, {}, {} } });
        });
    waitForWorkspaceJob(workspace);
    editor.refreshLanes();

    // What a press on the point and a drag to 0.8 leave behind before the release.
    lane = editor.selectedLane();
    expect(lane != nullptr && !lane->points.empty(), "Automation lane was not created.");
    // Sets the editor's gesture fields by hand to the state a press on point 0 and a drag to 0.8
    // leave, with the edit context and lane revision taken before the Undo below.
    editor.gesturePoint = 0;
    editor.gestureContext = workspace.documentSession.captureEditContext({}, false);
    editor.gestureRevision = lane->revision;
    editor.editedPoints = lane->points;
    editor.editedPoints[0].value = 0.8;
    editor.dragging = true;

    // Undo lands between the drag and its release, so the release must see that the lane has moved
    // on and commit nothing.
    workspace.documentSession.undo();
    const Song undone = workspace.documentSession.song();
    // The release must leave the song as Undo left it and clear the gesture, with gesturePoint
    // below 0.
    editor.mouseUp(makeSyntheticMouseEvent(editor, { 10.0f, 60.0f }, { 10.0f, 60.0f }, juce::ModifierKeys()));
    expect(workspace.documentSession.song() == undone && editor.gesturePoint < 0,
           "An automation gesture overwrote an intervening Undo.");

    // Switching to track 1 must drop the lane selection and any drafted points of track 0.
    workspace.selectTrack(1);
    editor.refreshLanes();
    expect(editor.selectedLane() == nullptr && editor.selectedLaneId.empty() && editor.editedPoints.empty(),
           "Automation selection leaked into another track.");
    // Reselects track 0, the track the following checks start from.
    workspace.selectTrack(0);
}

// Every label below `component`, however deep.
bool anyLabelContains(const juce::Component& component, const juce::String& text)
{
    // Depth-first over every descendant; returns on the first label whose text contains the given
    // text.
    for (const juce::Component* child : component.getChildren())
    {
        if (const auto* label = dynamic_cast<const juce::Label*>(child);
            label != nullptr && label->getText().contains(text))
            return true;
        if (anyLabelContains(*child, text))
            return true;
    }
    return false;
}

void runMixerSendChecks(Workspace& workspace)
{
    // Both editors are used below; the routing editor is checked at the end.
    expect(workspace.mixer != nullptr && workspace.routingEditor != nullptr, "The workspace has no Mixer.");
    {
        const Song& song = workspace.documentSession.song();
        // The send added below reads the first track and the first routing node, so both lists
        // must be non-empty.
        expect(!song.routingNodes.empty() && !song.tracks.empty(), "Mixer did not expose the new send.");
    }
    // Adds a send from track 0 to routing node 0 at linear level 0.25, which is 20 x log10(0.25),
    // about -12.04 dB, shown as "-12.0 dB".
    workspace.edit([](Song& song)
                   { (void)addSend(song, song.tracks[0].id, song.routingNodes[0].id, 0.25f, false, false); });
    waitForWorkspaceJob(workspace);
    // Rebuilds the mixer so its send list includes the new send.
    workspace.mixer->rebuild();
    const auto& sends = workspace.mixer->sendList();
    expect(!sends.empty(), "Mixer did not expose the new send.");
    expect(anyLabelContains(*sends.front(), "-12.0 dB"),
           "The new mixer send displayed linear gain instead of decibels.");

    // The front send's own slider, driven as a user would drive it.
    juce::Slider& slider = sends.front()->slider;
    slider.setValue(0.5, juce::sendNotificationSync);
    waitForWorkspaceJob(workspace);
    const Track* selected = workspace.selectedTrack();
    // The level 0.5 must reach the selected track's first send, and typing "-6 dB" must parse to
    // 10^(-6/20), about 0.501187, showing the slider works in decibels both ways.
    expect(selected != nullptr && !selected->sends.empty() &&
               std::abs(selected->sends[0].level - 0.5f) <= 0.001f &&
               std::abs(slider.getValueFromText("-6 dB") - 0.501187) <= 0.001,
           "Mixer send keyboard/text entry did not preserve decibel units.");

    // These three checks run here, between the send checks and the routing list check.
    runMixerChecks();
    runAudioTempoFieldChecks();
    runSoundImportChecks();

    // Syncs the routing list with the document before counting its rows.
    workspace.routingEditor->sync();
    const Song& song = workspace.documentSession.song();
    // One row per track plus one per routing node; with 8 tracks and 2 nodes that is 10 rows.
    expect(workspace.routingEditor->getNumRows() ==
               static_cast<int>(song.tracks.size() + song.routingNodes.size()),
           "Routing list omitted channels.");
}

// A mono asset whose every 16-bit sample is 1000.
std::shared_ptr<const AudioAsset> constantAsset(const std::string& name, std::size_t frames,
                                                unsigned sampleRate)
{
    // Mono, at the given rate, with frames samples all equal to 1000.
    return makeAudioAssetFromPcm16(name, sampleRate, 1, std::vector<std::int16_t>(frames, 1000));
}

// The zone the Sound editor shows: a melodic sampler's own, or the selected pad's of a rack.
const SamplerZone* editedZone(const Workspace& workspace)
{
    const Track* track = workspace.selectedTrack();
    if (track == nullptr || !track->sampler.has_value())
        return nullptr;
    const SamplerState& sampler = *track->sampler;
    // Type 0 is read as a melodic sampler with a single zone; any other type is read through its
    // pads.
    if (sampler.type == 0)
        return &sampler.zone;
    // A negative pad selection falls back to pad 0; a pad past the end gives no zone.
    const int pad = std::max(workspace.soundEditor->selectedPad, 0);
    return pad < static_cast<int>(sampler.pads.size()) ? &sampler.pads[static_cast<std::size_t>(pad)].zone
                                                       : nullptr;
}

void runSamplerChecks(Workspace& workspace)
{
    expect(workspace.soundEditor != nullptr, "The workspace has no Sound editor.");
    Workspace::SoundEditor& editor = *workspace.soundEditor;
    // The first knob, which the check reads back as the zone's attack.
    juce::Slider& attack = editor.knobs[0];
    juce::TextEditor& sampleEnd = editor.timeFields[1];

    // Syncing after an unapplied change must keep the change: the knob still reads 0.3 after the
    // second sync.
    editor.sync();
    attack.setValue(0.3, juce::sendNotificationSync);
    editor.sync();
    expect(std::abs(attack.getValue() - 0.3) <= 0.001, "Sampler refresh discarded an unapplied edit.");
    // Apply commits the drafted attack to the selected track's zone.
    editor.applyButton.onClick();
    waitForWorkspaceJob(workspace);
    const SamplerZone* zone = editedZone(workspace);
    expect(zone != nullptr && std::abs(zone->attack - 0.3f) <= 0.001f,
           "Sampler inspector did not commit its edited envelope.");

    // A draft of 0.6 that is never applied.
    attack.setValue(0.6, juce::sendNotificationSync);
    // Reopens a copy of the current song as a new session; the draft must be dropped and the knob
    // must show the committed 0.3 again.
    workspace.documentSession.open(Song(workspace.documentSession.song()), std::nullopt, false, nullptr,
                                   nullptr);
    editor.sync();
    expect(!editor.hasPendingChanges() && std::abs(attack.getValue() - 0.3) <= 0.001,
           "A sampler draft leaked into a different document session.");

    workspace.edit(
        [](Song& song)
        {
            // at throws if the song has fewer than two tracks.
            Track& track = song.tracks.at(1);
            track.instrument.reset();
            // 44,101 frames at 44,100 Hz last 1.0000227 s, shown to six places as "1.000023".
            track.sampler = makeMelodicSampler(constantAsset("Sampler precision", 44'101, 44'100), 60);
        });
    waitForWorkspaceJob(workspace);
    workspace.selectTrack(1);
    editor.sync();
    expect(sampleEnd.getText() == "1.000023",
           "Sampler source length was not displayed at its expected precision.");

    // Changes only the attack, so applying must keep the source endpoint as it was rather than
    // take it from the rounded display.
    attack.setValue(0.4, juce::sendNotificationSync);
    editor.applyButton.onClick();
    waitForWorkspaceJob(workspace);
    zone = editedZone(workspace);
    // An end of 0 plays to the end of the source.
    const auto playedEnd = [](const SamplerZone& played)
    { return played.end != 0 || played.source == nullptr ? played.end : played.source->frameCount(); };
    expect(!editor.hasPendingChanges() && zone != nullptr && playedEnd(*zone) == 44'101,
           "Applying sampler settings rejected or changed an unchanged rounded source endpoint.");
}

// The track index placeSelectedClip adds every audio clip to.
constexpr int audioTrackIndex = 6;

const AudioClip& selectedAudioClip(const Workspace& workspace)
{
    // Fails the check when the Audio editor has no selected clip; each call reads afresh.
    const AudioClip* clip = workspace.audioEditor->selectedClip();
    expect(clip != nullptr, "The Audio editor lost its selected clip.");
    return *clip;
}

// Places the asset on the audio track and makes the new clip the selected one.
void placeSelectedClip(Workspace& workspace, const std::shared_ptr<const AudioAsset>& asset,
                       std::int64_t tick, std::uint64_t sourceStart, std::uint64_t frames)
{
    // Filled inside the edit; read only after waitForWorkspaceJob, once the edit has finished.
    std::string clipId;
    workspace.edit([&](Song& song)
                   { clipId = addAudioClip(song, audioTrackIndex, asset, tick, sourceStart, frames); });
    waitForWorkspaceJob(workspace);
    // Selecting the track and the clip, then syncing, makes the inspector show the new clip.
    workspace.selectTrack(audioTrackIndex);
    workspace.selectedClipId = clipId;
    workspace.audioEditor->sync();
}

void runAudioInspectorChecks(Workspace& workspace)
{
    expect(workspace.audioEditor != nullptr, "The workspace has no Audio editor.");
    Workspace::AudioEditor& editor = *workspace.audioEditor;
    workspace.selectTrack(0);
    // A source offset of 12,000 frames at 48 kHz is 0.25 s, and the field must show it without
    // losing the fraction.
    placeSelectedClip(workspace, constantAsset("Inspector test", 48'000, 48'000), 0, 12'000, 4'800);
    expect(std::abs(editor.sourceOffsetField.getText().getDoubleValue() - 0.25) <= 1e-6,
           "The audio inspector truncated a fractional source offset.");

    // Applying trim with the fields untouched must leave the offset at 12,000 frames.
    editor.trimButton.onClick();
    waitForWorkspaceJob(workspace);
    expect(selectedAudioClip(workspace).sourceStartFrame == 12'000,
           "Applying unchanged audio trim moved its source offset.");

    // Bar field "2" is expected at tickAtBar(1), so the field counts bars from one and tickAtBar
    // from zero.
    editor.startBarField.setText("2", true);
    editor.moveButton.onClick();
    waitForWorkspaceJob(workspace);
    expect(selectedAudioClip(workspace).start == workspace.documentSession.song().tickAtBar(1),
           "Audio inspector did not move the clip to its requested bar.");

    editor.lockButton.onClick();
    waitForWorkspaceJob(workspace);
    expect(selectedAudioClip(workspace).locked, "Audio inspector lock control did not lock the clip.");

    // 11,025 frames at 44,100 Hz is exactly 0.25 s, and 44,101 frames is 1.0000227 s; the asset's
    // 55,126 frames are exactly the offset plus the length.
    placeSelectedClip(workspace, constantAsset("Trim precision", 55'126, 44'100), 15'360, 11'025, 44'101);
    expect(editor.lengthField.getText() == "1.000023" && editor.sourceOffsetField.getText() == "0.250000",
           "Audio trim fields did not display their fractional values correctly.");
    // Reapplying the rounded values must keep the exact frames 11,025 and 44,101.
    editor.trimButton.onClick();
    waitForWorkspaceJob(workspace);
    expect(selectedAudioClip(workspace).sourceStartFrame == 11'025 &&
               selectedAudioClip(workspace).frameCount == 44'101,
           "Applying unchanged rounded audio trim changed its exact sample frames.");

    // Reselects track 0 and waits before the song is validated.
    workspace.selectTrack(0);
    waitForWorkspaceJob(workspace);
    const Song& song = workspace.documentSession.song();
    validateProjectSerialization(song);
    // After all the edits above the song must hold exactly 8 tracks and 2 routing nodes.
    expect(song.tracks.size() == 8 && song.routingNodes.size() == 2, "Studio template is incomplete.");
}

void requireChildrenInside(const juce::Component& parent, const std::string& failure)
{
    // Local bounds start at 0,0, which is the space the children's bounds use.
    const auto bounds = parent.getLocalBounds();
    // Looks at direct children only, not deeper ones; hidden children are skipped.
    for (const juce::Component* child : parent.getChildren())
        if (child->isVisible() && !bounds.contains(child->getBounds()))
            throw std::runtime_error(failure + child->getName().toStdString());
}

void setHoverHelpAndTempoGraph(Workspace& workspace, bool hoverHelp, bool tempoGraph)
{
    // Both flags change the layout, so resized runs afterwards to lay out again.
    workspace.hoverHelpVisible = hoverHelp;
    workspace.tempoGraphVisible = tempoGraph;
    workspace.resized();
}

void runSmallWindowSweep(Workspace& workspace)
{
    for (const auto& [width, height] : sweepSizes)
    {
        // Each size is tried with every flag combination and editor panel below.
        workspace.setSize(width, height);
        for (const bool hoverHelp : { false, true })
            for (const bool tempoGraph : { false, true })
            {
                setHoverHelpAndTempoGraph(workspace, hoverHelp, tempoGraph);
                for (int panel = 1; panel <= 7; ++panel)
                {
                    workspace.setEditorPanel(panel);
                    // Rebuilding the mixer on every pass lets its strips lay out for the current
                    // size.
                    if (workspace.mixer != nullptr)
                        workspace.mixer->rebuild();
                    if (panel == pianoPanelIndex)
                    {
                        // On small windows the piano grid must keep at least 24 pixels of height
                        // and both labelled action buttons must stay visible.
                        expect(workspace.pianoViewport.getHeight() >= 24 &&
                                   workspace.snapToScaleButton.isVisible() &&
                                   workspace.randomVelocityButton.isVisible(),
                               "Piano grid and labeled actions must remain usable on small windows.");
                        requireChildrenInside(workspace.pianoPanel, "Piano control outside panel: ");
                    }
                    // The window check runs for all seven panels, not only the piano panel.
                    requireChildrenInside(workspace, "Desktop control outside window: ");
                }
            }
    }
    // Turns hover help and the tempo graph off before the divider checks.
    setHoverHelpAndTempoGraph(workspace, false, false);

    workspace.setSize(1024, 640);
    // Preset 1 must make the timeline both wider and taller than preset 0 at the same size, and
    // hide the editor divider.
    workspace.applyLayoutPreset(0);
    const auto shared = workspace.timelineViewport.getBounds();
    workspace.applyLayoutPreset(1);
    const auto focused = workspace.timelineViewport.getBounds();
    expect(focused.getWidth() > shared.getWidth() && focused.getHeight() > shared.getHeight() &&
               !workspace.editorDivider.isVisible(),
           "Focus timeline did not expand its width and height.");

    workspace.setSize(1280, 800);
    workspace.applyLayoutPreset(0);
    // The Steps panel of the sweep left the split low; the divider's double-click evens it, so
    // that the drag below has room to shorten the timeline.
    workspace.editorDivider.onDoubleClick();
    // The timeline height with an even split, compared after the drag.
    const int tallBefore = workspace.timelineViewport.getHeight();
    expect(workspace.editorDivider.onDrag != nullptr, "Timeline divider did not resize the editor split.");
    // The drag point is 120 pixels below the split area's top left, converted to global
    // coordinates before it is passed to the divider.
    workspace.editorDivider.onDrag(
        workspace.localPointToGlobal(workspace.editorSplitArea.getTopLeft().translated(0, 120)));
    expect(workspace.timelineViewport.getHeight() < tallBefore,
           "Timeline divider did not resize the editor split.");

    const int wideBefore = workspace.timelineViewport.getWidth();
    expect(workspace.browserDivider.onDrag != nullptr, "Browser divider did not resize the timeline width.");
    // Drags the browser divider to local point 350, 200; the timeline must come out narrower.
    workspace.browserDivider.onDrag(workspace.localPointToGlobal(juce::Point<int>(350, 200)));
    expect(workspace.timelineViewport.getWidth() < wideBefore,
           "Browser divider did not resize the timeline width.");
}

void runFloatingPanelChecks(Workspace& workspace)
{
    // A copy for the final check that panel moves did not change the project.
    const Song before = workspace.documentSession.song();
    for (int panel = 0; panel < panelCount; ++panel)
    {
        // Each panel in turn is floated, then hidden and reopened while floating.
        workspace.floatPanel(panel, true);
        expect(workspace.dockPanels[static_cast<std::size_t>(panel)]->isFloating() &&
                   workspace.isPanelVisible(panel),
               "Panel did not open as a floating window.");
        workspace.showPanel(panel, false);
        expect(!workspace.isPanelVisible(panel), "Floating panel did not hide.");
        workspace.showPanel(panel, true);
        expect(workspace.isPanelVisible(panel), "Floating panel did not reopen.");
    }
    // With Home showing, no panel may be visible, floating or not.
    workspace.showStartPage(true);
    for (int panel = 0; panel < panelCount; ++panel)
        expect(!workspace.isPanelVisible(panel), "Floating panel covered Home.");
    workspace.showStartPage(false);

    // The reset preset must dock every panel again, including the ones floated above.
    workspace.applyLayoutPreset(resetLayoutPreset);
    for (const auto& panel : workspace.dockPanels)
        expect(!panel->isFloating(), "Reset layout did not dock every panel.");
    expect(workspace.documentSession.song() == before, "Panel management changed the project.");
}

// Every visible child of `component` inside its bounds, so scrolling reaches it.
void requireReachableControls(const juce::Component& component)
{
    // The same test as requireChildrenInside, one level deep, with its own failure message.
    const auto bounds = component.getLocalBounds();
    for (const juce::Component* child : component.getChildren())
        if (child->isVisible() && !bounds.contains(child->getBounds()))
            throw std::runtime_error("Editor control cannot be reached by scrolling: " +
                                     child->getName().toStdString());
}

void runMinimumEditorSizeChecks(Workspace& workspace)
{
    // The Audio, Sound and Automation editors are tried at 600 x 230 and the Browser at 240 x 350;
    // the first three of these check their content component, the Automation editor itself.
    workspace.audioEditor->setSize(600, 230);
    requireReachableControls(workspace.audioEditor->content);
    workspace.soundEditor->setSize(600, 230);
    requireReachableControls(workspace.soundEditor->content);
    workspace.browser->setSize(240, 350);
    requireReachableControls(workspace.browser->content);
    workspace.automationEditor->setSize(600, 230);
    requireReachableControls(*workspace.automationEditor);
    // Besides reachability, the automation plot must keep more than 50 pixels of height.
    expect(workspace.automationEditor->plotArea().getHeight() > 50.0f, "Automation graph is too small.");

    // The strip viewports (the tracks' and the master's; the sends' stays hidden while the sends
    // are folded): each shows a scroll bar wherever its strips do not fit.
    workspace.mixer->setSize(600, 230);
    int stripViewports = 0;
    bool scrollable = true;
    // Only visible viewports with a viewed component count; a hidden sends viewport is skipped.
    for (juce::Component* child : workspace.mixer->getChildren())
        if (auto* viewport = dynamic_cast<juce::Viewport*>(child);
            viewport != nullptr && viewport->isVisible() && viewport->getViewedComponent() != nullptr)
        {
            ++stripViewports;
            const auto strips = viewport->getViewedComponent()->getBounds();
            const bool wide = strips.getWidth() > viewport->getMaximumVisibleWidth();
            const bool tall = strips.getHeight() > viewport->getMaximumVisibleHeight();
            // At 600 x 230 each viewport's strips must overflow in at least one direction, and
            // each direction that overflows must show its scroll bar.
            scrollable = scrollable && (wide || tall) &&
                         (!wide || viewport->getHorizontalScrollBar().isVisible()) &&
                         (!tall || viewport->getVerticalScrollBar().isVisible());
        }
    // Exactly two strip viewports must be found, and both must scroll.
    expect(stripViewports == 2 && scrollable,
           "Mixer strips cannot scroll to their controls on a small screen.");
}

} // namespace

void runTransportEditorLayoutChecks(Workspace& workspace)
{
    // Both are dereferenced by the checks below, so their absence ends the run first.
    expect(workspace.pianoRoll != nullptr && workspace.timeline != nullptr,
           "The workspace has no piano roll or timeline.");
    // The order matters: each check runs on the document, selection and layout the previous one
    // left.
    runPatternPlaybackChecks(workspace);
    runDisplayAndZoomChecks(workspace);
    runTempoChecks(workspace);
    runQuantizeCheck(workspace);
    runAutomationChecks(workspace);
    runMixerSendChecks(workspace);
    runSamplerChecks(workspace);
    runAudioInspectorChecks(workspace);
    runSmallWindowSweep(workspace);
    runFloatingPanelChecks(workspace);
    runMinimumEditorSizeChecks(workspace);

    // Leaves the workspace at 1600 x 928 with the reset layout and the Piano roll shown, the last
    // size of the sweep.
    workspace.setSize(1600, 928);
    workspace.applyLayoutPreset(resetLayoutPreset);
    workspace.setEditorPanel(pianoPanelIndex);
}

} // namespace quillvane::desktop
