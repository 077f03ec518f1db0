// The keyboard, copying and monitoring check, second half, on the workspace the keyboard and
// editing tool phases leave: a note duplicated at a pattern's end grows the pattern and one Undo
// shrinks it back with its notes; a clip copied by a vertical Ctrl-drag, the toolbar's Duplicate
// and Delete track with its Undo; deleting the selected last track keeps MIDI monitoring on the
// track that is selected next, also after Undo; the side piano keys sound the instrument while
// the transport is stopped and leave no voice behind; a Browser preview owns one engine, which
// Stop, a fresh preview, hiding the Browser and the teardown each let go. Each phase opens a song
// of its own; the workspace, its engines and its history carry over.

#include "selfcheck/desktop/FixtureNotes.h"
#include "selfcheck/desktop/KeyboardEditingChecks.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/DocumentReads.h"
#include "selfcheck/support/Expect.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/core/StarterSong.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/Timeline.h"

#include "audio/clips/AudioAssetMakers.h"
#include "document/edits/PartEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "engine/ArrangementEngine.h"
#include "engine/live/LiveEngine.h"
#include "instruments/SamplerBuilders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

constexpr int browserPanelIndex = 0;
constexpr int selectTool = 1;
constexpr int chordsRole = 4;
constexpr int blockFrames = 512;
constexpr double auditionSampleRate = 48'000.0;
constexpr int auditionRootKey = 60;

