/*
 * Builds the recording workflow's fixed starting point and the Workspace it runs on. The fixture
 * holds a song with three tracks (one MIDI, one mono audio, one stereo audio), a synthetic input
 * endpoint with eight channels and the per-track input settings. startRecordingWorkflowRun puts a
 * new Workspace in a visible window, opens the song, installs the synthetic topology and the
 * inputs, and fills the synthetic input with constant levels. The run's destructor takes these
 * down in reverse order: input, engine, window content, window, Workspace.
 */
#include "selfcheck/recording/RecordingWorkflowFixture.h"

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/recording/RecordingCheckSupport.h"

#include "audio/clips/AudioTrackEdits.h"
#include "engine/InstalledSongRules.h"
#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <stdexcept>

namespace quillvane::desktop
{

RecordingWorkflowFixture makeRecordingWorkflowFixture()
{
    RecordingWorkflowFixture fixture;
    Song& song = fixture.song;
    song.settings.tempo = 120.0;
    song.tempos = { TempoPoint {} }; // tick 0, 120 BPM, held
    Section verse;
    verse.id = "recording-test-section";
    verse.name = "Verse";
    verse.kind = 1;
    verse.startBar = 0;
    verse.bars = 4;
    verse.energy = 0.5f;
    song.sections = { verse };

    Track keyboard;
    keyboard.id = recordingFixtureMidiTrack;
    keyboard.name = "Recorded keyboard";
    song.tracks = { keyboard };
    // addAudioTrack returns the new track's index, and the fixture's fixed id is then set on that
    // track. The tracks end up as keyboard, mono and stereo at indices 0, 1 and 2.
    song.tracks.at(static_cast<std::size_t>(addAudioTrack(song, "Recorded mono"))).id =
        recordingFixtureMonoTrack;
    song.tracks.at(static_cast<std::size_t>(addAudioTrack(song, "Recorded stereo"))).id =
        recordingFixtureStereoTrack;
    // The finished song must pass project-serialization validation before any check uses it.
    InstalledSongRules {}.validateProjectSerialization(song);

    fixture.endpoint.name = recordingFixtureInterfaceName;
    fixture.endpoint.id = recordingFixtureInterfaceId;
    fixture.endpoint.channelNames = inputChannelNames(8);

    fixture.midiInput.armed = true;
    fixture.midiInput.monitor = static_cast<std::int32_t>(MonitorMode::automatic);
    fixture.midiInput.source = static_cast<std::int32_t>(MidiInputSource::keyboardOnly);
    fixture.midiInput.channel = 0;

    // Audio inputs stay unmonitored (the stored default): the render-only engine has no device
    // a monitored input could be heard through.
    fixture.monoInput.armed = true;
    fixture.monoInput.interfaceId = recordingFixtureInterfaceId;
    // The mono input takes channel 2. The stereo input copies the mono settings (armed, interface)
    // and takes channels 7 and 2 in that order, which are the two channels the run's synthetic
    // topology lists.
    fixture.monoInput.firstChannel = 2;
    fixture.stereoInput = fixture.monoInput;
    fixture.stereoInput.firstChannel = 7;
    fixture.stereoInput.secondChannel = 2;
    return fixture;
}

Song recordingFixtureSongWithTracks(const RecordingWorkflowFixture& fixture, std::size_t trackCount)
{
    Song song = fixture.song;
    // Keeps the first trackCount tracks; for example, 1 leaves only the keyboard track. A count at
    // or above the track count leaves the song whole.
    if (trackCount < song.tracks.size())
        song.tracks.resize(trackCount);
    return song;
}

std::unique_ptr<Workspace> makeRecordingCheckWorkspace()
{
    auto workspace = std::make_unique<Workspace>(true);
    // The Workspace's timer is stopped, so its timer callback does not run between the check's
    // steps; the waits poll MIDI capture and track recording themselves.
    workspace->stopTimer();
    return workspace;
}

void openRecordingCheckSong(Workspace& workspace, const Song& song, int selectedTrack)
{
    workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = selectedTrack;
    workspace.refresh();
    workspace.resetTrackInputs();
    // Loads the session's song rather than the argument, at the synthetic 8,000 Hz rate that
    // SyntheticRecordingInput advances its clock by.
    workspace.engine.loadSong(workspace.documentSession.song(), false, syntheticInputRate);
}

void useSyntheticRecordingInterface(Workspace& workspace, const RecordingWorkflowFixture& fixture,
                                    const std::vector<std::int32_t>& channels, std::int32_t inputLatency,
                                    std::int32_t outputLatency)
{
    // In the run this is given channels {2, 7}, input latency 5 and output latency 7; the
    // Workspace then lists the fixture's endpoint as its only input.
    workspace.engine.setSyntheticInputTopology(channels, inputLatency, outputLatency, fixture.endpoint.name,
                                               fixture.endpoint.id);
    workspace.inputEndpoints = { fixture.endpoint };
}

void setRecordingMidiInput(Workspace& workspace, const std::string& trackId, const TrackMidiInput& input)
{
    (void)workspace.trackMidiInputs.set(workspace.documentSession.song(),
                                        workspace.documentSession.identity(), trackId, input);
}

void setRecordingAudioInput(Workspace& workspace, const std::string& trackId, const TrackAudioInput& input)
{
    (void)workspace.trackAudioInputs.set(workspace.documentSession.song(),
                                         workspace.documentSession.identity(), trackId, input);
}

void selectCountIn(Workspace& workspace, int itemId)
{
    // With dontSendNotification only the selected id changes; the chooser's change handler does
    // not run.
    workspace.countInChooser.setSelectedId(itemId, juce::dontSendNotification);
}

RecordingWorkflowRun::RecordingWorkflowRun()
    : fixture(makeRecordingWorkflowFixture())
{
}

RecordingWorkflowRun::~RecordingWorkflowRun()
{
    // The synthetic input holds a reference to the Workspace, so it is released first. The window
    // shows the Workspace without owning it, so its content is cleared before the window is
    // destroyed, and the Workspace is destroyed last.
    input.reset();
    if (workspace != nullptr)
        workspace->engine.unload();
    if (window != nullptr)
        window->clearContentComponent();
    window.reset();
    workspace.reset();
}

std::unique_ptr<RecordingWorkflowRun> startRecordingWorkflowRun(bool runBrowserChecksFirst)
{
    auto run = std::make_unique<RecordingWorkflowRun>();
    run->workspace = makeRecordingCheckWorkspace();
    Workspace& w = *run->workspace;
    run->window =
        std::make_unique<juce::DocumentWindow>("Quillvane recording controls", juce::Colours::black, 0);
    run->window->setUsingNativeTitleBar(false);
    run->window->setContentNonOwned(&w, false);
    run->window->centreWithSize(1280, 800);
    run->window->setVisible(true);
    // Browser checks run in the window that is already shown, before the recording song is opened.
    if (runBrowserChecksFirst)
        runBrowserChecks();

    openRecordingCheckSong(w, run->fixture.song, 0);
    useSyntheticRecordingInterface(w, run->fixture, { 2, 7 }, 5, 7);
    setRecordingMidiInput(w, recordingFixtureMidiTrack, run->fixture.midiInput);
    setRecordingAudioInput(w, recordingFixtureMonoTrack, run->fixture.monoInput);
    setRecordingAudioInput(w, recordingFixtureStereoTrack, run->fixture.stereoInput);
    w.applyTrackInputs(false, true);

    run->input = std::make_unique<SyntheticRecordingInput>(w);
    // Constant levels of 0.125 on the left and -0.25 on the right let a captured sample be told
    // apart from silence and the two channels be told apart from each other.
    std::fill(run->input->inputLeft.begin(), run->input->inputLeft.end(), 0.125f);
    std::fill(run->input->inputRight.begin(), run->input->inputRight.end(), -0.25f);
    return run;
}

} // namespace quillvane::desktop
