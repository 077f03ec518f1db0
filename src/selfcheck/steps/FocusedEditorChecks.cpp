// The "--sound-test" and "--steps-test" modes: the checks of one editor each, without the rest
// of the desktop scenario.

#include "selfcheck/harness/SelfChecks.h"

#include "workspace/core/Workspace.h"

#include <memory>

namespace quillvane::desktop
{

void runFocusedEditorChecks(bool soundOnly)
{
    // Declared in the order made, so they go newest first, also when a check throws.
    const auto first = std::make_unique<Workspace>(true);
    // No tick of the timer may interfere with what the checks drive.
    first->stopTimer();
    if (soundOnly)
    {
        // The Sound panel's check builds and drives a Workspace of its own.
        runSoundImportChecks();
        return;
    }
    runChannelRackSmokeTest(*first);
    runDrumPianoStepsChecks();
    // The later checks each start from a fresh Workspace.
    const auto second = std::make_unique<Workspace>(true);
    runStepsProducerChecks(*second);
    const auto third = std::make_unique<Workspace>(true);
    runSampleDropChecks(*third);
}

} // namespace quillvane::desktop
