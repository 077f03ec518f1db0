#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class DocumentWindow;
}

namespace quillvane
{
struct PluginState;
}

namespace quillvane::desktop
{

class Workspace;

// Every check and driver the modes run. Each runs on the message thread and throws
// std::runtime_error with its own sentence at the first broken expectation (and lets the
// std::exception of the code under check pass).

// ---- Drivers of the start-up's table (src/app) and of the desktop smoke test

// "--smoke-test": the desktop smoke driver (desktop/DesktopSmokeTest.cpp).
void runDesktopSmokeTest();
// "--workflow-smoke-test".
void runWorkflowSmokeTest();
// "--sound-test" (`soundOnly`): the Sound panel's import check. "--steps-test": the Steps smoke
// test on a headless Workspace, the drum, piano and Steps checks, then the producer workflow and
// the sample drops, each on a fresh headless Workspace (steps/FocusedEditorChecks.cpp).
void runFocusedEditorChecks(bool soundOnly);
// The Files audition check the workflow driver runs (files/): a private workspace of its own
// auditions a local file from its Browser's Files view.
void runFilesAuditionChecks();
// The recording workflow driver: "--recording-smoke-test" and the desktop smoke driver.
void runRecordingWorkflowSmokeTest();
// "--recording-smoke-test" and "--recording-panels-test": the recording panel checks.
void runRecordingPanelChecks();
// "--plugin-integration-test <synth> <effect>": resolves both fixtures from the tokens, then
// runs the in-process plug-in workflow checks.
void runPluginIntegrationChecks(const juce::StringArray& tokens);
// The in-process plug-in workflow checks on the two resolved fixtures, synthesizer first.
void runIntegratedPluginWorkflowChecks(const PluginState& synth, const PluginState& effect);

// ---- Checks run by the table around the desktop driver

// The quick recorder check (recorder/QuickRecorderChecks.cpp).
void runQuickRecorderChecksEntry();
void runLaunchRecoveryChecks();
// On the hidden main window, whose Workspace is headless.
void runDesktopMenuChecks(juce::DocumentWindow& mainWindow);

// ---- Checks the desktop driver sequences, in its order

void runRecordArmChecks();
void runPianoActionsChecks();
void runTrackDeletionMonitoringChecks();
// The track deletion, monitoring, side key and Browser preview phases, on the workspace the
// keyboard and editing tool phases leave (desktop/KeyboardEditingChecks.cpp runs them last).
void runTrackDeletionMonitoringPhases(Workspace& workspace);
void runTimelineGestureChecks();
// Returns when Duplicate Track is available for the selected track; otherwise throws
// "Idle unlocked track is unavailable for duplication. Blockers: " and every reason, each
// followed by "; " (desktop/TimelineGestureChecks.cpp).
void requireDuplicableTrack(Workspace& workspace);
void runMixedClipSelectionChecks();
void runLoopControlChecks();
void runAutomationPresentationChecks();
void runAudioDeliveryOptionsChecks();
// The MIDI export's replace review; the delivery options checks run it last.
void runMidiOverwriteReviewChecks();
// Each on the Steps panel of a fresh headless Workspace the driver builds.
void runChannelRackSmokeTest(Workspace& workspace);
void runDrumPianoStepsChecks();
void runStepsProducerChecks(Workspace& workspace);
void runSampleDropChecks(Workspace& workspace);
// The panel checks (panels/), each on a headless Workspace of its own: the Sound panel's
// import ("--sound-test", and the desktop scenario's transport, editor and layout checks with
// the Mixer and the Audio panel's tempo fields, after the Mixer send checks), the Browser (the
// recording workflow driver, right after it shows its window).
void runSoundImportChecks();
void runMixerChecks();
void runAudioTempoFieldChecks();
void runBrowserChecks();
// The continuations of the desktop scenario, on its fixture Workspace, in this order.
void runTransportEditorLayoutChecks(Workspace& workspace);
void runPianoPreviewFreezeChecks(Workspace& workspace);
void runImportSaveReviewChecks(Workspace& workspace);

} // namespace quillvane::desktop