const juce::ModifierKeys noKeys;
const juce::ModifierKeys ctrlKey(juce::ModifierKeys::ctrlModifier);
const juce::ModifierKeys shiftKey(juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys ctrlLeft(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);

// A new, unsaved document without a file; the caller then refreshes the views.
void openFixture(Workspace& workspace, Song song)
{
    workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
}

// Ctrl+Z as the keyboard sends it without a text character, to the workspace.
void undoByKey(Workspace& workspace)
{
    workspace.keyPressed(juce::KeyPress('Z', ctrlKey, 0));
}

const MidiPattern& copyingFocusedPattern(const Workspace& workspace)
{
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    expect(pattern != nullptr, "The copying check lost its focused pattern.");
    return *pattern;
}

std::size_t midiClipCount(const Workspace& workspace, std::size_t trackIndex)
{
    const Song& song = songOf(workspace);
    expect(trackIndex < song.tracks.size(), "The copying check's song lost a track.");
    return song.tracks[trackIndex].midiClips.size();
}

// Phase D: a duplicate at the pattern's end, a clip copied across rows, Duplicate, Delete track.
void checkBoundaryDuplicationAndCopies(Workspace& workspace)
{
    openFixture(workspace, starterSong());
    workspace.refresh();
    const std::int64_t end = copyingFocusedPattern(workspace).length;
    workspace.replacePatternNotes({ fixtureNote(end - 960, 127, 100, false) });
    workspace.pianoRoll->selectAll();
    const std::vector<Note> before = copyingFocusedPattern(workspace).notes;
    const std::int64_t length = copyingFocusedPattern(workspace).length;

    workspace.pianoRoll->keyPressed(juce::KeyPress('B', ctrlKey, 0));
    workspace.pianoRoll->keyPressed(juce::KeyPress(juce::KeyPress::upKey, shiftKey, 0));
    const MidiPattern& grown = copyingFocusedPattern(workspace);
    expect(grown.length == length + 960 && grown.notes.size() == 2 && grown.notes.front() == before.front() &&
               grown.notes.back().start == length && grown.notes.back().pitch == 127,
           "Boundary duplication did not grow the pattern or pitch exceeded MIDI127.");
    undoByKey(workspace);
    expect(copyingFocusedPattern(workspace).length == length &&
               copyingFocusedPattern(workspace).notes == before,
           "Undo did not restore the source length and notes together.");

    workspace.timelineTool = selectTool;
    auto& timeline = *workspace.timeline;
    expect(!songOf(workspace).tracks.empty() && !songOf(workspace).tracks.front().midiClips.empty(),
           "The copying check's first track has no MIDI clip.");
    const MidiClip source = songOf(workspace).tracks.front().midiClips.front();
    const std::size_t firstCount = midiClipCount(workspace, 0);
    const std::size_t secondCount = midiClipCount(workspace, 1);
    const float x = static_cast<float>(source.start) * timeline.pixelsPerTick + 10.0f;
    const juce::Point<float> pressed(x, 40.0f);
    const juce::Point<float> released(x, static_cast<float>(workspace.trackHeight) + 40.0f);
    timeline.mouseDown(makeSyntheticMouseEvent(timeline, pressed, pressed, ctrlLeft));
    timeline.mouseUp(makeSyntheticMouseEvent(timeline, released, pressed, noKeys));
    waitForFeedbackWorker(workspace);
    expect(midiClipCount(workspace, 0) == firstCount && midiClipCount(workspace, 1) == secondCount + 1,
           "Vertical Ctrl-drag failed to copy a MIDI clip to another track.");

    undoByKey(workspace);
    workspace.selectTimelineClip(0, source.id, false);
    workspace.duplicateClipsButton.onClick();
    waitForFeedbackWorker(workspace);
    expect(midiClipCount(workspace, 0) == firstCount + 1,
           "The arrangement Duplicate button did not duplicate the clip.");

    undoByKey(workspace);
    const std::size_t tracks = songOf(workspace).tracks.size();
    workspace.performMainMenuCommand(command::deleteTrack);
    expect(songOf(workspace).tracks.size() == tracks - 1, "Delete track left the channel in the project.");
    undoByKey(workspace);
    expect(songOf(workspace).tracks.size() == tracks, "Undo did not restore the deleted track.");
}

// Phase E: live MIDI monitoring follows the selection when the selected last track goes.
void checkTrackDeletionKeepsMonitoring(Workspace& workspace)
{
    Song song = makeDefaultSong("Track deletion monitoring", ProjectSettings {});
    addPart(song, chordsRole, "Second instrument");
    const std::size_t tracks = song.tracks.size();
    openFixture(workspace, std::move(song));
    workspace.selectedTrackIndex = static_cast<int>(tracks) - 1;
    workspace.refresh();

    // Monitoring starts as a track selection starts it. Both tracks are MIDI tracks, so no audio
    // input is asked of the device-less engine.
    if (!workspace.browser->isPreviewing())
        workspace.browser->stopPreview(true, true);
    workspace.ensureAudioOutput();
    workspace.applyTrackInputs(false, false);
    expect(workspace.liveEngine.hasArrangement(), "Last-track deletion regression did not start monitoring.");

    workspace.performMainMenuCommand(command::deleteTrack);
    const Track* selected = workspace.selectedTrack();
    expect(songOf(workspace).tracks.size() == tracks - 1 && selected != nullptr &&
               workspace.liveEngine.hasArrangement() && workspace.liveEngine.liveTrackId() == selected->id,
           "Deleting the selected last track left MIDI monitoring stopped or bound to a deleted track.");
    undoByKey(workspace);
    expect(songOf(workspace).tracks.size() == tracks && workspace.liveEngine.hasArrangement(),
           "Undo track deletion lost MIDI monitoring.");

    workspace.liveEngine.disable();
    workspace.engine.unload();
}

// The song whose first track plays a constant 1000/32768 through a melodic sampler rooted at 60
// with an instant attack, full sustain and a 1 ms release.
Song auditionFixture()
{
    Song song = makeDefaultSong("Piano-key audition", ProjectSettings {});
    expect(!song.tracks.empty(), "The audition fixture has no track.");
    std::vector<std::int16_t> samples(48'000, 1000);
    std::shared_ptr<const AudioAsset> asset =
        makeAudioAssetFromPcm16("audition.wav", 48'000, 1, std::move(samples));
    Track& track = song.tracks.front();
    track.instrument.reset();
    track.sampler = makeMelodicSampler(std::move(asset), auditionRootKey);
    track.sampler->zone.attack = 0.0f;
    track.sampler->zone.decay = 0.0f;
    track.sampler->zone.sustain = 1.0f;
    track.sampler->zone.release = 0.001f;
    return song;
}

// One device-less block of the arrangement engine; returns the greatest left sample.
float renderBlock(Workspace& workspace, std::array<float, blockFrames>& left,
                  std::array<float, blockFrames>& right)
{
    workspace.engine.processDeterministic(left.data(), right.data(), blockFrames);
    return *std::max_element(left.begin(), left.end());
}

// Phase F: a side key sounds while stopped, edits nothing, and its release leaves no voice.
void checkSidePianoKeys(Workspace& workspace)
{
    openFixture(workspace, auditionFixture());
    workspace.selectedTrackIndex = 0;
    workspace.refresh();
    const Song fixture = songOf(workspace);
    workspace.engine.loadSong(fixture, false, auditionSampleRate);

    const int row = workspace.pianoRoll->rowHeight();
    workspace.pianoViewport.setViewPosition(0, 63 * row);
    auto& keys = *workspace.pianoKeys;
    // Row 67 from the top of the keys, pitch 60: the sampler's root key.
    const juce::Point<float> key(10.0f, static_cast<float>(4 * row + 2));
    keys.mouseDown(makeSyntheticMouseEvent(keys, key, key, leftButton));

    std::array<float, blockFrames> left {};
    std::array<float, blockFrames> right {};
    const float sounding = renderBlock(workspace, left, right);
    expect(keys.auditionId != 0 && sounding > 0.001f && !workspace.engine.isPlaying() &&
               songOf(workspace) == fixture,
           "Side piano keys did not sound while stopped or edited the project.");

    keys.mouseUp(makeSyntheticMouseEvent(keys, key, key, noKeys));
    float released = 0.0f;
    for (int block = 0; block < 16; ++block)
        released = renderBlock(workspace, left, right);
    expect(keys.auditionId == 0 && released < 0.00001f,
           "Side piano key release left a stuck audition voice.");
}

// One tick of the Browser's preview timer.
void pollPreviews(Workspace& workspace)
{
    workspace.attempt([&workspace] { workspace.browser->previews.poll(); });
}

bool previewPlays(const Workspace& workspace)
{
    const auto& engine = workspace.browser->previews.previewEngine;
    return engine != nullptr && engine->isPlaying();
}

// Phase G: one preview, one engine; Stop, a fresh preview, hiding and the teardown let it go.
void checkBrowserPreviewOwnership(Workspace& workspace)
{
    const Song copy = songOf(workspace);
    auto& browser = *workspace.browser;
    workspace.showPanel(browserPanelIndex, true);
    browser.previewPreset("fmkeys-1", false);
    pollPreviews(workspace);
    expect(previewPlays(workspace), "Factory preview failed to prepare.");
    std::weak_ptr<ArrangementEngine> first = browser.previews.previewEngine;

    browser.stopButton.onClick();
    expect(browser.previews.previewEngine == nullptr && first.expired(),
           "Preview Stop retained its previous audition engine.");

    browser.previewPreset("polysynth-4", false);
    pollPreviews(workspace);
    expect(previewPlays(workspace) && first.expired() && songOf(workspace) == copy,
           "A fresh preview failed to play, retained the previous owner, or changed the project.");

    workspace.showPanel(browserPanelIndex, false);
    pollPreviews(workspace);
    expect(browser.previews.previewEngine == nullptr,
           "Hiding the browser retained preview output resources.");

    workspace.showPanel(browserPanelIndex, true);
    browser.previewPreset("fmkeys-1", false);
    browser.stopPreview(true, true);
    expect(browser.previews.previewEngine == nullptr, "Preview teardown retained its output engine.");

    workspace.liveEngine.disable();
    workspace.engine.unload();
}

} // namespace

void runTrackDeletionMonitoringPhases(Workspace& workspace)
{
    checkBoundaryDuplicationAndCopies(workspace);
    checkTrackDeletionKeepsMonitoring(workspace);
    checkSidePianoKeys(workspace);
    checkBrowserPreviewOwnership(workspace);
}

} // namespace quillvane::desktop
