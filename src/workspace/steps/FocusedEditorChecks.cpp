#include "workspace/steps/FocusedEditorChecks.h"

#include "workspace/core/Workspace.h"

#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

template <typename Check>
const Check& required(const Check& check, const std::string& name)
{
    if (!check)
        throw std::runtime_error("The " + name + " self-check is not built yet.");
    return check;
}

} // namespace

void runFocusedEditorChecks(bool soundOnly, const FocusedEditorChecks& checks)
{
    const auto make = [&checks]
    { return checks.makeWorkspace ? checks.makeWorkspace() : std::make_shared<Workspace>(true); };
    // Declared in the order made, so that they go in the reverse order, also on a throw.
    std::shared_ptr<Workspace> first = make();
    // No tick of the timer may interfere with what the checks drive.
    first->stopTimer();
    if (soundOnly)
    {
        required(checks.soundImport, "--sound-test")(*first);
        return;
    }
    required(checks.stepsSmoke, "--steps-test")(*first);
    required(checks.drumPianoSteps, "--steps-test")();
    std::shared_ptr<Workspace> second = make();
    required(checks.producerWorkflow, "--steps-test")(*second);
    std::shared_ptr<Workspace> third = make();
    required(checks.sampleDrops, "--steps-test")(*third);
}

} // namespace quillvane::desktop
