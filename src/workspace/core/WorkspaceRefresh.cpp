// The refresh hub: the one place where the Workspace brings its own controls and views in line
// with the document and the engine. It runs after every edit, undo, open, save, import and job,
// so everything here is cheap; the side panels, which are not, are synchronised by one posted
// message however many refreshes run before it is dispatched.

#include "workspace/core/ViewSizes.h"
#include "workspace/core/Workspace.h"

#include "workspace/panels/audio/AudioEditor.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/mixer/Mixer.h"
#include "workspace/panels/routing/RoutingEditor.h"
#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/pianoroll/VelocityLane.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/timeline/ArrangementOverview.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/TempoGraph.h"
#include "workspace/timeline/Timeline.h"

#include "document/generators/MusicalScales.h"
#include "document/mixer/EffectInsertRule.h"
#include "instruments/DisplayNames.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Linear search; refresh uses it to keep the primary clip only while it is still among the
// selected ids.
bool listsId(const std::vector<std::string>& ids, const std::string& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

void Workspace::refresh()
{
    // A drag in progress is cancelled because the loop range it was editing may not match the
    // refreshed document.
    if (loopRuler != nullptr)
    {
        loopRuler->cancelGesture();
        loopRuler->updateTooltip();
    }
    // A changed session identity means another document is open, so the per-project windows,
    // auditions and selections are reset before anything below reads them.
    if (shownSessionIdentity != documentSession.identity())
        resetForNewProject();

    // Selections are recomputed from the current document first, so every later step sees only
    // clips that still exist.
    timelineClipSelection = selectedTimelineClips();
    selectedClipIds = selectedTrackClipIds();
    refreshTakeChoices();
    scheduleRecordingRecovery();
    // Keeps the primary clip inside the selection: with selection {b, c} and primary a, the
    // primary becomes b; with no selection it is cleared.
    if (selectedClipIds.empty())
        selectedClipId.clear();
    else if (!listsId(selectedClipIds, selectedClipId))
        selectedClipId = selectedClipIds.front();
    pianoRoll->pruneSelection();

    const Song& song = documentSession.song();
    const int trackCount = static_cast<int>(song.tracks.size());
    // Clamps after track deletions: with 3 tracks and index 5 the index becomes 2; with no tracks
    // it becomes 0, which selectedTrack still rejects.
    if (selectedTrackIndex >= trackCount)
        selectedTrackIndex = std::max(trackCount - 1, 0);

    // Every control here is set with dontSendNotification, so refreshing does not run the
    // controls' own change callbacks.
    patternPlaybackButton.setToggleState(patternPlayback, juce::dontSendNotification);
    songPlaybackButton.setToggleState(!patternPlayback, juce::dontSendNotification);
    brandLabel.setText("Quillvane", juce::dontSendNotification);

    const juce::String name = projectDisplayName(song, documentSession.projectPath());
    // The trailing " *" marks unsaved changes in both the label and the window title, while the
    // tooltip keeps the bare name.
    const juce::String mark = documentSession.hasUnsavedChanges() ? " *" : "";
    projectNameLabel.setText(name + mark, juce::dontSendNotification);
    projectNameLabel.setTooltip(name);
    if (onTitleChanged)
        onTitleChanged(juce::String::fromUTF8("Quillvane \xe2\x80\x94 ") + name + mark);

    // The tempo shown is the one at the playhead, so under a tempo map it follows the segment
    // being played.
    const std::int64_t playheadTick = song.tickAtSeconds(engine.positionSeconds());
    const double bpm = song.bpmAtTick(playheadTick);
    tempoSlider.setValue(bpm, juce::dontSendNotification);
    // Chooser ids are 1-based: 1 for fixed tempo, 2 for any other mode.
    tempoModeChooser.setSelectedId(song.tempoMode != TempoMode::fixed ? 2 : 1, juce::dontSendNotification);
    // The text is left alone while the tempo box has focus, so typing is not overwritten.
    if (!tempoChooser.hasKeyboardFocus(true))
        tempoChooser.setText(juce::String(bpm, 2), juce::dontSendNotification);
    tempoCurveChooser.setEnabled(song.tempoMode == TempoMode::tempoMap);
    // Takes the curve of the last point, in list order, whose tick is at or before the playhead;
    // the item id is that curve value plus one, or 1 when no point qualifies.
    int curveItem = 1;
    for (const auto& point : song.tempos)
        if (point.tick <= playheadTick)
            curveItem = static_cast<int>(point.curve) + 1;
    tempoCurveChooser.setSelectedId(curveItem, juce::dontSendNotification);
    keyChooser.setSelectedId(song.settings.key + 1, juce::dontSendNotification);
    const auto scales = builtinScales();
    const auto scaleId = effectiveScaleId(song.settings);
    // If no built-in scale matches, the chooser keeps whatever it showed before.
    for (std::size_t i = 0; i < scales.size(); ++i)
        if (scales[i].id == scaleId)
            scaleChooser.setSelectedId(static_cast<int>(i) + 1, juce::dontSendNotification);
    tempoGraph->repaint();

    // Item ids are index plus one, matching selectedTrackIndex + 1 below; id 0 would mean no
    // selection in the chooser.
    trackChooser.clear(juce::dontSendNotification);
    for (int i = 0; i < trackCount; ++i)
        trackChooser.addItem(juce::String::fromUTF8(song.tracks[static_cast<std::size_t>(i)].name.c_str()),
                             i + 1);
    trackChooser.setSelectedId(selectedTrackIndex + 1, juce::dontSendNotification);

    // Rows are rebuilt before the list is updated, so rowOfTrack reflects the current song; a
    // track with no row deselects the list.
    timeline->rebuildRows(false);
    trackList.updateContent();
    const Track* track = selectedTrack();
    if (const int row = track != nullptr ? timeline->rowOfTrack(track->id) : -1; row >= 0)
        trackList.selectRow(row, true, true);
    else
        trackList.deselectAllRows();
    trackList.repaint();

    if (track != nullptr)
    {
        trackNameLabel.setText(juce::String::fromUTF8(track->name.c_str()), juce::dontSendNotification);
        levelSlider.setValue(track->gain, juce::dontSendNotification);
        panSlider.setValue(track->pan, juce::dontSendNotification);
        muteToggle.setToggleState(track->mute, juce::dontSendNotification);
        soloToggle.setToggleState(track->solo, juce::dontSendNotification);
        // A plug-in instrument takes precedence over a sampler when a track has both.
        if (track->instrument.has_value())
            instrumentButton.setButtonText(
                juce::String::fromUTF8(pluginDisplayName(*track->instrument).c_str()));
        else if (track->sampler.has_value())
            instrumentButton.setButtonText("Sampler / Drum Rack");
        else
            instrumentButton.setButtonText("Choose instrument");
    }

    updateContentSizes();
    const MidiPattern* pattern = pianoRoll->focusedPattern();

    // The piano roll is scrolled only when the selected track changes, so later refreshes keep the
    // user's own scroll. Pitch 127 sits at row 0, so a centre of 60 scrolls 67 rows down.
    if (track != nullptr && track->id != pianoCentredTrackId)
    {
        pianoCentredTrackId = track->id;
        const bool drumRack = track->sampler.has_value() && track->sampler->type == 1;
        std::span<const Note> notes;
        if (pattern != nullptr)
            notes = { pattern->notes.data(), pattern->notes.size() };
        const int centre = pianoCentrePitch(drumRack, notes);
        pianoViewport.setViewPosition(0, (127 - centre) * pianoRoll->rowHeight());
    }

    // One item per clip, not per pattern; the item of the clip matching selectedClipId is chosen,
    // otherwise the first, and a track without clips leaves nothing selected.
    patternChooser.clear(juce::dontSendNotification);
    if (track != nullptr)
    {
        int selectedItem = 0;
        for (std::size_t i = 0; i < track->midiClips.size(); ++i)
        {
            const MidiClip& clip = track->midiClips[i];
            const MidiPattern* placed = song.findPattern(clip.patternId);
            patternChooser.addItem(placed != nullptr ? juce::String::fromUTF8(placed->name.c_str())
                                                     : "Pattern",
                                   static_cast<int>(i) + 1);
            if (selectedItem == 0 && clip.id == selectedClipId)
                selectedItem = static_cast<int>(i) + 1;
        }
        if (selectedItem == 0 && patternChooser.getNumItems() > 0)
            selectedItem = 1;
        if (selectedItem != 0)
            patternChooser.setSelectedId(selectedItem, juce::dontSendNotification);
    }

    // An empty refusal means an insert is allowed; otherwise the refusal disables the button and
    // becomes its tooltip.
    const std::string refusal =
        track != nullptr ? checkEffectInsert(song, track->id) : "Select a track before adding effects.";
    addEffectButton.setEnabled(editingAllowed() && refusal.empty());
    addEffectButton.setTooltip(refusal.empty()
                                   ? "Choose an effect for this track. Up to eight inserts per channel."
                                   : juce::String::fromUTF8(refusal.c_str()));

    // Coalesces side-panel syncs: only the first refresh posts a message, and syncSidePanels
    // clears the flag, so ten refreshes before dispatch give one sync. The alive token skips the
    // call once destruction has begun.
    if (!panelSyncPending)
    {
        panelSyncPending = true;
        juce::MessageManager::callAsync(
            [this, token = alive]
            {
                if (token->load())
                    syncSidePanels();
            });
    }

    timeline->repaint();
    pianoRoll->repaint();
    pianoKeys->repaint();
    velocityLane->repaint();
    arrangementOverview->repaint();
    repaint();
}

// Called from refresh when the session identity changes.
void Workspace::resetForNewProject()
{
    workflowWindow.reset();
    undoHistoryWindow.reset();
    recentMidiWindow.reset();
    engine.setMidiHistoryQueue(0);
    recentMidiSource.reset();
    stopAudition(0);
    engine.setSoloAudition({});
    // The identity is stored here, so later refreshes on the same document skip this reset.
    shownSessionIdentity = documentSession.identity();
    publishedSessionIdentity.store(shownSessionIdentity);
    // The settings are reset before the device is asked to close its input; a device that
    // refuses is reported, and the new project still opens.
    try
    {
        resetTrackInputs();
    }
    catch (const std::exception& error)
    {
        setStatusText(juce::String::fromUTF8(error.what()));
    }
    // The selections are cleared so that the refresh that called this rebuilds them against the
    // new song.
    selectedClipIds.clear();
    timelineClipSelection.clear();
    selectedClipId.clear();
    showStartPage(false);
}

void Workspace::syncSidePanels()
{
    // Cleared first, so a refresh made while the panels sync posts a new sync instead of being
    // dropped.
    panelSyncPending = false;
    // Each panel on its own: one that fails is reported, and the panels after it still follow
    // the document.
    attempt([this] { browser->sync(); });
    attempt([this] { mixer->rebuild(); });
    attempt([this] { channelRack->rebuild(); });
    attempt([this] { automationEditor->refreshLanes(); });
    attempt([this] { audioEditor->sync(); });
    attempt([this] { soundEditor->sync(); });
    attempt([this] { routingEditor->sync(); });
}

} // namespace quillvane::desktop
