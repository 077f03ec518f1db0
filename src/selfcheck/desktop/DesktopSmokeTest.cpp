/*
 * Runs the desktop smoke scenario in a fixed order, printing a progress line before each group of
 * checks. The channel rack, steps producer and sample drop checks each get a fresh Workspace that
 * is destroyed when its brace block closes. The Home, layout and project steps share one workspace
 * in the order DesktopScenario gives. The document checks run last, with no Workspace.
 */
#include "selfcheck/desktop/DesktopScenario.h"
#include "selfcheck/harness/SelfCheckMode.h"
#include "selfcheck/harness/SelfChecks.h"

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include <memory>

namespace quillvane::desktop
{

void runDesktopSmokeTest()
{
    printSelfCheckLine("Checking timeline/mixer Record arm controls and accessibility.");
    runRecordArmChecks();
    printSelfCheckLine("Checking Piano actions and floating dialogs.");
    runPianoActionsChecks();
    printSelfCheckLine("Checking keyboard, copying and monitoring.");
    runTrackDeletionMonitoringChecks();
    printSelfCheckLine("Checking timeline gestures and duplication.");
    runTimelineGestureChecks();
    runMixedClipSelectionChecks();
    runLoopControlChecks();
    printSelfCheckLine("Checking compact automation and project headings.");
    runAutomationPresentationChecks();
    printSelfCheckLine("Checking linked recording, retained takes and paired Undo.");
    runRecordingWorkflowSmokeTest();
    printSelfCheckLine("Checking audio delivery options and MP3 presets.");
    runAudioDeliveryOptionsChecks();
    {
        Workspace steps(true);
        runChannelRackSmokeTest(steps);
    }
    runDrumPianoStepsChecks();
    {
        Workspace producer(true);
        runStepsProducerChecks(producer);
    }
    {
        Workspace drop(true);
        runSampleDropChecks(drop);
    }
    printSelfCheckLine("Checking Home, workspace layout and project operations.");
    {
        // The startup job is waited on before any step uses the workspace. The steps then share it
        // in this order, each starting from the state the one before left.
        auto workspace = std::make_unique<Workspace>(true);
        waitForWorkspaceJob(*workspace);
        runInputAndHomeChecks(*workspace);
        runClipCommandChecks(*workspace);
        runStaleGestureAndLoopChecks(*workspace);
        runTransportEditorLayoutChecks(*workspace);
        runPianoPreviewFreezeChecks(*workspace);
        runImportSaveReviewChecks(*workspace);
        writeDesktopReviewImages(*workspace);
    }
    // Runs after the block closes, so the shared workspace has already been destroyed.
    runDesktopDocumentChecks();
}

} // namespace quillvane::desktop
